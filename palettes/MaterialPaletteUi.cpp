#include <palettes/MaterialPaletteUi.h>
#include <palettes/PaletteWindowParts.h>
#include <palettes/ColorChooser.h>
#include <palettes/MaterialPalette.h>

#include <fltapi/PaletteRecords.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Window.H>

#include <vector>

namespace {

MaterialPaletteUi* uiOf(Fl_Widget* widget)
{
    Fl_Window* window = widget ? widget->window() : nullptr;
    MaterialPaletteUi* ui = window ? static_cast<MaterialPaletteUi*>(window->user_data()) : nullptr;
    return ui && ui->owner ? ui : nullptr;
}

using Setter = void (MaterialPalette::*)(const int&, const uint8_t&, const uint8_t&, const uint8_t&, const bool&);

void chooseColor(Fl_Widget* widget, std::array<uint8_t, 3> MaterialPaletteUi::*shown, const char* title,
                 Setter setter, const std::array<int, 3> MaterialPalette::Editor::*edited)
{
    MaterialPaletteUi* ui = uiOf(widget);
    if (!ui) return;
    std::array<uint8_t, 3>& color = ui->*shown;
    double r = color[0] / 255.0, g = color[1] / 255.0, b = color[2] / 255.0;
    if (colorChooserPopup(title, r, g, b) == 0) return;
    const auto toByte = [](double value) { return static_cast<uint8_t>(static_cast<int>(value * 255.0 + 0.5)); };
    (ui->owner->*setter)(-1, toByte(r), toByte(g), toByte(b), true);
    // Show what the material now holds (unchanged when the setter refused).
    const std::array<int, 3>& stored = ui->owner->getEditor().*edited;
    for (int i = 0; i < 3; ++i) color[i] = static_cast<uint8_t>(stored[i]);
}

void applyValue(Fl_Widget* widget, Fl_Value_Input* MaterialPaletteUi::*input, double high,
                void (MaterialPalette::*setter)(const int&, const double&, const bool&))
{
    MaterialPaletteUi* ui = uiOf(widget);
    if (!ui || !(ui->*input)) return;
    Fl_Value_Input* field = ui->*input;
    if (field->value() < 0.0) field->value(0.0);
    if (field->value() > high) field->value(high);
    (ui->owner->*setter)(-1, field->value(), true);
}

} // namespace

void MaterialPaletteUi::ambientCallback(Fl_Widget* widget, void*)
{
    chooseColor(widget, &MaterialPaletteUi::ambient, "Ambient color", &MaterialPalette::setAmbient,
                &MaterialPalette::Editor::ambient);
}

void MaterialPaletteUi::diffuseCallback(Fl_Widget* widget, void*)
{
    chooseColor(widget, &MaterialPaletteUi::diffuse, "Diffuse color", &MaterialPalette::setDiffuse,
                &MaterialPalette::Editor::diffuse);
}

void MaterialPaletteUi::specularCallback(Fl_Widget* widget, void*)
{
    chooseColor(widget, &MaterialPaletteUi::specular, "Specular color", &MaterialPalette::setSpecular,
                &MaterialPalette::Editor::specular);
}

void MaterialPaletteUi::emissiveCallback(Fl_Widget* widget, void*)
{
    chooseColor(widget, &MaterialPaletteUi::emissive, "Emissive color", &MaterialPalette::setEmissive,
                &MaterialPalette::Editor::emissive);
}

void MaterialPaletteUi::shininessCallback(Fl_Widget* widget, void*)
{
    applyValue(widget, &MaterialPaletteUi::shininessInput, 128.0, &MaterialPalette::setShininess);
}

void MaterialPaletteUi::alphaCallback(Fl_Widget* widget, void*)
{
    applyValue(widget, &MaterialPaletteUi::alphaInput, 1.0, &MaterialPalette::setAlpha);
}

// ---------------------------------------------------------------------------
// The window

namespace materialwindow {

MaterialPalette* ownerOf(Fl_Widget* widget)
{
    if (!widget) return nullptr;
    Fl_Window* window = widget->as_window() ? widget->as_window() : widget->window();
    MaterialPaletteUi* ui = window ? static_cast<MaterialPaletteUi*>(window->user_data()) : nullptr;
    return ui ? ui->owner : nullptr;
}

/// Menu items have no window of their own: they reach it through their menu bar.
MaterialPalette* ownerOfMenu(Fl_Widget* bar) { return ownerOf(bar); }

constexpr auto openCallback = palettewindow::callOwner<MaterialPaletteUi, &MaterialPalette::openDialog>;
constexpr auto saveAsCallback = palettewindow::callOwner<MaterialPaletteUi, &MaterialPalette::saveAsDialog>;
constexpr auto closeCallback = palettewindow::callOwner<MaterialPaletteUi, &MaterialPalette::hide>;
constexpr auto newCallback = palettewindow::callOwner<MaterialPaletteUi, &MaterialPalette::newMaterial>;
void removeCallback(Fl_Widget* widget, void*)
{
    if (MaterialPalette* owner = ownerOfMenu(widget)) owner->remove(owner->getSelectedIndex(), true, 0);
}
void removeUnusedCallback(Fl_Widget* widget, void*)
{
    if (MaterialPalette* owner = ownerOfMenu(widget)) owner->removeUnused(true, 0);
}
constexpr auto changeIndexCallback = palettewindow::callOwner<MaterialPaletteUi, &MaterialPalette::changeIndexPrompt>;
constexpr auto okCallback = palettewindow::callOwner<MaterialPaletteUi, &MaterialPalette::accept>;
void swatchCallback(Fl_Widget* widget, void*)
{
    if (MaterialPalette* owner = ownerOf(widget)) owner->selectIndex(static_cast<int>(widget->argument()));
}

const Fl_Menu_Item MENU_TEMPLATE[] = {
    {"&File", 0, nullptr, nullptr, FL_SUBMENU, FL_NORMAL_LABEL, 0, 11, 0},
    {"&Open Palette...", 0, materialwindow::openCallback, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
    {"&Save Palette As...", 0, materialwindow::saveAsCallback, nullptr, FL_MENU_DIVIDER, FL_NORMAL_LABEL, 0, 11, 0},
    {"&Close", FL_Escape, materialwindow::closeCallback, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"&Edit", 0, nullptr, nullptr, FL_SUBMENU, FL_NORMAL_LABEL, 0, 11, 0},
    {"&New", FL_CTRL + 'n', materialwindow::newCallback, nullptr, FL_MENU_DIVIDER, FL_NORMAL_LABEL, 0, 11, 0},
    {"&Remove", FL_Delete, materialwindow::removeCallback, nullptr, FL_MENU_INACTIVE, FL_NORMAL_LABEL, 0, 11, 0},
    {"Remove &Unused", 0, materialwindow::removeUnusedCallback, nullptr, FL_MENU_DIVIDER, FL_NORMAL_LABEL, 0, 11, 0},
    {"Change &Index...", 0, materialwindow::changeIndexCallback, nullptr, FL_MENU_INACTIVE, FL_NORMAL_LABEL, 0, 11, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};
const int REMOVE_ITEM = 7;
const int CHANGE_INDEX_ITEM = 9;

Fl_Button* colorButton(int x, const char* label, Fl_Callback* callback)
{
    Fl_Button* button = new Fl_Button(x, 421, 64, 64, label);
    button->box(FL_GTK_THIN_UP_BOX);
    button->down_box(FL_GTK_THIN_DOWN_BOX);
    button->labelfont(FL_BOLD);
    button->labelsize(11);
    button->align(FL_ALIGN_TOP);
    button->callback(callback);
    return button;
}

Fl_Value_Input* valueInput(int y, const char* label, double maximum, Fl_Callback* callback)
{
    Fl_Value_Input* input = new Fl_Value_Input(380, y, 95, 20, label);
    input->labelsize(11);
    input->textsize(11);
    // Ends at the input's right edge: "Shininess [0 - 128]:" is wider than the input.
    input->align(FL_ALIGN_TOP_RIGHT);
    input->range(0.0, maximum);
    input->when(FL_WHEN_RELEASE | FL_WHEN_ENTER_KEY);
    input->callback(callback);
    return input;
}

Fl_Button* plainButton(int x, const char* label, Fl_Callback* callback)
{
    Fl_Button* button = new Fl_Button(x, 497, 75, 23, label);
    button->labelsize(11);
    button->callback(callback);
    return button;
}

} // namespace materialwindow

MaterialPaletteUi::~MaterialPaletteUi()
{
    if (!window) return;
    window->hide();
    clearSwatches();
    delete window;
    window = nullptr;
}

void MaterialPaletteUi::clearSwatches()
{
    for (auto& item : swatches)
    {
        Fl_Button* swatch = item.second;
        if (!swatch) continue;
        delete swatch->image();
        swatch->image(nullptr);
        if (swatchArea) swatchArea->remove(swatch);
        delete swatch;
    }
    swatches.clear();
}

void MaterialPaletteUi::paintColorButton(Fl_Button* button, const std::array<uint8_t, 3>& color)
{
    if (!button) return;
    // Colour 0 names the colour map's first entry, not black.
    const Fl_Color shown = color[0] == 0 && color[1] == 0 && color[2] == 0
                               ? FL_BLACK
                               : fl_rgb_color(color[0], color[1], color[2]);
    button->color(shown, shown);
    button->redraw();
}

void makeMaterialPaletteWindow(MaterialPaletteUi* ui)
{
    using namespace materialwindow;
    Fl_Group* saved = Fl_Group::current();
    Fl_Group::current(nullptr);
    Fl_Double_Window* window = new Fl_Double_Window(480, 525, "Material Palette");
    ui->window = window;
    window->user_data(ui);
    window->callback(materialwindow::closeCallback);
    {
        Fl_Menu_Item* items = palettewindow::makeMenuStrip(480, MENU_TEMPLATE, false, ui->menuGroup, ui->menuBar);
        ui->removeItem = items + REMOVE_ITEM;
        ui->changeIndexItem = items + CHANGE_INDEX_ITEM;
    }
    {
        Fl_Scroll* area = new Fl_Scroll(0, 23, 480, 380);
        ui->swatchArea = area;
        area->type(Fl_Scroll::VERTICAL);
        area->box(FL_THIN_DOWN_BOX);
        area->color(31);
        area->end();
    }
    {
        Fl_Group* group = new Fl_Group(0, 405, 480, 85);
        ui->editorGroup = group;
        group->box(FL_FLAT_BOX);
        Fl_Output* index = new Fl_Output(5, 420, 35, 20, "Index:");
        ui->indexOutput = index;
        index->box(FL_PLASTIC_DOWN_FRAME);
        index->color(FL_BACKGROUND_COLOR);
        index->labelsize(11);
        index->textsize(11);
        index->align(FL_ALIGN_TOP_LEFT);
        ui->ambientButton = colorButton(50, "Ambient", MaterialPaletteUi::ambientCallback);
        ui->diffuseButton = colorButton(130, "Diffuse", MaterialPaletteUi::diffuseCallback);
        ui->specularButton = colorButton(210, "Specular", MaterialPaletteUi::specularCallback);
        ui->emissiveButton = colorButton(290, "Emissive", MaterialPaletteUi::emissiveCallback);
        ui->shininessInput = valueInput(430, "Shininess [0 - 128]:", 128.0, MaterialPaletteUi::shininessCallback);
        ui->alphaInput = valueInput(465, "Alpha [0 - 1]:", 1.0, MaterialPaletteUi::alphaCallback);
        group->end();
    }
    {
        Fl_Group* group = new Fl_Group(0, 490, 480, 35);
        ui->buttonGroup = group;
        group->box(FL_FLAT_BOX);
        ui->okButton = plainButton(322, "OK", materialwindow::okCallback);
        ui->closeButton = plainButton(400, "Close", materialwindow::closeCallback);
        group->end();
    }
    window->end();
    window->size_range(480, 525, 480, 525);
    Fl_Group::current(saved);
}

Fl_Button* makeMaterialSwatch(MaterialPaletteUi* ui, int index, int x, int y)
{
    using namespace materialwindow;
    Fl_Button* swatch = new Fl_Button(x, y, 58, 58);
    swatch->type(FL_RADIO_BUTTON);
    swatch->box(FL_BORDER_BOX);
    swatch->down_box(FL_BORDER_BOX);
    swatch->selection_color(FL_RED);
    swatch->callback(materialwindow::swatchCallback);
    swatch->argument(index);
    ui->swatchArea->add(swatch);
    ui->swatches[index] = swatch;
    return swatch;
}
