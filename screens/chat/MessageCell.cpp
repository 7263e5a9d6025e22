/*
 * Fills one row of the chats list from a ChatRowValue. The constructor builds the fixed labels and
 * the avatar once, and setRow then overwrites whatever depends on the row, so a recycled cell
 * shows nothing of its former conversation. The push-to-talk icon stands apart: it is made when a
 * row first needs it, then attached or detached as rows come and go.
 */
#include "screens/chat/MessageCell.h"

#include <algorithm>

#include "platform/ui/Image.h"
#include "screens/chat/ChatStyle.h"

namespace zavrel::screens::chat {

namespace {
constexpr double fontSize = 15;
}

// The columns meet without overlapping: the name runs from x 66 to 236, where the date begins, and
// the date ends at 312, 8 short of the width of 320.
MessageCell::MessageCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {
    setFrame(ui::Rect(0, 0, 320, style::chatRowHeight));
    avatar_ = std::make_shared<ui::ImageView>();
    avatar_->setFrame(ui::Rect(8, 6, 48, 48));
    avatar_->setCornerRadius(24);
    name_ = std::make_shared<ui::Label>();
    name_->setFrame(ui::Rect(66, 8, 170, 22));
    content_ = std::make_shared<ui::Label>();
    content_->setFrame(ui::Rect(66, 32, 240, 20));
    date_ = std::make_shared<ui::Label>();
    date_->setFrame(ui::Rect(236, 8, 76, 20));
    date_->setFont(ui::Font::systemFont(12));
    date_->setTextColor(ui::Color::darkGray());
    date_->setTextAlignment(ui::TextAlignment::Right);
    badge_ = std::make_shared<ui::Label>();
    // Over the avatar's top, kept inside the row (views are clipped to their parent).
    ui::Rect badge = badgeFrame(avatar_->frame());
    badge.origin.y = std::max(0.0, badge.origin.y);
    badge_->setFrame(badge);
    badge_->setCornerRadius(style::badgeSide / 2);
    badge_->setBackgroundColor(ui::Color::red());
    badge_->setTextColor(ui::Color::white());
    badge_->setFont(ui::Font::boldSystemFont(13));
    badge_->setTextAlignment(ui::TextAlignment::Center);
    // The badge goes in after the avatar it overlaps, so that it lies on top.
    for (const auto& v :
         std::initializer_list<std::shared_ptr<ui::View>>{avatar_, name_, content_, date_, badge_})
        contentView()->addSubview(v);
}

void MessageCell::setRow(const ChatRowValue& row) {
    row_ = row;
    name_->setText(row.title);
    content_->setText(row.preview);
    date_->setText(row.timeText);
    const ui::Font font = row.bold ? ui::Font::boldSystemFont(fontSize) : ui::Font::systemFont(fontSize);
    name_->setFont(font);
    content_->setFont(font);
    content_->setTextColor(row.bold ? ui::Color::black() : ui::Color::darkGray());
    // Until the room picture is drawn into the resources, a room shows the default avatar.
    const ui::Image avatar = [&] {
        if (row.avatar == RowAvatar::Room) {
            ui::Image room = ui::Image::named("muc_avatar.png");
            if (!room.isNull()) return room;
        }
        // An empty path or a picture that cannot be read falls through to the default avatar.
        if (row.avatar == RowAvatar::Contact && !row.avatarPath.empty())
            if (ui::Image picture = ui::Image::fromFile(row.avatarPath); !picture.isNull()) return picture;
        return ui::Image::named("noavatar_icon_48.png");
    }();
    avatar_->setImage(avatar);
    badge_->setText(row.badge);
    badge_->setHidden(row.badge.empty());
    if (row.pushToTalk == RowPushToTalk::None) {
        // The view is kept for a later row; pushttIcon() looks at the superview, so it returns
        // null from here on.
        if (pushtt_) pushtt_->removeFromSuperview();
        return;
    }
    if (!pushtt_) pushtt_ = std::make_shared<ui::ImageView>();
    const bool on = row.pushToTalk == RowPushToTalk::On;
    ui::Image icon = ui::Image::named(on ? "pushtt_on" : "pushtt_off");
    if (icon.isNull())
        icon = ui::Image::icon(
            on ? "audio-input-microphone-symbolic" : "microphone-sensitivity-muted-symbolic", 25);
    pushtt_->setImage(icon);
    // Leaves 5 to the right and bottom edges: in a cell 320 wide the icon spans 290 to 315.
    pushtt_->setFrame(ui::Rect(bounds().width() - 30, bounds().height() - 30, 25, 25));
    addSubview(pushtt_);
}

} // namespace zavrel::screens::chat
