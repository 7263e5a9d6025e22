// The messages tab: one row per conversation, newest first, with unseen badges, drafts, search,
// Compose through the buddy list, swipe-to-delete and the "Connecting..." bar.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"
#include "screens/chat/ChatRow.h"
#include "screens/chat/ChatsHost.h"

namespace zavrel::screens::chat {

// History notification types the list reacts to.
enum class HistoryChange : int { Added = 0, Removed = 1, Updated = 2, Updated2 = 3, Reset = 4 };

class MessagesViewController : public ui::ViewController,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate,
                               public ui::SearchBarDelegate {
public:
    explicit MessagesViewController(ChatsHost& host);
    ~MessagesViewController() override;

    // Forward mode (set before the view loads): the screen, presented by itself, picks where the held
    // message goes: "New Chat" through the buddy list, or one of the "Latest Chats".
    void setForwardMode(bool on) { forwardMode_ = on; }
    bool forwardMode() const { return forwardMode_; }
    // Cancel: the held message is dropped and the screen goes.
    void cancelFWView();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // A new search bar heads the table; the search ends.
    void viewDidAppear(bool animated) override;

    // Rebuilds the rows from the history.
    void refreshData();
    // A history notification: type, the event (null for a reset) and the stored count of the party's
    // unseen messages.
    void onHistoryEvent(int type, const ChatEvent* event, uint32_t unseenOfParty);
    // "GROUP_CHAT_DISCONNECT": "CONNECTING" shows the bar, "connected" hides it.
    void groupChatDisconnect(const std::string& state);
    // "kLeaveGroupChat": the room left, by its user part; without one nothing is deleted.
    void deleteGroupChat(const std::optional<std::string>& roomUserPart);
    void searchTextChanged(const std::string& text);
    void onButtonComposeClick();
    // The buddy list's single pick (an empty party: the picker was closed).
    void contactPicked(const std::string& party);

    const std::vector<MessageHistoryEntry>& messages() const { return messages_; }
    bool isSearching() const { return isSearching_; }
    ui::TableView* tableView() const { return tableView_.get(); }
    ui::View* viewNoMessages() const { return viewNoMessages_.get(); }
    ui::View* connectingBar() const { return connecting_.get(); }
    ui::SearchBar* searchBar() const { return searchBar_.get(); }
    ui::Button* cancelButton() const { return cancel_.get(); }
    // The row's value, as its cell shows it.
    ChatRowValue rowValue(const MessageHistoryEntry& entry);

    int numberOfSectionsInTableView(ui::TableView&) override { return forwardMode_ ? 2 : 1; }
    std::string titleForHeaderInSection(ui::TableView&, int section) override;
    int numberOfRowsInSection(ui::TableView&, int) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    bool canEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return !forwardMode_; }
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle, const ui::IndexPath&) override;
    bool searchBarShouldBeginEditing(ui::SearchBar&) override;
    void textDidChange(ui::SearchBar&, const std::string& text) override;
    void searchButtonClicked(ui::SearchBar&) override;
    void cancelButtonClicked(ui::SearchBar&) override;

private:
    const std::vector<MessageHistoryEntry>& rows() const { return isSearching_ ? filtered_ : messages_; }
    void recalcUnSeenCount();
    // The conversation row of an index path (none for forward mode's "New Chat" row).
    const MessageHistoryEntry* entryAt(const ui::IndexPath& ip) const;
    void forwardTo(const std::string& party, const std::string& shownName);
    void refreshView();

    ChatsHost& host_;
    std::vector<MessageHistoryEntry> messages_, filtered_;
    bool isSearching_ = false;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::View> viewNoMessages_;
    std::shared_ptr<ui::View> connecting_;
    std::shared_ptr<ui::SearchBar> searchBar_;
    bool forwardMode_ = false;
    std::shared_ptr<ui::View> toolbar_;
    std::shared_ptr<ui::Button> cancel_;
    ui::BarButtonItemPtr compose_, edit_, done_;
};

} // namespace zavrel::screens::chat
