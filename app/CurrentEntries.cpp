#include <app/CurrentEntries.h>
#include <app/CurrentEntryCommands.h>
#include <app/Gui.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>

#include <fltapi/FltFile.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/PaletteRecords.h>

#include <palettes/MaterialPalette.h>
#include <palettes/Palette.h>
#include <palettes/TextureMappingPalette.h>
#include <palettes/TextureMappingSurface.h>
#include <palettes/TexturePalette.h>

#include <tools/MapTextureTool.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Image.H>

#include <memory>
#include <string>

namespace {
/// A document being loaded by a worker is not shown yet: its widgets and the
/// main window's swatches are left to the GUI thread, which refreshes them when
/// it presents the document.
bool mayTouchWidgets() { return Gui::instance()->isGuiThread() && !Gui::instance()->isQuiet(); }
/// The main window that shows the document's swatches; null without one.
MainWindowUi* mainWindowOf(const Model& model)
{
    MainWindowController* window = model.getMainWindowController();
    return window ? window->getUi() : nullptr;
}
} // namespace

int CurrentEntries::getCurrentIndexOfKind(int kind) const
{
    switch (kind)
    {
    case Palette::KIND_COLOR_INDEX: return colorIndex;
    case Palette::KIND_COLOR_INTENSITY: return colorIntensity;
    case Palette::KIND_TEXTURE: return texture;
    case Palette::KIND_MATERIAL: return material;
    case Palette::KIND_TEXTURE_MAPPING: return textureMapping;
    case Palette::KIND_LIGHT_POINT_APPEARANCE: return lightPointAppearance;
    case Palette::KIND_LIGHT_POINT_ANIMATION: return lightPointAnimation;
    case Palette::KIND_SHADER: return shader;
    default: return -1;
    }
}

void CurrentEntries::setCurrentIndexOfKind(int kind, int index)
{
    switch (kind)
    {
    case Palette::KIND_COLOR_INDEX: setCurrentColorIndex(index, false); break;
    case Palette::KIND_COLOR_INTENSITY: setCurrentColorIntensity(index, false); break;
    case Palette::KIND_TEXTURE: setCurrentTexture(index, false); break;
    case Palette::KIND_MATERIAL: setCurrentMaterial(index, false); break;
    case Palette::KIND_TEXTURE_MAPPING: setCurrentTextureMapping(index, false); break;
    case Palette::KIND_LIGHT_POINT_APPEARANCE: lightPointAppearance = index; break;
    case Palette::KIND_LIGHT_POINT_ANIMATION: lightPointAnimation = index; break;
    case Palette::KIND_SHADER: setCurrentShader(index); break;
    default: break;
    }
}

void CurrentEntries::changeEntry(int kind, int& field, int value, bool record)
{
    if (record && field != value)
        model.getCommandHistory().add(
            std::make_unique<SetIndexCommand>(this, model.paletteOfKind(kind), kind, field, value));
    field = value;
}

void CurrentEntries::setCurrentColorIndex(int index, bool record)
{
    changeEntry(Palette::KIND_COLOR_INDEX, colorIndex, index, record);
    updateCurrentColorSwatch();
}

void CurrentEntries::setCurrentColorIntensity(int intensity, bool record)
{
    changeEntry(Palette::KIND_COLOR_INTENSITY, colorIntensity, intensity, record);
    updateCurrentColorSwatch();
}

void CurrentEntries::setCurrentRgbColor(unsigned int color, bool record)
{
    if (record && color != rgbColor)
        model.getCommandHistory().add(std::make_unique<SetRgbColorCommand>(this, rgbColor, color));
    rgbColor = color;
    updateCurrentColorSwatch();
}

void CurrentEntries::setCurrentTexture(int index, bool record)
{
    const bool changed = texture != index;
    changeEntry(Palette::KIND_TEXTURE, texture, index, record);
    updateCurrentTextureSwatch();
    if (TextureMappingPalette* mappings = model.getTextureMappingPalette())
    {
        // The mapping previews show the current texture.
        if (changed) mappings->refreshPreviews();
        updateCurrentTextureMappingSwatch();
    }
    // A mapping in progress starts again with the new texture.
    if (auto* mapper = dynamic_cast<MapTextureTool*>(model.getTool()); mapper && changed) mapper->currentTextureChanged();
}

void CurrentEntries::setCurrentMaterial(int index, bool record)
{
    changeEntry(Palette::KIND_MATERIAL, material, index, record);
    updateCurrentMaterialSwatch();
}

void CurrentEntries::setCurrentTextureMapping(int index, bool record)
{
    changeEntry(Palette::KIND_TEXTURE_MAPPING, textureMapping, index, record);
    updateCurrentTextureMappingSwatch();
}

void CurrentEntries::setCurrentShader(int index)
{
    shader = index;
    updateCurrentShaderSwatch();
}

void CurrentEntries::setCurrentShaderIndex(int index, bool record)
{
    changeEntry(Palette::KIND_SHADER, shader, index, record);
    updateCurrentShaderSwatch();
}

void CurrentEntries::setCurrentLightPointAppearanceIndex(int index, bool record)
{
    changeEntry(Palette::KIND_LIGHT_POINT_APPEARANCE, lightPointAppearance, index, record);
}

void CurrentEntries::setCurrentLightPointAnimationIndex(int index, bool record)
{
    changeEntry(Palette::KIND_LIGHT_POINT_ANIMATION, lightPointAnimation, index, record);
}

void CurrentEntries::setFirstPaletteEntries()
{
    if (TexturePalette* textures = model.getTexturePalette()) setCurrentTexture(textures->getFirstIndex(), false);
    setCurrentColorIndex(0, false);
    setCurrentColorIntensity(127, false);
    if (MaterialPalette* materials = model.getMaterialPalette()) setCurrentMaterial(materials->getMinIndex(), false);
    // The smallest appearance index of the database's records.
    if (fltapi::FltFile* file = model.getFltFile())
    {
        int smallest = -1;
        for (fltapi::LightPointAppearancePaletteRecord* r : file->getLightPointAppearancePalettes())
            if (r && (smallest < 0 || r->getIndex() < smallest)) smallest = r->getIndex();
        lightPointAppearance = smallest;
    }
    setCurrentTextureMapping(-1, false);
}

bool CurrentEntries::usesPackedColors() const
{
    fltapi::FltFile* file = model.getFltFile();
    return file && file->getHeader() && file->getHeader()->isPackedColorMode();
}

uint32_t CurrentEntries::currentSwatchColor() const
{
    if (usesPackedColors()) return rgbColor & 0xFFFFFF00u;
    fltapi::FltFile* file = model.getFltFile();
    fltapi::ColorPaletteRecord* colors = file ? file->getColorPalette() : nullptr;
    if (!colors) return 0xFFFFFF00u;
    const fltapi::PackedColor c = colors->getIndexedColor(colorIndex * 128 + colorIntensity);
    return (uint32_t(c.r) << 24) | (uint32_t(c.g) << 16) | (uint32_t(c.b) << 8);
}

void CurrentEntries::updateCurrentColorSwatch()
{
    MainWindowUi* ui = mainWindowOf(model);
    if (!mayTouchWidgets() || !ui || !ui->colorSwatch) return;
    const uint32_t c = currentSwatchColor();
    ui->colorSwatch->color(c == 0 ? FL_BLACK : static_cast<Fl_Color>(c));
    ui->colorSwatch->redraw();
}

void CurrentEntries::updateCurrentTextureSwatch()
{
    MainWindowUi* ui = mainWindowOf(model);
    if (!mayTouchWidgets() || !ui || !model.getTexturePalette()) return;
    ui->showSwatchImage(ui->textureSwatch, model.getTexturePalette()->getPreviewImage(texture, 28, true), texture);
}

void CurrentEntries::updateCurrentMaterialSwatch()
{
    MainWindowUi* ui = mainWindowOf(model);
    MaterialPalette* materials = model.getMaterialPalette();
    if (!mayTouchWidgets() || !ui || !materials || !ui->materialSwatch) return;
    Fl_Button* swatch = ui->materialSwatch;
    osg::ref_ptr<osg::Image> preview = materials->getPreviewImage(material, 28);
    // Without a preview (no such material, no off-screen surface) the index tells it.
    ui->showSwatchImage(swatch, preview ? makeTexturePreview(preview.get(), 0) : nullptr, material);
}

void CurrentEntries::updateCurrentTextureMappingSwatch()
{
    MainWindowUi* ui = mainWindowOf(model);
    TextureMappingPalette* mappings = model.getTextureMappingPalette();
    if (!mayTouchWidgets() || !ui || !mappings || !ui->textureMappingSwatch) return;
    osg::ref_ptr<osg::Image> preview = mappings->getPreviewImage(textureMapping, 28);
    // Without a preview (no such mapping, no off-screen surface) the index tells it.
    ui->showSwatchImage(ui->textureMappingSwatch, preview ? makeTexturePreview(preview.get(), 0) : nullptr,
                        textureMapping);
}

void CurrentEntries::updateCurrentShaderSwatch()
{
    MainWindowUi* ui = mainWindowOf(model);
    if (!mayTouchWidgets() || !ui || !ui->shaderSwatch) return;
    ui->shaderSwatch->copy_label(shader < 0 ? MainWindowUi::SHADER_SWATCH_LABEL : std::to_string(shader).c_str());
    ui->shaderSwatch->redraw();
}
