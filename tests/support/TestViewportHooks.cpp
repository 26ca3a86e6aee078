#include <support/TestHooks.h>

namespace {
zelktest::TestViewportHooks hooks;
const bool installed = zelktest::installBeforeEachTest<ViewportHooks, viewportHooks, installViewportHooks>(&hooks);
} // namespace

void zelktest::installTestViewportHooks() { installViewportHooks(&hooks); }
