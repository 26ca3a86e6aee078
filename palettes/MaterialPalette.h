// -*- c++ -*-
#ifndef ZELK_PALETTES_MATERIALPALETTE
#define ZELK_PALETTES_MATERIALPALETTE 1

#include <palettes/IndexedRecordPalette.h>

#include <fltapi/PaletteRecords.h>
#include <fltapi/RecordVisitor.h>

#include <osg/Image>
#include <osg/Material>
#include <osg/ref_ptr>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

/// Strikes from a set of material indexes every index a face below the start
/// record uses (not into external references, whose faces name the materials of
/// their own database). Meshes and light points are not examined.
struct MaterialPaletteUi;

class FindMaterialVisitor : public fltapi::RecordVisitor
{
public:
    explicit FindMaterialVisitor(std::set<int>* candidates);
    void apply(fltapi::FaceRecord& face) override;
    using fltapi::RecordVisitor::apply;

private:
    std::set<int>* candidates;
};

/// The document's palette of materials: one entry per material index over the
/// material palette records (opcode 113) under the database's header. Faces refer
/// to materials by index, so the palette never touches faces.
///
/// Every attribute change passes through the editor values (what the palette
/// window shows): a setter puts its value there and `applyEditor` writes all of
/// them back into the selected record, so every colour component of an edited
/// material becomes a multiple of 1/255.
///
/// The ".rmp" file holds the material records one after another as in a database
/// of revision 16.2; it is read whole and checked before anything changes.
///
/// The palette's window ("Material Palette", built on the GUI thread when first shown)
/// shows each material as a lit sphere over a checkerboard, rendered off screen
/// into one 50 x 50 surface shared by every palette. Previews are cached per
/// index together with the values they show, so a changed material is rendered
/// again when it is next shown; the window renders missing swatches in slices of
/// a few tens of milliseconds, so that a large palette never holds up the GUI.
class MaterialPalette : public IndexedRecordPalette<fltapi::MaterialPaletteRecord, FindMaterialVisitor>
{
public:
    /// The values of the window's editor: colours as 0-255 triplets.
    struct Editor
    {
        std::array<int, 3> ambient{{0, 0, 0}};
        std::array<int, 3> diffuse{{0, 0, 0}};
        std::array<int, 3> specular{{0, 0, 0}};
        std::array<int, 3> emissive{{0, 0, 0}};
        double shininess = 0.0;
        double alpha = 1.0;
    };

    explicit MaterialPalette(ModelBase* model);
    ~MaterialPalette() override;

    bool open(const std::string& fileName, const bool& record, const bool& resetCurrent) override;
    bool save(const std::string& fileName, const bool& record) override;
    /// Makes `index` the document's current material (no command) and selects it.
    void setCurrentIndex(const int& index, const int& kind) override;
    /// The document's current material; -1 without a document.
    int getCurrentIndex(const int& kind) override;
    int getDefaultKind() const override { return KIND_MATERIAL; }

    /// Creates a material with the next free index after the largest; always
    /// recorded. The new index, -1 without a database.
    int newMaterial();

    double getAlpha(const int& index) const;
    double getShininess(const int& index) const;
    /// The colour as 0-255 components; false (all 0) for an unknown index.
    bool getAmbient(const int& index, uint8_t& red, uint8_t& green, uint8_t& blue) const;
    bool getDiffuse(const int& index, uint8_t& red, uint8_t& green, uint8_t& blue) const;
    bool getSpecular(const int& index, uint8_t& red, uint8_t& green, uint8_t& blue) const;
    bool getEmissive(const int& index, uint8_t& red, uint8_t& green, uint8_t& blue) const;

    /// Setters: `index` -1 is the selected material.
    void setAlpha(const int& index, const double& alpha, const bool& record);
    void setShininess(const int& index, const double& shininess, const bool& record);
    void setAmbient(const int& index, const uint8_t& red, const uint8_t& green, const uint8_t& blue,
                    const bool& record);
    void setDiffuse(const int& index, const uint8_t& red, const uint8_t& green, const uint8_t& blue,
                    const bool& record);
    void setSpecular(const int& index, const uint8_t& red, const uint8_t& green, const uint8_t& blue,
                     const bool& record);
    void setEmissive(const int& index, const uint8_t& red, const uint8_t& green, const uint8_t& blue,
                     const bool& record);

    /// Selects `index` and loads the editor from it.
    void selectIndex(const int& index) override;
    /// Loads the editor from the selected material.
    void loadEditor();
    /// Writes the editor into the selected material and marks the document modified.
    void applyEditor();

    const Editor& getEditor() const { return editor; }

    // The window
    /// Shows the window for choosing a material over the main window, titled
    /// `title`, with `index` selected; `isAccepted` is false until OK or an edit.
    void show(const std::string& title, const int& index);
    bool isShown() const;
    void hide();
    /// The window's "OK": accepted, hidden.
    void accept();
    /// Rebuilds the swatch buttons from the entries (nothing while the window is hidden).
    void rebuildSwatches() override;
    /// "Open Palette..." and "Save Palette As...": the file dialogs.
    void openDialog();
    void saveAsDialog();
    /// "Change Index...": asks for the selected material's new index.
    void changeIndexPrompt();
    MaterialPaletteUi* getUi() const { return ui.get(); }
    /// True while swatches wait for their previews.
    bool hasPendingPreviews() const;
    /// Renders previews of waiting swatches for at most `milliseconds`; true when
    /// some still wait.
    bool renderPendingPreviews(int milliseconds);

    // Previews
    /// The preview of material `index` scaled down to fit `maxSize` x `maxSize`
    /// (never enlarged): an RGB image, bottom row first. Null without that
    /// material, in a command-line script run, or when rendering failed.
    osg::ref_ptr<osg::Image> getPreviewImage(const int& index, const int& maxSize);
    /// The display material of a material record (front and back, alpha on every colour).
    static osg::ref_ptr<osg::Material> createOsgMaterial(const fltapi::MaterialPaletteRecord& record);
    /// One 50 x 50 preview of `material`: a lit sphere over a grey checkerboard,
    /// RGB, bottom row first; null in a command-line script run or without an
    /// off-screen surface (the reason goes to the standard error stream).
    static osg::ref_ptr<osg::Image> renderPreview(osg::Material* material);
    /// Frees the shared off-screen surface and its scene (at program exit).
    static void destroyPreviewBuffer();

protected:
    void resetCache(fltapi::FltFile& file) override;
    void recordsChanged(const std::vector<int>& indexes) override;
    void updateCurrentSwatch() override;
    void showRecords(bool resetCurrent) override;

private:
    enum class Color
    {
        Ambient,
        Diffuse,
        Specular,
        Emissive
    };
    struct ValueSetter;

    fltapi::MaterialPaletteRecord* selectedRecord() const;
    bool getColor(Color color, const int& index, uint8_t& red, uint8_t& green, uint8_t& blue) const;
    void setColor(Color color, const int& index, const uint8_t& red, const uint8_t& green, const uint8_t& blue,
                  const bool& record);
    void setValue(const ValueSetter& setter, const int& index, const double& value, const bool& record);
    /// Selects `index` for a setter: -1 keeps the selection. False, with the
    /// setter's warning, when the material does not exist.
    bool selectForSetter(const int& index, const std::string& warning);

    /// The cached preview of `index`, rendered when missing or out of date and `render`.
    osg::ref_ptr<osg::Image> previewOf(int index, bool render);
    /// Builds the window (hidden) unless it exists.
    void ensureWindow();
    /// Shows the selection and the editor values in the window.
    void showEditorInWindow();
    /// Refreshes the image of the swatch of `index`, if it has one.
    void refreshSwatch(int index);
    static void previewSliceCallback(void* data);

    Editor editor;
    std::unique_ptr<MaterialPaletteUi> ui;
    struct Preview
    {
        std::array<float, 14> key{};
        osg::ref_ptr<osg::Image> image;
    };
    std::map<int, Preview> previews;
    bool sliceScheduled = false;
};

#endif
