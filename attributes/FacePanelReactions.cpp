// What the polygon panel does before anything is applied: colour swatches that
// follow the colour fields, texture previews, and the switch of the texture layer.
#include <attributes/AttributeTool.h>
#include <attributes/FaceAttributeGui.h>
#include <attributes/LightPointAttributeGui.h>

#include <selection/FaceSelection.h>
#include <selection/SelectionSet.h>

#include <display/Sync.h>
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

/// A square thumbnail of `image` (nearest pixel), or null for a pixel format that
/// is not 8-bit luminance, luminance-alpha, RGB or RGBA.
Fl_RGB_Image* thumbnailOf(const osg::Image* image)
{
    if (!image || !image->data() || image->s() <= 0 || image->t() <= 0) return nullptr;
    if (image->getDataType() != GL_UNSIGNED_BYTE) return nullptr;
    int channels = 0;
    switch (image->getPixelFormat())
    {
    case GL_LUMINANCE: channels = 1; break;
    case GL_LUMINANCE_ALPHA: channels = 2; break;
    case GL_RGB: channels = 3; break;
    case GL_RGBA: channels = 4; break;
    default: return nullptr;
    }
    const int size = PREVIEW_SIZE;
    auto* pixels = new uchar[size * size * 3];
    for (int y = 0; y < size; ++y)
    {
        // Images start at the bottom row; the thumbnail at the top.
        const int row = (size - 1 - y) * image->t() / size;
        for (int x = 0; x < size; ++x)
        {
            const unsigned char* p = image->data(x * image->s() / size, row);
            uchar* q = pixels + (y * size + x) * 3;
            if (channels < 3)
                q[0] = q[1] = q[2] = p[0];
            else
            {
                q[0] = p[0];
                q[1] = p[1];
                q[2] = p[2];
            }
        }
    }
    auto* thumbnail = new Fl_RGB_Image(pixels, size, size, 3);
    thumbnail->alloc_array = 1;
    return thumbnail;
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
        const auto& entries = textures->getEntries();
        const auto entry = entries.find(index);
        Fl_RGB_Image* image = entry != entries.end() ? thumbnailOf(entry->second.image.get()) : nullptr;
        setPreview(button, image, image ? entry->second.fileName : std::string());
    }
}

void FaceAttributeGui::updateTextureMappingPreview()
{
    // The texture mapping palette draws no previews: the button keeps its look.
    if (previewsWanted(tool)) mappingPreview->redraw();
}

void FaceAttributeGui::updateMaterialPreview()
{
    // The material palette draws no previews: the button keeps its look.
    if (previewsWanted(tool)) materialPreview->redraw();
}

void FaceAttributeGui::changeTextureLayer()
{
    ModelBase* model = modelOf(tool);
    SelectionSet* selection = model ? model->getSelectionSet() : nullptr;
    FaceSelection* faces = selection ? dynamic_cast<FaceSelection*>(selection->getSelection(typeid(FaceSelection)))
                                     : nullptr;
    if (!faces || faces->getRecords().empty() || tool->getPanel() != this) return;
    FaceAttributeGui* gui = this;
    int& textureLayer = tool->textureLayer;
    std::set<Fl_Widget*>& changedWidgets = tool->changedWidgets;
    textureLayer = gui->layer->value();
    // Values typed for the layer shown before belong to that layer: they are not
    // applied to the one shown now.
    for (Fl_Widget* field : {gui->textureIndex, gui->mappingIndex, gui->textureEffect, gui->textureData})
        changedWidgets.erase(field);
    const int layer = std::clamp(textureLayer, 0, 7);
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
    auto texture = [layer](const fltapi::FaceRecord& face) {
        return layer == 0 ? face.getTextureIndex(0) : face.getLayerTextureIndex(layer);
    };
    const auto& records = faces->getRecords();
    const fltapi::FaceRecord& first = **records.begin();
    const std::pair<Fl_Value_Input*, int> values[4] = {{gui->textureIndex, texture(first)},
                                                       {gui->mappingIndex, first.getTextureMappingIndex(layer)},
                                                       {gui->textureEffect, first.getLayerTextureEffect(layer)},
                                                       {gui->textureData, first.getLayerTextureData(layer)}};
    for (const auto& [field, value] : values)
    {
        field->value(value);
        field->color(FL_BACKGROUND2_COLOR);
        field->redraw();
    }
    updateTexturePreviews();
    updateTextureMappingPreview();
    for (auto it = std::next(records.begin()); it != records.end(); ++it)
    {
        if (texture(**it) == int(gui->textureIndex->value()) && gui->textureIndex->color() != FL_DARK3) continue;
        for (Fl_Value_Input* field : {gui->textureIndex, gui->textureEffect, gui->textureData, gui->mappingIndex})
        {
            field->value(0);
            field->redraw();
        }
        gui->textureIndex->color(FL_DARK3);
        gui->clearPreview(gui->texturePreview);
        gui->clearPreview(gui->mappingPreview);
        break;
    }
}

// ------------------------------------------------------------ the tool's entries

void AttributeTool::updateColorSwatches(const bool& packed)
{
    if (auto* face = dynamic_cast<FaceAttributeGui*>(panel)) face->updateColorSwatches(packed);
    else if (auto* light = dynamic_cast<LightPointAttributeGui*>(panel)) light->updateBackColorSwatch();
}

void AttributeTool::updateTexturePreviews()
{
    if (auto* face = dynamic_cast<FaceAttributeGui*>(panel)) face->updateTexturePreviews();
}

void AttributeTool::updateTextureMappingPreview()
{
    if (auto* face = dynamic_cast<FaceAttributeGui*>(panel)) face->updateTextureMappingPreview();
}

void AttributeTool::updateMaterialPreview()
{
    if (auto* face = dynamic_cast<FaceAttributeGui*>(panel)) face->updateMaterialPreview();
}

void AttributeTool::changeFaceTextureLayer()
{
    if (auto* face = dynamic_cast<FaceAttributeGui*>(panel)) face->changeTextureLayer();
}
