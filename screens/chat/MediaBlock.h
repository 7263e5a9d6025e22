// The media part of a chat bubble (picture, map, card, voice note, clip): where the media bubble,
// its picture and its labels go, what a missing file shows, and what the rest of the row's layout
// reads back (the y after the block and the bubble height measure). Pure, like BubbleLayout.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/Geometry.h"

namespace zavrel::screens::chat {

enum class MediaBlockKind { Image, Location, Card, Audio, Video };
// What a tap on the media bubble does.
enum class MediaTap { PlayImage, MapViewZoom, ClickVcard, PlayAudio, PlayMovie };

// The placeholder of a missing file, the map and card icons and the clip's play button.
constexpr const char* kDownloadWaitingImage = "download_waiting.png";
constexpr const char* kMapIconImage = "map_icon.png";
constexpr const char* kVcardIconImage = "vcard_icon.png";
constexpr const char* kVideoStartImage = "video_start_48.png";
// The placeholder's size (its picture's size).
constexpr ui::Size kPlaceholderSize{100, 100};

struct MediaBlockInput {
    int kind = 0; // body kind bits
    bool left = false;
    bool editing = false;
    bool failureMarker = false;
    double tableWidth = 320;
    double currentY = 0;
    std::string caption;           // the message text (pictures and clips)
    bool hasLocalPath = true;      // false: the message names no local file at all
    bool filePresent = false;      // the local file exists
    ui::Size thumbnail;            // the stored thumbnail's size, when there is one
    double audioDuration = 0;      // seconds, read from a present voice note
    std::optional<int> audioCount; // while the note plays: the seconds left, shown instead
    bool audioPlaying = false;
    std::string cardName; // a present card's name and number
    std::string cardNumber;
    bool cardHasPicture = false;
};

struct MediaBlockLayout {
    MediaBlockKind kind = MediaBlockKind::Image;
    MediaTap tap = MediaTap::PlayImage;
    ui::Rect bubble; // in the row
    // Inside the bubble.
    std::optional<ui::Rect> picture;
    std::string pictureName; // a named image; empty: the thumbnail (or the card's picture)
    bool startsDownload = false;
    std::optional<ui::Rect> caption;
    std::string captionText;
    std::optional<ui::Rect> playButton; // a clip's play button, inside the picture
    std::optional<ui::Rect> audioButton;
    std::optional<ui::Rect> audioSeconds;
    std::string audioText;     // "mm:ss"
    bool audioPlaying = false; // the button shows stop
    std::optional<ui::Rect> nameLabel, numberLabel;
    std::string nameText, numberText;
    bool textTakenAsCaption = false; // the text bubble then gets an empty text
    double nextY = 0;                // the current y after the block
    double measure = 0;              // B, the bubble height measure of the failure button
    bool isVideoWithoutFrame = false;
};

// Blocks are tried in this order: image, location, card, then voice note or else clip. None without
// one of those kind bits.
std::optional<MediaBlockKind> mediaBlockKind(int kind);
// `captionMeasure` measures a caption (system font 12) within a width.
std::optional<MediaBlockLayout>
layoutMediaBlock(const MediaBlockInput& in,
                 const std::function<ui::Size(const std::string&, double)>& captionMeasure);

// Right-side x of a block of content width c.
double rightMediaX(double tableWidth, double contentWidth, bool editing, bool failureMarker);
// Left-side media x.
double leftMediaX(bool editing);
// "%02i:%02i" of the voice note's whole seconds (duration + 0.5, truncated).
std::string audioCountText(double duration);

// A clip's first frame shrunk to the thumbnail height: taller than 120 becomes (120 w / h) x 120;
// a clip with no frame gets the placeholder's size, so its bubble is never empty.
ui::Size videoThumbnailSize(ui::Size frame);

} // namespace zavrel::screens::chat
