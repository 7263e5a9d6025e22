// The chat screen's Edit button and its partner "Messages" / "Clear All": editing lets rows be deleted
// (each deletes its message); in share mode Edit reads "Cancel" and leaves share mode.
#include "platform/ui/Bars.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Ui.h"
#include "screens/chat/ChatViewController.h"

namespace zavrel::screens::chat {

void ChatViewController::installEditButtons() {
    editBtn_ = std::make_shared<ui::BarButtonItem>(ui::localized("Edit"), ui::BarButtonItemStyle::Plain,
                                                   ui::tiedTo(*this, [this] { onBarBtnEditOrDoneClick(); }));
    barBtnMessagesOrClear_ =
        std::make_shared<ui::BarButtonItem>(ui::localized("Messages"), ui::BarButtonItemStyle::Plain,
                                            ui::tiedTo(*this, [this] { onBarBtnMessagesOrClearClick(); }));
    // Beside the settings button, which stays the first (rightmost) item.
    auto right = navigationItem().rightBarButtonItems();
    right.push_back(editBtn_);
    navigationItem().setRightBarButtonItems(right);
    navigationItem().setLeftBarButtonItem(barBtnMessagesOrClear_);
}

void ChatViewController::onBarBtnEditOrDoneClick() {
    if (shareMode_) {
        enableShareMode(false);
        return;
    }
    const bool editing = !tableView_->isEditing();
    if (editing) textView_->resignFirstResponder();
    tableView_->setEditing(editing, true);
    editBtn_->setTitle(ui::localized(editing ? "Done" : "Edit"));
    barBtnMessagesOrClear_->setTitle(ui::localized(editing ? "Clear All" : "Messages"));
    tableView_->reloadData();
}

void ChatViewController::onBarBtnMessagesOrClearClick() {
    // "Clear All" only ends editing, as it always has; "Messages" goes back to the chats list.
    if (tableView_->isEditing()) {
        onBarBtnEditOrDoneClick();
        return;
    }
    if (auto* nav = navigationController()) nav->popViewController(true);
}

bool ChatViewController::escapeKeyPressed() {
    // What lies over the conversation goes first, one thing a key, then the screen as "Messages" leaves
    // it: the item is not the bar's own Back, so the window's Escape would pass it by.
    if (media_ && media_->recorderPanel().view) {
        media_->RecordAudioCancel();
        return true;
    }
    if (menuShown_ || (emoticonBar_ && !emoticonBar_->isHidden())) {
        dismissKeyboard();
        return true;
    }
    if (shareMode_ || (tableView_ && tableView_->isEditing())) {
        onBarBtnEditOrDoneClick();
        return true;
    }
    auto* nav = navigationController();
    if (!nav || nav->viewControllers().size() < 2 || nav->topViewController() != this) return false;
    onBarBtnMessagesOrClearClick();
    return true;
}

void ChatViewController::commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style,
                                            const ui::IndexPath& ip) {
    if (style != ui::TableViewCellEditingStyle::Delete) return;
    if (ip.row < 0 || size_t(ip.row) >= list_.visible().size()) return;
    deleteMessage(list_.visible()[size_t(ip.row)].id);
}

} // namespace zavrel::screens::chat
