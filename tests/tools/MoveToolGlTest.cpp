// The Move tool in a viewport on a (virtual) screen, driven by FLTK mouse events as a
// user would: dragging an arrow of its gizmo moves the selected square along that
// axis only, the pivot and the gizmo follow, and each drag is one undo step. Needs
// an X display (run under xvfb-run); skipped without one.
#include "DisplayTestSupport.h"

#include <support/GuiTestSupport.h>
#include <support/SquarePaneModel.h>
#include <support/TestFrameworkHooks.h>
#include <support/TestHooks.h>

#include <tools/MoveTool.h>

#include <gizmos/Gizmo.h>

#include <viewport/ModManipulator.h>
#include <viewport/Viewport.h>

#include <selection/FaceSelection.h>
#include <selection/SelectionSet.h>

#include <display/Sync.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>
#include <framework/base/Preferences.h>

#include <fltapi/PrimaryRecords.h>

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>

#include <osgUtil/SceneView>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Fonts that Xft loads through fontconfig stay cached for the life of the display connection.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libXft.so\n"; }

namespace {

const int WIDTH = 480, HEIGHT = 360;

/// The document: the square, in a group the size of the window.
struct PaneModel : zelktest::SquarePaneModel
{
    PaneModel() : SquarePaneModel(WIDTH, HEIGHT) {}
};

/// The undo of a move acts on the current document: the pane's.
class CurrentDocumentHooks : public zelktest::TestFrameworkHooks
{
public:
    ModelBase* currentDocument() const override { return model; }
    ModelBase* model = nullptr;
};

/// A window with one pane showing the square, all selected, with the move tool current.
struct MovePane
{
    MovePane() : window(WIDTH, HEIGHT, "move")
    {
        window.begin();
        model = new PaneModel;
        model->begin();
        pane = new Viewport(0, 0, WIDTH, HEIGHT);
        model->end();
        window.end();
        hooks.model = model;
        previousHooks = &zelk::frameworkHooks();
        zelk::installFrameworkHooks(&hooks);
        scene->addChild(decorations.get());
        pane->setSceneData(scene.get());
        pane->setModelNode(model->root.get());
        pane->setSync(&model->sync);
        pane->setSelectionSet(&model->selection);
        pane->setDecorationGroup(decorations.get());
        pane->setNodeMask(1);
        FaceSelection all(&model->sync, FaceSelection::Records{model->face});
        model->selection.select(&all, false);
        tool.reset(new MoveTool);
        model->tool = tool.get();
        tool->setModel(model);
        tool->setDecorationGroup(decorations.get());
        pane->setTool(tool.get());
        tool->selectionChanged();
        window.show();
        // Orthographic from above: a ray meets the arrows' plane straight below the pointer.
        pane->setProjectionMode(0);
        osg::Vec3f down(0, 0, -1);
        pane->setViewDirection(down, osg::Vec3f(0, 1, 0));
        pane->getManipulator()->setView(osg::Vec3f(0, 0, 0), 12.0, pane->getManipulator()->getRotation());
        settle();
    }
    ~MovePane()
    {
        pane->setTool(nullptr);
        model->tool = nullptr;
        tool.reset();
        decorations->removeChildren(0, decorations->getNumChildren());
        window.hide();
        model->remove(pane);
        delete pane;
        // The document goes with the window, after this: it still reaches the test's hooks.
        zelk::installFrameworkHooks(previousHooks);
    }

    void settle()
    {
        for (int i = 0; i < 10; ++i) Fl::wait(0.01);
        pane->redraw();
        Fl::flush();
        for (int i = 0; i < 3; ++i) Fl::wait(0.01);
    }

    Gizmo* gizmo() const { return static_cast<Gizmo*>(decorations->getChild(0)); }
    osg::Vec3d pivot() const { return model->selection.getPivot(); }

    /// FLTK's window position (y downward) of a world point.
    osg::Vec2 windowOf(const osg::Vec3d& world) const
    {
        osgUtil::SceneView* view = pane->getSceneView();
        view->setViewMatrix(pane->getManipulator()->getInverseMatrix());
        osg::Vec3f w;
        view->projectObjectIntoWindow(osg::Vec3f(world), w);
        return osg::Vec2(w.x(), static_cast<float>(pane->h()) - w.y());
    }

    /// Where a point of the gizmo, in gizmo units from the pivot, is in the window.
    osg::Vec2 handle(const osg::Vec3& local) const
    {
        const double unit = gizmo()->getScreenTransform()->getScale().x();
        return windowOf(pivot() + osg::Vec3d(local) * (Preferences::instance()->gizmoSize * unit));
    }

    /// A middle-button drag from `from` by `by` pixels in `steps` moves.
    void drag(const osg::Vec2& from, const osg::Vec2& by, int steps = 6)
    {
        zelktest::middleDrag(pane, from, by, steps);
        settle();
    }

    Fl_Window window;
    PaneModel* model = nullptr;
    Viewport* pane = nullptr;
    std::unique_ptr<MoveTool> tool;
    CurrentDocumentHooks hooks;
    zelk::FrameworkHooks* previousHooks = nullptr;
    osg::ref_ptr<osg::Group> scene = new osg::Group;
    osg::ref_ptr<osg::Group> decorations = new osg::Group;
};

} // namespace

TEST(MoveToolGl, DraggingAnArrowMovesTheSelectionAlongItsAxisAsOneUndoStep)
{
    REQUIRE_DISPLAY();
    MovePane screen;
    const std::vector<osg::Vec3d> original = screen.model->corners();
    ASSERT_EQ(screen.pivot(), osg::Vec3d(0, 0, 0));
    zelktest::screenshot(&screen.window, "MoveToolBefore");

    struct Case
    {
        const char* what;
        osg::Vec3 grab; // gizmo units
        osg::Vec2 by;   // pixels, FLTK's y downward
        int axis;
        double sign;
    };
    const Case cases[] = {
        {"X arrow, pulled right and a little down", {1.1f, 0, 0}, {60, 25}, 0, 1.0},
        {"Y arrow, pulled up and a little left", {0, 1.1f, 0}, {-20, -50}, 1, 1.0},
    };
    std::vector<osg::Vec3d> before = original;
    size_t commands = 0;
    for (const Case& c : cases)
    {
        const osg::Vec3d pivot0 = screen.pivot();
        screen.drag(screen.handle(c.grab), c.by);
        const std::vector<osg::Vec3d> after = screen.model->corners();
        ASSERT_EQ(after.size(), before.size());
        const osg::Vec3d moved = after[0] - before[0];
        EXPECT_GT(moved[c.axis] * c.sign, 0.5) << c.what;
        for (int k = 0; k < 3; ++k)
            if (k != c.axis) EXPECT_EQ(moved[k], 0.0) << c.what << " moved along axis " << k;
        // The whole square moved as one, and the pivot with it.
        for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i] - before[i], moved) << c.what;
        EXPECT_NEAR((screen.pivot() - pivot0 - moved).length(), 0.0, 1e-9) << c.what;
        EXPECT_EQ(screen.model->history.getUndoList().size(), ++commands) << c.what << ": one drag, one command";
        zelktest::screenshot(&screen.window, c.axis == 0 ? "MoveToolAfterX" : "MoveToolAfterY");
        before = after;
    }
    // Each undo takes back one whole drag.
    screen.model->history.undo();
    const std::vector<osg::Vec3d> afterX = screen.model->corners();
    EXPECT_EQ(afterX[0].y(), original[0].y());
    EXPECT_NE(afterX[0].x(), original[0].x());
    screen.model->history.undo();
    const std::vector<osg::Vec3d> undone = screen.model->corners();
    for (size_t i = 0; i < undone.size(); ++i) EXPECT_NEAR((undone[i] - original[i]).length(), 0.0, 1e-9);
    screen.settle();
    zelktest::screenshot(&screen.window, "MoveToolUndone");
}
