// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_FACEATTRIBUTEGUI
#define ZELK_ATTRIBUTES_FACEATTRIBUTEGUI 1

#include <attributes/AttributeGui.h>

#include <string>

class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Double_Window;
class Fl_Group;
class Fl_Image;
class Fl_Input;
class Fl_Tabs;
class Fl_Value_Input;
class Fl_Widget;
class ModelBase;

/// The attribute panel of polygons (face records): the window "Polygon record" with
/// the pages "General", "Drawing", "Color" and "Surface". The attribute tool fills
/// it through the polygon field table (`faceAttributeFields`); the panel lays out the
/// widgets and keeps its own reactions: swatches, previews and the texture layer.
///
/// The panel owns the images of its four preview buttons and the tooltip texts of
/// the texture, texture mapping and detail texture buttons.
class FaceAttributeGui : public AttributeGui
{
public:
    FaceAttributeGui() = default;
    ~FaceAttributeGui() override;

    /// Makes the window and every widget; called once, with `tool` already set.
    Fl_Double_Window* build();
    Fl_Window* getWindow() override;
    Fl_Button* getApplyButton() override { return applyButton; }
    Fl_Tabs* getTabs() override { return tabs; }
    Fl_Choice* getLayerChoice() override { return layer; }

    /// One colour frame ("Primary Color" or "Seondary Color").
    struct ColorFrame
    {
        Fl_Value_Input* index = nullptr;
        Fl_Value_Input* intensity = nullptr;
        Fl_Value_Input* red = nullptr;
        Fl_Value_Input* green = nullptr;
        Fl_Value_Input* blue = nullptr;
        Fl_Button* swatch = nullptr;
    };

    // What the callbacks do; each does nothing without a tool unless said otherwise.
    /// A colour field changed: the swatches follow the document's colour mode, then
    /// the field is marked changed.
    void onColorFieldChanged(Fl_Widget* field);
    /// The swatch buttons: the colour chooser (packed-colour documents) or the colour
    /// palette as a picker. They set their fields also without a tool.
    void pickPrimaryColor();
    void pickSecondaryColor();
    /// The preview buttons: the palette of the field as a picker. They set their
    /// field also without a tool.
    void pickTexture();
    void pickTextureMapping();
    void pickDetailTexture();
    void pickMaterial();

    /// Puts `image` (now owned by the panel; null for none) and a copy of `tooltip`
    /// (none when empty) on a preview button, freeing what it showed before.
    void setPreview(Fl_Button* button, Fl_Image* image, const std::string& tooltip);
    /// Takes image and tooltip off a preview button.
    void clearPreview(Fl_Button* button) { setPreview(button, nullptr, std::string()); }
    /// Removes the images (and tooltips) of all four preview buttons.
    void clearPreviews();

    // What the panel's fields refresh; they need the panel's tool and do nothing without.
    /// The two swatches (and, from the palette, the Red, Green and Blue fields unless
    /// `packed`; with `packed`, Index -1 and Intensity 127).
    void updateColorSwatches(const bool& packed);
    /// The texture and detail texture previews from the texture palette.
    void updateTexturePreviews();
    void updateTextureMappingPreview();
    void updateMaterialPreview();
    /// The Layer choice's reaction: the Texture frame shows the chosen layer of the
    /// selected faces, and the tool edits that layer.
    void changeTextureLayer();

    /// The frame of `swatch` or of one of its fields; null for another widget.
    ColorFrame* frameOf(Fl_Widget* widget);

    Fl_Double_Window* window = nullptr;
    Fl_Tabs* tabs = nullptr;
    // General
    Fl_Input* name = nullptr;
    Fl_Value_Input* irColorCode = nullptr;
    Fl_Value_Input* irMaterialCode = nullptr;
    Fl_Value_Input* featureId = nullptr;
    Fl_Value_Input* surfaceMaterialCode = nullptr;
    Fl_Check_Button* terrain = nullptr;
    Fl_Check_Button* footprint = nullptr;
    Fl_Value_Input* replications = nullptr;
    // Drawing
    Fl_Choice* drawMode = nullptr;
    Fl_Choice* lightMode = nullptr;
    Fl_Choice* billboard = nullptr;
    Fl_Value_Input* lineStyle = nullptr;
    Fl_Value_Input* transparency = nullptr;
    Fl_Check_Button* textureWhite = nullptr;
    Fl_Check_Button* hidden = nullptr;
    // Color
    ColorFrame primary;
    ColorFrame secondary;
    // Surface
    Fl_Value_Input* textureIndex = nullptr;
    Fl_Button* texturePreview = nullptr;
    Fl_Choice* layer = nullptr;
    Fl_Value_Input* textureEffect = nullptr;
    Fl_Value_Input* textureData = nullptr;
    Fl_Value_Input* mappingIndex = nullptr;
    Fl_Button* mappingPreview = nullptr;
    Fl_Value_Input* detailIndex = nullptr;
    Fl_Button* detailPreview = nullptr;
    Fl_Value_Input* materialIndex = nullptr;
    Fl_Button* materialPreview = nullptr;
    Fl_Value_Input* shaderIndex = nullptr;

    Fl_Button* applyButton = nullptr;
    /// The items the draw and light mode choices showed before the last fill: a code
    /// without an item leaves its choice on that item.
    int drawModeBeforeFill = 0;
    int lightModeBeforeFill = 0;

    /// The panel of a widget's window (its user data); null outside a panel window.
    static FaceAttributeGui* panelOf(Fl_Widget* widget);

private:
    void pickColor(ColorFrame& frame, const char* chooserTitle, const char* paletteTitle);
    /// Asks the document's palette of `kind` (`Palette::IndexKind`) for an index and
    /// puts it into `field`; true when one was picked.
    bool pickIndex(int kind, const char* title, Fl_Value_Input* field);
    /// The material palette as a chooser for `field`; true when a material was taken.
    bool pickMaterialIndex(const char* title, Fl_Value_Input* field);
    bool pickTextureMappingIndex(const char* title, Fl_Value_Input* field);
    /// The text the tooltip of `button` points at, owned by the panel.
    std::string* tooltipOf(Fl_Button* button);

    std::string textureTooltip;
    std::string mappingTooltip;
    std::string detailTooltip;
};

#endif
