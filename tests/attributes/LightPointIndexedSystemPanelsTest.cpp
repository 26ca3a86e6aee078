// The indexed light point and light point system panels as their builders make them:
// the attribute label of every value widget, read from the built panel, what they show
// before a fill, and their rows in the program's table. No display: built, never shown.
// Before the toolkit headers: X11 defines names (None, Bool) that gtest uses.
#include <gtest/gtest.h>

#include "PanelLabels.h"

#include <attributes/AttributePanels.h>
#include <attributes/IndexedLightPointAttributeGui.h>
#include <attributes/LightPointSystemAttributeGui.h>

#include <selection/Selection.h>

#include <fltapi/LightPointRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Value_Input.H>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace lpidxpanelstest {

template <class Panel>
std::unique_ptr<Panel> builtPanel()
{
    auto panel = std::make_unique<Panel>();
    panel->build();
    return panel;
}

TEST(LightPointIndexedSystemPanels, TheIndexedPanelsLabelsAreTheIndexedLightPointTable)
{
    auto panel = builtPanel<IndexedLightPointAttributeGui>();
    // The two name outputs have no label and no attribute name.
    EXPECT_EQ(attrtest::panelLabels(*panel), (std::vector<std::string>{"Name", "Appearance Index", "Animation Index",
                                                                       "Calligraphic Draw Order", "Replications"}));
    Fl_Window* window = panel->getWindow();
    EXPECT_STREQ(window->label(), "Indexed ligt point record");
    EXPECT_EQ(window->w(), 210);
    EXPECT_EQ(window->h(), 630);
    EXPECT_EQ(window->user_data(), static_cast<AttributeGui*>(panel.get()));
    EXPECT_EQ(panel->getApplyButton(), panel->apply);
    EXPECT_STREQ(panel->apply->label(), "Apply");
    EXPECT_EQ(panel->apply->y(), 602);
    EXPECT_STREQ(panel->replications->tooltip(), "Number of times this light point should be replicated");
    // Not filled: no index, and no entry names.
    for (Fl_Value_Input* index : {panel->appearanceIndex, panel->animationIndex})
    {
        EXPECT_EQ(index->value(), -1) << index->label();
        EXPECT_EQ(index->minimum(), -1);
        EXPECT_EQ(index->maximum(), 1023);
        EXPECT_EQ(index->w(), 35);
    }
    for (Fl_Output* name : {panel->appearanceName, panel->animationName})
    {
        EXPECT_STREQ(name->value(), "");
        EXPECT_EQ(name->box(), FL_FLAT_BOX);
        EXPECT_EQ(name->color(), 49u);
        EXPECT_EQ(name->w(), 100);
    }
    // Beside their indexes.
    EXPECT_EQ(panel->appearanceName->y(), panel->appearanceIndex->y());
    EXPECT_GE(panel->appearanceName->x(), panel->appearanceIndex->x() + panel->appearanceIndex->w());
    EXPECT_EQ(panel->animationName->y(), panel->animationIndex->y());
    EXPECT_EQ(panel->drawOrder->maximum(), 65536);
    EXPECT_EQ(panel->replications->maximum(), 65536);
    // Without a tool the index callbacks do nothing (and do not fail).
    panel->appearanceIndex->value(3);
    panel->appearanceIndex->do_callback();
    EXPECT_STREQ(panel->appearanceName->value(), "");
}

TEST(LightPointIndexedSystemPanels, TheSystemPanelsLabelsAreTheLightPointSystemTable)
{
    auto panel = builtPanel<LightPointSystemAttributeGui>();
    EXPECT_EQ(attrtest::panelLabels(*panel),
              (std::vector<std::string>{"Name", "Intensity", "Enabled", "Animation State"}));
    Fl_Window* window = panel->getWindow();
    EXPECT_EQ(window->label(), nullptr);
    EXPECT_EQ(window->w(), 210);
    EXPECT_EQ(window->h(), 630);
    EXPECT_EQ(panel->getApplyButton(), panel->apply);
    EXPECT_EQ(panel->apply->y(), 605);
    EXPECT_EQ(panel->intensity->value(), 1);
    EXPECT_EQ(panel->intensity->minimum(), 0);
    EXPECT_EQ(panel->intensity->maximum(), 1);
    ASSERT_EQ(panel->animationState->size(), 4);
    EXPECT_STREQ(panel->animationState->text(0), "Off");
    EXPECT_STREQ(panel->animationState->text(1), "On");
    EXPECT_STREQ(panel->animationState->text(2), "Random");
    // Shown below the choice.
    EXPECT_GT(panel->enabled->y(), panel->animationState->y());
}

TEST(LightPointIndexedSystemPanels, TheProgramsTableHasTheIndexedLightPointAndSystemRows)
{
    const AttributePanelKind* indexed =
        findAttributePanelKind(attributePanelKinds(), LIGHTPOINT_MODE, fltapi::IndexedLightPointRecord::OPCODE);
    ASSERT_NE(indexed, nullptr);
    std::unique_ptr<AttributeGui> made(indexed->build());
    EXPECT_EQ(typeid(*made), typeid(IndexedLightPointAttributeGui));
    EXPECT_TRUE(indexed->fill && indexed->fields);

    const AttributePanelKind* system = findAttributePanelKind(attributePanelKinds(), LIGHTPOINTSYSTEM_MODE, 0);
    ASSERT_NE(system, nullptr);
    made.reset(system->build());
    EXPECT_EQ(typeid(*made), typeid(LightPointSystemAttributeGui));
    // Inline light points are not shown in the indexed panel.
    const AttributePanelKind* inlined =
        findAttributePanelKind(attributePanelKinds(), LIGHTPOINT_MODE, fltapi::LightPointRecord::OPCODE);
    EXPECT_NE(inlined, indexed);
}

} // namespace lpidxpanelstest
