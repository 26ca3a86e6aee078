#include <support/TestHooks.h>

namespace {
zelktest::TestDisplayHooks hooks;
const bool installed = zelktest::installBeforeEachTest<DisplayHooks, displayHooks, installDisplayHooks>(&hooks);
zelktest::TestDofPreviewHooks dofPreviewHooks;
const bool dofPreviewInstalled =
    zelktest::installBeforeEachTest<DofPreview::Hooks, DofPreview::hooks, DofPreview::installHooks>(&dofPreviewHooks);
} // namespace

void zelktest::installTestDisplayHooks() { installDisplayHooks(&hooks); }
void zelktest::installTestDofPreviewHooks() { DofPreview::installHooks(&dofPreviewHooks); }
