// The Create Polygon tool in a viewport on a (virtual) screen, driven by FLTK mouse
// events as a user would: middle clicks place corners on the grid, "Done" makes the
// polygon, which faces the camera whichever way round the corners were picked.
// Needs an X display (run under xvfb-run); skipped without one.
#include "ToolPane.h"

#include <tools/CreatePolygonTool.h>

#include <viewport/ViewportHooks.h>

#include <FL/Fl_Button.H>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

/// The pane is the document's active viewport: the tool reads the view direction there.
class PaneViewportHooks : public zelktest::TestViewportHooks
{
public:
    Viewport* lastActiveViewport(ModelBase*) const override { return pane; }
    Viewport* pane = nullptr;
};

using PolygonPane = zelktest::ToolPane<CreatePolygonTool>;

/// Middle clicks at the window positions of `corners`, then "Done".
fltapi::FaceRecord* pickAndFinish(PolygonPane& screen, const std::vector<osg::Vec3d>& corners)
{
    for (const osg::Vec3d& corner : corners) screen.drag(screen.windowOf(corner), osg::Vec2(0, 0), 1);
    EXPECT_EQ(screen.tool->getPoints().size(), corners.size());
    screen.tool->getUi()->done->do_callback();
    screen.settle();
    return screen.tool->getCreatedFace();
}

} // namespace

TEST(CreatePolygonGl, CornersPickedEitherWayRoundGiveAPolygonFacingTheCamera)
{
    REQUIRE_DISPLAY();
    PolygonPane screen;
    PaneViewportHooks hooks;
    hooks.pane = screen.pane;
    ViewportHooks* previous = &viewportHooks();
    installViewportHooks(&hooks);
    screen.pane->getGrid().show();
    screen.settle();

    // Seen from above (the camera looks down -z): clockwise, then counter-clockwise.
    const std::vector<osg::Vec3d> clockwise = {{-4, 3, 0}, {4, 3, 0}, {3, -3, 0}};
    const std::vector<osg::Vec3d> counterClockwise = {{-4, -1, 0}, {-1, -1, 0}, {-1, 2, 0}};
    for (const osg::Vec3d& corner : clockwise) screen.drag(screen.windowOf(corner), osg::Vec2(0, 0), 1);
    // The outline of the picked corners shows before "Done".
    ASSERT_NE(screen.tool->getPicked().getPreview(), nullptr);
    EXPECT_EQ(screen.tool->getPicked().getShown()->size(), 3u);
    zelktest::screenshot(&screen.window, "CreatePolygonPicked");
    screen.tool->getUi()->done->do_callback();
    screen.settle();
    fltapi::FaceRecord* first = screen.tool->getCreatedFace();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(screen.tool->getPicked().getPreview(), nullptr);
    zelktest::screenshot(&screen.window, "CreatePolygonDone");

    fltapi::FaceRecord* second = pickAndFinish(screen, counterClockwise);
    ASSERT_NE(second, nullptr);
    for (fltapi::FaceRecord* face : {first, second})
    {
        const std::vector<osg::Vec3d> corners = face->getAllVertexCoordinates();
        ASSERT_EQ(corners.size(), 3u);
        // The clicks land on the grid where they were made.
        for (const osg::Vec3d& c : corners) EXPECT_NEAR(c.z(), 0.0, 1e-6);
        EXPECT_GT(CreatePolygonTool::ringNormal(corners).z(), 0.0) << face->getName() << " faces away";
    }
    // The clockwise pick was turned round, and its line lists the corners turned round.
    EXPECT_NEAR((first->getVertexCoordinates(0) - clockwise[2]).length(), 0.0, 0.05);
    const auto& undo = screen.model->history.getUndoList();
    ASSERT_EQ(undo.size(), 2u);
    // The recorded lines list the corners in the order the faces hold them.
    for (size_t k = 0; k < 2; ++k)
    {
        const std::string line = undo[k]->getScriptText();
        double x = 0, y = 0, z = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "zelk.createPolygon(%lf,%lf,%lf", &x, &y, &z), 3) << line;
        const osg::Vec3d firstCorner = (k == 0 ? first : second)->getVertexCoordinates(0);
        EXPECT_NEAR((osg::Vec3d(x, y, z) - firstCorner).length(), 0.0, 1e-6) << line;
    }
    EXPECT_NEAR((second->getVertexCoordinates(0) - counterClockwise[0]).length(), 0.0, 0.05);
    installViewportHooks(previous);
}

TEST(CreatePolygonGl, RemoveLastAndAPressWithoutAPointLeaveTheListAsShown)
{
    REQUIRE_DISPLAY();
    PolygonPane screen;
    screen.pane->getGrid().show();
    screen.settle();
    screen.drag(screen.windowOf({0, 0, 0}), osg::Vec2(0, 0), 1);
    // A drag moves the pressed corner; the release puts it where the button came up.
    screen.drag(screen.windowOf({1, 0, 0}), screen.windowOf({2, 1, 0}) - screen.windowOf({1, 0, 0}), 4);
    ASSERT_EQ(screen.tool->getPoints().size(), 2u);
    EXPECT_NEAR((screen.tool->getPoints()[1] - osg::Vec3d(2, 1, 0)).length(), 0.0, 0.05);
    EXPECT_NEAR((osg::Vec3d((*screen.tool->getPicked().getShown())[1]) - osg::Vec3d(2, 1, 0)).length(), 0.0, 0.05);
    screen.tool->getUi()->removeLast->do_callback();
    EXPECT_EQ(screen.tool->getPoints().size(), 1u);
    EXPECT_EQ(screen.tool->getPicked().getShown()->size(), 1u);
    screen.tool->getUi()->removeLast->do_callback();
    screen.tool->getUi()->removeLast->do_callback();
    EXPECT_TRUE(screen.tool->getPoints().empty());
    // "Done" with nothing picked makes nothing.
    screen.tool->getUi()->done->do_callback();
    EXPECT_EQ(screen.tool->getCreatedFace(), nullptr);
    EXPECT_TRUE(screen.model->history.getUndoList().empty());
}
