#include <fltapi/Hooks.h>

#include <framework/base/UnansweredHook.h>

#include <atomic>

namespace fltapi {

namespace {
LibraryHooks s_defaultHooks;
std::atomic<LibraryHooks*> s_hooks{&s_defaultHooks};
} // namespace

LibraryHooks::~LibraryHooks() = default;
UserData* LibraryHooks::createContractedUserData(PrimNodeRecord&)
{
    zelk::unansweredHook("LibraryHooks::createContractedUserData");
}
bool LibraryHooks::isRevertingExternals() const { zelk::unansweredHook("LibraryHooks::isRevertingExternals"); }
unsigned int LibraryHooks::getTotalExternalSize() const { zelk::unansweredHook("LibraryHooks::getTotalExternalSize"); }
unsigned int LibraryHooks::getCurrentFrameNumber() const { zelk::unansweredHook("LibraryHooks::getCurrentFrameNumber"); }
std::set<PrimNodeRecord*> LibraryHooks::getInstanceNodes(PrimNodeRecord&) const
{
    zelk::unansweredHook("LibraryHooks::getInstanceNodes");
}
bool LibraryHooks::isClosingModel() const { zelk::unansweredHook("LibraryHooks::isClosingModel"); }
bool LibraryHooks::isSaving() const { zelk::unansweredHook("LibraryHooks::isSaving"); }
void LibraryHooks::setRevertingExternals(bool) { zelk::unansweredHook("LibraryHooks::setRevertingExternals"); }
void LibraryHooks::startExternalCheckTimer(double, void (*)()) { zelk::unansweredHook("LibraryHooks::startExternalCheckTimer"); }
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
