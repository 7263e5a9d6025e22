#include "screens/dialer/DialerLayout.h"

#include <algorithm>

namespace zavrel::dialer {

namespace {
constexpr double kMargin = 10;
constexpr double kGap = 8;
constexpr double kStatusHeight = 32;
constexpr double kFieldHeight = 48;
constexpr double kPageControlBand = 24;
} // namespace

NumpadLayout numpadLayout(ui::Size page) {
    NumpadLayout l;
    const double w = page.width, h = page.height;
    l.viewStatus = {0, 0, w, kStatusHeight};
    l.labelStatus = {kMargin, 0, w - 130, kStatusHeight};
    l.activityIndicator = {w - 96, 6, 20, 20};
    l.loginStatus = {w - 61, 1, 51, 31};
    const double fieldY = kStatusHeight + kGap;
    l.labelNumber = {kMargin, fieldY, w - 2 * kMargin - 48, kFieldHeight};
    l.btnRecent = {w - kMargin - 44, fieldY + 2, 44, 44};

    // Four rows of keys and one of actions share what is left above the page control.
    const double top = fieldY + kFieldHeight + kGap;
    const double bottom = h - kPageControlBand;
    const double rowPitch = std::max(0.0, (bottom - top) / 5);
    const double keyHeight = std::max(0.0, rowPitch - kGap);
    const double keyWidth = (w - 2 * kMargin - 2 * kGap) / 3;
    static constexpr std::array<int, 12> kTags = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 11};
    l.keyTags = kTags;
    for (size_t i = 0; i < 12; ++i) {
        const double x = kMargin + double(i % 3) * (keyWidth + kGap);
        const double y = top + double(i / 3) * rowPitch;
        l.keys[i] = {x, y, keyWidth, keyHeight};
    }
    const double actionWidth = (w - 2 * kMargin - 3 * kGap) / 4;
    l.actionTags = {14, 12, 15, 13};
    for (size_t i = 0; i < 4; ++i)
        l.actions[i] = {kMargin + double(i) * (actionWidth + kGap), top + 4 * rowPitch, actionWidth,
                        keyHeight};
    l.pageControl = {150, h - 22, 20, 20};
    return l;
}

RecentsHeaderLayout recentsHeaderLayout(ui::Size page) {
    RecentsHeaderLayout l;
    const double w = page.width, h = page.height;
    l.header = {0, 0, w, 44};
    l.backNumpadBtn = {4, 7, 70, 30};
    l.backBtn = {4, 7, 70, 30};
    l.segmentedControl = {w / 2 - 65, 7, 130, 30};
    l.clearBtn = {w - 74, 7, 70, 30};
    l.table = {0, 44, w, std::max(0.0, h - 44 - kPageControlBand)};
    return l;
}

} // namespace zavrel::dialer
