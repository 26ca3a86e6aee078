#include <support/TestHooks.h>

namespace {
zelktest::TestViewportHooks hooks;
zelktest::TestViewportSelectionHooks testSelectionHooks;
const bool installed = zelktest::installBeforeEachTest<ViewportHooks, viewportHooks, installViewportHooks>(&hooks);
const bool selectionInstalled =
    zelktest::installBeforeEachTest<ViewportSelectionHooks, viewportSelectionHooks, installViewportSelectionHooks>(
        &testSelectionHooks);
} // namespace

void zelktest::installTestViewportHooks() { installViewportHooks(&hooks); }
void zelktest::installTestViewportSelectionHooks() { installViewportSelectionHooks(&testSelectionHooks); }
