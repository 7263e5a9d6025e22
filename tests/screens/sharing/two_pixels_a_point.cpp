// Linked into a test program whose screen has two pixels a point. Set before main makes the Qt
// application, which reads it once; a scale already chosen by the person running the tests stays.
#include <cstdlib>

namespace {
[[maybe_unused]] const bool kTwoPixelsAPoint = setenv("QT_SCALE_FACTOR", "2", 0) == 0;
} // namespace
