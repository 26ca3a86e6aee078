// -*- c++ -*-
#ifndef ZELK_PALETTES_PALETTE
#define ZELK_PALETTES_PALETTE 1

#include <framework/Command.h>

#include <osg/ref_ptr>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class ModelBase;
class PaletteCommand;

namespace fltapi {
class Record;
} // namespace fltapi

/// A palette's records as they stood under the database's header: what a palette
/// command puts back.
struct PaletteRecords
{
    struct Item
    {
        /// The record's place among the header's children.
        size_t position;
        /// The id of the record copied.
        uint32_t id;
        /// A copy of the record, attached to nothing.
        osg::ref_ptr<fltapi::Record> copy;
        /// The record itself, which takes the copy's bytes back and its place again when
        /// an edit took it away: other commands hold it (Map Texture the mapping it made).
        osg::ref_ptr<fltapi::Record> record;
    };
    std::vector<Item> items;
    /// False when there was no database to take them from.
    bool taken = false;
};

/// Base of the per-document palettes (texture, texture mapping, colour, material,
/// light point, shader). Each keeps its entries over the palette records of the
/// document's database and saves and opens a palette file of its own kind.
///
/// `record` true makes an operation an undoable `PaletteCommand` with a script line;
/// false (undo, redo, merges, reloads) leaves no trace in the history. `kind` tells
/// apart the current indexes of palettes that keep several (see `IndexKind`).
class Palette
{
public:
    /// The document's current-index kinds.
    enum IndexKind
    {
        KIND_NONE = 0,
        KIND_COLOR_INDEX = 1,
        KIND_COLOR_INTENSITY = 2,
        KIND_TEXTURE = 3,
        KIND_MATERIAL = 4,
        KIND_TEXTURE_MAPPING = 5,
        KIND_LIGHT_POINT_APPEARANCE = 6,
        KIND_LIGHT_POINT_ANIMATION = 7,
        KIND_SHADER = 8
    };

    explicit Palette(ModelBase* model) : model(model) {}
    virtual ~Palette();
    Palette(const Palette&) = delete;
    Palette& operator=(const Palette&) = delete;

    virtual bool changeIndex(const int& oldIndex, const int& newIndex, const bool& record, const int& kind);
    virtual bool open(const std::string& fileName, const bool& record, const bool& resetCurrent) = 0;
    virtual bool save(const std::string& fileName, const bool& record) = 0;
    virtual bool remove(const int& index, const bool& record, const int& kind);
    /// Removes every entry that no record of the document uses, as one command
    /// "Remove Unused <Kind>s" when `record`; false (nothing changed) when none was
    /// unused. What is unused and how an entry goes are the palette's own
    /// (`findUnusedIndexes`, `dropIndex`, `finishRemoval`).
    bool removeUnused(const bool& record, const int& kind);
    virtual void setCurrentIndex(const int& index, const int& kind) = 0;
    virtual int getCurrentIndex(const int& kind) = 0;
    /// The current-index kind a command given kind 0 takes for this palette.
    virtual int getDefaultKind() const { return KIND_NONE; }

    /// The extension of the palette's own files, without the dot ("rtp" ...).
    std::string getExtension() const { return extension; }
    ModelBase* getModel() const { return model; }

    /// Copies of the palette's records with their places under the header.
    PaletteRecords takeRecords() const;
    /// Puts `records` in place of the palette's records, each at its place, the bytes
    /// and fields exactly as taken; the entries, windows and display then follow. False
    /// (nothing changed) without a database or records taken.
    bool restoreRecords(const PaletteRecords& records);

protected:
    /// Whether the header's children of `opcode` belong to this palette.
    virtual bool holdsOpcode(int opcode) const = 0;
    /// After `restoreRecords`: the entries, the window, the display and the document
    /// follow the records now under the header (the current index stays as it is).
    virtual void recordsRestored() = 0;

    /// Records a save of the palette file as a script-only command "Save <kind> Palette"
    /// with the line zelk.save<Kind>Palette("<fileName>"); `kind` as in "Shader" or
    /// "Texture Mapping". It goes to the document the user works on, which need not be
    /// this palette's; nothing without one.
    void addSaveCommand(const std::string& kind, const std::string& fileName);

    /// The common edits of the palettes of indexed records, with their script lines.
    enum class IndexedEdit
    {
        Remove,       ///< zelk.remove<Kind>FromPalette(index)
        RemoveUnused, ///< zelk.removeUnused<Kind>sFromPalette()
        ChangeIndex   ///< zelk.change<Kind>Index(index, newIndex)
    };
    /// The recorded command of such an edit, its snapshot taken now; `kind` as in
    /// "Material" or "Texture Mapping".
    std::unique_ptr<PaletteCommand> makeIndexedEditCommand(IndexedEdit edit, const std::string& kind, int index = -1,
                                                           int newIndex = -1);
    /// The recorded command of opening a palette file (zelk.open<Kind>Palette), its
    /// snapshot taken now; without `resetCurrent` it leaves the current index alone.
    std::unique_ptr<PaletteCommand> makeOpenCommand(const std::string& kind, const std::string& fileName,
                                                    bool resetCurrent);

    /// What `removeUnused` asks of a palette; by default nothing is ever unused.
    /// The indexes of the entries no record uses; empty also without a document.
    virtual std::set<int> findUnusedIndexes() { return {}; }
    /// Takes the entry of `index` and its records out of the palette and the database.
    virtual void dropIndex(int index) {}
    /// The end of a removal of the entries of `removed`: the current entry moves on
    /// when it went, the window and the document follow; then `command` (null when not
    /// recorded) learns the new state and goes to the history.
    virtual void finishRemoval(std::unique_ptr<PaletteCommand> command, const std::set<int>& removed) {}

    /// Whether `newIndex` may replace `oldIndex`: false, with the warning of the
    /// palette's kind, for a negative or occupied index; false also when unchanged.
    bool checkNewIndex(int oldIndex, int newIndex, bool occupied) const;

    /// The palette file chosen in the dialog "Open <Kind> Palette" (or, `saving`,
    /// "Save <Kind> Palette As", where a name without the palette's extension gets it),
    /// which starts in `folder`; `folder` follows the choice, empty after a cancel.
    /// Empty when cancelled.
    std::string choosePaletteFile(bool saving, std::string& folder) const;
    /// Asks `prompt` ("New Material Index:") for an index: false when cancelled, or
    /// when the answer is no whole number of the int range ("1-2", "99999999999"),
    /// which is said as "Invalid <noun> index.".
    static bool askNewIndex(const std::string& prompt, const std::string& noun, int& value);
    /// Asks `prompt` for an index made of digits and '-' only, read as C's conversion
    /// reads it ("6-2" is 6, "-" is 0; far out of range stays out of range). Anything
    /// else, and an empty answer when `emptyIsInvalid`, is said as "Invalid <noun> index.".
    static bool askLeadingIndex(const std::string& prompt, const std::string& noun, bool emptyIsInvalid,
                                int& value);

    ModelBase* model;
    std::string extension;
    /// The palette's kind as commands and script lines name it ("Texture Mapping").
    std::string kindName;
};

/// What a palette edit changes beside the palette's records (the faces' texture
/// coordinates that a texture mapping edit works out anew), kept before the edit.
class PaletteEditState
{
public:
    virtual ~PaletteEditState();
    /// Gives the document what this holds and keeps what the document held instead.
    virtual void exchange() = 0;
    virtual void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) = 0;
};

/// The undoable command of a palette edit. It does not know what the edit was:
/// before the edit it copies the palette's records with their places under the
/// header; undo copies them as they are then and puts the first copies back; redo
/// is the same step with the two exchanged. So every record comes back with its
/// bytes and at its place, whatever the palette's own file would keep of it. It
/// also restores the current index and, for the texture palette, the
/// relative-paths state, and what else the edit changed (`keepAlongside`).
class PaletteCommand : public Command
{
public:
    /// Copies the records before the edit; `kind` 0 is derived from the palette's class.
    PaletteCommand(Palette* palette, const std::string& label, const int& kind);

    void undo() override { execute(); }
    void redo() override { undo(); }
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override
    {
        if (alongside) alongside->replaceRecord(oldRecord, newRecord);
    }
    std::string getScriptText() const override { return script; }
    std::string getDescriptionText() const override { return description; }

    /// Restores the other state; false (nothing changed, a warning shown) when the
    /// records before the change could not be copied.
    bool execute();

    /// True when the records before the edit were copied.
    bool hasSnapshot() const { return before.taken; }
    int getKind() const { return kind; }
    /// What the edit is about to change beside the records, taken before it: undo and
    /// redo exchange it before they put the records back.
    void keepAlongside(std::unique_ptr<PaletteEditState> state) { alongside = std::move(state); }

    /// Filled by the caller; strings in it go through `Util::quoteLuaString`.
    std::string script;
    std::string description;
    int beforeIndex = -1;
    int afterIndex = -1;
    bool beforeRelative = false;
    bool afterRelative = false;

private:
    Palette* palette;
    int kind;
    PaletteRecords before;
    std::unique_ptr<PaletteEditState> alongside;
};

#endif
