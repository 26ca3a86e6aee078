// The shared flow of the surface tools and their commands.
#include <tools/SurfaceTool.h>

#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>

#include <fltapi/PrimNodeRecord.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <unordered_set>


namespace surfacetools {

const char* const EXTERNAL_REFUSAL = "Can't modify externally referenced geometry.";
const int INSTANCE_DEFINITION = 62;

} // namespace surfacetools

// ------------------------------------------------------------ operation

SurfaceOperation::~SurfaceOperation() = default;

bool SurfaceOperation::run(ModelBase& model)
{
    SelectionSet* selection = model.getSelectionSet();
    if (selection && selection->containsExternalGeometry())
    {
        Messenger::instance()->warning(surfacetools::EXTERNAL_REFUSAL);
        return false;
    }
    if (!selection || !model.getSync() || !selection->hasSelection()) return false;
    applyTo(model, *selection);
    return finish(model, *selection);
}

void SurfaceOperation::changed(fltapi::Record* node)
{
    if (!node) return;
    fltapi::Record* parent = node->getParent();
    if (!parentRuns.empty() && parentRuns.back().first == parent) ++parentRuns.back().second;
    else parentRuns.emplace_back(parent, 1);
    changedNodes.push_back(node);
}

void SurfaceOperation::changedInTurn(const std::vector<fltapi::Record*>& nodes,
                                     const std::vector<std::pair<fltapi::Record*, size_t>>& runs)
{
    for (const auto& run : runs)
        if (!parentRuns.empty() && parentRuns.back().first == run.first) parentRuns.back().second += run.second;
        else parentRuns.push_back(run);
    changedNodes.insert(changedNodes.end(), nodes.begin(), nodes.end());
}

namespace surfacetools {

/// A parent of which `count` primary children changed takes their place.
fltapi::PrimNodeRecord* rollsUpInto(fltapi::Record* node, int count)
{
    auto* parent = dynamic_cast<fltapi::PrimNodeRecord*>(node);
    if (!parent) return nullptr;
    const unsigned int children = parent->getNumPrimaryChildren();
    return static_cast<double>(count) < 0.9 * static_cast<double>(children) ? nullptr : parent;
}

/// Sorts by address. A large selection comes in its own order, which a comparison
/// sort of the addresses handles badly; three counting passes of 16 bits each sort
/// the user-space addresses of 48 bits in linear time.
void sortByAddress(std::vector<fltapi::Record*>& nodes)
{
    // A selection of faces mostly lists them in the order they were made, which is
    // mostly that of their addresses: nothing to sort then, and no second list.
    if (std::is_sorted(nodes.begin(), nodes.end(), std::less<fltapi::Record*>())) return;
    bool fits = nodes.size() >= 4096;
    for (size_t i = 0; fits && i < nodes.size(); ++i) fits = reinterpret_cast<uintptr_t>(nodes[i]) >> 48 == 0;
    if (!fits)
    {
        std::sort(nodes.begin(), nodes.end());
        return;
    }
    std::vector<fltapi::Record*> sorted(nodes.size());
    std::vector<size_t> starts(65536);
    for (unsigned shift = 0; shift < 48; shift += 16)
    {
        std::fill(starts.begin(), starts.end(), 0);
        for (fltapi::Record* node : nodes) ++starts[(reinterpret_cast<uintptr_t>(node) >> shift) & 0xFFFF];
        size_t at = 0;
        for (size_t& start : starts)
        {
            const size_t count = start;
            start = at;
            at += count;
        }
        for (fltapi::Record* node : nodes) sorted[starts[(reinterpret_cast<uintptr_t>(node) >> shift) & 0xFFFF]++] = node;
        nodes.swap(sorted);
    }
}

} // namespace surfacetools

void SurfaceOperation::gatherChanged()
{
    // Each node once; a large selection changes hundreds of thousands of faces, which
    // are counted for their parents by runs of siblings instead of entering a set one
    // by one. The runs as met count each node once when no parent has two of them and
    // no run holds a node twice (sorted in place, a run is a parent's children: a few
    // hundred at most of a selection of faces); else every node is sorted and its
    // parent asked again.
    bool distinct = true;
    {
        std::unordered_set<fltapi::Record*> parents;
        size_t at = 0;
        for (const auto& run : parentRuns)
        {
            const auto begin = changedNodes.begin() + static_cast<std::ptrdiff_t>(at);
            const auto end = begin + static_cast<std::ptrdiff_t>(run.second);
            at += run.second;
            if (!parents.insert(run.first).second)
            {
                distinct = false;
                break;
            }
            if (std::is_sorted(begin, end, std::less<fltapi::Record*>())) continue;
            std::sort(begin, end, std::less<fltapi::Record*>());
            if (std::adjacent_find(begin, end) != end)
            {
                distinct = false;
                break;
            }
        }
    }
    if (!distinct)
    {
        surfacetools::sortByAddress(changedNodes);
        changedNodes.erase(std::unique(changedNodes.begin(), changedNodes.end()), changedNodes.end());
        parentRuns.clear();
        for (fltapi::Record* node : changedNodes)
        {
            fltapi::Record* parent = node->getParent();
            if (!parentRuns.empty() && parentRuns.back().first == parent) ++parentRuns.back().second;
            else parentRuns.emplace_back(parent, 1);
        }
    }
    fltapi::Record* lastParent = nullptr;
    int* lastCount = nullptr;
    for (const auto& run : parentRuns)
    {
        if (!run.first) continue;
        if (run.first != lastParent)
        {
            lastParent = run.first;
            lastCount = &childCounts[run.first];
        }
        *lastCount += static_cast<int>(run.second);
    }
    // The nodes whose parent takes their place at once never enter the set: the
    // roll-up would take them out again.
    std::set<fltapi::Record*> rising;
    if (rollsUp)
        for (const auto& entry : childCounts)
            if (surfacetools::rollsUpInto(entry.first, entry.second)) rising.insert(entry.first);
    size_t at = 0;
    for (const auto& run : parentRuns)
    {
        if (!run.first || !rising.count(run.first))
            for (size_t i = at; i < at + run.second; ++i)
                records.insert(records.end(), osg::ref_ptr<fltapi::Record>(changedNodes[i]));
        at += run.second;
    }
    changedNodes.clear();
    parentRuns.clear();
}

void SurfaceOperation::rollUp(std::map<fltapi::Record*, int>& childCounts, Records& records)
{
    // The parents of what `records` holds (or held): a parent outside them has none of
    // its children to take out, which spares a look-up per child of a large selection.
    std::set<fltapi::Record*> holding;
    for (const osg::ref_ptr<fltapi::Record>& record : records) holding.insert(record->getParent());
    while (!childCounts.empty())
    {
        std::map<fltapi::Record*, int> next;
        for (const auto& entry : childCounts)
        {
            fltapi::PrimNodeRecord* parent = surfacetools::rollsUpInto(entry.first, entry.second);
            if (!parent) continue;
            const unsigned int children = parent->getNumPrimaryChildren();
            records.insert(parent);
            fltapi::PrimNodeRecord* grandparent = parent->getParent();
            holding.insert(grandparent);
            if (grandparent && grandparent->getOpcode() != surfacetools::INSTANCE_DEFINITION)
            {
                const auto counted = next.find(grandparent);
                if (counted == next.end()) next[grandparent] = 1;
                else ++counted->second;
            }
            if (holding.count(parent))
                for (unsigned int i = 0; i < children; ++i)
                    records.erase(osg::ref_ptr<fltapi::Record>(parent->getPrimaryChild(static_cast<int>(i))));
        }
        childCounts.swap(next);
    }
}

void SurfaceOperation::resync(ModelBase& model, const Records& records, bool replace)
{
    Sync* sync = model.getSync();
    if (!sync) return;
    sync->updateRecords(records, replace, false, true);
    if (SelectionSet* set = model.getSelectionSet()) set->update(false);
    model.setModified(true);
}

bool SurfaceOperation::updateSurfaces(Sync&) { return false; }

bool SurfaceOperation::finish(ModelBase& model, SelectionSet& selection)
{
    gatherChanged();
    if (rollsUp) rollUp(childCounts, records);
    if (Sync* sync = model.getSync())
        if (!updateSurfaces(*sync)) sync->updateRecords(records, replacesDisplay, false, true);
    if (records.empty()) return false;
    if (record)
    {
        if (std::unique_ptr<SurfaceCommand> command = makeCommand(model))
        {
            command->setRecords(records);
            command->setReplacesDisplay(replacesDisplay);
            command->getSelection().store(selection);
            model.getCommandHistory().add(std::move(command));
        }
    }
    model.setModified(true);
    selection.update(false);
    return true;
}

// ------------------------------------------------------------ tool

SurfaceTool::SurfaceTool() { modifiesGeometry = true; }

bool SurfaceTool::run()
{
    // The operation checks the selection itself; the tool adds the guard against a
    // second run while one is in progress.
    Tool::run();
    return applied;
}

bool SurfaceTool::canApply() { return selection && sync && selection->hasSelection(); }

void SurfaceTool::runOperation(SurfaceOperation& operation)
{
    if (!model) return;
    operation.record = recordOnNextApply;
    applied = operation.run(*model);
    // A run that changed something has recorded its command when it was to.
    if (applied) recordOnNextApply = false;
}

// ------------------------------------------------------------ command

SurfaceCommand::SurfaceCommand(ModelBase& model) : document(&model) {}

void SurfaceCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    selected.replaceRecord(oldRecord, newRecord);
    if (!newRecord || !newRecord->isPrimary()) return;
    if (records.erase(osg::ref_ptr<fltapi::Record>(oldRecord))) records.insert(newRecord);
}

bool SurfaceCommand::updateSurfaces(Sync&) { return false; }

void SurfaceCommand::finishUndoRedo(bool redoing)
{
    if (redoing && document->getSelectionSet()) selected.restore(*document->getSelectionSet(), document->getSync());
    Sync* sync = document->getSync();
    if (sync && updateSurfaces(*sync))
    {
        if (SelectionSet* set = document->getSelectionSet()) set->update(false);
        document->setModified(true);
        return;
    }
    SurfaceOperation::resync(*document, records, replacesDisplay);
}
