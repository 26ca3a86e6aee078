// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_LIGHTPOINTATTRIBUTEGUI
#define ZELK_ATTRIBUTES_LIGHTPOINTATTRIBUTEGUI 1

#include <attributes/AttributeGui.h>

class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Double_Window;
class Fl_Group;
class Fl_Input;
class Fl_Tabs;
class Fl_Value_Input;
class Fl_Widget;

/// The attribute panel of light points with inline attributes: display mode,
/// intensities, back colour, visibility and replications on "General", then
/// directionality, animation, calligraphic settings and the size, fog and
/// transparency settings on their own pages.
class LightPointAttributeGui : public AttributeGui
{
public:
    LightPointAttributeGui() = default;
    /// Hides and deletes the window (and with it every widget).
    ~LightPointAttributeGui() override;

    /// Creates the window "Light point record" and its widgets; returns the window.
    Fl_Double_Window* build();
    Fl_Window* getWindow() override;
    Fl_Button* getApplyButton() override;
    Fl_Tabs* getTabs() override;

    /// The back colour check box changed: the swatch, Index and Intensity follow it;
    /// with a tool the swatch is repainted and the check box marked changed.
    void toggleBackColor();
    /// Opens the model's colour palette as a picker ("Pick Back Color") on Index and
    /// Intensity; a pick sets both (and, with a tool, marks them changed). Nothing
    /// without a current model with a colour palette.
    void pickBackColor();
    /// Paints the swatch: the mixed look while the back colour is off or Index or
    /// Intensity is mixed, else the palette's colour of Index and Intensity. Without
    /// a colour palette the swatch keeps its colour.
    void updateBackColorSwatch();

    /// The mixed look of the check buttons that show a record's flag unset when the
    /// records differ: unchecked on the mixed background.
    static void showUncheckedMixedLook(Fl_Check_Button* check);

    Fl_Double_Window* window = nullptr;
    Fl_Tabs* tabs = nullptr;

    // General
    Fl_Input* name = nullptr;
    Fl_Choice* displayMode = nullptr;
    Fl_Value_Input* featureId = nullptr;
    Fl_Value_Input* surfaceMaterialCode = nullptr;
    Fl_Value_Input* frontIntensity = nullptr;
    Fl_Value_Input* backIntensity = nullptr;
    Fl_Check_Button* backColorEnabled = nullptr;
    Fl_Value_Input* backColorIndex = nullptr;
    Fl_Value_Input* backColorIntensity = nullptr;
    Fl_Button* backColorSwatch = nullptr;
    Fl_Check_Button* displayInDaylight = nullptr;
    Fl_Check_Button* displayAtDusk = nullptr;
    Fl_Check_Button* displayAtNight = nullptr;
    Fl_Value_Input* replications = nullptr;
    // Direction
    Fl_Choice* directionalType = nullptr;
    Fl_Value_Input* horizontalLobeAngle = nullptr;
    Fl_Value_Input* verticalLobeAngle = nullptr;
    Fl_Value_Input* lobeRollAngle = nullptr;
    Fl_Value_Input* falloffExponent = nullptr;
    Fl_Value_Input* ambientIntensity = nullptr;
    // Anim
    Fl_Value_Input* period = nullptr;
    Fl_Value_Input* phaseDelay = nullptr;
    Fl_Value_Input* enabledPeriod = nullptr;
    Fl_Value_Input* rotationAxis[3] = {nullptr, nullptr, nullptr};
    Fl_Check_Button* flashing = nullptr;
    Fl_Check_Button* rotating = nullptr;
    Fl_Check_Button* counterClockwise = nullptr;
    // Callig
    Fl_Value_Input* significance = nullptr;
    Fl_Value_Input* drawingOrder = nullptr;
    Fl_Value_Input* minimumDefocus = nullptr;
    Fl_Value_Input* maximumDefocus = nullptr;
    Fl_Check_Button* proximityOcculting = nullptr;
    Fl_Choice* quality = nullptr;
    // Misc
    Fl_Check_Button* perspectiveMode = nullptr;
    Fl_Value_Input* transparentPixelSize = nullptr;
    Fl_Value_Input* transparentFalloffExponent = nullptr;
    Fl_Value_Input* transparentScale = nullptr;
    Fl_Value_Input* transparentClamp = nullptr;
    Fl_Value_Input* minimumPixelSize = nullptr;
    Fl_Value_Input* maximumPixelSize = nullptr;
    Fl_Value_Input* actualSize = nullptr;
    Fl_Choice* rangeMode = nullptr;
    Fl_Check_Button* reflectiveOnly = nullptr;
    Fl_Choice* randomizeIntensity = nullptr;
    Fl_Check_Button* fading = nullptr;
    Fl_Check_Button* fogPunch = nullptr;
    Fl_Value_Input* fogScale = nullptr;
    Fl_Value_Input* fogIntensity = nullptr;
    Fl_Value_Input* sizeDifferenceThreshold = nullptr;

    Fl_Button* apply = nullptr;

private:
    static void backColorCheckCallback(Fl_Widget* widget, void*);
    static void backColorFieldCallback(Fl_Widget* widget, void*);
    static void swatchCallback(Fl_Widget* widget, void*);
    static void flagCallback(Fl_Widget* widget, void*);
};

#endif
