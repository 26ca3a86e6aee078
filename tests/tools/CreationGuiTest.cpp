// The creation tools from the tool column and the Tools menu of the running program:
// Create Node in the current selection mode, and the Create Polygon and Create Light
// Point panels in the tool panel with their "Done" buttons.
#include "ToolWindowFixture.h"
#include "../display/DisplayTestSupport.h"

#include <tools/CreateLightPointTool.h>
#include <tools/CreatePolygonTool.h>

#include <viewport/Viewport.h>

#include <app/Model.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Bar.H>

namespace creationguitest {

class CreationGuiTest : public ToolWindowFixture
{
protected:
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        displaytest::Builder b;
        b.face(b.node(b.header, 4), {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}})->setName("f1", true);
        ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("tree.flt")));
        script("zelk.openModel('" + dir.file("tree.flt") + "')\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
    }
    fltapi::PrimNodeRecord* lastChild() const
    {
        fltapi::PrimNodeRecord* header = gui->getCurrentModel()->getFltFile()->getHeader();
        return header->getPrimaryChild(static_cast<int>(header->getNumPrimaryChildren()) - 1);
    }
    size_t commands() const { return gui->getCurrentModel()->getCommandHistory().getUndoList().size(); }
    /// Presses the tool's column button; the tool it made current.
    template <class T>
    T* startTool(const char* name)
    {
        ZelkButton* button = gui->getMainWindow()->toolButton(name);
        EXPECT_NE(button, nullptr);
        if (!button) return nullptr;
        EXPECT_TRUE(button->active());
        button->value(1);
        button->do_callback();
        settle();
        return dynamic_cast<T*>(gui->getCurrentModel()->getTool());
    }
    /// A middle click at `point` as the viewport hands it on: a press, then the release.
    void click(Tool* tool, const osg::Vec3d& point)
    {
        tool->pickPoint(point);
        tool->recordOnNextApply = true;
        tool->pickPoint(point);
    }
};

TEST_F(CreationGuiTest, CreateNodeMakesANodeOfTheCurrentModeAsOneUndoStep)
{
    MainWindowUi* ui = gui->getMainWindow();
    Model* model = gui->getCurrentModel();
    for (Viewport* viewport : model->getPanes().getViewports()) viewport->setSelectionMode(5);
    ui->menuBar->picked(ui->findMenuItem("Create &Node"));
    settle();
    EXPECT_EQ(lastChild()->getOpcode(), 2);
    EXPECT_EQ(commands(), 1u);
    EXPECT_EQ(model->getTool(), nullptr);
    EXPECT_FALSE(ui->toolButton("CreateTool")->value());

    ZelkButton* button = ui->toolButton("CreateTool");
    for (Viewport* viewport : model->getPanes().getViewports()) viewport->setSelectionMode(6);
    button->value(1);
    button->do_callback();
    settle();
    EXPECT_EQ(lastChild()->getOpcode(), 73);
    EXPECT_EQ(commands(), 2u);
    model->getCommandHistory().undo();
    EXPECT_EQ(lastChild()->getOpcode(), 2);
}

TEST_F(CreationGuiTest, CreatePolygonPanelFillsTheToolPanelAndDoneMakesTheFace)
{
    MainWindowUi* ui = gui->getMainWindow();
    auto* tool = startTool<CreatePolygonTool>("CreatePolygonTool");
    ASSERT_NE(tool, nullptr);
    PointToolUi* panel = tool->getUi();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->window->parent(), ui->toolPanelArea);
    EXPECT_TRUE(panel->window->visible());
    EXPECT_EQ(panel->done->x(), 115);
    EXPECT_EQ(panel->done->y(), 37);
    EXPECT_STREQ(panel->done->label(), "Done");
    EXPECT_EQ(panel->removeLast->x(), 20);
    EXPECT_STREQ(panel->removeLast->label(), "Remove Last");
    EXPECT_EQ(gui->getWindowController().getStatusText(),
              "Pick vertices for new polygon with middle mouse button, completing it with the 'Done' button.");

    for (const osg::Vec3d& p : {osg::Vec3d(5, 0, 0), osg::Vec3d(7, 0, 0), osg::Vec3d(7, 2, 0)}) click(tool, p);
    settle();
    zelktest::screenshot(ui->window, "create-polygon-picked");
    panel->done->do_callback();
    settle();
    zelktest::screenshot(ui->window, "create-polygon-done");
    auto* face = dynamic_cast<fltapi::FaceRecord*>(lastChild());
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->getAllVertexCoordinates().size(), 3u);
    EXPECT_EQ(commands(), 1u);
    // The tool stays for the next polygon.
    EXPECT_EQ(gui->getCurrentModel()->getTool(), tool);

    // Switching the button off ends the tool, takes the panel away and clears the status line.
    ZelkButton* button = ui->toolButton("CreatePolygonTool");
    button->value(0);
    button->do_callback();
    settle();
    EXPECT_EQ(gui->getCurrentModel()->getTool(), nullptr);
    EXPECT_EQ(ui->toolPanelArea->children(), 0);
    EXPECT_EQ(gui->getWindowController().getStatusText(), "");
}

TEST_F(CreationGuiTest, CreateLightPointPanelMakesAnIndexedLightPointWhenIndexedIsOn)
{
    MainWindowUi* ui = gui->getMainWindow();
    auto* tool = startTool<CreateLightPointTool>("CreateLightPointTool");
    ASSERT_NE(tool, nullptr);
    PointToolUi* panel = tool->getUi();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->indexed, nullptr);
    EXPECT_EQ(panel->indexed->y(), 35);
    EXPECT_EQ(panel->done->y(), 67);
    EXPECT_FALSE(panel->indexed->value());
    panel->indexed->value(1);
    panel->indexed->do_callback();
    click(tool, {1, 1, 0});
    click(tool, {2, 1, 0});
    settle();
    zelktest::screenshot(ui->window, "create-light-point-picked");
    panel->done->do_callback();
    settle();
    auto* light = dynamic_cast<fltapi::IndexedLightPointRecord*>(lastChild());
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(commands(), 1u);
    EXPECT_EQ(gui->getCurrentModel()->getCommandHistory().getUndoList().back()->getScriptText(),
              "zelk.createLightPoint(true, 1,1,0, 2,1,0)");
    // The option keeps its state for the next node.
    EXPECT_TRUE(panel->indexed->value());
}

} // namespace creationguitest
