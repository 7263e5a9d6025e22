// The media part of a chat row: the media bubble with its picture, caption, card labels or voice-note
// button, and while its file travels the spinner, the progress ring with the size label (a tap on
// the ring cancels) or the failure button that offers the retry. It joins the message's transfer
// while it draws the message and leaves it when given another.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Image.h"
#include "screens/chat/MediaBlock.h"
#include "screens/chat/MediaTransfers.h"

namespace ui {
class ActivityIndicator;
class Button;
class CircularProgressView;
class ImageView;
class Label;
class View;
} // namespace ui

namespace zavrel::screens::chat {

// The named pictures of media bubbles (the placeholder, the map and card icons, the play button);
// drawn from the desktop's icon theme where the resources have none.
ui::Image mediaBubblePicture(const std::string& name, ui::Size size);

class MediaBubble : public TransferObserver, public std::enable_shared_from_this<MediaBubble> {
public:
    struct Message {
        int64_t id = 0;
        int status = 0;
        bool audio = false;
        bool left = false;
        bool startsUpload = false;
        // The row's failure button of a failed media upload.
        std::optional<ui::Rect> failedButton;
    };
    struct Actions {
        std::function<void()> tap;        // the media bubble's tap
        std::function<void()> refresh;    // the message's row drawn again (a transfer ended or was cancelled)
        std::function<void()> reUpLoad;   // the failure button of a failed upload
        std::function<void()> reDownLoad; // the failure button of a failed download
    };

    explicit MediaBubble(ui::View& content);
    ~MediaBubble() override;

    void show(const MediaBlockLayout& block, const Message& message, const ui::Image& picture,
              MediaTransfers* transfers, Actions actions);
    // Takes the views away and leaves the transfer.
    void clear();
    // The message it draws now.
    int64_t messageId() const { return message_.id; }
    // A voice note's countdown and button while it plays, changed in place.
    void showAudio(const std::string& seconds, bool playing);

    ui::Button* bubble() const { return bubble_.get(); }
    ui::ImageView* picture() const { return picture_.get(); }
    ui::Label* caption() const { return caption_.get(); }
    ui::Button* playButton() const { return play_.get(); }
    ui::Label* audioSeconds() const { return audioSeconds_.get(); }
    ui::Label* nameLabel() const { return name_.get(); }
    ui::Label* numberLabel() const { return number_.get(); }
    ui::ActivityIndicator* spinner() const { return spinner_.get(); }
    ui::CircularProgressView* progressView() const { return progress_.get(); }
    ui::Label* sizeLabel() const { return size_.get(); }
    ui::Button* failedButton() const { return failed_.get(); }
    std::optional<TransferDirection> joined() const { return joined_; }

    void transferBegan() override;
    void transferProgressed(int64_t done, int64_t total) override;
    void transferFinished(bool ok) override;

private:
    void downloadMedia();
    void uploadMedia();
    void showSpinner(const ui::Rect& frame);
    void showProgress(float progress, const ui::Rect& overlay, const ui::Rect& label);
    void cancel();
    void addFailedButton(const ui::Rect& frame, const std::function<void()>& action);

    ui::View& content_;
    Message message_;
    Actions actions_;
    MediaTransfers* transfers_ = nullptr;
    std::optional<TransferDirection> joined_;
    ui::Rect overlayFrame_, labelFrame_;
    std::shared_ptr<ui::Button> bubble_, play_, audioButton_, failed_;
    std::shared_ptr<ui::ImageView> picture_;
    std::shared_ptr<ui::Label> caption_, audioSeconds_, name_, number_, size_;
    std::shared_ptr<ui::ActivityIndicator> spinner_;
    std::shared_ptr<ui::CircularProgressView> progress_;
};

} // namespace zavrel::screens::chat
