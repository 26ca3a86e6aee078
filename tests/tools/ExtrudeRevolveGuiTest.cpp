// The Extrude and Revolve tools from the tool column of the running program: their
// panels in the tool panel, and their buttons extruding and revolving the selection
// as one undo step each.
#include "ToolWindowFixture.h"
#include "../display/DisplayTestSupport.h"

#include <tools/ExtrudeTool.h>
#include <tools/RevolveTool.h>

#include <app/Model.h>
#include <app/ModelPanes.h>

#include <selection/SelectionSet.h>

#include <viewport/ModManipulator.h>
#include <viewport/Viewport.h>

#include <support/GuiTestSupport.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Radio_Round_Button.H>
#include <FL/Fl_Value_Input.H>
#include <FL/fl_draw.H>

#include <osg/Vec2d>
#include <osgUtil/SceneView>

#include <cmath>
#include <set>
#include <utility>

namespace extrudeguitest {

class ExtrudeRevolveGuiTest : public ToolWindowFixture
{
protected:
    /// o1 holding the square f1 in the XY plane.
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        displaytest::Builder b;
        fltapi::PrimNodeRecord* o1 = b.node(b.header, 4);
        o1->setName("o1", true);
        b.face(o1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})->setName("f1", true);
        ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("tree.flt")));
        script("zelk.openModel('" + dir.file("tree.flt") + "')\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
    }
    size_t commands(const std::string& name) const
    {
        size_t n = 0;
        for (const auto& command : gui->getCurrentModel()->getCommandHistory().getUndoList())
            n += command->getName() == name;
        return n;
    }
    size_t facesOfO1() const { return node("o1")->getNumPrimaryChildren(); }
    void press(ZelkButton* button)
    {
        button->value(1);
        button->do_callback();
        settle();
    }
};

TEST_F(ExtrudeRevolveGuiTest, ExtrudePanelAppliesATypedHeightAlongTheNormalAsOneUndoStep)
{
    MainWindowUi* ui = gui->getMainWindow();
    ZelkButton* button = ui->toolButton("ExtrudeTool");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->active());
    script("zelk.selectByName('f1')\n");
    press(button);
    auto* tool = dynamic_cast<ExtrudeTool*>(gui->getCurrentModel()->getTool());
    ASSERT_NE(tool, nullptr);
    ExtrudeToolUi* panel = tool->getUi();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->window->parent(), ui->toolPanelArea);
    EXPECT_TRUE(panel->window->visible());
    EXPECT_TRUE(panel->free->value());
    EXPECT_FALSE(panel->height->active());
    EXPECT_EQ(panel->apply->x(), 57);
    EXPECT_EQ(panel->apply->y(), 202);
    EXPECT_STREQ(panel->apply->label(), "Apply Parameters");

    // Polygon Normal makes the height typeable; Apply Parameters extrudes by it.
    panel->free->value(0);
    panel->polygonNormal->value(1);
    panel->polygonNormal->do_callback();
    EXPECT_TRUE(panel->height->active());
    EXPECT_FALSE(panel->sharedAxis->active());
    panel->height->value(2);
    panel->height->do_callback();
    panel->apply->do_callback();
    settle();
    zelktest::screenshot(ui->window, "extrude-panel");
    EXPECT_EQ(facesOfO1(), 6u);
    EXPECT_EQ(commands("Extrude"), 1u);
    fltapi::FaceRecord* f1 = static_cast<fltapi::FaceRecord*>(node("o1")->getPrimaryChild(0));
    EXPECT_EQ(f1->getVertexCoordinates(2), osg::Vec3d(1, 1, 2));
    gui->getCurrentModel()->getCommandHistory().undo();
    settle();
    EXPECT_EQ(facesOfO1(), 1u);
    EXPECT_EQ(f1->getVertexCoordinates(2), osg::Vec3d(1, 1, 0));

    button->value(0);
    button->do_callback();
    settle();
    EXPECT_EQ(gui->getCurrentModel()->getTool(), nullptr);
    EXPECT_EQ(ui->toolPanelArea->children(), 0);
}

TEST_F(ExtrudeRevolveGuiTest, RevolvePanelSweepsAboutTheChosenAxisAsOneUndoStep)
{
    MainWindowUi* ui = gui->getMainWindow();
    ZelkButton* button = ui->toolButton("RevolveTool");
    ASSERT_NE(button, nullptr);
    script("zelk.selectByName('f1')\n");
    press(button);
    auto* tool = dynamic_cast<RevolveTool*>(gui->getCurrentModel()->getTool());
    ASSERT_NE(tool, nullptr);
    RevolveToolUi* panel = tool->getUi();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->window->visible());
    EXPECT_STREQ(panel->revolve->label(), "Revolve");
    EXPECT_EQ(panel->revolve->x(), 67);
    EXPECT_EQ(panel->revolve->y(), 272);

    panel->angle->value(90);
    panel->angle->do_callback();
    panel->steps->value(3);
    panel->steps->do_callback();

    // The x axis through the pivot (0.5, 0.5, 0): the two edges along x sweep 3 quads
    // each; the two that cross the axis sweep no area.
    panel->axisButtons[0]->value(1);
    panel->axisButtons[0]->do_callback();
    panel->revolve->do_callback();
    settle();
    zelktest::screenshot(ui->window, "revolve-panel");
    EXPECT_EQ(facesOfO1(), 1u + 6u);
    EXPECT_EQ(commands("Revolve"), 1u);
    gui->getCurrentModel()->getCommandHistory().undo();
    settle();
    EXPECT_EQ(facesOfO1(), 1u);
    gui->getCurrentModel()->getCommandHistory().redo();
    settle();
    EXPECT_EQ(facesOfO1(), 1u + 6u);
}

namespace {

using PixelSet = std::set<std::pair<int, int>>;

/// The bright yellow pixels of the pane as it draws now (x, y from the top).
PixelSet yellowPixels(Viewport* pane)
{
    for (int i = 0; i < 10; ++i) Fl::wait(0.02);
    pane->redraw();
    Fl::flush();
    pane->make_current();
    uchar* pixels = fl_read_image(nullptr, 0, 0, pane->w(), pane->h());
    PixelSet yellow;
    for (int y = 0; pixels && y < pane->h(); ++y)
        for (int x = 0; x < pane->w(); ++x)
        {
            const uchar* rgb = pixels + 3 * (static_cast<size_t>(y) * pane->w() + x);
            if (rgb[0] > 170 && rgb[1] > 170 && rgb[2] < 90) yellow.insert({x, y});
        }
    delete[] pixels;
    return yellow;
}

PixelSet without(const PixelSet& a, const PixelSet& b)
{
    PixelSet rest;
    for (const auto& p : a)
        if (!b.count(p)) rest.insert(p);
    return rest;
}

} // namespace

// The chosen axis shows in the viewport as a short yellow line from the pivot, and
// follows a change of axis; before an axis is chosen, and once the tool is put away,
// there is none.
TEST_F(ExtrudeRevolveGuiTest, RevolveAxisIsDrawnFromThePivotAndFollowsTheAxis)
{
    MainWindowUi* ui = gui->getMainWindow();
    ZelkButton* button = ui->toolButton("RevolveTool");
    ASSERT_NE(button, nullptr);
    script("zelk.selectByName('f1')\n");
    Model* model = gui->getCurrentModel();
    ASSERT_FALSE(model->getPanes().getViewports().empty());
    Viewport* pane = model->getPanes().getCurrentViewport();
    if (!pane) pane = model->getPanes().getViewports().front();
    const PixelSet plain = yellowPixels(pane);

    press(button);
    auto* tool = dynamic_cast<RevolveTool*>(model->getTool());
    ASSERT_NE(tool, nullptr);
    RevolveToolUi* panel = tool->getUi();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(without(yellowPixels(pane), plain).empty()) << "no axis before one is chosen";

    // The pivot's place in the window, y from the top.
    osgUtil::SceneView* view = pane->getSceneView();
    view->setViewMatrix(pane->getManipulator()->getInverseMatrix());
    osg::Vec3f pivot;
    ASSERT_TRUE(view->projectObjectIntoWindow(osg::Vec3f(model->getSelectionSet()->getPivot()), pivot));
    const double px = pivot.x(), py = pane->h() - 1 - pivot.y();
    // The line is 60 pixels long from the pivot, brightening towards the axis direction:
    // the mean of its bright part lies that way from the pivot.
    auto line = [&](int axis) {
        panel->axisButtons[axis]->value(1);
        panel->axisButtons[axis]->do_callback();
        const PixelSet shown = without(yellowPixels(pane), plain);
        double dx = 0.0, dy = 0.0;
        for (const auto& p : shown)
        {
            EXPECT_LE(std::hypot(p.first - px, p.second - py), 63.0) << "axis " << axis << ": a pixel off the line";
            dx += p.first - px;
            dy += p.second - py;
        }
        if (!shown.empty()) dx /= shown.size(), dy /= shown.size();
        return std::make_pair(shown.size(), osg::Vec2d(dx, dy));
    };
    // The front view of the fixture's window: x to the right, z up.
    const auto xAxis = line(0);
    zelktest::screenshot(ui->window, "revolve-axis");
    EXPECT_GT(xAxis.first, 15u);
    EXPECT_GT(xAxis.second.x(), 20.0);
    EXPECT_NEAR(xAxis.second.y(), 0.0, 3.0);
    const auto zAxis = line(2);
    EXPECT_GT(zAxis.first, 15u);
    EXPECT_LT(zAxis.second.y(), -20.0);
    EXPECT_NEAR(zAxis.second.x(), 0.0, 3.0);

    button->value(0);
    button->do_callback();
    settle();
    EXPECT_TRUE(without(yellowPixels(pane), plain).empty()) << "no axis without the tool";
}

} // namespace extrudeguitest
