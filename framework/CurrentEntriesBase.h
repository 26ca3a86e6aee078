// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_CURRENTENTRIESBASE
#define ZELK_FRAMEWORK_CURRENTENTRIESBASE 1

/// What the palettes need of one document's current palette entries: the entries
/// new faces and light points take, and the main window's swatches that show them.
/// The application's `CurrentEntries` implements it; a document hands it out
/// through `ModelBase::getCurrentEntries`. The defaults keep nothing.
class CurrentEntriesBase
{
public:
    CurrentEntriesBase() = default;
    virtual ~CurrentEntriesBase() = default;
    CurrentEntriesBase(const CurrentEntriesBase&) = delete;
    CurrentEntriesBase& operator=(const CurrentEntriesBase&) = delete;

    // Texture palette
    /// The document's current texture pattern index, -1 for none.
    virtual int getCurrentTexture() const { return -1; }
    /// Makes `index` the current texture (a "Set Current Texture" command when `record`).
    virtual void setCurrentTexture(int index, bool record) {}
    /// Shows the current texture on the main window's texture swatch.
    virtual void updateCurrentTextureSwatch() {}

    // Colour palette: the current colour of new faces and light points
    /// The document's current colour palette entry, -1 for none.
    virtual int getCurrentColorIndex() const { return -1; }
    /// Makes `index` the current colour palette entry (a command when `record`).
    virtual void setCurrentColorIndex(int index, bool record) {}
    /// The intensity (0 to 127) the current colour is used with.
    virtual int getCurrentColorIntensity() const { return 127; }
    virtual void setCurrentColorIntensity(int intensity, bool record) {}
    /// The current colour of a database in packed colour mode, read as one word:
    /// red in bits 24-31, green 16-23, blue 8-15, alpha 0-7.
    virtual unsigned int getCurrentPackedColor() const { return 0xFFFFFFFFu; }
    /// Shows the current colour on the main window's colour swatch.
    virtual void updateCurrentColorSwatch() {}

    // Material and texture mapping palettes
    /// The document's current material index, -1 for none.
    virtual int getCurrentMaterial() const { return -1; }
    /// Makes `index` the current material and refreshes its swatch.
    virtual void setCurrentMaterial(int index, bool record) {}
    /// Shows the current material on the main window's material swatch.
    virtual void updateCurrentMaterialSwatch() {}
    /// The document's current texture mapping index, -1 for none.
    virtual int getCurrentTextureMapping() const { return -1; }
    /// Makes `index` the current texture mapping and refreshes its swatch.
    virtual void setCurrentTextureMapping(int index, bool record) {}
    /// Shows the current texture mapping on the main window's mapping swatch.
    virtual void updateCurrentTextureMappingSwatch() {}

    // Shader palette
    /// The document's current shader palette index, -1 for none.
    virtual int getCurrentShader() const { return -1; }
    /// Makes `index` the document's current shader (no command).
    virtual void setCurrentShader(int index) {}

    // Light point palettes: what new indexed light points refer to
    virtual int getCurrentLightPointAppearanceIndex() const { return 0; }
    /// -1 for none.
    virtual int getCurrentLightPointAnimationIndex() const { return -1; }
    /// Make `index` the current appearance or animation (a command when `record`).
    virtual void setCurrentLightPointAppearanceIndex(int index, bool record) {}
    virtual void setCurrentLightPointAnimationIndex(int index, bool record) {}
};

#endif
