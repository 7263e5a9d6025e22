// The chats list driven as a person would: rows read back from the cells, taps, swipes, search and
// Compose, over a recording host whose history is a plain list of events.
#include <QApplication>
#include <algorithm>
#include <cmath>
#include <map>

#include "platform/ui/Alert.h"
#include "platform/ui/Overlays.h"
#include "screens/chat/MessageCell.h"
#include "screens/chat/MessagesViewController.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"

namespace chat = zavrel::screens::chat;
using chat::ChatEvent;
using chat::MessageCell;
using ui::IndexPath;

namespace messages_screen_test {

// A whole number of days plus 15 hours, so the remainder after dividing by 86400 is the time of
// day, here 15:00.
constexpr double now = 1000 * 86400.0 + 15 * 3600;

// Answers the chats list from plain fields and notes what it is asked to do. Changing events
// doesn't tell the screen anything: a test follows it with onHistoryEvent or refreshData, as the
// real history would.
struct RecordingHost : chat::ChatsHost {
    std::vector<ChatEvent> events;
    std::map<std::string, chat::RowContact> contacts;
    std::map<std::string, std::string> drafts;
    std::string pttRoom;
    std::vector<std::pair<std::string, std::string>> opened;
    std::vector<std::string> deleted;
    std::vector<std::string> searched;
    int pickers = 0;
    // Starts with a text the tests don't expect, so a badge cleared to "" can be told from one
    // that was not set.
    std::string tabBadge = "unset";

    std::vector<ChatEvent> chatEvents() override { return events; }
    // Gives one entry per party, its newest matching message. Only the descriptions are put in
    // lower case, so the text searched for must be in lower case already: "please" finds "Please",
    // but "Please" would find nothing.
    std::vector<chat::MessageHistoryEntry> searchMessages(const std::string& text) override {
        searched.push_back(text);
        std::vector<chat::MessageHistoryEntry> out;
        // Walks from the back of the list, so of two matches by one party the one added later is
        // taken.
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            std::string lower = it->description;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            // Looks only at matches already listed, so a newer message that doesn't match can't
            // hide an older one that does: "call" passes over "Please" from 1003 and still finds
            // "Call me back".
            const bool partyListed = std::any_of(
                out.begin(), out.end(), [&](const auto& e) { return e.remoteParty == it->remoteParty; });
            if (lower.find(text) != std::string::npos && !partyListed)
                out.push_back({it->id, it->remoteParty, it->description, it->start, it->seen ? 0u : 1u});
        }
        return out;
    }
    bool chatAutoErase() override { return false; }
    double now() override { return messages_screen_test::now; }
    // A party without a contact gives nullopt, and its row then shows the party itself, as "1003"
    // does.
    std::optional<chat::RowContact> contactFor(const std::string& party) override {
        const auto found = contacts.find(party);
        return found == contacts.end() ? std::nullopt : std::optional<chat::RowContact>(found->second);
    }
    std::string roomSubject(const std::string& party) override {
        return "Room " + party.substr(0, party.find('@'));
    }
    // The map's operator adds an empty entry for a party without a draft, so the answer is then an
    // empty string.
    std::string draftFor(const std::string& party) override { return drafts[party]; }
    // Works from the remainder of the day with no time zone, so the texts don't depend on the
    // machine. For now - 600 that is 53400 seconds, minute 890, "14:50". Minutes below ten get a
    // leading zero.
    std::string rowTime(double start) override {
        const long minutes = static_cast<long>(std::fmod(start, 86400.0) / 60);
        return std::to_string(minutes / 60) + ":" + (minutes % 60 < 10 ? "0" : "") +
               std::to_string(minutes % 60);
    }
    void openChat(const std::string& party, const std::string& search) override {
        opened.push_back({party, search});
    }
    // Erases the party's events of media type 4 as well as noting the call, so a list rebuilt
    // afterwards no longer finds the conversation.
    void deleteConversation(const std::string& party) override {
        deleted.push_back(party);
        std::erase_if(events, [&](const ChatEvent& e) { return e.remoteParty == party && e.mediaType == 4; });
    }
    bool pushToTalkRunningIn(const std::string& party) override {
        return !pttRoom.empty() && party.find(pttRoom) != std::string::npos;
    }
    void presentBuddyPicker() override { ++pickers; }
    void setTabBadge(const std::string& text) override { tabBadge = text; }
    // Noted before the answer is given, so refused forwards count in the list too.
    bool forwardTo(const std::string& party) override {
        forwarded.push_back(party);
        return forwardWorks;
    }
    void releaseForward() override { ++released; }

    std::vector<std::string> forwarded;
    bool forwardWorks = true;
    int released = 0;
};

class MessagesScreenTest : public uitest::UiTest {
protected:
    // Reads the host as the test has filled it, so seed() comes first where rows are wanted.
    // Calling it again replaces the screen, and the old view has to be taken out of root
    // beforehand.
    void show() {
        screen = std::make_shared<chat::MessagesViewController>(host);
        root->addSubview(screen->viewPtr());
        screen->viewWillAppear(false);
        QApplication::processEvents();
    }
    // Looks the row up anew on each call, since rows move when the list changes. It reads section
    // 0, and gives null when there is no cell or the cell is of another type.
    MessageCell* cell(int row) {
        return dynamic_cast<MessageCell*>(screen->tableView()->cellForRowAtIndexPath(IndexPath{0, row}));
    }
    // The list is not in order of time: the last event, from 1004, is the oldest. Rows sorted by
    // newest message are therefore team, 1003, Bob and 1004. Both messages from 1003 are unseen,
    // and only 1002 has a contact name.
    void seed() {
        host.contacts["1002"] = {"Bob", false};
        host.events = {
            {1, 4, "1002", now - 3600, true, "See you at five"},
            {2, 4, "1003", now - 1800, false, "Call me back"},
            {3, 4, "1003", now - 1700, false, "Please"},
            {4, 4, "team@conference.sip", now - 600, true, "Minutes attached<sender>alice"},
            {5, 4, "1004", now - 90000, true, "Old news"},
        };
        host.drafts["1004"] = "half a thought";
    }

    RecordingHost host;
    std::shared_ptr<chat::MessagesViewController> screen;
};

TEST_F(MessagesScreenTest, EmptyHistoryShowsTheEmptyView) {
    show();
    EXPECT_FALSE(screen->viewNoMessages()->isHidden());
    EXPECT_TRUE(screen->tableView()->isHidden());
    EXPECT_EQ(screen->navigationItem().title(), "Chats");
    EXPECT_EQ(screen->navigationItem().leftBarButtonItem(), nullptr);
    ASSERT_NE(screen->navigationItem().rightBarButtonItem(), nullptr);
    // The empty text was really set, since the recorder starts with "unset".
    EXPECT_EQ(host.tabBadge, "");
}

TEST_F(MessagesScreenTest, RowsShowNamesPreviewsBadgesAndDrafts) {
    seed();
    show();
    EXPECT_TRUE(screen->viewNoMessages()->isHidden());
    // Counts unread messages and not chats: both belong to 1003.
    EXPECT_EQ(screen->navigationItem().title(), "Chats (2)");
    EXPECT_EQ(host.tabBadge, "2");
    ASSERT_EQ(screen->tableView()->numberOfRowsInSection(0), 4);
    struct Row {
        std::string name, preview, time, badge;
        bool bold;
    };
    // The times follow from now at 15:00: 1700 seconds earlier is 14:31, and 90000 seconds, or 25
    // hours, earlier is 14:00 of the day before. The room's preview ends before "<sender>", and
    // the draft of 1004 takes the place of "Old news".
    const std::vector<Row> expected = {
        {"Room team", "Minutes attached", "14:50", "", false},
        {"1003", "Please", "14:31", "2", true},
        {"Bob", "See you at five", "14:00", "", false},
        {"1004", "[Draft] half a thought", "14:00", "", false},
    };
    for (int i = 0; i < 4; ++i) {
        MessageCell* c = cell(i);
        ASSERT_NE(c, nullptr) << i;
        EXPECT_EQ(c->labelDisplayName()->text(), expected[size_t(i)].name) << i;
        EXPECT_EQ(c->labelContent()->text(), expected[size_t(i)].preview) << i;
        EXPECT_EQ(c->labelDate()->text(), expected[size_t(i)].time) << i;
        // A row without unread messages has no badge at all, so null is compared as an empty text.
        EXPECT_EQ(c->badge() ? c->badge()->text() : "", expected[size_t(i)].badge) << i;
        EXPECT_EQ(c->labelDisplayName()->font().bold, expected[size_t(i)].bold) << i;
        EXPECT_FALSE(c->imageViewAvatar()->image().isNull()) << i;
    }
}

TEST_F(MessagesScreenTest, NewMessageMovesItsRowToTheTopAndReadingClearsIt) {
    seed();
    show();
    const ChatEvent fromBob{6, 4, "1002", now, false, "Are you there?"};
    // Added to the host before the screen is told, so that a list rebuilt from the host finds the
    // message too.
    host.events.push_back(fromBob);
    screen->onHistoryEvent(0, &fromBob, 1);
    QApplication::processEvents();
    // Bob was in row 2; a message dated now is newer than the room's, so his row goes first.
    EXPECT_EQ(cell(0)->labelDisplayName()->text(), "Bob");
    EXPECT_EQ(cell(0)->labelContent()->text(), "Are you there?");
    EXPECT_TRUE(cell(0)->labelDisplayName()->font().bold);
    ASSERT_NE(cell(0)->badge(), nullptr);
    EXPECT_EQ(cell(0)->badge()->text(), "1");
    // The two unread of 1003 and the new one from Bob make three.
    EXPECT_EQ(screen->navigationItem().title(), "Chats (3)");
    EXPECT_EQ(host.tabBadge, "3");
    // The list rebuilt from storage before the news of the message came: it is not counted twice.
    screen->refreshData();
    screen->onHistoryEvent(0, &fromBob, 1);
    QApplication::processEvents();
    ASSERT_NE(cell(0)->badge(), nullptr);
    EXPECT_EQ(cell(0)->badge()->text(), "1");
    EXPECT_EQ(screen->navigationItem().title(), "Chats (3)");

    // Reading the chat marks it seen: the history's update brings the party's count.
    screen->onHistoryEvent(2, &fromBob, 0);
    QApplication::processEvents();
    // The event passed in still says unseen, so the call itself, and not the event's flag, must
    // clear the row.
    EXPECT_EQ(cell(0)->badge(), nullptr);
    EXPECT_FALSE(cell(0)->labelDisplayName()->font().bold);
    EXPECT_EQ(screen->navigationItem().title(), "Chats (2)");
}

TEST_F(MessagesScreenTest, TapOpensTheChatAndComposeGoesThroughTheBuddyList) {
    seed();
    show();
    // Row 2 is Bob, third by time. Opened from the plain list, the chat gets an empty search text.
    ut::tap(*cell(2));
    ASSERT_EQ(host.opened.size(), 1u);
    EXPECT_EQ(host.opened[0], (std::pair<std::string, std::string>{"1002", ""}));

    screen->navigationItem().rightBarButtonItem()->trigger();
    EXPECT_EQ(host.pickers, 1);
    // The recorder only counts the request for a picker, so the test gives the picker's answer
    // itself.
    screen->contactPicked("1005");
    ASSERT_EQ(host.opened.size(), 2u);
    EXPECT_EQ(host.opened[1].first, "1005");
    // Closing the picker opens nothing.
    screen->contactPicked("");
    EXPECT_EQ(host.opened.size(), 2u);
}

TEST_F(MessagesScreenTest, SearchListsEachPartyOnceAndOpensAtTheHit) {
    seed();
    show();
    screen->searchTextChanged("please");
    QApplication::processEvents();
    ASSERT_TRUE(screen->isSearching());
    ASSERT_EQ(screen->tableView()->numberOfRowsInSection(0), 1);
    EXPECT_EQ(cell(0)->labelContent()->text(), "Please");
    // The same party's row is bold in the plain list, where its two messages are unread.
    EXPECT_FALSE(cell(0)->labelDisplayName()->font().bold) << "results are never bold";
    ut::tap(*cell(0));
    ASSERT_EQ(host.opened.size(), 1u);
    // The chat is handed the text of the message found, "Please", and not the typed "please".
    EXPECT_EQ(host.opened[0], (std::pair<std::string, std::string>{"1003", "Please"}));

    // An empty text ends the search and brings the four chats back.
    screen->searchTextChanged("");
    EXPECT_FALSE(screen->isSearching());
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 4);
}

TEST_F(MessagesScreenTest, SwipeDeletesAConversationUnlessItsPushToTalkRuns) {
    seed();
    host.pttRoom = "team";
    show();
    MessageCell* room = cell(0);
    // A drag of 160 points to the left with hardly any height is taken as a swipe and uncovers the
    // delete button.
    ut::drag(*room, ui::Point{280, 30}, ui::Point{120, 32});
    ASSERT_TRUE(room->showingDeleteConfirmation());
    ut::tap(*room->deleteConfirmationButton());
    EXPECT_TRUE(host.deleted.empty());
    // The refusal is told in an alert, which has to be answered before the next row is swiped.
    EXPECT_TRUE(ut::answerAlert("OK"));

    // Row 2 is still Bob, because the room above him was kept.
    MessageCell* bob = cell(2);
    ut::drag(*bob, ui::Point{280, 30}, ui::Point{120, 32});
    ASSERT_TRUE(bob->showingDeleteConfirmation());
    ut::tap(*bob->deleteConfirmationButton());
    ASSERT_EQ(host.deleted, std::vector<std::string>{"1002"});
    // No event comes with this call, so the screen has to go back to the host's list, from which
    // Bob's message has already been erased.
    screen->onHistoryEvent(4, nullptr, 0);
    QApplication::processEvents();
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 3);
}

TEST_F(MessagesScreenTest, ConnectingBarFollowsTheGroupConnection) {
    show();
    EXPECT_TRUE(screen->connectingBar()->isHidden());
    screen->groupChatDisconnect("CONNECTING");
    EXPECT_FALSE(screen->connectingBar()->isHidden());
    EXPECT_EQ(screen->connectingBar()->frame().y(), 0);
    // The list, search box first, moves under the bar, its bottom staying where it was.
    const double bottom = screen->tableView()->frame().y() + screen->tableView()->frame().height();
    EXPECT_EQ(screen->tableView()->frame().y(), 40);
    EXPECT_EQ(screen->tableView()->frame().y() + screen->tableView()->frame().height(), bottom);
    // A lost connection keeps the bar in place just as connecting does.
    screen->groupChatDisconnect("Disconnect");
    EXPECT_FALSE(screen->connectingBar()->isHidden());
    EXPECT_EQ(screen->tableView()->frame().y(), 40);
    // A tap on the bar says what it waits for.
    ui::clearAlertLog();
    ut::tap(*screen->connectingBar());
    const auto told = ui::alertLog();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].title, "Connecting...");
    EXPECT_NE(told[0].message.find("chat server"), std::string::npos) << told[0].message;
    EXPECT_TRUE(ut::answerAlert("OK"));
    screen->groupChatDisconnect("connected");
    EXPECT_TRUE(screen->connectingBar()->isHidden());
    EXPECT_EQ(screen->connectingBar()->frame().y(), -40);
    EXPECT_EQ(screen->tableView()->frame().y(), 0);
    // The top went back from 40 to 0 with the same bottom, so the list has grown by the 40 points
    // the bar took.
    EXPECT_EQ(screen->tableView()->frame().y() + screen->tableView()->frame().height(), bottom);
}

TEST_F(MessagesScreenTest, LooksLikeItsReferences) {
    static const std::string dir = zavrel::test::makeTempDir("chats");
    // Runs the waiting events first so that the picture shows the finished layout. A failed ASSERT
    // leaves only this lambda, and the pictures after it are still checked.
    const auto check = [&](const std::string& name) {
        QApplication::processEvents();
        const std::string path = dir + "/" + name + "@2x.png";
        ASSERT_TRUE(ui::snapshot(*screen->view(), path, 2));
        EXPECT_TRUE(zavrel::test::matchesReference(path, name));
    };
    show();
    check("chats_empty");
    // The next show() puts a second screen into root; without this the empty one's view would stay
    // there too.
    screen->viewPtr()->removeFromSuperview();
    seed();
    show();
    check("chats_rows");
    screen->groupChatDisconnect("CONNECTING");
    check("chats_connecting");
}

TEST_F(MessagesScreenTest, LeavingARoomDeletesOnlyThatRoomsHistory) {
    seed();
    show();
    // The room is given by its bare name, while the host must be asked with the full party from
    // the history.
    screen->deleteGroupChat(std::string("team"));
    EXPECT_EQ(host.deleted, std::vector<std::string>{"team@conference.sip"});
    // Without a room nothing is deleted (it used to take the newest created room's history).
    screen->deleteGroupChat(std::nullopt);
    screen->deleteGroupChat(std::string());
    // Neither the absent nor the empty name added a deletion to the one above.
    EXPECT_EQ(host.deleted.size(), 1u);
}

// The search bar heads the list once it has appeared: typing filters, its cancel button ends the
// search; reviewed picture of the results.
TEST_F(MessagesScreenTest, SearchBarFiltersAndCancelEndsTheSearch) {
    seed();
    show();
    // Called by hand because show() stops at viewWillAppear, and the search bar is expected only
    // after the screen has appeared.
    screen->viewDidAppear(false);
    QApplication::processEvents();
    ui::SearchBar* bar = screen->searchBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(screen->tableView()->tableHeaderView(), bar);
    ut::tap(*bar->textField());
    ut::typeText(*bar->textField(), "call");
    QApplication::processEvents();
    ASSERT_TRUE(screen->isSearching());
    ASSERT_EQ(screen->tableView()->numberOfRowsInSection(0), 1);
    // The row shows the message that was found, although "Please" is the newer one from this
    // party.
    EXPECT_EQ(cell(0)->labelContent()->text(), "Call me back");
    ASSERT_NE(bar->cancelButton(), nullptr);

    static const std::string dir = zavrel::test::makeTempDir("chats_search");
    const std::string path = dir + "/chats_search@2x.png";
    ASSERT_TRUE(ui::snapshot(*screen->view(), path, 2));
    EXPECT_TRUE(zavrel::test::matchesReference(path, "chats_search"));

    ut::tap(*bar->cancelButton());
    QApplication::processEvents();
    EXPECT_FALSE(screen->isSearching());
    EXPECT_EQ(bar->text(), "");
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 4);
}

// Forward mode, presented by itself: Cancel over the list, "New Chat" then the "Latest Chats"; a row
// forwards the held message there and says so only once the forward was made; a failed forward keeps
// the message and the screen.
TEST_F(MessagesScreenTest, ForwardModeSendsTheHeldMessageWhereTheUserPicks) {
    seed();
    // A plain controller to present the screen from, so the test can see whether forward mode
    // closes itself and where its message is shown.
    auto presenter = std::make_shared<ui::ViewController>();
    root->addSubview(presenter->viewPtr());
    screen = std::make_shared<chat::MessagesViewController>(host);
    // Set before the screen is presented. In this mode the chats are in section 1, so cell(),
    // which reads section 0, would meet the "New Chat" row.
    screen->setForwardMode(true);
    presenter->presentViewController(screen, false);
    screen->viewWillAppear(false);
    QApplication::processEvents();
    ASSERT_NE(screen->cancelButton(), nullptr);
    ASSERT_EQ(screen->tableView()->numberOfSections(), 2);
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 1);
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(1), 4);
    EXPECT_EQ(screen->tableView()->cellForRowAtIndexPath(IndexPath{0, 0})->textLabel()->text(), "New Chat");

    static const std::string dir = zavrel::test::makeTempDir("chats_forward");
    const std::string path = dir + "/chats_forward@2x.png";
    ASSERT_TRUE(ui::snapshot(*screen->view(), path, 2));
    EXPECT_TRUE(zavrel::test::matchesReference(path, "chats_forward"));

    // "New Chat" asks for a contact; a failed forward keeps everything.
    ut::tap(*screen->tableView()->cellForRowAtIndexPath(IndexPath{0, 0}));
    EXPECT_EQ(host.pickers, 1);
    // The failure comes first: the message has to be still held for the second try to send it.
    host.forwardWorks = false;
    screen->contactPicked("1002");
    EXPECT_EQ(host.forwarded, std::vector<std::string>{"1002"});
    // No release means the held message was kept.
    EXPECT_EQ(host.released, 0);
    EXPECT_EQ(ui::ProgressHUD::kindFor(*screen), ui::ProgressHUD::Kind::Error);
    EXPECT_EQ(presenter->presentedViewController(), screen.get());

    // The room row: forwarded, released, gone, and "group" named.
    host.forwardWorks = true;
    // The first chat is the room, which has the newest message.
    ut::tap(*screen->tableView()->cellForRowAtIndexPath(IndexPath{1, 0}));
    // The refused forward to 1002 is the first of the two.
    ASSERT_EQ(host.forwarded.size(), 2u);
    EXPECT_EQ(host.forwarded[1], "team@conference.sip");
    EXPECT_EQ(host.released, 1);
    // Told on the screen the picker goes back to.
    EXPECT_EQ(ui::ProgressHUD::kindFor(*presenter), ui::ProgressHUD::Kind::Success);
    EXPECT_EQ(ui::ProgressHUD::statusFor(*presenter), "Forward sucessfully to group");
    // The progress message is cleared and the events are run before the test looks whether the
    // screen has gone.
    ui::ProgressHUD::dismissAll();
    QApplication::processEvents();
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
    // The presenter is local to this test and unknown to the fixture, so its view is taken out of
    // root here.
    presenter->viewPtr()->removeFromSuperview();
}

TEST_F(MessagesScreenTest, ForwardModeCancelDropsTheHeldMessage) {
    seed();
    auto presenter = std::make_shared<ui::ViewController>();
    root->addSubview(presenter->viewPtr());
    screen = std::make_shared<chat::MessagesViewController>(host);
    screen->setForwardMode(true);
    presenter->presentViewController(screen, false);
    QApplication::processEvents();
    ut::tap(*screen->cancelButton());
    QApplication::processEvents();
    // Cancelling lets the message go exactly once, unlike a failed forward, which keeps it.
    EXPECT_EQ(host.released, 1);
    EXPECT_TRUE(host.forwarded.empty());
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
    presenter->viewPtr()->removeFromSuperview();
}

} // namespace messages_screen_test
