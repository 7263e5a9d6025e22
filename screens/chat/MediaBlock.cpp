/*
 * Computes the frames, names and texts of a message's media bubble without touching a view. The
 * body kind picks one block, and the input's file flags then decide between the real content, an
 * icon and a download placeholder. Picture, caption and label frames are relative to the bubble,
 * the play button's to the picture, and the bubble's own to the row. Besides the frames, the
 * result carries the y for whatever follows the block and a height measure.
 */
#include "screens/chat/MediaBlock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "screens/chat/BubbleLayout.h"
#include "screens/chat/ChatStyle.h"

namespace zavrel::screens::chat {

namespace {

constexpr double mediaAdvance = 142;
constexpr double audioAdvance = 70;
constexpr double cardWidth = 100;
constexpr double audioWidth = 80;

} // namespace

double leftMediaX(bool editing) {
    return std::trunc((editing ? 27 : 7) + style::avatarSide + 15);
}

double rightMediaX(double tableWidth, double contentWidth, bool editing, bool failureMarker) {
    // The bubble is placed back from the right edge. In a table 320 wide, a content width of 100
    // gives 320 - 100 - 10 - 12 - 48 - 20 = 130; editing moves that to 110, and a failure marker
    // as well to 86.
    return tableWidth - contentWidth - 10 - 12 - (editing ? 20 : 0) - (failureMarker ? 24 : 0) - 48 - 20;
}

std::string audioCountText(double duration) {
    // Clamping keeps the cast to int defined and the text short, and a non-finite duration counts
    // as 0. 64.6 becomes 65 and reads "01:05"; the upper limit reads "5999:59", as minutes are not
    // carried into hours.
    const double clamped = std::isfinite(duration) ? std::clamp(duration, 0.0, 359999.0) : 0.0;
    const int count = int(clamped + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%02i:%02i", count / 60, count % 60);
    return text;
}

ui::Size videoThumbnailSize(ui::Size frame) {
    // Written as !(x > 0) so that NaN also takes the placeholder size. A 640 x 480 frame becomes
    // 160 x 120, while one no taller than 120 is returned unchanged, however wide.
    if (!(frame.width > 0) || !(frame.height > 0)) return kPlaceholderSize;
    if (frame.height > 120) return ui::Size{120 * frame.width / frame.height, 120};
    return frame;
}

std::optional<MediaBlockKind> mediaBlockKind(int kind) {
    // The bits may be combined, and the first match wins: a kind with both the image and audio
    // bits is laid out as an image.
    if (kind & body_kind::image) return MediaBlockKind::Image;
    if (kind & body_kind::location) return MediaBlockKind::Location;
    if (kind & body_kind::vcard) return MediaBlockKind::Card;
    if (kind & body_kind::audio) return MediaBlockKind::Audio;
    if (kind & body_kind::video) return MediaBlockKind::Video;
    return std::nullopt;
}

std::optional<MediaBlockLayout>
layoutMediaBlock(const MediaBlockInput& in,
                 const std::function<ui::Size(const std::string&, double)>& captionMeasure) {
    const auto kind = mediaBlockKind(in.kind);
    if (!kind) return std::nullopt;
    MediaBlockLayout out;
    out.kind = *kind;
    const double t = std::trunc(in.currentY + 5);
    const auto x = [&](double contentWidth) {
        return in.left ? leftMediaX(in.editing)
                       : rightMediaX(in.tableWidth, contentWidth, in.editing, in.failureMarker);
    };
    // The picture's x inside the bubble: the bubble's tail is on the other side.
    const double pictureX = in.left ? 14 : 10;
    // Names the waiting picture and asks for the download. Card and audio blocks ignore the
    // returned size, since their picture frames are fixed.
    const auto placeholder = [&] {
        out.pictureName = kDownloadWaitingImage;
        out.startsDownload = true;
        return kPlaceholderSize;
    };

    switch (*kind) {
    case MediaBlockKind::Image:
    case MediaBlockKind::Location:
    case MediaBlockKind::Video: {
        ui::Size picture;
        // A location that names no local file shows the map icon and starts no download. One that
        // names a file that is absent falls through to the placeholder.
        if (*kind == MediaBlockKind::Location && !in.hasLocalPath) {
            out.pictureName = kMapIconImage;
            picture = ui::Size{120, 120};
        } else if (in.filePresent) {
            picture = *kind == MediaBlockKind::Video ? videoThumbnailSize(in.thumbnail) : in.thumbnail;
            // The clip is on disk but has no usable frame, so the waiting picture is shown without
            // startsDownload being set.
            out.isVideoWithoutFrame = *kind == MediaBlockKind::Video && !(in.thumbnail.height > 0);
            if (out.isVideoWithoutFrame) out.pictureName = kDownloadWaitingImage;
        } else {
            picture = placeholder();
        }
        const double pw = picture.width, ph = picture.height;
        out.tap = *kind == MediaBlockKind::Image      ? MediaTap::PlayImage
                  : *kind == MediaBlockKind::Location ? MediaTap::MapViewZoom
                                                      : MediaTap::PlayMovie;
        // For a 100 x 100 picture at currentY 0, t is 5, so the bubble starts at y -5 and is 122 x
        // 138; measure becomes 128 and nextY 147.
        out.bubble = ui::Rect(x(pw), t - 10, pw + 22, ph + 38);
        out.picture = ui::Rect(pictureX, 14, pw, ph);
        if (*kind != MediaBlockKind::Location && !in.caption.empty()) {
            // The caption wraps at the picture's width and begins at its lower edge. With a
            // picture 120 high and text 30 high, the caption takes 40 and the bubble grows from
            // 158 to 198.
            const ui::Size text = captionMeasure(in.caption, pw);
            out.caption = ui::Rect(pictureX, 14 + ph, pw, text.height + 10);
            out.captionText = in.caption;
            out.textTakenAsCaption = true;
            out.bubble.size.height = ph + 38 + out.caption->height();
        }
        // Centred in the picture's own coordinates: for 160 x 120 the button starts at (56, 36).
        if (*kind == MediaBlockKind::Video && in.filePresent)
            out.playButton = ui::Rect(std::trunc((pw - 48) * 0.5), std::trunc((ph - 48) * 0.5), 48, 48);
        out.measure = ph + 28;
        out.nextY = t + mediaAdvance;
        break;
    }
    case MediaBlockKind::Card: {
        out.tap = MediaTap::ClickVcard;
        out.bubble = ui::Rect(x(cardWidth), t - 15, 122, 123);
        out.picture = ui::Rect(pictureX, 14, 100, 80);
        // A card has three states: no file named shows the icon, a named but absent file starts a
        // download, and a present one shows its name and number. The frames are the same size in
        // each.
        if (!in.hasLocalPath) {
            out.pictureName = kVcardIconImage;
        } else if (!in.filePresent) {
            placeholder();
        } else {
            out.nameText = in.cardName;
            out.numberText = in.cardNumber.empty() ? std::string("No Number") : in.cardNumber;
            if (!in.cardHasPicture) out.pictureName = kVcardIconImage;
            out.nameLabel = ui::Rect(10, 0, 100, 20);
            out.numberLabel = ui::Rect(10, 88, 100, 20);
        }
        out.measure = 108;
        out.nextY = t + mediaAdvance;
        break;
    }
    case MediaBlockKind::Audio: {
        out.bubble = ui::Rect(x(audioWidth), t - 10, 102, 88);
        // A present note gets a play button and a seconds label but no picture. An absent one gets
        // the placeholder picture, a different tap and a measure of 0.
        if (in.filePresent) {
            out.tap = MediaTap::PlayAudio;
            out.audioButton = ui::Rect(pictureX, 14, 80, 50);
            // The label lies beside the button: from x 85 on the left side, and from -65 on the
            // right side, which puts most of it outside the bubble.
            out.audioSeconds = in.left ? ui::Rect(85, 25, 80, 35) : ui::Rect(-65, 25, 80, 35);
            // While a count is given it replaces the duration, and a negative count shows as zero.
            out.audioText = in.audioCount ? audioCountText(std::max(0, *in.audioCount))
                                          : audioCountText(in.audioDuration);
            out.audioPlaying = in.audioPlaying;
            out.measure = 78;
        } else {
            out.tap = MediaTap::PlayImage;
            placeholder();
            out.picture = ui::Rect(pictureX, 14, 80, 50);
            out.measure = 0;
        }
        out.nextY = t + audioAdvance;
        break;
    }
    }
    return out;
}

} // namespace zavrel::screens::chat
