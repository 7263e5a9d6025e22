/*
 * Places bubbles from left to right in lines, wrapping when one does not fit, then puts the text
 * entry after the last bubble or on a line of its own. Heights follow from the entry's line.
 */
#include "screens/meetings/BubbleLayout.h"

#include <algorithm>

namespace zavrel::meetings {

BubbleLayoutResult layoutBubbles(const BubbleLayoutInput& in) {
    BubbleLayoutResult out;
    int line = 0;
    for (size_t i = 0; i < in.bubbles.size(); ++i) {
        const ui::Size size = in.bubbles[i];
        ui::Rect frame(2, in.padding + 4, size.width, size.height);
        if (i > 0) {
            const ui::Rect& previous = out.bubbles.back();
            // With width 300 and bubbles 100 wide, the second starts at x = 106; the third would
            // leave -10, so it wraps to x = 2.
            if (in.width - previous.x() - previous.width() - (size.width + 4) >= 0) {
                frame = ui::Rect(previous.x() + previous.width() + 4, previous.y(), size.width, size.height);
            } else {
                ++line;
                frame = ui::Rect(2, line * in.lineHeight + 4 + in.padding, size.width, size.height);
            }
        }
        out.bubbles.push_back(frame);
    }
    const double entryHeight = in.lineHeight - 8;
    double entryX = 2, entryWidth = in.width - 4;
    int entryLine = 0;
    if (!out.bubbles.empty()) {
        const ui::Rect& last = out.bubbles.back();
        // The entry shares the line only if 134 units remain after the last bubble.
        if (in.width - last.x() - last.width() - 134 >= 0) {
            entryX = last.x() + last.width() + 2;
            entryWidth = in.width - entryX;
            entryLine = line;
        } else {
            entryLine = line + 1;
        }
    }
    // The height then counts a single line.
    if (in.limitToOne && !out.bubbles.empty()) {
        out.entryHidden = true;
        entryLine = 0;
    }
    const double centreY = entryLine * in.lineHeight + in.lineHeight / 2 + 4 + in.padding;
    out.entry = ui::Rect(entryX, centreY - entryHeight / 2, entryWidth, entryHeight);
    out.entryLine = entryLine;
    out.contentHeight = (entryLine + 1) * in.lineHeight + 2 * in.padding;
    // The visible field stops growing at two lines, while contentHeight keeps the full height.
    out.fieldHeight = std::min(out.contentHeight, 2 * in.lineHeight + 2 * in.padding);
    return out;
}

} // namespace zavrel::meetings
