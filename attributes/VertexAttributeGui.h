// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_VERTEXATTRIBUTEGUI
#define ZELK_ATTRIBUTES_VERTEXATTRIBUTEGUI 1

#include <attributes/AttributeGui.h>

class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Double_Window;
class Fl_Group;
class Fl_Output;
class Fl_Tabs;
class Fl_Value_Input;
class Fl_Widget;
class ModelBase;

/// The attribute panel of polygon vertices: name, coordinates, the texture
/// coordinate of one texture layer, normal, hard-edge and frozen-normal flags on
/// the "Coordinates" page, the colour on the "Color" page. The two unlabelled check
/// buttons say whether the vertices carry a texture coordinate and a normal; an
/// apply gives every vertex the record kind they name.
class VertexAttributeGui : public AttributeGui
{
public:
    VertexAttributeGui() = default;
    /// Hides and deletes the window (and with it the widgets).
    ~VertexAttributeGui() override;

    /// Makes the window and its widgets, outside any open group; returns the window.
    Fl_Double_Window* build();
    Fl_Window* getWindow() override;
    Fl_Button* getApplyButton() override { return applyButton; }
    Fl_Tabs* getTabs() override { return tabs; }
    Fl_Choice* getLayerChoice() override { return layer; }

    Fl_Double_Window* window = nullptr;
    Fl_Tabs* tabs = nullptr;
    // "Coordinates"
    Fl_Output* name = nullptr;
    Fl_Value_Input* x = nullptr;
    Fl_Value_Input* y = nullptr;
    Fl_Value_Input* z = nullptr;
    Fl_Value_Input* u = nullptr;
    Fl_Value_Input* v = nullptr;
    Fl_Check_Button* textureEnabled = nullptr;
    Fl_Choice* layer = nullptr;
    Fl_Value_Input* i = nullptr;
    Fl_Value_Input* j = nullptr;
    Fl_Value_Input* k = nullptr;
    Fl_Check_Button* normalEnabled = nullptr;
    Fl_Check_Button* hardEdge = nullptr;
    Fl_Check_Button* frozenNormal = nullptr;
    // "Color"
    Fl_Value_Input* colorIndex = nullptr;
    Fl_Value_Input* intensity = nullptr;
    Fl_Value_Input* red = nullptr;
    Fl_Value_Input* green = nullptr;
    Fl_Value_Input* blue = nullptr;
    Fl_Button* swatch = nullptr;
    Fl_Button* applyButton = nullptr;

    /// The normal check's action: "i:", "j:", "k:" and "Frozen Normal" follow it.
    void toggleNormal();
    /// The texture check's action: "u:" and "v:" follow it.
    void toggleTexture();
    /// "Index:" changed: the swatch follows, then the field counts as changed.
    void onColorIndexChanged(Fl_Widget* widget);
    /// "Intensity:", "Red:", "Green:", "Blue:" changed: as "Index:".
    void onColorFieldChanged(Fl_Widget* widget);
    /// The swatch follows the colour fields: in `packed` mode it shows Red, Green and
    /// Blue, and Index and Intensity become -1 and 127; else Red, Green and Blue take
    /// the palette colour of Index and Intensity. Nothing without a colour palette.
    void updateColorSwatch(ModelBase* model, bool packed);
    /// The swatch shows the colour (all three 0: FLTK's black).
    void showColor(int r, int g, int b);
    /// The swatch: the colour chooser in packed colour mode, else the colour palette as a picker.
    void pickColor();
    /// The "Layer:" choice changed: the texture coordinate fields show that layer.
    void changeLayer();

    // Static callbacks: each finds the panel through its window's user data.
    static void textureCheckCallback(Fl_Widget* widget, void*);
    static void normalCheckCallback(Fl_Widget* widget, void*);
    static void layerCallback(Fl_Widget* widget, void*);
    static void colorIndexCallback(Fl_Widget* widget, void*);
    static void colorFieldCallback(Fl_Widget* widget, void*);
    static void swatchCallback(Fl_Widget* widget, void*);
};

#endif
