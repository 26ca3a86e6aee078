// -*- c++ -*-
#ifndef ZELK_PALETTES_TEXTUREMAPPINGPALETTE
#define ZELK_PALETTES_TEXTUREMAPPINGPALETTE 1

#include <palettes/IndexedRecordPalette.h>

#include <fltapi/RecordVisitor.h>
#include <fltapi/TextureRecords.h>

#include <palettes/TextureMappingSurface.h>

#include <osg/Image>
#include <osg/Vec2d>
#include <osg/ref_ptr>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

/// Strikes from a set of mapping indexes every index that a face below the start
/// record names on any of its eight texture layers, also below loaded external
/// references (which may use this database's palettes). Meshes are not examined.
class FindTextureMappingVisitor : public fltapi::RecordVisitor
{
public:
    explicit FindTextureMappingVisitor(std::set<int>* candidates);
    void apply(fltapi::FaceRecord& face) override;
    using fltapi::RecordVisitor::apply;

private:
    std::set<int>* candidates;
};

struct TextureMappingPaletteUi;

/// The document's palette of texture mappings: one entry per mapping index over the
/// texture mapping palette records (opcode 112) under the database's header. Faces
/// name a mapping per texture layer.
///
/// The ".rxp" file holds the mapping records one after another as in a database of
/// revision 16.2; it is read whole and checked before anything changes.
///
/// Every attribute change passes through the editor values (what the palette
/// window shows): a setter puts its value there and `applyEditor` writes them into
/// the selected record, so a script and the window make the same command.
///
/// The window ("Texture Mapping Palette", built on the GUI thread when first shown)
/// shows each mapping as a 64 x 64 picture of a sample surface of its type covered
/// with the current texture, rendered off screen into one surface that every
/// palette shares; missing pictures are rendered a few at a time when the event
/// loop is idle, so that a large palette never holds up the GUI.
class TextureMappingPalette
    : public IndexedRecordPalette<fltapi::TextureMappingPaletteRecord, FindTextureMappingVisitor>,
      public TextureMappingSurfaceOwner
{
public:
    /// The values of the window's editor.
    struct Editor
    {
        std::string name;
        /// Points 1-4 as (u, v); point 4 of a three-point mapping is the
        /// parallelogram's fourth corner.
        std::array<osg::Vec2d, 4> points{};
        double repetitions = 0.0;
    };
    /// `getType` codes.
    enum MappingKind
    {
        THREE_POINT = 0,
        FOUR_POINT = 1,
        CYLINDRICAL = 2,
        SPHERICAL = 3,
        OTHER = 4
    };

    explicit TextureMappingPalette(ModelBase* model);
    ~TextureMappingPalette() override;

    bool open(const std::string& fileName, const bool& record, const bool& resetCurrent) override;
    bool save(const std::string& fileName, const bool& record) override;
    /// Makes `index` the document's current texture mapping (no command) and selects it.
    void setCurrentIndex(const int& index, const int& kind) override;
    /// The document's current texture mapping; -1 without a document.
    int getCurrentIndex(const int& kind) override;
    int getDefaultKind() const override { return KIND_TEXTURE_MAPPING; }

    // Attributes (a setter's `index` -1 is the selected mapping)
    std::string getName(const int& index) const;
    void setName(const int& index, const std::string& name, const bool& record);
    /// Point 1-4 of a put mapping; false (with a warning) for other points and types.
    bool getUv(const int& index, const int& pointNumber, double& u, double& v) const;
    void setUv(const int& index, const int& pointNumber, const double& u, const double& v, const bool& record);
    double getRepetitions(const int& index) const;
    void setRepetitions(const int& index, const double& repetitions, const bool& record);
    /// A `MappingKind`; OTHER for an unknown index (with a warning).
    int getType(const int& index) const;
    /// The script word of a `getType` code ("THREEPOINT", ...); empty for OTHER.
    static std::string typeWord(int code);

    /// Selects `index` and loads the editor from it.
    void selectIndex(const int& index) override;
    void loadEditor();
    /// Writes the editor into the selected record and updates the faces that use it.
    void applyEditor();
    const Editor& getEditor() const { return editor; }

    // The window
    /// Shows the window for choosing a mapping over the main window, titled
    /// `title`, with `index` selected; `isAccepted` is false until OK or an edit.
    void show(const std::string& title, const int& index);
    bool isShown() const;
    void hide();
    /// The window's "OK": accepted, hidden.
    void accept();
    void rebuildSwatches() override;
    void openDialog();
    void saveAsDialog();
    /// "Change Index...": asks for the selected mapping's new index.
    void changeIndexPrompt();
    /// "Full View": the current texture at full size with the points, in a window of its own.
    void openPickWindow();
    void closePickWindow();
    TextureMappingPaletteUi* getUi() const { return ui.get(); }
    /// While a point is dragged on either swatch, the eight point fields follow it.
    void surfacePointsMoving(const std::array<osg::Vec2d, 4>& points) override;
    /// A point dragged on the editor's or the pick window's swatch: recorded on release.
    void surfacePointsDragged(const std::array<osg::Vec2d, 4>& points, int dragged) override;

    // Previews
    /// True while swatches wait for their previews.
    bool hasPendingPreviews() const;
    /// Renders previews of waiting swatches for at most `milliseconds`; true when some still wait.
    bool renderPendingPreviews(int milliseconds);
    /// Forgets every preview: the current texture changed. Shown swatches render again.
    void refreshPreviews();
    /// A preview of mapping `index` fitted into `size` x `size` (never enlarged): RGB,
    /// bottom row first. Null without that mapping, in a command-line script run, or
    /// when rendering failed. `textureIndex` -1 is the document's current texture.
    osg::ref_ptr<osg::Image> getPreviewImage(const int& index, const int& size, const int& textureIndex = -1);
    /// One 64 x 64 preview of a mapping of `type` covered with `texture` (none: white).
    static osg::ref_ptr<osg::Image> renderPreview(int type, osg::Image* texture);
    /// Frees the shared off-screen surface and its scene (at program exit).
    static void destroyPreviewBuffer();
    /// Starts making the shared surface and its scene on a thread of their own, unless
    /// they exist or are being made (nothing in a command-line script run), with first
    /// pictures drawn with a texture like `texture` (may be null). Rendering waits for it.
    static void preparePreviewRenderer(const osg::Image* texture);
    /// True while `preparePreviewRenderer`'s thread is still at work.
    static bool isPreviewRendererPreparing();

protected:
    void resetCache(fltapi::FltFile& file) override;
    void recordsChanged(const std::vector<int>& indexes) override;
    void updateCurrentSwatch() override;
    /// After a restore, which gives the faces' texture coordinates back itself.
    void showRecords(bool resetCurrent) override;
    /// `showRecords`, and with `remapFaces` the texture coordinates of every mapped
    /// face and mesh worked out anew from the mappings (an opened palette file).
    void showMappings(bool resetCurrent, bool remapFaces);

private:
    enum class Edit
    {
        Name,
        Point,
        Repetitions
    };
    fltapi::TextureMappingPaletteRecord* selectedRecord() const;
    /// Records the command of an edit of the selected mapping (its value already in
    /// the editor), then applies the editor.
    void commitEdit(Edit edit, int pointNumber, const bool& record);
    /// Point 4 follows points 1-3 unless the mapping is a four-point one.
    void completePoints();
    /// The document's current texture image, or null.
    osg::Image* currentTextureImage(int textureIndex) const;
    osg::ref_ptr<osg::Image> previewOf(int index, bool render);
    void ensureWindow();
    void showEditorInWindow();
    void refreshSwatch(int index);
    static void previewIdleCallback(void* data);
    /// Polls, without holding the event loop, until the renderer is prepared.
    static void previewWaitCallback(void* data);
    /// Renders the waiting previews in idle time, once the renderer is prepared.
    void schedulePreviews();
    /// Palettes alive in the program (documents and their copies).
    static std::atomic<int>& livePalettes();

    Editor editor;
    std::unique_ptr<TextureMappingPaletteUi> ui;
    /// Cached previews per index with the type they show.
    struct Preview
    {
        int type = 0;
        osg::ref_ptr<osg::Image> image;
    };
    std::map<int, Preview> previews;
    bool idleScheduled = false;
};

#endif
