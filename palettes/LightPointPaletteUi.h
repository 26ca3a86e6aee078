// -*- c++ -*-
#ifndef ZELK_PALETTES_LIGHTPOINTPALETTEUI
#define ZELK_PALETTES_LIGHTPOINTPALETTEUI 1

class Fl_Button;
class Fl_Choice;
class Fl_Double_Window;
class Fl_Group;
class Fl_Hold_Browser;
class Fl_Menu_Bar;
class Fl_Output;
class Fl_Round_Button;
class Fl_Text_Buffer;
class LightPointPalette;

/// The widgets of the "Light Point Palette" window; the window's user data. Owned by
/// its `LightPointPalette`; every widget is owned by its parent group.
struct LightPointPaletteUi
{
    LightPointPaletteUi() = default;
    /// Hides the window and deletes it with its widgets.
    ~LightPointPaletteUi();
    LightPointPaletteUi(const LightPointPaletteUi&) = delete;
    LightPointPaletteUi& operator=(const LightPointPaletteUi&) = delete;

    void setOwner(LightPointPalette* palette) { owner = palette; }

    /// Activates or deactivates this window's "&Remove" and "Change &Index..." items.
    void setEntryItemsActive(bool on);
    bool areEntryItemsActive() const;

    LightPointPalette* owner = nullptr;
    Fl_Double_Window* window = nullptr;
    Fl_Menu_Bar* menuBar = nullptr;

    Fl_Round_Button* appearanceButton = nullptr;
    Fl_Output* appearanceIndexOutput = nullptr;
    Fl_Hold_Browser* appearanceList = nullptr;
    Fl_Round_Button* animationButton = nullptr;
    Fl_Output* animationIndexOutput = nullptr;
    Fl_Hold_Browser* animationList = nullptr;

    Fl_Group* appearancePage = nullptr;
    Fl_Group* animationPage = nullptr;
    /// "Sequence Number:": one item per sequence state of the current animation.
    Fl_Choice* sequenceNumberChoice = nullptr;
    Fl_Group* sequenceGroup = nullptr;
    Fl_Button* sequenceColorSwatch = nullptr;
    /// The Morse code editor's text; freed by the palette after the window.
    Fl_Text_Buffer* morseCodeBuffer = nullptr;

    Fl_Button* okButton = nullptr;
    Fl_Button* closeButton = nullptr;
};

/// Builds the window into `ui` and returns it, hidden.
Fl_Double_Window* makeLightPointPaletteWindow(LightPointPaletteUi* ui);

#endif
