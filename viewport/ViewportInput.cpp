// Mouse and keys in a viewport: camera drags and wheel zoom, click and rubber-band
// selection, tool points with snapping and pivot moves, gadget hover and drags,
// and the grid set-up by picked points.

#include <viewport/Viewport.h>
#include <viewport/ViewportHooks.h>

#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/Tool.h>
#include <framework/base/Messenger.h>
#include <framework/base/Util.h>

#include <FL/Fl.H>

#include <iostream>
#include <limits>

std::string selectByNameLine(const std::set<std::string>& names)
{
    if (names.empty()) return std::string();
    std::string line = "zelk.selectByName(";
    bool first = true;
    for (const std::string& name : names)
    {
        if (!first) line += ", ";
        line += Util::quoteLuaString(name);
        first = false;
    }
    return line + ", true, false)";
}

const char* const SELECT_BY_NAME_HELP =
    "--\n"
    "-- zelk.selectByName(name1, name2, ... , caseSensitive, addToSelection)\n"
    "-- Selects all nodes with at least one specific name.\n"
    "-- nameX: One of the names to search for; could be one (name1 only) or an arbitrary number of names.\n"
    "-- caseSensitive (optional, default false): true if the match should be case sensitive.\n"
    "-- addToSelection (optional, default false): true if the selected nodes should be added to the current "
    "selection.\n";

const char* const RESULTING_SELECTION_LINE = "-- the selection as it results";

namespace {

const char* const PROJECTION_FAILED = "Couldn't project window coordinates into object coordinates";

bool isModifierKey(int key) { return key >= FL_Shift_L && key <= FL_Control_R; }

/// Middle-button drags and gadget hover project every mouse event: a failure is
/// logged once until projecting works again, never a dialog per event. Gadgets and
/// tool points take the empty ray that is left as no point.
void projectionForDrag(bool projected)
{
    static bool logged = false;
    if (projected) logged = false;
    else if (!logged)
    {
        logged = true;
        std::cerr << PROJECTION_FAILED << "\n";
    }
}

} // namespace

int Viewport::handle(int event)
{
    switch (event)
    {
    case FL_PUSH:
    case FL_RELEASE:
    {
        const bool doubleClick = Fl::event_clicks() != 0;
        if (doubleClick) Fl::event_clicks(-1);
        if (ModelBase* model = getModel()) viewportHooks().setActivePane(model, this);
        if (event == FL_PUSH && Fl::focus() != this) Fl::focus(this); // keys reach the pane the user works in
        if (event == FL_RELEASE) zelk::frameworkHooks().endBusy();
        return handleButton(Fl::event_button(), event, Fl::event_x(), Fl::event_y(), doubleClick);
    }
    case FL_ENTER:
    case FL_LEAVE:
        return 1;
    case FL_DRAG:
        return handleDrag(Fl::event_state(), Fl::event_x(), Fl::event_y());
    case FL_FOCUS:
    case FL_UNFOCUS:
        return 0;
    case FL_KEYDOWN:
        return handleKey(Fl::event_key());
    case FL_KEYUP:
        if ((Fl::event_state() & FL_BUTTON3) && isModifierKey(Fl::event_key()))
        {
            viewportHooks().setRotateCursor();
            return 1;
        }
        return 0;
    case FL_MOVE:
        return handleMove(Fl::event_x(), Fl::event_y());
    case FL_SHORTCUT:
    {
        const int key = Fl::event_key();
        if (isModifierKey(key) || key == FL_Alt_L || key == FL_Alt_R) return 1;
        return Fl_Gl_Window::handle(event);
    }
    case FL_MOUSEWHEEL:
        handleWheel(Fl::event_dy());
        return 1;
    default:
        return Fl_Gl_Window::handle(event);
    }
}

int Viewport::handleKey(int key)
{
    const int state = Fl::event_state();
    if (state & FL_ALT) return 0;
    ViewportHooks& hooks = viewportHooks();
    if (state & FL_BUTTON3)
    {
        if (key == FL_Shift_L || key == FL_Shift_R)
        {
            if (!hooks.isZoomOutCursor()) hooks.setZoomInCursor();
            return 1;
        }
        if (key == FL_Control_L || key == FL_Control_R)
        {
            hooks.setPanCursor();
            return 1;
        }
    }
    if (!(state & FL_CTRL) && handleShortcut(key)) return 1;
    const int used = hooks.menuBarShortcut();
    if (used >= 0) return used;
    if ((state & FL_BUTTON3) && isModifierKey(key))
    {
        hooks.setRotateCursor();
        return 1;
    }
    return 0;
}

void Viewport::handleWheel(int dy)
{
    if (!manipulator.valid()) return;
    const double factor = (Fl::event_state() & FL_SHIFT) ? 0.01 : 0.1;
    manipulator->zoomBy(static_cast<float>(dy * manipulator->getZoomSensitivity()) * factor);
    if (ModelBase* model = manipulator->getModel()) model->redrawViewports();
    else redraw();
}

void Viewport::discardRubberBand()
{
    delete[] rubberStart;
    delete[] rubberEnd;
    rubberStart = rubberEnd = nullptr;
}

int Viewport::handleButton(int button, int event, int x, int y, bool doubleClick)
{
    if (button < 1 || button > 3) return 0;
    currentEvent = event;
    if (button == 1)
    {
        if (event == FL_PUSH)
        {
            discardRubberBand();
            rubberStart = new float[2]{static_cast<float>(x), static_cast<float>(h() - y)};
            rubberEnd = new float[2]{static_cast<float>(x), static_cast<float>(h() - y)};
        }
        else
        {
            releaseLeft(x, y, doubleClick);
        }
    }
    else if (button == 2)
    {
        discardRubberBand();
        handleMiddleButton(event, x, y);
    }
    else
    {
        discardRubberBand();
        rightButton(event, x, y);
    }
    return 1;
}

int Viewport::chooseCameraMode() const
{
    const int state = Fl::event_state();
    if (state & FL_SHIFT) return 3;
    if (state & FL_CTRL) return 2;
    return 1;
}

void Viewport::feedCamera()
{
    if (manipulator.valid() && manipulator->handle(*eventAdapter, actionAdapter)) processActionRequests();
}

void Viewport::rightButton(int event, int x, int y)
{
    const int state = Fl::event_state();
    ViewportHooks& hooks = viewportHooks();
    if ((state & FL_ALT) && (state & FL_CTRL))
    {
        if (event == FL_PUSH) popupMenu(x, y);
    }
    else
    {
        cameraDragMode = chooseCameraMode();
        if (event == FL_PUSH)
        {
            if (cameraDragMode == 3)
            {
                if (!hooks.isZoomOutCursor()) hooks.setZoomInCursor();
            }
            else if (cameraDragMode == 2)
                hooks.setPanCursor();
            else
                hooks.setRotateCursor();
        }
    }
    eventAdapter->adaptButton(static_cast<float>(getElapsedTime()), cameraDragMode, event, x, y);
    feedCamera();
}

int Viewport::handleDrag(int state, int x, int y)
{
    currentEvent = FL_DRAG;
    const float time = static_cast<float>(getElapsedTime());
    if (state & FL_BUTTON3)
    {
        const int modeNow = chooseCameraMode();
        if (modeNow != cameraDragMode)
        {
            // Switched by a modifier key in mid-drag: the camera sees the old button
            // let go and the new one pressed.
            eventAdapter->adaptButton(time, cameraDragMode, FL_RELEASE, x, y);
            feedCamera();
            eventAdapter->adaptButton(time, modeNow, FL_PUSH, x, y);
            feedCamera();
            cameraDragMode = modeNow;
        }
        eventAdapter->adaptDrag(time, x, y);
        feedCamera();
        return 1;
    }
    if (state & FL_BUTTON1)
    {
        if (rubberStart && rubberEnd)
        {
            rubberEnd[0] = static_cast<float>(x);
            rubberEnd[1] = static_cast<float>(h() - y);
            redraw();
        }
        return 1;
    }
    if (state & FL_BUTTON2)
    {
        const osg::Vec2f window(static_cast<float>(x), static_cast<float>(h() - y));
        ViewportSelectionHooks& selection = viewportSelectionHooks();
        osg::Vec3d nearPoint, farPoint;
        if (activeGadget.valid())
        {
            projectionForDrag(projectWindowPoint(window.x(), window.y(), nearPoint, farPoint));
            osg::ref_ptr<osg::Referenced> gadget;
            if (tool && activeGadget.lock(gadget)) tool->dragGadget(gadget.get(), nearPoint, farPoint, window);
        }
        else if (!selectionSet)
        {
        }
        else if (Fl::event_state() & FL_SHIFT)
        {
            const int yUp = h() - y;
            std::set<osg::Vec3f> points;
            if (selectionMode == 2) points = selection.selectedVertexPositions(selectionSet);
            Selection* picked = points.empty() ? pick(x, yUp, x, yUp, true, false, points)
                                               : pick(x, yUp, x, yUp, true, true, points);
            if (picked && selection.size(picked) > 0 &&
                selection.boundingSphere(picked, snapRadius, snapCentre))
            {
                snapValid = true;
                dragToolPoint(&snapCentre, &window);
            }
            if (picked) selection.destroy(picked);
        }
        else
        {
            const bool projected = projectWindowPoint(window.x(), window.y(), nearPoint, farPoint);
            projectionForDrag(projected);
            osg::Vec3d point;
            bool hasPoint = false;
            // Without a ray the step has no point, only its window position.
            if (!projected || toolPointOnLine(nearPoint, farPoint, point, hasPoint))
                dragToolPoint(hasPoint ? &point : nullptr, &window);
        }
        redraw();
        return 1;
    }
    std::cerr << "Unknown mouse button: " << state << "\n";
    return 0;
}

bool Viewport::toolPointOnLine(const osg::Vec3d& nearPoint, const osg::Vec3d& farPoint, osg::Vec3d& point,
                               bool& hasPoint)
{
    hasPoint = false;
    if (tool && tool->plantsOnGeometry())
    {
        if (pickPointOnGeometry(osg::Vec3f(nearPoint), osg::Vec3f(farPoint), point) >=
            std::numeric_limits<double>::max())
            return false;
        hasPoint = true;
        return true;
    }
    if (grid.isShown())
    {
        if (gridSnap) hasPoint = grid.snap(nearPoint, farPoint, point);
        else
        {
            point = osg::Vec3d(0, 0, 0);
            grid.intersect(nearPoint, farPoint, point);
            hasPoint = true;
        }
    }
    return true;
}

void Viewport::handleMiddleButton(int event, int x, int y)
{
    currentEvent = event;
    const osg::Vec2f window(static_cast<float>(x), static_cast<float>(h() - y));
    const int state = Fl::event_state();
    const bool release = event == FL_RELEASE;
    ViewportSelectionHooks& selection = viewportSelectionHooks();
    osg::Vec3d nearPoint, farPoint;
    if (!(state & (FL_SHIFT | FL_CTRL)) && tool && tool->hasGizmo())
    {
        projectionForDrag(projectWindowPoint(window.x(), window.y(), nearPoint, farPoint));
        osg::ref_ptr<osg::Referenced> gadget;
        if (release && activeGadget.lock(gadget))
        {
            if (tool) tool->recordOnNextApply = true;
            tool->releaseGadget(gadget.get(), nearPoint, farPoint, window);
            activeGadget = nullptr;
            return;
        }
        if (!release)
        {
            osg::Referenced* hit = tool->pickGadget(nearPoint, farPoint, window);
            activeGadget = hit;
            if (hit)
            {
                tool->pressGadget(hit, nearPoint, farPoint, window);
                return;
            }
        }
    }
    if (release) toolPickStarted = false;
    if (!(state & FL_SHIFT))
    {
        const bool projected = projectWindowPoint(window.x(), window.y(), nearPoint, farPoint);
        projectionForDrag(projected);
        osg::Vec3d point;
        bool hasPoint = false;
        if (projected && !toolPointOnLine(nearPoint, farPoint, point, hasPoint))
        {
            redraw();
            return;
        }
        if (hasPoint && release && grid.isShown() && !(tool && tool->plantsOnGeometry()) &&
            (gridTranslatePending || gridAlignStep > 0))
        {
            if (gridTranslatePending) translateGridOrigin(osg::Vec3f(point));
            else alignGridStep(osg::Vec3f(point));
            lastEventNumber = currentEvent;
            redraw();
            return;
        }
        pickToolPoint(hasPoint ? &point : nullptr, &window);
        redraw();
        return;
    }
    if (!release)
    {
        const int yUp = h() - y;
        Selection* picked = pick(x, yUp, x, yUp, true, false, {});
        snapValid = picked && selection.size(picked) > 0 && selection.boundingSphere(picked, snapRadius, snapCentre);
        if (picked) selection.destroy(picked);
    }
    if (!snapValid)
    {
        redraw();
        return;
    }
    if (release)
    {
        snapValid = false;
        if (gridTranslatePending) translateGridOrigin(osg::Vec3f(snapCentre));
        else if (gridAlignStep > 0) alignGridStep(osg::Vec3f(snapCentre));
        else pickToolPoint(&snapCentre, &window);
    }
    redraw();
}

int Viewport::handleMove(int x, int y)
{
    if (!tool || !tool->hasGizmo()) return 0;
    const osg::Vec2f window(static_cast<float>(x), static_cast<float>(h() - y));
    osg::Vec3d nearPoint, farPoint;
    projectionForDrag(projectWindowPoint(window.x(), window.y(), nearPoint, farPoint));
    osg::Referenced* hit = tool->pickGadget(nearPoint, farPoint, window);
    osg::ref_ptr<osg::Referenced> hovered;
    hoveredGadget.lock(hovered);
    if (hit)
    {
        if (hovered.valid()) tool->setGadgetHighlighted(hovered.get(), false);
        hoveredGadget = hit;
        tool->setGadgetHighlighted(hit, true);
        redraw();
        return 1;
    }
    if (hovered.valid())
    {
        tool->setGadgetHighlighted(hovered.get(), false);
        hoveredGadget = nullptr;
        redraw();
    }
    return 0;
}

void Viewport::releaseLeft(int x, int y, bool doubleClick)
{
    if (!rubberStart || !rubberEnd) return;
    rubberEnd[0] = static_cast<float>(x);
    rubberEnd[1] = static_cast<float>(h() - y);
    ViewportSelectionHooks& selection = viewportSelectionHooks();
    ViewportHooks& hooks = viewportHooks();
    const int savedMode = selectionMode;
    if (edgeVectorMode) selectionMode = 2;
    Selection* picked = pick(static_cast<int>(rubberStart[0]), static_cast<int>(rubberStart[1]),
                             static_cast<int>(rubberEnd[0]), static_cast<int>(rubberEnd[1]), false, false, {});
    selectionMode = savedMode;
    const int state = Fl::event_state();
    if (edgeVectorMode)
    {
        osg::Vec3f first, second;
        if (tool && picked && selection.firstEdge(picked, first, second)) tool->setPickedEdgeVector(first - second);
    }
    else if (selectionSet)
    {
        const bool recording = zelk::frameworkHooks().isRecordingImplicitSelections();
        const std::string line = recording ? RESULTING_SELECTION_LINE : "";
        if (state & FL_SHIFT) selection.select(selectionSet, picked, line, std::string());
        // Ctrl removes as Alt does: window managers take Alt+drag for themselves.
        else if (state & (FL_ALT | FL_CTRL))
            selection.deselect(selectionSet, picked, line, std::string());
        else
            selection.setSelection(selectionSet, picked, line, std::string());
        if (doubleClick && !(state & (FL_SHIFT | FL_ALT | FL_CTRL)) && picked) hooks.startAttributeTool(getModel());
    }
    if (picked) selection.destroy(picked);
    discardRubberBand();
    redraw();
}

void Viewport::pickToolPoint(const osg::Vec3d* point, const osg::Vec2f* window)
{
    toolPickStarted = true;
    if (lastEventNumber == currentEvent) return;
    lastEventNumber = currentEvent;
    const bool release = currentEvent == FL_RELEASE;
    if (Fl::event_state() & FL_CTRL)
    {
        movePivot(point, window, release ? 1 : 0);
        return;
    }
    if (!tool || gridTranslatePending || gridAlignStep != 0) return;
    if (release)
    {
        tool->recordOnNextApply = true;
        if (!point) tool->dragPoint(osg::Vec3d(0, 0, 0));
    }
    if (point)
    {
        tool->pickPoint(*point);
        lastPickPoint = osg::Vec3f(*point);
    }
    if (window)
    {
        tool->beginDrag2D(osg::Vec2d(*window));
        lastWindowPoint = *window;
    }
}

void Viewport::dragToolPoint(const osg::Vec3d* point, const osg::Vec2f* window)
{
    if (!toolPickStarted) pickToolPoint(point, window);
    lastEventNumber = FL_DRAG;
    if (Fl::event_state() & FL_CTRL)
    {
        movePivot(point, window, 0);
        return;
    }
    if (!tool || gridTranslatePending || gridAlignStep != 0) return;
    if (point)
    {
        const osg::Vec3f p(*point);
        tool->dragPoint(osg::Vec3d(p - lastPickPoint));
        lastPickPoint = p;
    }
    if (window)
    {
        tool->drag2D(osg::Vec2d(*window - lastWindowPoint));
        lastWindowPoint = *window;
    }
}

void Viewport::movePivot(const osg::Vec3d* point, const osg::Vec2f* window, int mode)
{
    ViewportSelectionHooks& selection = viewportSelectionHooks();
    if ((Fl::event_state() & FL_SHIFT) && window)
    {
        const int wx = static_cast<int>(window->x()), wy = static_cast<int>(window->y());
        setPivotToPicked(pick(wx, wy, wx, wy, true, false, {}));
    }
    else if (point && !selection.isEmpty(selectionSet))
    {
        selection.setPivot(selectionSet, *point, mode);
    }
    if (tool) tool->redrawViewports();
}

void Viewport::setPivotToPicked(Selection* picked)
{
    ViewportSelectionHooks& selection = viewportSelectionHooks();
    double radius = 0.0;
    osg::Vec3d centre;
    if (picked && selection.size(picked) > 0 && !selection.isEmpty(selectionSet) &&
        selection.boundingSphere(picked, radius, centre))
    {
        selection.setPivot(selectionSet, centre, currentEvent == FL_RELEASE ? 1 : 0);
        if (tool) tool->redrawViewports();
    }
    if (picked) selection.destroy(picked);
}

void Viewport::translateGridOrigin(const osg::Vec3f& p)
{
    grid.setOrigin(osg::Vec3d(p), true);
    grid.updateGeometry();
    gridTranslatePending = false;
    viewportHooks().setStatusText("");
    redraw();
}

void Viewport::alignGridStep(const osg::Vec3f& p)
{
    ViewportHooks& hooks = viewportHooks();
    switch (gridAlignStep)
    {
    case 1:
        grid.setOrigin(osg::Vec3d(p), true);
        hooks.setStatusText("Aligning grid, set point 2");
        gridAlignStep = 2;
        break;
    case 2:
        grid.setPointOnAxis(osg::Vec3d(p), true);
        hooks.setStatusText("Aligning grid, set point 3");
        gridAlignStep = 3;
        break;
    case 3:
        grid.setThirdPoint(osg::Vec3d(p));
        hooks.setStatusText("");
        gridAlignStep = 0;
        break;
    default:
        break;
    }
    grid.updateGeometry();
    redraw();
}
