// -*- c++ -*-
#ifndef ZELK_PALETTES_TEXTUREPALETTE
#define ZELK_PALETTES_TEXTUREPALETTE 1

#include <palettes/Palette.h>
#include <palettes/TextureEntry.h>

#include <framework/AttributeValues.h>

#include <fltapi/Attr.h>

#include <osg/Image>
#include <osg/ref_ptr>
#include <osgDB/Options>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class Fl_Double_Window;
class Fl_Widget;
class Fl_RGB_Image;
class ZelkImageButton;
class TextureListWindow;
class TexturePaletteWindow;
class TextureThumbnails;
struct TextureAttributeFiles;
struct TextureAttributesUi;
struct TexturePaletteUi;
struct TextureAttributeValue;

namespace fltapi {
class TexturePaletteRecord;
class HeaderRecord;
class FltFile;
} // namespace fltapi

/// The document's palette of texture patterns: one entry per texture pattern index
/// over the texture palette records (opcode 64) under the database's header, with
/// the loaded image and its attribute file. Every edit changes the records first;
/// the entries are then rebuilt from them. The ".rtp" palette file is text: one
/// line per entry, the index, a blank and the file name as stored.
class TexturePalette : public Palette
{
public:
    using FileStamp = TextureFileStamp;
    using Entry = TextureEntry;
    using EntryMap = std::map<int, TextureEntry>;

    /// The image filters of the texture file choosers: (pattern, name).
    static const std::vector<std::pair<std::string, std::string>>& imageFilters();

    explicit TexturePalette(ModelBase* model);
    ~TexturePalette() override;

    bool changeIndex(const int& oldIndex, const int& newIndex, const bool& record, const int& kind) override;
    /// Replaces every texture of the document by those of a ".rtp" file. The whole
    /// file is checked first: a damaged file changes nothing.
    bool open(const std::string& fileName, const bool& record, const bool& resetCurrent) override;
    bool save(const std::string& fileName, const bool& record) override;
    bool remove(const int& index, const bool& record, const int& kind) override;
    /// Sets the document's current texture and the palette's selection.
    void setCurrentIndex(const int& index, const int& kind) override;
    /// The document's current texture; -1 without a document.
    int getCurrentIndex(const int& kind) override;
    int getDefaultKind() const override { return KIND_TEXTURE; }

    /// Adds a texture record (no command, entries untouched: callers refresh).
    /// `index` -1 takes the lowest free index. -1 on failure.
    int addTexture(const std::string& fileName, const int& index);
    /// Creates the entries of the records that have none and recomputes `relativePaths`.
    void refreshFromRecords(const bool& warnMissing);
    void reload(const bool& warnMissing);

    /// A copy of the entry of `index`; a default entry when there is none.
    Entry getTextureFileName(const int& index) const;
    int getFirstIndex() const;
    void selectIndex(const int& index) { currentIndex = index; }
    bool isShown() const;
    bool isAttributeChanged(Fl_Widget* widget) const;

    /// Opens the "Texture Attributes" window for a texture (index -1: the current
    /// one): finds and reads its attribute file, fills the window from it and shows it
    /// (hidden while a script runs or without a main window). Returns the attributes
    /// the window shows: the entry's own after a successful read, else fresh defaults;
    /// null without such an entry or database (the window is then left as it is).
    osg::ref_ptr<fltapi::Attr> openAttributes(const int& index);
    /// A field of the Texture Attributes window was edited: "Save" becomes active
    /// and flashes at the first edit since the window was filled or saved.
    void markAttributeChanged(Fl_Widget* widget);
    /// Writes the changed fields of the window (or `widgets`, when not empty) into the
    /// attributes of texture `index` (-1: the current one) and its attribute file;
    /// with `record` as an undoable "Save Texture Attributes" command.
    void saveAttributes(int index, const bool& record, const std::set<Fl_Widget*>& widgets);
    /// The window's "Close": asks whether to save pending edits first.
    void confirmCloseAttributes();
    /// Stops every flash, hides the window and forgets its edits.
    void closeAttributes();
    /// Timer callback of the "Save" button's flash (red, back, red, back at 0.1 s).
    static void flashWidget(void* widget);
    /// The values of the window's fields `names` (their labels, any case) for texture
    /// `index`, as the window shows them after reading its attribute file again.
    std::vector<ScriptValue> getAttributes(const int& index, const std::vector<std::string>& names);
    /// Sets the window's fields by name for texture `index` and saves them. True when
    /// any was set, or `attributes` is empty (the file is then written as read).
    bool applyAttributes(const int& index, const std::map<std::string, ScriptValue>& attributes,
                         const bool& record);
    /// Undo and redo of a save: writes `values` into the attribute file
    /// `attributeFileName` of texture `index` alone (read again first, so that its
    /// other fields stay as they are).
    void writeAttributeValues(const int& index, const std::string& attributeFileName,
                              const std::vector<TextureAttributeValue>& values);
    /// The attributes of entry `index`, or null. Not owned by the caller.
    fltapi::Attr* getAttr(const int& index) const;
    /// The loaded image of entry `index`, or null. Not owned by the caller.
    osg::Image* getImage(const int& index) const;
    TextureAttributesUi* getAttributesUi() const;

    /// Arms the one-second poll of the texture files (once; never in script mode).
    /// GUI thread only.
    void startPoll();
    bool isPolling() const { return polling; }
    /// The poll's timer callback: `poll` of the palette, then again a second later.
    static void pollTextures(void* palette);
    /// One tick of the poll: with "Automatic Texture Reload" on, reloads the textures
    /// whose file changed and then kept its size and time for one more tick (a file
    /// that is still being written is left until it settles).
    void poll();
    /// Reloads every found texture whose file's time or size differs from when it
    /// was read ("&Refresh", "Rever&t Textures"). True when any was reloaded.
    bool reloadChangedTextures();
    /// Default attributes with the texel counts and external format of the entry's image.
    osg::ref_ptr<fltapi::Attr> makeDefaultAttr(const Entry& entry) const;
    /// Reads DDS and PNM images flipped (or not) and reloads those already loaded.
    void setDdsFlip(const bool& flip);

    /// Stores every texture path relative to (or absolute against) the model file.
    void makePathsRelative(const bool& record);
    void makePathsAbsolute(const bool& record);

    // ------------------------------------------------------------ thumbnails and viewers
    /// Builds one thumbnail button per entry that can be shown (`TextureThumbnails`;
    /// `finishButtonImages` completes their pictures at once).
    void rebuildButtons();
    void clearButtons();
    void finishButtonImages();
    /// The full-size FLTK image of an osg image, or null when FLTK cannot show it (or
    /// in a command-line script run); `pixels` receives the converted pixels when the
    /// image's own could not be shown as they are.
    static Fl_RGB_Image* makeFlImage(osg::Image* image, std::shared_ptr<std::vector<unsigned char>>& pixels);
    /// A DXT-compressed image decoded by the graphics driver in an off-screen context
    /// and put over the previews' grey board: an opaque picture, or null (why on the
    /// standard error stream) when it cannot be made.
    static Fl_RGB_Image* renderCompressedImage(osg::Image* image, std::shared_ptr<std::vector<unsigned char>>& pixels);
    /// Frees the off-screen surface of the compressed pictures; once, at exit.
    static void releaseOffscreenSurfaces();
    /// A new image (the caller owns it) of the entry scaled to fit `size` (0: full
    /// size, never enlarged), composited over a checkerboard when `checker` and it has
    /// alpha; null without an entry or a showable image.
    Fl_RGB_Image* getPreviewImage(const int& index, const int& size, const bool& checker);
    /// The thumbnail buttons in index order.
    std::vector<ZelkImageButton*> thumbnailButtons() const;
    /// The full-size FLTK image of entry `index`, made on first need; null without
    /// the entry or when it cannot be shown.
    Fl_RGB_Image* getFlImage(const int& index);
    /// View > Full Size: the current texture in a viewer window.
    void showFullSize();
    void closeFullSize();
    Fl_Double_Window* getFullSizeWindow() const;

    // ------------------------------------------------------------ dialogs and picking
    /// The File and Index lines and the item states of the window.
    void updateSelectionInfo();
    void showOpenPaletteDialog();
    void showSavePaletteDialog();
    void showLoadTexturesDialog();
    /// OK: ends a pick with the current entry.
    void acceptWindow();
    /// Close: ends a pick; it counts as one when the current entry was just replaced.
    void closeWindow();
    /// Shows the window as a picker titled `title` with `index` selected; the caller
    /// waits while `isShown` and then reads `isPicked` and `getSelectedIndex`.
    void pick(const std::string& title, int index);
    /// `pick`, then the event loop until the window closes (or the palette goes with
    /// its document); true with the picked index in `index` when a texture was picked.
    bool runPicker(const std::string& title, int& index);

    // ------------------------------------------------------------ file-path commands
    /// Adds a texture at the lowest free index as one command "Load Texture"; the new
    /// index, -1 on failure.
    int loadTexture(const std::string& fileName, const bool& record);
    /// Adds textures as one command "Load Textures"; every name's extension is
    /// checked before anything is added.
    void loadTextures(const std::set<std::string>& fileNames, const bool& record);
    /// Points texture `index` at another file; false when there is no such texture.
    bool replaceTexture(const int& index, const std::string& fileName, const bool& updateDisplay, const bool& record);
    /// Strips the folder from texture `index`'s file name.
    bool removeTexturePath(const int& index, const bool& record);
    /// Puts every texture into `folder` (empty: strips every folder).
    void changeAllTexturePaths(const std::string& folder, const bool& record);
    /// The index of the entry whose stored name is exactly `fileName`; -1 if none.
    int getTextureIndex(const std::string& fileName) const;
    /// The largest index; -1 for an empty palette.
    int getMaxTextureIndex() const;
    /// True when `extension` (with its dot) is one of the accepted image extensions.
    static bool isTextureExtension(const std::string& extension);

    const EntryMap& getEntries() const { return entries; }
    bool isRelativePaths() const { return relativePaths; }
    /// Sets the relative-paths state and the window's toggle; no name changes.
    void setRelativePaths(bool relative);
    bool isDdsFlip() const { return ddsFlip; }
    int getSelectedIndex() const { return currentIndex; }
    bool isPicked() const { return picked; }
    /// The window's widgets, built on first need (GUI thread only).
    TexturePaletteUi* getPaletteUi();
    /// The "U&se Relative Paths" toggle of the window.
    bool isRelativePathsChecked() const;
    /// View > Texture List...: a new "Texture List" window in place of the last one.
    void showTextureList();
    /// The last texture list window, or null.
    TextureListWindow* getTextureList() const;

    /// Builds the window's widgets (hidden).
    Fl_Double_Window* buildWindow();
    /// Builds the window once, on the GUI thread, and lets Ctrl+Z and Ctrl+Y typed in
    /// it undo and redo: an opened document's palettes are made by the worker that
    /// read the file, and widgets belong to the GUI thread.
    void ensureWindow();

private:
    struct KnownTextures;
    KnownTextures knownTextures() const;
    /// A new texture's name as its record stores it: relative to the model file while
    /// "Use Relative Paths" is checked, a path of this platform spelt with '/'.
    std::string nameForRecord(const std::string& fileName) const;
    /// `addTexture` against what `known` holds, which it keeps up to date.
    int addTexture(const std::string& fileName, int index, KnownTextures& known);
    fltapi::HeaderRecord* getHeader() const;
    fltapi::FltFile* getFile() const;
    std::vector<fltapi::TexturePaletteRecord*> textureRecords() const;
    fltapi::TexturePaletteRecord* findRecord(int index) const;
    /// Fills `entry` with its image, read (or not) at `foundPath`, and its attributes.
    void loadEntry(Entry& entry, const osg::ref_ptr<osg::Image>& image, const std::string& foundPath);
    /// A recorded command of a file-path edit: the current index left alone.
    std::unique_ptr<PaletteCommand> makePathCommand(const std::string& label, const std::string& script,
                                                    const std::string& description);
    /// The end of every file-path edit: entries, buttons, swatch and display follow.
    void finishPathEdit(PaletteCommand* command, bool warnMissing, bool updateDisplay);
    void convertPaths(bool relative, bool record);
    /// Drops the display's texture of `index` (-1: all) and re-synchronises the header.
    void updateDisplay(int droppedIndex);

protected:
    bool holdsOpcode(int opcode) const override;
    void recordsRestored() override;
    std::set<int> findUnusedIndexes() override;
    void dropIndex(int index) override;
    /// The entries, buttons and swatch follow the records after a removal.
    void finishRemoval(std::unique_ptr<PaletteCommand> command, const std::set<int>& removed) override;

private:
    /// The window and its viewers, the thumbnails in it, and the attributes window:
    /// made with the palette, their widgets built on first need.
    std::unique_ptr<TexturePaletteWindow> paletteWindow;
    std::unique_ptr<TextureThumbnails> thumbnails;
    std::unique_ptr<TextureAttributeFiles> attributeFiles;
    EntryMap entries;
    int currentIndex = -1;
    bool picked = false;
    bool relativePaths = false;
    bool ddsFlip = true;
    bool polling = false;
    /// Changed texture files seen by the last poll tick, with their stamps then.
    std::map<int, FileStamp> settling;
    /// Reloads the textures of `indexes` and shows them everywhere.
    void reloadTextures(const std::vector<int>& indexes);
    /// False once the palette is destroyed: a picker's event loop ends with it.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

/// Makes every texture path relative (or absolute) as one palette command: undo
/// and redo give back the names exactly as they were stored.
class RelativePathsCommand : public PaletteCommand
{
public:
    /// Copies the records before the change; `wasRelative` is the state to restore.
    RelativePathsCommand(TexturePalette* palette, bool relative, bool wasRelative);
};

#endif
