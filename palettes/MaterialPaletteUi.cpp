#include <palettes/MaterialPaletteUi.h>
#include <palettes/ColorChooser.h>
#include <palettes/MaterialPalette.h>

#include <fltapi/PaletteRecords.h>

#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Window.H>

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
