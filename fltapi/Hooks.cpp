#include <fltapi/Hooks.h>

#include <framework/base/UnansweredHook.h>

#include <atomic>

namespace fltapi {

namespace {
LibraryHooks s_defaultHooks;
std::atomic<LibraryHooks*> s_hooks{&s_defaultHooks};
} // namespace

LibraryHooks::~LibraryHooks() = default;
UserData* LibraryHooks::createContractedUserData(PrimNodeRecord&) { return nullptr; }
bool LibraryHooks::isRevertingExternals() const { return false; }
unsigned int LibraryHooks::getTotalExternalSize() const { return 0; }
unsigned int LibraryHooks::getCurrentFrameNumber() const { return 0xFFFFFFFFu; }
std::set<PrimNodeRecord*> LibraryHooks::getInstanceNodes(PrimNodeRecord&) const
{
    zelk::unansweredHook("LibraryHooks::getInstanceNodes");
}
bool LibraryHooks::isClosingModel() const { return false; }
bool LibraryHooks::isSaving() const { return false; }
void LibraryHooks::setRevertingExternals(bool) {}
void LibraryHooks::startExternalCheckTimer(double, void (*)()) {}
void LibraryHooks::stopExternalCheckTimer() {}
void LibraryHooks::removeExternalDisplay(PrimNodeRecord&, const std::vector<Record*>&)
{
    zelk::unansweredHook("LibraryHooks::removeExternalDisplay");
}
void LibraryHooks::unassociateExternals(PrimNodeRecord&) { zelk::unansweredHook("LibraryHooks::unassociateExternals"); }
void LibraryHooks::externalReloaded(PrimNodeRecord&) { zelk::unansweredHook("LibraryHooks::externalReloaded"); }
void LibraryHooks::clearCommandHistory(FltFile&) { zelk::unansweredHook("LibraryHooks::clearCommandHistory"); }

LibraryHooks& libraryHooks() { return *s_hooks.load(); }
void installLibraryHooks(LibraryHooks* hooks) { s_hooks.store(hooks ? hooks : &s_defaultHooks); }

} // namespace fltapi
