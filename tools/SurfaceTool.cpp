// The shared flow of the surface tools and their commands.
#include <tools/SurfaceTool.h>

#include <selection/SelectionSet.h>

#include <display/Sync.h>

#include <framework/CommandHistory.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>

#include <fltapi/PrimNodeRecord.h>

#include <functional>

namespace surfacetools {

const char* const EXTERNAL_REFUSAL = "Can't modify externally referenced geometry.";
const int INSTANCE_DEFINITION = 62;

} // namespace surfacetools

// ------------------------------------------------------------ tool

SurfaceTool::SurfaceTool() { modifiesGeometry = true; }

bool SurfaceTool::run()
{
    if (selection && selection->containsExternalGeometry())
    {
        Messenger::instance()->warning(surfacetools::EXTERNAL_REFUSAL);
        return false;
    }
    if (canApply()) Tool::run();
    return applied;
}

bool SurfaceTool::canApply() { return selection && sync && selection->hasSelection(); }

void SurfaceTool::changed(fltapi::Record* node)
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

void SurfaceTool::rollUp(std::map<fltapi::Record*, int>& childCounts, Records& records)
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

void SurfaceTool::resync(const Records& records)
{
    ModelBase* model = zelk::frameworkHooks().currentDocument();
    Sync* sync = model ? model->getSync() : nullptr;
    if (!sync) return;
    sync->updateRecords(records, false, false, true);
    if (SelectionSet* set = model->getSelectionSet()) set->update(false);
    model->setModified(true);
}

void SurfaceTool::finishApply(const std::function<std::unique_ptr<Command>()>& makeCommand)
{
    rollUp(childCounts, records);
    if (sync) sync->updateRecords(records, false, false, true);
    if (records.empty()) return;
    if (recordOnNextApply)
    {
        recordOnNextApply = false;
        if (std::unique_ptr<Command> command = makeCommand()) model->getCommandHistory().add(std::move(command));
    }
    model->setModified(true);
    if (selection) selection->update(false);
    applied = true;
}

// ------------------------------------------------------------ command

void SurfaceCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    selected.replaceRecord(oldRecord, newRecord);
    if (!newRecord || !newRecord->isPrimary()) return;
    if (records.erase(osg::ref_ptr<fltapi::Record>(oldRecord))) records.insert(newRecord);
}

void SurfaceCommand::finishUndoRedo(bool redoing)
{
    ModelBase* model = zelk::frameworkHooks().currentDocument();
    if (redoing && model && model->getSelectionSet())
        selected.restore(*model->getSelectionSet(), model->getSync());
    SurfaceTool::resync(records);
}
