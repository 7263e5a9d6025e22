// The chat screen's attachment menu: a bar of items in the keyboard's 216-point band (the desktop's
// keyboard takes no room, so the band is the menu's alone), switched with the emoticon bar and share
// mode by the footer's menu button.
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Ui.h"
#include "screens/chat/ChatCallController.h"
#include "screens/chat/ChatRoomController.h"
#include "screens/chat/ChatViewController.h"

namespace zavrel::screens::chat {

namespace {

// Sizes the bar in showMenuBarAction and lifts the footer in showFootMenuBar; both must use the
// same value, or the footer would overlap the menu or leave a gap above it.
constexpr double kMenuHeight = 216;
constexpr int kColumns = 4;

// The named picture wins whenever it loads; an item without its own case below falls back to the
// document-send glyph.
ui::Image itemImage(AttachmentItem item) {
    ui::Image image = ui::Image::named(attachmentItemImage(item));
    if (!image.isNull()) return image;
    // The desktop theme's glyph where the picture is not shipped.
    const char* glyph = "document-send-symbolic";
    switch (item) {
    case AttachmentItem::Photos:
        glyph = "image-x-generic-symbolic";
        break;
    case AttachmentItem::Video:
        glyph = "camera-video-symbolic";
        break;
    case AttachmentItem::Location:
        glyph = "mark-location-symbolic";
        break;
    case AttachmentItem::Emotion:
        glyph = "face-smile-symbolic";
        break;
    case AttachmentItem::AudioCall:
        glyph = "call-start-symbolic";
        break;
    case AttachmentItem::VideoCall:
        glyph = "camera-web-symbolic";
        break;
    case AttachmentItem::ContactInfo:
        glyph = "contact-new-symbolic";
        break;
    case AttachmentItem::PushToTalk:
        glyph = "audio-input-microphone-symbolic";
        break;
    case AttachmentItem::NameCard:
        glyph = "x-office-address-book-symbolic";
        break;
    }
    return ui::Image::icon(glyph, 32);
}

} // namespace

// Builds the menu anew from the room, call and schedule state of this moment. Items and titles are
// fixed once built, so a change in that state shows only after this runs again.
void ChatViewController::showMenuBarAction() {
    const bool wasShown = menuShown_;
    // A room's chat inside a call has no schedule mode: it ends here.
    if (isGroupChat() && shownInCall_ && scheduleMode_) {
        // Must come before attachmentMenuItems below, which picks the items by scheduleMode_.
        scheduleMode_ = false;
        scheduleBar_->setHidden(true);
    }
    // Without this, each rebuild would stack another bar over the last one.
    if (menuBar_) menuBar_->removeFromSuperview();
    menuItems_ = attachmentMenuItems(isGroupChat(), shownInCall_, scheduleMode_);
    const ui::Rect bounds = view()->bounds();
    menuBar_ =
        std::make_shared<ui::View>(ui::Rect(0, bounds.height() - kMenuHeight, bounds.width(), kMenuHeight));
    menuBar_->setBackgroundColor(ui::Color::groupTableBackground());
    // Four equal columns, with rows 100 points apart. In a 400-point view a cell is 100 wide, so
    // item 5 falls in column 1 of row 1: its button is at x 122, y 112 and its title at y 172. Two
    // rows end at 190, inside the 216-point bar; a third would start at 212 and not fit.
    const double cell = bounds.width() / kColumns;
    for (size_t i = 0; i < menuItems_.size(); ++i) {
        const AttachmentItem item = menuItems_[i];
        const double x = double(i % kColumns) * cell, y = 12 + double(i / kColumns) * 100;
        auto button =
            std::make_shared<ui::Button>(ui::Rect(x + (cell - 56) / 2, y, 56, 56), ui::ButtonType::Custom);
        button->setImage(itemImage(item));
        button->setBackgroundColor(ui::Color::white());
        button->setCornerRadius(10);
        button->setTag(int(i));
        button->addTarget(
            *this, [this, item] { attachmentItemChosen(item); }, ui::TouchUpInside);
        menuBar_->addSubview(button);
        auto title = std::make_shared<ui::Label>();
        title->setFrame(ui::Rect(x, y + 60, cell, 18));
        title->setFont(ui::Font::systemFont(12));
        title->setTextAlignment(ui::TextAlignment::Center);
        title->setText(attachmentItemTitle(item, hasNamedContact()));
        menuBar_->addSubview(title);
    }
    menuBar_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    // A rebuild keeps the menu open or closed as it was, since the new view knows nothing of the
    // old one's state.
    menuBar_->setHidden(!wasShown);
    view()->addSubview(menuBar_);
}

// Only shows or hides the bar already built and lays out the footer and table around it; a missing
// bar is tolerated.
void ChatViewController::showFootMenuBar(bool show) {
    menuShown_ = show;
    if (menuBar_) menuBar_->setHidden(!show);
    if (show) {
        textView_->resignFirstResponder();
        if (!emoticonBar_->isHidden()) emoticonBar_->setHidden(true);
    }
    // The footer sits on the menu while it shows, at the bottom otherwise.
    const ui::Rect bounds = view()->bounds();
    // In an 800-point view with a 50-point footer, showing the menu gives barTop 584 and the
    // footer's top at 534; hiding it puts that top at 750.
    const double barTop = show ? bounds.height() - kMenuHeight : bounds.height();
    const double height = footer_->frame().height();
    footer_->setFrame(ui::Rect(0, barTop - height, bounds.width(), height));
    const ui::Rect t = tableView_->frame();
    // The table keeps its top and ends at the footer; the clamp stops a small view from giving it
    // a negative height.
    tableView_->setFrame(ui::Rect(t.x(), t.y(), t.width(), std::max(0.0, barTop - height - t.y())));
    if (show) scrollToBottom();
}

// The order of the checks decides what a press does: schedule time, share bar, emoticon bar, then
// the menu itself.
void ChatViewController::chooseAction() {
    // Tested only while the menu is closed, so an open menu can still be dismissed when
    // TrackCurrentTime() returns false.
    if (!menuShown_ && scheduleMode_ && !TrackCurrentTime()) {
        showAlerScheduleTime();
        return;
    }
    if (shareMode_) {
        if (shareBar_) shareBar_->setHidden(false);
        return;
    }
    // This press only closes the emoticon bar; the menu takes a second one.
    if (!emoticonBar_->isHidden()) {
        showFootEmotionBar(false);
        return;
    }
    if (menuShown_) {
        // Back to typing over the menu.
        showFootMenuBar(false);
        textView_->becomeFirstResponder();
        return;
    }
    showFootMenuBar(true);
}

void ChatViewController::attachmentItemChosen(AttachmentItem item) {
    switch (item) {
    case AttachmentItem::Emotion:
        // Goes first because it moves the footer to the bottom, which would override a position
        // set for the emoticon bar.
        showFootMenuBar(false);
        showEmotiionBar();
        break;
    case AttachmentItem::AudioCall:
        if (calls_) calls_->onAudioCall();
        break;
    case AttachmentItem::VideoCall:
        if (calls_) calls_->onVideoCall();
        break;
    case AttachmentItem::ContactInfo:
        if (calls_) calls_->onContact();
        break;
    case AttachmentItem::PushToTalk:
        if (room_) room_->onPTT();
        break;
    // A set mediaItems_ handler replaces the built-in screens for every item that gets here, not
    // just the four listed.
    default:
        // The media items: a host's handler, or the screen's own media screens.
        if (mediaItems_)
            mediaItems_(item);
        else if (item == AttachmentItem::Photos)
            media_->Photos();
        else if (item == AttachmentItem::Video)
            media_->RecordVideo();
        else if (item == AttachmentItem::Location)
            media_->locationSend();
        else if (item == AttachmentItem::NameCard)
            media_->onVcard();
        break;
    }
}

} // namespace zavrel::screens::chat
