// The Merge Polygons tool from the tool column and the Tools menu of the running program.
#include "ToolWindowFixture.h"
#include "../display/DisplayTestSupport.h"

#include <app/Model.h>

#include <selection/FaceSelection.h>
#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Menu_Bar.H>

namespace mergeguitest {

class MergeGuiTest : public ToolWindowFixture
{
protected:
    /// o1 holding two triangles that share a side, in the XZ plane (the front view's).
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        displaytest::Builder b;
        fltapi::PrimNodeRecord* o1 = b.node(b.header, 4);
        o1->setName("o1", true);
        b.face(o1, {{0, 0, 0}, {4, 0, 0}, {4, 0, 4}})->setName("f1", true);
        b.face(o1, {{0, 0, 0}, {4, 0, 4}, {0, 0, 4}})->setName("f2", true);
        ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("tree.flt")));
        script("zelk.openModel('" + dir.file("tree.flt") + "')\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
    }
    void selectTriangles()
    {
        Model* model = gui->getCurrentModel();
        fltapi::PrimNodeRecord* o1 = node("o1");
        FaceSelection::Records records;
        for (unsigned i = 0; i < o1->getNumPrimaryChildren(); ++i)
            records.insert(static_cast<fltapi::FaceRecord*>(o1->getPrimaryChild(static_cast<int>(i))));
        FaceSelection selection(model->getSync(), records);
        model->getSelectionSet()->setSelection(&selection, false);
        Fl::check();
    }
};

TEST_F(MergeGuiTest, MergeButtonAndMenuItemMergeTheSelectedTrianglesAsOneUndoStep)
{
    MainWindowUi* ui = gui->getMainWindow();
    ZelkButton* button = ui->toolButton("MergeTool");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->active());
    selectTriangles();
    settle();
    zelktest::screenshot(ui->window, "merge-before");

    button->do_callback();
    settle();
    zelktest::screenshot(ui->window, "merge-after");
    Model* model = gui->getCurrentModel();
    fltapi::PrimNodeRecord* o1 = node("o1");
    ASSERT_EQ(o1->getNumPrimaryChildren(), 1u);
    EXPECT_EQ(static_cast<fltapi::FaceRecord*>(o1->getPrimaryChild(0))->getNumVertices(), 4);
    ASSERT_EQ(model->getCommandHistory().getUndoList().size(), 1u);
    EXPECT_EQ(model->getCommandHistory().getUndoList().back()->getName(), "Merge");
    EXPECT_FALSE(button->value());
    EXPECT_EQ(model->getTool(), nullptr);
    EXPECT_TRUE(model->isModified());

    // Undo brings the triangles back; Tools > MODIFY > Merge Polygons merges them again.
    model->getCommandHistory().undo();
    settle();
    EXPECT_EQ(o1->getNumPrimaryChildren(), 2u);
    selectTriangles();
    Fl_Menu_Item* item = ui->findMenuItem("Mer&ge Polygons");
    ASSERT_NE(item, nullptr);
    ui->menuBar->picked(item);
    settle();
    EXPECT_EQ(o1->getNumPrimaryChildren(), 1u);
    EXPECT_EQ(model->getCommandHistory().getUndoList().size(), 1u);
}

} // namespace mergeguitest
