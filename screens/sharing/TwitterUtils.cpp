/*
 * Builds the tweet sheet and posts its content from a detached thread. The utility creates and
 * presents the composer, which shares ownership of the client; the post's result returns to the
 * main thread, where it is logged and the sheet dismissed. One sending flag, touched on the main
 * thread, holds off both a second send and a cancel while a post is under way.
 */
#include "screens/sharing/TwitterUtils.h"

#include <thread>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Font.h"
#include "platform/ui/Ui.h"

namespace zavrel::sharing {

TweetComposeViewController::TweetComposeViewController(std::shared_ptr<const social::TwitterClient> client,
                                                       std::string initialText)
    : client_(std::move(client)), initial_(std::move(initialText)) {}

void TweetComposeViewController::viewDidLoad() {
    ui::View& root = *view();
    root.setBackgroundColor(ui::Color::white());
    const ui::Rect bounds = root.bounds();
    navigationItem().setTitle(ui::localized("Tweet"));
    navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(
        ui::BarButtonSystemItem::Cancel, ui::tiedTo(*this, [this] { cancel(); })));
    navigationItem().setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(
        ui::localized("Tweet"), ui::BarButtonItemStyle::Done, ui::tiedTo(*this, [this] { send(); })));
    auto bar = std::make_shared<ui::NavigationBar>();
    bar->setFrame(ui::Rect(0, 0, bounds.width(), 44));
    bar->showItem(&navigationItem(), "", nullptr);
    root.addSubview(bar);
    text_ = std::make_shared<ui::TextView>(ui::Rect(0, 44, bounds.width(), 200));
    text_->setFont(ui::Font::systemFont(17));
    text_->setTextContainerInset({8, 8, 8, 8});
    text_->setText(initial_);
    root.addSubview(text_);
    // Lies 8 points below the text, which ends at 44 + 200 = 244, and 8 from the right edge: at
    // width 320 it spans 212 to 312.
    pictureView_ = std::make_shared<ui::ImageView>(ui::Rect(bounds.width() - 108, 252, 100, 100));
    pictureView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    // Picks up a picture set before the view loaded, when setPicture could only store it.
    pictureView_->setImage(picture_);
    pictureView_->setHidden(picture_.isNull());
    root.addSubview(pictureView_);
}

void TweetComposeViewController::setPicture(const ui::Image& picture) {
    picture_ = picture;
    if (pictureView_) {
        pictureView_->setImage(picture_);
        pictureView_->setHidden(picture_.isNull());
    }
}

void TweetComposeViewController::cancel() {
    // Once a post has started it is not called back, so the sheet stays until the result dismisses
    // it.
    if (sending_) return;
    dismissViewController(true);
}

void TweetComposeViewController::send() {
    if (sending_) return;
    sending_ = true;
    // Runs on the main thread for success and failure alike; a failed tweet also closes the sheet,
    // and its text is not kept for another try.
    auto done = ui::tiedTo(*this, [this](social::TweetResult result) {
        sending_ = false;
        if (result.ok())
            TSK_DEBUG_INFO("Tweet sent: %s", result.id.c_str());
        else
            TSK_DEBUG_WARN("Tweet not sent: %s", result.error.c_str());
        dismissViewController(true);
    });
    // Stays empty without a picture, and the client is then given an empty string.
    std::string png;
    if (!picture_.isNull()) {
        const auto bytes = picture_.pngData();
        png.assign(bytes.begin(), bytes.end());
    }
    // The text is read in the capture list, on the calling thread, so the worker touches no view.
    // It holds its own copies and a share of the client, and passes the callback on to the main
    // thread instead of running it. send() needs the view loaded, since text_ is null before.
    std::thread([client = client_, text = text_->text(), png = std::move(png), done]() mutable {
        auto result = client->postTweet(text, png);
        foundation::dispatchMain([done = std::move(done), result] { done(result); });
    }).detach();
}

std::shared_ptr<TweetComposeViewController>
TwitterUtils::sendTweetWithText(const std::string& text, ui::ViewController& screen,
                                std::shared_ptr<const social::TwitterClient> client) {
    if (!client) return nullptr; // no composer without an account
    auto composer = std::make_shared<TweetComposeViewController>(std::move(client), text);
    screen.presentViewController(composer, true);
    return composer;
}

} // namespace zavrel::sharing
