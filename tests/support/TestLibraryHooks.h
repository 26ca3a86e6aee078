// -*- c++ -*-
// The record library's test answers, on their own: the fuzzers' and benches'
// harnesses use them without the test runner (see TestHooks.h for the other layers).
#ifndef ZELK_TESTS_TESTLIBRARYHOOKS
#define ZELK_TESTS_TESTLIBRARYHOOKS 1

#include <fltapi/Hooks.h>

#include <set>
#include <vector>

namespace zelktest {

/// A run without a display, documents or event loop: no user data, nothing is
/// reverted, closed or saved, no frame keys the world-matrix cache, no timer (tests
/// call the external check's tick themselves) and no display to tell.
class TestLibraryHooks : public fltapi::LibraryHooks
{
public:
    fltapi::UserData* createContractedUserData(fltapi::PrimNodeRecord&) override { return nullptr; }
    bool isRevertingExternals() const override { return false; }
    unsigned int getTotalExternalSize() const override { return 0; }
    unsigned int getCurrentFrameNumber() const override { return 0xFFFFFFFFu; }
    std::set<fltapi::PrimNodeRecord*> getInstanceNodes(fltapi::PrimNodeRecord&) const override { return {}; }
    bool isClosingModel() const override { return false; }
    bool isSaving() const override { return false; }
    void setRevertingExternals(bool) override {}
    void startExternalCheckTimer(double, void (*)()) override {}
    void removeExternalDisplay(fltapi::PrimNodeRecord&, const std::vector<fltapi::Record*>&) override {}
    void unassociateExternals(fltapi::PrimNodeRecord&) override {}
    void externalReloaded(fltapi::PrimNodeRecord&) override {}
    void clearCommandHistory(fltapi::FltFile&) override {}
};

/// The record library's test hooks, installed again.
void installTestLibraryHooks();

} // namespace zelktest

#endif
