// The inline light point panel, laid out as a GUI designer would: one builder with
// fixed places and labels, small callbacks that forward to the attribute tool.
#include <attributes/AttributeTool.h>
#include <attributes/LightPointAttributeGui.h>

#include <palettes/ColorPalette.h>

#include <framework/FittedLabel.h>
#include <framework/AttributeValues.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>

#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <framework/base/FloatRange.h>

#include <algorithm>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Input.H>

namespace {

// Fixed item tables, shared by every light point panel.
#define ZELK_ITEM(text) {text, 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0}
#define ZELK_END_ITEMS {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}
Fl_Menu_Item inlineLpDisplayModeItems[] = {ZELK_ITEM("Raster"), ZELK_ITEM("Calligraphic"), ZELK_ITEM("Either"),
                                           ZELK_END_ITEMS};
Fl_Menu_Item inlineLpDirectionalItems[] = {ZELK_ITEM("Omnidirectional"), ZELK_ITEM("Unidirectional"),
                                           ZELK_ITEM("Bidirectional"), ZELK_END_ITEMS};
Fl_Menu_Item inlineLpQualityItems[] = {ZELK_ITEM("Low"), ZELK_ITEM("Medium"), ZELK_ITEM("High"), ZELK_END_ITEMS};
Fl_Menu_Item inlineLpRangeModeItems[] = {ZELK_ITEM("Depth Buffer"), ZELK_ITEM("Slant Range"), ZELK_END_ITEMS};
Fl_Menu_Item inlineLpRandomizeItems[] = {ZELK_ITEM("Off"), ZELK_ITEM("Low"), ZELK_ITEM("Medium"), ZELK_ITEM("High"),
                                         ZELK_END_ITEMS};
#undef ZELK_ITEM
#undef ZELK_END_ITEMS

Fl_Value_Input* inlineLpNumber(int x, int y, const char* label, double minimum = 0, double maximum = 1, int w = 190)
{
    auto* field = new Fl_Value_Input(x, y, w, 20, label);
    field->labelsize(11);
    field->textsize(11);
    field->align(FL_ALIGN_TOP_LEFT);
    field->range(minimum, maximum);
    // Enter reports, also unchanged (the tool makes every edit report).
    field->when(FL_WHEN_ENTER_KEY_ALWAYS);
    field->callback(AttributeGui::changedCallback);
    return field;
}

Fl_Choice* inlineLpChoice(int x, int y, const char* label, Fl_Menu_Item* items)
{
    auto* choice = new Fl_Choice(x, y, 190, 20, label);
    choice->down_box(FL_BORDER_BOX);
    choice->labelsize(11);
    choice->textsize(11);
    choice->align(FL_ALIGN_TOP_LEFT);
    choice->menu(items);
    choice->callback(AttributeGui::changedCallback);
    return choice;
}

Fl_Check_Button* inlineLpCheck(int x, int y, const char* label, bool on, Fl_Callback* callback)
{
    auto* check = new Fl_Check_Button(x, y, 190, 20, label);
    // A drawn background, so that the mixed look of an unset flag shows.
    check->box(FL_FLAT_BOX);
    check->down_box(FL_DOWN_BOX);
    check->labelsize(11);
    check->value(on ? 1 : 0);
    check->callback(callback);
    return check;
}

Fl_Group* inlineLpFrame(int x, int y, int w, int h, const char* label)
{
    auto* frame = new Fl_Group(x, y, w, h, label);
    frame->box(FL_PLASTIC_DOWN_FRAME);
    frame->labelfont(FL_BOLD);
    frame->labelsize(11);
    frame->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
    return frame;
}

Fl_Group* inlineLpPage(const char* label)
{
    auto* page = new Fl_Group(0, 30, 210, 570, label);
    // Five tab labels share the panel's width.
    page->labelsize(10);
    return page;
}

/// The FLTK colour of a palette colour: black as colour-map entry 56 (the value 0
/// would name entry 0).
Fl_Color inlineLpSwatchColor(const fltapi::PackedColor& colour)
{
    if (colour.r == 0 && colour.g == 0 && colour.b == 0) return FL_BLACK;
    return fl_rgb_color(colour.r, colour.g, colour.b);
}

} // namespace

LightPointAttributeGui::~LightPointAttributeGui()
{
    deletePanelWindow(window);
}

Fl_Window* LightPointAttributeGui::getWindow() { return window; }

Fl_Button* LightPointAttributeGui::getApplyButton() { return apply; }

Fl_Tabs* LightPointAttributeGui::getTabs() { return tabs; }

Fl_Double_Window* LightPointAttributeGui::build()
{
    window = beginTabbedPanel("Light point record", 10, "Light Point Attributes");
    {
        tabs = new FittedTabs(0, 15, 210, 585);
        tabs->labelsize(10);
        tabs->selection_color(FL_SELECTION_COLOR);
        {
            Fl_Group* general = inlineLpPage("General");
            {
                // Created in the order the panel keeps them; Replications is placed
                // under Back Intensity but made after the display check buttons.
                name = makeNameField(50);
                displayMode = inlineLpChoice(10, 90, "Display Mode:", inlineLpDisplayModeItems);
                featureId = inlineLpNumber(10, 130, "Feature ID:", 0, 65536);
                surfaceMaterialCode = inlineLpNumber(10, 170, "Surface Material Code:", 0, 65536);
                frontIntensity = inlineLpNumber(10, 210, "Front Intensity:");
                backIntensity = inlineLpNumber(10, 250, "Back Intensity:");

                Fl_Group* backColor = inlineLpFrame(5, 315, 200, 100, "Back Color");
                {
                    backColorEnabled = new Fl_Check_Button(188, 317, 15, 20);
                    backColorEnabled->down_box(FL_DOWN_BOX);
                    backColorEnabled->callback(backColorCheckCallback);
                    backColorIndex = inlineLpNumber(10, 350, "Index:", -1, 1023, 115);
                    backColorIndex->value(-1);
                    backColorIndex->callback(backColorFieldCallback);
                    backColorIntensity = inlineLpNumber(10, 388, "Intensity:", 0, 127, 115);
                    backColorIntensity->callback(backColorFieldCallback);
                    backColorSwatch = new Fl_Button(140, 350, 55, 55);
                    backColorSwatch->box(FL_GTK_THIN_UP_BOX);
                    backColorSwatch->down_box(FL_GTK_THIN_DOWN_BOX);
                    backColorSwatch->callback(swatchCallback);
                }
                backColor->end();

                displayInDaylight = inlineLpCheck(10, 425, "Display In Daylight", false, changedCallback);
                displayAtDusk = inlineLpCheck(10, 445, "Display At Dusk", true, changedCallback);
                displayAtNight = inlineLpCheck(10, 465, "Display At Night", true, changedCallback);
                replications = inlineLpNumber(10, 290, "Replications:", 0, 65536);
                replications->tooltip("Number of times this light point should be replicated");
            }
            general->end();

            Fl_Group* direction = inlineLpPage("Direction");
            {
                directionalType = inlineLpChoice(10, 50, "Directional Type:", inlineLpDirectionalItems);
                horizontalLobeAngle = inlineLpNumber(10, 90, "Horizontal Lobe Angle [deg]:", 0, 360);
                verticalLobeAngle = inlineLpNumber(10, 130, "Vertical Lobe Angle [deg]:", 0, 360);
                lobeRollAngle = inlineLpNumber(10, 170, "Lobe Roll Angle [deg]:", 0, 360);
                falloffExponent = inlineLpNumber(10, 210, "Falloff Exponent:");
                ambientIntensity = inlineLpNumber(10, 250, "Ambient Intensity:");
            }
            direction->end();
            direction->hide();

            Fl_Group* anim = inlineLpPage("Anim");
            {
                period = inlineLpNumber(10, 50, "Period [s]:", 0, 65536);
                phaseDelay = inlineLpNumber(10, 90, "Phase Delay [s]:", 0, 65536);
                enabledPeriod = inlineLpNumber(10, 130, "Enabled Period [s]:", 0, 65536);
                Fl_Group* axis = inlineLpFrame(5, 155, 200, 130, "Rotation Axis");
                {
                    const char* const labels[3] = {"i:", "j:", "k:"};
                    for (int i = 0; i < 3; ++i)
                        rotationAxis[i] = inlineLpNumber(10, 190 + 35 * i, labels[i], -32767, 32767);
                    rotationAxis[2]->value(1);
                }
                axis->end();
                flashing = inlineLpCheck(10, 295, "Flashing", false, flagCallback);
                rotating = inlineLpCheck(10, 315, "Rotating", false, flagCallback);
                counterClockwise = inlineLpCheck(10, 335, "Counter Clockwise", false, flagCallback);
            }
            anim->end();
            anim->hide();

            Fl_Group* callig = inlineLpPage("Callig");
            {
                significance = inlineLpNumber(10, 50, "Significance:");
                drawingOrder = inlineLpNumber(10, 90, "Drawing Order:", 0, 65536);
                minimumDefocus = inlineLpNumber(10, 130, "Minimum Defocus:");
                maximumDefocus = inlineLpNumber(10, 170, "Maximum Defocus:");
                maximumDefocus->value(1);
                proximityOcculting = inlineLpCheck(10, 235, "Proximity Occulting", false, flagCallback);
                quality = inlineLpChoice(10, 210, "Quality:", inlineLpQualityItems);
            }
            callig->end();
            callig->hide();

            Fl_Group* misc = inlineLpPage("Misc");
            {
                perspectiveMode = inlineLpCheck(10, 515, "Perspective Mode", true, flagCallback);
                transparentPixelSize = inlineLpNumber(10, 250, "Transparent Pixel Size [pixels]:", 0, 65536);
                transparentFalloffExponent = inlineLpNumber(10, 290, "Transparent Falloff Exponent:");
                transparentScale = inlineLpNumber(10, 330, "Transparent Scale:", 0, 65536);
                transparentClamp = inlineLpNumber(10, 370, "Transparent Clamp:", 0, 65536);
                minimumPixelSize = inlineLpNumber(10, 410, "Minimum Pixel Size [pixels]:", 0, 65536);
                maximumPixelSize = inlineLpNumber(10, 450, "Maximum Pixel Size [pixels]:", 0, 65536);
                actualSize = inlineLpNumber(10, 490, "Actual Size [world units]:", 0, 65536);
                rangeMode = inlineLpChoice(10, 50, "Range Mode:", inlineLpRangeModeItems);
                reflectiveOnly = inlineLpCheck(10, 535, "Reflective Only", false, flagCallback);
                randomizeIntensity = inlineLpChoice(10, 90, "Randomize Intensity:", inlineLpRandomizeItems);
                fading = inlineLpCheck(10, 555, "Fading", true, flagCallback);
                fogPunch = inlineLpCheck(10, 575, "Fog Punch", true, flagCallback);
                fogScale = inlineLpNumber(10, 130, "Fog Scale:", 0, 65536);
                fogIntensity = inlineLpNumber(10, 170, "Fog Intensity:", 0, 65536);
                sizeDifferenceThreshold = inlineLpNumber(10, 210, "Size Difference Threshold:", 0, 65536);
            }
            misc->end();
            misc->hide();
        }
        tabs->end();
        tabs->value(tabs->child(0));
    }
    apply = endPanel();
    return window;
}

void LightPointAttributeGui::showUncheckedMixedLook(Fl_Check_Button* check)
{
    if (!check) return;
    check->value(0);
    check->color(FL_DARK3);
    check->redraw();
}

void LightPointAttributeGui::toggleBackColor()
{
    for (Fl_Widget* widget : {static_cast<Fl_Widget*>(backColorSwatch), static_cast<Fl_Widget*>(backColorIndex),
                              static_cast<Fl_Widget*>(backColorIntensity)})
    {
        if (backColorEnabled->value())
            widget->activate();
        else
            widget->deactivate();
    }
    if (!tool) return;
    if (tool->getPanel()) tool->getPanel()->updateColorSwatches(false);
    tool->markChanged(backColorEnabled);
}

void LightPointAttributeGui::updateBackColorSwatch()
{
    ModelBase* model = tool ? tool->getModel() : nullptr;
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    fltapi::ColorPaletteRecord* palette = file ? file->getColorPalette() : nullptr;
    if (!palette) return;
    Fl_Color colour = FL_DARK3;
    if (backColorEnabled->value() && !zelk::hasMixedLook(backColorEnabled) && !zelk::hasMixedLook(backColorIndex) &&
        !zelk::hasMixedLook(backColorIntensity))
    {
        const int index = zelk::toInt(backColorIndex->value());
        const int intensity = zelk::toInt(backColorIntensity->value());
        colour = inlineLpSwatchColor(
            palette->getIndexedColor(index < 0 || index > 1023 ? -1 : index * 128 + std::clamp(intensity, 0, 127)));
    }
    backColorSwatch->color(colour);
    backColorSwatch->selection_color(colour);
    backColorSwatch->redraw();
}

void LightPointAttributeGui::pickBackColor()
{
    ModelBase* model = zelk::frameworkHooks().currentDocument();
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    fltapi::ColorPaletteRecord* record = file ? file->getColorPalette() : nullptr;
    if (!record) return;
    ColorPalette palette(model, record);
    Fl_Widget_Tracker watch(window);
    palette.show("Pick Back Color", zelk::toInt(backColorIndex->value()),
                 zelk::toInt(backColorIntensity->value()));
    while (palette.isShown()) Fl::wait();
    zelk::frameworkHooks().restoreFocus();
    // The panel (its window with it) may have gone while the picker was open.
    if (watch.deleted() || !palette.isPicked()) return;
    backColorIndex->value(palette.getColorIndex());
    backColorIntensity->value(palette.getIntensity());
    if (!tool) return;
    tool->markChanged(backColorIndex);
    tool->markChanged(backColorIntensity);
    if (tool->getPanel()) tool->getPanel()->updateColorSwatches(false);
}

void LightPointAttributeGui::backColorCheckCallback(Fl_Widget* widget, void*)
{
    if (auto* panel = AttributeGui::ofWidget<LightPointAttributeGui>(widget)) panel->toggleBackColor();
}

void LightPointAttributeGui::backColorFieldCallback(Fl_Widget* widget, void*)
{
    LightPointAttributeGui* panel = AttributeGui::ofWidget<LightPointAttributeGui>(widget);
    if (!panel || !panel->tool) return;
    // Marked first: a field typed into leaves its mixed look, and the swatch shows
    // the colour typed.
    panel->tool->markChanged(widget);
    if (panel->tool->getPanel()) panel->tool->getPanel()->updateColorSwatches(false);
}

void LightPointAttributeGui::swatchCallback(Fl_Widget* widget, void*)
{
    if (auto* panel = AttributeGui::ofWidget<LightPointAttributeGui>(widget)) panel->pickBackColor();
}

void LightPointAttributeGui::flagCallback(Fl_Widget* widget, void*)
{
    // Edited, the check button leaves the mixed look of an unset flag.
    widget->color(FL_BACKGROUND_COLOR);
    changedCallback(widget, nullptr);
}
