// The vertex panel as built (no display: widgets are made, never shown): the
// attribute labels its widgets expose, and what its check buttons and layer
// choice do without a tool.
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
#include <string>

namespace {

/// The widgets that are attributes: inputs and outputs, check and round buttons,
/// value inputs and outputs, choices and text editors (not plain buttons).
bool isAttribute(const Fl_Widget* widget)
{
    return dynamic_cast<const Fl_Input*>(widget) || dynamic_cast<const Fl_Check_Button*>(widget) ||
           dynamic_cast<const Fl_Round_Button*>(widget) || dynamic_cast<const Fl_Value_Input*>(widget) ||
           dynamic_cast<const Fl_Value_Output*>(widget) || dynamic_cast<const Fl_Choice*>(widget) ||
           dynamic_cast<const Fl_Text_Editor*>(widget);
}

/// Every attribute label under `widget`; those of a group with a "Layer:" choice also in `layered`.
void collectLabels(Fl_Widget* widget, std::set<std::string>& labels, std::set<std::string>& layered)
{
    if (isAttribute(widget))
    {
        const std::string label = AttributeGui::getAttributeLabel(widget);
        labels.insert(label);
        if (widget->parent() && AttributeTool::findLayerChoice(widget->parent())) layered.insert(label);
        return;
    }
    if (Fl_Group* group = widget->as_group())
        for (int i = 0; i < group->children(); ++i) collectLabels(group->child(i), labels, layered);
}

} // namespace

TEST(VertexPanel, ItsAttributeLabelsAreThoseOfTheVertexTable)
{
    VertexAttributeGui panel;
    panel.build();
    std::set<std::string> labels, layered;
    collectLabels(panel.getWindow(), labels, layered);
    EXPECT_EQ(labels, (std::set<std::string>{"Name", "Coordinate x", "Coordinate y", "Coordinate z",
                                             "Texture Coordinate u", "Texture Coordinate v",
                                             "Texture Coordinate Enabled", "Texture Coordinate Layer", "Normal i",
                                             "Normal j", "Normal k", "Normal Enabled", "Hard Edge", "Frozen Normal",
                                             "Color Index", "Color Intensity", "Color Red", "Color Green",
                                             "Color Blue"}));
    // Named once per layer: the texture coordinate frame, which holds the "Layer:" choice.
    EXPECT_EQ(layered, (std::set<std::string>{"Texture Coordinate u", "Texture Coordinate v",
                                              "Texture Coordinate Enabled", "Texture Coordinate Layer"}));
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
