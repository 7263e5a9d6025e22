// The tweet composer: a sheet with the text to tweet, Cancel and Tweet; Tweet posts through the
// account's client off the main thread. Either way the presenting screen dismisses the sheet; the
// outcome is only logged.
#pragma once

#include <memory>
#include <string>

#include "platform/social/Twitter.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"

namespace zavrel::sharing {

class TweetComposeViewController : public ui::ViewController {
public:
    TweetComposeViewController(std::shared_ptr<const social::TwitterClient> client, std::string initialText);

    void viewDidLoad() override;
    ui::View* fieldForTyping() override { return text_.get(); }
    // A picture that goes with the tweet, shown under the text (before or after the screen loads).
    void setPicture(const ui::Image& picture);
    const ui::Image& picture() const { return picture_; }
    void cancel();
    void send();

    ui::TextView* textView() const { return text_.get(); }
    const std::string& initialText() const { return initial_; }
    bool isSending() const { return sending_; }

private:
    std::shared_ptr<const social::TwitterClient> client_;
    std::string initial_;
    std::shared_ptr<ui::TextView> text_;
    ui::Image picture_;
    std::shared_ptr<ui::ImageView> pictureView_;
    bool sending_ = false;
};

class TwitterUtils {
public:
    // Presents the composer with the text from the screen (animated); nothing without a client.
    // Returns the composer, or null.
    std::shared_ptr<TweetComposeViewController>
    sendTweetWithText(const std::string& text, ui::ViewController& screen,
                      std::shared_ptr<const social::TwitterClient> client);
};

} // namespace zavrel::sharing
