// The Delete tool: one deletion of the selected vertices and nodes, recorded as a
// DeleteCommand that puts them back.
#include <tools/DeleteTool.h>

#include <tree/Clipboard.h>
#include <tree/DeleteCommand.h>

#include <selection/FaceSelection.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/ModelBase.h>
#include <framework/base/AddressSort.h>
#include <framework/base/Messenger.h>

#include <fltapi/PrimNodeRecord.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordArena.h>
#include <fltapi/SearchVisitors.h>
#include <fltapi/VertexRecords.h>
#include <fltapi/VertexPreparationHold.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

// Named: the unity build joins this file with the other tools' files.
namespace deletetool {

const char* const EXTERNAL_WARNING = "Can't delete external records.";

/// Says once per deletion that externally referenced records stay.
struct ExternalWarning
{
    bool shown = false;
    void show()
    {
        if (shown) return;
        shown = true;
        Messenger::instance()->warning(EXTERNAL_WARNING, false, 0);
    }
};

/// Takes the member of `kind` out of the selection set whole, without recording a
/// selection change; false when there was none. The command keeps it: freeing the
/// highlight of every face of a large database was a tenth of the deletion.
bool takeOut(SelectionSet& set, const std::type_info& kind, DeleteCommand& command, Sync* sync)
{
    Selection* member = set.getSelection(kind);
    if (!member) return false;
    // A selection of faces as its display shows it now may come back itself with the
    // undo, its highlight as built: the look-ups and the highlight were most of the undo.
    std::unique_ptr<Selection::HighlightChildren> children;
    auto* faces = dynamic_cast<FaceSelection*>(member);
    if (faces && faces->holdsCurrentPolygons(sync))
    {
        children.reset(new Selection::HighlightChildren);
        if (!faces->keepHighlightChildren(*children)) children.reset();
    }
    // The member itself: the set drops it at once instead of item by item.
    std::unique_ptr<Selection> gone = set.takeMember(member, true, true);
    if (children) command.keepReleasedFaces(std::move(gone), std::move(children));
    else command.keepReleased(std::move(gone));
    return true;
}

using VertexPair = std::pair<osg::ref_ptr<fltapi::VertexListRecord>, osg::ref_ptr<fltapi::Record>>;

/// Every distinct (list, vertex record) of the selected vertices that lie in a list of a file.
std::vector<VertexPair> selectedVertices(const VertexSelection& selection)
{
    std::vector<VertexPair> pairs;
    pairs.reserve(selection.getVertices().size());
    for (const SelectedVertex& item : selection.getVertices())
    {
        fltapi::VertexListRecord* list = item.getRecord();
        if (!list || !list->getFltFile() || item.getIndex() < 0 || item.getIndex() >= list->getNumVertices())
            continue;
        pairs.emplace_back(list, list->getVertex(item.getIndex()));
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

/// Puts `records` in address order when they are a few ascending runs that, taken in
/// the order of their first records, follow each other (the faces of each parent lie
/// together in memory, the parents in another order): the runs are ordered, not the
/// records. False, `records` unchanged, otherwise.
bool orderRuns(std::vector<fltapi::Record*>& records)
{
    const size_t n = records.size();
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t begin = 0, i = 1; i <= n; ++i)
        if (i == n || records[i] < records[i - 1])
        {
            runs.emplace_back(begin, i);
            begin = i;
            if (runs.size() > n / 32 + 1) return false;
        }
    std::sort(runs.begin(), runs.end(), [&records](const std::pair<size_t, size_t>& a, const std::pair<size_t, size_t>& b) {
        return records[a.first] < records[b.first];
    });
    // Each run must end before the next one begins.
    for (size_t k = 1; k < runs.size(); ++k)
        if (records[runs[k].first] < records[runs[k - 1].second - 1]) return false;
    std::vector<fltapi::Record*> ordered;
    ordered.reserve(n);
    for (const auto& run : runs)
        ordered.insert(ordered.end(), records.begin() + static_cast<std::ptrdiff_t>(run.first),
                       records.begin() + static_cast<std::ptrdiff_t>(run.second));
    records.swap(ordered);
    return true;
}

/// Puts the records in the order of their addresses, each once. A deletion of every
/// face sorts hundreds of thousands of them: the radix sort of the addresses costs a
/// few passes over them, where the runs' order does not do.
void sortUnique(std::vector<fltapi::Record*>& records)
{
    if (!std::is_sorted(records.begin(), records.end()) && !orderRuns(records))
    {
        std::vector<fltapi::Record*> scratch;
        zelk::sortByAddress(records.data(), records.data() + records.size(), scratch,
                            [](const fltapi::Record* record) { return reinterpret_cast<uintptr_t>(record); });
    }
    records.erase(std::unique(records.begin(), records.end()), records.end());
}

} // namespace deletetool

DeleteTool::DeleteTool() { modifiesGeometry = true; }

bool DeleteTool::canApply() { return selection && sync && selection->hasSelection(); }

void DeleteTool::apply()
{
    if (model) DeleteOperation().run(*model);
}

// ------------------------------------------------------------ operation

void DeleteOperation::run(ModelBase& model) const
{
    // The vertex records made ahead for a drag wait meanwhile.
    const fltapi::VertexPreparationHold hold;
    Sync* sync = model.getSync();
    SelectionSet* selection = model.getSelectionSet();
    if (!sync || !selection) return;
    std::unique_ptr<DeleteCommand> command(new DeleteCommand);
    command->setSync(sync);
    command->setSelectionSet(selection);
    deletetool::ExternalWarning external;
    deleteVertices(*selection, *sync, *command, external);
    if (selection->getSelection(typeid(EdgeSelection)) && selection->getNumSelections() == 1)
        Messenger::instance()->warning("Can't delete edges.", false, 0);
    deleteNodes(*selection, *sync, *command, external);

    selection->update(false);
    command->keepSelectionAfter();
    model.redrawViewports();
    model.setModified(true);
    // Recorded also when nothing went (edges only, external records only): its undo
    // gives the selection back.
    model.getCommandHistory().add(std::move(command));
}

void DeleteOperation::deleteVertices(SelectionSet& selection, Sync& sync, DeleteCommand& command,
                                     deletetool::ExternalWarning& external)
{
    // Each index is taken just before its vertex goes, so undo, which puts them back
    // last first, finds every one at its place whatever the order here.
    auto* vertexSelection = static_cast<VertexSelection*>(selection.getSelection(typeid(VertexSelection)));
    if (!vertexSelection) return;
    const std::vector<deletetool::VertexPair> pairs = deletetool::selectedVertices(*vertexSelection);
    deletetool::takeOut(selection, typeid(VertexSelection), command, &sync);
    std::set<osg::ref_ptr<fltapi::Record>> polygons;
    for (const auto& pair : pairs)
    {
        fltapi::VertexListRecord* list = pair.first.get();
        if (list->isExternallyReferenced())
        {
            external.show();
            continue;
        }
        if (!pair.second.valid()) continue;
        fltapi::PrimNodeRecord* polygon = list->getParent();
        if (polygon) sync.removeLargeVertices({polygon});
        command.addVertex(list, pair.second.get());
        list->removeVertex(pair.second.get());
        // A polygon left with fewer than three vertices stays: the user may add more.
        if (polygon) polygons.insert(polygon);
        else Messenger::instance()->warning("Parent vertex list not found when removing vertex.", false, 0);
    }
    if (!polygons.empty()) sync.updateRecords(polygons, true, false, true);
}

void DeleteOperation::deleteNodes(SelectionSet& selection, Sync& sync, DeleteCommand& command,
                                  deletetool::ExternalWarning& external)
{
    // In the order of their addresses; the header is never deleted.
    std::vector<fltapi::Record*> nodes;
    const auto selectedNodes = HierarchyManipulators::selectedNodes(selection);
    size_t selected = 0;
    for (const HierarchyManipulators::SelectedNodes& group : selectedNodes) selected += group.records.size();
    nodes.reserve(selected);
    for (const HierarchyManipulators::SelectedNodes& group : selectedNodes)
    {
        nodes.insert(nodes.end(), group.records.begin(), group.records.end());
        deletetool::takeOut(selection, *group.kind, command, &sync);
    }
    deletetool::sortUnique(nodes);
    DeletedNamesVisitor names;
    std::vector<osg::ref_ptr<fltapi::Record>> removing;
    removing.reserve(nodes.size());
    // Megabytes for a large deletion: in huge pages they fault a few times, not once a page.
    fltapi::adviseHugePages(removing.data(), removing.capacity() * sizeof(removing.front()));
    // Each one's parent, noted while the record is at hand for the grouping by parent.
    std::vector<fltapi::PrimNodeRecord*> parents;
    parents.reserve(nodes.size());
    command.reserveRecords(nodes.size());
    // An instance reference goes once, however many deleted nodes of its definition name it.
    std::set<const fltapi::Record*> references;
    auto record = [&](fltapi::Record* node) {
        if (node->getOpcode() == fltapi::InstanceReferenceRecord::OPCODE && !references.insert(node).second) return;
        command.addRecord(node);
        removing.emplace_back(node);
        parents.push_back(node->getParent());
    };
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        // The records and their fields, fetched ahead: each a miss in a large database.
        if (i + 16 < nodes.size()) __builtin_prefetch(nodes[i + 16]);
        if (i + 8 < nodes.size()) __builtin_prefetch(nodes[i + 8]->getData());
        fltapi::Record* node = nodes[i];
        fltapi::PrimNodeRecord* primary = node->asPrimNode();
        if (primary && primary->isExternallyReferenced())
        {
            external.show();
            continue;
        }
        fltapi::PrimNodeRecord* parent = node->getParent();
        if (!parent || node->getPosition() == -1 || references.count(node)) continue;
        node->accept(names);
        if (parent->getOpcode() == fltapi::InstanceDefinitionRecord::OPCODE)
            if (auto* definition = dynamic_cast<fltapi::InstanceDefinitionRecord*>(parent))
                for (const auto& reference : sync.getInstanceReferences(definition))
                {
                    auto* instance = dynamic_cast<fltapi::InstanceReferenceRecord*>(reference.get());
                    if (instance && instance->getParent() &&
                        instance->getInstanceDefinitionNumber() == definition->getInstanceDefinitionNumber())
                        record(instance);
                }
        record(node);
    }
    // Every position is taken before the first record leaves its parent.
    DeleteCommand::removeFromParents(std::move(removing), &sync, command.droppedGeometries(), &parents,
                                     command.removalHolds());
    command.setNodeNames(names.takeNodeNames());
}
