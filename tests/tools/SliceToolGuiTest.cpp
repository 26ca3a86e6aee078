// The Slice tool from the tool column of the running program: its panel in the tool
// panel, its mode buttons and its Slice button, each press one undo step.
#include "ToolWindowFixture.h"
#include "../display/DisplayTestSupport.h"

#include <tools/SliceTool.h>

#include <app/Model.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimNodeRecord.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Round_Button.H>

namespace sliceguitest {

class SliceToolGuiTest : public ToolWindowFixture
{
protected:
    /// o1 holding a quad that stands across the XY plane, 4 wide and 2 high.
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        displaytest::Builder b;
        fltapi::PrimNodeRecord* o1 = b.node(b.header, 4);
        o1->setName("o1", true);
        b.face(o1, {{0, 0, -1}, {4, 0, -1}, {4, 0, 1}, {0, 0, 1}})->setName("q1", true);
        ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("tree.flt")));
        script("zelk.openModel('" + dir.file("tree.flt") + "')\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
    }
    size_t faces() const { return node("o1")->getNumPrimaryChildren(); }
    size_t slices() const
    {
        size_t n = 0;
        for (const auto& command : gui->getCurrentModel()->getCommandHistory().getUndoList())
            n += command->getName() == "Slice";
        return n;
    }
};

TEST_F(SliceToolGuiTest, PanelFillsTheToolPanelAndEachSlicePressIsOneUndoStep)
{
    MainWindowUi* ui = gui->getMainWindow();
    ZelkButton* button = ui->toolButton("SliceTool");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->active());
    Model* model = gui->getCurrentModel();
    ObjectSelection selection(model->getSync(), {static_cast<fltapi::ObjectRecord*>(node("o1"))});
    model->getSelectionSet()->setSelection(&selection, false);
    button->value(1);
    button->do_callback();
    settle();

    auto* tool = dynamic_cast<SliceTool*>(model->getTool());
    ASSERT_NE(tool, nullptr);
    SliceToolUi* panel = tool->getUi();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->window->parent(), ui->toolPanelArea);
    EXPECT_TRUE(panel->window->visible());
    EXPECT_EQ(panel->window->w(), ui->toolPanelArea->w());
    EXPECT_STREQ(panel->gridPlane->label(), "Grid Plane");
    EXPECT_EQ(panel->gridPlane->x(), 30);
    EXPECT_EQ(panel->gridPlane->y(), 50);
    EXPECT_EQ(panel->gridPlane->value(), 1);
    EXPECT_STREQ(panel->gridLines->label(), "Grid Lines");
    EXPECT_EQ(panel->gridLines->x(), 109);
    EXPECT_EQ(panel->gridLines->value(), 0);
    Fl_Button* slice = nullptr;
    for (int i = 0; i < panel->window->children() && !slice; ++i)
        if (auto* group = panel->window->child(i)->as_group())
            for (int j = 0; j < group->children() && !slice; ++j)
                if (auto* inner = group->child(j)->as_group())
                    for (int k = 0; k < inner->children(); ++k)
                        if (inner->child(k)->label() && std::string(inner->child(k)->label()) == "Slice" &&
                            dynamic_cast<Fl_Button*>(inner->child(k)))
                            slice = static_cast<Fl_Button*>(inner->child(k));
    ASSERT_NE(slice, nullptr);
    EXPECT_EQ(slice->x(), 67);
    EXPECT_EQ(slice->y(), 92);

    // The viewport's grid lies in the XY plane: the quad falls into two halves.
    slice->do_callback();
    settle();
    zelktest::screenshot(ui->window, "slice-grid-plane");
    EXPECT_EQ(faces(), 2u);
    EXPECT_EQ(slices(), 1u);
    EXPECT_TRUE(model->isModified());
    auto* pieces = dynamic_cast<FaceSelection*>(model->getSelectionSet()->getSelection(typeid(FaceSelection)));
    ASSERT_NE(pieces, nullptr);
    EXPECT_EQ(pieces->getRecords().size(), 2u);

    // Grid Lines cuts the halves at x = 1, 2 and 3 (spacing 1): eight pieces.
    panel->gridLines->setonly();
    slice->do_callback();
    settle();
    zelktest::screenshot(ui->window, "slice-grid-lines");
    EXPECT_EQ(faces(), 8u);
    EXPECT_EQ(slices(), 2u);
    model->getCommandHistory().undo();
    EXPECT_EQ(faces(), 2u);
    model->getCommandHistory().undo();
    EXPECT_EQ(faces(), 1u);

    // Switching the button off ends the tool and takes the panel away.
    button->value(0);
    button->do_callback();
    settle();
    EXPECT_EQ(model->getTool(), nullptr);
    EXPECT_EQ(ui->toolPanelArea->children(), 0);
}

} // namespace sliceguitest
