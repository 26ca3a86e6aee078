// The Move tool in a viewport on a (virtual) screen, driven by FLTK mouse events as a
// user would: dragging an arrow of its gizmo moves the selected square along that
// axis only, the pivot and the gizmo follow, and each drag is one undo step. Needs
// an X display (run under xvfb-run); skipped without one.
#include "ToolPane.h"

#include <tools/MoveTool.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Fonts that Xft loads through fontconfig stay cached for the life of the display connection.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libXft.so\n"; }

namespace {
using MovePane = zelktest::ToolPane<MoveTool>;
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
