// Small checks for tests of views that show pictures and of work that finishes later.
#pragma once

#include <functional>

#include "platform/ui/testing/UiTesting.h"

namespace uitest {

// 0xRRGGBB colours that are clearly red or clearly blue after scaling and colour conversion.
inline bool reddish(unsigned rgb) {
    return ((rgb >> 16) & 0xFF) > 200 && (rgb & 0xFF) < 60;
}
inline bool bluish(unsigned rgb) {
    return (rgb & 0xFF) > 200 && ((rgb >> 16) & 0xFF) < 60;
}

// Runs events until done() holds or the time is up; what done() says at the end.
inline bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    for (int i = 0; i < ms / 10 && !done(); ++i)
        ui::testing::wait(10);
    return done();
}

} // namespace uitest
