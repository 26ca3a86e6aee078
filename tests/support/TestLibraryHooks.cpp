#include <support/TestHooks.h>

namespace {
zelktest::TestLibraryHooks hooks;
const bool installed =
    zelktest::installBeforeEachTest<fltapi::LibraryHooks, fltapi::libraryHooks, fltapi::installLibraryHooks>(&hooks);
} // namespace

void zelktest::installTestLibraryHooks() { fltapi::installLibraryHooks(&hooks); }
