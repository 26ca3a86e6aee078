#include <support/TestHooks.h>

namespace {
zelktest::TestScriptHooks testScriptHooks;
zelktest::TestScriptingHooks testScriptingHooks;
const bool scriptInstalled =
    zelktest::installBeforeEachTest<ScriptHooks, scriptHooks, installScriptHooks>(&testScriptHooks);
const bool scriptingInstalled =
    zelktest::installBeforeEachTest<zelk::ScriptingHooks, zelk::scriptingHooks, zelk::installScriptingHooks>(
        &testScriptingHooks);
} // namespace

void zelktest::installTestScriptHooks() { installScriptHooks(&testScriptHooks); }
void zelktest::installTestScriptingHooks() { zelk::installScriptingHooks(&testScriptingHooks); }
