// Mouse and keys in a viewport: camera drags and wheel zoom, click and rubber-band
// selection, tool points with snapping and pivot moves, gadget hover and drags,
// and the grid set-up by picked points.

#include <viewport/ViewportInput.h>
#include <viewport/Viewport.h>
#include <viewport/ViewportHooks.h>

#include <display/DisplaySync.h>

#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/Tool.h>
#include <framework/base/Messenger.h>
#include <framework/base/Util.h>

#include <FL/Fl.H>

#include <osg/LineSegment>
#include <osgUtil/IntersectVisitor>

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

ViewportInput::~ViewportInput()
{
    delete[] rubberStart;
    delete[] rubberEnd;
}

void ViewportInput::forgetGadgets()
{
    activeGadget = nullptr;
    hoveredGadget = nullptr;
}

int ViewportInput::handle(int event)
{
    switch (event)
    {
    case FL_PUSH:
    case FL_RELEASE:
    {
        const bool doubleClick = Fl::event_clicks() != 0;
        if (doubleClick) Fl::event_clicks(-1);
        if (ModelBase* model = view.getModel()) viewportHooks().setActivePane(model, &view);
        if (event == FL_PUSH && Fl::focus() != &view) Fl::focus(&view); // keys reach the pane the user works in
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
        return view.Fl_Gl_Window::handle(event);
    }
    case FL_MOUSEWHEEL:
        handleWheel(Fl::event_dy());
        return 1;
    default:
        return view.Fl_Gl_Window::handle(event);
    }
}

int ViewportInput::handleKey(int key)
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
    if (!(state & FL_CTRL) && view.handleShortcut(key)) return 1;
    const int used = hooks.menuBarShortcut();
    if (used >= 0) return used;
    if ((state & FL_BUTTON3) && isModifierKey(key))
    {
        hooks.setRotateCursor();
        return 1;
    }
    return 0;
}

void ViewportInput::handleWheel(int dy)
{
    if (!view.manipulator.valid()) return;
    const double factor = (Fl::event_state() & FL_SHIFT) ? 0.01 : 0.1;
    view.manipulator->zoomBy(static_cast<float>(dy * view.manipulator->getZoomSensitivity()) * factor);
    if (ModelBase* model = view.manipulator->getModel()) model->redrawViewports();
    else view.redraw();
}

void ViewportInput::discardRubberBand()
{
    delete[] rubberStart;
    delete[] rubberEnd;
    rubberStart = rubberEnd = nullptr;
}

int ViewportInput::handleButton(int button, int event, int x, int y, bool doubleClick)
{
    if (button < 1 || button > 3) return 0;
    currentEvent = event;
    if (button == 1)
    {
        if (event == FL_PUSH)
        {
            discardRubberBand();
            rubberStart = new float[2]{static_cast<float>(x), static_cast<float>(view.h() - y)};
            rubberEnd = new float[2]{static_cast<float>(x), static_cast<float>(view.h() - y)};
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

int ViewportInput::chooseCameraMode() const
{
    const int state = Fl::event_state();
    if (state & FL_SHIFT) return 3;
    if (state & FL_CTRL) return 2;
    return 1;
}

void ViewportInput::feedCamera()
{
    if (view.manipulator.valid() && view.manipulator->handle(*view.camera.eventAdapter, view.camera.actionAdapter))
        view.camera.processActionRequests();
}

void ViewportInput::rightButton(int event, int x, int y)
{
    const int state = Fl::event_state();
    ViewportHooks& hooks = viewportHooks();
    if ((state & FL_ALT) && (state & FL_CTRL))
    {
        if (event == FL_PUSH) view.contextMenu.popup(x, y);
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
    view.camera.eventAdapter->adaptButton(static_cast<float>(view.camera.getElapsedTime()), cameraDragMode, event, x, y);
    feedCamera();
}

int ViewportInput::handleDrag(int state, int x, int y)
{
    currentEvent = FL_DRAG;
    const float time = static_cast<float>(view.camera.getElapsedTime());
    if (state & FL_BUTTON3)
    {
        const int modeNow = chooseCameraMode();
        if (modeNow != cameraDragMode)
        {
            // Switched by a modifier key in mid-drag: the camera sees the old button
            // let go and the new one pressed.
            view.camera.eventAdapter->adaptButton(time, cameraDragMode, FL_RELEASE, x, y);
            feedCamera();
            view.camera.eventAdapter->adaptButton(time, modeNow, FL_PUSH, x, y);
            feedCamera();
            cameraDragMode = modeNow;
        }
        view.camera.eventAdapter->adaptDrag(time, x, y);
        feedCamera();
        return 1;
    }
    if (state & FL_BUTTON1)
    {
        if (rubberStart && rubberEnd)
        {
            rubberEnd[0] = static_cast<float>(x);
            rubberEnd[1] = static_cast<float>(view.h() - y);
            view.redraw();
        }
        return 1;
    }
    if (state & FL_BUTTON2)
    {
        const osg::Vec2f window(static_cast<float>(x), static_cast<float>(view.h() - y));
        ViewportSelectionHooks& selection = viewportSelectionHooks();
        osg::Vec3d nearPoint, farPoint;
        if (activeGadget.valid())
        {
            projectionForDrag(view.projectWindowPoint(window.x(), window.y(), nearPoint, farPoint));
            osg::ref_ptr<osg::Referenced> gadget;
            if (view.tool && activeGadget.lock(gadget)) view.tool->dragGadget(gadget.get(), nearPoint, farPoint, window);
        }
        else if (!view.selectionSet)
        {
        }
        else if (Fl::event_state() & FL_SHIFT)
        {
            const int yUp = view.h() - y;
            std::set<osg::Vec3f> points;
            if (view.selectionMode == 2) points = selection.selectedVertexPositions(view.selectionSet);
            Selection* picked = points.empty() ? view.pick(x, yUp, x, yUp, true, false, points)
                                               : view.pick(x, yUp, x, yUp, true, true, points);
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
            const bool projected = view.projectWindowPoint(window.x(), window.y(), nearPoint, farPoint);
            projectionForDrag(projected);
            osg::Vec3d point;
            bool hasPoint = false;
            // Without a ray the step has no point, only its window position.
            if (!projected || toolPointOnLine(nearPoint, farPoint, point, hasPoint))
                dragToolPoint(hasPoint ? &point : nullptr, &window);
        }
        view.redraw();
        return 1;
    }
    std::cerr << "Unknown mouse button: " << state << "\n";
    return 0;
}

bool ViewportInput::toolPointOnLine(const osg::Vec3d& nearPoint, const osg::Vec3d& farPoint, osg::Vec3d& point,
                               bool& hasPoint)
{
    hasPoint = false;
    if (view.tool && view.tool->plantsOnGeometry())
    {
        if (pickPointOnGeometry(osg::Vec3f(nearPoint), osg::Vec3f(farPoint), point) >=
            std::numeric_limits<double>::max())
            return false;
        hasPoint = true;
        return true;
    }
    if (view.grid.isShown())
    {
        if (gridSnap) hasPoint = view.grid.snap(nearPoint, farPoint, point);
        else
        {
            point = osg::Vec3d(0, 0, 0);
            view.grid.intersect(nearPoint, farPoint, point);
            hasPoint = true;
        }
    }
    return true;
}

void ViewportInput::handleMiddleButton(int event, int x, int y)
{
    currentEvent = event;
    const osg::Vec2f window(static_cast<float>(x), static_cast<float>(view.h() - y));
    const int state = Fl::event_state();
    const bool release = event == FL_RELEASE;
    ViewportSelectionHooks& selection = viewportSelectionHooks();
    osg::Vec3d nearPoint, farPoint;
    if (!(state & (FL_SHIFT | FL_CTRL)) && view.tool && view.tool->hasGizmo())
    {
        projectionForDrag(view.projectWindowPoint(window.x(), window.y(), nearPoint, farPoint));
        osg::ref_ptr<osg::Referenced> gadget;
        if (release && activeGadget.lock(gadget))
        {
            if (view.tool) view.tool->recordOnNextApply = true;
            view.tool->releaseGadget(gadget.get(), nearPoint, farPoint, window);
            activeGadget = nullptr;
            return;
        }
        if (!release)
        {
            osg::Referenced* hit = view.tool->pickGadget(nearPoint, farPoint, window);
            activeGadget = hit;
            if (hit)
            {
                view.tool->pressGadget(hit, nearPoint, farPoint, window);
                return;
            }
        }
    }
    if (release) toolPickStarted = false;
    if (!(state & FL_SHIFT))
    {
        const bool projected = view.projectWindowPoint(window.x(), window.y(), nearPoint, farPoint);
        projectionForDrag(projected);
        osg::Vec3d point;
        bool hasPoint = false;
        if (projected && !toolPointOnLine(nearPoint, farPoint, point, hasPoint))
        {
            view.redraw();
            return;
        }
        if (hasPoint && release && view.grid.isShown() && !(view.tool && view.tool->plantsOnGeometry()) &&
            (gridTranslatePending || gridAlignStep > 0))
        {
            if (gridTranslatePending) translateGridOrigin(osg::Vec3f(point));
            else alignGridStep(osg::Vec3f(point));
            lastEventNumber = currentEvent;
            view.redraw();
            return;
        }
        pickToolPoint(hasPoint ? &point : nullptr, &window);
        view.redraw();
        return;
    }
    if (!release)
    {
        const int yUp = view.h() - y;
        Selection* picked = view.pick(x, yUp, x, yUp, true, false, {});
        snapValid = picked && selection.size(picked) > 0 && selection.boundingSphere(picked, snapRadius, snapCentre);
        if (picked) selection.destroy(picked);
    }
    if (!snapValid)
    {
        view.redraw();
        return;
    }
    if (release)
    {
        snapValid = false;
        if (gridTranslatePending) translateGridOrigin(osg::Vec3f(snapCentre));
        else if (gridAlignStep > 0) alignGridStep(osg::Vec3f(snapCentre));
        else pickToolPoint(&snapCentre, &window);
    }
    view.redraw();
}

int ViewportInput::handleMove(int x, int y)
{
    if (!view.tool || !view.tool->hasGizmo()) return 0;
    const osg::Vec2f window(static_cast<float>(x), static_cast<float>(view.h() - y));
    osg::Vec3d nearPoint, farPoint;
    projectionForDrag(view.projectWindowPoint(window.x(), window.y(), nearPoint, farPoint));
    osg::Referenced* hit = view.tool->pickGadget(nearPoint, farPoint, window);
    osg::ref_ptr<osg::Referenced> hovered;
    hoveredGadget.lock(hovered);
    if (hit)
    {
        if (hovered.valid()) view.tool->setGadgetHighlighted(hovered.get(), false);
        hoveredGadget = hit;
        view.tool->setGadgetHighlighted(hit, true);
        view.redraw();
        return 1;
    }
    if (hovered.valid())
    {
        view.tool->setGadgetHighlighted(hovered.get(), false);
        hoveredGadget = nullptr;
        view.redraw();
    }
    return 0;
}

void ViewportInput::releaseLeft(int x, int y, bool doubleClick)
{
    if (!rubberStart || !rubberEnd) return;
    rubberEnd[0] = static_cast<float>(x);
    rubberEnd[1] = static_cast<float>(view.h() - y);
    ViewportSelectionHooks& selection = viewportSelectionHooks();
    ViewportHooks& hooks = viewportHooks();
    const int savedMode = view.selectionMode;
    if (view.edgeVectorMode) view.selectionMode = 2;
    Selection* picked = view.pick(static_cast<int>(rubberStart[0]), static_cast<int>(rubberStart[1]),
                             static_cast<int>(rubberEnd[0]), static_cast<int>(rubberEnd[1]), false, false, {});
    view.selectionMode = savedMode;
    const int state = Fl::event_state();
    if (view.edgeVectorMode)
    {
        osg::Vec3f first, second;
        if (view.tool && picked && selection.firstEdge(picked, first, second)) view.tool->setPickedEdgeVector(first - second);
    }
    else if (view.selectionSet)
    {
        const bool recording = zelk::frameworkHooks().isRecordingImplicitSelections();
        const std::string line = recording ? RESULTING_SELECTION_LINE : "";
        if (state & FL_SHIFT) selection.select(view.selectionSet, picked, line, std::string());
        // Ctrl removes as Alt does: window managers take Alt+drag for themselves.
        else if (state & (FL_ALT | FL_CTRL))
            selection.deselect(view.selectionSet, picked, line, std::string());
        else
            selection.setSelection(view.selectionSet, picked, line, std::string());
        if (doubleClick && !(state & (FL_SHIFT | FL_ALT | FL_CTRL)) && picked) hooks.startAttributeTool(view.getModel());
    }
    if (picked) selection.destroy(picked);
    discardRubberBand();
    view.redraw();
}

void ViewportInput::pickToolPoint(const osg::Vec3d* point, const osg::Vec2f* window)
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
    if (!view.tool || gridTranslatePending || gridAlignStep != 0) return;
    if (release)
    {
        view.tool->recordOnNextApply = true;
        if (!point) view.tool->dragPoint(osg::Vec3d(0, 0, 0));
    }
    if (point)
    {
        view.tool->pickPoint(*point);
        lastPickPoint = osg::Vec3f(*point);
    }
    if (window)
    {
        view.tool->beginDrag2D(osg::Vec2d(*window));
        lastWindowPoint = *window;
    }
}

void ViewportInput::dragToolPoint(const osg::Vec3d* point, const osg::Vec2f* window)
{
    if (!toolPickStarted) pickToolPoint(point, window);
    lastEventNumber = FL_DRAG;
    if (Fl::event_state() & FL_CTRL)
    {
        movePivot(point, window, 0);
        return;
    }
    if (!view.tool || gridTranslatePending || gridAlignStep != 0) return;
    if (point)
    {
        const osg::Vec3f p(*point);
        view.tool->dragPoint(osg::Vec3d(p - lastPickPoint));
        lastPickPoint = p;
    }
    if (window)
    {
        view.tool->drag2D(osg::Vec2d(*window - lastWindowPoint));
        lastWindowPoint = *window;
    }
}

void ViewportInput::movePivot(const osg::Vec3d* point, const osg::Vec2f* window, int mode)
{
    ViewportSelectionHooks& selection = viewportSelectionHooks();
    if ((Fl::event_state() & FL_SHIFT) && window)
    {
        const int wx = static_cast<int>(window->x()), wy = static_cast<int>(window->y());
        setPivotToPicked(view.pick(wx, wy, wx, wy, true, false, {}));
    }
    else if (point && !selection.isEmpty(view.selectionSet))
    {
        selection.setPivot(view.selectionSet, *point, mode);
    }
    if (view.tool) view.tool->redrawViewports();
}

void ViewportInput::setPivotToPicked(Selection* picked)
{
    ViewportSelectionHooks& selection = viewportSelectionHooks();
    double radius = 0.0;
    osg::Vec3d centre;
    if (picked && selection.size(picked) > 0 && !selection.isEmpty(view.selectionSet) &&
        selection.boundingSphere(picked, radius, centre))
    {
        selection.setPivot(view.selectionSet, centre, currentEvent == FL_RELEASE ? 1 : 0);
        if (view.tool) view.tool->redrawViewports();
    }
    if (picked) selection.destroy(picked);
}

void ViewportInput::translateGridOrigin(const osg::Vec3f& p)
{
    view.grid.setOrigin(osg::Vec3d(p), true);
    view.grid.updateGeometry();
    gridTranslatePending = false;
    viewportHooks().setStatusText("");
    view.redraw();
}

void ViewportInput::alignGridStep(const osg::Vec3f& p)
{
    ViewportHooks& hooks = viewportHooks();
    switch (gridAlignStep)
    {
    case 1:
        view.grid.setOrigin(osg::Vec3d(p), true);
        hooks.setStatusText("Aligning view.grid, set point 2");
        gridAlignStep = 2;
        break;
    case 2:
        view.grid.setPointOnAxis(osg::Vec3d(p), true);
        hooks.setStatusText("Aligning view.grid, set point 3");
        gridAlignStep = 3;
        break;
    case 3:
        view.grid.setThirdPoint(osg::Vec3d(p));
        hooks.setStatusText("");
        gridAlignStep = 0;
        break;
    default:
        break;
    }
    view.grid.updateGeometry();
    view.redraw();
}

void ViewportInput::startGridPick(bool align)
{
    const bool pending = align ? gridAlignStep > 0 : gridTranslatePending;
    gridAlignStep = !pending && align ? 1 : 0;
    gridTranslatePending = !pending && !align;
    viewportHooks().setStatusText(pending ? "" : align ? "Aligning grid, set point 1"
                                                       : "Translating grid, set new origin point");
}

double ViewportInput::pickPointOnGeometry(const osg::Vec3f& start, const osg::Vec3f& end, osg::Vec3d& point)
{
    double best = std::numeric_limits<double>::max();
    if (!view.modelNode.valid()) return best;
    osg::ref_ptr<osg::LineSegment> segment = new osg::LineSegment(osg::Vec3d(start), osg::Vec3d(end));
    osgUtil::IntersectVisitor visitor;
    visitor.setTraversalMask(view.nodeMask);
    visitor.addLineSegment(segment.get());
    view.modelNode->accept(visitor);
    ViewportSelectionHooks& selection = viewportSelectionHooks();
    for (osgUtil::Hit& hit : visitor.getHitList(segment.get()))
    {
        const osg::Vec3d world = hit.getWorldIntersectPoint();
        const float distance = osg::Vec3f(world - osg::Vec3d(start)).length();
        if (distance > best) continue;
        bool selected = false;
        if (view.sync)
        {
            for (auto node = hit.getNodePath().rbegin(); !selected && node != hit.getNodePath().rend(); ++node)
                if (fltapi::Record* record = view.sync->getRecord(*node))
                    selected = selection.isSelected(view.selectionSet, record);
            osg::Geometry* geometry = hit.getDrawable() ? hit.getDrawable()->asGeometry() : nullptr;
            if (!selected && geometry)
            {
                if (fltapi::MeshRecord* mesh = view.sync->getMeshRecord(geometry))
                    selected = selection.isSelected(view.selectionSet, mesh);
                const ZelkPolygonList* list = selected ? nullptr : ZelkPolygonList::of(geometry);
                if (ZelkPolygon* polygon = list ? list->polygonAtTriangle(hit.getPrimitiveIndex()) : nullptr)
                    if (fltapi::FaceRecord* face = view.sync->getFaceRecord(polygon))
                        selected = selection.isSelected(view.selectionSet, face);
            }
        }
        if (selected) continue;
        point = world;
        best = distance;
    }
    return best;
}
