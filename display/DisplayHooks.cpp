#include <display/DisplayHooks.h>

#include <framework/base/UnansweredHook.h>

#include <atomic>

DisplayHooks::~DisplayHooks() = default;
Sync* DisplayHooks::currentSync() const { return nullptr; }
// Without these answers hiding and LOD states would change no viewport's bit.
std::vector<Viewport*> DisplayHooks::currentViewports() const { zelk::unansweredHook("DisplayHooks::currentViewports"); }
unsigned DisplayHooks::viewportBit(const Viewport*) const { zelk::unansweredHook("DisplayHooks::viewportBit"); }
std::vector<Viewport*> DisplayHooks::viewportsOf(const ModelBase*) const
{
    zelk::unansweredHook("DisplayHooks::viewportsOf");
}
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
