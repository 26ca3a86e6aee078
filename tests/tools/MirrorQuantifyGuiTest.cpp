// The Mirror and Eliminate Transformation Matrices tools from the tool column and the
// Tools menu of the running program, and the Quantify window in the tool panel.
#include "ToolWindowFixture.h"
#include "../display/DisplayTestSupport.h"

#include <tools/QuantifyTool.h>

#include <scripting/ScriptRunner.h>

#include <app/Model.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimNodeRecord.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Value_Input.H>

#include <fstream>

namespace mirrorguitest {

class MirrorQuantifyGuiTest : public ToolWindowFixture
{
protected:
    /// g1 holding o1 with a slanted triangle above the XY plane, and g2 moving by
    /// (5, 0, 0) holding o2 with a square.
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        displaytest::Builder b;
        fltapi::PrimNodeRecord* g1 = b.node(b.header, 2);
        g1->setName("g1", true);
        fltapi::PrimNodeRecord* o1 = b.node(g1, 4);
        o1->setName("o1", true);
        b.face(o1, {{0, 0, 1}, {4, 0, 2}, {0, 4, 3}})->setName("f1", true);
        fltapi::PrimNodeRecord* g2 = b.node(b.header, 2);
        g2->setName("g2", true);
        b.translate(g2, {5, 0, 0});
        b.face(b.node(g2, 4), {{0, 0, 0}, {1.1, 0, 0}, {1.1, 1.3, 0}, {0, 1.3, 0}})->setName("f2", true);
        ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("tree.flt")));
        script("zelk.openModel('" + dir.file("tree.flt") + "')\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
    }
    /// The first face below the named group.
    fltapi::FaceRecord* faceOf(const std::string& group) const
    {
        return static_cast<fltapi::FaceRecord*>(node(group)->getPrimaryChild(0)->getPrimaryChild(0));
    }
    /// Selects the named groups as a click in the hierarchy view does.
    void selectGroups(const std::vector<std::string>& names)
    {
        Model* model = gui->getCurrentModel();
        GroupSelection::Records records;
        for (const std::string& name : names) records.insert(static_cast<fltapi::GroupRecord*>(node(name)));
        GroupSelection selection(model->getSync(), records);
        model->getSelectionSet()->setSelection(&selection, false);
        Fl::check();
    }
    size_t commands(const std::string& name) const
    {
        size_t n = 0;
        for (const auto& command : gui->getCurrentModel()->getCommandHistory().getUndoList())
            n += command->getName() == name;
        return n;
    }
};

TEST_F(MirrorQuantifyGuiTest, MirrorButtonAndMenuItemMirrorTheSelectionOnceEachAsOneUndoStep)
{
    MainWindowUi* ui = gui->getMainWindow();
    ZelkButton* button = ui->toolButton("MirrorTool");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->active());
    selectGroups({"g1", "g2"});
    settle();
    zelktest::screenshot(ui->window, "mirror-before");

    // The grid of the viewport lies in the XY plane: z turns round, the corner order too.
    button->do_callback();
    settle();
    zelktest::screenshot(ui->window, "mirror-after");
    fltapi::FaceRecord* f1 = faceOf("g1");
    EXPECT_EQ(f1->getVertexCoordinates(0), osg::Vec3d(0, 4, -3));
    EXPECT_EQ(f1->getVertexCoordinates(2), osg::Vec3d(0, 0, -1));
    EXPECT_EQ(commands("Mirror"), 1u);
    EXPECT_FALSE(button->value());
    EXPECT_EQ(gui->getCurrentModel()->getTool(), nullptr);
    EXPECT_TRUE(gui->getCurrentModel()->isModified());

    // Tools > MODIFY > Mirror mirrors back; undo of both gives the first coordinates.
    Fl_Menu_Item* item = ui->findMenuItem("&Mirror");
    ASSERT_NE(item, nullptr);
    ui->menuBar->picked(item);
    settle();
    EXPECT_EQ(f1->getVertexCoordinates(0), osg::Vec3d(0, 0, 1));
    EXPECT_EQ(commands("Mirror"), 2u);
    gui->getCurrentModel()->getCommandHistory().undo();
    gui->getCurrentModel()->getCommandHistory().undo();
    EXPECT_EQ(f1->getVertexCoordinates(0), osg::Vec3d(0, 0, 1));
    EXPECT_EQ(f1->getVertexCoordinates(1), osg::Vec3d(4, 0, 2));

    // Tools > XFORM > Eliminate Transformation Matrices moves g2's square by its matrix.
    ui->menuBar->picked(ui->findMenuItem("&Eliminate Transformation Matrices"));
    settle();
    EXPECT_EQ(faceOf("g2")->getVertexCoordinates(1), osg::Vec3d(6.1, 0, 0));
    EXPECT_EQ(commands("Eliminate Transformation Matrices"), 1u);
    EXPECT_EQ(gui->getCurrentModel()->getTool(), nullptr);
}

TEST_F(MirrorQuantifyGuiTest, QuantifyWindowFillsTheToolPanelAndItsButtonSnapsAsOneUndoStep)
{
    MainWindowUi* ui = gui->getMainWindow();
    ZelkButton* button = ui->toolButton("QuantifyTool");
    ASSERT_NE(button, nullptr);
    selectGroups({"g2"});
    button->value(1);
    button->do_callback();
    settle();
    auto* tool = dynamic_cast<QuantifyTool*>(gui->getCurrentModel()->getTool());
    ASSERT_NE(tool, nullptr);
    QuantifyToolUi* window = tool->getUi();
    ASSERT_NE(window, nullptr);
    const Fl_Group* panel = ui->toolPanelArea;
    EXPECT_EQ(window->window->parent(), panel);
    EXPECT_TRUE(window->window->visible());
    EXPECT_EQ(window->window->w(), panel->w());
    EXPECT_EQ(window->value->x(), 58);
    EXPECT_EQ(window->value->y(), 46);
    EXPECT_EQ(window->value->w(), 95);
    EXPECT_STREQ(window->value->label(), "Quantification Value:");
    EXPECT_EQ(window->value->value(), 0.0001);
    EXPECT_EQ(window->quantify->x(), 68);
    EXPECT_EQ(window->quantify->y(), 86);
    EXPECT_STREQ(window->quantify->label(), "Quantify");

    window->value->value(0.5);
    window->quantify->do_callback();
    settle();
    zelktest::screenshot(ui->window, "quantify-window");
    EXPECT_EQ(faceOf("g2")->getVertexCoordinates(2), osg::Vec3d(1.0, 1.5, 0));
    EXPECT_EQ(commands("Quantify"), 1u);
    gui->getCurrentModel()->getCommandHistory().undo();
    EXPECT_EQ(faceOf("g2")->getVertexCoordinates(2), osg::Vec3d(1.1, 1.3, 0));

    // Switching the button off ends the tool and takes the window away.
    button->value(0);
    button->do_callback();
    settle();
    EXPECT_EQ(gui->getCurrentModel()->getTool(), nullptr);
    EXPECT_EQ(panel->children(), 0);
}

} // namespace mirrorguitest
