// Frames while the whole selection is dragged with the move gizmo: the quads of
// display_bench, every face selected, the Move tool current in an 800 x 600
// viewport looking down on the whole database. A drag is sent as FLTK middle-button
// events on the gizmo's X arrow, as a user's; a drag frame is one drag event (the
// move of every vertex and the display's update) and the redraw after it up to
// `glFinish`, a still frame the redraw alone. Drags and still frames alternate in
// short rounds in one process. Prints both medians and their ratio; fails when the
// median drag frame costs more than 1.2 times the median still frame, or when the
// drags did not move the selection. Needs an X display (run under xvfb-run).
//
//   drag_bench [faces] [folder] [walk]     262144 faces unless given; `walk`: every
//   step moves the records (the tool's path for a single move), to compare in one build
#include "BenchHooks.h"
#include "BenchPaneModel.h"
#include "BenchViewportScene.h"
#include "QuadDatabase.h"

#include <tools/MoveTool.h>

#include <gizmos/Gizmo.h>

#include <selection/Selection.h>
#include <selection/SelectionSet.h>

#include <viewport/ModManipulator.h>
#include <viewport/Viewport.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/ToolHost.h>
#include <framework/base/Preferences.h>
#include <palettes/TexturePalette.h>

#include <fltapi/FltFile.h>

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>
#include <FL/gl.h>

#include <osg/AutoTransform>
#include <osg/Group>
#include <osgDB/WriteFile>
#include <osgUtil/SceneView>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

using namespace bench;

namespace {

const int WIDTH = 800, HEIGHT = 600;

/// The undo of a move acts on the current document: the bench's.
class CurrentDocumentHooks : public zelktest::TestFrameworkHooks
{
public:
    ModelBase* currentDocument() const override { return model; }
    ModelBase* model = nullptr;
};

/// A middle-button mouse event at `at` (window pixels) handed to `pane`, as the toolkit delivers it.
void middleMouse(Fl_Widget* pane, int event, int state, const osg::Vec2& at)
{
    Fl::e_x = static_cast<int>(std::lround(at.x()));
    Fl::e_y = static_cast<int>(std::lround(at.y()));
    Fl::e_keysym = FL_Button + FL_MIDDLE_MOUSE;
    Fl::e_state = state;
    Fl::e_clicks = 0;
    pane->handle(event);
    Fl::e_state = 0;
}

} // namespace

int main(int argc, char** argv)
{
    long faces = 0;
    std::string dir;
    if (!readArguments(argc, argv, faces, dir)) return 2;
    const bool walk = argc > 3 && std::string(argv[3]) == "walk";
    if (!haveDisplay(argv[0])) return 2;
    installBenchSelectionHooks();
    static zelktest::TestToolHost toolHost;
    zelk::installToolHost(&toolHost);
    static CurrentDocumentHooks documentHooks;
    zelk::installFrameworkHooks(&documentHooks);
    const std::string path = dir + "/drag-bench.flt";
    const std::string texture = dir + "/bench.rgb";
    if (!inChild([&] { return writeQuadDatabase(path, faces); })) return 1;
    if (!osgDB::writeImageFile(*quadTexture(), texture)) return 1;

    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    if (!db->read(path)) return 1;
    ViewportScene scene(db.get(), WIDTH, HEIGHT, "drag_bench");
    PaneModel* model = scene.model;
    documentHooks.model = model;
    Viewport* viewport = scene.viewport;
    const osg::ref_ptr<osg::Group>& decorations = scene.decorations;

    model->selection.selectAll(POLYGON_MODE, true, false);
    const unsigned selected = model->selection.getNumPrimitives();
    Preferences::instance()->showGizmos = true;
    std::unique_ptr<MoveTool> tool(new MoveTool);
    model->tool = tool.get();
    tool->setModel(model);
    tool->setDragInPlace(!walk);
    tool->setDecorationGroup(decorations.get());
    viewport->setTool(tool.get());
    tool->selectionChanged();

    // Orthographic from above, as the Move tool's viewport tests: a ray meets the
    // arrows' plane straight below the pointer.
    viewport->setProjectionMode(0);
    scene.showFromAbove();

    auto frame = [&] {
        viewport->redraw();
        Fl::flush();
        viewport->make_current();
        glFinish();
    };
    auto pivot = [&] { return model->selection.getPivot(); };
    // Where the X arrow's shaft is now, in window pixels (FLTK's y downward).
    auto arrow = [&] {
        auto* gizmo = static_cast<Gizmo*>(decorations->getChild(0));
        const double unit = gizmo->getScreenTransform()->getScale().x();
        const osg::Vec3d world = pivot() + osg::Vec3d(1.1, 0, 0) * (Preferences::instance()->gizmoSize * unit);
        osgUtil::SceneView* view = viewport->getSceneView();
        view->setViewMatrix(viewport->getManipulator()->getInverseMatrix());
        osg::Vec3f w;
        view->projectObjectIntoWindow(osg::Vec3f(world), w);
        return osg::Vec2(w.x(), static_cast<float>(viewport->h()) - w.y());
    };

    const int WARM_UP = 5, ROUNDS = 8, BATCH = 4;
    for (int i = 0; i < WARM_UP; ++i) frame();
    std::vector<double> still, dragged, events;
    const osg::Vec3d pivot0 = pivot();
    const size_t commands0 = model->history.getUndoList().size();
    for (int round = 0; round < ROUNDS; ++round)
    {
        for (int i = 0; i < BATCH; ++i)
        {
            const Clock::time_point t = Clock::now();
            frame();
            still.push_back(seconds(t) * 1000.0);
        }
        // One drag of the X arrow, right on even rounds and back on odd ones: a
        // press, BATCH steps of 4 pixels each timed with its frame, a release.
        const osg::Vec2 from = arrow();
        const float step = round % 2 == 0 ? 4.0f : -4.0f;
        middleMouse(viewport, FL_MOVE, 0, from);
        middleMouse(viewport, FL_PUSH, FL_BUTTON2, from);
        frame();
        for (int i = 1; i <= BATCH; ++i)
        {
            const Clock::time_point t = Clock::now();
            middleMouse(viewport, FL_DRAG, FL_BUTTON2, from + osg::Vec2(step * i, 0));
            events.push_back(seconds(t) * 1000.0);
            frame();
            dragged.push_back(seconds(t) * 1000.0);
        }
        middleMouse(viewport, FL_RELEASE, 0, from + osg::Vec2(step * BATCH, 0));
        frame();
    }
    const size_t drags = model->history.getUndoList().size() - commands0;
    const osg::Vec3d travelled = pivot() - pivot0;
    // Undo one drag to see that it moved the selection back by what it moved it.
    const osg::Vec3d beforeUndo = pivot();
    model->history.undo();
    const double undoneBy = (pivot() - beforeUndo).length();

    const double ratio = median(dragged) / median(still);
    std::printf("faces: %ld, selected %u, %d drags of %d steps, %zu frames each way, %d x %d%s\n", faces, selected,
                ROUNDS, BATCH, still.size(), WIDTH, HEIGHT, walk ? ", every step walking the records" : "");
    std::printf("frame while dragging:  median %7.2f ms  mean %7.2f ms\n", median(dragged), mean(dragged));
    std::printf("  of which the event:  median %7.2f ms  mean %7.2f ms  (the move and the display's update)\n",
                median(events), mean(events));
    std::printf("still frame:           median %7.2f ms  mean %7.2f ms\n", median(still), mean(still));
    std::printf("drags recorded %zu, pivot moved back and forth to (%.3f, %.3f, %.3f) from the start; undo moved it "
                "%.3f\n",
                drags, travelled.x(), travelled.y(), travelled.z(), undoneBy);
    const bool measured = selected == static_cast<unsigned>(faces) && drags == static_cast<size_t>(ROUNDS) &&
                          undoneBy > 0.0 && travelled.y() == 0.0 && travelled.z() == 0.0;
    std::printf("ratio (medians): %.3f x  %s\n", ratio,
                !measured ? "(MEASUREMENT FAILED: the drags did not move the selection)"
                          : ratio <= 1.2 ? "(within 1.2 x)" : "(OVER 1.2 x)");

    viewport->setTool(nullptr);
    model->tool = nullptr;
    tool.reset();
    scene.window.hide();
    documentHooks.model = nullptr;
    scene.dropViewport();
    std::remove(path.c_str());
    std::remove(texture.c_str());
    return measured && ratio <= 1.2 ? 0 : 1;
}
