// Edit > Delete and the Delete and BackSpace keys in the running program: the selection
// goes as one undoable step, and Edit > Undo gives the saved bytes of before.
#include "ToolWindowFixture.h"
#include "../display/DisplayTestSupport.h"

#include <app/Model.h>

#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimNodeRecord.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Menu_Bar.H>

namespace deleteguitest {

class DeleteGuiTest : public ToolWindowFixture
{
protected:
    /// g1 over o1 (f1, f2, f3), g2 over o2 (f4).
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        displaytest::Builder b;
        fltapi::PrimNodeRecord* g1 = b.node(b.header, 2);
        g1->setName("g1", true);
        fltapi::PrimNodeRecord* o1 = b.node(g1, 4);
        o1->setName("o1", true);
        b.face(o1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}})->setName("f1", true);
        b.face(o1, {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}})->setName("f2", true);
        b.face(o1, {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}})->setName("f3", true);
        fltapi::PrimNodeRecord* g2 = b.node(b.header, 2);
        g2->setName("g2", true);
        fltapi::PrimNodeRecord* o2 = b.node(g2, 4);
        o2->setName("o2", true);
        b.face(o2, {{0, 3, 0}, {1, 3, 0}, {1, 4, 0}})->setName("f4", true);
        ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("tree.flt")));
        script("zelk.openModel('" + dir.file("tree.flt") + "')\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
    }
    std::string facesOf(const std::string& group)
    {
        std::string names;
        fltapi::PrimNodeRecord* object = node(group)->getPrimaryChild(0);
        for (unsigned i = 0; i < object->getNumPrimaryChildren(); ++i)
            names += object->getPrimaryChild(static_cast<int>(i))->getName();
        return names;
    }
    /// A key the focused widgets leave alone, as the window system gives it.
    void press(int key)
    {
        Fl::e_keysym = key;
        Fl::e_state = 0;
        Fl::e_text = const_cast<char*>("");
        Fl::e_length = 0;
        Fl::handle(FL_KEYBOARD, gui->getMainWindow()->window);
        settle();
    }
};

TEST_F(DeleteGuiTest, EditDeleteAndTheKeysDeleteTheSelectionAndUndoGivesTheSameBytes)
{
    MainWindowUi* ui = gui->getMainWindow();
    Model* model = gui->getCurrentModel();
    const std::vector<unsigned char> original = saved();
    script("zelk.selectByName({'f3', 'f1', 'f4'})\n");
    settle();
    ASSERT_TRUE(ui->menu.deleteItem->active());
    zelktest::screenshot(ui->window, "delete-before");

    ui->menuBar->picked(ui->findMenuItem("&Delete"));
    settle();
    zelktest::screenshot(ui->window, "delete-after");
    EXPECT_EQ(facesOf("g1"), "f2");
    EXPECT_EQ(facesOf("g2"), "");
    EXPECT_FALSE(model->getSelectionSet()->hasSelection());
    ASSERT_FALSE(model->getCommandHistory().getUndoList().empty());
    EXPECT_EQ(model->getCommandHistory().getUndoList().back()->getName(), "Delete");
    const std::vector<unsigned char> deleted = saved();

    EXPECT_STREQ(ui->menu.undoItem->label(), "Undo Delete");
    ui->menuBar->picked(ui->menu.undoItem);
    settle();
    EXPECT_EQ(facesOf("g1"), "f1f2f3");
    EXPECT_EQ(saved(), original);
    EXPECT_EQ(model->getSelectionSet()->getNumPrimitives(), 3u);

    // The Delete key is the menu item's shortcut; BackSpace does the same.
    press(FL_Delete);
    EXPECT_EQ(facesOf("g1"), "f2");
    EXPECT_EQ(saved(), deleted);
    model->getCommandHistory().undo();
    press(FL_BackSpace);
    EXPECT_EQ(facesOf("g1"), "f2");
    EXPECT_EQ(saved(), deleted);
    model->getCommandHistory().undo();
    EXPECT_EQ(saved(), original);
}

} // namespace deleteguitest
