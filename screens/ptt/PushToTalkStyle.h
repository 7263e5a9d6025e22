// The push-to-talk screen's numbers, in points on the 320 x 568 window.
#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace zavrel::ptt::style {

inline constexpr double kScreenWidth = 320;
inline constexpr double kScreenHeight = 568;
// The hold-to-talk button: 190 points, centred 110 points below the middle; the ring around it.
inline constexpr double kButtonSide = 190;
inline constexpr double kButtonBelowMiddle = 110;
inline constexpr double kRingRadius = 100;
inline constexpr double kRingWidth = 10;
inline constexpr double kMinimumPress = 0.2;
inline const ui::Point kButtonCentre{kScreenWidth / 2, kScreenHeight / 2 + kButtonBelowMiddle};
inline const ui::Rect kButtonFrame{kButtonCentre.x - kButtonSide / 2, kButtonCentre.y - kButtonSide / 2,
                                   kButtonSide, kButtonSide};
// The level bar along the bottom, the chairman caption 35 points above it.
inline const ui::Rect kLevelBarFrame{0, 530, 320, 38};
inline const ui::Rect kAdminCaptionFrame{0, 530 - 35, 320, 15};
// The interface file's own places (the screen's top: quit, count, hide; the status line; the member
// grid; the talk time above the button).
inline const ui::Rect kBackFrame{12, 28, 50, 50};
inline const ui::Rect kAudioFrame{258, 28, 50, 50};
inline const ui::Rect kNumberFrame{70, 30, 180, 28};
inline const ui::Rect kNumberCaptionFrame{70, 56, 180, 18};
inline const ui::Rect kStatusFrame{0, 88, 320, 21};
inline const ui::Rect kGridFrame{5, 116, 310, 120};
inline const ui::Rect kTimeFrame{0, 256, 320, 30};
inline constexpr double kSmallButtonRadius = 25;
// Grid cells: the avatar with its name under it.
inline const ui::Size kCellSize{70, 96};
inline constexpr double kAvatarSide = 50;
inline constexpr double kAvatarRadius = 25;

inline ui::Color topColor() {
    return ui::Color(1.0, 0.7843, 0.5882);
}
inline ui::Color bottomColor() {
    return ui::Color(0.9647, 0.1843, 0.1608);
}
inline ui::Color timeColor() {
    return ui::Color(1.0, 0.343, 0.343);
}
inline ui::Color countColor() {
    return ui::Color(0.0, 0.0, 1.0);
}

} // namespace zavrel::ptt::style
