#include <support/TestHooks.h>

namespace {
zelktest::TestSelectionHooks hooks;
const bool installed = zelktest::installBeforeEachTest<SelectionHooks, selectionHooks, installSelectionHooks>(&hooks);
} // namespace

void zelktest::installTestSelectionHooks() { installSelectionHooks(&hooks); }
