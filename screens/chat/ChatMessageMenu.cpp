// The chat screen's long-press menu and what its items do.
#include "platform/ui/Alert.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "screens/chat/BaloonCell.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/MessageMenu.h"

namespace zavrel::screens::chat {

namespace {

// Searches the visible page only, so an id outside it counts as not found. The result is a copy
// and stays valid when the list changes afterwards.
std::optional<ChatMessage> findMessage(const ChatMessageList& list, int64_t id) {
    for (const ChatMessage& m : list.visible())
        if (m.id == id) return m;
    return std::nullopt;
}

std::string shownText(const ChatMessage& m) {
    // A message without text falls back to its raw body. Anything from "<sender>" on is cut off,
    // so "Hi<sender>Bob" is copied as "Hi".
    std::string text = m.text.empty() ? m.content : m.text;
    if (const size_t at = text.find("<sender>"); at != std::string::npos) text.resize(at);
    return text;
}

void saveAlert(const ChatMessage& m, bool saved) {
    std::string title, message;
    // The first matching bit chooses the wording, so a kind with both image and video bits is
    // reported as an image.
    if (m.kind & body_kind::image) {
        title = "Save image";
        message = saved ? "Successful to save image!" : "Failed to save image!";
    } else if (m.kind & body_kind::audio) {
        title = saved ? "Save audio" : "Save Audio";
        message = saved ? "Successful to save audio!" : "Failed to save audio!";
    } else if (m.kind & body_kind::video) {
        title = "Save video";
        message = saved ? "Successful to save video!" : "Failed to save video!";
    } else {
        return; // a card is saved without a word
    }
    ui::AlertView::create(ui::localized(title), ui::localized(message), nullptr, ui::localized("OK"))->show();
}

} // namespace

void ChatViewController::showMessageMenu(BaloonCell& cell, int64_t messageId) {
    const auto m = findMessage(list_, messageId);
    if (!m || !messageActions_) return;
    MessageMenuState state;
    // Only the bits the menu distinguishes are kept. A kind of 0 passes as plain text, while a
    // nonzero kind that loses all its bits here is one of the bodies without a menu.
    state.kind = m->kind & (body_kind::location | body_kind::image | body_kind::audio | body_kind::video |
                            body_kind::vcard);
    // Other bodies (commands, invitations) have no menu.
    if (state.kind == 0 && m->kind != 0) return;
    state.groupMode = list_.isGroupMode();
    state.inShareMode = shareMode_;
    state.chatGroupMessage = messageActions_->chatGroupMessage();
    const std::vector<ui::MenuItem> items = messageMenuItems(state);
    if (items.empty()) return;
    // The cell may still hold the actions of an earlier menu, so they are cleared before the new
    // ones are added.
    cell.menuActions.clear();
    for (const ui::MenuItem& item : items)
        cell.menuActions.push_back(item.action);
    // The handler keeps the id rather than the message, so messageAction() looks the message up
    // again when an item is chosen and does nothing if it has left the page by then.
    cell.onMenuAction =
        ui::tiedTo(*this, [this, messageId](const std::string& action) { messageAction(action, messageId); });
    cell.becomeFirstResponder();
    auto& menu = ui::MenuController::sharedMenuController();
    menu.setMenuItems(items);
    const ui::Point at = messageMenuTarget(cell.layout().left);
    // The rect has no size: the menu is aimed at a single point, given in the cell's terms.
    menu.setTargetRect(ui::Rect(at.x, at.y, 0, 0), &cell);
    menu.setMenuVisible(true);
}

void ChatViewController::messageAction(const std::string& action, int64_t messageId) {
    const auto found = findMessage(list_, messageId);
    if (!found || !messageActions_) return;
    // The picker answers later, so the forward callback captures this copy by value and doesn't
    // depend on the message still being listed.
    const ChatMessage m = *found;
    if (action == menu_action::kCopy) {
        messageActions_->copyText(shownText(m));
    } else if (action == menu_action::kForward) {
        messageActions_->pickForwardTargets(
            *this, ui::tiedTo(*this, [this, m](const std::vector<ForwardTarget>& people) {
                // One person gets the message directly and a result is shown; several go into a
                // new room, with no result reported here. An empty choice does nothing.
                if (people.size() == 1) {
                    // The success text only once the message went out.
                    if (messageActions_->forwardMessage(m, people[0].xtarnId))
                        ui::ProgressHUD::showSuccessFor(*this, ui::localized("Forward sucessfully to") + " " +
                                                                   people[0].displayName);
                    else
                        ui::ProgressHUD::showErrorFor(*this, ui::localized("Forward failed"));
                } else if (people.size() > 1) {
                    messageActions_->forwardIntoNewRoom(m, people);
                }
            }));
    } else if (action == menu_action::kGroup) {
        reloadGroupTable(m);
    } else if (action == menu_action::kUnGroup) {
        reloadUnGroupTable();
    } else if (action == menu_action::kDelete) {
        deleteMessage(messageId);
    } else if (action == menu_action::kShare || action == menu_action::kSharePicture) {
        // Share mode starts with this message checked.
        if (!shareMode_) {
            addCheckOject(messageId);
            enableShareMode(true);
        }
    } else if (action == menu_action::kSavePicture || action == menu_action::kSaveVideo ||
               action == menu_action::kSaveVCard) {
        // Saving runs first, as its result picks the alert's text; a card shows no alert whether
        // or not it was saved.
        saveAlert(m, messageActions_->saveMedia(m));
    }
}

void ChatViewController::reloadGroupTable(const ChatMessage& by) {
    list_.group(by);
    // showDates_ is matched to the visible rows by index, so it has to be rebuilt after each
    // change of the list and before the table reloads; otherwise date headers would land on the
    // wrong rows.
    showDates_ = list_.showDates([this](double s) { return host_.dayText(s); });
    tableView_->reloadData();
}

void ChatViewController::reloadUnGroupTable() {
    // Grouping took messages out of the list itself, so the whole conversation is fetched from the
    // host again. The page starts over at the newest 20, however far it had grown.
    list_.ungroup(host_.chatEvents());
    showDates_ = list_.showDates([this](double s) { return host_.dayText(s); });
    tableView_->reloadData();
}

void ChatViewController::deleteMessage(int64_t messageId) {
    // The copy is taken before anything is removed, since the history call below still needs the
    // message.
    const auto m = findMessage(list_, messageId);
    if (!m) return;
    if (messageActions_) messageActions_->deleteMessage(*m);
    // The list is cleaned here as well as the history. If the message is already gone from it by
    // now, remove() returns false and the reload is skipped.
    if (list_.remove(messageId)) {
        showDates_ = list_.showDates([this](double s) { return host_.dayText(s); });
        tableView_->reloadData();
    }
}

} // namespace zavrel::screens::chat
