// The DOF panel as its builder makes it: the attribute labels of its four pages, read
// from the built panel, the buttons that are no attributes, and what a panel without
// a tool does. No display: the panel is built, never shown.
// Before the toolkit headers: X11 defines names that the test library uses.
#include <gtest/gtest.h>

#include "PanelLabels.h"

#include <attributes/AttributeFields.h>
#include <attributes/AttributePanels.h>
#include <attributes/DofAttributeGui.h>

#include <selection/Selection.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Input.H>

#include <cmath>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace dofpaneltest {

TEST(DofPanel, ItsLabelsAreTheDofTableOnFourPages)
{
    auto panel = std::make_unique<DofAttributeGui>();
    panel->build();
    std::vector<std::string> expected = {"Name"};
    for (const char* point : {"Origin", "Point On X Axis", "Point In XY Plane"})
        for (const char* axis : {" X", " Y", " Z"}) expected.push_back(std::string(point) + axis);
    for (const char* option : {"Show Coordinate System", "Use Current Translation", "Use Current Rotation"})
        expected.push_back(option);
    for (const char* page : {"", " Rotation", " Scale"})
    {
        for (const char* block : {"Minimum", "Current", "Maximum", "Increment"})
            for (const char* axis : {"X", "Y", "Z"}) expected.push_back(std::string(block) + " " + axis + page);
        for (const char* axis : {"X", "Y", "Z"}) expected.push_back(std::string("Limit ") + axis + page);
    }
    EXPECT_EQ(attrtest::panelLabels(*panel), expected);

    Fl_Window* window = panel->getWindow();
    EXPECT_STREQ(window->label(), "DOF record");
    EXPECT_EQ(window->w(), 210);
    EXPECT_EQ(window->h(), 630);
    EXPECT_EQ(window->user_data(), panel.get());
    ASSERT_EQ(panel->getTabs(), panel->tabs);
    ASSERT_EQ(panel->tabs->children(), 4);
    const char* pages[] = {"General", "Translate", "Rotate", "Scale"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(panel->tabs->child(i)->label(), pages[i]);
    EXPECT_EQ(panel->tabs->value(), panel->tabs->child(0));
    EXPECT_EQ(panel->getApplyButton(), panel->apply);
    EXPECT_STREQ(panel->apply->label(), "Apply");
    // The labels as shown, with the parts the attribute names drop.
    EXPECT_STREQ(panel->values[DofAttributeGui::ROTATE][DofAttributeGui::MINIMUM][1]->label(),
                 "Minimum Y Rotation (Roll) [deg]:");
    EXPECT_STREQ(panel->limits[DofAttributeGui::ROTATE][2]->label(), "Limit Z Rotation (Yaw)");
    EXPECT_EQ(panel->points[DofAttributeGui::ORIGIN][0]->maximum(), 100000000);
    EXPECT_EQ(panel->values[DofAttributeGui::SCALE][DofAttributeGui::INCREMENT][2]->maximum(), 65536);
    for (int point = 0; point < DofAttributeGui::POINT_COUNT; ++point)
    {
        EXPECT_STREQ(panel->fromPivot[point]->label(), "Get From Pivot");
        EXPECT_STREQ(panel->picks[point]->label(), "Pick...");
        EXPECT_EQ(panel->picks[point]->w(), 75);
    }
    // A new DOF record's display options.
    EXPECT_FALSE(panel->showCoordinateSystem->value());
    EXPECT_TRUE(panel->useCurrentTranslation->value());
    EXPECT_FALSE(panel->useCurrentTranslation->active());
}

TEST(DofPanel, WithoutAToolThePickButtonsStillExcludeEachOther)
{
    auto panel = std::make_unique<DofAttributeGui>();
    panel->build();
    panel->picks[0]->value(1);
    panel->picks[0]->do_callback();
    panel->picks[2]->value(1);
    panel->picks[2]->do_callback();
    EXPECT_EQ(panel->pressedPick(), DofAttributeGui::XY_PLANE_POINT);
    EXPECT_FALSE(panel->picks[0]->value());
    // Pressed again: off, and the others stay off.
    panel->picks[2]->value(0);
    panel->picks[2]->do_callback();
    EXPECT_EQ(panel->pressedPick(), DofAttributeGui::POINT_COUNT);
    // The other callbacks do nothing without a tool.
    panel->fromPivot[0]->do_callback();
    panel->showCoordinateSystem->value(1);
    panel->showCoordinateSystem->do_callback();
    panel->points[0][0]->value(4);
    panel->points[0][0]->do_callback();
    EXPECT_FALSE(panel->useCurrentTranslation->active());
}

TEST(DofPanel, ThreePointsDefineAFrameOnlyApartAndOffOneLine)
{
    const osg::Vec3d o(1, 2, 3);
    EXPECT_TRUE(DofAttributeGui::definesFrame(o, {2, 2, 3}, {1, 3, 3}));
    EXPECT_FALSE(DofAttributeGui::definesFrame(o, o, {1, 3, 3})) << "x-axis point on the origin";
    EXPECT_FALSE(DofAttributeGui::definesFrame(o, {2, 2, 3}, o)) << "xy-plane point on the origin";
    EXPECT_FALSE(DofAttributeGui::definesFrame(o, {2, 2, 3}, {5, 2, 3})) << "on the x axis";
    EXPECT_FALSE(DofAttributeGui::definesFrame(o, {2, 2, 3}, {-7, 2, 3})) << "on the x axis, behind";
    const double nan = std::nan("");
    EXPECT_FALSE(DofAttributeGui::definesFrame(o, {nan, 2, 3}, {1, 3, 3}));
}

TEST(DofPanel, TheProgramsTableHasTheDofRow)
{
    const AttributePanelKind* kind = findAttributePanelKind(attributePanelKinds(), DOF_MODE, 0);
    ASSERT_NE(kind, nullptr);
    std::unique_ptr<AttributeGui> made(kind->build());
    EXPECT_EQ(typeid(*made), typeid(DofAttributeGui));
    EXPECT_NE(kind->fill, nullptr);
    EXPECT_NE(kind->fields, nullptr);
    EXPECT_EQ(kind->fields, &dofAttributeFields());
}

} // namespace dofpaneltest
