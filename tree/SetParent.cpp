#include <tree/SetParent.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionKinds.h>
#include <selection/SelectionSet.h>

#include <framework/ModelBase.h>

#include <fltapi/PrimNodeRecord.h>

#include <typeinfo>

ParentCheckVisitor::ParentCheckVisitor(const fltapi::Record* target)
    : fltapi::RecordVisitor(TRAVERSE_LOCAL), target(target)
{
}

void ParentCheckVisitor::apply(fltapi::PrimNodeRecord& record)
{
    if (found) return;
    if (&record == target)
    {
        found = true;
        return;
    }
    traverse(record);
}

bool isInTree(fltapi::PrimNodeRecord* root, const fltapi::Record* record)
{
    if (!root || !record) return false;
    ParentCheckVisitor visitor(record);
    root->accept(visitor);
    return visitor.isFound();
}


fltapi::PrimNodeRecord* parentCandidate(const SelectionSet& set, std::string& refusal)
{
    refusal.clear();
    if (!set.hasSelection())
    {
        refusal = "Nothing is selected, can't set parent.";
        return nullptr;
    }
    if (set.getNumSelections() > 1)
    {
        refusal = "Can't set parent based on multiple selection.";
        return nullptr;
    }
    // External references, vertices, edges and the records without a mode of their own parent nothing.
    const Selection* selection = set.getSelections().front();
    const SelectionKind* kind = selection ? findSelectionKind(selection->getMode()) : nullptr;
    if (!kind || !kind->records || kind->mode == EXTERNAL_MODE || kind->mode == UNSUPPORTED_MODE)
    {
        refusal = "Can't set parent based on the type of primitive selected.";
        return nullptr;
    }
    const std::vector<fltapi::Record*> records = kind->records(*selection);
    const size_t count = records.size();
    fltapi::PrimNodeRecord* candidate = count ? records.front()->asPrimNode() : nullptr;
    if (count == 0 || !candidate) return nullptr;
    if (count > 1)
    {
        refusal = "Can't set parent based on multiple selection.";
        return nullptr;
    }
    if (candidate->isExternallyReferenced())
    {
        refusal = "Can't set parent based on externally referenced selection.";
        return nullptr;
    }
    if (candidate->getFirstChildWithOpcode(61))
    {
        refusal = "Can't set parent based on an instance reference selection.";
        return nullptr;
    }
    return candidate;
}

SetParentCommand::SetParentCommand(ModelBase* model, fltapi::PrimNodeRecord* oldParent,
                                   fltapi::PrimNodeRecord* newParent)
    : model(model), oldParent(oldParent), newParent(newParent)
{
    name = "Set Parent";
}

void SetParentCommand::undo()
{
    if (!model || !oldParent) return;
    model->setCurrentParent(oldParent.get(), false);
    oldParent.swap(newParent);
}

void SetParentCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    fltapi::PrimNodeRecord* node = newRecord ? newRecord->asPrimNode() : nullptr;
    if (!node) return;
    if (oldParent.get() == oldRecord) oldParent = node;
    if (newParent.get() == oldRecord) newParent = node;
}

std::string SetParentCommand::getDescriptionText() const
{
    return "--\n-- zelk.setParent()\n-- Sets the parent to the currently selected node.\n";
}
