#include <tree/DeleteCommand.h>

#include <selection/FaceSelection.h>
#include <selection/Selection.h>
#include <selection/SelectionCommand.h>
#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <fltapi/AncillaryRecords.h>
#include <fltapi/FltFile.h>
#include <fltapi/PrimNodeRecord.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordArena.h>
#include <fltapi/SearchVisitors.h>
#include <fltapi/VertexRecords.h>
#include <fltapi/VertexPreparationHold.h>

#include <algorithm>
#include <utility>
#include <iostream>
#include <set>

// Named: the unity build joins this file with the other hierarchy files.
namespace deleting {

using EntryList = std::vector<const DeleteCommand::Entry*>;

/// The entries grouped by parent, each group by ascending stored position.
std::map<fltapi::PrimNodeRecord*, EntryList> byParent(const std::vector<DeleteCommand::Entry>& entries)
{
    // The entries of one parent mostly come one after another: each run finds its
    // group once, and every group is sized before it is filled.
    auto kept = [](const DeleteCommand::Entry& entry) { return entry.parent.valid() && entry.record.valid(); };
    std::map<fltapi::PrimNodeRecord*, size_t> counts;
    for (size_t i = 0; i < entries.size();)
    {
        size_t end = i + 1;
        while (end < entries.size() && entries[end].parent == entries[i].parent) ++end;
        size_t n = 0;
        for (size_t k = i; k < end; ++k) n += kept(entries[k]) ? 1 : 0;
        if (n) counts[entries[i].parent.get()] += n;
        i = end;
    }
    std::map<fltapi::PrimNodeRecord*, EntryList> groups;
    for (const auto& count : counts) groups[count.first].reserve(count.second);
    EntryList* group = nullptr;
    const fltapi::PrimNodeRecord* groupParent = nullptr;
    for (const auto& entry : entries)
    {
        if (!kept(entry)) continue;
        if (!group || entry.parent.get() != groupParent)
        {
            groupParent = entry.parent.get();
            group = &groups[entry.parent.get()];
        }
        group->push_back(&entry);
    }
    auto byPosition = [](const DeleteCommand::Entry* a, const DeleteCommand::Entry* b) {
        return a->position < b->position;
    };
    for (auto& each : groups)
        if (!std::is_sorted(each.second.begin(), each.second.end(), byPosition))
            std::stable_sort(each.second.begin(), each.second.end(), byPosition);
    return groups;
}

std::vector<osg::ref_ptr<fltapi::Record>> recordsOf(const EntryList& list)
{
    std::vector<osg::ref_ptr<fltapi::Record>> records;
    records.reserve(list.size());
    for (const auto* entry : list) records.push_back(entry->record);
    return records;
}

/// The children of an instance definition are drawn through its references, which
/// the display rebuilds on its own: the definition has no display nodes to change.
bool hasDisplay(const fltapi::PrimNodeRecord* parent)
{
    return parent->getOpcode() != fltapi::InstanceDefinitionRecord::OPCODE;
}

/// Whether `record` is a face whose name is empty: no long ID below it and a NUL
/// first in its 8-byte ID field (raw offset 4, as `FaceRecord::getName` reads it).
/// Told without copying either: a deletion of every face asks once for each.
bool unnamedFace(const fltapi::PrimNodeRecord& record)
{
    if (record.getOpcode() != fltapi::FaceRecord::OPCODE) return false;
    const unsigned char* data = record.getData();
    if (!data || record.getDataLength() < 12 || data[4] != 0) return false;
    for (const auto& child : record.getChildren())
        if (child && child->getOpcode() == fltapi::LongIDRecord::OPCODE) return false;
    return true;
}

/// Walks the nodes below `record` unless only vertex lists lie there: they have no
/// name to give back, and a face with nothing else below it (most faces) is not
/// walked, which would copy its list of children first.
void traverseBelowVertexLists(fltapi::RecordVisitor& visitor, fltapi::PrimNodeRecord& record)
{
    for (const auto& child : record.getChildren())
        if (child && child->getOpcode() != fltapi::VertexListRecord::OPCODE)
        {
            visitor.traverse(record);
            return;
        }
}

} // namespace deleting

void DeletedNamesVisitor::apply(fltapi::PrimNodeRecord& record)
{
    if (deleting::unnamedFace(record))
    {
        deleting::traverseBelowVertexLists(*this, record);
        return;
    }
    std::string name = record.getName();
    if (!name.empty())
    {
        if (fltapi::FltFile* file = record.getFltFile())
            if (file->isNameRegistryOn()) file->eraseName(name);
        _nodeNames.emplace(&record, std::move(name));
    }
    deleting::traverseBelowVertexLists(*this, record);
}

DeleteCommand::DeleteCommand() : dropped(new DroppedFaceGeometries) { name = "Delete"; }

DeleteCommand::~DeleteCommand() = default;

void DeleteCommand::keepReleased(std::unique_ptr<Selection> gone)
{
    if (gone) released.push_back(std::move(gone));
}

void DeleteCommand::keepReleasedFaces(std::unique_ptr<Selection> gone,
                                      std::unique_ptr<Selection::HighlightChildren> children)
{
    if (!gone) return;
    released.push_back(std::move(gone));
    releasedChildren = released.size() == 1 ? std::move(children) : nullptr;
}

bool DeleteCommand::restoreReleasedFaces()
{
    if (!selection || !selectionBefore || !display || !releasedChildren || released.size() != 1) return false;
    auto* faces = dynamic_cast<FaceSelection*>(released.front().get());
    const std::vector<Selection*> before = selectionBefore->getOldSelections();
    // The state of before is this selection's items, shared with its copy.
    if (!faces || before.size() != 1 || before.front()->getMode() != faces->getMode() || !faces->getItemsToken() ||
        faces->getItemsToken() != before.front()->getItemsToken())
        return false;
    if (!faces->notePolygonsCurrent(display)) return false;
    faces->reattachHighlight(*releasedChildren);
    releasedChildren.reset();
    std::unique_ptr<Selection> member = std::move(released.front());
    released.clear();
    selectionBefore->undoTaking(std::move(member));
    return true;
}

std::string DeleteCommand::getDescriptionText() const
{
    return "--\n-- zelk.delete()\n-- Deletes the currently selected nodes.\n";
}

void DeleteCommand::addRecord(fltapi::Record* record)
{
    if (!record) return;
    // Filled in place: a copy of an entry would count each reference up and down again.
    entries.emplace_back();
    Entry& entry = entries.back();
    entry.parent = record->getParent();
    entry.record = record;
    entry.position = record->getPosition();
}

void DeleteCommand::reserveRecords(size_t count)
{
    const size_t before = entries.capacity();
    entries.reserve(entries.size() + count);
    // A deletion across a large database fills megabytes at once: in huge pages, its
    // first touch faults a few times instead of once for every small page.
    if (entries.capacity() != before)
        fltapi::adviseHugePages(entries.data(), entries.capacity() * sizeof(Entry));
}

void DeleteCommand::addVertex(fltapi::VertexListRecord* list, fltapi::Record* vertex)
{
    if (!list) return;
    const int index = vertex ? list->indexOf(vertex) : -1;
    vertices.push_back({list, vertex, index});
}

void DeleteCommand::setSelectionSet(SelectionSet* set)
{
    selection = set;
    if (set && !selectionBefore)
    {
        selectionBefore.reset(new SelectionCommand(set));
        selectionBefore->setOldSelection(set, set->getPivot(), set->isPivotValid());
    }
}

void DeleteCommand::keepSelectionAfter()
{
    if (selection && selectionBefore)
        selectionBefore->setNewSelection(selection, selection->getPivot(), selection->isPivotValid());
}

void DeleteCommand::setNodeNames(const std::map<osg::ref_ptr<fltapi::Record>, std::string>& names)
{
    if (&names != &nodeNames) nodeNames = names;
}

void DeleteCommand::removeFromParents(std::vector<osg::ref_ptr<fltapi::Record>>&& records, Sync* sync,
                                      DroppedFaceGeometries* dropped,
                                      const std::vector<fltapi::PrimNodeRecord*>* parentsGiven,
                                      std::vector<osg::ref_ptr<fltapi::Record>>* holds)
{
    // The records of one parent mostly come one after another: each run finds its
    // group once, and every group is sized before it is filled.
    std::vector<fltapi::PrimNodeRecord*> parentsFound;
    const bool given = parentsGiven && parentsGiven->size() == records.size();
    if (!given)
    {
        parentsFound.reserve(records.size());
        // Each record is a miss of its own in a large deletion: fetched some records ahead.
        const size_t AHEAD = 16;
        for (size_t i = 0; i < records.size(); ++i)
        {
            if (i + AHEAD < records.size()) __builtin_prefetch(records[i + AHEAD].get());
            parentsFound.push_back(records[i].valid() ? records[i]->getParent() : nullptr);
        }
    }
    const std::vector<fltapi::PrimNodeRecord*>& parents = given ? *parentsGiven : parentsFound;
    std::map<fltapi::PrimNodeRecord*, size_t> counts;
    for (size_t i = 0, run = 0; i < parents.size(); ++i)
        if (i + 1 == parents.size() || parents[i + 1] != parents[i])
        {
            if (parents[i]) counts[parents[i]] += i + 1 - run;
            run = i + 1;
        }
    std::map<fltapi::PrimNodeRecord*, std::vector<osg::ref_ptr<fltapi::Record>>> groups;
    for (const auto& count : counts) groups[count.first].reserve(count.second);
    std::vector<osg::ref_ptr<fltapi::Record>>* group = nullptr;
    for (size_t i = 0; i < records.size(); ++i)
    {
        if (!parents[i]) continue;
        if (i == 0 || parents[i] != parents[i - 1]) group = &groups[parents[i]];
        // The reference is handed over, not counted up and down again (each record a
        // miss of its own when hundreds of thousands go).
        group->emplace_back();
        group->back().swap(records[i]);
    }
    records.clear();
    std::vector<Sync::RecordGroup> shown;
    for (auto& group : groups)
    {
        std::vector<fltapi::Record*> plain;
        plain.reserve(group.second.size());
        for (const auto& record : group.second) plain.push_back(record.get());
        if (sync) sync->removeLargeVertices(plain);
        group.first->removeChildRefs(plain);
        if (deleting::hasDisplay(group.first)) shown.emplace_back(group.first, &group.second);
    }
    // One refresh of the display and the hierarchy view for every parent.
    if (sync && dropped)
        sync->removeRecordGroups(shown, false, *dropped);
    else if (sync)
        sync->removeRecordGroups(shown, true, false);
    if (!holds) return;
    // Moved into one block, so that the groups' own blocks are free again for what
    // follows the removal; megabytes for a large deletion, in huge pages.
    size_t held = holds->size();
    for (const auto& group : groups) held += group.second.size();
    const size_t before = holds->capacity();
    holds->reserve(held);
    if (holds->capacity() != before)
        fltapi::adviseHugePages(holds->data(), holds->capacity() * sizeof(holds->front()));
    for (auto& group : groups)
        for (auto& record : group.second)
        {
            holds->emplace_back();
            holds->back().swap(record);
        }
}

void DeleteCommand::undo()
{
    // The vertex records made ahead for a drag wait meanwhile.
    const fltapi::VertexPreparationHold hold;
    // Put back in ascending position order, each at its stored position: every
    // sibling before it is then in place already, whatever order they were removed in.
    const auto groups = deleting::byParent(entries);
    std::vector<std::vector<osg::ref_ptr<fltapi::Record>>> restored;
    restored.reserve(groups.size());
    std::vector<Sync::RecordGroup> shown;
    shown.reserve(groups.size());
    Sync::RecordSet wholeParents;
    // The display the deletion dropped, shown again where nothing changed it since.
    const bool keptHold = display && dropped && display->droppedGeometriesHold(*dropped);
    std::vector<fltapi::Record*> keptParents;
    for (auto& group : groups)
    {
        fltapi::PrimNodeRecord* parent = group.first;
        if (display) display->removeLargeVertices({parent});
        for (const Entry* entry : group.second)
        {
            if (entry->record->getPosition() != -1) continue;
            fltapi::Record* at = entry->position >= 0 ? parent->getChild(entry->position) : nullptr;
            if (at)
                parent->insertChildBefore(entry->record.get(), at);
            else
                parent->addChild(entry->record.get(), true);
        }
        if (!deleting::hasDisplay(parent)) continue;
        // A parent that gets every node below it back is shown again whole: one
        // build of its subtree costs far less than placing each node in it.
        if (group.second.size() == parent->getNumPrimaryChildren())
        {
            if (keptHold && dropped->facesOf(parent) == group.second.size())
                keptParents.push_back(parent);
            else
                wholeParents.insert(parent);
        }
        else
        {
            restored.push_back(deleting::recordsOf(group.second));
            shown.emplace_back(parent, &restored.back());
        }
    }
    // First, while the display is as the deletion left it.
    bool keptShown = !keptParents.empty();
    if (keptShown && !display->showDroppedGeometries(*dropped, keptParents, true))
    {
        keptShown = false;
        wholeParents.insert(keptParents.begin(), keptParents.end());
    }
    // Every deleted face's polygon shown again as it was, nothing else changed.
    const bool shownAsBefore = keptShown && keptParents.size() == groups.size() && shown.empty() &&
                               wholeParents.empty() && vertices.empty();
    if (dropped) dropped->clear();
    // One refresh of the display and the hierarchy view for every parent.
    if (display && !shown.empty()) display->removeRecordGroups(shown, true, false);
    if (display && !wholeParents.empty()) display->updateRecords(wholeParents, true, false, true);
    // Every node of the deleted subtrees takes its name back in the registry.
    for (const auto& entry : nodeNames)
    {
        fltapi::FltFile* file = entry.first->getFltFile();
        if (file && file->isNameRegistryOn()) entry.first->setName(entry.second, false);
    }

    // Last removed first: each vertex then goes back at the index it had.
    std::set<osg::ref_ptr<fltapi::Record>> polygons;
    for (auto it = vertices.rbegin(); it != vertices.rend(); ++it)
    {
        fltapi::VertexListRecord* list = it->list.get();
        if (!list || !it->vertex.valid()) continue;
        fltapi::PrimNodeRecord* polygon = list->getParent();
        if (display && polygon) display->removeLargeVertices({polygon});
        if (it->index >= 0 && it->index < list->getNumVertices())
        {
            if (!list->insertVertex(it->index, it->vertex.get()))
                std::cerr << "DeleteCommand::undo: Failed to insert vertex" << std::endl;
        }
        else if (!list->addVertex(it->vertex.get()))
            std::cerr << "DeleteCommand::undo: Failed to add vertex" << std::endl;
        if (polygon) polygons.insert(polygon);
    }
    if (display && !polygons.empty()) display->updateRecords(polygons, true, false, true);

    if (selection)
    {
        selection->update(true);
        if (selectionBefore && !(shownAsBefore && restoreReleasedFaces())) selectionBefore->undo();
    }
}

void DeleteCommand::redo()
{
    // The vertex records made ahead for a drag wait meanwhile.
    const fltapi::VertexPreparationHold hold;
    std::vector<osg::ref_ptr<fltapi::Record>> records;
    records.reserve(entries.size());
    DeletedNamesVisitor names;
    for (const Entry& entry : entries)
        if (entry.parent.valid() && entry.record.valid() && entry.record->getParent() == entry.parent.get())
        {
            entry.record->accept(names);
            records.push_back(entry.record);
        }
    // The holds of the removal before (undone since) go first.
    holds.clear();
    removeFromParents(std::move(records), display, dropped.get(), nullptr, &holds);

    // In the order of the first removal, each at the index it had then.
    std::set<osg::ref_ptr<fltapi::Record>> polygons;
    for (const VertexEntry& entry : vertices)
    {
        fltapi::VertexListRecord* list = entry.list.get();
        if (!list || !entry.vertex.valid()) continue;
        fltapi::PrimNodeRecord* polygon = list->getParent();
        if (display && polygon) display->removeLargeVertices({polygon});
        list->removeVertex(entry.vertex.get());
        if (polygon) polygons.insert(polygon);
    }
    if (display && !polygons.empty()) display->updateRecords(polygons, true, false, true);
    if (selection) selection->update(true);
    // The selection the deletion left, once its records are gone.
    if (selectionBefore) selectionBefore->redo();
}

void DeleteCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    if (!newRecord) return;
    // The kept display names the records of before.
    if (dropped) dropped->clear();
    for (auto& entry : entries)
    {
        if (entry.record.get() == oldRecord) entry.record = newRecord;
        if (entry.parent.get() == oldRecord && newRecord->asPrimNode()) entry.parent = newRecord->asPrimNode();
    }
    auto name = nodeNames.find(oldRecord);
    if (name != nodeNames.end())
    {
        const std::string kept = name->second;
        nodeNames.erase(name);
        nodeNames[newRecord] = kept;
    }
    auto* newList = dynamic_cast<fltapi::VertexListRecord*>(newRecord);
    const bool newVertex = fltapi::isVertexRecord(newRecord);
    for (auto& entry : vertices)
    {
        if (newList && entry.list.get() == oldRecord) entry.list = newList;
        if (newVertex && entry.vertex.get() == oldRecord) entry.vertex = newRecord;
    }
    if (selectionBefore) selectionBefore->replaceRecord(oldRecord, newRecord);
}
