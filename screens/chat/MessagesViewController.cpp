/*
 * Runs the chats list, which in forward mode serves to choose who gets a held message. Entries are
 * built from the host's stored events into messages_, while search hits go to filtered_; the table
 * methods read through rows() and entryAt(). History notices change messages_, after which the
 * unseen total, the empty-list notice and the table are brought up to date. The views come from
 * loadView and the bar buttons from viewDidLoad, and the refreshing methods use them unchecked, so
 * both must have run first.
 */
#include "screens/chat/MessagesViewController.h"

#include <algorithm>

#include "platform/ui/Alert.h"
#include "platform/ui/Control.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "screens/chat/ChatStyle.h"
#include "screens/chat/MessageCell.h"

namespace zavrel::screens::chat {

namespace {
constexpr int connectingBarTag = 301;
constexpr double connectingBarHeight = 40;
} // namespace

MessagesViewController::MessagesViewController(ChatsHost& host) : host_(host) {}

MessagesViewController::~MessagesViewController() {
    // The views may outlive the screen (a window still holds them): they must not call back.
    if (searchBar_) searchBar_->setDelegate(nullptr);
    // Still null when the screen goes away without its view having been loaded.
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
}

// Stacks the table, the "No messages" notice and the connecting bar in that order. The table and
// the notice fill the same area; refreshView() hides one of them.
void MessagesViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::screenBounds());
    root->setBackgroundColor(ui::Color::white());
    tableView_ = std::make_shared<ui::TableView>(root->bounds(), ui::TableViewStyle::Plain);
    tableView_->setRowHeight(style::chatRowHeight);
    root->addSubview(tableView_);

    viewNoMessages_ = std::make_shared<ui::View>(root->bounds());
    viewNoMessages_->setBackgroundColor(ui::Color::white());
    auto none = std::make_shared<ui::Label>();
    none->setFrame(ui::Rect(0, 200, root->bounds().width(), 30));
    none->setTextAlignment(ui::TextAlignment::Center);
    none->setTextColor(ui::Color::gray());
    none->setText(ui::localized("No messages"));
    viewNoMessages_->addSubview(none);
    root->addSubview(viewNoMessages_);

    // Starts hidden, just above the top edge (y from -40 to 0); groupChatDisconnect() moves it in
    // and out.
    connecting_ = std::make_shared<ui::View>(
        ui::Rect(0, -connectingBarHeight, root->bounds().width(), connectingBarHeight));
    connecting_->setBackgroundColor(ui::Color::orange());
    connecting_->setTag(connectingBarTag);
    connecting_->setHidden(true);
    auto label = std::make_shared<ui::Label>();
    label->setFrame(ui::Rect(0, 0, root->bounds().width(), connectingBarHeight));
    label->setFont(ui::Font::italicSystemFont(16));
    label->setTextColor(ui::Color::white());
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setText(ui::localized("Connecting..."));
    connecting_->addSubview(label);
    // The bar can stay for long (no chat server answers): a tap says what it waits for.
    connecting_->addGestureRecognizer(
        std::make_shared<ui::TapGestureRecognizer>(ui::tiedTo(*this, [](ui::GestureRecognizer& g) {
            if (g.state() != ui::GestureState::Ended) return;
            ui::AlertView::create(ui::localized("Connecting..."),
                                  ui::localized("Rooms and group chat wait for the chat server, which does "
                                                "not answer yet; zavrel keeps trying. One-to-one chats go "
                                                "over SIP and work meanwhile."),
                                  nullptr, ui::localized("OK"))
                ->show();
        })));
    root->addSubview(connecting_);

    if (forwardMode_) {
        // The table under a toolbar with Cancel.
        const ui::Rect b = root->bounds();
        // The toolbar below covers y 20 to 64, so the table begins at 64. groupChatDisconnect()
        // uses the same 64 as its base, and the two must change together.
        tableView_->setFrame(ui::Rect(0, 64, b.width(), b.height() - 64));
        toolbar_ = std::make_shared<ui::View>(ui::Rect(0, 20, b.width(), 44));
        toolbar_->setBackgroundColor(ui::Color::groupTableBackground());
        cancel_ = std::make_shared<ui::Button>(ui::Rect(2, 7, 80, 30), ui::ButtonType::System);
        cancel_->setTitle(ui::localized("Cancel"));
        cancel_->addTarget(
            *this, [this] { cancelFWView(); }, ui::TouchUpInside);
        toolbar_->addSubview(cancel_);
        root->addSubview(toolbar_);
    }
    setView(root);
}

// Gives up the held message before closing, so that nothing stays waiting to be forwarded.
void MessagesViewController::cancelFWView() {
    host_.releaseForward();
    dismissViewController(true);
}

// Sends the held message to one party and closes the screen. After a failure the screen stays
// open, so the person can try again or choose another chat. shownName serves only the success
// notice.
void MessagesViewController::forwardTo(const std::string& party, const std::string& shownName) {
    if (party.empty()) return;
    // Success is told only once the forward was made; otherwise the message stays held.
    if (!host_.forwardTo(party)) {
        ui::ProgressHUD::showErrorFor(*this, ui::localized("Forward failed"));
        return;
    }
    host_.releaseForward();
    // Told on the screen it goes back to.
    ui::Weak<ui::ViewController> back = presentingViewController();
    // The presenting screen is looked up before this call, since dismissing may cut the link to
    // it. It is held weakly and checked again before the notice is shown.
    dismissViewController(true);
    if (auto* screen = back.get())
        ui::ProgressHUD::showSuccessFor(*screen, ui::localized("Forward sucessfully to") + " " + shownName);
}

// Null for the "New Chat" row and for an index past the list, so callers must check. The pointer
// leads into the list itself and must not be kept across a rebuild or a new search.
const MessageHistoryEntry* MessagesViewController::entryAt(const ui::IndexPath& ip) const {
    if (forwardMode_ && ip.section == 0) return nullptr;
    if (ip.row < 0 || static_cast<size_t>(ip.row) >= rows().size()) return nullptr;
    return &rows()[static_cast<size_t>(ip.row)];
}

std::string MessagesViewController::titleForHeaderInSection(ui::TableView&, int section) {
    return forwardMode_ && section == 1 ? ui::localized("Latest Chats") : std::string();
}

void MessagesViewController::viewDidLoad() {
    compose_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Compose,
                                                   [this] { onButtonComposeClick(); });
    // Edit and Done share this action: it flips the table's editing state, and refreshView() then
    // puts up the button that fits the new state.
    const auto toggle = [this] {
        tableView_->setEditing(!tableView_->isEditing(), true);
        refreshView();
    };
    edit_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Edit, toggle);
    done_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Done, toggle);
    navigationItem().setRightBarButtonItem(compose_);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    refreshData();
}

// Chats, drafts and unseen counts can change while another screen is in front, so the entries are
// rebuilt and the rows redrawn at each appearance.
void MessagesViewController::viewWillAppear(bool) {
    refreshData();
    tableView_->reloadData();
    // The chat service may have started connecting before this screen was first shown, and its next
    // notice can be half a minute away: the bar shows what is, at once.
    groupChatDisconnect(host_.groupChatConnecting() ? "CONNECTING" : "connected");
}

// Each appearance ends a search and puts in an empty search bar, so coming back from a chat opened
// out of the results shows the full list. The former bar loses its delegate first and can no
// longer report here.
void MessagesViewController::viewDidAppear(bool) {
    isSearching_ = false;
    filtered_.clear();
    if (searchBar_) searchBar_->setDelegate(nullptr);
    searchBar_ = std::make_shared<ui::SearchBar>(ui::Rect(0, 0, tableView_->bounds().width(), 44));
    searchBar_->setDelegate(this);
    tableView_->setTableHeaderView(searchBar_);
    tableView_->reloadData();
}

bool MessagesViewController::searchBarShouldBeginEditing(ui::SearchBar& bar) {
    bar.setShowsCancelButton(true, true);
    return true;
}

void MessagesViewController::textDidChange(ui::SearchBar&, const std::string& text) {
    searchTextChanged(text);
}

void MessagesViewController::searchButtonClicked(ui::SearchBar& bar) {
    bar.resignFirstResponder();
}

void MessagesViewController::cancelButtonClicked(ui::SearchBar& bar) {
    bar.setText("");
    bar.resignFirstResponder();
    bar.setShowsCancelButton(false, true);
    // Ends the search directly, without relying on the bar to report the text cleared above.
    searchTextChanged("");
}

// Rebuilds the entries from the stored events. The count comes after the build because it sums the
// new entries. The table is not reloaded here; callers that already show rows do that themselves.
void MessagesViewController::refreshData() {
    messages_ = buildChatEntries(host_.chatEvents(), host_.now(), host_.chatAutoErase());
    recalcUnSeenCount();
    refreshView();
}

// Keeps the list in step with the history: an added chat event is merged in, an update changes
// only the unseen count, and a removal or a type from Reset upwards rebuilds everything. A null
// event counts as not being chat, so it can cause no more than that rebuild.
void MessagesViewController::onHistoryEvent(int type, const ChatEvent* event, uint32_t unseenOfParty) {
    const bool chat = event && (event->mediaType & chatListMediaMask) != 0;
    if (type == static_cast<int>(HistoryChange::Added) && chat) {
        addChatEvent(messages_, *event);
        // The stored count is the truth: the list may have been built after this event was stored, and
        // then it was counted already.
        for (MessageHistoryEntry& e : messages_)
            if (e.remoteParty == event->remoteParty) e.unseenCount = unseenOfParty;
        refreshView();
        recalcUnSeenCount();
        tableView_->reloadData();
    } else if ((type == static_cast<int>(HistoryChange::Updated) ||
                type == static_cast<int>(HistoryChange::Updated2)) &&
               chat) {
        // Only the count of the matching party is taken over, for instance from 3 to 0; the
        // entry's text and time stay as they are.
        for (MessageHistoryEntry& e : messages_)
            if (e.remoteParty == event->remoteParty) e.unseenCount = unseenOfParty;
        recalcUnSeenCount();
        tableView_->reloadData();
    } else if ((type == static_cast<int>(HistoryChange::Removed) && chat) ||
               type >= static_cast<int>(HistoryChange::Reset)) {
        // The removed event does not tell what its conversation should show next, so the whole
        // list is built again from the store.
        refreshData();
        tableView_->reloadData();
    }
    refreshView();
}

// The navigation title, the screen's title and the tab badge come from one total and so agree. It
// sums messages_, not the search results, so a search does not change it.
void MessagesViewController::recalcUnSeenCount() {
    const uint32_t total = unseenTotal(messages_);
    navigationItem().setTitle(chatsTitle(total));
    setTitle(chatsTitle(total));
    host_.setTabBadge(badgeText(total));
}

// Goes by messages_, not by the search results: a search without hits shows an empty table with
// its search box still in reach, not the "No messages" notice.
void MessagesViewController::refreshView() {
    if (!messages_.empty()) {
        viewNoMessages_->setHidden(true);
        tableView_->setHidden(false);
        navigationItem().setLeftBarButtonItem(tableView_->isEditing() ? done_ : edit_);
    } else {
        // Editing has to end here, because the Done button that would end it is taken away below.
        tableView_->setEditing(false, false);
        viewNoMessages_->setHidden(false);
        tableView_->setHidden(true);
        navigationItem().setLeftBarButtonItem(nullptr);
    }
    navigationItem().setRightBarButtonItem(compose_);
}

// Shows or hides the connecting bar and fits the table to it. The two state names are matched
// exactly, including case; any other leaves the layout alone.
void MessagesViewController::groupChatDisconnect(const std::string& state) {
    if (state == "CONNECTING") {
        connecting_->setHidden(false);
        connecting_->setFrame(ui::Rect(0, 0, connecting_->frame().width(), connectingBarHeight));
    } else if (state == "connected") {
        connecting_->setFrame(
            ui::Rect(0, -connectingBarHeight, connecting_->frame().width(), connectingBarHeight));
        connecting_->setHidden(true);
    } else {
        return;
    }
    // The list starts under the bar while it shows: the bar would hide the search box (the view starts
    // under the navigation bar here, not behind it).
    const double base = forwardMode_ ? 64 : 0;
    // With the bar showing, the plain list starts at 40. In forward mode max(64, 40) keeps it at
    // 64, already clear of the bar.
    const double top = connecting_->isHidden() ? base : std::max(base, connectingBarHeight);
    const ui::Rect f = tableView_->frame();
    // Moves the top edge and keeps the bottom one. A table at y 0 with height 480 becomes y 40
    // with height 440, and a repeated notice gives 440 + 40 - 40 = 440 again, so nothing drifts.
    tableView_->setFrame(ui::Rect(f.x(), top, f.width(), f.height() + f.y() - top));
}

void MessagesViewController::deleteGroupChat(const std::optional<std::string>& roomUserPart) {
    // Without a room there is nothing to delete (the newest room's history is not a guess to make).
    if (roomUserPart && !roomUserPart->empty()) host_.deleteConversation(*roomUserPart + "@conference.sip");
}

// Every change of the text drops the earlier hits and asks the host anew. Empty text ends the
// search without asking it.
void MessagesViewController::searchTextChanged(const std::string& text) {
    isSearching_ = !text.empty();
    filtered_.clear();
    if (isSearching_) {
        for (MessageHistoryEntry& e : host_.searchMessages(text)) {
            e.unseenCount = 0; // results are never bold
            filtered_.push_back(std::move(e));
        }
    }
    tableView_->reloadData();
}

void MessagesViewController::onButtonComposeClick() {
    host_.presentBuddyPicker();
}

// Takes the buddy picker's answer: in forward mode the held message goes to that party, otherwise
// their chat opens. An empty party is ignored.
void MessagesViewController::contactPicked(const std::string& party) {
    if (party.empty()) return;
    if (forwardMode_) {
        const auto contact = host_.contactFor(party);
        // The notice names the contact, or the bare party when there is no contact or its display
        // name is empty.
        forwardTo(party, contact && !contact->displayName.empty() ? contact->displayName : party);
        return;
    }
    host_.openChat(party, {});
}

// Asks the host for contact, subject, draft and time each time a row is drawn, so reloading the
// table is enough to show their current values.
ChatRowValue MessagesViewController::rowValue(const MessageHistoryEntry& entry) {
    ChatRowValue row =
        makeChatRow(entry, host_.contactFor(entry.remoteParty), host_.roomSubject(entry.remoteParty),
                    host_.draftFor(entry.remoteParty), host_.rowTime(entry.start));
    if (host_.roomPTTFlag(entry.remoteParty))
        row.pushToTalk =
            host_.pushToTalkRunningIn(entry.remoteParty) ? RowPushToTalk::On : RowPushToTalk::Off;
    return row;
}

int MessagesViewController::numberOfRowsInSection(ui::TableView&, int section) {
    // This extra section comes first, which makes the chats section 1 in forward mode; entryAt()
    // and the other table methods count on that.
    if (forwardMode_ && section == 0) return 1; // "New Chat"
    return static_cast<int>(rows().size());
}

ui::TableViewCellPtr MessagesViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                   const ui::IndexPath& ip) {
    if (forwardMode_ && ip.section == 0) {
        auto newChat = table.dequeueReusableCellWithIdentifier("NewChat");
        if (!newChat)
            newChat = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "NewChat");
        newChat->textLabel()->setText(ui::localized("New Chat"));
        newChat->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        return newChat;
    }
    auto cell = std::dynamic_pointer_cast<MessageCell>(
        table.dequeueReusableCellWithIdentifier(MessageCell::kReuseIdentifier));
    // The cast gives null both when no cell was waiting for reuse and when it was of another
    // class.
    if (!cell) cell = std::make_shared<MessageCell>();
    if (const MessageHistoryEntry* entry = entryAt(ip)) cell->setRow(rowValue(*entry));
    return cell;
}

double MessagesViewController::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    return forwardMode_ && ip.section == 0 ? 44 : MessageCell::height();
}

void MessagesViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, false);
    if (forwardMode_ && ip.section == 0) {
        host_.presentBuddyPicker();
        return;
    }
    const MessageHistoryEntry* entry = entryAt(ip);
    if (!entry) return;
    if (forwardMode_) {
        // A room is known by "conference.sip" in its address. The success notice then says "group"
        // instead of the address.
        const bool room = entry->remoteParty.find("conference.sip") != std::string::npos;
        forwardTo(entry->remoteParty, room ? "group" : entry->remoteParty);
        return;
    }
    // For a search hit its text goes along to the chat; from the plain list an empty string does.
    host_.openChat(entry->remoteParty, isSearching_ ? entry->content : std::string());
}

void MessagesViewController::commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style,
                                                const ui::IndexPath& ip) {
    // Forward mode only chooses a recipient, so nothing can be deleted there.
    if (style != ui::TableViewCellEditingStyle::Delete || forwardMode_ || !entryAt(ip)) return;
    // Copied, because erasing a hit or rebuilding the list would leave a reference into it
    // dangling while the party is still needed below.
    const MessageHistoryEntry entry = rows()[static_cast<size_t>(ip.row)];
    if (isSearching_) filtered_.erase(filtered_.begin() + ip.row);
    // A room with push to talk running is not deleted; the person is told to leave the call first.
    if (host_.pushToTalkRunningIn(entry.remoteParty)) {
        auto alert = ui::AlertView::create("You are in push to talk call",
                                           "please exit push to talk before leaving the room", nullptr, "OK");
        alert->setTag(1021);
        alert->show();
        return;
    }
    // The history's notification that follows rebuilds the list.
    host_.deleteConversation(entry.remoteParty);
}

} // namespace zavrel::screens::chat
