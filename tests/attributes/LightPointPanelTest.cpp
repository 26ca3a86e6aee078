// The inline light point panel as its builder makes it: the attribute label of every
// value widget, read from the built panel, what the panel shows before a fill, and
// its row in the program's table. No display: the panel is built, never shown.
// gtest before the toolkit headers, which bring X11's macros (None).
#include <gtest/gtest.h>

#include "PanelLabels.h"

#include <attributes/AttributePanels.h>
#include <attributes/LightPointAttributeGui.h>

#include <selection/Selection.h>

#include <fltapi/LightPointRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Input.H>

#include <algorithm>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace lppaneltest {

std::unique_ptr<LightPointAttributeGui> builtLightPointPanel()
{
    auto panel = std::make_unique<LightPointAttributeGui>();
    panel->build();
    return panel;
}

std::vector<std::string> lightPointItemsOf(const Fl_Choice* choice)
{
    std::vector<std::string> items;
    for (int i = 0; i < choice->size() - 1; ++i) items.push_back(choice->menu()[i].label());
    return items;
}

TEST(LightPointPanel, TheLabelsAreTheLightPointRowOfTheScriptTable)
{
    auto panel = builtLightPointPanel();
    const std::vector<std::string> labels = attrtest::panelLabels(*panel);
    // In the order the builder makes the widgets, page by page.
    EXPECT_EQ(labels,
              (std::vector<std::string>{
                  "Name", "Display Mode", "Feature ID", "Surface Material Code", "Front Intensity", "Back Intensity",
                  "Back Color Enabled", "Back Color Index", "Back Color Intensity", "Display In Daylight",
                  "Display At Dusk", "Display At Night", "Replications", "Directional Type", "Horizontal Lobe Angle",
                  "Vertical Lobe Angle", "Lobe Roll Angle", "Falloff Exponent", "Ambient Intensity", "Period",
                  "Phase Delay", "Enabled Period", "Rotation Axis i", "Rotation Axis j", "Rotation Axis k", "Flashing",
                  "Rotating", "Counter Clockwise", "Significance", "Drawing Order", "Minimum Defocus",
                  "Maximum Defocus", "Proximity Occulting", "Quality", "Perspective Mode", "Transparent Pixel Size",
                  "Transparent Falloff Exponent", "Transparent Scale", "Transparent Clamp", "Minimum Pixel Size",
                  "Maximum Pixel Size", "Actual Size", "Range Mode", "Reflective Only", "Randomize Intensity",
                  "Fading", "Fog Punch", "Fog Scale", "Fog Intensity", "Size Difference Threshold"}));
    // The script table's row: strings, booleans, numbers.
    std::vector<std::string> row = {
        "Name", "Display Mode", "Directional Type", "Quality", "Range Mode", "Randomize Intensity",
        "Back Color Enabled", "Display In Daylight", "Display At Dusk", "Display At Night", "Flashing", "Rotating",
        "Counter Clockwise", "Proximity Occulting", "Perspective Mode", "Reflective Only", "Fading", "Fog Punch",
        "Feature ID", "Surface Material Code", "Front Intensity", "Back Intensity", "Back Color Index",
        "Back Color Intensity", "Replications", "Horizontal Lobe Angle", "Vertical Lobe Angle", "Lobe Roll Angle",
        "Falloff Exponent", "Ambient Intensity", "Period", "Phase Delay", "Enabled Period", "Rotation Axis i",
        "Rotation Axis j", "Rotation Axis k", "Significance", "Drawing Order", "Minimum Defocus", "Maximum Defocus",
        "Transparent Pixel Size", "Transparent Falloff Exponent", "Transparent Scale", "Transparent Clamp",
        "Minimum Pixel Size", "Maximum Pixel Size", "Actual Size", "Fog Scale", "Fog Intensity",
        "Size Difference Threshold"};
    std::vector<std::string> sorted = labels;
    std::sort(sorted.begin(), sorted.end());
    std::sort(row.begin(), row.end());
    EXPECT_EQ(sorted, row);

    EXPECT_EQ(lightPointItemsOf(panel->displayMode), (std::vector<std::string>{"Raster", "Calligraphic", "Either"}));
    EXPECT_EQ(lightPointItemsOf(panel->directionalType),
              (std::vector<std::string>{"Omnidirectional", "Unidirectional", "Bidirectional"}));
    EXPECT_EQ(lightPointItemsOf(panel->quality), (std::vector<std::string>{"Low", "Medium", "High"}));
    EXPECT_EQ(lightPointItemsOf(panel->rangeMode), (std::vector<std::string>{"Depth Buffer", "Slant Range"}));
    EXPECT_EQ(lightPointItemsOf(panel->randomizeIntensity),
              (std::vector<std::string>{"Off", "Low", "Medium", "High"}));
}

TEST(LightPointPanel, ABuiltPanelShowsItsStartingValuesOnFivePages)
{
    auto panel = builtLightPointPanel();
    Fl_Window* window = panel->getWindow();
    EXPECT_STREQ(window->label(), "Light point record");
    EXPECT_EQ(window->w(), 210);
    EXPECT_EQ(window->h(), 630);
    EXPECT_EQ(window->user_data(), static_cast<AttributeGui*>(panel.get()));
    EXPECT_EQ(panel->getApplyButton(), panel->apply);
    EXPECT_STREQ(panel->apply->label(), "Apply");
    ASSERT_EQ(panel->getTabs(), panel->tabs);
    ASSERT_EQ(panel->tabs->children(), 5);
    const char* const pages[] = {"General", "Direction", "Anim", "Callig", "Misc"};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(panel->tabs->child(i)->label(), pages[i]);
    EXPECT_EQ(panel->tabs->value(), panel->tabs->child(0));

    EXPECT_EQ(panel->backColorIndex->value(), -1);
    EXPECT_EQ(panel->backColorIndex->minimum(), -1);
    EXPECT_EQ(panel->backColorIndex->maximum(), 1023);
    EXPECT_EQ(panel->backColorIntensity->maximum(), 127);
    EXPECT_EQ(panel->rotationAxis[2]->value(), 1);
    EXPECT_EQ(panel->rotationAxis[0]->minimum(), -32767);
    EXPECT_EQ(panel->maximumDefocus->value(), 1);
    EXPECT_EQ(panel->replications->maximum(), 65536);
    EXPECT_EQ(panel->horizontalLobeAngle->maximum(), 360);
    EXPECT_EQ(panel->frontIntensity->maximum(), 1);
    EXPECT_STREQ(panel->replications->tooltip(), "Number of times this light point should be replicated");
    for (Fl_Check_Button* on : {panel->displayAtDusk, panel->displayAtNight, panel->perspectiveMode, panel->fading,
                                panel->fogPunch})
        EXPECT_EQ(on->value(), 1) << on->label();
    for (Fl_Check_Button* off : {panel->displayInDaylight, panel->flashing, panel->reflectiveOnly})
        EXPECT_EQ(off->value(), 0) << off->label();
    EXPECT_EQ(panel->backColorSwatch->w(), 55);
    EXPECT_EQ(panel->backColorSwatch->h(), 55);
    EXPECT_EQ(panel->name->when(), FL_WHEN_ENTER_KEY_ALWAYS);
}

TEST(LightPointPanel, TheBackColourCheckBoxTurnsItsFieldsOnAndOffAlsoWithoutATool)
{
    auto panel = builtLightPointPanel();
    Fl_Widget* const fields[] = {panel->backColorIndex, panel->backColorIntensity, panel->backColorSwatch};
    for (int on : {0, 1, 0})
    {
        panel->backColorEnabled->value(on);
        panel->backColorEnabled->do_callback();
        for (Fl_Widget* field : fields) EXPECT_EQ(field->active() != 0, on == 1) << on;
    }
}

TEST(LightPointPanel, TheProgramsTableGivesInlineLightPointsThisPanel)
{
    const AttributePanelKind* kind =
        findAttributePanelKind(attributePanelKinds(), LIGHTPOINT_MODE, fltapi::LightPointRecord::OPCODE);
    ASSERT_NE(kind, nullptr);
    ASSERT_NE(kind->fill, nullptr);
    ASSERT_NE(kind->fields, nullptr);
    std::unique_ptr<AttributeGui> made(kind->build());
    EXPECT_EQ(typeid(*made), typeid(LightPointAttributeGui));
}

} // namespace lppaneltest
