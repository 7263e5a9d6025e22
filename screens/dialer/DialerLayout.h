// Frames of the dialer's two pages, computed from the size of the page: the status strip, the number
// field, the twelve keys and the action row of the key pad, and the header and table of the recents
// page.
#pragma once

#include <array>

#include "platform/ui/Geometry.h"

namespace zavrel::dialer {

struct NumpadLayout {
    ui::Rect viewStatus, labelStatus, activityIndicator, loginStatus;
    ui::Rect labelNumber, btnRecent;
    std::array<ui::Rect, 12> keys; // tags 1-9, then star (10), 0, hash (11) in reading order
    std::array<int, 12> keyTags;
    std::array<ui::Rect, 4> actions; // message (14), audio call (12), video call (15), backspace (13)
    std::array<int, 4> actionTags;
    ui::Rect pageControl;
};

NumpadLayout numpadLayout(ui::Size page);

struct RecentsHeaderLayout {
    ui::Rect header, backNumpadBtn, backBtn, segmentedControl, clearBtn, table;
};

RecentsHeaderLayout recentsHeaderLayout(ui::Size page);

} // namespace zavrel::dialer
