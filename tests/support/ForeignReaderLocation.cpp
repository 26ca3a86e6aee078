// The helper that reads foreign scene files is built beside the program, not beside
// the test programs: point the suites that import at it before any test runs.
#include <plugins/ForeignReader.h>

namespace {
const bool s_located = (zelk::setForeignReaderProgram(ZELKON_READER), true);
} // namespace
