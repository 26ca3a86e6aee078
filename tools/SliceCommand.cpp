// The undoable record of a slice.
#include <tools/SliceCommand.h>
#include <tools/CreationSupport.h>
#include <tools/SliceTool.h>

#include <selection/SelectionCommand.h>
#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/ostringstream.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <climits>
#include <vector>

// Named: the unity build joins this file with the other tools' files.
namespace slicecommand {

/// The number after a name's first character ("p12" -> 12); 0 when no digit follows.
long long nameNumber(const std::string& name)
{
    long long n = 0;
    for (size_t i = 1; i < name.size() && name[i] >= '0' && name[i] <= '9' && n < INT_MAX; ++i)
        n = n * 10 + (name[i] - '0');
    return n;
}

} // namespace slicecommand

SliceCommand::SliceCommand(ModelBase* m, Sync* s) : model(m), sync(s) { name = "Slice"; }

SliceCommand::~SliceCommand() = default;

void SliceCommand::setGrid(const SliceGrid& sliced, bool alongPlane)
{
    grid = sliced;
    sliceAlongGridPlane = alongPlane;
}

void SliceCommand::storeSelection()
{
    SelectionSet* set = model ? model->getSelectionSet() : nullptr;
    if (!set)
    {
        selectionCommand.reset();
        return;
    }
    selectionCommand.reset(new SelectionCommand(set));
    selectionCommand->setOldSelection(set, set->getPivot(), set->isPivotValid());
}

void SliceCommand::storeNewSelection()
{
    SelectionSet* set = model ? model->getSelectionSet() : nullptr;
    if (set && selectionCommand) selectionCommand->setNewSelection(set, set->getPivot(), set->isPivotValid());
}

void SliceCommand::undo()
{
    if (!model || !sync) return;
    // The pieces go first: the cut polygons then return to the positions they had
    // among their siblings, lowest first within each parent.
    for (auto it = createdEntries.rbegin(); it != createdEntries.rend(); ++it)
    {
        it->parent->removeChild(it->record.get());
        sync->addRecords(it->parent.get(), it->record.get(), true, false);
    }
    // Subfaces that went with a piece leave it.
    for (const SliceEntry& entry : cutEntries)
    {
        fltapi::Record* record = entry.record.get();
        fltapi::PrimNodeRecord* holder = record->getParent();
        if (holder && record->getPosition() >= 0 && holder->getChild(record->getPosition()) == record)
            holder->removeChild(record);
    }
    std::set<const fltapi::Record*> restored;
    for (const SliceEntry& entry : cutEntries)
    {
        fltapi::PrimNodeRecord* parent = entry.parent.get();
        if (entry.position >= static_cast<int>(parent->getNumChildren()))
            parent->addChild(entry.record.get(), true);
        else
            parent->insertChildBefore(entry.record.get(), parent->getChild(entry.position));
        restored.insert(entry.record.get());
    }
    // A subface put back into a polygon that came back too shows with that polygon.
    for (const SliceEntry& entry : cutEntries)
        if (!restored.count(entry.parent.get())) sync->addRecords(entry.parent.get(), entry.record.get(), true, false);

    if (fltapi::FltFile* file = model->getFltFile())
    {
        long long smallest = LLONG_MAX;
        for (const std::string& created : createdNames)
        {
            smallest = std::min(smallest, slicecommand::nameNumber(created));
            creation::releaseOneName(file, created);
        }
        // The counters as they were, so that a redo gives the same names; without them
        // (or if an earlier number is free again) the smallest number the pieces took.
        if (!createdNames.empty())
        {
            const bool stored = nextFaceNumber >= 0 && nextFaceNumber <= smallest;
            file->setNextFaceNumber(static_cast<uint32_t>(stored ? nextFaceNumber : smallest));
            if (fltapi::HeaderRecord* header = file->getHeader())
                header->setNextFaceId(static_cast<uint16_t>(stored ? lastFaceId : smallest - 1));
        }
    }
    // The selection from before, once its records are back in the tree.
    if (selectionCommand) selectionCommand->undo();
    if (SelectionSet* set = model->getSelectionSet()) set->update(true);
    model->setModified(true);
}

void SliceCommand::redo()
{
    if (!model) return;
    storeSelection();
    SliceOperation operation;
    operation.grid = grid;
    operation.sliceAlongGridPlane = sliceAlongGridPlane;
    operation.quiet = true;
    // Nothing re-created leaves the rest of the history pointing where it did.
    if (!operation.run(*model))
        Messenger::instance()->warning("Slice was not redone: the selection holds nothing that the grid cuts.", false,
                                       0);

    redoing = true;
    const SliceEntrySet fresh = operation.getCreatedRecords();
    std::set<const fltapi::Record*> paired;
    CommandHistory& history = model->getCommandHistory();
    for (const SliceEntry& old : createdEntries)
    {
        auto* oldFace = dynamic_cast<fltapi::FaceRecord*>(old.record.get());
        if (!oldFace) continue;
        for (const SliceEntry& made : fresh)
        {
            auto* newFace = dynamic_cast<fltapi::FaceRecord*>(made.record.get());
            if (!newFace || paired.count(newFace) || !oldFace->isEqual(*newFace)) continue;
            paired.insert(newFace);
            fltapi::VertexListRecord* oldList = oldFace->getVertexList();
            fltapi::VertexListRecord* newList = newFace->getVertexList();
            if (oldList && newList)
            {
                for (int32_t i = 0; i < oldList->getNumVertices(); ++i)
                {
                    fltapi::Record* was = oldList->getVertex(i);
                    fltapi::Record* now = newList->getVertex(i);
                    if (was && now) history.replaceRecord(was, now);
                }
                history.replaceRecord(oldList, newList);
            }
            history.replaceRecord(oldFace, newFace);
            break;
        }
    }
    createdEntries = fresh;
    // The same records as the first time when the selection is the same; what this
    // redo took out in any case.
    cutEntries = operation.getRemovedRecords();
    createdNames = operation.getCreatedNames();
    setNameCounters(operation.getNextFaceNumberBefore(), operation.getLastFaceIdBefore());
    redoing = false;
    storeNewSelection();
}

void SliceCommand::replaceIn(SliceEntrySet& entries, fltapi::Record* oldRecord, fltapi::Record* newRecord,
                             bool records)
{
    fltapi::PrimNodeRecord* newNode = newRecord ? newRecord->asPrimNode() : nullptr;
    const bool newFace = newRecord && newRecord->getOpcode() == fltapi::FaceRecord::OPCODE;
    bool changed = false;
    std::vector<SliceEntry> rebuilt(entries.begin(), entries.end());
    for (SliceEntry& entry : rebuilt)
    {
        if (entry.parent.get() == oldRecord && newNode)
        {
            entry.parent = newNode;
            changed = true;
        }
        else if (records && entry.record.get() == oldRecord && newFace)
        {
            entry.record = newRecord;
            changed = true;
        }
    }
    if (changed) entries = SliceEntrySet(rebuilt.begin(), rebuilt.end());
}

void SliceCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    if (!oldRecord || !newRecord) return;
    if (!redoing) replaceIn(createdEntries, oldRecord, newRecord, true);
    if (newRecord->asPrimNode()) replaceIn(cutEntries, oldRecord, newRecord, true);
    if (selectionCommand) selectionCommand->replaceRecord(oldRecord, newRecord);
}

std::string SliceCommand::getScriptText() const
{
    zelk::ostringstream out;
    out << "zelk.slice(" << (sliceAlongGridPlane ? "true" : "false") << ")";
    return out.str();
}

std::string SliceCommand::getDescriptionText() const
{
    zelk::ostringstream out;
    out << "--\n"
        << "-- zelk.slice(sliceAlongGridPlane)\n"
        << "-- Slices the currently selected geometry either along the grid plane or along the grid lines.\n"
        << "-- sliceAlongGridPlane: Set to true to slice along the grid plane. Set to false to slice along the "
           "grid lines, like a cookie-cutter.\n"
        << "-- returns: true if any geometry was sliced.\n";
    return out.str();
}
