// The polygon attribute panel, laid out as a GUI designer would: one builder with
// fixed places and labels, small static callbacks that forward to the panel and
// its tool.
#include <attributes/AttributeTool.h>
#include <attributes/FaceAttributeGui.h>

#include <palettes/TexturePalette.h>

#include <palettes/ColorChooser.h>
#include <palettes/ColorPalette.h>
#include <palettes/MaterialPalette.h>
#include <palettes/TextureMappingPalette.h>

#include <framework/FittedLabel.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>

#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Input.H>

namespace {

const int FONT_SIZE = 11;

// Fixed item tables: items added at run time would go into FLTK's shared menu array.
#define ZELK_ITEM(text) {text, 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, 0, FONT_SIZE, 0}
Fl_Menu_Item drawModeItems[] = {ZELK_ITEM("Solid One Side"), ZELK_ITEM("Solid Both Sides"),
                                ZELK_ITEM("Wireframe Closed"), ZELK_ITEM("Wireframe Unclosed"),
                                {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};
Fl_Menu_Item lightModeItems[] = {ZELK_ITEM("Polygon Color (Flat)"), ZELK_ITEM("Vertex Color (Gouraud)"),
                                 ZELK_ITEM("Polygon Color Lit"), ZELK_ITEM("Vertex Color Lit"),
                                 {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};
Fl_Menu_Item billboardItems[] = {ZELK_ITEM("Fixed / No Alpha"), ZELK_ITEM("Fixed / Alpha"),
                                 ZELK_ITEM("Axis / Alpha"), ZELK_ITEM("Point / Alpha"),
                                 {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};
#undef ZELK_ITEM

/// The panel of the widget's window with a tool; null when there is none.
AttributeTool* toolOf(FaceAttributeGui* panel) { return panel ? panel->tool : nullptr; }

void colorFieldCallback(Fl_Widget* widget, void*)
{
    if (FaceAttributeGui* panel = FaceAttributeGui::panelOf(widget)) panel->onColorFieldChanged(widget);
}

void swatchCallback(Fl_Widget* widget, void*)
{
    FaceAttributeGui* panel = FaceAttributeGui::panelOf(widget);
    if (!panel) return;
    if (widget == panel->primary.swatch)
        panel->pickPrimaryColor();
    else
        panel->pickSecondaryColor();
}

void textureIndexCallback(Fl_Widget* widget, void*)
{
    FaceAttributeGui* panel = FaceAttributeGui::panelOf(widget);
    if (!toolOf(panel)) return;
    panel->updateTexturePreviews();
    panel->updateTextureMappingPreview();
    panel->tool->markChanged(widget);
}

void layerCallback(Fl_Widget* widget, void*)
{
    FaceAttributeGui* panel = FaceAttributeGui::panelOf(widget);
    if (!toolOf(panel)) return;
    panel->changeTextureLayer();
    panel->tool->markChanged(widget);
}

void mappingIndexCallback(Fl_Widget* widget, void*)
{
    FaceAttributeGui* panel = FaceAttributeGui::panelOf(widget);
    if (!toolOf(panel)) return;
    panel->updateTextureMappingPreview();
    panel->tool->markChanged(widget);
}

void detailIndexCallback(Fl_Widget* widget, void*)
{
    FaceAttributeGui* panel = FaceAttributeGui::panelOf(widget);
    if (!toolOf(panel)) return;
    panel->updateTexturePreviews();
    panel->tool->markChanged(widget);
}

void materialIndexCallback(Fl_Widget* widget, void*)
{
    FaceAttributeGui* panel = FaceAttributeGui::panelOf(widget);
    if (!toolOf(panel)) return;
    panel->updateMaterialPreview();
    panel->tool->markChanged(widget);
}

void previewCallback(Fl_Widget* widget, void*)
{
    FaceAttributeGui* panel = FaceAttributeGui::panelOf(widget);
    if (!panel) return;
    if (widget == panel->texturePreview) panel->pickTexture();
    if (widget == panel->mappingPreview) panel->pickTextureMapping();
    if (widget == panel->detailPreview) panel->pickDetailTexture();
    if (widget == panel->materialPreview) panel->pickMaterial();
}

Fl_Value_Input* valueField(int x, int y, int w, const char* label, double minimum, double maximum,
                           Fl_Callback* callback)
{
    auto* field = new Fl_Value_Input(x, y, w, 20, label);
    field->labelsize(FONT_SIZE);
    field->textsize(FONT_SIZE);
    field->align(FL_ALIGN_TOP_LEFT);
    field->range(minimum, maximum);
    field->step(0);
    field->when(FL_WHEN_ENTER_KEY | FL_WHEN_NOT_CHANGED);
    field->callback(callback);
    return field;
}

Fl_Check_Button* checkButton(int x, int y, int w, const char* label)
{
    auto* button = new Fl_Check_Button(x, y, w, 20, label);
    button->down_box(FL_DOWN_BOX);
    button->labelsize(FONT_SIZE);
    button->callback(AttributeGui::changedCallback);
    return button;
}

Fl_Choice* choice(int x, int y, const char* label, Fl_Menu_Item* items)
{
    auto* widget = new Fl_Choice(x, y, 190, 20, label);
    widget->down_box(FL_BORDER_BOX);
    widget->labelsize(FONT_SIZE);
    widget->textsize(FONT_SIZE);
    widget->align(FL_ALIGN_TOP_LEFT);
    widget->menu(items);
    widget->callback(AttributeGui::changedCallback);
    return widget;
}

Fl_Group* page(const char* label)
{
    auto* group = new Fl_Group(0, 30, 210, 570, label);
    group->labelsize(FONT_SIZE);
    return group;
}

Fl_Group* frame(int y, int h, const char* label)
{
    auto* group = new Fl_Group(5, y, 200, h, label);
    group->box(FL_DOWN_FRAME);
    group->labelfont(FL_BOLD);
    group->labelsize(FONT_SIZE);
    group->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
    return group;
}

Fl_Button* previewButton(int x, int y, int size)
{
    auto* button = new Fl_Button(x, y, size, size);
    button->box(FL_THIN_UP_BOX);
    button->align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    button->callback(previewCallback);
    return button;
}

void buildColorFrame(int y, const char* label, FaceAttributeGui::ColorFrame& colors)
{
    Fl_Group* group = frame(y, 135, label);
    colors.index = valueField(10, y + 35, 115, "Index:", -1, 1023, colorFieldCallback);
    colors.index->value(-1);
    colors.intensity = valueField(10, y + 72, 115, "Intensity:", 0, 127, colorFieldCallback);
    colors.red = valueField(10, y + 108, 35, "Red:", 0, 255, colorFieldCallback);
    colors.green = valueField(50, y + 108, 35, "Green:", 0, 255, colorFieldCallback);
    // Five pixels further than an even row: "Green:" is wider than its field.
    colors.blue = valueField(95, y + 108, 35, "Blue:", 0, 255, colorFieldCallback);
    colors.swatch = new Fl_Button(140, y + 35, 55, 55);
    // A raised box that keeps its face in the colour itself: the plastic scheme
    // would blend the scheme's up box with white and show pure colours pale.
    colors.swatch->box(FL_GTK_THIN_UP_BOX);
    colors.swatch->down_box(FL_GTK_THIN_DOWN_BOX);
    colors.swatch->labeltype(FL_NO_LABEL);
    colors.swatch->callback(swatchCallback);
    group->end();
}

} // namespace

FaceAttributeGui::~FaceAttributeGui()
{
    if (texturePreview) clearPreviews();
    deletePanelWindow(window);
}

Fl_Window* FaceAttributeGui::getWindow() { return window; }

FaceAttributeGui* FaceAttributeGui::panelOf(Fl_Widget* widget) { return ofWidget<FaceAttributeGui>(widget); }

Fl_Double_Window* FaceAttributeGui::build()
{
    window = beginTabbedPanel("Polygon record", FL_NORMAL_SIZE, "Polygon Attributes");
    tabs = new FittedTabs(0, 15, 210, 585);
    tabs->labelsize(FONT_SIZE);
    {
        Fl_Group* general = page("General");
        name = makeNameField(50);
        irColorCode = valueField(10, 90, 190, "IR Color Code:", 0, 65536, AttributeGui::changedCallback);
        irMaterialCode = valueField(10, 130, 190, "IR Material Code:", 0, 65536, AttributeGui::changedCallback);
        featureId = valueField(10, 170, 190, "Feature ID:", 0, 65536, AttributeGui::changedCallback);
        surfaceMaterialCode = valueField(10, 210, 190, "Surface Material Code:", 0, 65536, AttributeGui::changedCallback);
        terrain = checkButton(10, 280, 50, "Terrain");
        footprint = checkButton(70, 280, 60, "Footprint");
        replications = valueField(10, 250, 190, "Replications:", 0, 65536, AttributeGui::changedCallback);
        replications->tooltip("Number of times this polygon should be replicated");
        general->end();
    }
    {
        Fl_Group* drawing = page("Drawing");
        drawing->hide();
        drawMode = choice(10, 50, "Draw Mode:", drawModeItems);
        lightMode = choice(10, 90, "Light Mode:", lightModeItems);
        billboard = choice(10, 130, "Billboard/Alpha:", billboardItems);
        lineStyle = valueField(10, 170, 190, "Line Style:", 0, 65536, AttributeGui::changedCallback);
        transparency = valueField(10, 210, 190, "Transparency:", 0, 1, AttributeGui::changedCallback);
        transparency->value(1);
        textureWhite = checkButton(10, 240, 130, "Textured Polygon White");
        hidden = checkButton(10, 265, 50, "Hidden");
        drawing->end();
    }
    {
        Fl_Group* color = page("Color");
        color->hide();
        buildColorFrame(35, "Primary Color", primary);
        buildColorFrame(175, "Seondary Color", secondary);
        color->end();
    }
    {
        Fl_Group* surface = page("Surface");
        surface->hide();
        Fl_Group* texture = frame(35, 230, "Texture");
        textureIndex = valueField(10, 105, 115, "Index:", -1, 65536, textureIndexCallback);
        textureIndex->value(-1);
        texturePreview = previewButton(132, 70, 68);
        layer = makeLayerChoice(65, 115, layerCallback);
        layer->tooltip("Choose the texture layer to modify");
        layer->when(FL_WHEN_CHANGED);
        textureEffect = valueField(10, 145, 115, "Multi-texture Effect:", 0, 65535, AttributeGui::changedCallback);
        textureEffect->tooltip("Specify the effect for the multi-texture layer");
        textureEffect->deactivate();
        textureData = valueField(10, 185, 115, "Multi-texture Data:", 0, 65535, AttributeGui::changedCallback);
        textureData->tooltip("Specify data for the multi-texture layer");
        textureData->deactivate();
        mappingIndex = valueField(10, 225, 115, "Texture Mapping Index:", -1, 65536, mappingIndexCallback);
        mappingIndex->value(-1);
        mappingPreview = previewButton(132, 140, 68);
        texture->end();

        Fl_Group* detail = frame(270, 100, "Detail Texture");
        detailIndex = valueField(10, 310, 115, "Index:", -1, 65536, detailIndexCallback);
        detailIndex->value(-1);
        detailPreview = previewButton(132, 286, 68);
        detail->end();

        Fl_Group* material = frame(375, 85, "Material");
        materialIndex = valueField(10, 415, 115, "Index:", -1, 65536, materialIndexCallback);
        materialIndex->value(-1);
        materialPreview = previewButton(139, 393, 54);
        material->end();

        Fl_Group* shader = frame(465, 60, "Shader");
        shaderIndex = valueField(10, 500, 115, "Index:", -1, 65536, AttributeGui::changedCallback);
        shaderIndex->value(-1);
        shader->end();
        surface->end();
    }
    tabs->end();
    applyButton = endPanel();
    applyButton->deactivate();
    return window;
}

// ------------------------------------------------------------ colours

FaceAttributeGui::ColorFrame* FaceAttributeGui::frameOf(Fl_Widget* widget)
{
    for (ColorFrame* colors : {&primary, &secondary})
        if (widget == colors->index || widget == colors->intensity || widget == colors->red ||
            widget == colors->green || widget == colors->blue || widget == colors->swatch)
            return colors;
    return nullptr;
}

namespace {

bool packedColorMode(ModelBase* model)
{
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    fltapi::HeaderRecord* header = file ? file->getHeader() : nullptr;
    return header && header->isPackedColorMode();
}

} // namespace

void FaceAttributeGui::onColorFieldChanged(Fl_Widget* field)
{
    ModelBase* model = zelk::frameworkHooks().currentDocument();
    if (!model || !tool) return;
    // The panel of packed faces (their Red, Green and Blue active) edits packed colours
    // also in a document of palette colours: a typed component is not replaced by the
    // palette's colour of Index and Intensity.
    const bool packed = packedColorMode(model) || (primary.red && primary.red->active());
    // With palette colours the components follow Index and Intensity; a component
    // typed then stays as typed, for the apply to judge.
    const bool component = field == primary.red || field == primary.green || field == primary.blue ||
                           field == secondary.red || field == secondary.green || field == secondary.blue;
    if (tool->getPanel() && (packed || !component)) updateColorSwatches(packed);
    tool->markChanged(field);
}

void FaceAttributeGui::pickPrimaryColor() { pickColor(primary, "Primary Color", "Pick Primary Color"); }

void FaceAttributeGui::pickSecondaryColor() { pickColor(secondary, "Secondary Color", "Pick Secondary Color"); }

void FaceAttributeGui::pickColor(ColorFrame& colors, const char* chooserTitle, const char* paletteTitle)
{
    ModelBase* model = zelk::frameworkHooks().currentDocument();
    if (!model) return;
    if (packedColorMode(model))
    {
        double r = colors.red->value() / 255.0;
        double g = colors.green->value() / 255.0;
        double b = colors.blue->value() / 255.0;
        if (!colorChooserPopup(chooserTitle, r, g, b)) return;
        Fl_Value_Input* fields[3] = {colors.red, colors.green, colors.blue};
        const double chosen[3] = {r, g, b};
        for (int i = 0; i < 3; ++i)
        {
            fields[i]->value(int(chosen[i] * 255));
            fields[i]->color(FL_BACKGROUND2_COLOR);
            fields[i]->redraw();
        }
        if (!tool) return;
        if (tool->getPanel()) updateColorSwatches(true);
        tool->markChanged(colors.swatch);
        return;
    }
    fltapi::FltFile* file = model->getFltFile();
    fltapi::ColorPaletteRecord* record = file ? file->getColorPalette() : nullptr;
    if (!record) return;
    ColorPalette palette(model, record);
    palette.show(paletteTitle, int(colors.index->value()), int(colors.intensity->value()));
    while (palette.isShown()) Fl::wait();
    zelk::frameworkHooks().restoreFocus();
    if (!palette.isPicked()) return;
    colors.index->value(palette.getColorIndex());
    colors.intensity->value(palette.getIntensity());
    if (!tool) return;
    if (tool->getPanel()) updateColorSwatches(false);
    tool->markChanged(colors.index);
    tool->markChanged(colors.intensity);
}

// ------------------------------------------------------------ pickers and previews

bool FaceAttributeGui::pickIndex(int kind, const char* title, Fl_Value_Input* field)
{
    ModelBase* model = zelk::frameworkHooks().currentDocument();
    if (!model || !field) return false;
    int index = int(field->value());
    bool chosen = false;
    if (kind == Palette::KIND_MATERIAL) return pickMaterialIndex(title, field);
    if (kind == Palette::KIND_TEXTURE_MAPPING) return pickTextureMappingIndex(title, field);
    if (kind == Palette::KIND_TEXTURE)
    {
        TexturePalette* textures = model->getTexturePalette();
        chosen = textures && textures->runPicker(title, index);
    }
    if (!chosen) return false;
    field->value(index);
    return true;
}

bool FaceAttributeGui::pickMaterialIndex(const char* title, Fl_Value_Input* field)
{
    ModelBase* model = zelk::frameworkHooks().currentDocument();
    MaterialPalette* palette = model ? model->getMaterialPalette() : nullptr;
    if (!palette) return false;
    // The document, and with it the palette, may close while the window is open.
    const unsigned long long serial = model->getSerial();
    const auto stillThere = [model, palette, serial] {
        return zelk::frameworkHooks().currentDocument() == model && model->getSerial() == serial &&
               model->getMaterialPalette() == palette;
    };
    palette->show(title, int(field->value()));
    while (stillThere() && palette->isShown()) Fl::wait();
    zelk::frameworkHooks().restoreFocus();
    if (!stillThere()) return false;
    // Materials edited in the window show on the faces.
    if (fltapi::FltFile* file = model->getFltFile()) model->updateRecord(file->getHeader());
    if (!palette->isAccepted()) return false;
    field->value(palette->getSelectedIndex());
    return true;
}

bool FaceAttributeGui::pickTextureMappingIndex(const char* title, Fl_Value_Input* field)
{
    ModelBase* model = zelk::frameworkHooks().currentDocument();
    TextureMappingPalette* palette = model ? model->getTextureMappingPalette() : nullptr;
    if (!palette) return false;
    // The document, and with it the palette, may close while the window is open.
    const unsigned long long serial = model->getSerial();
    const auto stillThere = [model, palette, serial] {
        return zelk::frameworkHooks().currentDocument() == model && model->getSerial() == serial &&
               model->getTextureMappingPalette() == palette;
    };
    palette->show(title, int(field->value()));
    while (stillThere() && palette->isShown()) Fl::wait();
    zelk::frameworkHooks().restoreFocus();
    if (!stillThere() || !palette->isAccepted()) return false;
    field->value(palette->getSelectedIndex());
    return true;
}

void FaceAttributeGui::pickTexture()
{
    if (tabs) tabs->redraw();
    if (!pickIndex(3, "Pick Polygon Texture", textureIndex) || !tool) return;
    updateTexturePreviews();
    updateTextureMappingPreview();
    tool->markChanged(textureIndex);
}

void FaceAttributeGui::pickTextureMapping()
{
    if (tabs) tabs->redraw();
    if (!pickIndex(5, "Pick Polygon Texture Mapping", mappingIndex) || !tool) return;
    updateTextureMappingPreview();
    tool->markChanged(mappingIndex);
}

void FaceAttributeGui::pickDetailTexture()
{
    if (tabs) tabs->redraw();
    if (!pickIndex(3, "Pick Polygon Detail Texture", detailIndex) || !tool) return;
    updateTexturePreviews();
    tool->markChanged(detailIndex);
}

void FaceAttributeGui::pickMaterial()
{
    if (tabs) tabs->redraw();
    if (!pickIndex(4, "Pick Polygon Material", materialIndex) || !tool) return;
    updateMaterialPreview();
    tool->markChanged(materialIndex);
}

std::string* FaceAttributeGui::tooltipOf(Fl_Button* button)
{
    if (button == texturePreview) return &textureTooltip;
    if (button == mappingPreview) return &mappingTooltip;
    if (button == detailPreview) return &detailTooltip;
    return nullptr;
}

void FaceAttributeGui::setPreview(Fl_Button* button, Fl_Image* image, const std::string& tooltip)
{
    if (!button) return;
    Fl_Image* old = button->image();
    button->image(image);
    if (old != image) delete old;
    if (std::string* text = tooltipOf(button))
    {
        button->tooltip(nullptr);
        *text = tooltip;
        if (image && !text->empty()) button->tooltip(text->c_str());
    }
    button->redraw();
}

void FaceAttributeGui::clearPreviews()
{
    for (Fl_Button* button : {texturePreview, mappingPreview, detailPreview, materialPreview}) clearPreview(button);
}
