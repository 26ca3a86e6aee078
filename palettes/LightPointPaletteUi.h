// -*- c++ -*-
#ifndef ZELK_PALETTES_LIGHTPOINTPALETTEUI
#define ZELK_PALETTES_LIGHTPOINTPALETTEUI 1

class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Double_Window;
class Fl_Group;
class Fl_Hold_Browser;
class Fl_Input;
class Fl_Menu_Bar;
struct Fl_Menu_Item;
class Fl_Output;
class Fl_Round_Button;
class Fl_Text_Buffer;
class Fl_Text_Editor;
class Fl_Value_Input;
class Fl_Widget;
class LightPointPalette;

/// The widgets of the "Light Point Palette" window; the window's user data. The
/// left column lists the appearances and animations, two radio buttons choose the
/// kind shown, and the right column holds the tabbed page of that kind's current
/// entry. Built once per palette by `makeLightPointPaletteWindow`; the callbacks
/// climb from their widget to the window and forward to the owner.
struct LightPointPaletteUi
{
    LightPointPaletteUi();
    /// Frees the texture button's image and tooltip, hides the window and deletes it
    /// with its widgets.
    ~LightPointPaletteUi();
    LightPointPaletteUi(const LightPointPaletteUi&) = delete;
    LightPointPaletteUi& operator=(const LightPointPaletteUi&) = delete;

    void setOwner(LightPointPalette* palette) { owner = palette; }

    LightPointPalette* owner = nullptr;
    Fl_Double_Window* window = nullptr;
    Fl_Group* menuGroup = nullptr;
    Fl_Menu_Bar* menuBar = nullptr;
    Fl_Group* listColumn = nullptr;

    Fl_Round_Button* appearanceButton = nullptr;
    Fl_Output* appearanceIndexOutput = nullptr;
    Fl_Hold_Browser* appearanceList = nullptr;
    Fl_Round_Button* animationButton = nullptr;
    Fl_Output* animationIndexOutput = nullptr;
    Fl_Hold_Browser* animationList = nullptr;

    Fl_Group* pageColumn = nullptr;
    Fl_Group* appearancePage = nullptr;
    // General
    Fl_Input* appearanceName = nullptr;
    Fl_Choice* displayMode = nullptr;
    Fl_Value_Input* featureId = nullptr;
    Fl_Value_Input* surfaceMaterialCode = nullptr;
    Fl_Value_Input* frontIntensity = nullptr;
    Fl_Value_Input* backIntensity = nullptr;
    Fl_Check_Button* backColorCheck = nullptr;
    Fl_Value_Input* backColorIndex = nullptr;
    Fl_Value_Input* backColorIntensity = nullptr;
    Fl_Button* backColorSwatch = nullptr;
    Fl_Check_Button* displayInDaylight = nullptr;
    Fl_Check_Button* displayAtDusk = nullptr;
    Fl_Check_Button* displayAtNight = nullptr;
    Fl_Check_Button* conformToTerrain = nullptr;
    // Direction
    Fl_Choice* directionalType = nullptr;
    Fl_Value_Input* horizontalLobeAngle = nullptr;
    Fl_Value_Input* verticalLobeAngle = nullptr;
    Fl_Value_Input* lobeRollAngle = nullptr;
    Fl_Value_Input* falloffExponent = nullptr;
    Fl_Value_Input* ambientIntensity = nullptr;
    // Callig
    Fl_Value_Input* significance = nullptr;
    Fl_Value_Input* minimumDefocus = nullptr;
    Fl_Value_Input* maximumDefocus = nullptr;
    Fl_Choice* quality = nullptr;
    Fl_Check_Button* proximityOcculting = nullptr;
    // Misc
    Fl_Choice* rangeMode = nullptr;
    Fl_Choice* randomizeIntensity = nullptr;
    Fl_Value_Input* fogScale = nullptr;
    Fl_Value_Input* fogIntensity = nullptr;
    Fl_Value_Input* sizeDifferenceThreshold = nullptr;
    Fl_Value_Input* transparentPixelSize = nullptr;
    Fl_Value_Input* transparentFalloffExponent = nullptr;
    Fl_Value_Input* transparentScale = nullptr;
    Fl_Value_Input* transparentClamp = nullptr;
    Fl_Value_Input* minimumPixelSize = nullptr;
    Fl_Value_Input* maximumPixelSize = nullptr;
    Fl_Value_Input* actualSize = nullptr;
    Fl_Check_Button* perspectiveMode = nullptr;
    Fl_Check_Button* reflectiveOnly = nullptr;
    Fl_Check_Button* fading = nullptr;
    Fl_Check_Button* fogPunch = nullptr;
    // Misc2
    Fl_Value_Input* visibilityRange = nullptr;
    Fl_Value_Input* fadeRangeRatio = nullptr;
    Fl_Value_Input* fadeInDuration = nullptr;
    Fl_Value_Input* fadeOutDuration = nullptr;
    Fl_Value_Input* lodRangeRatio = nullptr;
    Fl_Value_Input* lodScale = nullptr;
    Fl_Value_Input* textureIndex = nullptr;
    Fl_Button* textureButton = nullptr;

    Fl_Group* animationPage = nullptr;
    // General
    Fl_Input* animationName = nullptr;
    Fl_Choice* animationType = nullptr;
    Fl_Value_Input* period = nullptr;
    Fl_Value_Input* phaseDelay = nullptr;
    Fl_Value_Input* enabledPeriod = nullptr;
    Fl_Value_Input* rotationI = nullptr;
    Fl_Value_Input* rotationJ = nullptr;
    Fl_Value_Input* rotationK = nullptr;
    Fl_Check_Button* flashing = nullptr;
    Fl_Check_Button* rotating = nullptr;
    Fl_Check_Button* counterClockwise = nullptr;
    // Morse Code
    Fl_Choice* morseCodeTiming = nullptr;
    Fl_Value_Input* wordRate = nullptr;
    Fl_Value_Input* characterRate = nullptr;
    Fl_Text_Editor* morseCode = nullptr;
    // Sequence
    Fl_Choice* sequenceNumberChoice = nullptr;
    Fl_Group* sequenceGroup = nullptr;
    Fl_Choice* sequenceState = nullptr;
    Fl_Value_Input* sequenceDuration = nullptr;
    Fl_Value_Input* colorChangeIndex = nullptr;
    Fl_Value_Input* colorChangeIntensity = nullptr;
    Fl_Button* sequenceColorSwatch = nullptr;

    Fl_Group* bottomGroup = nullptr;
    Fl_Button* okButton = nullptr;
    Fl_Button* closeButton = nullptr;

    /// The Edit menu's "&Remove" and "Change &Index..." items of this window's own
    /// copy of the menu (each window keeps its own item states).
    Fl_Menu_Item* removeItem = nullptr;
    Fl_Menu_Item* changeIndexItem = nullptr;
    /// The Morse code editor's text, made by the first fill; the palette frees it
    /// after the window.
    Fl_Text_Buffer* morseCodeBuffer = nullptr;

    /// The Morse code text: the editor's buffer, or the palette's before the first fill
    /// attached it.
    Fl_Text_Buffer* morseText() const;
    /// True while the "Appearance:" button is set (appearances are shown).
    bool showsAppearances() const;
    /// Activates or deactivates "&Remove" and "Change &Index..." of this window.
    void setEntryItemsActive(bool on);
    bool areEntryItemsActive() const;

    // The structure's own callbacks.
    /// The radio buttons: the other button takes the opposite state, then the
    /// lists and pages follow the kind shown.
    void showAppearances();
    void showAnimations();
    /// The back colour check button: the colour fields and swatch follow it, then
    /// the page is written back.
    void backColorToggled();
    /// The swatches and the texture button: the pickers, then a write-back on a pick.
    void pickBackColor();
    void pickSequenceColor();
    void pickTexture();

private:
    void pickColor(const char* title, Fl_Value_Input* entryField, Fl_Value_Input* intensityField);
};

/// Builds the "Light Point Palette" window and both pages into `ui` (hidden) and
/// returns it. The owner is set afterwards; until then the callbacks do nothing.
Fl_Double_Window* makeLightPointPaletteWindow(LightPointPaletteUi* ui);

#endif
