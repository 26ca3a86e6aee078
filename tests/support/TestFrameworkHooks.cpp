#include <support/TestHooks.h>

namespace {
zelktest::TestFrameworkHooks hooks;
const bool installed =
    zelktest::installBeforeEachTest<zelk::FrameworkHooks, zelk::frameworkHooks, zelk::installFrameworkHooks>(&hooks);
} // namespace
