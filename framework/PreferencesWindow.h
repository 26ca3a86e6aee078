// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_PREFERENCESWINDOW
#define ZELK_FRAMEWORK_PREFERENCESWINDOW 1

#include <framework/base/Preferences.h>

class Fl_Button;
class Fl_Check_Button;
class Fl_Double_Window;
class Fl_Slider;
class Fl_Tabs;
class Fl_Value_Input;
class Fl_Widget;

/// Shows the sensitivity preferences in a set of controls (the Preferences window's
/// or the Sensitivity window's): an automatic sensitivity has no slider to move.
void showSensitivityValues(const Preferences& p, Fl_Slider& pan, Fl_Slider& zoom, Fl_Slider& rotate,
                           Fl_Check_Button& autoPan, Fl_Check_Button& autoZoom);

/// The "Preferences" window (Edit > Preferences...). It shows the values of
/// `Preferences` and writes them back on Apply; building it opens no display.
class PreferencesWindow : public PreferencesWindowUi
{
public:
    /// Builds the window into `Preferences::instance()->window` unless one is there.
    static void install();

    PreferencesWindow();
    ~PreferencesWindow() override;

    void show() override;
    void hide() override;
    void apply() override;
    void showValues() override;
    void showMaxCommands() override;
    void showTolerance() override;

    Fl_Double_Window* window = nullptr;
    Fl_Tabs* tabs = nullptr;
    Fl_Button* layoutButtons[4] = {};
    Fl_Value_Input* pickTolerance = nullptr;
    Fl_Check_Button* zoomViewpointToModel = nullptr;
    Fl_Slider* panSlider = nullptr;
    Fl_Slider* zoomSlider = nullptr;
    Fl_Slider* rotateSlider = nullptr;
    Fl_Check_Button* autoPan = nullptr;
    Fl_Check_Button* autoZoom = nullptr;
    Fl_Value_Input* gizmoSize = nullptr;
    Fl_Check_Button* showGizmos = nullptr;
    Fl_Check_Button* uniformScale = nullptr;
    Fl_Value_Input* tolerance = nullptr;
    Fl_Value_Input* maxCommands = nullptr;
    Fl_Value_Input* captureWidth = nullptr;
    Fl_Value_Input* captureHeight = nullptr;
    Fl_Value_Input* parameterPrecision = nullptr;
    Fl_Check_Button* convertNaToZero = nullptr;
    Fl_Check_Button* autoTextureReload = nullptr;
    Fl_Check_Button* autoExternalReferenceReload = nullptr;
    Fl_Check_Button* autoShaderReload = nullptr;
    Fl_Check_Button* saveToLatestVersion = nullptr;
    Fl_Check_Button* activateSplashScreen = nullptr;
    Fl_Check_Button* loadExternalReferences = nullptr;
    Fl_Button* defaultsButton = nullptr;
    Fl_Button* applyButton = nullptr;
    Fl_Button* saveButton = nullptr;
    Fl_Button* closeButton = nullptr;

private:
    void build();
    static void onDefaults(Fl_Widget*, void*);
    static void onApply(Fl_Widget*, void*);
    static void onSave(Fl_Widget*, void*);
    static void onClose(Fl_Widget*, void*);
    static void onAuto(Fl_Widget*, void*);
};

#endif
