// -*- c++ -*-
#ifndef ZELK_PALETTES_TEXTUREATTRIBUTESUI
#define ZELK_PALETTES_TEXTUREATTRIBUTESUI 1

#include <cstddef>
#include <string>
#include <vector>

class Fl_Button;
class Fl_Double_Window;
class Fl_Group;
class Fl_Output;
class Fl_Tabs;
class Fl_Widget;
class TexturePalette;
namespace fltapi {
class Attr;
}

/// One field of a texture attribute file as it is stored: a number (a choice's code,
/// a check button's 0 or 1) or, for the comment, its text. What the command of a
/// save keeps to put a field back.
struct TextureAttributeValue
{
    size_t row = 0;
    double number = 0.0;
    std::string text;
};

/// The widgets of the "Texture Attributes" window; one per texture palette, built
/// on its first opening and kept until the palette goes. `fields` holds one widget
/// per row of the field table, in the order in which a save examines them.
struct TextureAttributesUi
{
    explicit TextureAttributesUi(TexturePalette* owner) : owner(owner) {}

    /// Builds the window and its widgets (hidden); the window's user data is this struct.
    Fl_Double_Window* build();

    /// Shows `attr` in the widgets; "Filename:" shows `fileName`.
    void fill(const fltapi::Attr& attr, const std::string& fileName);
    /// Writes the value of row `row`'s widget into `attr`, as the row stores it.
    void writeRow(size_t row, fltapi::Attr& attr) const;
    /// The row's widget value as a script argument (a quoted text, a number, a flag).
    std::string scriptValue(size_t row) const;
    /// Activates or deactivates the fields that the check button of `row` governs.
    void updateGoverned(size_t row);
    /// The row of `widget`; false for a widget of no row.
    bool rowOf(const Fl_Widget* widget, size_t& row) const;

    /// The rows written on every save, whether changed or not (read-only fields).
    static bool isAlwaysWritten(size_t row);
    static size_t rowCount();
    /// The value `attr` stores for row `row`, and writing it back.
    static TextureAttributeValue storedValue(size_t row, const fltapi::Attr& attr);
    static void restore(const TextureAttributeValue& value, fltapi::Attr& attr);
    /// Whether the field of row `row` keeps `value` as the number it is (an integer
    /// field its integer part, a float field its nearest float); false for a number
    /// that is not finite, beyond a float, or that the field would keep as another.
    static bool holds(size_t row, double value);

    TexturePalette* owner = nullptr;
    Fl_Double_Window* window = nullptr;
    Fl_Tabs* tabs = nullptr;
    Fl_Output* fileName = nullptr;
    std::vector<Fl_Widget*> fields;
    Fl_Group* lowerLeft = nullptr;
    Fl_Group* upperRight = nullptr;
    Fl_Button* saveButton = nullptr;
    /// The palette index the widgets were last filled from; -1 before any.
    int filledIndex = -1;
};

#endif
