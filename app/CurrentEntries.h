// -*- c++ -*-
#ifndef ZELK_APP_CURRENTENTRIES
#define ZELK_APP_CURRENTENTRIES 1

#include <framework/CurrentEntriesBase.h>

#include <cstdint>

class Model;

/// One document's current palette entries: the colour (index and intensity, or the
/// packed colour of a database in packed colour mode), texture, texture mapping,
/// material, shader and light point appearance and animation that new faces and
/// light points take. A change made with `record` is an undoable command in the
/// document's history; the main window's swatches follow the current document's.
class CurrentEntries : public CurrentEntriesBase
{
public:
    explicit CurrentEntries(Model& model) : model(model) {}

    int getCurrentColorIndex() const override { return colorIndex; }
    void setCurrentColorIndex(int index, bool record) override;
    int getCurrentColorIntensity() const override { return colorIntensity; }
    void setCurrentColorIntensity(int intensity, bool record) override;
    unsigned int getCurrentPackedColor() const override { return rgbColor; }
    void setCurrentRgbColor(unsigned int color, bool record) override;
    int getCurrentTexture() const override { return texture; }
    void setCurrentTexture(int index, bool record) override;
    int getCurrentMaterial() const override { return material; }
    void setCurrentMaterial(int index, bool record) override;
    int getCurrentTextureMapping() const override { return textureMapping; }
    void setCurrentTextureMapping(int index, bool record) override;
    int getCurrentShader() const override { return shader; }
    void setCurrentShader(int index) override;
    void setCurrentShaderIndex(int index, bool record) override;
    int getCurrentLightPointAppearanceIndex() const override { return lightPointAppearance; }
    int getCurrentLightPointAnimationIndex() const override { return lightPointAnimation; }
    void setCurrentLightPointAppearanceIndex(int index, bool record) override;
    void setCurrentLightPointAnimationIndex(int index, bool record) override;
    /// Recorded.
    void setCurrentLightPointAppearanceIndex(int index) { setCurrentLightPointAppearanceIndex(index, true); }
    void setCurrentLightPointAnimationIndex(int index) { setCurrentLightPointAnimationIndex(index, true); }
    /// The current entry of `kind` (`Palette::IndexKind`); the setter of `kind`
    /// without a command.
    int getCurrentIndexOfKind(int kind) const;
    void setCurrentIndexOfKind(int kind, int index);
    /// The start entries of a freshly loaded document: the first texture, material
    /// and light point appearance, colour 0 at full intensity, no mapping.
    void setFirstPaletteEntries();
    /// True when the database's header asks for packed colours.
    bool usesPackedColors() const;
    /// The colour the colour swatch shows, as 0xRRGGBB00.
    uint32_t currentSwatchColor() const;

    void updateCurrentColorSwatch() override;
    void updateCurrentTextureSwatch() override;
    void updateCurrentMaterialSwatch() override;
    void updateCurrentTextureMappingSwatch() override;
    /// The shader swatch has no picture: it shows the index, its own label without one.
    void updateCurrentShaderSwatch();

private:
    /// Stores an entry; with `record`, a change becomes a command in the history.
    void changeEntry(int kind, int& field, int value, bool record);

    Model& model;
    int colorIndex = 0;
    int colorIntensity = 127;
    uint32_t rgbColor = 0xFFFFFFFFu;
    int texture = -1;
    int textureMapping = -1;
    int material = 0;
    int shader = -1;
    int lightPointAppearance = 0;
    int lightPointAnimation = -1;
};

#endif
