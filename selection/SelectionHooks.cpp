#include <selection/SelectionHooks>

namespace {
SelectionHooks defaultHooks;
SelectionHooks* installed = &defaultHooks;
} // namespace

SelectionHooks::~SelectionHooks() = default;
bool SelectionHooks::isRecordingImplicitSelections() const { return false; }
bool SelectionHooks::isBatch() const { return false; }
void SelectionHooks::showSelectionList(ModelBase*, SelectionSet&) {}
void SelectionHooks::clearSelectionList() {}
void SelectionHooks::showPivotFields(const std::array<std::string, 10>&) {}
void SelectionHooks::refreshHierarchyMarks(ModelBase*) {}
void SelectionHooks::updateDofPreview() {}
void SelectionHooks::setEditItemsActive(bool) {}
void SelectionHooks::updateNormals(ModelBase*) {}
void SelectionHooks::updateLargeVertices(ModelBase*) {}

SelectionHooks& selectionHooks() { return *installed; }

void installSelectionHooks(SelectionHooks* hooks) { installed = hooks ? hooks : &defaultHooks; }
