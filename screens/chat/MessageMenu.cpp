/*
 * Chooses the long-press menu from the message's kind bits and the state of the chat screen, and
 * gives the point it is attached to. Both functions depend on their arguments alone, apart from
 * the localised titles.
 */
#include "screens/chat/MessageMenu.h"

#include "platform/ui/Ui.h"
#include "screens/chat/BubbleLayout.h"

namespace zavrel::screens::chat {

std::vector<ui::MenuItem> messageMenuItems(const MessageMenuState& s) {
    using namespace menu_action;
    const auto item = [](const char* title, const char* action) {
        return ui::MenuItem{ui::localized(title), action};
    };
    // One slot with two faces: while one kind of message is shown, the item leads back out of that
    // mode.
    const ui::MenuItem group = s.groupMode ? item("UnGroup", kUnGroup) : item("Group", kGroup);
    std::vector<ui::MenuItem> out;
    const int kind = s.kind;
    // No kind bit is set. In share mode this kind gets no menu at all.
    if (kind == 0) {
        if (s.inShareMode) return out;
        out.push_back(item("Copy", kCopy));
        if (s.hasDictionary) out.push_back(item("Define", kDefine));
        out.push_back(item("Forward", kForward));
        out.push_back(item("Share", kShare));
        out.push_back(item("Delete", kDelete));
    } else if (kind & body_kind::image) {
        // The kinds are tested in order and the first match wins, so a value with both the image
        // and the video bit gets this menu. Here the group item does not depend on
        // chatGroupMessage.
        out = {item("Save", kSavePicture), item("Forward", kForward), group};
        if (!s.inShareMode) out.push_back(item("Share", kSharePicture));
    } else if (kind & (body_kind::video | body_kind::audio)) {
        out = {item("Save", kSaveVideo), item("Forward", kForward)};
        if (s.chatGroupMessage) out.push_back(group);
        out.push_back(item("Delete", kDelete));
    } else if (kind & body_kind::vcard) {
        out = {item("Save", kSaveVCard), item("Forward", kForward)};
        if (s.chatGroupMessage) out.push_back(group);
        out.push_back(item("Delete", kDelete));
    } else if (kind & body_kind::location) {
        out = {item("Forward", kForward)};
        if (s.chatGroupMessage) out.push_back(group);
        out.push_back(item("Delete", kDelete));
    }
    return out;
}

ui::Point messageMenuTarget(bool incoming) {
    return incoming ? ui::Point{100, 30} : ui::Point{230, 30};
}

} // namespace zavrel::screens::chat
