// -*- c++ -*-
#ifndef ZELK_PALETTES_TEXTUREMAPPINGPALETTEUI
#define ZELK_PALETTES_TEXTUREMAPPINGPALETTEUI 1

#include <FL/Fl_Scroll.H>

#include <array>
#include <map>

class Fl_Button;
class Fl_Double_Window;
class Fl_Group;
class Fl_Input;
class Fl_Menu_Bar;
struct Fl_Menu_Item;
class Fl_Output;
class Fl_Round_Button;
class Fl_Value_Input;
class Fl_Widget;
class Fl_Window;
class TextureMappingPalette;
class TextureMappingSurface;

/// The swatch list: a click on its empty part clears the selection.
class TextureMappingPaletteScroll : public Fl_Scroll
{
public:
    TextureMappingPaletteScroll(int x, int y, int w, int h);
    int handle(int event) override;
    TextureMappingPalette* palette = nullptr;
};

/// The widgets of the "Texture Mapping Palette" window; the window's user data.
/// Built once per palette by `makeTextureMappingPaletteWindow`; the callbacks climb
/// from their widget to the window and forward to the owner.
struct TextureMappingPaletteUi
{
    TextureMappingPaletteUi() = default;
    /// Hides and deletes the windows (with the swatches and their images) when built.
    ~TextureMappingPaletteUi();
    TextureMappingPaletteUi(const TextureMappingPaletteUi&) = delete;
    TextureMappingPaletteUi& operator=(const TextureMappingPaletteUi&) = delete;

    TextureMappingPalette* owner = nullptr;
    Fl_Double_Window* window = nullptr;
    Fl_Group* toolbar = nullptr;
    Fl_Menu_Bar* menuBar = nullptr;
    /// "&Remove" and "Change &Index...": active while an existing mapping is selected.
    Fl_Menu_Item* removeItem = nullptr;
    Fl_Menu_Item* changeIndexItem = nullptr;
    TextureMappingPaletteScroll* list = nullptr;
    /// The swatch of each mapping index (the list owns the buttons).
    std::map<int, Fl_Button*> swatches;
    Fl_Group* editor = nullptr;
    Fl_Input* name = nullptr;
    Fl_Group* typeGroup = nullptr;
    Fl_Round_Button* threePoint = nullptr;
    Fl_Round_Button* fourPoint = nullptr;
    Fl_Round_Button* cylindrical = nullptr;
    Fl_Round_Button* spherical = nullptr;
    Fl_Group* pointGroup = nullptr;
    /// "First" ... "Fourth": which marker colour belongs to which point.
    std::array<Fl_Round_Button*, 4> pointButtons{};
    /// The u and v input of points 1-4.
    std::array<Fl_Value_Input*, 4> pointU{};
    std::array<Fl_Value_Input*, 4> pointV{};
    TextureMappingSurface* surface = nullptr;
    Fl_Button* fullView = nullptr;
    Fl_Value_Input* repetitions = nullptr;
    Fl_Group* bottomBar = nullptr;
    Fl_Button* ok = nullptr;
    Fl_Button* close = nullptr;
    Fl_Output* indexField = nullptr;

    /// "Pick Texture Mapping Points" while open.
    Fl_Window* pickWindow = nullptr;
    TextureMappingSurface* pickSurface = nullptr;

    /// Takes every swatch out of the list and deletes it with its image.
    void clearSwatches();
    /// Frees the editor swatch's image and shows none.
    void clearSurfaceImage();
    void deletePickWindow();
};

/// Builds the (hidden) "Texture Mapping Palette" window into `ui`: 690 x 650, fixed size.
void makeTextureMappingPaletteWindow(TextureMappingPaletteUi* ui);
/// A new 72 x 72 swatch of mapping `index` at (x, y) in the list; clicking it selects the mapping.
Fl_Button* makeTextureMappingSwatch(TextureMappingPaletteUi* ui, int index, int x, int y);

#endif
