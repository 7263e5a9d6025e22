// Where the bubbles of a contact field and its entry go: bubbles left to right, 4 points apart, a new
// line when one does not fit; the entry after the last bubble when 134 points remain, else on the next
// line; the field grows to at most two lines and scrolls beyond.
#pragma once

#include <vector>

#include "platform/ui/Geometry.h"

namespace zavrel::meetings {

struct BubbleLayoutInput {
    std::vector<ui::Size> bubbles; // each bubble's own size, in order
    double width = 320;            // the field's width
    double lineHeight = 0;         // one line: a sample bubble's height + 8
    double padding = 5;            // top and bottom
    bool limitToOne = false;       // one bubble at most: then no entry
};

struct BubbleLayoutResult {
    std::vector<ui::Rect> bubbles;
    ui::Rect entry;
    bool entryHidden = false;
    int entryLine = 0;
    double contentHeight = 0; // the scrolled content
    double fieldHeight = 0;   // the field itself: two lines at most
};

BubbleLayoutResult layoutBubbles(const BubbleLayoutInput& in);

} // namespace zavrel::meetings
