#include <support/TestHooks.h>

namespace {
zelktest::TestToolHost host;
const bool installed = zelktest::installBeforeEachTest<zelk::ToolHost, zelk::toolHost, zelk::installToolHost>(&host);
} // namespace

void zelktest::installTestToolHost() { zelk::installToolHost(&host); }
