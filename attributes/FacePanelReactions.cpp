// What the polygon panel does before anything is applied: colour swatches that
// follow the colour fields, texture previews, and the switch of the texture layer.
#include <attributes/AttributeTool.h>
#include <attributes/FaceAttributeGui.h>

#include <selection/FaceSelection.h>
#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>
#include <palettes/MaterialPalette.h>
#include <palettes/TextureMappingPalette.h>
#include <palettes/TextureMappingSurface.h>
#include <palettes/TexturePalette.h>

#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>

#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Value_Input.H>

#include <osg/Image>

#include <algorithm>
#include <set>
#include <vector>

namespace {

const int PREVIEW_SIZE = 64;

/// The FLTK colour of a swatch: RGB as 0xRRGGBB00, black as colour-map entry 56
/// (the value 0 would name entry 0).
Fl_Color swatchColor(int r, int g, int b)
{
    if (r == 0 && g == 0 && b == 0) return FL_BLACK;
    return fl_rgb_color(static_cast<uchar>(r), static_cast<uchar>(g), static_cast<uchar>(b));
}

void paintSwatch(Fl_Button* swatch, Fl_Color colour)
{
    swatch->color(colour);
    swatch->selection_color(colour);
    swatch->redraw();
}

/// Previews are drawn for a tool that shows its panel, never in script mode.
bool previewsWanted(const AttributeTool* tool)
{
    return tool && !tool->isQuiet() && !zelk::frameworkHooks().isScriptMode() && tool->getPanel();
}

ModelBase* modelOf(const AttributeTool* tool) { return tool ? tool->getModel() : nullptr; }

} // namespace

void FaceAttributeGui::updateColorSwatches(const bool& packed)
{
    ModelBase* model = modelOf(tool);
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    fltapi::ColorPaletteRecord* palette = file ? file->getColorPalette() : nullptr;
    if (!palette) return;
    for (ColorFrame* frame : {&primary, &secondary})
    {
        if (packed)
        {
            frame->index->value(-1);
            frame->intensity->value(127);
            paintSwatch(frame->swatch, swatchColor(int(frame->red->value()), int(frame->green->value()),
                                                   int(frame->blue->value())));
            continue;
        }
        // Faces that disagree on their colour show no index to take a colour from.
        if (zelk::hasMixedLook(frame->index) || zelk::hasMixedLook(frame->intensity)) continue;
        const int index = int(frame->index->value()) * 128 + int(frame->intensity->value());
        const fltapi::PackedColor colour = palette->getIndexedColor(index);
        frame->red->value(colour.r);
        frame->green->value(colour.g);
        frame->blue->value(colour.b);
        paintSwatch(frame->swatch, swatchColor(colour.r, colour.g, colour.b));
    }
}

void FaceAttributeGui::updateTexturePreviews()
{
    ModelBase* model = modelOf(tool);
    Sync* sync = model ? model->getSync() : nullptr;
    TexturePalette* textures = sync ? sync->getTexturePalette() : nullptr;
    if (!previewsWanted(tool) || !textures) return;
    const std::pair<Fl_Value_Input*, Fl_Button*> pairs[2] = {{textureIndex, texturePreview},
                                                             {detailIndex, detailPreview}};
    for (const auto& [field, button] : pairs)
    {
        const int index = int(field->value());
        Fl_RGB_Image* image = textures->getPreviewImage(index, PREVIEW_SIZE, false);
        setPreview(button, image, image ? textures->getTextureFileName(index).fileName : std::string());
    }
}

void FaceAttributeGui::updateTextureMappingPreview()
{
    if (!previewsWanted(tool)) return;
    ModelBase* model = modelOf(tool);
    TextureMappingPalette* mappings = model ? model->getTextureMappingPalette() : nullptr;
    // The preview shows the polygon's texture when it has one, else the current one.
    const int texture = int(textureIndex->value());
    const int index = int(mappingIndex->value());
    osg::ref_ptr<osg::Image> preview =
        mappings ? mappings->getPreviewImage(index, PREVIEW_SIZE, texture >= 0 ? texture : -1) : nullptr;
    const fltapi::TextureMappingPaletteRecord* record = preview ? mappings->getEntry(index).record.get() : nullptr;
    setPreview(mappingPreview, preview ? makeTexturePreview(preview.get(), 0) : nullptr,
               record ? record->getName() : std::string());
}

void FaceAttributeGui::updateMaterialPreview()
{
    if (!previewsWanted(tool)) return;
    ModelBase* model = modelOf(tool);
    MaterialPalette* materials = model ? model->getMaterialPalette() : nullptr;
    osg::ref_ptr<osg::Image> preview =
        materials ? materials->getPreviewImage(int(materialIndex->value()), PREVIEW_SIZE) : nullptr;
    setPreview(materialPreview, preview ? makeTexturePreview(preview.get(), 0) : nullptr, std::string());
}

void FaceAttributeGui::changeTextureLayer()
{
    ModelBase* model = modelOf(tool);
    SelectionSet* selection = model ? model->getSelectionSet() : nullptr;
    FaceSelection* faces = selection ? dynamic_cast<FaceSelection*>(selection->getSelection(typeid(FaceSelection)))
                                     : nullptr;
    if (!faces || faces->getRecords().empty() || tool->getPanel() != this) return;
    FaceAttributeGui* gui = this;
    tool->textureLayer = gui->layer->value();
    const int layer = std::clamp(tool->textureLayer, 0, 7);
    if (layer != 0)
    {
        gui->textureEffect->activate();
        gui->textureData->activate();
    }
    else
    {
        gui->textureEffect->deactivate();
        gui->textureData->deactivate();
    }
    // Values typed and not yet applied stay, and apply to the layer shown at Apply;
    // the other fields show the layer, mixed where the faces disagree, as the fill does.
    struct LayerField
    {
        Fl_Value_Input* field;
        int (*get)(const fltapi::FaceRecord&, int);
        Fl_Button* preview;
    };
    const LayerField fields[4] = {
        {gui->textureIndex,
         [](const fltapi::FaceRecord& f, int l) { return l == 0 ? f.getTextureIndex(0) : f.getLayerTextureIndex(l); },
         gui->texturePreview},
        {gui->mappingIndex, [](const fltapi::FaceRecord& f, int l) { return f.getTextureMappingIndex(l); },
         gui->mappingPreview},
        {gui->textureEffect, [](const fltapi::FaceRecord& f, int l) { return f.getLayerTextureEffect(l); }, nullptr},
        {gui->textureData, [](const fltapi::FaceRecord& f, int l) { return f.getLayerTextureData(l); }, nullptr},
    };
    const auto& records = faces->getRecords();
    const fltapi::FaceRecord& first = **records.begin();
    for (const LayerField& f : fields)
    {
        if (tool->isChanged(f.field)) continue;
        f.field->value(f.get(first, layer));
        attributes::setNormalLook(f.field);
    }
    updateTexturePreviews();
    updateTextureMappingPreview();
    for (auto it = std::next(records.begin()); it != records.end(); ++it)
        for (const LayerField& f : fields)
        {
            if (tool->isChanged(f.field) || zelk::hasMixedLook(f.field) || f.get(**it, layer) == int(f.field->value()))
                continue;
            attributes::setMixedLook(f.field);
            if (f.preview) gui->clearPreview(f.preview);
        }
}
