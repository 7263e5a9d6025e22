// The chat screens' numbers: bubble margins, the emoticon grid and the chats-list row, in points.
#pragma once

#include "platform/ui/Font.h"

namespace zavrel::screens::chat::style {

// Message bubble.
constexpr double avatarSide = 48;
constexpr double dateHeaderHeight = 21; // the date header's band above every message
constexpr double dateShift = 10;        // extra drop while the date header shows
constexpr double shortTextDrop = 20;    // a label of at most shortTextHeight is drawn this much lower
constexpr double shortTextHeight = 44;
constexpr double textMargin = 50; // table width less this and the side margin is the text limit
constexpr double sideMargin = 65;
constexpr double accessoryMargin = 135; // with an "Agree" button beside the text
constexpr double failedSide = 24;
// The failure marker keeps this far from the row's right edge: flush with it, its circle was cut.
constexpr double failedInset = 4;
constexpr double editingShift = 20;
constexpr double lineHeight = 20; // the avatar's party line and the time line
inline ui::Font textFont() {
    return ui::Font::systemFont(15);
}

// Emoticon text.
constexpr double emoticonWrapWidth = 270;
constexpr double emoticonRowHeight = 19;
constexpr double emoticonSide = 18;
constexpr double emoticonOriginX = 5;
constexpr double emoticonOriginY = 7;

// Chats list row.
constexpr double chatRowHeight = 60;
constexpr double badgeSide = 30;

} // namespace zavrel::screens::chat::style
