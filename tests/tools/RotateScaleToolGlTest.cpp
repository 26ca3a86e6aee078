// The Rotate and Scale tools in a viewport on a (virtual) screen, driven by FLTK
// mouse events as a user would: dragging the cube of the rotate gizmo's Z ring along
// the ring turns the selected square about the pivot, dragging the scale gizmo's X
// handle stretches it along x only, and each drag is one undo step that restores
// the square exactly. Needs an X display (run under xvfb-run); skipped without one.
#include "ToolPane.h"

#include <tools/RotateTool.h>
#include <tools/ScaleTool.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

/// The angle of a corner about the pivot seen from above, degrees.
double angleOf(const osg::Vec3d& corner, const osg::Vec3d& pivot)
{
    return osg::RadiansToDegrees(std::atan2(corner.y() - pivot.y(), corner.x() - pivot.x()));
}

} // namespace

TEST(RotateToolGl, DraggingTheZRingTurnsTheSelectionClockwiseAsOneUndoStep)
{
    REQUIRE_DISPLAY();
    zelktest::ToolPane<RotateTool> screen;
    const std::vector<osg::Vec3d> original = screen.model->corners();
    const osg::Vec3d pivot = screen.pivot();
    ASSERT_EQ(pivot, osg::Vec3d(0, 0, 0));
    // The tool's own axis, drawn over the pane from the pivot.
    screen.tool->setAxis({1, 0, 0});
    screen.settle();
    zelktest::screenshot(&screen.window, "RotateToolBefore");

    // The Z ring's cube sits at the ring's top; pulled along the ring to its upper right.
    const osg::Vec2 from = screen.handle({0, 1, 0});
    const osg::Vec2 to = screen.handle({0.7071f, 0.7071f, 0});
    screen.drag(from, to - from, 8);
    const std::vector<osg::Vec3d> after = screen.model->corners();
    ASSERT_EQ(after.size(), original.size());
    const double turned = angleOf(original[0], pivot) - angleOf(after[0], pivot);
    EXPECT_GT(turned, 35.0) << "seen from above, the pointer swept clockwise by about 45 degrees";
    EXPECT_LT(turned, 55.0);
    for (size_t i = 0; i < after.size(); ++i)
    {
        // Every corner turned by the same angle, at its distance, in its plane.
        double d = angleOf(original[i], pivot) - angleOf(after[i], pivot);
        if (d > 180.0) d -= 360.0;
        if (d < -180.0) d += 360.0;
        EXPECT_NEAR(d, turned, 1e-6) << "corner " << i;
        EXPECT_NEAR((after[i] - pivot).length(), (original[i] - pivot).length(), 1e-9);
        EXPECT_EQ(after[i].z(), original[i].z());
    }
    EXPECT_EQ(screen.pivot(), pivot) << "the pivot stays where the ring turned about";
    ASSERT_EQ(screen.model->history.getUndoList().size(), 1u) << "one drag, one command";
    EXPECT_EQ(screen.model->history.getUndoList().back()->getName(), "Rotate");
    EXPECT_EQ(screen.tool->getAxis(), osg::Vec3d(1, 0, 0)) << "the ring lent its axis for the drag only";
    zelktest::screenshot(&screen.window, "RotateToolAfter");

    screen.model->history.undo();
    EXPECT_EQ(screen.model->corners(), original);
    screen.model->history.redo();
    const std::vector<osg::Vec3d> redone = screen.model->corners();
    for (size_t i = 0; i < redone.size(); ++i) EXPECT_NEAR((redone[i] - after[i]).length(), 0.0, 1e-9);
}

TEST(ScaleToolGl, DraggingTheXHandleStretchesTheSelectionAlongXAsOneUndoStep)
{
    REQUIRE_DISPLAY();
    zelktest::ToolPane<ScaleTool> screen;
    const std::vector<osg::Vec3d> original = screen.model->corners();
    zelktest::screenshot(&screen.window, "ScaleToolBefore");

    // The X handle's tip, pulled 15 pixels outwards: 1.05 per pixel.
    screen.drag(screen.handle({1.1f, 0, 0}), {15, 0});
    const std::vector<osg::Vec3d> after = screen.model->corners();
    ASSERT_EQ(after.size(), original.size());
    const double factor = after[1].x() / original[1].x();
    EXPECT_GT(factor, 1.5);
    EXPECT_LT(factor, 2.5);
    for (size_t i = 0; i < after.size(); ++i)
    {
        EXPECT_NEAR(after[i].x(), original[i].x() * factor, 1e-9) << "corner " << i;
        EXPECT_EQ(after[i].y(), original[i].y()) << "corner " << i;
        EXPECT_EQ(after[i].z(), original[i].z()) << "corner " << i;
    }
    ASSERT_EQ(screen.model->history.getUndoList().size(), 1u) << "one drag, one command";
    const std::string line = screen.model->history.getUndoList().back()->getScriptText();
    EXPECT_EQ(line.rfind("zelk.scale(", 0), 0u) << line;
    EXPECT_NE(line.find(", 1, 1, false, 10,"), std::string::npos) << line;
    zelktest::screenshot(&screen.window, "ScaleToolAfter");

    screen.model->history.undo();
    EXPECT_EQ(screen.model->corners(), original);
    screen.settle();
    zelktest::screenshot(&screen.window, "ScaleToolUndone");
}
