#include <display/DisplayHooks>

#include <atomic>

DisplayHooks::~DisplayHooks() = default;
Sync* DisplayHooks::currentSync() const { return nullptr; }
std::vector<Viewport*> DisplayHooks::currentViewports() const { return {}; }
unsigned DisplayHooks::viewportBit(const Viewport*) const { return 0; }
std::vector<Viewport*> DisplayHooks::viewportsOf(const ModelBase*) const { return currentViewports(); }
void DisplayHooks::rebuildHierarchyView(ModelBase*) {}
void DisplayHooks::refreshHierarchyViewStates(ModelBase*) {}
void DisplayHooks::updateTextureLayers() {}
void DisplayHooks::displayRebuilt(ModelBase*) {}
void DisplayHooks::updateSelectionList(ModelBase*) {}

namespace {
DisplayHooks s_defaultHooks;
std::atomic<DisplayHooks*> s_hooks{&s_defaultHooks};
} // namespace

DisplayHooks& displayHooks() { return *s_hooks.load(); }
void installDisplayHooks(DisplayHooks* hooks) { s_hooks.store(hooks ? hooks : &s_defaultHooks); }
