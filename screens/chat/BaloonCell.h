// A chat message's row: applies a bubble layout (frames and texts) to views, and nothing more.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "screens/chat/BubbleLayout.h"
#include "screens/chat/EmoticonText.h"

namespace zavrel::screens::chat {

class MediaBubble;

// Text sizes in the bubble's font.
MeasureText bubbleTextMeasure();

class BaloonCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "BaloonCellIdentifier";
    // Beside "Rejoin" (888): the whiteboard invitation's reply.
    static constexpr int kWhiteboardButtonTag = 889;

    BaloonCell();
    // Rebuilds the row's views from the layout; the avatar is the sender's picture. A text with
    // emoticon codes comes with its emoticon layout, drawn in the text's place with the table's pictures.
    void apply(const BubbleLayout& layout, double width, const ui::Image& avatar,
               const EmoticonTextLayout* emoticons = nullptr, const EmoticonTable* table = nullptr);
    const BubbleLayout& layout() const { return layout_; }
    // The emoticon view (null without emoticons).
    ui::View* emoticonView() const { return emoticonView_.get(); }
    // The media part of a media message's row, made the first time it is asked for.
    MediaBubble& media();
    MediaBubble* mediaBubble() const { return media_.get(); }
    // The reply buttons of a friend request, a push-to-talk invitation and a whiteboard invitation
    // (null when not shown), and what they do (set before apply).
    ui::Button* agreeButton() const { return agree_.get(); }
    ui::Button* rejoinButton() const { return rejoin_.get(); }
    ui::Button* whiteboardButton() const { return whiteboard_.get(); }
    std::function<void()> onAgree, onRejoin, onWhiteboard;
    // The sender's picture (null when the row has none), and what a tap on it does.
    ui::ImageView* avatarView() const { return avatar_.get(); }
    std::function<void()> onAvatarTap;
    // A failed text's marker (null otherwise), and what a tap on it does.
    ui::Button* resendButton() const { return resend_.get(); }
    std::function<void()> onResend;
    // The text's label, and what a tap on a text shown cut does (show it whole).
    ui::Label* textLabel() const { return text_.get(); }
    std::function<void()> onTextTap;
    // A long press (0.5 s, or the desktop's right click) on the row.
    std::function<void()> onLongPress;
    // The long-press menu's actions this row does now, and doing one (the menu sends them here as
    // the first responder).
    std::vector<std::string> menuActions;
    std::function<void(const std::string& action)> onMenuAction;
    // Share mode's check box at the layout's place (after apply); shown false hides it.
    void showCheckBox(bool shown, bool checked);
    ui::Button* checkBox() const { return checkBox_.get(); }
    bool isCheckBoxChecked() const { return checked_; }
    std::function<void(bool checked)> onCheck;

    bool canBecomeFirstResponder() const override { return true; }
    bool canPerformAction(const std::string& name) const override;
    bool performAction(const std::string& name) override;

private:
    BubbleLayout layout_;
    std::shared_ptr<ui::View> emoticonView_;
    std::shared_ptr<ui::ImageView> avatar_;
    std::shared_ptr<ui::Label> text_;
    std::shared_ptr<ui::Button> agree_, rejoin_, whiteboard_, checkBox_, resend_;
    bool checked_ = false;
    std::vector<std::shared_ptr<ui::View>> parts_;
    std::shared_ptr<MediaBubble> media_;
};

} // namespace zavrel::screens::chat
