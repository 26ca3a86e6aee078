// The switch panel in the running program's tool panel area: the mask grid of a
// switch with three children and two masks, a box clicked and applied, the grid's
// buttons, and undo.
#include "AttributePanelFixture.h"
#include "../display/DisplayTestSupport.h"

#include <attributes/AttributeTool.h>
#include <attributes/SwitchAttributeGui.h>

#include <app/Model.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Scroll.H>

#include <string>
#include <vector>

namespace switchguitest {

class SwitchPanelGuiTest : public AttributePanelFixture
{
protected:
    /// s1 over groups c0, c1, c2 (each over an object with one face): mask 0 "101",
    /// mask 1 "011", current mask 0; g1 beside it.
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        displaytest::Builder b;
        auto* s1 = b.add<fltapi::SwitchRecord>(b.header, 96);
        s1->setName("s1", true);
        int x = 0;
        for (const char* name : {"c0", "c1", "c2"})
        {
            fltapi::PrimNodeRecord* group = b.node(s1, 2);
            group->setName(name, true);
            b.face(b.node(group, 4), {{x + 0.0, 0, 0}, {x + 4.0, 0, 0}, {x + 4.0, 0, 4}});
            x += 6;
        }
        s1->setNumberOfMasks(2);
        s1->clearMaskBit(0, 1);
        s1->clearMaskBit(1, 0);
        b.add<fltapi::GroupRecord>(b.header, 2)->setName("g1", true);
        ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("tree.flt")));
        script("zelk.openModel('" + dir.file("tree.flt") + "')\nzelk.selectByName('s1')\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
    }
    fltapi::SwitchRecord* s1() { return dynamic_cast<fltapi::SwitchRecord*>(node("s1")); }
    std::string masks()
    {
        std::string text;
        for (int m = 0; m < s1()->getNumberOfMasks(); ++m)
        {
            if (m) text += ' ';
            for (int c = 0; c < 3; ++c) text += s1()->getMaskBit(m, c) ? '1' : '0';
        }
        return text + "@" + std::to_string(s1()->getCurrentMask());
    }
    /// A click on `widget` of the panel, as the mouse gives it to the main window.
    void clickOn(SwitchAttributeGui* shown, Fl_Widget* widget)
    {
        int x = widget->x() + widget->w() / 2, y = widget->y() + widget->h() / 2;
        Fl_Window* window = shown->getWindow();
        for (; window->window(); window = window->window())
        {
            x += window->x();
            y += window->y();
        }
        zelktest::click(window, x, y);
        settle();
    }
    /// Each row's boxes as "101", rows separated by blanks, the active row marked '*'.
    std::string grid(SwitchAttributeGui* shown)
    {
        std::string text;
        for (const SwitchAttributeGui::MaskRow& row : shown->maskRows())
        {
            if (!text.empty()) text += ' ';
            if (row.radio->value()) text += '*';
            for (size_t c = 0; c < row.boxes.size(); ++c)
            {
                text += row.boxes[c]->value() ? '1' : '0';
                EXPECT_EQ(row.twins[c]->value(), row.boxes[c]->value());
                EXPECT_EQ(row.boxes[c]->color(), row.radio->value() ? 39u : 49u);
            }
        }
        return text;
    }
};

TEST_F(SwitchPanelGuiTest, ABoxClickedAndAppliedChangesThatMaskBitAloneAndUndoes)
{
    const std::vector<unsigned char> before = saved();
    const size_t steps = gui->getCurrentModel()->getCommandHistory().getUndoList().size();
    SwitchAttributeGui* shown = openPanel<SwitchAttributeGui>();
    ASSERT_NE(shown, nullptr);
    EXPECT_STREQ(shown->name->value(), "s1");
    EXPECT_EQ(grid(shown), "*101 011");
    EXPECT_FALSE(shown->apply->active());
    const std::vector<SwitchAttributeGui::MaskRow> rows = shown->maskRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_STREQ(rows[1].number->label(), "1.");
    EXPECT_STREQ(rows[1].twins[2]->label(), "Child Enabled (mask 1, child 2)");
    zelktest::screenshot(gui->getMainWindow()->window, "switch-panel");

    clickOn(shown, rows[1].boxes[0]);
    EXPECT_EQ(grid(shown), "*101 111");
    EXPECT_TRUE(shown->apply->active());
    zelktest::screenshot(gui->getMainWindow()->window, "switch-panel-clicked");
    shown->apply->do_callback();
    settle();

    EXPECT_EQ(masks(), "101 111@0");
    Model* model = gui->getCurrentModel();
    ASSERT_EQ(model->getCommandHistory().getUndoList().size(), steps + 1);
    EXPECT_EQ(model->getCommandHistory().getUndoList().back()->getScriptText(),
              "zelk.applyAttributes(\"Child Enabled (mask 1, child 0)\", true)");
    // The refilled panel shows the switch as it is now.
    SwitchAttributeGui* refilled = currentPanel<SwitchAttributeGui>();
    ASSERT_NE(refilled, nullptr);
    EXPECT_EQ(grid(refilled), "*101 111");
    EXPECT_FALSE(refilled->apply->active());
    // The display shows the current mask's children: c1 is hidden now.
    zelktest::screenshot(gui->getMainWindow()->window, "switch-panel-applied");

    model->getCommandHistory().undo();
    settle();
    EXPECT_EQ(saved(), before);
    EXPECT_EQ(grid(currentPanel<SwitchAttributeGui>()), "*101 011");
}

TEST_F(SwitchPanelGuiTest, TheGridsButtonsAddDeleteClearAndSetMasks)
{
    const std::vector<unsigned char> before = saved();
    SwitchAttributeGui* shown = openPanel<SwitchAttributeGui>();
    ASSERT_NE(shown, nullptr);
    // Row 1 chosen; a new mask before it becomes row 1, the old one row 2.
    clickOn(shown, shown->maskRows()[1].radio);
    EXPECT_EQ(grid(shown), "101 *011");
    clickOn(shown, shown->addBefore);
    EXPECT_EQ(grid(shown), "101 *111 011");
    std::vector<SwitchAttributeGui::MaskRow> rows = shown->maskRows();
    EXPECT_STREQ(rows[2].number->label(), "2.");
    EXPECT_STREQ(rows[2].twins[0]->label(), "Child Enabled (mask 2, child 0)");
    EXPECT_EQ(rows[2].radio->y(), rows[1].radio->y() + 20);
    clickOn(shown, shown->allOff);
    EXPECT_EQ(grid(shown), "101 *000 011");
    clickOn(shown, shown->addAfter);
    clickOn(shown, shown->invert);
    EXPECT_EQ(grid(shown), "101 000 *000 011");
    zelktest::screenshot(gui->getMainWindow()->window, "switch-panel-grid");
    shown->apply->do_callback();
    settle();
    EXPECT_EQ(masks(), "101 000 000 011@2");

    shown = currentPanel<SwitchAttributeGui>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(grid(shown), "101 000 *000 011");
    // Delete: the row after it becomes active; after the last row, the new last one.
    clickOn(shown, shown->deleteMask);
    EXPECT_EQ(grid(shown), "101 000 *011");
    clickOn(shown, shown->deleteMask);
    EXPECT_EQ(grid(shown), "101 *000");
    clickOn(shown, shown->allOn);
    clickOn(shown, shown->maskRows()[0].radio);
    EXPECT_EQ(grid(shown), "*101 111");
    shown->apply->do_callback();
    settle();
    EXPECT_EQ(masks(), "101 111@0");

    // Clear leaves one mask, every child on; the last mask is never deleted.
    shown = currentPanel<SwitchAttributeGui>();
    clickOn(shown, shown->clear);
    EXPECT_EQ(grid(shown), "*111");
    EXPECT_STREQ(shown->maskRows()[0].number->label(), "0.");
    shown->apply->do_callback();
    settle();
    EXPECT_EQ(masks(), "111@0");

    Model* model = gui->getCurrentModel();
    for (int i = 0; i < 3; ++i) model->getCommandHistory().undo();
    settle();
    EXPECT_EQ(saved(), before);
}

} // namespace switchguitest
