// The Extrude and Revolve tools from the tool column of the running program: their
// panels in the tool panel, and their buttons extruding and revolving the selection
// as one undo step each.
#include "ToolWindowFixture.h"
#include "../display/DisplayTestSupport.h"

#include <tools/ExtrudeTool.h>
#include <tools/RevolveTool.h>

#include <app/Model.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Radio_Round_Button.H>
#include <FL/Fl_Value_Input.H>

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

} // namespace extrudeguitest
