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

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // A new search bar heads the table; the search ends.
    void viewDidAppear(bool animated) override;

    // Rebuilds the rows from the history.
    void refreshData();
    // A history notification: type and the event (null for a reset).
    void onHistoryEvent(int type, const ChatEvent* event, uint32_t unseenOfParty = 0);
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
    // The row's value, as its cell shows it.
    ChatRowValue rowValue(const MessageHistoryEntry& entry);

    int numberOfRowsInSection(ui::TableView&, int) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    bool canEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return true; }
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle, const ui::IndexPath&) override;
    bool searchBarShouldBeginEditing(ui::SearchBar&) override;
    void textDidChange(ui::SearchBar&, const std::string& text) override;
    void searchButtonClicked(ui::SearchBar&) override;
    void cancelButtonClicked(ui::SearchBar&) override;

private:
    const std::vector<MessageHistoryEntry>& rows() const { return isSearching_ ? filtered_ : messages_; }
    void recalcUnSeenCount();
    void refreshView();

    ChatsHost& host_;
    std::vector<MessageHistoryEntry> messages_, filtered_;
    bool isSearching_ = false;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::View> viewNoMessages_;
    std::shared_ptr<ui::View> connecting_;
    std::shared_ptr<ui::SearchBar> searchBar_;
    ui::BarButtonItemPtr compose_, edit_, done_;
};

} // namespace zavrel::screens::chat
