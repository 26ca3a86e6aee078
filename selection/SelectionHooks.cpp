#include <selection/SelectionHooks.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <framework/ModelBase.h>

#include <framework/base/UnansweredHook.h>

namespace {
SelectionHooks defaultHooks;
SelectionHooks* installed = &defaultHooks;
} // namespace

SelectionHooks::~SelectionHooks() = default;
void SelectionHooks::showSelectionList(ModelBase*, SelectionSet&)
{
    zelk::unansweredHook("SelectionHooks::showSelectionList");
}
void SelectionHooks::clearSelectionList() { zelk::unansweredHook("SelectionHooks::clearSelectionList"); }
void SelectionHooks::showPivotFields(const std::array<std::string, 10>&)
{
    zelk::unansweredHook("SelectionHooks::showPivotFields");
}
void SelectionHooks::showSelectionCount(int) { zelk::unansweredHook("SelectionHooks::showSelectionCount"); }
void SelectionHooks::updateDofPreview() { zelk::unansweredHook("SelectionHooks::updateDofPreview"); }
void SelectionHooks::setEditItemsActive(bool) { zelk::unansweredHook("SelectionHooks::setEditItemsActive"); }
void SelectionHooks::updateNormals(ModelBase*) { zelk::unansweredHook("SelectionHooks::updateNormals"); }
void SelectionHooks::updateLargeVertices(ModelBase*) { zelk::unansweredHook("SelectionHooks::updateLargeVertices"); }

std::vector<fltapi::DofRecord*> DofPreviewSelectionHooks::selectedDofs(const DofSelection* selection) const
{
    if (!selection) return {};
    return std::vector<fltapi::DofRecord*>(selection->getRecords().begin(), selection->getRecords().end());
}

const DofSelection* DofPreviewSelectionHooks::dofSelection(ModelBase* model) const
{
    SelectionSet* set = model ? model->getSelectionSet() : nullptr;
    return set ? dynamic_cast<const DofSelection*>(set->getSelectionForMode(DOF_MODE)) : nullptr;
}

void DofPreviewSelectionHooks::endPreview(ModelBase* model)
{
    SelectionSet* set = model ? model->getSelectionSet() : nullptr;
    if (set) set->setHighlightHidden(false);
}

SelectionHooks& selectionHooks() { return *installed; }

void installSelectionHooks(SelectionHooks* hooks) { installed = hooks ? hooks : &defaultHooks; }
