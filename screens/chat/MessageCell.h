// One conversation of the chats list: name, preview, time, avatar and the unseen badge.
#pragma once

#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "screens/chat/ChatRow.h"

namespace zavrel::screens::chat {

class MessageCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "MessageCellIdentifier";
    static double height() { return 60.0; }

    MessageCell();
    void setRow(const ChatRowValue& row);
    const ChatRowValue& row() const { return row_; }

    ui::Label* labelDisplayName() const { return name_.get(); }
    ui::Label* labelContent() const { return content_.get(); }
    ui::Label* labelDate() const { return date_.get(); }
    ui::ImageView* imageViewAvatar() const { return avatar_.get(); }
    // A push-to-talk room's icon (null otherwise).
    ui::ImageView* pushttIcon() const { return pushtt_ && pushtt_->superview() ? pushtt_.get() : nullptr; }
    // Null while the count is 0.
    ui::Label* badge() const { return badge_ && !badge_->isHidden() ? badge_.get() : nullptr; }

private:
    ChatRowValue row_;
    std::shared_ptr<ui::Label> name_, content_, date_, badge_;
    std::shared_ptr<ui::ImageView> avatar_, pushtt_;
};

} // namespace zavrel::screens::chat
