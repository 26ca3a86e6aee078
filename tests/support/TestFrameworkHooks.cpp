#include <support/TestHooks.h>

namespace {
zelktest::TestFrameworkHooks hooks;
const bool installed =
    zelktest::installBeforeEachTest<zelk::FrameworkHooks, zelk::frameworkHooks, zelk::installFrameworkHooks>(&hooks);
zelktest::TestToolHost host;
const bool hostInstalled =
    zelktest::installBeforeEachTest<zelk::ToolHost, zelk::toolHost, zelk::installToolHost>(&host);
} // namespace

void zelktest::installTestToolHost() { zelk::installToolHost(&host); }
