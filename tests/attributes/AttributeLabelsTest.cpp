// The attribute label of a panel widget, from its own label and its box's, and the
// object panel's labels as scripts name them.
#include <gtest/gtest.h>

#include "PanelLabels.h"

#include <attributes/AttributeGui.h>
#include <attributes/ObjectAttributeGui.h>

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Input.H>

#include <functional>
#include <memory>

namespace {

enum class Box
{
    WINDOW,    ///< directly in the window
    TAB_PAGE,  ///< a labelled page of a tab set
    UNLABELLED ///< a group without label
};

struct LabelCase
{
    const char* box; ///< the enclosing group's label; null: see `where`
    Box where;
    std::function<Fl_Widget*(const char*)> make;
    const char* label;
    const char* expected;
};

Fl_Widget* input(const char* label) { return new Fl_Input(0, 0, 10, 10, label); }
Fl_Widget* number(const char* label) { return new Fl_Value_Input(0, 0, 10, 10, label); }
Fl_Widget* check(const char* label) { return new Fl_Check_Button(0, 0, 10, 10, label); }
Fl_Widget* roundButton(const char* label) { return new Fl_Round_Button(0, 0, 10, 10, label); }
Fl_Widget* choice(const char* label) { return new Fl_Choice(0, 0, 10, 10, label); }

} // namespace

TEST(AttributeLabels, FollowTheRuleOfBoxPrefixColonAndBrackets)
{
    const LabelCase cases[] = {
        // The panels' own examples.
        {"General", Box::TAB_PAGE, input, "Name:", "Name"},
        {"Texture", Box::UNLABELLED, number, "Index:", "Texture Index"},
        {"Texture", Box::UNLABELLED, choice, "Layer:", "Texture Layer"},
        {"Texture", Box::UNLABELLED, number, "Multi-texture Effect:", "Multi-texture Effect"},
        {"Texture", Box::UNLABELLED, number, "Texture Mapping Index:", "Texture Mapping Index"},
        {"Coordinate", Box::UNLABELLED, number, "x:", "Coordinate x"},
        {"Texture Coordinate", Box::UNLABELLED, number, "u:", "Texture Coordinate u"},
        {"Texture Coordinate", Box::UNLABELLED, check, nullptr, "Texture Coordinate Enabled"},
        {"Coordinates", Box::TAB_PAGE, check, "Hard Edge", "Hard Edge"},
        {"Switch Range", Box::UNLABELLED, number, "Switch In (far range):", "Switch In"},
        {"LOD Center", Box::UNLABELLED, number, "x:", "LOD Center x"},
        {"LOD Center", Box::UNLABELLED, check, "Freeze LOD Center", "Freeze LOD Center"},
        {nullptr, Box::UNLABELLED, number, "Minimum X Rotation (Pitch) [deg]:", "Minimum X Rotation"},
        {nullptr, Box::UNLABELLED, check, "Child Enabled (mask 0, child 2)", "Child Enabled (mask 0, child 2)"},
        {"Animation", Box::UNLABELLED, number, "Loop Duration [s]:", "Animation Loop Duration"},
        // Edge cases.
        {nullptr, Box::WINDOW, input, "Name:", "Name"},
        {nullptr, Box::WINDOW, input, "Start: Time: ", "Start: Time"},
        {nullptr, Box::WINDOW, check, nullptr, ""},
        {nullptr, Box::UNLABELLED, check, nullptr, ""},
        {"Back Color", Box::UNLABELLED, roundButton, nullptr, "Back Color"},
        {"Masks", Box::UNLABELLED, check, "Child Enabled (mask 0, child 1)", "Masks Child Enabled"},
        {"texture", Box::UNLABELLED, number, "Multi-texture Effect:", "texture Multi-texture Effect"},
        {"Switch Range", Box::UNLABELLED, check, "Use Previous Slant Range", "Use Previous Slant Range"},
        {nullptr, Box::WINDOW, input, "   ", "   "},
        {nullptr, Box::WINDOW, input, " Lead  Inner  ", " Lead  Inner"},
        {nullptr, Box::WINDOW, input, "x)(y", "x)(y"},
        {nullptr, Box::WINDOW, input, "a) b (c", "a) b"},
        {nullptr, Box::WINDOW, input, "Size (a) [b] (c)", "Size"},
    };
    for (const LabelCase& c : cases)
    {
        Fl_Double_Window window(210, 630, "Panel");
        Fl_Widget* widget = nullptr;
        if (c.where == Box::WINDOW)
            widget = c.make(c.label);
        else if (c.where == Box::TAB_PAGE)
        {
            auto* tabs = new Fl_Tabs(0, 0, 200, 600);
            auto* page = new Fl_Group(0, 20, 200, 580, c.box);
            widget = c.make(c.label);
            page->end();
            tabs->end();
        }
        else
        {
            auto* outer = new Fl_Group(0, 0, 200, 600, "Outer"); // only the direct parent's label counts
            auto* box = new Fl_Group(0, 0, 200, 600, c.box);
            widget = c.make(c.label);
            box->end();
            outer->end();
        }
        window.end();
        EXPECT_EQ(AttributeGui::getAttributeLabel(widget), c.expected) << (c.box ? c.box : "-") << " / "
                                                                        << (c.label ? c.label : "(none)");
    }
    EXPECT_EQ(AttributeGui::getAttributeLabel(nullptr), "");
}

TEST(AttributeLabels, ObjectPanelExposesTheLabelsScriptsUse)
{
    ObjectAttributeGui panel;
    panel.build();
    const std::vector<std::string> expected = {"Name",        "Transparency",        "Flat Shaded",
                                               "Shadow",      "Illuminated",         "Display In Daylight",
                                               "Display At Dusk", "Display At Night"};
    EXPECT_EQ(attrtest::panelLabels(panel), expected);
    // The initial values: lit and shown at every time of day, opaque.
    EXPECT_EQ(panel.transparency->value(), 1.0);
    EXPECT_EQ(panel.illuminated->value(), 1);
    EXPECT_EQ(panel.flatShaded->value(), 0);
    EXPECT_EQ(panel.window->w(), 210);
    EXPECT_EQ(panel.window->h(), 630);
}
