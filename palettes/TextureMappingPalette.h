// -*- c++ -*-
#ifndef ZELK_PALETTES_TEXTUREMAPPINGPALETTE
#define ZELK_PALETTES_TEXTUREMAPPINGPALETTE 1

#include <palettes/Palette.h>

#include <fltapi/RecordVisitor.h>
#include <fltapi/TextureRecords.h>

#include <osg/ref_ptr>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fltapi {
class FltFile;
class HeaderRecord;
} // namespace fltapi

/// The document's palette of texture mappings: one entry per mapping index over the
/// texture mapping palette records (opcode 112) under the database's header. The
/// records are the truth; the entries follow them. Faces name a mapping per texture
/// layer and keep their numbers when mappings are removed or renumbered.
///
/// The ".rxp" file holds the mapping records one after another as in a database of
/// revision 16.2; it is read whole and checked before anything changes.
class TextureMappingPalette : public Palette
{
public:
    struct Entry
    {
        osg::ref_ptr<fltapi::TextureMappingPaletteRecord> record;
    };
    using EntryMap = std::map<int, Entry>;

    explicit TextureMappingPalette(ModelBase* model);
    ~TextureMappingPalette() override;

    bool changeIndex(const int& oldIndex, const int& newIndex, const bool& record, const int& kind) override;
    bool open(const std::string& fileName, const bool& record, const bool& resetCurrent) override;
    bool save(const std::string& fileName, const bool& record) override;
    bool remove(const int& index, const bool& record, const int& kind) override;
    bool removeUnused(const bool& record, const int& kind) override;
    /// Makes `index` the document's current texture mapping (no command) and selects it.
    void setCurrentIndex(const int& index, const int& kind) override;
    /// The document's current texture mapping; -1 without a document.
    int getCurrentIndex(const int& kind) override;
    int getDefaultKind() const override { return KIND_TEXTURE_MAPPING; }

    /// Rebuilds the entries from the header's texture mapping records.
    void reload();
    /// The entry of the record's index holds the record.
    void addEntry(fltapi::TextureMappingPaletteRecord* record);
    void clearEntries() { entries.clear(); }
    /// A copy of the entry of `index`; an empty entry when there is none.
    Entry getEntry(const int& index) const;
    /// Largest and smallest index; -1 when the palette is empty.
    int getMaxIndex() const;
    int getMinIndex() const;

    void selectIndex(const int& index) { selectedIndex = index; }
    /// The swatch list of the window; nothing to rebuild while no window exists.
    void rebuildSwatches() {}

    const EntryMap& getEntries() const { return entries; }
    int getSelectedIndex() const { return selectedIndex; }
    bool isAccepted() const { return accepted; }

private:
    fltapi::FltFile* getFile() const;
    fltapi::HeaderRecord* getHeader() const;
    /// Takes the mapping of `index` out of the palette and the header.
    void dropMapping(int index);
    /// The common end of a removal: swatches, modified mark; then the command
    /// learns the selection and goes to the history.
    void finishRemoval(std::unique_ptr<PaletteCommand> command);

    EntryMap entries;
    int selectedIndex = 0;
    bool accepted = false;
};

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

#endif
