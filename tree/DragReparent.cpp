#include <tree/DragReparent.h>

#include <tree/Clipboard.h>
#include <tree/Paste.h>

#include <selection/SelectionPaths.h>
#include <selection/SelectionSet.h>

#include <display/ModUserData.h>
#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>

#include <framework/base/Messenger.h>
#include <framework/base/Util.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimNodeRecord.h>
#include <fltapi/PrimaryRecords.h>

#include <algorithm>

namespace HierarchyManipulators {

namespace {

std::vector<fltapi::Record*> plainRecords(const std::vector<osg::ref_ptr<fltapi::Record>>& records)
{
    std::vector<fltapi::Record*> plain;
    for (const auto& record : records) plain.push_back(record.get());
    return plain;
}

/// Takes the records from `parent`, and their display with them.
void takeFrom(fltapi::PrimNodeRecord* parent, const std::vector<osg::ref_ptr<fltapi::Record>>& records, Sync* sync)
{
    const std::vector<fltapi::Record*> plain = plainRecords(records);
    if (sync) sync->removeLargeVertices(plain);
    parent->removeChildRefs(plain);
    if (sync) sync->removeRecords(parent, records, true, true);
}

const char* const DRAG_AND_DROP = "Drag And Drop";
const char* const CHANGE_PARENT = "Change Parent";

} // namespace

// ------------------------------------------------------------ DnDCommand

DnDCommand::DnDCommand(const std::string& label, ModelBase* model) : model(model) { name = label; }

DnDCommand::~DnDCommand() = default;

void DnDCommand::addRecord(fltapi::Record* record)
{
    if (record) entries.push_back({record->getParent(), record, record->getPosition()});
}

void DnDCommand::undo()
{
    Sync* sync = model ? model->getSync() : nullptr;
    SelectionSet* set = model ? model->getSelectionSet() : nullptr;
    if (!sync || !set || !newParent) return;
    std::vector<osg::ref_ptr<fltapi::Record>> moved;
    std::map<fltapi::PrimNodeRecord*, std::vector<const Entry*>> byOld;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->oldParent)
        {
            moved.push_back(it->record);
            byOld[it->oldParent.get()].push_back(&*it);
        }
    takeFrom(newParent.get(), moved, sync);
    for (auto& group : byOld)
    {
        // Back in ascending position order, each at its old position: the siblings
        // before it are then in place, whatever order the records were moved in.
        std::stable_sort(group.second.begin(), group.second.end(),
                         [](const Entry* a, const Entry* b) { return a->position < b->position; });
        std::vector<osg::ref_ptr<fltapi::Record>> records;
        for (const Entry* entry : group.second)
        {
            fltapi::Record* at = group.first->getChild(entry->position);
            if (at && entry->position < static_cast<int>(group.first->getNumChildren()))
                group.first->insertChildBefore(entry->record.get(), at);
            else
                group.first->addChild(entry->record.get(), true);
            records.push_back(entry->record);
        }
        sync->removeRecords(group.first, records, true, true);
    }
    set->update(true);
}

void DnDCommand::redo()
{
    Sync* sync = model ? model->getSync() : nullptr;
    SelectionSet* set = model ? model->getSelectionSet() : nullptr;
    if (!sync || !set || !newParent) return;
    RecordsByParent byOld;
    std::vector<osg::ref_ptr<fltapi::Record>> moved;
    for (const Entry& entry : entries)
        if (entry.oldParent)
        {
            byOld[entry.oldParent.get()].push_back(entry.record);
            moved.push_back(entry.record);
        }
    for (auto& group : byOld) takeFrom(group.first, group.second, sync);
    for (const auto& record : moved) newParent->addChild(record.get(), true);
    sync->removeRecords(newParent.get(), moved, true, true);
    set->update(true);
}

void DnDCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    fltapi::PrimNodeRecord* node = newRecord ? newRecord->asPrimNode() : nullptr;
    if (!node) return;
    for (auto& entry : entries)
    {
        if (entry.oldParent.get() == oldRecord) entry.oldParent = node;
        if (entry.record.get() == oldRecord) entry.record = node;
    }
    if (newParent.get() == oldRecord) newParent = node;
}

std::string DnDCommand::getScriptText() const
{
    if (name == CHANGE_PARENT) return "zelk.changeParent()";
    if (name != DRAG_AND_DROP) return "-- Script export not implemented for this command: " + name;
    if (scriptBeforeMove.empty()) return std::string();
    // After the move: the current parent the drag left alone is made current again,
    // and the selection the drag kept is selected as it now stands.
    std::string text = scriptBeforeMove + "zelk.changeParent()\n";
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    fltapi::HeaderRecord* header = file ? file->getHeader() : nullptr;
    if (fltapi::PrimNodeRecord* current = model ? model->getCurrentParent() : nullptr)
        text += selectRecordsLine(header, {current}) + "\nzelk.setParent()\n";
    SelectionSet* set = model ? model->getSelectionSet() : nullptr;
    std::string help;
    if (set) text += set->selectionScriptLine(help) + "\n";
    return text;
}

std::string DnDCommand::getDescriptionText() const
{
    if (name == CHANGE_PARENT)
        return "--\n-- zelk.changeParent()\n-- Moves the currently selected nodes to the current parent.\n";
    if (name != DRAG_AND_DROP) return "-- Script export not implemented for this command: " + name + "\n";
    return "-- NOTE: " + name +
           " records multiple script functions below,\n"
           "--       hence the multiple descriptions:\n"
           "--\n"
           "-- zelk.selectByName(name1, name2, ... , caseSensitive, addToSelection)\n"
           "-- Selects all nodes with at least one specific name.\n"
           "-- nameX: One of the names to search for; could be one (name1 only) or an arbitrary number of names.\n"
           "-- caseSensitive (optional, default false): true if the match should be case sensitive.\n"
           "-- addToSelection (optional, default false): true if the selected nodes should be added to the "
           "current selection.\n"
           "--\n"
           "-- zelk.selectByPath(path1, path2, ... , addToSelection)\n"
           "-- Selects the nodes at the given places, where names repeat.\n"
           "--\n"
           "-- zelk.setParent()\n"
           "-- Sets the parent to the currently selected node.\n"
           "--\n"
           "-- zelk.changeParent()\n"
           "-- Moves the currently selected nodes to the current parent.\n";
}

// ------------------------------------------------------------ moving

std::string reparentRefusal(const fltapi::Record* record, fltapi::PrimNodeRecord* newParent)
{
    const fltapi::PrimNodeRecord* node = record ? record->asPrimNode() : nullptr;
    if (!node || !newParent) return "no node";
    if (node->isExternallyReferenced()) return "externally referenced";
    if (newParent->getFirstChildWithOpcode(61)) return "instance reference";
    if (!record->getParent() || record->getPosition() == -1) return "no parent";
    if (record == newParent) return "itself";
    if (record->getParent() == newParent) return "same parent";
    if (const_cast<fltapi::PrimNodeRecord*>(node)->isAncestorOf(newParent)) return "own descendant";
    if (!canPlaceUnder(record, newParent)) return "placement";
    return std::string();
}

bool canPasteUnder(fltapi::Record* record, fltapi::PrimNodeRecord* newParent, DnDCommand* command, Sync* sync,
                   RecordsByParent& byOldParent, RecordsByParent& byNewParent)
{
    if (!reparentRefusal(record, newParent).empty()) return false;
    // An animated group shows one child at a time: a node dropped into one that
    // has frames already starts hidden.
    auto* group = dynamic_cast<fltapi::GroupRecord*>(newParent);
    if (group && group->getNumChildren() > 0 && (group->isForwardAnimation() || group->isBackwardAnimation()))
    {
        if (ModUserData* data = ModUserData::get(record)) data->setShown(false, sync);
    }
    else if (ModUserData* data = ModUserData::find(record))
    {
        if (!data->isShown()) data->setShown(true, sync);
    }
    if (command) command->addRecord(record);
    byOldParent[record->getParent()].push_back(record);
    byNewParent[newParent].push_back(record);
    return true;
}

void dragAndDrop(fltapi::PrimNodeRecord* newParent, const std::string& label)
{
    ModelBase* model = zelk::frameworkHooks().currentDocument();
    SelectionSet* set = model ? model->getSelectionSet() : nullptr;
    if (!set || !set->hasSelection() || !newParent) return;
    BusyCursor busy;
    std::unique_ptr<DnDCommand> command(new DnDCommand(label, model));
    command->setNewParent(newParent);
    Sync* sync = model->getSync();
    RecordsByParent byOld, byNew;
    bool any = false;
    for (const SelectedNodes& group : selectedNodes(*set))
        for (fltapi::Record* record : group.records)
            any = canPasteUnder(record, newParent, command.get(), sync, byOld, byNew) || any;
    if (!any) return;
    // Taken before the move, whether recording or not: the command may be recorded later (a macro).
    if (label == DRAG_AND_DROP)
    {
        fltapi::FltFile* file = model->getFltFile();
        fltapi::HeaderRecord* header = file ? file->getHeader() : nullptr;
        std::string help;
        command->setScriptBeforeMove(selectRecordsLine(header, {newParent}) + "\nzelk.setParent()\n" +
                                     set->selectionScriptLine(help) + "\n");
    }
    for (auto& group : byOld) takeFrom(group.first, group.second, sync);
    for (auto& group : byNew)
    {
        for (const auto& record : group.second) group.first->addChild(record.get(), true);
        if (sync) sync->removeRecords(group.first, group.second, true, true);
    }
    model->setModified(true);
    set->update(true);
    model->getCommandHistory().add(std::move(command));
}

void dropOnRecord(const std::vector<fltapi::Record*>& dragged, fltapi::PrimNodeRecord* target)
{
    if (!target) return;
    for (fltapi::Record* record : dragged)
    {
        fltapi::PrimNodeRecord* node = record ? record->asPrimNode() : nullptr;
        if (node && (node == target || node->isAncestorOf(target)))
        {
            Messenger::instance()->warning("Can't move a node below itself.", false, 0);
            return;
        }
    }
    dragAndDrop(target, DRAG_AND_DROP);
}

} // namespace HierarchyManipulators
