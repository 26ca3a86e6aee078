// -*- c++ -*-
#ifndef ZELK_PALETTES_MATERIALPALETTEUI
#define ZELK_PALETTES_MATERIALPALETTEUI 1

#include <array>
#include <cstdint>
#include <map>

class Fl_Button;
class Fl_Double_Window;
class Fl_Group;
class Fl_Menu_Bar;
struct Fl_Menu_Item;
class Fl_Output;
class Fl_Scroll;
class Fl_Value_Input;
class Fl_Widget;
class MaterialPalette;

/// The widgets of the "Material Palette" window; the window's user data. The
/// swatch area shows every material as a rendered sphere, the editor below it the
/// selected material's colours, shininess and alpha. Built once per palette by
/// `makeMaterialPaletteWindow`; the callbacks climb from their widget to the window
/// and forward to the owner.
struct MaterialPaletteUi
{
    MaterialPaletteUi() = default;
    /// Hides and deletes the window (with its swatches and their images) when it was built.
    ~MaterialPaletteUi();
    MaterialPaletteUi(const MaterialPaletteUi&) = delete;
    MaterialPaletteUi& operator=(const MaterialPaletteUi&) = delete;

    MaterialPalette* owner = nullptr;
    /// The current material's colours as the window shows them, 0-255 components.
    std::array<uint8_t, 3> ambient{{0, 0, 0}};
    std::array<uint8_t, 3> diffuse{{0, 0, 0}};
    std::array<uint8_t, 3> specular{{0, 0, 0}};
    std::array<uint8_t, 3> emissive{{0, 0, 0}};

    Fl_Double_Window* window = nullptr;
    Fl_Group* menuGroup = nullptr;
    Fl_Menu_Bar* menuBar = nullptr;
    /// "&Remove" and "Change &Index...": active while an existing material is selected.
    Fl_Menu_Item* removeItem = nullptr;
    Fl_Menu_Item* changeIndexItem = nullptr;
    Fl_Scroll* swatchArea = nullptr;
    /// The swatch of each material index (the swatch area owns the buttons).
    std::map<int, Fl_Button*> swatches;
    Fl_Group* editorGroup = nullptr;
    Fl_Output* indexOutput = nullptr;
    Fl_Button* ambientButton = nullptr;
    Fl_Button* diffuseButton = nullptr;
    Fl_Button* specularButton = nullptr;
    Fl_Button* emissiveButton = nullptr;
    /// "Shininess [0 - 128]:" and "Alpha [0 - 1]:".
    Fl_Value_Input* shininessInput = nullptr;
    Fl_Value_Input* alphaInput = nullptr;
    Fl_Group* buttonGroup = nullptr;
    Fl_Button* okButton = nullptr;
    Fl_Button* closeButton = nullptr;

    /// Takes every swatch out of the swatch area and deletes it with its image.
    void clearSwatches();
    /// Shows `color` (0-255 components) on a colour button.
    static void paintColorButton(Fl_Button* button, const std::array<uint8_t, 3>& color);

    /// "Ambient", "Diffuse", "Specular" and "Emissive": the colour chooser on the
    /// shown colour, then a recorded change of the current material.
    static void ambientCallback(Fl_Widget* widget, void*);
    static void diffuseCallback(Fl_Widget* widget, void*);
    static void specularCallback(Fl_Widget* widget, void*);
    static void emissiveCallback(Fl_Widget* widget, void*);
    /// The inputs: a value outside the range is corrected in the input, then the
    /// current material takes it, recorded.
    static void shininessCallback(Fl_Widget* widget, void*);
    static void alphaCallback(Fl_Widget* widget, void*);
};

/// Builds the (hidden) "Material Palette" window into `ui`: 480 x 525, fixed size.
void makeMaterialPaletteWindow(MaterialPaletteUi* ui);
/// A new 58 x 58 swatch of material `index` at (x, y) in the swatch area; clicking
/// it selects the material.
Fl_Button* makeMaterialSwatch(MaterialPaletteUi* ui, int index, int x, int y);

#endif
