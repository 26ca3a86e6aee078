// -*- c++ -*-
#ifndef ZELK_PALETTES_INDEXEDRECORDPALETTE
#define ZELK_PALETTES_INDEXEDRECORDPALETTE 1

#include <palettes/Palette.h>
#include <palettes/PaletteRecordFile.h>

#include <framework/CommandHistory.h>
#include <framework/ModelBase.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <osg/ref_ptr>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

/// A palette of records of class R, each with an index of its own, under the
/// database's header (the material and texture mapping palettes): one entry per
/// index. The records are the truth; the entries follow them. Faces name entries
/// by index and keep their numbers when entries are removed or renumbered.
/// `FindVisitor` strikes from a set of indexes those that faces use.
template <class R, class FindVisitor>
class IndexedRecordPalette : public Palette
{
public:
    struct Entry
    {
        osg::ref_ptr<R> record;
    };
    using EntryMap = std::map<int, Entry>;

    using Palette::Palette;

    bool remove(const int& index, const bool& record, const int& kind) override;
    bool changeIndex(const int& oldIndex, const int& newIndex, const bool& record, const int& kind) override;

    /// Rebuilds the entries from the header's records.
    void reload();
    /// The entry of the record's index holds the record.
    void addEntry(R* record)
    {
        if (record) entries[record->getIndex()].record = record;
    }
    void clearEntries() { entries.clear(); }
    /// A copy of the entry of `index`; an empty entry when there is none.
    Entry getEntry(const int& index) const
    {
        typename EntryMap::const_iterator it = entries.find(index);
        return it == entries.end() ? Entry() : it->second;
    }
    /// Largest and smallest index; -1 when the palette is empty.
    int getMaxIndex() const { return entries.empty() ? -1 : entries.rbegin()->first; }
    int getMinIndex() const { return entries.empty() ? -1 : entries.begin()->first; }

    virtual void selectIndex(const int& index) { selectedIndex = index; }
    /// The swatches of the window; nothing to rebuild while no window exists.
    virtual void rebuildSwatches() {}

    const EntryMap& getEntries() const { return entries; }
    int getSelectedIndex() const { return selectedIndex; }
    bool isAccepted() const { return accepted; }

protected:
    bool holdsOpcode(int opcode) const override { return opcode == R::OPCODE; }
    /// Forgets the file's look-up table of the palette's records.
    virtual void resetCache(fltapi::FltFile& file) = 0;
    /// The display follows the records of `indexes`, which changed or went.
    virtual void recordsChanged(const std::vector<int>& indexes) = 0;
    /// The main window's button of the document's current entry.
    virtual void updateCurrentSwatch() = 0;
    /// The end of an open or restore: the editor (or with `resetCurrent`, the lowest
    /// index), the swatches, the display and the document follow the records.
    virtual void showRecords(bool resetCurrent) = 0;
    void recordsRestored() override;

    std::set<int> findUnusedIndexes() override;
    void dropIndex(int index) override;
    void finishRemoval(std::unique_ptr<PaletteCommand> command, const std::set<int>& removed) override;
    /// The common end of an edit: swatches, the display of `changed` (none when
    /// null), the current swatch, the modified mark; then the command learns the
    /// selection and goes to the history.
    void finishEdit(std::unique_ptr<PaletteCommand> command, const std::vector<int>* changed);

    /// The entries' records in index order, as a palette file holds them.
    std::vector<fltapi::Record*> entryRecords() const
    {
        std::vector<fltapi::Record*> records;
        for (const auto& item : entries)
            if (item.second.record) records.push_back(item.second.record.get());
        return records;
    }
    fltapi::FltFile* getFile() const { return model ? model->getFltFile() : nullptr; }
    fltapi::HeaderRecord* getHeader() const
    {
        fltapi::FltFile* file = getFile();
        return file ? file->getHeader() : nullptr;
    }

    EntryMap entries;
    int selectedIndex = 0;
    bool accepted = false;
};

template <class R, class FindVisitor>
void IndexedRecordPalette<R, FindVisitor>::reload()
{
    fltapi::HeaderRecord* header = getHeader();
    if (!header) return;
    clearEntries();
    for (fltapi::Record* child : header->getChildrenWithOpcode(R::OPCODE)) addEntry(dynamic_cast<R*>(child));
}

template <class R, class FindVisitor>
void IndexedRecordPalette<R, FindVisitor>::recordsRestored()
{
    fltapi::FltFile* file = getFile();
    if (!model || !file) return;
    resetCache(*file);
    reload();
    showRecords(false);
}

template <class R, class FindVisitor>
std::set<int> IndexedRecordPalette<R, FindVisitor>::findUnusedIndexes()
{
    fltapi::FltFile* file = getFile();
    fltapi::HeaderRecord* header = getHeader();
    if (!file || !header) return {};
    resetCache(*file);
    std::set<int> unused;
    for (const auto& item : entries) unused.insert(item.first);
    FindVisitor visitor(&unused);
    header->accept(visitor);
    return unused;
}

template <class R, class FindVisitor>
void IndexedRecordPalette<R, FindVisitor>::dropIndex(int index)
{
    typename EntryMap::iterator it = entries.find(index);
    if (it == entries.end()) return;
    if (fltapi::HeaderRecord* header = getHeader())
        if (it->second.record) header->removeChild(it->second.record.get());
    if (fltapi::FltFile* file = getFile()) resetCache(*file);
    entries.erase(it);
}

template <class R, class FindVisitor>
void IndexedRecordPalette<R, FindVisitor>::finishRemoval(std::unique_ptr<PaletteCommand> command,
                                                         const std::set<int>& removed)
{
    if (removed.count(selectedIndex)) selectIndex(getMinIndex());
    accepted = true;
    finishEdit(std::move(command), nullptr);
}

template <class R, class FindVisitor>
void IndexedRecordPalette<R, FindVisitor>::finishEdit(std::unique_ptr<PaletteCommand> command,
                                                      const std::vector<int>* changed)
{
    rebuildSwatches();
    if (changed) recordsChanged(*changed);
    updateCurrentSwatch();
    model->setModified(true);
    if (command)
    {
        command->afterIndex = selectedIndex;
        model->getCommandHistory().add(std::move(command));
    }
}

template <class R, class FindVisitor>
bool IndexedRecordPalette<R, FindVisitor>::remove(const int& index, const bool& record, const int&)
{
    fltapi::FltFile* file = getFile();
    if (!model || index < 0 || !file || !getHeader() || !entries.count(index)) return false;
    resetCache(*file);
    std::unique_ptr<PaletteCommand> command;
    if (record) command = makeIndexedEditCommand(IndexedEdit::Remove, kindName, index);
    dropIndex(index);
    if (index == selectedIndex) selectIndex(getMinIndex());
    accepted = true;
    const std::vector<int> changed = {index};
    finishEdit(std::move(command), &changed);
    return true;
}

template <class R, class FindVisitor>
bool IndexedRecordPalette<R, FindVisitor>::changeIndex(const int& oldIndex, const int& newIndex, const bool& record,
                                                       const int&)
{
    if (!checkNewIndex(oldIndex, newIndex, entries.count(newIndex) != 0)) return false;
    fltapi::FltFile* file = getFile();
    fltapi::HeaderRecord* header = getHeader();
    if (!model || !file || !header) return false;
    resetCache(*file);
    R* renumbered = zelk::findIndexedRecord<R>(*header, oldIndex);
    if (!renumbered) return false;

    std::unique_ptr<PaletteCommand> command;
    if (record) command = makeIndexedEditCommand(IndexedEdit::ChangeIndex, kindName, oldIndex, newIndex);
    entries.erase(oldIndex);
    renumbered->setIndex(newIndex);
    resetCache(*file);
    addEntry(renumbered);
    selectIndex(newIndex);
    const std::vector<int> changed = {oldIndex, newIndex};
    finishEdit(std::move(command), &changed);
    return true;
}

#endif
