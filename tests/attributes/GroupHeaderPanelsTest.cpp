// The group and header panels as their builders make them: the attribute label of
// every value widget, read from the built panel, and what the panels show before a
// fill. No display: the panels are built, never shown.
#include "PanelLabels.h"

#include <attributes/AttributeGui.h>
#include <attributes/AttributePanels.h>
#include <attributes/GroupAttributeGui.h>
#include <attributes/HeaderAttributeGui.h>
#include <attributes/HeaderAttributes.h>

#include <selection/Selection.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Value_Output.H>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace grouphdrpanelstest {

template <class Panel>
std::unique_ptr<Panel> built()
{
    auto panel = std::make_unique<Panel>();
    panel->build();
    return panel;
}

std::vector<std::string> itemsOf(const Fl_Choice* choice)
{
    std::vector<std::string> items;
    for (int i = 0; i < choice->size() - 1; ++i) items.push_back(choice->menu()[i].label());
    return items;
}


TEST(GroupHeaderPanels, TheGroupPanelsLabelsAreTheGroupTable)
{
    auto panel = built<GroupAttributeGui>();
    EXPECT_EQ(attrtest::panelLabels(*panel), (std::vector<std::string>{"Name", "Replications", "Animation Sequence", "Animation Loop Count",
                                                "Animation Loop Duration", "Animation Last Frame Duration",
                                                "Animation Swing"}));
    Fl_Window* window = panel->getWindow();
    EXPECT_STREQ(window->label(), "Group record");
    EXPECT_EQ(window->w(), 210);
    EXPECT_EQ(window->h(), 630);
    EXPECT_EQ(window->user_data(), panel.get());
    EXPECT_EQ(panel->getApplyButton(), panel->apply);
    EXPECT_STREQ(panel->apply->label(), "Apply");
    EXPECT_EQ(panel->apply->x(), 130);
    EXPECT_EQ(panel->apply->y(), 605);
    EXPECT_STREQ(panel->replications->tooltip(), "Number of times this group should be replicated");
    EXPECT_EQ(itemsOf(panel->sequence), (std::vector<std::string>{"None", "Forward", "Backward"}));
    EXPECT_EQ(panel->replications->maximum(), 65536);
    // Text and number fields report Enter, also on an unchanged value.
    EXPECT_EQ(panel->name->when(), FL_WHEN_ENTER_KEY_ALWAYS);
    EXPECT_EQ(panel->loopDuration->when(), FL_WHEN_ENTER_KEY_ALWAYS);
}

TEST(GroupHeaderPanels, TheSequenceChoiceActivatesTheLoopFieldsAlsoWithoutATool)
{
    auto panel = built<GroupAttributeGui>();
    Fl_Widget* const loopWidgets[] = {panel->loopCount, panel->loopDuration, panel->lastFrameDuration, panel->swing};
    for (Fl_Widget* w : loopWidgets) EXPECT_FALSE(w->active()) << w->label() << ": inactive when built";
    for (int item : {1, 2, 0, -1})
    {
        panel->sequence->value(item);
        panel->sequence->do_callback();
        for (Fl_Widget* w : loopWidgets) EXPECT_EQ(w->active() != 0, item == 1 || item == 2) << item << " " << w->label();
    }
}

TEST(GroupHeaderPanels, TheHeaderPanelsLabelsAreTheHeaderTable)
{
    auto panel = built<HeaderAttributeGui>();
    // Read-only fields in brackets.
    EXPECT_EQ(attrtest::panelLabels(*panel),
              (std::vector<std::string>{
                  "Name", "Coordinate Units", "[Revision Date]", "[Format Version]", "[Database Version]",
                  "Save Vertex Normals", "New Textured Polygon White", "RGB Mode", "[Next IDs Polygon]",
                  "[Next IDs Object]", "[Next IDs Group]", "[Next IDs LOD]", "[Next IDs DOF]", "[Next IDs Switch]",
                  "[Next IDs Light Point]", "[Next IDs Light Source]", "[Next IDs Light Point System]", "Projection Type",
                  "Earth Ellipsoid Model", "UTM Zone", "SW Corner Latitude", "NE Corner Latitude", "Origin Latitude",
                  "SW Corner Longitude", "NE Corner Longitude", "Origin Longitude", "SW Database Coordinate X",
                  "SW Database Coordinate Y", "Database Offset X", "Database Offset Y"}));
    ASSERT_NE(panel->getTabs(), nullptr);
    ASSERT_EQ(panel->tabs->children(), 2);
    EXPECT_STREQ(panel->tabs->child(0)->label(), "General");
    EXPECT_STREQ(panel->tabs->child(1)->label(), "Projection");
    EXPECT_EQ(panel->tabs->value(), panel->tabs->child(0));
    EXPECT_EQ(panel->getApplyButton(), panel->apply);
    EXPECT_EQ(itemsOf(panel->units), (std::vector<std::string>{"Meters", "Kilometers", "Feet", "Inches", "Nautical Miles"}));
    EXPECT_EQ(itemsOf(panel->projection), (std::vector<std::string>{"Flat Earth", "Trapezoidal", "Round Earth",
                                                                    "Lambert", "UTM", "Geodetic", "Geocentric"}));
    EXPECT_EQ(itemsOf(panel->ellipsoid),
              (std::vector<std::string>{"WGS 1984", "WGS 1972", "Bessel", "Clarke 1866", "NAD 1927"}));
    // Not filled: 60 in UTM Zone, 0 in every other value field.
    EXPECT_EQ(panel->utmZone->value(), 60);
    for (Fl_Value_Input* field :
         {panel->southwestLatitude, panel->northeastLatitude, panel->originLatitude, panel->southwestLongitude,
          panel->northeastLongitude, panel->originLongitude, panel->southwestX, panel->southwestY, panel->offsetX,
          panel->offsetY})
        EXPECT_EQ(field->value(), 0) << field->label();
    EXPECT_EQ(panel->southwestX->maximum(), 10000000);
    EXPECT_EQ(panel->utmZone->minimum(), -60);
}

TEST(GroupHeaderPanels, TheFormatVersionIsShownWithFourDigitsFromRevisionThousand)
{
    EXPECT_EQ(attributes::formatVersionText(1620), "16.20");
    EXPECT_EQ(attributes::formatVersionText(1570), "15.70");
    EXPECT_EQ(attributes::formatVersionText(1000), "10.00");
    EXPECT_EQ(attributes::formatVersionText(142), "142");
}

TEST(GroupHeaderPanels, TheProgramsTableHasTheGroupAndHeaderRows)
{
    for (int mode : {GROUP_MODE, HEADER_MODE})
    {
        const AttributePanelKind* kind = findAttributePanelKind(attributePanelKinds(), mode, 0);
        ASSERT_NE(kind, nullptr) << mode;
        std::unique_ptr<AttributeGui> made(kind->build());
        EXPECT_EQ(typeid(*made), mode == GROUP_MODE ? typeid(GroupAttributeGui) : typeid(HeaderAttributeGui));
    }
}

} // namespace grouphdrpanelstest
