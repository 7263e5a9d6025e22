// Sizes, places and colours of the call pages, in points of the 320 x 568 window.
#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace zavrel::call::style {

inline constexpr double kScreenWidth = 320;
inline constexpr double kPageHeight = 568; // conference pages are windows of the full height

// Audio page.
inline const ui::Rect kAudioTop{0, 0, 320, 176};
inline const ui::Rect kAudioAvatar{115, 28, 90, 90};
inline const ui::Rect kAudioRemoteParty{10, 124, 300, 24};
inline const ui::Rect kAudioStatus{10, 148, 300, 20};
inline const ui::Rect kAudioTimer{210, 148, 100, 20};
inline const ui::Rect kAudioCenter{15, 186, 290, 284};
inline const ui::Rect kAudioBottomTall{0, 486, 320, 82}; // outgoing calls on the 568-point screen
inline const ui::Rect kAudioBottom{0, 478, 320, 90};
inline constexpr double kBottomButtonY = 14;
inline constexpr double kBottomButtonHeight = 52;
inline constexpr double kBottomPadding = 20; // x of the hang-up button when the view loads
// The unseen-message badge sits on the Message glyph's upper right corner.
inline constexpr double kAudioBadgeSide = 30;
inline constexpr double kAudioBadgeRadius = 30;
inline constexpr double kAvatarRadius = 20;
inline constexpr double kAvatarBorder = 3;
inline constexpr double kButtonBorder = 2;
// Option cells: three columns, two rows in the centre panel.
inline constexpr double kOptionWidth = 290.0 / 3;
inline constexpr double kOptionHeight = 110;
inline constexpr double kOptionIcon = 44;
// Keypad keys: three columns, four rows.
inline constexpr double kKeyWidth = 290.0 / 3;
inline constexpr double kKeyHeight = 71;

inline constexpr ui::Color kPageBackground = ui::Color::rgb(38, 44, 54);
inline constexpr ui::Color kHangUpRed = ui::Color::rgb(214, 48, 49);
inline constexpr ui::Color kAcceptGreen = ui::Color::rgb(46, 160, 67);
inline constexpr ui::Color kBorderGray = ui::Color::gray();
inline constexpr ui::Color kSelectedTint = ui::Color::rgb(90, 170, 250);

// Video page.
inline const ui::Rect kVideoTop{0, 0, 320, 150};
inline const ui::Rect kVideoAvatar{20, 40, 70, 70};
inline const ui::Rect kVideoRemoteParty{104, 48, 206, 26};
inline const ui::Rect kVideoStatus{104, 78, 206, 22};
inline const ui::Rect kVideoLocal{222, 70, 88, 118};
inline const ui::Rect kVideoTopbar{0, 0, 320, 44};
inline const ui::Rect kVideoToolbar{0, 0, 320, 100}; // placed at the bottom by showBottomView
inline const ui::Rect kVideoPickHangUp{0, 0, 320, 90};
inline constexpr double kToolSlot = 44;
inline constexpr double kVideoLocalBorder = 2;
inline constexpr double kVideoBadgeOffset = 29;
inline constexpr double kVideoBadgeSide = 15;
inline constexpr double kToolbarHideSeconds = 10.0;
inline constexpr double kMinZoom = 1.0;
inline constexpr double kMaxZoom = 5.0;

// Calls close this long after they ended.
inline constexpr double kCloseAfterEndSeconds = 1.5;
// A notice of the monitor (media proxy not there) shows this long, as the longer failure messages.
inline constexpr double kNoticeSeconds = 3.0;

} // namespace zavrel::call::style
