// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_CURRENTENTRIESBASE
#define ZELK_FRAMEWORK_CURRENTENTRIESBASE 1

/// What the palettes need of one document's current palette entries: the entries
/// new faces and light points take, and the main window's swatches that show them.
/// The application's `CurrentEntries` implements it; a document hands it out
/// through `ModelBase::getCurrentEntries`. Every answer is the document's, so none
/// has a default (the tests' entries answer them in tests/support).
class CurrentEntriesBase
{
public:
    CurrentEntriesBase() = default;
    virtual ~CurrentEntriesBase() = default;
    CurrentEntriesBase(const CurrentEntriesBase&) = delete;
    CurrentEntriesBase& operator=(const CurrentEntriesBase&) = delete;

    // Texture palette
    /// The document's current texture pattern index, -1 for none.
    virtual int getCurrentTexture() const = 0;
    /// Makes `index` the current texture (a "Set Current Texture" command when `record`).
    virtual void setCurrentTexture(int index, bool record) = 0;
    /// Shows the current texture on the main window's texture swatch.
    virtual void updateCurrentTextureSwatch() = 0;

    // Colour palette: the current colour of new faces and light points
    /// The document's current colour palette entry, -1 for none.
    virtual int getCurrentColorIndex() const = 0;
    /// Makes `index` the current colour palette entry (a command when `record`).
    virtual void setCurrentColorIndex(int index, bool record) = 0;
    /// The intensity (0 to 127) the current colour is used with.
    virtual int getCurrentColorIntensity() const = 0;
    virtual void setCurrentColorIntensity(int intensity, bool record) = 0;
    /// The current colour of a database in packed colour mode, read as one word:
    /// red in bits 24-31, green 16-23, blue 8-15, alpha 0-7.
    virtual unsigned int getCurrentPackedColor() const = 0;
    /// Makes `color` (in the form of `getCurrentPackedColor`) the current colour of a
    /// database in packed colour mode (a command when `record`).
    virtual void setCurrentRgbColor(unsigned int color, bool record) = 0;
    /// Shows the current colour on the main window's colour swatch.
    virtual void updateCurrentColorSwatch() = 0;

    // Material and texture mapping palettes
    /// The document's current material index, -1 for none.
    virtual int getCurrentMaterial() const = 0;
    /// Makes `index` the current material and refreshes its swatch.
    virtual void setCurrentMaterial(int index, bool record) = 0;
    /// Shows the current material on the main window's material swatch.
    virtual void updateCurrentMaterialSwatch() = 0;
    /// The document's current texture mapping index, -1 for none.
    virtual int getCurrentTextureMapping() const = 0;
    /// Makes `index` the current texture mapping and refreshes its swatch.
    virtual void setCurrentTextureMapping(int index, bool record) = 0;
    /// Shows the current texture mapping on the main window's mapping swatch.
    virtual void updateCurrentTextureMappingSwatch() = 0;

    // Shader palette
    /// The document's current shader palette index, -1 for none.
    virtual int getCurrentShader() const = 0;
    /// Makes `index` the document's current shader (no command).
    virtual void setCurrentShader(int index) = 0;
    /// The same as a command when `record` (and the index changes).
    virtual void setCurrentShaderIndex(int index, bool record) = 0;

    // Light point palettes: what new indexed light points refer to
    virtual int getCurrentLightPointAppearanceIndex() const = 0;
    /// -1 for none.
    virtual int getCurrentLightPointAnimationIndex() const = 0;
    /// Make `index` the current appearance or animation (a command when `record`).
    virtual void setCurrentLightPointAppearanceIndex(int index, bool record) = 0;
    virtual void setCurrentLightPointAnimationIndex(int index, bool record) = 0;
};

#endif
