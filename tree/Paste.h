// -*- c++ -*-
#ifndef ZELK_TREE_PASTE
#define ZELK_TREE_PASTE 1

#include <framework/Command.h>

#include <osg/ref_ptr>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ModelBase;
class SelectionCommand;
class SelectionSet;
class Sync;
namespace fltapi {
class FltFile;
class PrimNodeRecord;
class Record;
}

namespace HierarchyManipulators {

/// The placement rules shared by paste and drag and drop: whether a node of
/// `record`'s kind may be a child of a node of `parent`'s kind.
bool canPlaceUnder(const fltapi::Record* record, const fltapi::Record* parent);

/// Copies of clipboard records inserted under the current parent; undo takes
/// them out again (palette entries the paste added stay), and the name counters
/// back as they were.
class PasteCommand : public Command
{
public:
    struct Entry
    {
        osg::ref_ptr<fltapi::PrimNodeRecord> parent;
        osg::ref_ptr<fltapi::Record> record;
    };

    PasteCommand();
    ~PasteCommand() override;

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override { return "zelk.paste()"; }
    std::string getDescriptionText() const override;

    void setDisplay(Sync* sync) { display = sync; }
    void addRecord(fltapi::Record* record);
    /// The first call keeps the selection of now as the one undo brings back.
    void setSelectionSet(SelectionSet* selection);
    const std::vector<Entry>& getEntries() const { return entries; }
    /// The file's name counters (its own and the header's) before the copies were
    /// named, and after: undo and redo put them back, as the bytes of the header were.
    void keepNameCounters(fltapi::FltFile* file, bool after);

private:
    struct NameCounters
    {
        std::vector<int32_t> numbers;
        std::vector<std::pair<uint16_t, uint16_t>> header;
    };
    void writeNameCounters(const NameCounters& counters) const;
    fltapi::FltFile* file = nullptr;
    NameCounters countersBefore, countersAfter;
    /// Shows the copies as they now are in the tree (under their parents, or gone).
    void updateDisplay(bool resetState);
    std::vector<Entry> entries;
    Sync* display = nullptr;
    SelectionSet* selection = nullptr;
    std::unique_ptr<SelectionCommand> selectionChange;
};

/// Pastes copies of the clipboard's records under the current document's current
/// parent, merging the palettes they use when they come from another database.
void paste();

} // namespace HierarchyManipulators

#endif
