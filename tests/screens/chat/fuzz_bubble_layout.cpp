// Lays out arbitrary bodies: every frame stays inside the row and the table, whatever the text,
// status and kind.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "screens/chat/BubbleLayout.h"

namespace chat = zavrel::screens::chat;

namespace {

// 8 points a byte on lines of 20, wrapped at the limit.
ui::Size eightWide(const std::string& text, double maxWidth) {
    // A width of 0 or less as limit means no wrapping. With 50 bytes and a limit of 320, the width
    // is 400, 400 / 320 rounds up to 2 lines, and the size is 320 by 40.
    const double width = 8.0 * static_cast<double>(text.size());
    if (width == 0) return {0, 0};
    if (maxWidth > 0 && width > maxWidth) return {maxWidth, 20 * std::ceil(width / maxWidth)};
    return {width, 20};
}

// Checks the right and bottom edges, with 1e-9 allowed for rounding. A part the layout left out
// has no frame and passes.
void inside(const std::optional<ui::Rect>& r, double height, double width) {
    if (!r) return;
    if (r->y() + r->height() > height + 1e-9 || r->x() + r->width() > width + 1e-9) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Four bytes steer the fields and the rest is the text, which may be empty.
    if (size < 4) return 0;
    chat::BubbleMessage m;
    const int statuses[] = {0, 1, 2, 4, 8, 16, 32, 64, 128};
    m.status = statuses[data[0] % 9];
    m.messageStatus = data[1] % 9;
    // Kind takes 13 bits, 0 to 8191: 255 shifted by 5 is 8160, plus 31. The upper three bits of
    // data[3] steer the date, the command value and the group flag.
    m.kind = (data[2] << 5) | (data[3] & 0x1F);
    m.showDate = data[3] & 0x80;
    m.text.assign(reinterpret_cast<const char*>(data) + 4, size - 4);
    m.content = m.text;
    m.cmdKey = "friend";
    m.cmdValue = (data[3] & 0x40) ? "invite" : "accept";
    m.remotePartyDisplayName = m.text.substr(0, 40);
    m.timeText = "10:42";
    chat::BubbleFlags flags;
    flags.groupChat = data[3] & 0x20;
    flags.editing = data[1] & 0x80;
    const double width = 320;
    const chat::BubbleLayout layout = chat::layoutBubble(m, width, width, flags, eightWide);
    // Written as a negation so that a height that is not a number aborts too.
    if (!(layout.height > 0)) std::abort();
    for (const auto& r : {layout.bubble, layout.avatar, layout.partyLine, layout.timeLine,
                          layout.failedButton, layout.agreeButton, layout.rejoinButton})
        inside(r, layout.height, width);
    return 0;
}
