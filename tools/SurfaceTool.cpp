// The shared flow of the surface tools and their commands.
#include <tools/SurfaceTool.h>

#include <selection/SelectionSet.h>

#include <display/Sync.h>

#include <framework/CommandHistory.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>

#include <fltapi/PrimNodeRecord.h>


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
    const osg::ref_ptr<fltapi::Record> held(node);
    if (fltapi::Record* parent = node->getParent())
    {
        const auto counted = childCounts.find(parent);
        if (counted == childCounts.end()) childCounts[parent] = 1;
        else if (!records.count(held)) ++counted->second;
    }
    records.insert(held);
}

void SurfaceOperation::rollUp(std::map<fltapi::Record*, int>& childCounts, Records& records)
{
    while (!childCounts.empty())
    {
        std::map<fltapi::Record*, int> next;
        for (const auto& entry : childCounts)
        {
            auto* parent = dynamic_cast<fltapi::PrimNodeRecord*>(entry.first);
            if (!parent) continue;
            const unsigned int children = parent->getNumPrimaryChildren();
            if (static_cast<double>(entry.second) < 0.9 * static_cast<double>(children)) continue;
            records.insert(parent);
            fltapi::PrimNodeRecord* grandparent = parent->getParent();
            if (grandparent && grandparent->getOpcode() != surfacetools::INSTANCE_DEFINITION)
            {
                const auto counted = next.find(grandparent);
                if (counted == next.end()) next[grandparent] = 1;
                else ++counted->second;
            }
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

bool SurfaceOperation::finish(ModelBase& model, SelectionSet& selection)
{
    if (rollsUp) rollUp(childCounts, records);
    if (Sync* sync = model.getSync()) sync->updateRecords(records, replacesDisplay, false, true);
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

void SurfaceCommand::finishUndoRedo(bool redoing)
{
    if (redoing && document->getSelectionSet()) selected.restore(*document->getSelectionSet(), document->getSync());
    SurfaceOperation::resync(*document, records, replacesDisplay);
}
