// The context menu of a viewport (also mirrored in the main menu's "&Viewport"
// submenu) and the single-key shortcuts that reach the same actions.

#include <viewport/ViewportMenu.h>
#include <viewport/Viewport.h>
#include <viewport/HideVisitor.h>
#include <viewport/ViewportHooks.h>

#include <display/DisplayHooks.h>
#include <display/DisplaySync.h>
#include <display/ModUserData.h>
#include <display/OsgBoundingSphereVisitor.h>

#include <framework/CommandHistory.h>
#include <framework/FittedLabel.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/ScriptCommand.h>
#include <framework/base/Messenger.h>
#include <framework/base/Util.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl.H>

#include <osg/Program>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <iomanip>
#include <locale>
#include <sstream>
#include <sys/stat.h>

namespace {

Viewport* resolve(Fl_Widget* widget) { return ViewportMenu::fromWidget(widget); }

long dataOf(void* data) { return reinterpret_cast<long>(data); }

/// An item that runs one operation of the viewport.
template <void (Viewport::*operation)()>
void memberCb(Fl_Widget* w, void*)
{
    if (Viewport* v = resolve(w)) (v->*operation)();
}

void projectionCb(Fl_Widget* w, void* data)
{
    if (Viewport* v = resolve(w))
    {
        v->setProjectionMode(dataOf(data) == 1 ? 1 : 0);
        // The radio mark follows in this viewport's copy.
        v->contextMenu.setRadio(dataOf(data) == 1 ? "Perspective" : "Orthographic");
        v->contextMenu.updateMirror();
    }
}

void viewDirectionCb(Fl_Widget* w, void* data)
{
    Viewport* v = resolve(w);
    if (!v) return;
    osg::Vec3f direction;
    switch (dataOf(data))
    {
    case 1: direction.set(1, 0, 0); break;
    case 2: direction.set(-1, 0, 0); break;
    case 3: direction.set(0, 1, 0); break;
    case 4: direction.set(0, -1, 0); break;
    case 5: direction.set(0, 0, 1); break;
    case 6: direction.set(0, 0, -1); break;
    case 7: direction = -osg::Vec3f(v->getGrid().getNormal()); break;
    case 8: direction = osg::Vec3f(v->getGrid().getNormal()); break;
    default: return;
    }
    v->setViewDirection(direction, osg::Vec3f(0, 0, 0));
}

void appearanceCb(Fl_Widget* w, void* data)
{
    if (Viewport* v = resolve(w)) v->setAppearance(static_cast<int>(dataOf(data)));
}
void wireframeBackfaceCb(Fl_Widget* w, void*)
{
    if (Viewport* v = resolve(w)) v->setDrawWireframeBackface(!v->switches.wireframeBackface);
}
void textureCb(Fl_Widget* w, void*)
{
    if (Viewport* v = resolve(w)) v->setTextureOn(!v->switches.texture);
}
void shaderCb(Fl_Widget* w, void*)
{
    if (Viewport* v = resolve(w)) v->setShaderOn(!v->switches.shader);
}
void lightingCb(Fl_Widget* w, void*)
{
    if (Viewport* v = resolve(w)) v->setLightingOn(!v->switches.lighting);
}
void lightCb(Fl_Widget* w, void* data)
{
    Viewport* v = resolve(w);
    if (!v) return;
    osgUtil::SceneView* view = v->getSceneView();
    long which = dataOf(data);
    if (which == 0) which = view->getLightingMode() == osgUtil::SceneView::HEADLIGHT ? 2 : 1;
    view->setLightingMode(which == 1 ? osgUtil::SceneView::HEADLIGHT : osgUtil::SceneView::SKY_LIGHT);
    v->contextMenu.setRadio(which == 1 ? "Head Light" : "Sky Light");
    v->contextMenu.updateMirror();
    v->redraw();
}
void showGridCb(Fl_Widget* w, void*)
{
    if (Viewport* v = resolve(w)) v->setGridShown(!v->getGrid().isShown());
}
void gridAlignCb(Fl_Widget* w, void* data);
void gridDepthCb(Fl_Widget* w, void* data)
{
    Viewport* v = resolve(w);
    if (!v) return;
    const long which = dataOf(data);
    if (which == 1) v->getGrid().setZBuffer();
    else if (which == 2) v->getGrid().setAlwaysOnTop();
    else v->getGrid().setNeverOnTop();
    v->contextMenu.setRadio(which == 1 ? "Z-buffer" : which == 2 ? "Always On Top" : "Never On Top");
    v->contextMenu.updateMirror();
    v->redraw();
}
void gridSpacingCb(Fl_Widget* w, void*)
{
    if (Viewport* v = resolve(w)) viewportHooks().showGridSpacingDialog(v);
}
void gridOffsetCb(Fl_Widget* w, void*)
{
    if (Viewport* v = resolve(w)) viewportHooks().showGridOffsetDialog(v);
}
void preferencesCb(Fl_Widget* w, void*)
{
    if (Viewport* v = resolve(w)) v->showPreferences();
}

#define ITEM(label, key, cb, data, flags) {label, key, cb, reinterpret_cast<void*>(data), flags, 0, 0, 11, FL_BLACK}
#define END {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}
const int COMMAND = FL_MENU_VALUE;
const int RADIO = FL_MENU_RADIO;
const int TOGGLE = FL_MENU_TOGGLE;
const int DIV = FL_MENU_DIVIDER;

} // namespace

Fl_Menu_Item ViewportMenu::table[ViewportMenu::SIZE] = {
    ITEM("Viewpoint", 0, nullptr, 0, FL_SUBMENU | DIV),
    ITEM("Perspective", 'p', projectionCb, 1, RADIO | FL_MENU_VALUE),
    ITEM("Orthographic", 'o', projectionCb, 2, RADIO | DIV),
    ITEM("Top (Along -Z)", FL_SHIFT | 'z', viewDirectionCb, 6, COMMAND),
    ITEM("Bottom (Along Z)", 'z', viewDirectionCb, 5, COMMAND),
    ITEM("Front (Along -Y)", FL_SHIFT | 'y', viewDirectionCb, 4, COMMAND),
    ITEM("Back (Along Y)", 'y', viewDirectionCb, 3, COMMAND),
    ITEM("Right (Along -X)", FL_SHIFT | 'x', viewDirectionCb, 2, COMMAND),
    ITEM("Left (Along X)", 'x', viewDirectionCb, 1, COMMAND | DIV),
    ITEM("Above Grid", 'j', viewDirectionCb, 7, COMMAND),
    ITEM("Below Grid", FL_SHIFT | 'j', viewDirectionCb, 8, COMMAND | DIV),
    ITEM("Store View", FL_SHIFT | 'q', memberCb<&Viewport::storeView>, 0, COMMAND),
    ITEM("Recall View", 'q', memberCb<&Viewport::recallView>, 0, COMMAND | DIV),
    ITEM("Fit To Selection", 'v', memberCb<&Viewport::fitToSelection>, 0, COMMAND),
    ITEM("Fit In View", ' ', memberCb<&Viewport::fitInView>, 0, COMMAND),
    END,
    ITEM("Appearance", 0, nullptr, 0, FL_SUBMENU | DIV),
    ITEM("Scribed", 'w', appearanceCb, 1, RADIO | FL_MENU_VALUE),
    ITEM("Solid", 'w', appearanceCb, 2, RADIO),
    ITEM("Wireframe", 'w', appearanceCb, 3, RADIO | DIV),
    ITEM("Draw Wireframe Backface", 0, wireframeBackfaceCb, 0, TOGGLE | DIV),
    ITEM("Texture On", 't', textureCb, 0, TOGGLE | DIV),
    ITEM("Shader On", 'r', shaderCb, 0, TOGGLE | DIV),
    END,
    ITEM("Lighting", 0, nullptr, 0, FL_SUBMENU | DIV),
    ITEM("Lighting On    ", 'l', lightingCb, 0, TOGGLE | DIV),
    ITEM("Head Light", 'm', lightCb, 1, RADIO | FL_MENU_VALUE),
    ITEM("Sky Light", 'm', lightCb, 2, RADIO),
    END,
    ITEM("Grid", 0, nullptr, 0, FL_SUBMENU | DIV),
    ITEM("Show Grid", 'g', showGridCb, 0, TOGGLE),
    ITEM("Align To XY", 0, gridAlignCb, 1, COMMAND),
    ITEM("Align To XZ", 0, gridAlignCb, 2, COMMAND),
    ITEM("Align To YZ", 0, gridAlignCb, 3, COMMAND),
    ITEM("Align To Vertices", 'a', gridAlignCb, 4, COMMAND),
    ITEM("Align To Polygon", 'f', gridAlignCb, 5, COMMAND),
    ITEM("Translate Origin", 0, gridAlignCb, 6, COMMAND | DIV),
    ITEM("Z-buffer", 0, gridDepthCb, 1, RADIO | FL_MENU_VALUE),
    ITEM("Always On Top", 0, gridDepthCb, 2, RADIO),
    ITEM("Never On Top", 0, gridDepthCb, 3, RADIO | DIV),
    ITEM("Increase Grid Size", 0, memberCb<&Viewport::increaseGridSize>, 0, COMMAND),
    ITEM("Decrease Grid Size", 0, memberCb<&Viewport::decreaseGridSize>, 0, COMMAND),
    ITEM("Double Grid Size", 0, memberCb<&Viewport::doubleGridSize>, 0, COMMAND),
    ITEM("Half Grid Size", 0, memberCb<&Viewport::halfGridSize>, 0, COMMAND | DIV),
    ITEM("Grid Spacing...", 'e', gridSpacingCb, 0, COMMAND),
    ITEM("Grid Offset...", 'd', gridOffsetCb, 0, COMMAND),
    END,
    ITEM("Hiding", 0, nullptr, 0, FL_SUBMENU | DIV),
    ITEM("Hide Selected", 'h', memberCb<&Viewport::hideSelected>, 0, COMMAND),
    // Isolating and unhiding walk the hidden records: they come with per-viewport hiding.
    ITEM("Isolate Selected", 'i', memberCb<&Viewport::isolateSelected>, 0, COMMAND),
    ITEM("Unhide Selected    ", FL_SHIFT | 'h', memberCb<&Viewport::unhideSelected>, 0, COMMAND),
    ITEM("Unhide All", FL_SHIFT | 'u', memberCb<&Viewport::unhideAll>, 0, COMMAND),
    END,
    ITEM("Capture Screen...", 'b', memberCb<&Viewport::captureScreen>, 0, COMMAND | DIV),
    ITEM("Viewport Preferences...", 'c', preferencesCb, 0, COMMAND),
    END,
};

#undef ITEM
#undef END

namespace {

void gridAlignCb(Fl_Widget* w, void* data)
{
    Viewport* v = resolve(w);
    if (!v) return;
    v->alignGridFromMenu(static_cast<int>(dataOf(data)));
}

} // namespace






void Viewport::clearMenuMirror() { viewportHooks().clearMenuMirror(); }



ViewportMenu::ViewportMenu(Viewport& view_) : view(view_)
{
    items = static_cast<Fl_Menu_Item*>(std::malloc(sizeof(table)));
    if (!items) throw std::bad_alloc();
    std::memcpy(static_cast<void*>(items), table, sizeof(table));
    keepShortcutsApart(items);
}

ViewportMenu::~ViewportMenu() { std::free(items); }

Viewport* ViewportMenu::fromWidget(Fl_Widget* widget)
{
    if (auto* viewport = dynamic_cast<Viewport*>(widget)) return viewport;
    return viewportHooks().activeViewport();
}

Fl_Menu_Item* ViewportMenu::findItem(const char* label)
{
    for (int i = 0; i < SIZE; ++i)
        if (items[i].text && std::strcmp(items[i].text, label) == 0) return &items[i];
    return nullptr;
}

void ViewportMenu::setValue(const char* label, bool on)
{
    if (Fl_Menu_Item* item = findItem(label))
    {
        if (on) item->set();
        else item->clear();
    }
}

void ViewportMenu::setRadio(const char* label)
{
    if (Fl_Menu_Item* item = findItem(label)) item->setonly();
}

void ViewportMenu::updateMirror() { viewportHooks().mirrorMenu(items, SIZE); }

void ViewportMenu::runPicked(const Fl_Menu_Item* item)
{
    if (!item) return;
    if (item->radio())
    {
        const int index = static_cast<int>(item - items);
        if (index >= 0 && index < SIZE) items[index].setonly();
    }
    if (item->callback()) item->do_callback(&view, item->user_data());
}

void ViewportMenu::popup(int x, int y)
{
    const Fl_Menu_Item* picked = items->popup(x, y);
    runPicked(picked);
}

int ViewportMenu::handleShortcut(int key)
{
    const bool shift = (Fl::event_state() & FL_SHIFT) != 0;
    if (shift && key >= 'a' && key <= 'z') key = key - 'a' + 'A';
    auto run = [this](int index) { runPicked(&items[index]); };
    switch (key)
    {
    case FL_Escape: return 1;
    case ' ': view.fitInView(); return 1;
    case '-':
    case FL_KP + '-':
        if (shift) view.halfGridSize();
        else view.decreaseGridSize();
        return 1;
    case '=':
    case FL_KP + '+':
        if (shift) view.doubleGridSize();
        else view.increaseGridSize();
        return 1;
    case 'a': view.alignGridFromMenu(4); return 1;
    case 'b': view.captureScreen(); return 1;
    case 'c': view.showPreferences(); return 1;
    case 'd': viewportHooks().showGridOffsetDialog(&view); return 1;
    case 'e': viewportHooks().showGridSpacingDialog(&view); return 1;
    case 'f': view.alignGridFromMenu(5); return 1;
    case 'g': view.setGridShown(!view.grid.isShown()); return 1;
    case 'h': view.hideSelected(); return 1;
    case 'H': view.unhideSelected(); return 1;
    case 'i': view.isolateSelected(); return 1;
    case 'j': run(9); return 1;
    case 'J': run(10); return 1;
    case 'l': view.setLightingOn(!view.switches.lighting); return 1;
    case 'm': lightCb(&view, reinterpret_cast<void*>(0)); return 1;
    case 'o': run(2); return 1;
    case 'p': run(1); return 1;
    case 'q': view.recallView(); return 1;
    case 'Q': view.storeView(); return 1;
    case 'r': view.setShaderOn(!view.switches.shader); return 1;
    case 't': view.setTextureOn(!view.switches.texture); return 1;
    case 'u': return 1;
    case 'U': view.unhideAll(); return 1;
    case 'v': view.fitToSelection(); return 1;
    case 'w': view.setAppearance(0); return 1;
    case 'x': run(8); return 1;
    case 'X': run(7); return 1;
    case 'y': run(6); return 1;
    case 'Y': run(5); return 1;
    case 'z': run(4); return 1;
    case 'Z': run(3); return 1;
    case FL_F + 10:
        // Shift+F10 opens the context menu like the Menu key: window managers take
        // Ctrl+Alt+right for themselves.
        if (!shift) return 0;
        [[fallthrough]];
    case FL_Menu:
    {
        const int px = Fl::event_x_root() - (view.window() ? view.window()->x_root() : 0);
        const int py = Fl::event_y_root() - (view.window() ? view.window()->y_root() : 0);
        const int lx = px - view.x(), ly = py - view.y();
        if (lx < 0 || ly < 0 || lx >= view.w() || ly >= view.h()) return 0;
        popup(lx, ly);
        return 1;
    }
    default:
        return 0;
    }
}

void Viewport::setAppearance(int value)
{
    if (value == 0) value = switches.appearance % 3 + 1;
    if (value < 1 || value > 3) return;
    switches.appearance = value;
    solidGroup->setNodeMask(value == 3 ? 0 : nodeMask);
    wireframeGroup->setNodeMask(value == 2 ? 0 : nodeMask);
    contextMenu.setRadio(value == 1 ? "Scribed" : value == 2 ? "Solid" : "Wireframe");
    contextMenu.updateMirror();
    redraw();
}

void Viewport::setDrawWireframeBackface(bool on)
{
    switches.wireframeBackface = on;
    if (options.wireframeState.valid())
        options.wireframeState->setMode(GL_CULL_FACE, on ? osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE
                                                 : osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE);
    contextMenu.setValue("Draw Wireframe Backface", on);
    contextMenu.updateMirror();
    redraw();
}

void Viewport::setTextureOn(bool on)
{
    switches.texture = on;
    // The scene view's own state: the model's root is shared by every viewport of the model.
    osg::StateSet* state = sceneView->getGlobalStateSet();
    for (unsigned unit = 0; unit < 8; ++unit)
        state->setTextureMode(unit, GL_TEXTURE_2D,
                              on ? osg::StateAttribute::ON : osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE);
    contextMenu.setValue("Texture On", on);
    contextMenu.updateMirror();
    redraw();
}

void Viewport::setShaderOn(bool on)
{
    switches.shader = on;
    sceneView->getGlobalStateSet()->setAttribute(new osg::Program,
                                                 on ? 0 : osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE);
    contextMenu.setValue("Shader On", on);
    contextMenu.updateMirror();
    redraw();
}

void Viewport::setLightingOn(bool on)
{
    switches.lighting = on;
    sceneView->getGlobalStateSet()->setMode(GL_LIGHTING, on ? osg::StateAttribute::ON
                                                            : osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE);
    contextMenu.setValue("Lighting On    ", on);
    contextMenu.updateMirror();
    redraw();
}

void Viewport::setGridShown(bool on)
{
    if (on) grid.show();
    else grid.hide();
    contextMenu.setValue("Show Grid", on);
    grid.updateGeometry();
    contextMenu.updateMirror();
    redraw();
}

void Viewport::alignGridFromMenu(int which)
{
    ViewportHooks& hooks = viewportHooks();
    switch (which)
    {
    case 1:
    case 2:
    case 3:
        if (which == 1) grid.setXY();
        else if (which == 2) grid.setXZ();
        else grid.setYZ();
        input.gridAlignStep = 0;
        input.gridTranslatePending = false;
        hooks.setStatusText("");
        break;
    case 4:
    case 6:
        input.startGridPick(which == 4);
        break;
    case 5:
        alignGridToPolygon();
        break;
    default:
        return;
    }
    grid.updateGeometry();
    contextMenu.updateMirror();
    redraw();
}


void Viewport::increaseGridSize()
{
    if (grid.getLineCount() < Grid::MAX_LINE_COUNT) grid.setLineCount(grid.getLineCount() + 1);
    grid.updateGeometry();
    redraw();
}

void Viewport::decreaseGridSize()
{
    if (grid.getLineCount() > 1) grid.setLineCount(grid.getLineCount() - 1);
    grid.updateGeometry();
    redraw();
}

void Viewport::halfGridSize()
{
    if (grid.getLineCount() > 1) grid.setLineCount(grid.getLineCount() / 2);
    grid.updateGeometry();
    redraw();
}

void Viewport::doubleGridSize()
{
    if (!modelNode.valid()) return;
    const double size = grid.getLineCount() * grid.getSpacing();
    if (size > 100.0)
    {
        OsgBoundingSphereVisitor visitor;
        modelNode->accept(visitor);
        if (size > 10.0 * visitor.getBoundingSphere().radius()) return;
    }
    // The grid never grows past its bound on drawn lines.
    if (grid.getLineCount() * 2 > Grid::MAX_LINE_COUNT) return;
    grid.setLineCount(grid.getLineCount() * 2);
    grid.updateGeometry();
    redraw();
}



namespace {

/// Makes `record` and every record above it visible in `viewport`.
void showWithAncestors(fltapi::Record* record, Viewport* viewport, Sync* sync)
{
    for (fltapi::Record* r = record; r; r = r->getParent())
        if (ModUserData* data = ModUserData::get(r)) data->setViewportVisible(true, viewport, sync);
}

/// The alignment as a line of the Script Editor's recording.
void recordAlignGridToPolygon()
{
    zelk::FrameworkHooks& hooks = zelk::frameworkHooks();
    if (!hooks.isRecording()) return;
    ModelBase* model = hooks.currentDocument();
    if (!model) return;
    auto command = std::make_unique<ScriptCommand>("Align Grid To Polygon");
    command->descriptionText = "--\n-- zelk.alignGridToPolygon()\n"
                       "-- Aligns the grid to the currently selected polygon, if any.\n"
                       "-- returns: true if alignment was successful.\n";
    command->scriptText = "zelk.alignGridToPolygon()";
    model->getCommandHistory().add(std::move(command));
}

} // namespace

void ViewportMenu::changeHiding(HidingAction action)
{
    if (!view.selectionSet) return;
    zelk::FrameworkHooks& hooks = zelk::frameworkHooks();
    hooks.beginBusy();
    const std::vector<fltapi::Record*> records = viewportSelectionHooks().hideableRecords(view.selectionSet);
    if (action == HIDE_SELECTED)
    {
        // Only records already drawn have display state to change.
        for (fltapi::Record* record : records)
            if (ModUserData* data = ModUserData::find(record)) data->setViewportVisible(false, &view, view.sync);
    }
    else
    {
        const std::set<fltapi::Record*> shown(records.begin(), records.end());
        if (action == ISOLATE_SELECTED && shown.empty())
        {
            hooks.endBusy();
            return;
        }
        if (action == ISOLATE_SELECTED && view.sync && view.sync->getRootRecord())
        {
            HideVisitor hideAll(&view, view.sync, true);
            view.sync->getRootRecord()->accept(hideAll);
        }
        for (fltapi::Record* record : shown)
        {
            HideVisitor show(&view, view.sync, false);
            record->accept(show);
            showWithAncestors(record, &view, view.sync);
        }
    }
    viewportSelectionHooks().update(view.selectionSet);
    hooks.endBusy();
    view.redraw();
    if (ModelBase* model = view.getModel()) displayHooks().rebuildHierarchyView(model);
}

void Viewport::unhideAll()
{
    zelk::FrameworkHooks& hooks = zelk::frameworkHooks();
    hooks.beginBusy();
    if (sync && sync->getRootRecord())
    {
        HideVisitor show(this, sync, false);
        sync->getRootRecord()->accept(show);
    }
    if (selectionSet) viewportSelectionHooks().update(selectionSet);
    redraw();
    if (ModelBase* model = getModel()) displayHooks().rebuildHierarchyView(model);
    hooks.endBusy();
}

bool Viewport::alignGridToPolygon()
{
    bool aligned = false;
    if (selectionSet)
    {
        const std::vector<fltapi::FaceRecord*> faces = viewportSelectionHooks().selectedFaces(selectionSet);
        Messenger* messenger = Messenger::instance();
        const char* const planeWarning = "Selected polygon doesn't define a valid plane - can't align grid.";
        if (faces.empty())
            messenger->warning("No polygon is selected - can't align grid.", false, 0);
        else if (faces.size() > 1)
            messenger->warning("More than one polygon is selected - can't align grid.", false, 0);
        else if (faces.front()->getNumVertices() < 3)
            messenger->warning(planeWarning, false, 0);
        else
        {
            fltapi::FaceRecord* face = faces.front();
            const int32_t count = face->getNumVertices();
            const osg::Vec3f p0(face->getVertexCoordinates(0));
            osg::Vec3f a, b, n;
            // The first vertex with its first two neighbours that are not in one line
            // with it span the plane.
            for (int32_t i = 2; i < count; ++i)
            {
                a = osg::Vec3f(face->getVertexCoordinates(i - 1));
                b = osg::Vec3f(face->getVertexCoordinates(i));
                n = (a - p0) ^ (b - p0);
                if (n.length() != 0.0f) break;
            }
            if (n.length() == 0.0f)
                messenger->warning(planeWarning, false, 0);
            else
            {
                const osg::Matrixd world = face->getWorldMatrix();
                grid.setOrigin(osg::Vec3d(p0) * world, false);
                grid.setPointOnAxis(osg::Vec3d(a) * world, false);
                grid.setThirdPoint(osg::Vec3d(b) * world, false);
                // Script calls come without the menu's refresh.
                grid.updateGeometry();
                redraw();
                aligned = true;
                recordAlignGridToPolygon();
            }
        }
    }
    // An alignment or origin move started by picking gives way to this one.
    input.gridAlignStep = 0;
    input.gridTranslatePending = false;
    viewportHooks().setStatusText("");
    return aligned;
}


void Viewport::storeView()
{
    if (!manipulator.valid()) return;
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::fixed << std::showpoint << std::setprecision(6);
    const osg::Vec3f& centre = manipulator->getCentre();
    const osg::Quat& rotation = manipulator->getRotation();
    text << centre.x() << ' ' << centre.y() << ' ' << centre.z() << ' ' << manipulator->getDistance() << ' '
         << rotation.x() << ' ' << rotation.y() << ' ' << rotation.z() << ' ' << rotation.w();
    viewportHooks().setStoredView(text.str());
}

void Viewport::recallView()
{
    const std::string stored = viewportHooks().getStoredView();
    if (stored.empty() || !manipulator.valid()) return;
    const std::vector<std::string> parts = Util::splitString(stored, ' ');
    if (parts.size() != 8) return;
    double values[8];
    for (size_t i = 0; i < 8; ++i)
    {
        if (!Util::isNumber(parts[i])) return;
        std::istringstream in(parts[i]);
        in.imbue(std::locale::classic());
        if (!(in >> values[i])) return;
    }
    manipulator->setView(osg::Vec3f(values[0], values[1], values[2]), values[3],
                         osg::Quat(values[4], values[5], values[6], values[7]));
    manipulator->updateProjection();
    if (ModelBase* model = getModel()) model->redrawViewports();
    redraw();
}

void Viewport::captureScreen()
{
    if (ModelBase* model = getModel())
        if (fltapi::FltFile* file = model->getFltFile())
        {
            const std::string name = file->getFileName();
            const size_t dot = name.rfind('.');
            contextMenu.captureFileName = (dot == std::string::npos ? name : name.substr(0, dot)) + ".jpg";
        }
    std::string pattern;
    const std::string path = zelk::frameworkHooks().chooseFile(
        "Screen Capture File",
        "JPEG (*.{jpg,jpe,jpeg})\tPNG (*.png)\tSGI (*.{rgb,rgba,int,inta,sgi,bw})\tTIFF (*.{tif,tiff})\tXPM "
        "(*.xpm)\tAll Images (*.{jpg,jpe,jpeg,png,rgb,rgba,int,inta,sgi,bw,tif,tiff,xpm})",
        true, contextMenu.captureFileName, pattern);
    contextMenu.captureFileName = path;
    if (path.empty()) return;
    contextMenu.captureFileName = completeCaptureExtension(path, pattern);
    struct stat info;
    if (stat(contextMenu.captureFileName.c_str(), &info) == 0 &&
        Messenger::instance()->question("Overwrite file " + contextMenu.captureFileName + "?") != 0)
        return;
    background.capture.request(contextMenu.captureFileName);
    redraw();
}

std::string Viewport::completeCaptureExtension(const std::string& path, const std::string& pattern)
{
    struct Filter
    {
        const char* pattern;
        size_t minimum;
        std::vector<const char*> endings;
        const char* appended;
    };
    static const Filter filters[] = {
        {"*.{jpg,jpe,jpeg}", 6, {".jpg", ".jpe", ".jpeg"}, ".jpg"},
        {"*.png", 5, {".png"}, ".png"},
        {"*.{rgb,rgba,int,inta,sgi,bw}", 6, {".rgb", ".rgba", ".int", ".inta", ".sgi", ".bw"}, ".rgb"},
        {"*.{tif,tiff}", 6, {".tif", ".tiff"}, ".tif"},
        {"*.xpm", 5, {".xpm"}, ".xpm"},
    };
    for (const Filter& filter : filters)
    {
        if (pattern != filter.pattern) continue;
        if (path.size() >= filter.minimum)
            for (const char* ending : filter.endings)
            {
                const size_t n = std::strlen(ending);
                if (path.size() >= n && path.compare(path.size() - n, n, ending) == 0) return path;
            }
        return path + filter.appended;
    }
    return path;
}

