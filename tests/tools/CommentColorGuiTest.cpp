// The comment tool's Comments panel and the Apply Color button of the running program:
// the panel shows the selection's comment (an empty grey editor for differing ones),
// an edit activates Apply, Apply comments every selected node as one undo step, undo
// and redo refresh the panel, vertices take it down; Apply Color colours the selected
// polygons once per press and leaves no tool behind.
#include "ToolWindowFixture.h"
#include "../display/DisplayTestSupport.h"

#include <attributes/AttributeTool.h>

#include <tools/ColorizeTool.h>
#include <tools/CommentTool.h>

#include <app/CurrentEntries.h>
#include <app/Model.h>

#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>

namespace commentguitest {

class CommentColorGuiTest : public ToolWindowFixture
{
protected:
    /// o1 (comment "old note") and o2 (no comment), each holding one triangle.
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        displaytest::Builder b;
        fltapi::PrimNodeRecord* o1 = b.node(b.header, 4);
        o1->setName("o1", true);
        o1->setComment("old note");
        b.face(o1, {{0, 0, 0}, {4, 0, 0}, {4, 0, 4}})->setName("f1", true);
        fltapi::PrimNodeRecord* o2 = b.node(b.header, 4);
        o2->setName("o2", true);
        b.face(o2, {{0, 0, 5}, {4, 0, 5}, {4, 0, 9}})->setName("f2", true);
        ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("tree.flt")));
        script("zelk.openModel('" + dir.file("tree.flt") + "')\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
    }
    /// Selects as a click in the hierarchy view does (no script runs).
    void select(const std::set<std::string>& names)
    {
        gui->getCurrentModel()->getSelectionSet()->selectByName(names, true, false, false);
        Fl::check();
    }
    CommentPanel* panel()
    {
        auto* tool = dynamic_cast<CommentTool*>(gui->getCurrentModel()->getTool());
        return tool ? tool->getPanel() : nullptr;
    }
    std::string editorText()
    {
        char* text = panel()->editor->buffer()->text();
        std::string copy = text;
        free(text);
        return copy;
    }
};

TEST_F(CommentColorGuiTest, CommentsPanelShowsEditsAndAppliesTheSelectionsComment)
{
    MainWindowUi* ui = gui->getMainWindow();
    Model* model = gui->getCurrentModel();
    ZelkButton* button = ui->toolButton("CommentTool");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->active());
    EXPECT_STREQ(button->tooltip(), "Apply Comment");
    const int areaChildren = ui->toolPanelArea->children();
    select({"o1", "o2"});

    button->value(1);
    button->do_callback();
    settle();
    ASSERT_NE(panel(), nullptr);
    Fl_Double_Window* window = panel()->window;
    EXPECT_STREQ(window->label(), "Comments");
    EXPECT_TRUE(window->visible());
    EXPECT_EQ(window->parent(), ui->toolPanelArea);
    EXPECT_EQ(window->w(), 210);
    EXPECT_EQ(editorText(), "") << "differing comments";
    EXPECT_EQ(panel()->editor->color(), 49u);
    EXPECT_FALSE(panel()->apply->active());
    zelktest::screenshot(ui->window, "comment-panel-differing");

    // One node: its comment on white.
    select({"o1"});
    EXPECT_EQ(editorText(), "old note");
    EXPECT_EQ(panel()->editor->color(), 255u);
    settle();
    zelktest::screenshot(ui->window, "comment-panel-one-node");

    // An edit (as typing reports it) activates Apply; Apply comments both nodes.
    select({"o1", "o2"});
    panel()->editor->buffer()->text("first line\nsecond line");
    panel()->editor->do_callback();
    EXPECT_TRUE(panel()->apply->active());
    EXPECT_TRUE(Fl::has_timeout(attributes::flashWidget, panel()->apply)) << "the first edit flashes Apply";
    runFor(2.0, [this] { return !Fl::has_timeout(attributes::flashWidget, panel()->apply); });
    panel()->editor->do_callback();
    EXPECT_FALSE(Fl::has_timeout(attributes::flashWidget, panel()->apply)) << "later edits only activate it";
    settle();
    panel()->apply->do_callback();
    settle();
    zelktest::screenshot(ui->window, "comment-panel-applied");
    const std::string stored = "first line\r\nsecond line";
    EXPECT_EQ(node("o1")->getComment().substr(0, stored.size()), stored);
    EXPECT_EQ(node("o2")->getComment().substr(0, stored.size()), stored);
    ASSERT_FALSE(model->getCommandHistory().getUndoList().empty());
    EXPECT_EQ(model->getCommandHistory().getUndoList().back()->getName(), "Apply Comment");
    EXPECT_FALSE(panel()->apply->active());
    EXPECT_EQ(editorText(), "first line\nsecond line");
    EXPECT_EQ(panel()->editor->color(), 255u);

    // Undo gives each node its own comment back, and the panel follows.
    model->getCommandHistory().undo();
    settle();
    EXPECT_EQ(node("o1")->getComment().substr(0, 8), "old note");
    EXPECT_EQ(node("o2")->getFirstChildWithOpcode(31), nullptr);
    EXPECT_EQ(editorText(), "");
    model->getCommandHistory().redo();
    settle();
    EXPECT_EQ(editorText(), "first line\nsecond line");

    // Vertices take the panel down; a node brings it back.
    {
        auto* f1 = dynamic_cast<fltapi::FaceRecord*>(node("o1")->getPrimaryChild(0));
        VertexSelection corners(model->getSync(), std::vector<fltapi::VertexListRecord*>{f1->getVertexList()});
        model->getSelectionSet()->setSelection(&corners, false);
        Fl::check();
    }
    EXPECT_EQ(panel(), nullptr);
    select({"o1"});
    ASSERT_NE(panel(), nullptr);
    EXPECT_TRUE(panel()->window->visible());
    EXPECT_EQ(editorText(), "first line\nsecond line");

    // Switching the button off ends the comment tool and its panel; Tools > ATTR >
    // Apply Comment... starts it again.
    button->value(0);
    button->do_callback();
    settle();
    EXPECT_EQ(model->getTool(), nullptr);
    EXPECT_EQ(ui->toolPanelArea->children(), areaChildren);
    Fl_Menu_Item* item = ui->findMenuItem("Apply &Comment...");
    ASSERT_NE(item, nullptr);
    ui->menuBar->picked(item);
    settle();
    EXPECT_NE(dynamic_cast<CommentTool*>(model->getTool()), nullptr);
    EXPECT_TRUE(button->value());
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(editorText(), "first line\nsecond line");
}

TEST_F(CommentColorGuiTest, ApplyColorButtonColoursTheSelectionOncePerPress)
{
    MainWindowUi* ui = gui->getMainWindow();
    Model* model = gui->getCurrentModel();
    ZelkButton* button = ui->toolButton("ColorizeTool");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->active());
    EXPECT_STREQ(button->tooltip(), "Apply Color");
    static_cast<CurrentEntries&>(model->getCurrentEntries()).setCurrentColorIndex(3, true);
    const size_t commands = model->getCommandHistory().getUndoList().size();
    select({"o1"});
    settle();
    zelktest::screenshot(ui->window, "apply-color-before");

    button->do_callback();
    settle();
    zelktest::screenshot(ui->window, "apply-color-after");
    auto* f1 = dynamic_cast<fltapi::FaceRecord*>(node("o1")->getPrimaryChild(0));
    auto* f2 = dynamic_cast<fltapi::FaceRecord*>(node("o2")->getPrimaryChild(0));
    EXPECT_EQ(f1->getPrimaryColorIndex(), 3 * 128 + 127);
    EXPECT_NE(f2->getPrimaryColorIndex(), 3 * 128 + 127);
    EXPECT_FALSE(button->value());
    EXPECT_EQ(model->getTool(), nullptr);
    ASSERT_GT(model->getCommandHistory().getUndoList().size(), commands);
    EXPECT_EQ(model->getCommandHistory().getUndoList().back()->getName(), "Apply Color");
    EXPECT_TRUE(model->isModified());

    model->getCommandHistory().undo();
    settle();
    EXPECT_NE(f1->getPrimaryColorIndex(), 3 * 128 + 127);
}

} // namespace commentguitest
