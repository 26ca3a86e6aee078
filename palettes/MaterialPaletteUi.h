// -*- c++ -*-
#ifndef ZELK_PALETTES_MATERIALPALETTEUI
#define ZELK_PALETTES_MATERIALPALETTEUI 1

#include <array>
#include <cstdint>

class Fl_Value_Input;
class Fl_Widget;
class MaterialPalette;

/// The controls of the material palette window that edit the current material:
/// the four colour buttons and the shininess and alpha inputs. The window's user
/// data is this structure; the callbacks reach it through their widget's window.
struct MaterialPaletteUi
{
    MaterialPalette* owner = nullptr;
    /// The current material's colours as the window shows them, 0-255 components.
    std::array<uint8_t, 3> ambient{{0, 0, 0}};
    std::array<uint8_t, 3> diffuse{{0, 0, 0}};
    std::array<uint8_t, 3> specular{{0, 0, 0}};
    std::array<uint8_t, 3> emissive{{0, 0, 0}};
    /// "Shininess [0 - 128]:" and "Alpha [0 - 1]:".
    Fl_Value_Input* shininessInput = nullptr;
    Fl_Value_Input* alphaInput = nullptr;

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

#endif
