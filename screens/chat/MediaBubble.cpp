/*
 * Draws a media bubble from a computed layout and keeps it in step with the message's upload or
 * download. show() discards the previous views, builds the new ones and then joins or starts a
 * transfer, whose callbacks later switch the spinner to a progress ring and its size text. The
 * joined direction and the message id together name the transfer to leave or stop. Joining passes
 * shared_from_this(), so the object must be owned by a shared_ptr. Results are not applied here:
 * the refresh action has the row drawn again.
 */
#include "screens/chat/MediaBubble.h"

#include <map>

#include "platform/ui/CircularProgressView.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "screens/chat/ChatMediaFiles.h"

namespace zavrel::screens::chat {

namespace {

constexpr ui::Color incomingBubble = ui::Color::rgb(229, 229, 234);
constexpr ui::Color outgoingBubble = ui::Color::rgb(214, 240, 192);
constexpr ui::Color pictureBackground = ui::Color::rgb(242, 242, 247);

// The theme glyph standing in for each named picture.
const char* glyphFor(const std::string& name) {
    static const std::map<std::string, const char*> glyphs = {
        {kDownloadWaitingImage, "folder-download-symbolic"},
        {kMapIconImage, "mark-location-symbolic"},
        {kVcardIconImage, "avatar-default-symbolic"},
        {kVideoStartImage, "media-playback-start-symbolic"},
        {"audio_start_48.png", "media-playback-start-symbolic"},
        {"audio_stop_48.png", "media-playback-stop-symbolic"},
    };
    const auto it = glyphs.find(name);
    // A name outside the table still gets a glyph, the missing-image one.
    return it == glyphs.end() ? "image-missing-symbolic" : it->second;
}

std::shared_ptr<ui::Label> makeLabel(const ui::Rect& frame, const std::string& text, const ui::Font& font,
                                     ui::TextAlignment alignment) {
    auto l = std::make_shared<ui::Label>();
    l->setFrame(frame);
    l->setText(text);
    l->setFont(font);
    l->setTextColor(ui::Color::black());
    l->setBackgroundColor(ui::Color::clear());
    l->setTextAlignment(alignment);
    return l;
}

void drop(std::shared_ptr<ui::View> view) {
    if (view) view->removeFromSuperview();
}

} // namespace

ui::Image mediaBubblePicture(const std::string& name, ui::Size size) {
    if (auto named = ui::Image::named(name); !named.isNull()) return named;
    // The glyph takes 45% of the shorter side, but at least 16: a 100 x 100 frame gives 45, and a
    // 30 x 30 one would give 13.5 and so gets 16.
    const double side = std::max(16.0, std::min(size.width, size.height) * 0.45);
    return ui::Image::icon(glyphFor(name), side);
}

MediaBubble::MediaBubble(ui::View& content) : content_(content) {}

// Only the bubble, the failure button and the seconds label need removing, as the other views sit
// inside the bubble. clear() can't be used here: shared_from_this() no longer works once the last
// owner is gone.
MediaBubble::~MediaBubble() {
    // The transfer holds its observers weakly: nothing calls this one once it is gone.
    for (auto* view : {static_cast<ui::View*>(bubble_.get()), static_cast<ui::View*>(failed_.get()),
                       static_cast<ui::View*>(audioSeconds_.get())})
        if (view) view->removeFromSuperview();
}

void MediaBubble::clear() {
    // Leaving needs the id of the message that was joined, so this must run before show() stores
    // the next message.
    if (joined_ && transfers_) transfers_->leave(*joined_, message_.id, shared_from_this());
    joined_.reset();
    drop(bubble_);
    drop(failed_);
    drop(audioSeconds_);
    // Resetting the pointers matters beyond freeing the views: a null bubble_ makes late transfer
    // callbacks return, and a null spinner_ or progress_ makes the next use build one inside the
    // new bubble.
    bubble_.reset();
    failed_.reset();
    play_.reset();
    audioButton_.reset();
    picture_.reset();
    caption_.reset();
    audioSeconds_.reset();
    name_.reset();
    number_.reset();
    size_.reset();
    spinner_.reset();
    progress_.reset();
}

void MediaBubble::show(const MediaBlockLayout& block, const Message& message, const ui::Image& picture,
                       MediaTransfers* transfers, Actions actions) {
    // Must come first, while message_ and transfers_ still describe the old transfer.
    clear();
    message_ = message;
    actions_ = std::move(actions);
    transfers_ = transfers;

    bubble_ = std::make_shared<ui::Button>(block.bubble);
    bubble_->setBackgroundColor(message.left ? incomingBubble : outgoingBubble);
    bubble_->setCornerRadius(14);
    // The handler captures a bare `this`, and so do the other buttons' handlers below. Each action
    // is tested before its call because it may be left empty.
    bubble_->addTarget(
        [this] {
            if (actions_.tap) actions_.tap();
        },
        ui::TouchUpInside | ui::TouchUpOutside);
    content_.addSubview(bubble_);

    if (block.picture) {
        picture_ = std::make_shared<ui::ImageView>();
        picture_->setFrame(*block.picture);
        // With interaction off, touches on the picture reach the bubble button beneath it.
        picture_->setUserInteractionEnabled(false);
        // The layout leaves the name empty when the real picture is to be shown, and its frame
        // then comes from that picture's size or the card's fixed one, so the picture is scaled to
        // fill it. Otherwise a glyph or icon is centred on a plain background, the waiting picture
        // if there is no name.
        if (block.pictureName.empty() && !picture.isNull()) {
            picture_->setImage(picture);
            picture_->setContentMode(ui::ContentMode::ScaleToFill);
        } else {
            picture_->setBackgroundColor(pictureBackground);
            picture_->setImage(mediaBubblePicture(
                block.pictureName.empty() ? std::string(kDownloadWaitingImage) : block.pictureName,
                block.picture->size));
            picture_->setContentMode(ui::ContentMode::Center);
        }
        bubble_->insertSubview(picture_, 0);
    }
    if (block.caption) {
        caption_ =
            makeLabel(*block.caption, block.captionText, ui::Font::systemFont(12), ui::TextAlignment::Center);
        caption_->setNumberOfLines(0);
        bubble_->insertSubview(caption_, 1);
    }
    if (block.playButton && picture_) {
        play_ = std::make_shared<ui::Button>(*block.playButton);
        play_->setImage(mediaBubblePicture(kVideoStartImage, block.playButton->size));
        play_->setBackgroundColor(ui::Color::white(1, 0.6));
        play_->setCornerRadius(24);
        play_->addTarget(
            [this] {
                if (actions_.tap) actions_.tap();
            },
            ui::TouchUpInside);
        // Turned back on because the play button is a subview of the picture and would otherwise
        // receive no touches.
        picture_->setUserInteractionEnabled(true);
        picture_->addSubview(play_);
    }
    if (block.audioButton) {
        audioButton_ = std::make_shared<ui::Button>(*block.audioButton);
        audioButton_->setImage(mediaBubblePicture(
            block.audioPlaying ? "audio_stop_48.png" : "audio_start_48.png", block.audioButton->size));
        audioButton_->addTarget(
            [this] {
                if (actions_.tap) actions_.tap();
            },
            ui::TouchUpInside);
        bubble_->insertSubview(audioButton_, 0);
    }
    if (block.audioSeconds) {
        // Beside the bubble (left of an own one): placed in the row, as views clip their subviews.
        const ui::Rect at = *block.audioSeconds;
        // Bubble coordinates are turned into row coordinates. An own note whose bubble starts at x
        // 150 has its label at 150 - 65 = 85.
        audioSeconds_ =
            makeLabel(ui::Rect(block.bubble.x() + at.x(), block.bubble.y() + at.y(), at.width(), at.height()),
                      block.audioText, ui::Font::boldSystemFont(12), ui::TextAlignment::Center);
        content_.addSubview(audioSeconds_);
    }
    if (block.nameLabel) {
        name_ = makeLabel(*block.nameLabel, block.nameText, ui::Font::boldSystemFont(12),
                          ui::TextAlignment::Center);
        bubble_->insertSubview(name_, 1);
    }
    if (block.numberLabel) {
        number_ = makeLabel(*block.numberLabel, block.numberText, ui::Font::boldSystemFont(12),
                            ui::TextAlignment::Center);
        bubble_->insertSubview(number_, 2);
    }

    // Transfers come after the views because they draw into the bubble and read its size. Without
    // a transfers object, neither a download nor an upload is begun.
    if (transfers_ && block.startsDownload) downloadMedia();
    if (transfers_ && message.startsUpload) uploadMedia();
    // Status 64 is left to downloadMedia, which adds a button that downloads again; both buttons
    // are held in failed_, which has room for one.
    if (message.failedButton && message.status != 64)
        addFailedButton(*message.failedButton, [this] {
            if (actions_.reUpLoad) actions_.reUpLoad();
        });
}

// Updates a playing note in place, so the row need not be rebuilt as the seconds change. It does
// nothing for a block without audio views.
void MediaBubble::showAudio(const std::string& seconds, bool playing) {
    if (audioSeconds_) audioSeconds_->setText(seconds);
    if (audioButton_)
        audioButton_->setImage(mediaBubblePicture(playing ? "audio_stop_48.png" : "audio_start_48.png",
                                                  audioButton_->frame().size));
}

void MediaBubble::addFailedButton(const ui::Rect& frame, const std::function<void()>& action) {
    // Drawn as the row's failure marker, which it covers for an upload.
    failed_ = std::make_shared<ui::Button>(frame);
    if (auto picture = ui::Image::named("smsfail.png"); !picture.isNull()) {
        failed_->setImage(picture);
    } else {
        failed_->setBackgroundColor(ui::Color::red());
        // Half the height as radius makes a square frame a circle: 24 x 24 gets 12.
        failed_->setCornerRadius(frame.height() / 2);
        failed_->setTitle("!");
        failed_->setTitleColor(ui::Color::white());
        failed_->setTitleFont(ui::Font::boldSystemFont(15));
    }
    failed_->addTarget(action, ui::TouchUpInside | ui::TouchUpOutside);
    // Added to the row's content and not to the bubble, so `frame` is in row coordinates.
    content_.addSubview(failed_);
}

// Joins a download already known to the transfers, or else starts one, and shows its state. The
// overlay and label frames are kept because the later callbacks carry only byte counts and have no
// layout to work from.
void MediaBubble::downloadMedia() {
    const ui::Rect overlay = message_.audio ? ui::Rect(12, 10, 82, 68) : ui::Rect(15, 20, 120, 100);
    const ui::Rect label = message_.audio ? ui::Rect(12, 0, 82, 20) : ui::Rect(15, 3, 120, 20);
    const ui::Rect spinner = message_.audio ? ui::Rect(12, 10, 82, 68) : ui::Rect(30, 25, 100, 100);
    const float p = transfers_->progress(TransferDirection::Download, message_.id);
    // Checked before the status, so a download under way shows its progress even when the stored
    // message still has status 64.
    if (p != MediaTransfers::kNone) {
        transfers_->join(TransferDirection::Download, message_.id, shared_from_this());
        joined_ = TransferDirection::Download;
        if (p == MediaTransfers::kQueued)
            showSpinner(spinner);
        else
            showProgress(p, overlay, label);
        overlayFrame_ = overlay;
        labelFrame_ = label;
        return;
    }
    // With this status nothing starts by itself: the user must press the button, which calls
    // reDownLoad.
    if (message_.status == 64) {
        addFailedButton(ui::Rect(0, 0, 24, 24), [this] {
            if (actions_.reDownLoad) actions_.reDownLoad();
        });
        return;
    }
    // The answer has three outcomes: kEnded asks for a redraw and joins nothing, another negative
    // value shows the spinner, and zero or more is the fraction already done.
    const float q = transfers_->start(TransferDirection::Download, message_.id, shared_from_this());
    if (q == MediaTransfers::kEnded) {
        // It ended meanwhile: drawn again from the stored message.
        if (actions_.refresh) actions_.refresh();
        return;
    }
    joined_ = TransferDirection::Download;
    overlayFrame_ = overlay;
    labelFrame_ = label;
    // A negative value is no fraction to draw, so the spinner stands until transferBegan or
    // transferProgressed replaces it.
    if (q < 0)
        showSpinner(spinner);
    else
        showProgress(q, overlay, label);
}

// Works as downloadMedia does, but the frames follow the bubble's real size, caption included. A
// 122 x 138 bubble gets an overlay of 100 x 110 and a label 100 wide. show() must have created the
// bubble before this call.
void MediaBubble::uploadMedia() {
    const ui::Rect b = bubble_->bounds();
    const ui::Rect overlay(10, 14, b.width() - 22, b.height() - 28);
    const ui::Rect label(10, 0, bubble_->frame().width() - 22, 20);
    overlayFrame_ = overlay;
    labelFrame_ = label;
    const float p = transfers_->progress(TransferDirection::Upload, message_.id);
    // An upload already known is joined and not started a second time, so drawing the row again
    // doesn't send the file twice.
    if (p != MediaTransfers::kNone) {
        transfers_->join(TransferDirection::Upload, message_.id, shared_from_this());
        joined_ = TransferDirection::Upload;
        if (p == MediaTransfers::kQueued)
            showSpinner(overlay);
        else
            showProgress(p, overlay, label);
        return;
    }
    // A failed upload waits for the retry sheet.
    if (message_.status == 8) return;
    const float q = transfers_->start(TransferDirection::Upload, message_.id, shared_from_this());
    // The upload ended before it could be joined, so joined_ stays empty and the redraw takes the
    // outcome from the message.
    if (q == MediaTransfers::kEnded) {
        if (actions_.refresh) actions_.refresh();
        return;
    }
    joined_ = TransferDirection::Upload;
    if (q < 0)
        showSpinner(overlay);
    else
        showProgress(q, overlay, label);
}

void MediaBubble::showSpinner(const ui::Rect& frame) {
    // Built once per bubble. Later calls only show it and start it again, so the first frame given
    // is the one it keeps.
    if (!spinner_) {
        spinner_ = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::WhiteLarge);
        spinner_->setColor(ui::Color::darkGray());
        spinner_->setFrame(frame);
        bubble_->insertSubview(spinner_, 1);
    }
    spinner_->setHidden(false);
    spinner_->startAnimating();
}

void MediaBubble::showProgress(float progress, const ui::Rect& overlay, const ui::Rect& label) {
    if (spinner_) {
        spinner_->stopAnimating();
        spinner_->setHidden(true);
    }
    // The ring and the size label are created together, so a non-null progress_ means size_ exists
    // too. The callbacks rely on this when they set the text straight after calling here.
    if (!progress_) {
        progress_ = std::make_shared<ui::CircularProgressView>(overlay);
        progress_->addTarget([this] { cancel(); }, ui::TouchUpInside);
        progress_->startAnimation();
        size_ = makeLabel(label, "", ui::Font::systemFont(10), ui::TextAlignment::Right);
        size_->setTextColor(ui::Color::red());
        // The index is capped at the number of subviews, since inserting past the end is not
        // valid. A bubble holding just its picture gets the ring at 1 and the label at 2; with a
        // spinner as well, they go to 2 and 3.
        bubble_->insertSubview(progress_, std::min<size_t>(2, bubble_->subviews().size()));
        bubble_->insertSubview(size_, std::min<size_t>(3, bubble_->subviews().size()));
    }
    progress_->setFrame(overlay);
    progress_->setProgress(progress);
    progress_->setHidden(false);
    size_->setHidden(false);
}

// Runs when the progress ring is tapped. Without a joined transfer there is nothing to stop.
// joined_ is left set, and the clear() of a following show() leaves the transfer and resets it.
void MediaBubble::cancel() {
    if (!joined_ || !transfers_) return;
    transfers_->stop(*joined_, message_.id);
    if (actions_.refresh) actions_.refresh();
}

void MediaBubble::transferBegan() {
    // A callback may arrive after clear() has dropped the views; drawing would then go through a
    // null bubble.
    if (!bubble_) return;
    showProgress(0, overlayFrame_, labelFrame_);
    // The size text stays empty until the first progress callback brings byte counts.
    size_->setText("");
}

void MediaBubble::transferProgressed(int64_t done, int64_t total) {
    if (!bubble_) return;
    // showProgress goes first because it creates size_ if this is the first sign of progress.
    showProgress(transferFraction(done, total), overlayFrame_, labelFrame_);
    size_->setText(transferSizeText(done, total));
}

void MediaBubble::transferFinished(bool) {
    // Success and failure are handled alike: the flag is ignored, and the redraw shows whatever
    // the message now says.
    if (actions_.refresh) actions_.refresh();
}

} // namespace zavrel::screens::chat
