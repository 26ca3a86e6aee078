// -*- c++ -*-
#ifndef ZELK_BASE_PREFERENCES
#define ZELK_BASE_PREFERENCES 1

#include <cstdint>

/// The window side of the preferences. The framework layer builds the real
/// window and installs it in `Preferences::window`; without one (headless runs,
/// the record library's tests) the values work alone.
struct PreferencesWindowUi
{
    virtual ~PreferencesWindowUi();
    virtual void show() = 0;
    virtual void hide() = 0;
    /// Reads every widget into the fields.
    virtual void apply() = 0;
    /// Writes every field into its widget.
    virtual void showValues() = 0;
    virtual void showMaxCommands() = 0;
    virtual void showTolerance() = 0;
};

/// The user's application-wide settings. A plain structure read all over the
/// program; the values change only on the GUI thread and worker threads read
/// them without locking.
struct Preferences
{
    static Preferences* instance();
    /// Hides and deletes the window, then the values.
    static void destroy();

    PreferencesWindowUi* window = nullptr;

    int32_t viewportLayout = 1;
    double tolerance = 0.0001;
    int32_t panSensitivity = 50;
    int32_t zoomSensitivity = 50;
    int32_t rotateSensitivity = 50;
    bool autoPanSensitivity = true;
    bool autoZoomSensitivity = true;
    int32_t pickTolerance = 6;
    bool convertNaToZero = true;
    int32_t maxCommands = 50;
    bool zoomViewpointToModel = false;
    bool autoTextureReload = false;
    bool autoExternalReferenceReload = false;
    bool autoShaderReload = false;
    int32_t screenCaptureWidth = 0;
    int32_t screenCaptureHeight = 0;
    bool saveToLatestVersion = true;
    bool showGizmos = true;
    double gizmoSize = 75.0;
    bool uniformScale = true;
    bool activateSplashScreen = true;
    int32_t parameterPrecision = 12;
    bool loadExternalReferences = true;

    double getTolerance() const { return tolerance; }
    bool getConvertNaToZero() const { return convertNaToZero; }
    bool getLoadExternalReferences() const { return loadExternalReferences; }
    bool getAutoExternalReferenceReload() const { return autoExternalReferenceReload; }
    int32_t getParameterPrecision() const { return parameterPrecision; }
    int32_t getMaxCommands() const { return maxCommands; }

    /// Every value back to its default (the window, if any, is left alone).
    void resetValues();

    void show();
    void apply();
    /// The Defaults button: defaults into the fields and the window; the application's
    /// refreshes follow on the next Apply or Save.
    void setDefaults();
    /// The tolerance field shows it too, when the window exists.
    void setTolerance(double value);
    /// At least 1; trims every open model's history at once.
    void setMaxCommands(int n);
    void setAutoPanSensitivity(bool on);
    void setAutoZoomSensitivity(bool on);
    void setScreenCaptureSize(int width, int height);
    void getScreenCaptureSize(int& width, int& height) const;
    /// Shows the current fields in the window, when there is one.
    void showValues();

private:
    Preferences() = default;
};

#endif
