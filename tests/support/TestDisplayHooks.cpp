#include <support/TestHooks.h>

namespace {
zelktest::TestDisplayHooks hooks;
const bool installed = zelktest::installBeforeEachTest<DisplayHooks, displayHooks, installDisplayHooks>(&hooks);
} // namespace

void zelktest::installTestDisplayHooks() { installDisplayHooks(&hooks); }
