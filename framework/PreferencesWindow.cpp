#include <framework/PreferencesWindow.h>
#include <framework/Dialogs.h>
#include <framework/FrameworkHooks.h>
#include <framework/Settings.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Input.H>
#include <FL/fl_draw.H>

#include <climits>
#include <cmath>

namespace {

// A radio button whose face shows a viewport layout: 1 to 4 panes.
class LayoutButton : public Fl_Button
{
public:
    LayoutButton(int x, int y, int panes) : Fl_Button(x, y, 120, 120), _panes(panes)
    {
        type(FL_RADIO_BUTTON);
        box(FL_UP_BOX);
        down_box(FL_DOWN_BOX);
        selection_color(FL_SELECTION_COLOR);
    }

protected:
    void draw() override
    {
        Fl_Button::draw();
        const int m = 16;
        const int X = x() + m, Y = y() + m, W = w() - 2 * m, H = h() - 2 * m;
        // The chosen layout is white, the others the light grey of an unused pane.
        fl_color(value() ? FL_WHITE : fl_color_average(FL_WHITE, FL_BACKGROUND_COLOR, 0.5f));
        fl_rectf(X, Y, W, H);
        fl_color(FL_BLACK);
        fl_rect(X, Y, W, H);
        if (_panes >= 2) fl_line(X + W / 2, Y, X + W / 2, Y + H - 1);
        if (_panes >= 3) fl_line(X + W / 2, Y + H / 2, X + W - 1, Y + H / 2);
        if (_panes >= 4) fl_line(X, Y + H / 2, X + W / 2, Y + H / 2);
    }

private:
    int _panes;
};

Fl_Value_Input* valueInput(int x, int y, int w, const char* label, double minimum, double maximum)
{
    Fl_Value_Input* v = new Fl_Value_Input(x, y, w, 20, label);
    v->labelsize(11);
    v->textsize(11);
    v->align(FL_ALIGN_TOP_LEFT);
    v->range(minimum, maximum);
    return v;
}

Fl_Check_Button* checkBox(int x, int y, int w, const char* label)
{
    Fl_Check_Button* c = new Fl_Check_Button(x, y, w, 20, label);
    c->down_box(FL_DOWN_BOX);
    c->labelsize(11);
    return c;
}

Fl_Slider* slider(int x, int y, const char* label)
{
    Fl_Slider* s = new Fl_Slider(x, y, 140, 20, label);
    s->type(FL_HOR_NICE_SLIDER);
    s->labelsize(11);
    s->align(FL_ALIGN_TOP_LEFT);
    s->range(0, 100);
    s->step(1);
    return s;
}

Fl_Group* tab(const char* label)
{
    Fl_Group* g = new Fl_Group(5, 20, 335, 335, label);
    g->labelsize(11);
    return g;
}

Fl_Button* button(int x, const char* label, Fl_Callback* cb, void* data)
{
    Fl_Button* b = new Fl_Button(x, 358, 75, 23, label);
    b->labelsize(11);
    b->callback(cb, data);
    return b;
}

// Values typed into the window: a number that is not finite keeps the current value,
// and a huge one is clamped before it is truncated to an integer.
int toInt(double value, int current)
{
    if (!std::isfinite(value)) return current;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

double toDouble(double value, double current) { return std::isfinite(value) ? value : current; }

} // namespace

void PreferencesWindow::install()
{
    Preferences* prefs = Preferences::instance();
    if (!prefs->window) prefs->window = new PreferencesWindow;
    prefs->showValues();
}

PreferencesWindow::PreferencesWindow() { build(); }

PreferencesWindow::~PreferencesWindow()
{
    window->hide();
    delete window;
}

void PreferencesWindow::build()
{
    window = new Fl_Double_Window(345, 385, "Preferences");
    window->labelsize(11);
    window->callback(onClose, this);
    {
        Fl_Group* outer = new Fl_Group(0, 0, 350, 390);
        outer->box(FL_FLAT_BOX);
        tabs = new Fl_Tabs(5, 5, 335, 350);
        tabs->selection_color(15);
        tabs->labelsize(11);
        {
            tab("Viewports");
            Fl_Group* inner = new Fl_Group(17, 32, 310, 310);
            layoutButtons[0] = new LayoutButton(42, 52, 1);
            layoutButtons[1] = new LayoutButton(42, 182, 2);
            layoutButtons[2] = new LayoutButton(178, 182, 3);
            layoutButtons[3] = new LayoutButton(177, 52, 4);
            inner->end();
            Fl_Group::current()->end();
        }
        {
            tab("Control")->hide();
            pickTolerance = valueInput(20, 200, 75, "Select/Pick Tolerance [pixels]:", 0, 100);
            zoomViewpointToModel = checkBox(20, 230, 150, "Zoom Viewpoint To Model");
            Fl_Group* sensitivity = new Fl_Group(20, 40, 305, 135, "Sensitivity:");
            sensitivity->box(FL_PLASTIC_UP_BOX);
            sensitivity->labelfont(FL_HELVETICA_BOLD);
            sensitivity->labelsize(11);
            sensitivity->align(FL_ALIGN_TOP_LEFT);
            panSlider = slider(30, 60, "Pan:");
            zoomSlider = slider(30, 100, "Zoom:");
            rotateSlider = slider(30, 140, "Rotate:");
            autoPan = checkBox(185, 60, 45, "Auto");
            autoPan->callback(onAuto, this);
            autoZoom = checkBox(185, 100, 45, "Auto");
            autoZoom->callback(onAuto, this);
            sensitivity->end();
            Fl_Group::current()->end();
        }
        {
            tab("Gizmos")->hide();
            gizmoSize = valueInput(15, 75, 75, "Gizmo Size:", 1, 10000);
            showGizmos = checkBox(15, 35, 88, "Show Gizmos");
            uniformScale = checkBox(15, 103, 190, "Uniform Scale");
            Fl_Group::current()->end();
        }
        {
            tab("Misc")->hide();
            tolerance = valueInput(15, 50, 75, "Tolerance:", 0, 1);
            maxCommands = valueInput(15, 90, 75, "Max Commands:", 1, 10000);
            maxCommands->tooltip("Maximum number of commands in the command list");
            captureWidth = valueInput(15, 130, 40, "Screen Capture Size:", 0, 1024);
            captureHeight = valueInput(68, 130, 40, "X", 0, 1024);
            parameterPrecision = valueInput(15, 170, 75, "Parameter Precision:", 1, 10000);
            parameterPrecision->tooltip("Maximum number of significant digits recorded to a script");
            convertNaToZero = checkBox(15, 200, 120, "Convert N/A To Zero");
            autoTextureReload = checkBox(15, 220, 145, "Automatic Texture Reload");
            autoExternalReferenceReload = checkBox(15, 240, 200, "Automatic External Reference Reload");
            autoShaderReload = checkBox(15, 260, 140, "Automatic Shader Reload");
            saveToLatestVersion = checkBox(15, 280, 175, "Always Save To Latest Version");
            activateSplashScreen = checkBox(15, 300, 175, "Activate Splash Screen");
            loadExternalReferences = checkBox(15, 320, 175, "Load External References");
            Fl_Group::current()->end();
        }
        tabs->end();
        defaultsButton = button(15, "Defaults", onDefaults, this);
        applyButton = button(95, "Apply", onApply, this);
        saveButton = button(175, "Save", onSave, this);
        closeButton = button(255, "Close", onClose, this);
        outer->end();
    }
    window->end();
}

void PreferencesWindow::show()
{
    // Placed when first shown: measuring the screen needs the display, building must not.
    if (!window->shown()) zelk::centreWindow(window, Fl::first_window());
    window->show();
}

void PreferencesWindow::hide() { window->hide(); }

void showSensitivityValues(const Preferences& p, Fl_Slider& pan, Fl_Slider& zoom, Fl_Slider& rotate,
                           Fl_Check_Button& autoPan, Fl_Check_Button& autoZoom)
{
    pan.value(p.panSensitivity);
    zoom.value(p.zoomSensitivity);
    rotate.value(p.rotateSensitivity);
    autoPan.value(p.autoPanSensitivity);
    autoZoom.value(p.autoZoomSensitivity);
    if (p.autoPanSensitivity) pan.deactivate();
    else pan.activate();
    if (p.autoZoomSensitivity) zoom.deactivate();
    else zoom.activate();
}

void PreferencesWindow::showValues()
{
    const Preferences& p = *Preferences::instance();
    for (int i = 0; i < 4; ++i) layoutButtons[i]->value(p.viewportLayout == i + 1);
    tolerance->value(p.tolerance);
    showSensitivityValues(p, *panSlider, *zoomSlider, *rotateSlider, *autoPan, *autoZoom);
    pickTolerance->value(p.pickTolerance);
    convertNaToZero->value(p.convertNaToZero);
    maxCommands->value(p.maxCommands);
    zoomViewpointToModel->value(p.zoomViewpointToModel);
    autoTextureReload->value(p.autoTextureReload);
    autoExternalReferenceReload->value(p.autoExternalReferenceReload);
    autoShaderReload->value(p.autoShaderReload);
    captureWidth->value(p.screenCaptureWidth);
    captureHeight->value(p.screenCaptureHeight);
    saveToLatestVersion->value(p.saveToLatestVersion);
    showGizmos->value(p.showGizmos);
    gizmoSize->value(p.gizmoSize);
    uniformScale->value(p.uniformScale);
    activateSplashScreen->value(p.activateSplashScreen);
    parameterPrecision->value(p.parameterPrecision);
    loadExternalReferences->value(p.loadExternalReferences);
    window->redraw();
}

void PreferencesWindow::showMaxCommands() { maxCommands->value(Preferences::instance()->maxCommands); }

void PreferencesWindow::showTolerance() { tolerance->value(Preferences::instance()->tolerance); }

void PreferencesWindow::apply()
{
    Preferences& p = *Preferences::instance();
    if (pickTolerance->value() < 0) pickTolerance->value(6);
    if (tolerance->value() < 0) tolerance->value(0.0001);
    for (int i = 0; i < 4; ++i)
        if (layoutButtons[i]->value())
        {
            p.viewportLayout = i + 1;
            break;
        }
    p.tolerance = toDouble(tolerance->value(), p.tolerance);
    p.panSensitivity = toInt(panSlider->value(), p.panSensitivity);
    p.zoomSensitivity = toInt(zoomSlider->value(), p.zoomSensitivity);
    p.rotateSensitivity = toInt(rotateSlider->value(), p.rotateSensitivity);
    p.autoPanSensitivity = autoPan->value() != 0;
    p.autoZoomSensitivity = autoZoom->value() != 0;
    p.pickTolerance = toInt(pickTolerance->value(), p.pickTolerance);
    p.convertNaToZero = convertNaToZero->value() != 0;
    p.setMaxCommands(toInt(maxCommands->value(), p.maxCommands));
    p.zoomViewpointToModel = zoomViewpointToModel->value() != 0;
    p.autoTextureReload = autoTextureReload->value() != 0;
    p.autoExternalReferenceReload = autoExternalReferenceReload->value() != 0;
    p.autoShaderReload = autoShaderReload->value() != 0;
    p.screenCaptureWidth = toInt(captureWidth->value(), p.screenCaptureWidth);
    p.screenCaptureHeight = toInt(captureHeight->value(), p.screenCaptureHeight);
    p.saveToLatestVersion = saveToLatestVersion->value() != 0;
    p.showGizmos = showGizmos->value() != 0;
    p.gizmoSize = toDouble(gizmoSize->value(), p.gizmoSize);
    p.uniformScale = uniformScale->value() != 0;
    p.activateSplashScreen = activateSplashScreen->value() != 0;
    p.parameterPrecision = toInt(parameterPrecision->value(), p.parameterPrecision);
    p.loadExternalReferences = loadExternalReferences->value() != 0;
    // The window shows what was stored (7.9 typed as precision shows 7).
    showValues();
    zelk::frameworkHooks().applyModeToModels();
    zelk::frameworkHooks().updateViewportLayout();
}

void PreferencesWindow::onDefaults(Fl_Widget*, void*) { Preferences::instance()->setDefaults(); }

void PreferencesWindow::onApply(Fl_Widget*, void* data) { static_cast<PreferencesWindow*>(data)->apply(); }

void PreferencesWindow::onSave(Fl_Widget*, void* data)
{
    static_cast<PreferencesWindow*>(data)->apply();
    Settings::instance()->save();
}

void PreferencesWindow::onClose(Fl_Widget*, void* data)
{
    static_cast<PreferencesWindow*>(data)->hide();
    zelk::frameworkHooks().restoreFocus();
}

void PreferencesWindow::onAuto(Fl_Widget* widget, void* data)
{
    PreferencesWindow* w = static_cast<PreferencesWindow*>(data);
    Fl_Slider* s = widget == w->autoPan ? w->panSlider : w->zoomSlider;
    if (static_cast<Fl_Check_Button*>(widget)->value()) s->deactivate();
    else s->activate();
}
