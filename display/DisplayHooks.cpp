#include <display/DisplayHooks.h>

#include <framework/base/UnansweredHook.h>

#include <atomic>

DisplayHooks::~DisplayHooks() = default;
Sync* DisplayHooks::currentSync() const { zelk::unansweredHook("DisplayHooks::currentSync"); }
std::vector<Viewport*> DisplayHooks::currentViewports() const { zelk::unansweredHook("DisplayHooks::currentViewports"); }
unsigned DisplayHooks::viewportBit(const Viewport*) const { zelk::unansweredHook("DisplayHooks::viewportBit"); }
std::vector<Viewport*> DisplayHooks::viewportsOf(const ModelBase*) const
{
    zelk::unansweredHook("DisplayHooks::viewportsOf");
}
void DisplayHooks::rebuildHierarchyView(ModelBase*) { zelk::unansweredHook("DisplayHooks::rebuildHierarchyView"); }
void DisplayHooks::refreshHierarchyViewStates(ModelBase*)
{
    zelk::unansweredHook("DisplayHooks::refreshHierarchyViewStates");
}
void DisplayHooks::updateTextureLayers() { zelk::unansweredHook("DisplayHooks::updateTextureLayers"); }
void DisplayHooks::displayRebuilt(ModelBase*) { zelk::unansweredHook("DisplayHooks::displayRebuilt"); }
void DisplayHooks::updateSelectionList(ModelBase*) { zelk::unansweredHook("DisplayHooks::updateSelectionList"); }

namespace {
DisplayHooks s_defaultHooks;
std::atomic<DisplayHooks*> s_hooks{&s_defaultHooks};
} // namespace

DisplayHooks& displayHooks() { return *s_hooks.load(); }
void installDisplayHooks(DisplayHooks* hooks) { s_hooks.store(hooks ? hooks : &s_defaultHooks); }
