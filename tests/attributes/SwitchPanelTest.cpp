// The switch panel as its builder makes it: the attribute labels read from the built
// panel, the mask area, and the mask rows with their hidden per-child buttons. No
// display: the panel is built, never shown.
// GoogleTest first: the X11 headers behind FLTK define macros that clash with it.
#include <gtest/gtest.h>

#include "PanelLabels.h"

#include <attributes/AttributePanels.h>
#include <attributes/SwitchAttributeGui.h>
#include <attributes/SwitchMasks.h>

#include <selection/Selection.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Value_Input.H>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace switchpaneltest {

std::unique_ptr<SwitchAttributeGui> builtSwitchPanel()
{
    auto panel = std::make_unique<SwitchAttributeGui>();
    panel->build();
    return panel;
}

TEST(SwitchPanel, TheBuiltPanelsLabelsAndLayout)
{
    auto panel = builtSwitchPanel();
    EXPECT_EQ(attrtest::panelLabels(*panel), (std::vector<std::string>{"Name", "Mask Count", "Active Mask"}));
    Fl_Window* window = panel->getWindow();
    EXPECT_STREQ(window->label(), "Switch record");
    EXPECT_EQ(window->w(), 210);
    EXPECT_EQ(window->h(), 630);
    EXPECT_EQ(window->user_data(), static_cast<AttributeGui*>(panel.get()));
    EXPECT_EQ(panel->getApplyButton(), panel->apply);
    EXPECT_EQ(panel->apply->x(), 130);
    EXPECT_EQ(panel->apply->y(), 605);
    for (Fl_Button* button : {panel->addBefore, panel->addAfter, panel->deleteMask, panel->clear, panel->allOn,
                              panel->allOff, panel->invert})
    {
        EXPECT_EQ(button->w(), 75) << button->label();
        EXPECT_EQ(button->h(), 23) << button->label();
    }
    EXPECT_STREQ(panel->addBefore->label(), "Add Before");
    EXPECT_STREQ(panel->invert->label(), "Invert");
    EXPECT_EQ(panel->name->w(), 185);
    EXPECT_FALSE(panel->maskCount->visible());
    EXPECT_FALSE(panel->activeMask->visible());

    Fl_Scroll* area = panel->getMaskArea();
    ASSERT_EQ(area, panel->maskArea);
    EXPECT_EQ(area->w(), 190);
    EXPECT_EQ(area->h(), 380);
    EXPECT_EQ(area->type(), Fl_Scroll::BOTH_ALWAYS);
    EXPECT_EQ(area->label(), nullptr);
    EXPECT_TRUE(panel->maskRows().empty());

    // The row of the program's table builds this panel for switches.
    const AttributePanelKind* kind = findAttributePanelKind(attributePanelKinds(), SWITCH_MODE, 0);
    ASSERT_NE(kind, nullptr);
    std::unique_ptr<AttributeGui> made(kind->build());
    EXPECT_EQ(typeid(*made), typeid(SwitchAttributeGui));
    EXPECT_NE(kind->fields, nullptr);
}

TEST(SwitchPanel, MaskRowsCarryANumberARadioButtonAndABoxWithAHiddenTwinPerChild)
{
    auto panel = builtSwitchPanel();
    panel->addMaskRow(0, {true, false, true}, false);
    panel->addMaskRow(1, {false, true, true}, true);
    // Row 1 put before row 0: the rows are found in the area's order.
    panel->addMaskRow(0, {true, true, true}, false, panel->positionOf(panel->maskRows()[0]));
    std::vector<SwitchAttributeGui::MaskRow> rows = panel->maskRows();
    ASSERT_EQ(rows.size(), 3u);
    panel->placeMaskRow(rows[1], 1);
    panel->placeMaskRow(rows[2], 2);
    rows = panel->maskRows();

    Fl_Scroll* area = panel->maskArea;
    const int left = area->x() + Fl::box_dx(area->box()), top = area->y() + Fl::box_dy(area->box());
    for (int r = 0; r < 3; ++r)
    {
        const SwitchAttributeGui::MaskRow& row = rows[static_cast<size_t>(r)];
        ASSERT_TRUE(row.number && row.radio);
        EXPECT_EQ(std::string(row.number->label()), std::to_string(r) + ".");
        EXPECT_EQ(row.number->y(), top + 20 * r + 2);
        EXPECT_EQ(row.radio->x(), left + 20);
        EXPECT_EQ(row.radio->y(), top + 20 * r + 5);
        EXPECT_EQ(row.radio->value(), r == 2 ? 1 : 0);
        ASSERT_EQ(row.boxes.size(), 3u);
        for (int c = 0; c < 3; ++c)
        {
            Fl_Check_Button* box = row.boxes[static_cast<size_t>(c)];
            Fl_Check_Button* twin = row.twins[static_cast<size_t>(c)];
            ASSERT_TRUE(box && twin);
            EXPECT_EQ(box->x(), left + 40 + 20 * c);
            EXPECT_EQ(box->color(), r == 2 ? 39u : 49u);
            EXPECT_TRUE(box->visible());
            EXPECT_FALSE(twin->visible());
            EXPECT_EQ(twin->value(), box->value());
            EXPECT_EQ(box->label(), nullptr);
        }
    }
    EXPECT_EQ(rows[1].boxes[1]->value(), 0);
    EXPECT_EQ(rows[2].boxes[0]->value(), 0);

    // The twins are attributes by their own labels, brackets kept; the boxes are none.
    std::vector<std::string> expected{"Name", "Mask Count", "Active Mask"};
    for (int m = 0; m < 3; ++m)
        for (int c = 0; c < 3; ++c)
            expected.push_back("Child Enabled (mask " + std::to_string(m) + ", child " + std::to_string(c) + ")");
    EXPECT_EQ(attrtest::panelLabels(*panel), expected);
    EXPECT_EQ(panel->labelledWidgets.size(), 3u * 4u);

    // Without a tool a click changes nothing else; a row taken away leaves its labels.
    rows[0].boxes[0]->do_callback();
    rows[0].radio->do_callback();
    panel->removeMaskRow(rows[0]);
    EXPECT_EQ(panel->maskRows().size(), 2u);
    EXPECT_EQ(panel->labelledWidgets.size(), 2u * 4u);
    panel->removeMaskRows();
    EXPECT_TRUE(panel->maskRows().empty());
    EXPECT_TRUE(panel->labelledWidgets.empty());
    // The scrollbars stay.
    EXPECT_EQ(area->children(), 2);
}

// The masks as one value and the rules of the mask count, a new mask and a deleted one.
TEST(SwitchPanel, TheMaskSetAsAValueAndTheRulesOfItsEdits)
{
    SwitchMaskSet set;
    set.children = 2;
    set.masks = {{true, false}, {false, false}, {true, true}};
    set.active = 2;
    SwitchMaskSet back;
    ASSERT_TRUE(SwitchMaskSet::fromValue(set.toValue(), back));
    EXPECT_EQ(back.masks, set.masks);
    EXPECT_EQ(back.active, 2);
    EXPECT_EQ(set.toValue().text, "10;00;11;");
    for (const char* text : {"10;0", "1x;", "10"})
        EXPECT_FALSE(SwitchMaskSet::fromValue(ScriptValue::ofText(text), back)) << text;

    struct Step
    {
        const char* what;
        void (*edit)(SwitchMaskSet&);
        std::vector<std::vector<bool>> masks;
        int active;
    };
    const std::vector<Step> steps = {
        // More masks come after the last one, every child on; the active mask stays.
        {"count 4", [](SwitchMaskSet& s) { s.setCount(4); }, {{1, 0}, {0, 0}, {1, 1}, {1, 1}}, 2},
        // Fewer drop the last ones; an active mask dropped leaves the last one active.
        {"count 2", [](SwitchMaskSet& s) { s.setCount(2); }, {{1, 0}, {0, 0}}, 1},
        {"count 0 refused", [](SwitchMaskSet& s) { s.setCount(0); }, {{1, 0}, {0, 0}, {1, 1}}, 2},
        {"insert at 1", [](SwitchMaskSet& s) { s.insertMask(1); }, {{1, 0}, {1, 1}, {0, 0}, {1, 1}}, 1},
        // The one after a deleted mask becomes active; after the last one, the new last.
        {"erase 0", [](SwitchMaskSet& s) { s.eraseMask(0); }, {{0, 0}, {1, 1}}, 0},
        {"erase 2", [](SwitchMaskSet& s) { s.eraseMask(2); }, {{1, 0}, {0, 0}}, 1},
    };
    for (const Step& step : steps)
    {
        SwitchMaskSet edited = set;
        step.edit(edited);
        EXPECT_EQ(edited.masks, step.masks) << step.what;
        EXPECT_EQ(edited.active, step.active) << step.what;
    }
    SwitchMaskSet one;
    one.children = 1;
    one.masks = {{false}};
    one.active = 0;
    one.eraseMask(0);
    EXPECT_EQ(one.masks.size(), 1u);
}

} // namespace switchpaneltest
