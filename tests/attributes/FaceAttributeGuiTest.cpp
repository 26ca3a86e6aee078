// The polygon panel without a tool: its labels against the table scripts use, the
// built widgets' initial state, and that a panel without a tool changes nothing.
#include "PanelLabels.h"

#include <attributes/FaceAttributeGui.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Input.H>

#include <gtest/gtest.h>

TEST(FaceAttributeGui, ExposesTheLabelsScriptsUseWithTheTextureFrameOncePerLayer)
{
    FaceAttributeGui panel;
    panel.build();
    const std::vector<std::string> expected = {
        // General
        "Name", "IR Color Code", "IR Material Code", "Feature ID", "Surface Material Code", "Terrain", "Footprint",
        "Replications",
        // Drawing
        "Draw Mode", "Light Mode", "Billboard/Alpha", "Line Style", "Transparency", "Textured Polygon White",
        "Hidden",
        // Color (the box's own spelling)
        "Primary Color Index", "Primary Color Intensity", "Primary Color Red", "Primary Color Green",
        "Primary Color Blue", "Seondary Color Index", "Seondary Color Intensity", "Seondary Color Red",
        "Seondary Color Green", "Seondary Color Blue",
        // Surface
        "Texture Index *", "Texture Layer *", "Multi-texture Effect *", "Multi-texture Data *",
        "Texture Mapping Index *", "Detail Texture Index", "Material Index", "Shader Index"};
    EXPECT_EQ(attrtest::panelLabels(panel), expected);
}

TEST(FaceAttributeGui, IsBuiltAsTheWindowConventionsSay)
{
    FaceAttributeGui panel;
    Fl_Double_Window* window = panel.build();
    ASSERT_EQ(window, panel.getWindow());
    EXPECT_STREQ(window->label(), "Polygon record");
    EXPECT_EQ(window->w(), 210);
    EXPECT_EQ(window->h(), 630);
    EXPECT_EQ(window->user_data(), static_cast<AttributeGui*>(&panel));
    ASSERT_EQ(panel.tabs->children(), 4);
    const char* pages[4] = {"General", "Drawing", "Color", "Surface"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(panel.tabs->child(i)->label(), pages[i]);
    EXPECT_EQ(panel.tabs->value(), panel.tabs->child(0));
    EXPECT_EQ(panel.getApplyButton(), panel.applyButton);
    EXPECT_EQ(panel.getLayerChoice(), panel.layer);
    EXPECT_EQ(panel.getTabs(), panel.tabs);
    EXPECT_FALSE(panel.applyButton->active());
    EXPECT_EQ(panel.applyButton->x(), 130);
    EXPECT_EQ(panel.applyButton->y(), 605);
    EXPECT_EQ(panel.layer->size(), 9); // eight items and the end mark
    EXPECT_STREQ(panel.layer->text(7), "Layer 7");
    EXPECT_STREQ(panel.billboard->text(3), "Point / Alpha");
    EXPECT_FALSE(panel.textureEffect->active());
    EXPECT_FALSE(panel.textureData->active());
    EXPECT_EQ(panel.transparency->value(), 1.0);
    for (Fl_Value_Input* field : {panel.textureIndex, panel.mappingIndex, panel.detailIndex, panel.materialIndex,
                                  panel.shaderIndex, panel.primary.index, panel.secondary.index})
        EXPECT_EQ(field->value(), -1);
    EXPECT_EQ(panel.primary.swatch->w(), 55);
    EXPECT_EQ(panel.texturePreview->w(), 68);
    EXPECT_EQ(panel.materialPreview->w(), 54);
    EXPECT_STREQ(panel.replications->tooltip(), "Number of times this polygon should be replicated");
}

TEST(FaceAttributeGui, WithoutAToolEditsAndApplyDoNothing)
{
    FaceAttributeGui panel;
    panel.build();
    panel.hidden->value(1);
    panel.hidden->do_callback();
    panel.layer->value(3);
    panel.layer->do_callback();
    panel.primary.index->value(4);
    panel.primary.index->do_callback();
    panel.applyButton->do_callback();
    EXPECT_FALSE(panel.applyButton->active());
    EXPECT_FALSE(panel.textureEffect->active());
    EXPECT_EQ(panel.primary.red->value(), 0);
    // A preview image is the panel's: replaced and freed with its tooltip.
    static uchar pixels[3] = {255, 0, 0};
    panel.setPreview(panel.texturePreview, new Fl_RGB_Image(pixels, 1, 1, 3), "a.rgb");
    EXPECT_STREQ(panel.texturePreview->tooltip(), "a.rgb");
    panel.clearPreviews();
    EXPECT_EQ(panel.texturePreview->image(), nullptr);
    EXPECT_EQ(panel.texturePreview->tooltip(), nullptr);
}
