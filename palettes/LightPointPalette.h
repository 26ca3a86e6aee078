// -*- c++ -*-
#ifndef ZELK_PALETTES_LIGHTPOINTPALETTE
#define ZELK_PALETTES_LIGHTPOINTPALETTE 1

#include <palettes/Palette.h>

#include <framework/AttributeValues.h>

#include <fltapi/MorePaletteRecords.h>
#include <fltapi/RecordVisitor.h>

#include <osg/ref_ptr>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct LightPointPaletteUi;

namespace fltapi {
class FltFile;
class HeaderRecord;
class Record;
} // namespace fltapi

/// Strikes from two sets of palette indexes the appearance and animation indexes
/// that indexed light points below the start record refer to. It does not descend
/// below external references: their light points use their own database's palette.
/// An empty set is left alone.
class FindLightPointVisitor : public fltapi::RecordVisitor
{
public:
    FindLightPointVisitor(std::set<int>* appearances, std::set<int>* animations);
    void apply(fltapi::IndexedLightPointRecord& record) override;
    using fltapi::RecordVisitor::apply;

private:
    std::set<int>* appearances;
    std::set<int>* animations;
};

namespace zelk {

/// The largest light point palette file read at all.
constexpr uint64_t MAX_LIGHT_POINT_PALETTE_BYTES = 64u << 20;
/// The most records of each kind a light point palette file may hold.
constexpr size_t MAX_LIGHT_POINT_PALETTE_RECORDS = 65536;

/// Reads the bytes of a light point palette file (".rlp": appearance and animation
/// records, big-endian, as in a database of revision 16.2, animations longer than a
/// record split into continuation records). Every record header and every palette
/// record is checked before anything is handed out: a record cut off, a record of
/// another kind, an appearance not 412 bytes long, an animation whose sequence count
/// disagrees with its length, a negative index, a number that is not finite, a choice
/// of no known item or too many records make the whole file invalid (false, `records`
/// empty, `problem` saying what is wrong). Two entries of one kind with one index are
/// both handed out, in file order. On success `records` holds the palette records in
/// file order, host order, owned by `owner` and attached to nothing.
bool parseLightPointPalette(const std::string& bytes, fltapi::FltFile* owner,
                            std::vector<osg::ref_ptr<fltapi::Record>>& records, std::string* problem = nullptr);

} // namespace zelk

/// The document's light point palette: the light point appearances (opcode 128) and
/// animations (opcode 129) under the database's header, each kind keyed by its own
/// palette index (the int32 at offset 264 of both records). Indexed light points
/// refer to one entry of each kind by index and keep their numbers when entries are
/// renumbered or removed.
///
/// Kind numbers are those of `Palette::IndexKind`: 6 appearances, 7 animations.
///
/// The palette keeps two current entries of its own (those its window shows and
/// edits), apart from the document's current light point appearance and animation
/// (those new light points take), which `setCurrentIndex` and `getCurrentIndex` serve.
///
/// Every edit is an undoable `PaletteCommand` with its script line when `record`; the
/// command's snapshots are ".rlp" files.
class LightPointPalette : public Palette
{
public:
    using AppearanceMap = std::map<int, osg::ref_ptr<fltapi::LightPointAppearancePaletteRecord>>;
    using AnimationMap = std::map<int, osg::ref_ptr<fltapi::LightPointAnimationPaletteRecord>>;

    /// Builds the window (hidden) and reads the entries from the database.
    explicit LightPointPalette(ModelBase* model);
    ~LightPointPalette() override;

    /// Renumbers one entry of `kind` (any kind but 6 is an animation); refuses a
    /// negative or occupied new index with a warning.
    bool changeIndex(const int& oldIndex, const int& newIndex, const bool& record, const int& kind) override;
    /// Replaces every appearance and animation of the database by those of a ".rlp"
    /// file, read and checked whole first; `select` makes the file's smallest indexes
    /// current.
    bool open(const std::string& fileName, const bool& record, const bool& select) override;
    /// Writes the palette as a ".rlp" file through a temporary file; with `record` an
    /// existing file is overwritten only after the user's Yes.
    bool save(const std::string& fileName, const bool& record) override;
    /// Removes the entry `index` of `kind` (any kind but 6 is an animation).
    bool remove(const int& index, const bool& record, const int& kind) override;
    /// Removes every entry of `kind` that no indexed light point of the database uses.
    bool removeUnused(const bool& record, const int& kind);
    /// Kind 6 or 7: sets the document's current entry of that kind and makes the
    /// entry the palette's current one; other kinds change nothing.
    void setCurrentIndex(const int& index, const int& kind) override;
    /// Kind 6 or 7: the document's current entry of that kind; else -1.
    int getCurrentIndex(const int& kind) override;
    int getDefaultKind() const override { return KIND_LIGHT_POINT_APPEARANCE; }

    /// Rebuilds both maps from the header's records (a later record of one index
    /// replaces an earlier one). The current entries are left as they are.
    void reload();

    /// A new default entry of kind 6 or 7 with the largest index of its kind + 1,
    /// always recorded; it becomes current. Its index, -1 when refused.
    int newEntry(const int& kind);
    /// Appends a sequence state (state 0, duration 0, colour 127) to the current
    /// animation and chooses it; its number, -1 without a current animation.
    int addSequenceState(const bool& record);
    /// Removes the sequence state chosen in "Sequence Number:" from the current
    /// animation; false when the animation has none or there is no current animation.
    bool removeSequenceState(const bool& record);
    /// Chooses sequence state `number` in "Sequence Number:"; false when there is none.
    bool selectSequenceState(const int& number);
    /// The number of sequence states of animation `index`, 0 when there is none.
    int getNumSequenceStates(const int& index) const;

    /// Make an entry the palette's current one (shown and edited in the window); -1
    /// clears it. False, nothing changed, for an index of 0 or more that has no entry.
    bool setCurrentAppearance(const int& index);
    bool setCurrentAnimation(const int& index);
    int getCurrentAppearance() const { return currentAppearance; }
    int getCurrentAnimation() const { return currentAnimation; }

    /// True once the window was left with OK or an entry was changed since `showPicker`.
    bool isPicked() const { return picked; }
    /// The largest and the smallest index of a kind, -1 when it has no entry.
    int getMaxAppearanceIndex() const { return appearances.empty() ? -1 : appearances.rbegin()->first; }
    int getMaxAnimationIndex() const { return animations.empty() ? -1 : animations.rbegin()->first; }
    int getFirstAppearanceIndex() const { return appearances.empty() ? -1 : appearances.begin()->first; }
    int getFirstAnimationIndex() const { return animations.empty() ? -1 : animations.begin()->first; }

    /// The record of an entry, or null.
    fltapi::LightPointAppearancePaletteRecord* getAppearance(const int& index) const;
    fltapi::LightPointAnimationPaletteRecord* getAnimation(const int& index) const;
    const AppearanceMap& getAppearances() const { return appearances; }
    const AnimationMap& getAnimations() const { return animations; }

    // Attributes by the names the window shows beside its widgets (case-insensitive);
    // the attributes of an animation's sequence state n end in " (SEQUENCE n)".
    /// Makes entry `index` of `kind` current and reads one value per name from its
    /// page (none, with a warning, for a name no widget has). Empty without a window,
    /// for another kind or an entry that does not exist.
    std::vector<ScriptValue> getAttributes(const int& index, const int& kind, const std::vector<std::string>& names);
    /// Makes entry `index` of `kind` current and sets the named widgets of its page,
    /// each through its own change (one undoable command each); a name no widget has,
    /// or a value the widget cannot take, is warned about. True when any was applied.
    bool applyAttributes(const int& index, const std::map<std::string, ScriptValue>& values, const int& kind);

    // The window
    /// True while the window is shown on screen.
    bool isShown() const;
    /// Opens the window as the light point picker over the main window, titled
    /// `title`, with the two entries current; clears the picked flag.
    void showPicker(const std::string& title, const int& appearanceIndex, const int& animationIndex);
    /// Shows the window (the program's menu entry), not as a picker.
    void show();
    void hide();
    /// Sets the picked flag (the window's OK button).
    void setPicked() { picked = true; }
    /// The kind the window shows: 6 while its "Appearance:" button is on, else 7.
    int getShownKind() const;
    /// Lists and pages follow the kind the radio buttons show.
    void showKind();
    LightPointPaletteUi* getUi() const { return ui.get(); }

    // The window's menu entries
    void editNew();
    void editDelete();
    void editPurgeUnused();
    void editChangeIndex();
    void openDialog();
    void saveAsDialog();

    // What the window shows (the window's own file)
    /// Refills both lists and selects the current entries' lines.
    void updateLists();
    /// Fills the appearance or animation page from the current entry of that kind.
    void updateAppearanceWindow();
    void updateAnimationWindow();
    /// Fills the Sequence tab from the state chosen in "Sequence Number:".
    void updateSequenceWidgets();
    /// Repaints the back colour and sequence colour swatches from their fields.
    void updateColorSwatches();
    /// Shows the texture of the texture "Index:" field on the texture button.
    void updateTexturePreview();
    /// Writes the shown page back into the current record (an undoable command when `record`).
    void updateFromWindow(const bool& record);

protected:
    bool holdsOpcode(int opcode) const override;
    void recordsRestored() override;

private:
    /// The end of an open or restore: the entries shown (with `select`, the first of
    /// each kind made current), the window, the display and the document.
    void showRecords(bool select);
    /// The database, its header, or null; the cached palette lists of the database are
    /// dropped, as every operation that changes records needs.
    fltapi::HeaderRecord* beginChange();
    fltapi::HeaderRecord* getHeader() const;
    fltapi::FltFile* getFile() const;
    /// Where a new record of `opcode` goes among the header's children: after the
    /// record it returns, or appended when null.
    fltapi::Record* placementAfter(fltapi::HeaderRecord& header, int opcode, fltapi::Record* previousOfFile) const;
    /// A recorded command of this palette, its snapshot taken now.
    std::unique_ptr<PaletteCommand> makeCommand(const std::string& name, const std::string& script,
                                                const std::string& description, int kind) ;
    /// Window, display, picked flag and modified mark after a change.
    void finish(bool resync);
    /// "Sequence Number:" refilled for the current animation with `chosen` chosen
    /// (-1 none), the Sequence tab's activation following.
    void refillSequenceChoice(int chosen);
    /// The position chosen in "Sequence Number:", -1 when none.
    int chosenSequenceState() const;
    void setEntryItemsActive(bool on);

    std::unique_ptr<LightPointPaletteUi> ui;
    int currentAppearance = 0;
    int currentAnimation = -1;
    bool picked = false;
    AppearanceMap appearances;
    AnimationMap animations;
};

#endif
