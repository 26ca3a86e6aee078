// The vertex attribute panel, laid out as a GUI designer would: one builder with
// fixed places and labels, small callbacks that forward to the panel and its tool.
#include <attributes/AttributeTool.h>
#include <attributes/VertexAttributeGui.h>

#include <palettes/ColorChooser.h>
#include <palettes/ColorPalette.h>

#include <framework/FittedLabel.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>

#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <framework/base/FloatRange.h>

#include <algorithm>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Input.H>

namespace {

Fl_Value_Input* makeField(int x, int y, int w, const char* label, double minimum, double maximum,
                          Fl_Callback* callback)
{
    auto* field = new Fl_Value_Input(x, y, w, 20, label);
    field->labelsize(11);
    field->textsize(11);
    field->align(FL_ALIGN_TOP_LEFT);
    field->range(minimum, maximum);
    field->step(0);
    field->when(FL_WHEN_ENTER_KEY_ALWAYS);
    field->callback(callback);
    return field;
}

Fl_Group* makeFrame(int x, int y, int w, int h, const char* label)
{
    auto* frame = new Fl_Group(x, y, w, h, label);
    frame->box(FL_DOWN_FRAME);
    frame->labelfont(FL_BOLD);
    frame->labelsize(11);
    frame->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
    return frame;
}

Fl_Check_Button* makeCheck(int x, int y, int w, const char* label, Fl_Callback* callback)
{
    auto* check = new Fl_Check_Button(x, y, w, 20, label);
    check->down_box(FL_DOWN_BOX);
    check->labelsize(11);
    check->callback(callback);
    return check;
}

Fl_Group* makePage(const char* label)
{
    auto* page = new Fl_Group(0, 30, 210, 570, label);
    page->labelsize(11);
    return page;
}

const double COORDINATE_RANGE = 32767;

/// True when the header of `model`'s database asks for packed colours.
bool usesPackedColors(ModelBase* model)
{
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    fltapi::HeaderRecord* header = file ? file->getHeader() : nullptr;
    return header && header->isPackedColorMode();
}

} // namespace

VertexAttributeGui::~VertexAttributeGui()
{
    deletePanelWindow(window);
}

Fl_Window* VertexAttributeGui::getWindow() { return window; }

Fl_Double_Window* VertexAttributeGui::build()
{
    window = beginTabbedPanel("Vertex record", 11, "Vertex Attributes");
    {
        tabs = new FittedTabs(0, 15, 210, 585);
        tabs->labelsize(11);
        {
            Fl_Group* coordinates = makePage("Coordinates");
            {
                name = new Fl_Output(10, 50, 190, 20, "Name:");
                name->labelsize(11);
                name->textsize(11);
                name->align(FL_ALIGN_TOP_LEFT);
                name->color(FL_BACKGROUND_COLOR);
                name->selection_color(FL_BACKGROUND_COLOR);

                Fl_Group* coordinate = makeFrame(5, 75, 200, 130, "Coordinate");
                x = makeField(10, 105, 190, "x:", -COORDINATE_RANGE, COORDINATE_RANGE, changedCallback);
                y = makeField(10, 140, 190, "y:", -COORDINATE_RANGE, COORDINATE_RANGE, changedCallback);
                z = makeField(10, 175, 190, "z:", -COORDINATE_RANGE, COORDINATE_RANGE, changedCallback);
                coordinate->end();

                Fl_Group* texture = makeFrame(5, 210, 200, 130, "Texture Coordinate");
                u = makeField(10, 275, 190, "u:", -COORDINATE_RANGE, COORDINATE_RANGE, changedCallback);
                v = makeField(10, 310, 190, "v:", -COORDINATE_RANGE, COORDINATE_RANGE, changedCallback);
                textureEnabled = new Fl_Check_Button(187, 211, 15, 20);
                textureEnabled->down_box(FL_DOWN_BOX);
                textureEnabled->labelsize(11);
                textureEnabled->callback(textureCheckCallback);
                layer = makeLayerChoice(240, 120, layerCallback);
                texture->end();

                Fl_Group* normal = makeFrame(5, 345, 200, 130, "Normal");
                i = makeField(10, 375, 190, "i:", -COORDINATE_RANGE, COORDINATE_RANGE, changedCallback);
                j = makeField(10, 410, 190, "j:", -COORDINATE_RANGE, COORDINATE_RANGE, changedCallback);
                k = makeField(10, 445, 190, "k:", -COORDINATE_RANGE, COORDINATE_RANGE, changedCallback);
                normalEnabled = new Fl_Check_Button(187, 346, 15, 20);
                normalEnabled->down_box(FL_DOWN_BOX);
                normalEnabled->labelsize(11);
                normalEnabled->callback(normalCheckCallback);
                normal->end();

                hardEdge = makeCheck(10, 480, 70, "Hard Edge", changedCallback);
                frozenNormal = makeCheck(95, 480, 90, "Frozen Normal", changedCallback);
            }
            coordinates->end();

            Fl_Group* colorPage = makePage("Color");
            {
                Fl_Group* color = makeFrame(5, 35, 200, 135, "Color");
                colorIndex = makeField(10, 65, 115, "Index:", -1, 1023, colorIndexCallback);
                colorIndex->value(-1);
                intensity = makeField(10, 100, 115, "Intensity:", 0, 127, colorFieldCallback);
                red = makeField(10, 140, 35, "Red:", 0, 255, colorFieldCallback);
                green = makeField(55, 140, 35, "Green:", 0, 255, colorFieldCallback);
                blue = makeField(100, 140, 35, "Blue:", 0, 255, colorFieldCallback);
                swatch = new Fl_Button(140, 65, 55, 55, "button");
                // As the polygon panel's swatch: a face in the colour itself under any scheme.
                swatch->box(FL_GTK_THIN_UP_BOX);
                swatch->down_box(FL_GTK_THIN_DOWN_BOX);
                swatch->labeltype(FL_NO_LABEL);
                swatch->callback(swatchCallback);
                color->end();
            }
            colorPage->end();
            colorPage->hide();
        }
        tabs->end();
        tabs->value(tabs->child(0));
    }
    applyButton = endPanel();
    applyButton->deactivate();
    return window;
}

void VertexAttributeGui::toggleTexture()
{
    for (Fl_Widget* field : {static_cast<Fl_Widget*>(u), static_cast<Fl_Widget*>(v)})
    {
        if (textureEnabled->value())
            field->activate();
        else
            field->deactivate();
        field->redraw_label();
        field->redraw();
    }
}

void VertexAttributeGui::toggleNormal()
{
    for (Fl_Widget* field : {static_cast<Fl_Widget*>(i), static_cast<Fl_Widget*>(j), static_cast<Fl_Widget*>(k),
                             static_cast<Fl_Widget*>(frozenNormal)})
    {
        if (normalEnabled->value())
            field->activate();
        else
            field->deactivate();
        field->redraw_label();
        field->redraw();
    }
}

void VertexAttributeGui::onColorIndexChanged(Fl_Widget* widget) { onColorFieldChanged(widget); }

void VertexAttributeGui::onColorFieldChanged(Fl_Widget* widget)
{
    if (!tool) return;
    ModelBase* model = tool->getModel();
    if (!model) return;
    const bool packed = usesPackedColors(model);
    // With palette colours the components follow Index and Intensity; a component
    // typed then stays as typed, for the apply to judge.
    const bool component = widget == red || widget == green || widget == blue;
    if (tool->getPanel() && (packed || !component)) updateColorSwatch(model, packed);
    tool->markChanged(widget);
}

void VertexAttributeGui::updateColorSwatch(ModelBase* model, bool packed)
{
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    fltapi::ColorPaletteRecord* palette = file ? file->getColorPalette() : nullptr;
    if (!palette) return;
    int r = 0, g = 0, b = 0;
    if (packed)
    {
        r = zelk::toInt(red->value()), g = zelk::toInt(green->value()), b = zelk::toInt(blue->value());
        colorIndex->value(-1);
        intensity->value(127);
    }
    else
    {
        const int index = zelk::toInt(colorIndex->value()), level = zelk::toInt(intensity->value());
        const fltapi::PackedColor c = palette->getIndexedColor(
            index < 0 || index > 1023 ? -1 : index * 128 + std::clamp(level, 0, 127));
        r = c.r, g = c.g, b = c.b;
        red->value(r);
        green->value(g);
        blue->value(b);
    }
    showColor(r, g, b);
}

void VertexAttributeGui::showColor(int r, int g, int b)
{
    const Fl_Color colour =
        r == 0 && g == 0 && b == 0 ? FL_BLACK : fl_rgb_color(uchar(r & 255), uchar(g & 255), uchar(b & 255));
    swatch->color(colour);
    swatch->selection_color(colour);
    swatch->redraw();
}

void VertexAttributeGui::pickColor()
{
    ModelBase* model = tool ? tool->getModel() : nullptr;
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    if (!model || !file) return;
    if (usesPackedColors(model))
    {
        double r = red->value() / 255.0, g = green->value() / 255.0, b = blue->value() / 255.0;
        if (!colorChooserPopup("Vertex Color", r, g, b)) return;
        for (auto [field, component] : {std::pair{red, r}, std::pair{green, g}, std::pair{blue, b}})
        {
            field->value(static_cast<int>(component * 255));
            field->color(FL_BACKGROUND2_COLOR);
            field->redraw();
        }
        if (tool->getPanel()) updateColorSwatch(model, true);
        tool->markChanged(swatch);
        // The colour picked is applied as its components.
        for (Fl_Widget* field : {red, green, blue}) tool->markChanged(field);
        return;
    }
    fltapi::ColorPaletteRecord* record = file->getColorPalette();
    if (!record) return;
    ColorPalette palette(model, record);
    Fl_Widget_Tracker watch(window);
    palette.show("Pick Vertex Color", zelk::toInt(colorIndex->value()), zelk::toInt(intensity->value()));
    while (palette.isShown()) Fl::wait();
    zelk::frameworkHooks().restoreFocus();
    // The panel (its window with it) may have gone while the picker was open.
    if (watch.deleted() || !palette.isPicked() || !tool) return;
    colorIndex->value(palette.getColorIndex());
    intensity->value(palette.getIntensity());
    updateColorSwatch(model, false);
    tool->markChanged(colorIndex);
    tool->markChanged(intensity);
}

void VertexAttributeGui::textureCheckCallback(Fl_Widget* widget, void*)
{
    VertexAttributeGui* panel = AttributeGui::ofWidget<VertexAttributeGui>(widget);
    if (!panel) return;
    panel->toggleTexture();
    if (panel->tool) panel->tool->markChanged(widget);
}

void VertexAttributeGui::normalCheckCallback(Fl_Widget* widget, void*)
{
    VertexAttributeGui* panel = AttributeGui::ofWidget<VertexAttributeGui>(widget);
    if (!panel) return;
    panel->toggleNormal();
    if (panel->tool) panel->tool->markChanged(widget);
}

void VertexAttributeGui::layerCallback(Fl_Widget* widget, void*)
{
    VertexAttributeGui* panel = AttributeGui::ofWidget<VertexAttributeGui>(widget);
    if (panel) panel->changeLayer();
}

void VertexAttributeGui::colorIndexCallback(Fl_Widget* widget, void*)
{
    if (VertexAttributeGui* panel = AttributeGui::ofWidget<VertexAttributeGui>(widget)) panel->onColorIndexChanged(widget);
}

void VertexAttributeGui::colorFieldCallback(Fl_Widget* widget, void*)
{
    if (VertexAttributeGui* panel = AttributeGui::ofWidget<VertexAttributeGui>(widget)) panel->onColorFieldChanged(widget);
}

void VertexAttributeGui::swatchCallback(Fl_Widget* widget, void*)
{
    if (VertexAttributeGui* panel = AttributeGui::ofWidget<VertexAttributeGui>(widget)) panel->pickColor();
}

