// The "Apply Transformation Matrix" window in the main window's tool panel: its
// layout and labels, its list buttons, and one Apply as one undo step.
#include "ToolWindowFixture.h"
#include "../display/DisplayTestSupport.h"

#include <tools/ApplyMatrixCommand.h>
#include <tools/ApplyMatrixTool.h>
#include <tools/ApplyMatrixUi.h>

#include <scripting/ScriptRunner.h>

#include <app/Model.h>

#include <attributes/AttributeTool.h>

#include <viewport/ViewportHooks.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimNodeRecord.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/TransformRecords.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Value_Input.H>

#include <fstream>

// Fonts that Xft loads through fontconfig stay cached for the life of the display connection;
// Mesa's software renderer keeps some allocations of its own to the end.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libXft.so\nleak:swrast_dri.so\n";
}

namespace {

class ApplyMatrixWindowTest : public ToolWindowFixture
{
protected:
    /// g1 (no records) holding o1 with a face; g2 holding a Put record, then a General
    /// Matrix record that moves by (1, 2, 3).
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        displaytest::Builder b;
        g1 = b.node(b.header, 2);
        g1->setName("g1", true);
        fltapi::PrimNodeRecord* o1 = b.node(g1, 4);
        o1->setName("o1", true);
        b.face(o1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        fltapi::PrimNodeRecord* g2 = b.node(b.header, 2);
        g2->setName("g2", true);
        b.add<fltapi::Record>(g2, 82);
        auto* general = b.add<fltapi::GeneralMatrixRecord>(g2, 94);
        for (int c = 0; c < 3; ++c) general->setMatrixElement(3, c, static_cast<float>(c + 1));
        b.face(b.node(g2, 4), {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}});
        ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("tree.flt")));
        script("zelk.openModel('" + dir.file("tree.flt") + "')\nzelk.selectByName('g1')\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
    }
    /// Selects the named groups as a click in the hierarchy view does (a script run
    /// would end the tool).
    void selectGroups(const std::vector<std::string>& names)
    {
        Model* model = gui->getCurrentModel();
        GroupSelection::Records records;
        for (const std::string& name : names) records.insert(static_cast<fltapi::GroupRecord*>(node(name)));
        GroupSelection selection(model->getSync(), records);
        model->getSelectionSet()->setSelection(&selection, false);
        Fl::check();
    }
    size_t applyCommands() const
    {
        size_t n = 0;
        for (const auto& command : gui->getCurrentModel()->getCommandHistory().getUndoList())
            n += dynamic_cast<const ApplyMatrixCommand*>(command.get()) != nullptr;
        return n;
    }
    ApplyMatrixTool* startTool()
    {
        auto* tool = new ApplyMatrixTool;
        gui->setTool(tool);
        Fl::check();
        return tool;
    }
    fltapi::PrimNodeRecord* g1 = nullptr;
};

void expectPlace(const Fl_Widget* widget, int x, int y, int w, int h, const char* label)
{
    ASSERT_NE(widget, nullptr) << label;
    EXPECT_EQ(widget->x(), x) << label;
    EXPECT_EQ(widget->y(), y) << label;
    EXPECT_EQ(widget->w(), w) << label;
    EXPECT_EQ(widget->h(), h) << label;
    EXPECT_STREQ(widget->label() ? widget->label() : "", label);
}

TEST_F(ApplyMatrixWindowTest, WindowFillsTheToolPanelWithItsWidgetsInTheirPlaces)
{
    ApplyMatrixTool* tool = startTool();
    ApplyMatrixUi* ui = tool->getWindow();
    ASSERT_NE(ui, nullptr);
    const Fl_Group* panel = gui->getMainWindow()->toolPanelArea;
    EXPECT_EQ(ui->window->parent(), panel);
    expectPlace(ui->window, panel->x(), panel->y(), panel->w(), panel->h(), "Apply Transformation Matrix");
    EXPECT_TRUE(ui->window->visible());
    expectPlace(ui->newKind, 26, 40, 165, 20, "New Transformation:");
    EXPECT_EQ(ui->newKind->value(), 0);
    EXPECT_EQ(ui->newKind->size(), 6); // five items and the end
    EXPECT_STREQ(ui->newKind->text(4), "General Matrix");
    expectPlace(ui->addBefore, 26, 65, 75, 23, "Add Before");
    expectPlace(ui->addAfter, 115, 65, 75, 23, "Add After");
    expectPlace(ui->list, 25, 110, 165, 60, "Transformations:");
    expectPlace(ui->moveUp, 24, 175, 75, 23, "Move Up");
    expectPlace(ui->remove, 114, 175, 75, 23, "Remove");
    expectPlace(ui->moveDown, 24, 205, 75, 23, "Move Down");
    expectPlace(ui->apply, 115, 205, 75, 23, "Apply");
    EXPECT_FALSE(ui->apply->active());
    for (Fl_Group* group : ui->groups) EXPECT_FALSE(group->visible());
    expectPlace(ui->groups[ApplyMatrixUi::TRANSLATE]->child(0), 10, 239, 90, 125, "From Point");
    expectPlace(ui->translate[3], 115, 269, 80, 20, "x:");
    expectPlace(ui->translate[5], 115, 339, 80, 20, "z:");
    expectPlace(ui->rotateAboutPoint[4], 115, 305, 80, 20, "j:");
    expectPlace(ui->rotateAboutPoint[6], 13, 383, 80, 20, "Angle:");
    expectPlace(ui->rotateScaleToPoint[11], 15, 584, 80, 20, "Rotation Angle:");
    expectPlace(ui->put[17], 115, 596, 80, 20, "z:");
    expectPlace(ui->groups[ApplyMatrixUi::GENERAL_MATRIX], 0, 235, 210, 390, "");
    expectPlace(ui->generalMatrix[13], 60, 305, 45, 20, "");
    EXPECT_EQ(ui->translate[0]->maximum(), 32767);
    EXPECT_EQ(ui->translate[0]->minimum(), -32767);
    EXPECT_EQ(viewportHooks().statusText(), "Select one group, object, LOD, external reference, light point system "
                                            "or switch node and handle its transformation matrices.");

    // The first change flashes Apply; taking the tool away stops the flash and the text.
    ui->addAfter->do_callback();
    EXPECT_TRUE(Fl::has_timeout(attributes::flashWidget, ui->apply));
    gui->setTool(nullptr);
    EXPECT_FALSE(Fl::has_timeout(attributes::flashWidget));
    EXPECT_EQ(viewportHooks().statusText(), "");
    EXPECT_EQ(gui->getMainWindow()->toolPanelArea->children(), 0);
}

TEST_F(ApplyMatrixWindowTest, ListButtonsEditCopiesAndOneApplyIsOneUndoStep)
{
    ApplyMatrixTool* tool = startTool();
    ApplyMatrixUi* ui = tool->getWindow();
    ASSERT_NE(ui, nullptr);
    // An empty list: both add buttons append, and the new line is selected with its defaults.
    ui->newKind->value(1);
    ui->addBefore->do_callback();
    ui->newKind->value(0);
    ui->addAfter->do_callback();
    ASSERT_EQ(ui->list->size(), 2);
    EXPECT_EQ(ui->list->value(), 2);
    EXPECT_STREQ(ui->list->text(1), "Scale");
    EXPECT_TRUE(ui->groups[ApplyMatrixUi::TRANSLATE]->visible());
    EXPECT_TRUE(ui->apply->active());
    // Line 2 of three selected: before takes line 2, after takes line 3.
    ui->newKind->value(4);
    ui->addAfter->do_callback();
    tool->selectMatrix(1);
    ui->newKind->value(2);
    ui->addBefore->do_callback();
    EXPECT_EQ(ui->list->value(), 2);
    EXPECT_STREQ(ui->list->text(2), "Rotate About Edge");
    tool->selectMatrix(1);
    ui->newKind->value(3);
    ui->addAfter->do_callback();
    EXPECT_EQ(ui->list->value(), 3);
    EXPECT_STREQ(ui->list->text(3), "Rotate About Point");
    // Scale, Rotate About Edge, Rotate About Point, Translate, General Matrix
    ASSERT_EQ(ui->list->size(), 5);
    ui->moveUp->do_callback();
    EXPECT_EQ(ui->list->value(), 2);
    EXPECT_STREQ(ui->list->text(2), "Rotate About Point");
    tool->selectMatrix(0);
    ui->moveUp->do_callback();
    EXPECT_EQ(ui->list->value(), 1);
    tool->selectMatrix(-1);
    ui->remove->do_callback();
    EXPECT_EQ(ui->list->value(), 4);
    tool->selectMatrix(3);
    ASSERT_STREQ(ui->list->text(4), "Translate");
    ui->translate[3]->value(5);
    ui->translate[3]->do_callback();
    EXPECT_TRUE(node("g1")->getChildrenWithOpcodes(ApplyMatrixTool::transformationOpcodes()).empty());

    const size_t before = applyCommands();
    ui->apply->do_callback();
    EXPECT_EQ(applyCommands(), before + 1);
    const std::vector<fltapi::Record*> written =
        node("g1")->getChildrenWithOpcodes(ApplyMatrixTool::transformationOpcodes());
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(static_cast<fltapi::TranslateRecord*>(written[3])->getDelta(), osg::Vec3d(5, 0, 0));
    EXPECT_NE(node("g1")->getFirstChildWithOpcode(49), nullptr);
    // Nothing changed since: no second command.
    ui->apply->do_callback();
    EXPECT_EQ(applyCommands(), before + 1);
    // An edit after the apply goes to the list's copy only.
    tool->selectMatrix(3);
    ui->translate[3]->value(7);
    ui->translate[3]->do_callback();
    EXPECT_EQ(static_cast<fltapi::TranslateRecord*>(written[3])->getDelta(), osg::Vec3d(5, 0, 0));

    gui->getCurrentModel()->getCommandHistory().undo();
    EXPECT_TRUE(node("g1")->getChildrenWithOpcodes(ApplyMatrixTool::transformationOpcodes()).empty());
    EXPECT_EQ(node("g1")->getFirstChildWithOpcode(49), nullptr);
    // The window follows the node after the undo.
    ASSERT_EQ(tool->getWindow(), ui);
    EXPECT_EQ(ui->list->size(), 0);
}

TEST_F(ApplyMatrixWindowTest, KeptKindsAreShownGreyedAndTheWindowClosesWithoutOneNode)
{
    selectGroups({"g2"});
    ApplyMatrixTool* tool = startTool();
    ApplyMatrixUi* ui = tool->getWindow();
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(ui->list->size(), 2);
    EXPECT_STREQ(ui->list->text(1), "Put");
    EXPECT_TRUE(ui->groups[ApplyMatrixUi::PUT]->visible());
    for (Fl_Value_Input* field : ui->put) EXPECT_FALSE(field->active_r());
    tool->selectMatrix(1);
    EXPECT_TRUE(ui->groups[ApplyMatrixUi::GENERAL_MATRIX]->visible());
    EXPECT_FALSE(ui->groups[ApplyMatrixUi::PUT]->visible());
    for (int c = 0; c < 3; ++c) EXPECT_EQ(ui->generalMatrix[12 + c]->value(), c + 1);
    EXPECT_TRUE(ui->generalMatrix[0]->active_r());

    selectGroups({"g1", "g2"});
    EXPECT_EQ(tool->getWindow(), nullptr);
    EXPECT_EQ(tool->getNode(), nullptr);
    EXPECT_EQ(gui->getMainWindow()->toolPanelArea->children(), 0);
    selectGroups({"g1"});
    ASSERT_NE(tool->getWindow(), nullptr);
    EXPECT_EQ(tool->getNode(), node("g1"));
}

} // namespace
