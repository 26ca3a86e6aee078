// Textures are decoded by the reader helper, which is built beside the program, not
// beside the test programs: every suite that reads textures points at it before any
// test runs.
#include <framework/ImageReader.h>

namespace {
const bool s_located = (zelk::setForeignReaderProgram(ZELKON_READER), true);
} // namespace
