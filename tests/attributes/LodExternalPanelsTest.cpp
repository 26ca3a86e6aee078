// The LOD and external reference panels as their builders make them: the attribute
// label of every value widget, read from the built panel, and what the panels show
// before a fill. No display: the panels are built, never shown.
#include <gtest/gtest.h>

#include "PanelLabels.h"

#include <attributes/AttributePanels.h>
#include <attributes/ExternalAttributeGui.h>
#include <attributes/LodAttributeGui.h>

#include <selection/Selection.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Value_Input.H>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace lodextpanelstest {

template <class Panel>
std::unique_ptr<Panel> built()
{
    auto panel = std::make_unique<Panel>();
    panel->build();
    return panel;
}

TEST(LodExternalPanels, TheLodPanelsLabelsAreTheLodTable)
{
    auto panel = built<LodAttributeGui>();
    // "Switch Range" adds no prefix; "LOD Center" does, but not to "Freeze LOD Center".
    EXPECT_EQ(attrtest::panelLabels(*panel),
              (std::vector<std::string>{"Name", "Switch In", "Switch Out", "Transition", "Use Previous Slant Range",
                                        "Additive LODs Below", "LOD Center x", "LOD Center y", "LOD Center z",
                                        "Freeze LOD Center"}));
    Fl_Window* window = panel->getWindow();
    EXPECT_STREQ(window->label(), "LOD record");
    EXPECT_EQ(window->w(), 210);
    EXPECT_EQ(window->h(), 630);
    EXPECT_EQ(window->user_data(), panel.get());
    EXPECT_EQ(panel->getApplyButton(), panel->apply);
    EXPECT_EQ(panel->apply->x(), 130);
    EXPECT_EQ(panel->apply->y(), 605);
    // Not filled: 1000000 switch-in, 100 transition, 0 elsewhere; the ranges offered.
    EXPECT_EQ(panel->switchIn->value(), 1000000);
    EXPECT_EQ(panel->transition->value(), 100);
    for (Fl_Value_Input* field : {panel->switchOut, panel->centerX, panel->centerY, panel->centerZ})
    {
        EXPECT_EQ(field->value(), 0) << field->label();
        EXPECT_EQ(field->maximum(), 100000000) << field->label();
    }
    // Without a tool, Get From Pivot does nothing.
    Fl_Button* fromPivot = nullptr;
    for (int i = 0; i < panel->freezeCenter->parent()->children(); ++i)
        if (Fl_Widget* w = panel->freezeCenter->parent()->child(i); w->label() && std::string(w->label()) == "Get From Pivot")
            fromPivot = dynamic_cast<Fl_Button*>(w);
    ASSERT_NE(fromPivot, nullptr);
    EXPECT_STREQ(fromPivot->parent()->label(), "LOD Center");
    fromPivot->do_callback();
    EXPECT_EQ(panel->centerX->value(), 0);
}

TEST(LodExternalPanels, TheExternalPanelsLabelsAreTheExternalTable)
{
    auto panel = built<ExternalAttributeGui>();
    EXPECT_EQ(attrtest::panelLabels(*panel),
              (std::vector<std::string>{"Filename", "Use External Color Palette", "Use External Material Palette",
                                        "Use External Texture Palette", "Use External Line Style Palette",
                                        "Use External Sound Palette", "Use External Light Source Palette",
                                        "Use External Light Point Palette", "Use External Shader Palette"}));
    Fl_Window* window = panel->getWindow();
    EXPECT_STREQ(window->label(), "External Record");
    EXPECT_EQ(window->w(), 210);
    EXPECT_EQ(window->h(), 630);
    EXPECT_EQ(window->user_data(), panel.get());
    EXPECT_EQ(panel->getApplyButton(), panel->apply);
    EXPECT_STREQ(panel->browse->label(), "...");
    EXPECT_STREQ(panel->browse->tooltip(), "Browse...");
    // As built, Enter reports a changed path only.
    EXPECT_EQ(panel->filename->when(), FL_WHEN_ENTER_KEY);
}

TEST(LodExternalPanels, TheProgramsTableHasTheLodAndExternalRows)
{
    for (int mode : {LOD_MODE, EXTERNAL_MODE})
    {
        const AttributePanelKind* kind = findAttributePanelKind(attributePanelKinds(), mode, 0);
        ASSERT_NE(kind, nullptr) << mode;
        std::unique_ptr<AttributeGui> made(kind->build());
        EXPECT_EQ(typeid(*made), mode == LOD_MODE ? typeid(LodAttributeGui) : typeid(ExternalAttributeGui));
        EXPECT_NE(kind->fill, nullptr);
        EXPECT_NE(kind->fields, nullptr);
    }
}

} // namespace lodextpanelstest
