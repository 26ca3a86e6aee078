// The vertex panel as built (no display: widgets are made, never shown): the
// attribute labels its widgets expose, and what its check buttons and layer
// choice do without a tool.
#include "PanelLabels.h"

#include <attributes/AttributeGui.h>
#include <attributes/AttributeTool.h>
#include <attributes/VertexAttributeGui.h>

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Value_Output.H>

#include <gtest/gtest.h>

#include <set>
#include <vector>
#include <string>

TEST(VertexPanel, ItsAttributeLabelsAreThoseOfTheVertexTable)
{
    VertexAttributeGui panel;
    panel.build();
    // In the order of the pages; " *": named once per layer (the frame holds the "Layer:"
    // choice); in brackets: read-only.
    const std::vector<std::string> labels = attrtest::panelLabels(panel);
    EXPECT_EQ(std::multiset<std::string>(labels.begin(), labels.end()),
              (std::multiset<std::string>{"[Name]", "Coordinate x", "Coordinate y", "Coordinate z",
                                          "Texture Coordinate u *", "Texture Coordinate v *",
                                          "Texture Coordinate Enabled *", "Texture Coordinate Layer *", "Normal i",
                                          "Normal j", "Normal k", "Normal Enabled", "Hard Edge", "Frozen Normal",
                                          "Color Index", "Color Intensity", "Color Red", "Color Green",
                                          "Color Blue"}));
    // Window, title and pages as the panel is known by.
    EXPECT_STREQ(panel.getWindow()->label(), "Vertex record");
    ASSERT_EQ(panel.getTabs()->children(), 2);
    EXPECT_STREQ(panel.getTabs()->child(0)->label(), "Coordinates");
    EXPECT_STREQ(panel.getTabs()->child(1)->label(), "Color");
    EXPECT_EQ(panel.getLayerChoice()->size() - 1, 8);
    EXPECT_FALSE(panel.getApplyButton()->active());
}

TEST(VertexPanel, TheChecksSwitchTheirFieldsAlsoWithoutATool)
{
    VertexAttributeGui panel;
    panel.build();
    ASSERT_EQ(panel.tool, nullptr);
    panel.normalEnabled->value(0);
    panel.normalEnabled->do_callback();
    for (Fl_Widget* field : {static_cast<Fl_Widget*>(panel.i), static_cast<Fl_Widget*>(panel.j),
                             static_cast<Fl_Widget*>(panel.k), static_cast<Fl_Widget*>(panel.frozenNormal)})
        EXPECT_FALSE(field->active());
    panel.normalEnabled->value(1);
    panel.normalEnabled->do_callback();
    EXPECT_TRUE(panel.frozenNormal->active());

    panel.textureEnabled->value(0);
    panel.textureEnabled->do_callback();
    EXPECT_FALSE(panel.u->active());
    EXPECT_FALSE(panel.v->active());
    panel.textureEnabled->value(1);
    panel.textureEnabled->do_callback();
    EXPECT_TRUE(panel.u->active());
    // Nothing to mark without a tool: Apply stays off.
    EXPECT_FALSE(panel.getApplyButton()->active());
}
