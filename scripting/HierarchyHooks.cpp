#include <scripting/HierarchyHooks.h>

#include <framework/base/UnansweredHook.h>

namespace zelk {

namespace {
HierarchyHooks s_defaultHierarchyHooks;
HierarchyHooks* s_hierarchyHooks = &s_defaultHierarchyHooks;
} // namespace

HierarchyHooks::~HierarchyHooks() = default;

void HierarchyHooks::cut() { unansweredHook("HierarchyHooks::cut"); }
void HierarchyHooks::copy() { unansweredHook("HierarchyHooks::copy"); }
void HierarchyHooks::paste() { unansweredHook("HierarchyHooks::paste"); }
void HierarchyHooks::deleteSelection() { unansweredHook("HierarchyHooks::deleteSelection"); }
void HierarchyHooks::setParent() { unansweredHook("HierarchyHooks::setParent"); }
void HierarchyHooks::changeParent() { unansweredHook("HierarchyHooks::changeParent"); }
bool HierarchyHooks::shift(int) { unansweredHook("HierarchyHooks::shift"); }

HierarchyHooks& hierarchyHooks() { return *s_hierarchyHooks; }

void installHierarchyHooks(HierarchyHooks* hooks) { s_hierarchyHooks = hooks ? hooks : &s_defaultHierarchyHooks; }

} // namespace zelk
