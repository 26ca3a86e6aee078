#include <tree/SetParent.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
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

namespace {

template <class S>
const S* memberOf(const SelectionSet& set)
{
    return dynamic_cast<const S*>(set.getSelection(typeid(S)));
}

/// The first record of a node selection kind; `count` its number.
template <class S>
bool firstOf(const SelectionSet& set, fltapi::PrimNodeRecord*& first, int& count)
{
    const S* s = memberOf<S>(set);
    if (!s) return false;
    count = static_cast<int>(s->getRecords().size());
    first = count ? *s->getRecords().begin() : nullptr;
    return true;
}

} // namespace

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
    fltapi::PrimNodeRecord* candidate = nullptr;
    int count = 0;
    bool present = firstOf<ObjectSelection>(set, candidate, count) || firstOf<GroupSelection>(set, candidate, count) ||
                   firstOf<LodSelection>(set, candidate, count) || firstOf<FaceSelection>(set, candidate, count);
    if (!present)
        if (const LightPointSelection* points = memberOf<LightPointSelection>(set))
        {
            present = true;
            count = points->getNumPrimitives();
            if (!points->getLightPoints().empty())
                candidate = *points->getLightPoints().begin();
            else if (!points->getIndexedLightPoints().empty())
                candidate = *points->getIndexedLightPoints().begin();
        }
    present = present || firstOf<LightPointSystemSelection>(set, candidate, count) ||
              firstOf<DofSelection>(set, candidate, count) || firstOf<SwitchSelection>(set, candidate, count) ||
              firstOf<HeaderSelection>(set, candidate, count);
    if (!present)
    {
        refusal = "Can't set parent based on the type of primitive selected.";
        return nullptr;
    }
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
