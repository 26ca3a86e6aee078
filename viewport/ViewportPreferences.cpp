#include <viewport/ViewportPreferences.h>
#include <framework/base/FloatRange.h>

#include <framework/FittedLabel.h>
#include <framework/FrameworkHooks.h>
#include <framework/Settings.h>
#include <framework/WindowPlacement.h>
#include <palettes/ColorChooser.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Input.H>

#include <cmath>

namespace {

const osg::Vec3f defaultTop(0.325f, 0.451f, 0.737f);
const osg::Vec3f defaultBottom(0.718f, 0.82f, 0.91f);

Fl_Group* framedGroup(int x, int y, int w, int h, const char* label)
{
    Fl_Group* group = new Fl_Group(x, y, w, h, label);
    group->box(FL_PLASTIC_UP_BOX);
    group->labelfont(FL_BOLD);
    group->labelsize(11);
    group->align(FL_ALIGN_TOP_LEFT);
    return group;
}

Fl_Button* colorButton(int x, int y, const char* label, Fl_Callback* callback, void* data)
{
    Fl_Button* button = new Fl_Button(x, y, 25, 25, label);
    button->box(FL_GTK_UP_BOX);
    button->down_box(FL_GTK_DOWN_BOX);
    button->labelsize(11);
    button->align(FL_ALIGN_RIGHT);
    button->callback(callback, data);
    return button;
}

Fl_Button* plainButton(int x, int y, int w, const char* label, Fl_Callback* callback, void* data)
{
    Fl_Button* button = new Fl_Button(x, y, w, 23, label);
    button->labelsize(11);
    button->callback(callback, data);
    return button;
}

/// A value input with its label above; a `room` bounds the label's width.
Fl_Value_Input* valueInput(int x, int y, const char* label, double maximum, int room = 0)
{
    Fl_Value_Input* input = room > 0 ? new FittedLabel<Fl_Value_Input>(x, y, 75, 20, label, room)
                                     : new Fl_Value_Input(x, y, 75, 20, label);
    input->labelsize(11);
    input->textsize(11);
    input->align(FL_ALIGN_TOP_LEFT);
    input->range(0.0, maximum);
    return input;
}

Fl_Check_Button* checkBox(int x, int y, int w, int h, const char* label)
{
    Fl_Check_Button* check = new Fl_Check_Button(x, y, w, h, label);
    check->down_box(FL_DOWN_BOX);
    check->labelsize(11);
    return check;
}

Fl_Group* tab(const char* label)
{
    Fl_Group* group = new Fl_Group(5, 20, 325, 415, label);
    group->labelsize(11);
    return group;
}

void setActive(Fl_Widget* widget, bool active)
{
    if (active)
        widget->activate();
    else
        widget->deactivate();
}

/// The edited colour behind each colour button, with the chooser's title.
struct ColorSlot
{
    const char* title;
    float* rgb;
    /// The light and grid colours become opaque when chosen; the normals keep the
    /// alpha they have (the chooser has none to give).
    bool opaqueOnOk;
};

ColorSlot slotOf(ViewportPreferencesUi& ui, Fl_Widget* button)
{
    if (button == ui.topButton) return {"Top Color", ui.topColor.ptr(), false};
    if (button == ui.bottomButton) return {"Bottom Color", ui.bottomColor.ptr(), false};
    if (button == ui.ambientButton) return {"Ambient Color", ui.ambient.ptr(), true};
    if (button == ui.diffuseButton) return {"Diffuse Color", ui.diffuse.ptr(), true};
    if (button == ui.specularButton) return {"Specular Color", ui.specular.ptr(), true};
    if (button == ui.gridColorButton) return {"Grid Color", ui.gridColor.ptr(), true};
    if (button == ui.gridAxisColorButton) return {"Grid Axis Color", ui.gridAxisColor.ptr(), true};
    if (button == ui.innerColorButton) return {"Inner Color", ui.innerColor.ptr(), false};
    if (button == ui.outerColorButton) return {"Outer Color", ui.outerColor.ptr(), false};
    return {"Normal Color", ui.normalColor.ptr(), false};
}

void onColorButton(Fl_Widget* button, void* data)
{
    auto* ui = static_cast<ViewportPreferencesUi*>(data);
    ColorSlot slot = slotOf(*ui, button);
    double r = slot.rgb[0], g = slot.rgb[1], b = slot.rgb[2];
    if (!colorChooserPopup(slot.title, r, g, b)) return;
    slot.rgb[0] = static_cast<float>(r);
    slot.rgb[1] = static_cast<float>(g);
    slot.rgb[2] = static_cast<float>(b);
    if (slot.opaqueOnOk) slot.rgb[3] = 1.0f;
    ViewportPreferences::paintButton(static_cast<Fl_Button*>(button), slot.rgb[0], slot.rgb[1], slot.rgb[2]);
}

void onPreset(Fl_Widget* button, void* data)
{
    auto* ui = static_cast<ViewportPreferencesUi*>(data);
    const std::string label = button->label();
    if (label == "Sky")
    {
        ui->topColor = defaultTop;
        ui->bottomColor = defaultBottom;
    }
    else
    {
        const float grey = label == "Gray" ? 0.67f : label == "White" ? 1.0f : 0.0f;
        ui->topColor = ui->bottomColor = osg::Vec3f(grey, grey, grey);
    }
    ViewportPreferences::paintButton(ui->topButton, ui->topColor.x(), ui->topColor.y(), ui->topColor.z());
    ViewportPreferences::paintButton(ui->bottomButton, ui->bottomColor.x(), ui->bottomColor.y(), ui->bottomColor.z());
}

void onAutoNearFar(Fl_Widget*, void* data)
{
    auto* ui = static_cast<ViewportPreferencesUi*>(data);
    setActive(ui->nearInput, !ui->autoNearFarCheck->value());
    setActive(ui->farInput, !ui->autoNearFarCheck->value());
}

void onSmallFeature(Fl_Widget*, void* data)
{
    auto* ui = static_cast<ViewportPreferencesUi*>(data);
    setActive(ui->pixelSizeInput, ui->smallFeatureCheck->value() != 0);
}

void onAxesToggle(Fl_Widget* toggle, void* data)
{
    auto* ui = static_cast<ViewportPreferencesUi*>(data);
    if (!static_cast<Fl_Button*>(toggle)->value()) return;
    for (Fl_Button* other : ui->axesToggles)
        if (other != toggle) other->value(0);
}

void onDefaults(Fl_Widget*, void* data)
{
    auto* ui = static_cast<ViewportPreferencesUi*>(data);
    ui->preferences->setDefaults();
    onAutoNearFar(ui->autoNearFarCheck, ui);
}
void onApply(Fl_Widget*, void* data) { static_cast<ViewportPreferencesUi*>(data)->preferences->apply(); }
void onSave(Fl_Widget*, void* data) { static_cast<ViewportPreferencesUi*>(data)->preferences->save(); }
void onClose(Fl_Widget*, void* data) { static_cast<ViewportPreferencesUi*>(data)->preferences->close(); }

} // namespace

void ViewportPreferences::paintButton(Fl_Button* button, float r, float g, float b)
{
    if (!button) return;
    auto byte = [](float v) { return static_cast<uchar>(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f); };
    const uchar rb = byte(r), gb = byte(g), bb = byte(b);
    const Fl_Color colour = (rb == 0 && gb == 0 && bb == 0) ? FL_BLACK : fl_rgb_color(rb, gb, bb);
    button->color(colour);
    button->selection_color(colour);
    button->redraw();
}

ViewportPreferences::ViewportPreferences() : _ui(new ViewportPreferencesUi)
{
    _ui->preferences = this;
    fromBlock(ViewportPreferencesBlock());
    _normalsForReplications = false;
    // Making the window ends the group being built (a pane's parent, say): keep it open.
    Fl_Group* const building = Fl_Group::current();
    buildWindow();
    Fl_Group::current(building);
    zelk::centreOnMainWindow(_ui->window);
    fromBlock(Settings::instance()->getViewportPreferences());
    showColors();
    showValues();
}

ViewportPreferences::~ViewportPreferences()
{
    if (_ui && _ui->window)
    {
        _ui->window->hide();
        delete _ui->window;
    }
}

void ViewportPreferences::buildWindow()
{
    ViewportPreferencesUi* ui = _ui.get();
    ui->window = new Fl_Double_Window(335, 470, "Viewport Preferences");
    ui->window->set_modal();
    ui->window->user_data(ui);
    ui->window->callback(onClose, ui);
    Fl_Group* outer = new Fl_Group(0, 0, 335, 475);
    outer->box(FL_FLAT_BOX);
    ui->tabs = new Fl_Tabs(5, 5, 325, 430);
    ui->tabs->selection_color(FL_SELECTION_COLOR);
    ui->tabs->labelsize(11);
    {
        ui->backgroundTab = tab("Background");
        framedGroup(20, 40, 295, 150, "Color Gradient:");
        ui->topButton = colorButton(30, 50, "Top Color", onColorButton, ui);
        ui->bottomButton = colorButton(30, 80, "Bottom Color", onColorButton, ui);
        plainButton(30, 122, 75, "Sky", onPreset, ui);
        plainButton(115, 122, 75, "Black", onPreset, ui);
        plainButton(30, 152, 75, "Gray", onPreset, ui);
        plainButton(115, 152, 75, "White", onPreset, ui);
        Fl_Group::current()->end();
        ui->backgroundTab->end();
    }
    {
        ui->frustumTab = tab("Frustum");
        framedGroup(20, 40, 295, 120, "View Volume:");
        ui->autoNearFarCheck = checkBox(30, 52, 245, 18, "Calculate Near/Far Clip Distance Automatically");
        ui->autoNearFarCheck->callback(onAutoNearFar, ui);
        // Side by side: each label has the room up to the next input.
        ui->nearInput = valueInput(30, 95, "Near Clip Distance:", 100000000.0, 96);
        ui->farInput = valueInput(128, 95, "Far Clip Distance:", 100000000.0, 96);
        ui->fieldOfViewInput = valueInput(30, 130, "Horizontal Field Of View [deg]:", 180.0);
        Fl_Group::current()->end();
        framedGroup(20, 180, 295, 75, "Small Feature Culling:");
        ui->smallFeatureCheck = checkBox(30, 188, 145, 20, "Use Small Feature Culling");
        ui->smallFeatureCheck->callback(onSmallFeature, ui);
        ui->pixelSizeInput = valueInput(31, 225, "Pixel Size:", 100000.0);
        Fl_Group::current()->end();
        ui->frustumTab->end();
        ui->frustumTab->hide();
    }
    {
        ui->lightTab = tab("Light");
        framedGroup(20, 40, 295, 110, "Light Source Colors:");
        ui->ambientButton = colorButton(30, 50, "Ambient", onColorButton, ui);
        ui->diffuseButton = colorButton(30, 80, "Diffuse", onColorButton, ui);
        ui->specularButton = colorButton(30, 110, "Specular", onColorButton, ui);
        Fl_Group::current()->end();
        ui->lightTab->end();
        ui->lightTab->hide();
    }
    {
        ui->visualCuesTab = tab("Visual Cues");
        framedGroup(20, 40, 135, 155, "Grid:");
        ui->gridColorButton = colorButton(30, 50, "Grid Color", onColorButton, ui);
        ui->gridAxisColorButton = colorButton(30, 80, "Grid Axis Color", onColorButton, ui);
        ui->spacingInput = valueInput(30, 130, "Spacing:", 1000000.0);
        ui->thickLineInput = valueInput(30, 165, "Thick Line Number:", 100000000.0);
        Fl_Group::current()->end();
        framedGroup(175, 40, 140, 155, "Large Vertices:");
        ui->innerColorButton = colorButton(185, 50, "Inner Color", onColorButton, ui);
        ui->outerColorButton = colorButton(185, 80, "Outer Color", onColorButton, ui);
        ui->sizeCounter = new Fl_Counter(185, 130, 75, 20, "Size:");
        ui->sizeCounter->type(FL_SIMPLE_COUNTER);
        ui->sizeCounter->minimum(1.0);
        ui->sizeCounter->maximum(1.0e9);
        ui->sizeCounter->labelsize(11);
        ui->sizeCounter->textsize(11);
        ui->sizeCounter->align(FL_ALIGN_TOP_LEFT);
        Fl_Group::current()->end();
        framedGroup(20, 214, 295, 66, "Normals:");
        ui->normalColorButton = colorButton(30, 225, "Color", onColorButton, ui);
        ui->scaleCounter = new Fl_Counter(100, 230, 105, 20, "Scale:");
        ui->scaleCounter->minimum(0.1);
        ui->scaleCounter->maximum(1.0e9);
        ui->scaleCounter->step(0.1, 1.0);
        ui->scaleCounter->labelsize(11);
        ui->scaleCounter->textsize(11);
        ui->scaleCounter->align(FL_ALIGN_TOP_LEFT);
        ui->onlySelectionCheck = checkBox(213, 231, 87, 19, "Only Selection");
        ui->replicationsCheck = checkBox(30, 256, 250, 19, "Show for Replications, Instances and Externals");
        Fl_Group::current()->end();
        framedGroup(20, 302, 295, 120, "Orientation Axes:");
        const char* labels[4] = {"Top Left", "Top Right", "Bottom Left", "Bottom Right"};
        const int xs[4] = {120, 170, 120, 170};
        const int ys[4] = {317, 317, 367, 367};
        for (int i = 0; i < 4; ++i)
        {
            Fl_Button* toggle = new Fl_Button(xs[i], ys[i], 40, 40, labels[i]);
            toggle->type(FL_TOGGLE_BUTTON);
            toggle->labelsize(11);
            toggle->align(i % 2 == 0 ? FL_ALIGN_LEFT : FL_ALIGN_RIGHT);
            toggle->selection_color(FL_SELECTION_COLOR);
            toggle->callback(onAxesToggle, ui);
            ui->axesToggles[i] = toggle;
        }
        Fl_Group::current()->end();
        ui->visualCuesTab->end();
        ui->visualCuesTab->hide();
    }
    ui->tabs->end();
    ui->defaultsButton = plainButton(10, 442, 75, "Defaults", onDefaults, ui);
    ui->applyButton = plainButton(90, 442, 75, "Apply", onApply, ui);
    ui->saveButton = plainButton(170, 442, 75, "Save", onSave, ui);
    ui->closeButton = plainButton(250, 442, 75, "Close", onClose, ui);
    outer->end();
    ui->window->end();
}

void ViewportPreferences::showColors()
{
    ViewportPreferencesUi& ui = *_ui;
    ui.topColor = _topColor;
    ui.bottomColor = _bottomColor;
    ui.innerColor = _innerColor;
    ui.outerColor = _outerColor;
    ui.gridColor = _gridColor;
    ui.gridAxisColor = _gridAxisColor;
    ui.normalColor = _normalColor;
    ui.ambient = _ambient;
    ui.diffuse = _diffuse;
    ui.specular = _specular;
    const std::pair<Fl_Button*, const float*> buttons[] = {
        {ui.topButton, ui.topColor.ptr()},         {ui.bottomButton, ui.bottomColor.ptr()},
        {ui.innerColorButton, ui.innerColor.ptr()}, {ui.outerColorButton, ui.outerColor.ptr()},
        {ui.gridColorButton, ui.gridColor.ptr()},   {ui.gridAxisColorButton, ui.gridAxisColor.ptr()},
        {ui.normalColorButton, ui.normalColor.ptr()}, {ui.ambientButton, ui.ambient.ptr()},
        {ui.diffuseButton, ui.diffuse.ptr()},       {ui.specularButton, ui.specular.ptr()}};
    for (const auto& entry : buttons) paintButton(entry.first, entry.second[0], entry.second[1], entry.second[2]);
}

void ViewportPreferences::showValues()
{
    ViewportPreferencesUi& ui = *_ui;
    ui.nearInput->value(_nearClip);
    ui.farInput->value(_farClip);
    ui.fieldOfViewInput->value(_fieldOfView);
    ui.autoNearFarCheck->value(_autoNearFar);
    ui.smallFeatureCheck->value(_smallFeatureCulling);
    ui.pixelSizeInput->value(_pixelSize);
    ui.spacingInput->value(_gridSpacing);
    ui.thickLineInput->value(_thickLineNumber);
    ui.sizeCounter->value(_largeVertexSize);
    ui.scaleCounter->value(_normalScale);
    ui.onlySelectionCheck->value(_normalsOnlySelection);
    ui.replicationsCheck->value(_normalsForReplications);
    for (int i = 0; i < 4; ++i) ui.axesToggles[i]->value(_axesCorner == i);
    setActive(ui.nearInput, !_autoNearFar);
    setActive(ui.farInput, !_autoNearFar);
    setActive(ui.pixelSizeInput, _smallFeatureCulling);
}

void ViewportPreferences::show()
{
    _ui->window->show();
    zelk::frameworkHooks().setFocusWindow(_ui->window);
    showColors();
    showValues();
}

void ViewportPreferences::close()
{
    _ui->window->hide();
    zelk::frameworkHooks().restoreFocus();
}

void ViewportPreferences::apply()
{
    ViewportPreferencesUi& ui = *_ui;
    // Values the display cannot use are replaced, and the window shows what was taken.
    if (!(ui.nearInput->value() > 0.0)) ui.nearInput->value(0.1);
    if (!(ui.farInput->value() > 0.0) || !(ui.farInput->value() > ui.nearInput->value()))
        ui.farInput->value(100000.0);
    if (!(ui.fieldOfViewInput->value() > 0.0) || !(ui.fieldOfViewInput->value() < 180.0))
        ui.fieldOfViewInput->value(60.0);
    if (!(ui.spacingInput->value() > 0.0) || !std::isfinite(ui.spacingInput->value())) ui.spacingInput->value(1.0);
    if (!(ui.thickLineInput->value() > 0.0) || !std::isfinite(ui.thickLineInput->value()))
        ui.thickLineInput->value(10.0);
    else
        ui.thickLineInput->value(std::floor(std::fmin(ui.thickLineInput->value(), 2147483647.0)));
    if (!(ui.sizeCounter->value() > 1.0) || !std::isfinite(ui.sizeCounter->value()))
        ui.sizeCounter->value(4.0);
    else
        ui.sizeCounter->value(std::floor(ui.sizeCounter->value()));

    _topColor = ui.topColor;
    _bottomColor = ui.bottomColor;
    _gridColor = ui.gridColor;
    _gridAxisColor = ui.gridAxisColor;
    _innerColor = ui.innerColor;
    _outerColor = ui.outerColor;
    _ambient = ui.ambient;
    _diffuse = ui.diffuse;
    _specular = ui.specular;
    _normalColor = ui.normalColor;
    _gridSpacing = ui.spacingInput->value();
    _thickLineNumber = zelk::toInt(ui.thickLineInput->value());
    _autoNearFar = ui.autoNearFarCheck->value() != 0;
    _nearClip = ui.nearInput->value();
    _farClip = ui.farInput->value();
    _fieldOfView = ui.fieldOfViewInput->value();
    _largeVertexSize = ui.sizeCounter->value();
    _normalScale = ui.scaleCounter->value();
    _normalsOnlySelection = ui.onlySelectionCheck->value() != 0;
    _normalsForReplications = ui.replicationsCheck->value() != 0;
    _smallFeatureCulling = ui.smallFeatureCheck->value() != 0;
    _pixelSize = zelk::toFloat(ui.pixelSizeInput->value());
    _axesCorner = 4;
    for (int i = 3; i >= 0; --i)
        if (ui.axesToggles[i]->value()) _axesCorner = i;

    zelk::frameworkHooks().applyModeToModels();
    ui.window->redraw();
}

void ViewportPreferences::save()
{
    apply();
    Settings::instance()->setViewportPreferences(toBlock());
    Settings::instance()->save();
}

void ViewportPreferences::setDefaults()
{
    fromBlock(ViewportPreferencesBlock());
    _normalsForReplications = false;
    showColors();
    showValues();
    _ui->window->redraw();
}

namespace {

/// A light colour and the window's copy of it, with its button repainted.
void setLightColor(osg::Vec4f& value, osg::Vec4f& edited, Fl_Button* button, const osg::Vec4f& colour)
{
    value = colour;
    edited = colour;
    ViewportPreferences::paintButton(button, colour.r(), colour.g(), colour.b());
}

} // namespace

void ViewportPreferences::setAmbient(const osg::Vec4f& c) { setLightColor(_ambient, _ui->ambient, _ui->ambientButton, c); }
void ViewportPreferences::setDiffuse(const osg::Vec4f& c) { setLightColor(_diffuse, _ui->diffuse, _ui->diffuseButton, c); }
void ViewportPreferences::setSpecular(const osg::Vec4f& c)
{
    setLightColor(_specular, _ui->specular, _ui->specularButton, c);
}

void ViewportPreferences::setGridSpacing(double spacing)
{
    _gridSpacing = spacing;
    _ui->spacingInput->value(spacing);
}

namespace {

osg::Vec4f withAlpha(const osg::Vec3f& c) { return osg::Vec4f(c, 1.0f); }
osg::Vec3f withoutAlpha(const osg::Vec4f& c) { return osg::Vec3f(c.r(), c.g(), c.b()); }

} // namespace

ViewportPreferencesBlock ViewportPreferences::toBlock() const
{
    ViewportPreferencesBlock block;
    block.backgroundTopColor = _topColor;
    block.backgroundBottomColor = _bottomColor;
    block.gridColor = withoutAlpha(_gridColor);
    block.gridAxisColor = withoutAlpha(_gridAxisColor);
    block.gridSpacing = _gridSpacing;
    block.gridThickLineNumber = _thickLineNumber;
    block.autoNearFar = _autoNearFar;
    block.nearClip = _nearClip;
    block.farClip = _farClip;
    block.fieldOfView = _fieldOfView;
    block.largeVertexSize = _largeVertexSize;
    block.innerVertexColor = _innerColor;
    block.outerVertexColor = _outerColor;
    block.lightAmbient = withoutAlpha(_ambient);
    block.lightDiffuse = withoutAlpha(_diffuse);
    block.lightSpecular = withoutAlpha(_specular);
    block.axesPosition = _axesCorner;
    block.normalColor = withoutAlpha(_normalColor);
    block.normalScale = _normalScale;
    block.normalsOnlyForSelection = _normalsOnlySelection;
    block.smallFeatureCulling = _smallFeatureCulling;
    block.smallFeaturePixelSize = _pixelSize;
    return block;
}

void ViewportPreferences::fromBlock(const ViewportPreferencesBlock& block)
{
    _topColor = block.backgroundTopColor;
    _bottomColor = block.backgroundBottomColor;
    _gridColor = withAlpha(block.gridColor);
    _gridAxisColor = withAlpha(block.gridAxisColor);
    _gridSpacing = block.gridSpacing;
    _thickLineNumber = block.gridThickLineNumber;
    _autoNearFar = block.autoNearFar;
    _nearClip = block.nearClip;
    _farClip = block.farClip;
    _fieldOfView = block.fieldOfView;
    _largeVertexSize = block.largeVertexSize;
    _innerColor = block.innerVertexColor;
    _outerColor = block.outerVertexColor;
    _ambient = withAlpha(block.lightAmbient);
    _diffuse = withAlpha(block.lightDiffuse);
    _specular = withAlpha(block.lightSpecular);
    _axesCorner = block.axesPosition;
    _normalColor = withAlpha(block.normalColor);
    _normalScale = block.normalScale;
    _normalsOnlySelection = block.normalsOnlyForSelection;
    // The settings file does not keep it; a stored copy always starts with it off.
    _normalsForReplications = false;
    _smallFeatureCulling = block.smallFeatureCulling;
    _pixelSize = block.smallFeaturePixelSize;
}
