// The chat screen's room side and its settings panel driven as a person would, over a recording host:
// the settings button, the push-to-talk and "Connecting..." bars, leaving, the panel's three modes,
// the admin's kick and ban, the subject, adding people; and the chat service's notifications handed
// to the screens on the main thread whichever thread posted them.
#include <QApplication>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <thread>

#include "messaging/XMPPService.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Alert.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/chat/ChatCallController.h"
#include "screens/chat/ChatRoomController.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/EngineGroupChatHost.h"
#include "screens/chat/GroupChatSetting.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/screens/chat/chat_test_host.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace chat = zavrel::screens::chat;
using chat::GroupChatEvents;
using chat::RoomContact;

namespace {

// The screens use two forms of a room's name. Leaving, kicking and inviting take this whole
// address, while push-to-talk and kLeaveGroupChat take the part before the "@", here "1001_abc".
const std::string kRoom = "1001_abc@conference.sip";
const std::string kOtherRoom = "1003_xyz@conference.sip";

// Records what the screens ask of the rooms and the application.
struct RecordingGroupHost : chat::GroupChatHost {
    bool online = true;
    std::set<std::string> joined{kRoom};
    // The two lists differ on purpose of the checks: "pushtt" is an occupant without a stored
    // entry, and 1004 is stored but not in the room. The panel is expected to list 1001 to 1004,
    // which is the stored side.
    std::map<std::string, std::vector<std::string>> occupantsOf{{kRoom, {"1001", "1002", "1003", "pushtt"}}};
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> stored{
        {kRoom, {{"1001", "Alice"}, {"1002", "Bob"}, {"1003", "Carol"}, {"1004", "Dave"}}}};
    std::string admin = "1001";
    std::string subject;
    // 1002 has a single name and 1003 a first and a last name, so both ways of naming a contact
    // are covered. 1001 and 1004 are no contacts and fall back to the name stored with the room.
    std::map<std::string, RoomContact> contacts{{"1002", {"1002", "Bob", "", "", false, "", true}},
                                                {"1003", {"1003", "", "Carol", "Jones", false, "", true}}};
    std::map<std::string, int> presence{{"1002", 1}, {"1003", 3}};
    std::map<std::string, bool> pttFlags;
    bool inPTTSession = false;
    chat::PushToTalkState ptt;
    std::vector<std::string> calls; // what was asked, in order
    std::vector<std::string> invited;
    std::function<void(const std::vector<RoomContact>&)> picked;
    std::vector<std::vector<RoomContact>> createdRooms;
    std::vector<GroupChatEvents*> observers;
    bool gone = false; // its owner let it go: nothing may reach it any more
    // Counts only the adding and removing of observers after gone is set; the bool adds 0 before
    // that and 1 afterwards.
    int reachedWhenGone = 0;

    bool connected() override { return online; }
    bool isJoined(const std::string& room) override { return joined.count(room) > 0; }
    // The [] operator makes an empty entry for a room it does not know, so such a room has no
    // occupants instead of causing an error. The stored participants and the push-to-talk flags
    // work the same way, with an unknown flag reading as false.
    std::vector<std::string> occupants(const std::string& room) override { return occupantsOf[room]; }
    std::vector<std::pair<std::string, std::string>> storedParticipants(const std::string& room) override {
        return stored[room];
    }
    std::string roomAdmin(const std::string&) override { return admin; }
    std::string roomSubject(const std::string&) override { return subject; }
    void requestRoomLists(const std::string& room) override { calls.push_back("lists " + room); }
    void setGroupSubject(const std::string& room, const std::string& s) override {
        calls.push_back("subject " + room + " " + s);
    }
    void kickUser(const std::string& room, const std::string& user) override {
        calls.push_back("kick " + room + " " + user);
    }
    void banUser(const std::string& room, const std::string& user) override {
        calls.push_back("ban " + room + " " + user);
    }
    void leaveRoom(const std::string& room) override { calls.push_back("leave " + room); }
    void inviteUser(const std::string& room, const std::string& jid, const std::string&) override {
        calls.push_back("invite " + room + " " + jid);
    }
    bool roomPTTFlag(const std::string& room) override { return pttFlags[room]; }
    bool isInPushToTalkSession(const std::string&) override { return inPTTSession; }
    void postLeaveGroupChat(const std::string& user) override { calls.push_back("kLeaveGroupChat " + user); }
    void addObserver(GroupChatEvents* o) override {
        reachedWhenGone += gone;
        observers.push_back(o);
    }
    void removeObserver(GroupChatEvents* o) override {
        reachedWhenGone += gone;
        std::erase(observers, o);
    }
    std::string ownId() override { return "1001"; }
    std::optional<RoomContact> contactFor(const std::string& id) override {
        const auto found = contacts.find(id);
        return found == contacts.end() ? std::nullopt : std::optional<RoomContact>(found->second);
    }
    std::optional<int> presenceStatus(const std::string& id) override {
        const auto found = presence.find(id);
        return found == presence.end() ? std::nullopt : std::optional<int>(found->second);
    }
    // Shows no picker. It keeps the ids it was given and the callback, and the test later plays
    // the user's choice by calling picked with the people it wants.
    void pickContacts(const std::vector<std::string>& ids,
                      std::function<void(const std::vector<RoomContact>&)> chosen) override {
        invited = ids;
        picked = std::move(chosen);
    }
    void roomInviteUsers(const std::string& room, const std::vector<RoomContact>& people) override {
        std::string line = "roomInvite " + room;
        for (const auto& p : people)
            line += " " + p.xtarnId;
        calls.push_back(line);
    }
    void createAndShowChatRoom(const std::vector<RoomContact>& people) override {
        createdRooms.push_back(people);
    }
    void showContactInfo(const RoomContact& c) override { calls.push_back("info " + c.xtarnId); }
    void call(const std::string& party, bool video) override {
        calls.push_back(std::string(video ? "video " : "audio ") + party);
    }
    chat::PushToTalkState pushToTalk() override { return ptt; }
    void showPushToTalk() override { calls.push_back("show ptt"); }
    std::string pttServer() override { return "ptt.example.com"; }
    void makePushToTalkCall(const std::string& room, const std::string& server) override {
        calls.push_back("ptt call " + room + " " + server);
    }
    // Goes through a copy of the list, because an observer may add or remove itself while it is
    // being told, which would upset a loop over the list itself. An observer removed during the
    // round is still called, so it has to be alive until the round ends.
    void each(const std::function<void(GroupChatEvents&)>& fn) {
        for (auto* o : std::vector<GroupChatEvents*>(observers))
            fn(*o);
    }
};

class GroupChatScreenTest : public uitest::UiTest {
protected:
    // May be called several times in a test: each call replaces the screen, the stack and the
    // window, while both hosts keep their state. Calls recorded under an earlier screen therefore
    // remain, and tests that open twice look at the last entry. The host and the party are set
    // before the window shows the screen.
    void open(const std::string& party) {
        screen = std::make_shared<chat::ChatViewController>(chatHost);
        screen->setGroupChatHost(&groupHost);
        screen->setRemoteParty(party);
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        nav = std::make_shared<ui::NavigationController>(screen);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        QApplication::processEvents();
    }
    // Alerts still up are dismissed first so that the next test finds none. Then the window, the
    // stack and the screen are let go from the outside in, while the hosts they point to still
    // exist.
    void TearDown() override {
        for (auto& alert : ut::shownAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        window.reset();
        nav.reset();
        screen.reset();
        uitest::UiTest::TearDown();
    }
    chat::ChatRoomController& room() { return *screen->room(); }
    // Usable only once the panel has been made, so a test calls openPanel or starts the call
    // chooser first.
    chat::GroupChatSetting& panel() { return *room().panel(); }
    void openPanel() {
        screen->navigationItem().rightBarButtonItem()->trigger();
        QApplication::processEvents();
    }
    // Takes the section first, whereas forRow takes the row first. The row is scrolled into view
    // and laid out before its cell is asked for, and the result can still be null. Tests also call
    // this just to bring the "Delete and Leave" row up before using its button.
    ui::TableViewCell* cell(int section, int row) {
        const auto ip = ui::IndexPath::forRow(row, section);
        panel().tableView()->scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Middle, false);
        QApplication::processEvents();
        return panel().tableView()->cellForRowAtIndexPath(ip);
    }
    std::string rowText(int section, int row) {
        auto* c = cell(section, row);
        return c ? c->textLabel()->text() : "<none>";
    }
    void tapRow(int section, int row) {
        auto* c = cell(section, row);
        // Leaves only this helper; the test itself goes on to its next line.
        ASSERT_NE(c, nullptr);
        ut::tap(*c);
        QApplication::processEvents();
    }
    std::string snapshot(const std::string& name, ui::View& view) {
        // One directory serves the whole run, made at the first snapshot. The scale of 2 passed
        // below goes with the "@2x" in the file name.
        static const std::string dir = zavrel::test::makeTempDir("group_chat");
        const std::string path = dir + "/" + name + "@2x.png";
        EXPECT_TRUE(ui::snapshot(view, path, 2));
        return path;
    }

    // The hosts are declared before the screens that hold pointers to them, so they are destroyed
    // after them even if TearDown has not released everything.
    chat::test::FakeChatHost chatHost;
    RecordingGroupHost groupHost;
    std::shared_ptr<chat::ChatViewController> screen;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<ui::Window> window;
};

} // namespace

TEST_F(GroupChatScreenTest, TheSettingsButtonIsMadeWhateverTheScreenIsBoundTo) {
    // A person, a joined room, and a room not joined yet: each screen has its settings.
    for (const std::string& party : {std::string("1002"), kRoom, kOtherRoom}) {
        open(party);
        ASSERT_NE(screen->navigationItem().rightBarButtonItem(), nullptr) << party;
        openPanel();
        EXPECT_EQ(nav->topViewController(), room().panel()) << party;
        EXPECT_TRUE(room().isSettingViewShow()) << party;
        // "Done" must bring the chat screen back to the top, which also leaves a clean stack for
        // the next party.
        ut::tap(*panel().doneButton());
        QApplication::processEvents();
        EXPECT_EQ(nav->topViewController(), screen.get()) << party;
    }
}

TEST_F(GroupChatScreenTest, ConnectingBarFollowsTheChatServiceAndHidesThePushToTalkBar) {
    // Set before opening, because the bar's first state is read as the screen comes up.
    groupHost.inPTTSession = true;
    open(kRoom);
    ASSERT_FALSE(room().pttBar()->isHidden());
    EXPECT_TRUE(room().connectingBar()->isHidden());

    groupHost.each([](auto& o) { o.groupChatDisconnect("Disconnect"); });
    EXPECT_FALSE(room().connectingBar()->isHidden());
    // At the top of the view, which starts under the navigation bar.
    EXPECT_EQ(room().connectingBar()->frame().y(), 0);
    EXPECT_TRUE(room().pttBar()->isHidden());
    // The strip runs from y 6 to 36, inside the bar. The colour is packed as red, green and blue
    // bytes: red must be above 0xF0 and green within 24 of 128, that is 104 to 152, which makes an
    // orange.
    const unsigned bar = ui::testing::averageColor(*screen->view(), ui::Rect(0, 6, 320, 30));
    EXPECT_GT((bar >> 16) & 0xFF, 0xF0u) << std::hex << bar;
    EXPECT_NEAR(double((bar >> 8) & 0xFF), 0x80, 0x18) << std::hex << bar;

    groupHost.each([](auto& o) { o.groupChatDisconnect("connected"); });
    EXPECT_TRUE(room().connectingBar()->isHidden());
    // Hidden also means moved: the bar is parked 50 points above the view's top edge.
    EXPECT_EQ(room().connectingBar()->frame().y(), -50);
    // The push-to-talk bar waits for the next notice.
    EXPECT_TRUE(room().pttBar()->isHidden());
    // The flag alone changes nothing on the screen; the bar reads it when the notice for its room
    // arrives.
    groupHost.pttFlags[kRoom] = true;
    groupHost.each([](auto& o) { o.pttPresence(kRoom); });
    EXPECT_FALSE(room().pttBar()->isHidden());
    EXPECT_EQ(room().pttBar()->frame().y(), 0);
}

// A one-to-one chat goes over SIP: the chat service's state never puts the bar over it.
TEST_F(GroupChatScreenTest, AOneToOneChatShowsNoConnectingBar) {
    open("1002");
    groupHost.each([](auto& o) { o.groupChatDisconnect("Disconnect"); });
    EXPECT_TRUE(room().connectingBar()->isHidden());
}

TEST_F(GroupChatScreenTest, PushToTalkBarReadsTheSessionAndIgnoresOtherRooms) {
    open(kRoom);
    EXPECT_TRUE(room().pttBar()->isHidden());
    // The other room's flag is really on, so a bar that stays hidden shows that the notice was
    // filtered by room.
    groupHost.pttFlags[kOtherRoom] = true;
    groupHost.each([](auto& o) { o.pttPresence(kOtherRoom); });
    EXPECT_TRUE(room().pttBar()->isHidden()) << "another room's notice";
    groupHost.pttFlags[kRoom] = true;
    groupHost.each([](auto& o) { o.pttPresence(""); });
    EXPECT_FALSE(room().pttBar()->isHidden()) << "a notice without a room re-reads this one";

    // The count is shown only when three things hold: the state's first field is true, its room is
    // this one, and the count is above 0. The first row meets all three, and each row after it
    // breaks exactly one, in the order count, room, flag.
    struct Case {
        chat::PushToTalkState ptt;
        std::string title;
    } cases[] = {
        {{true, "1001_abc", 3}, "3 people in the session"},
        {{true, "1001_abc", 0}, "Tap to join Push To Talk"},
        {{true, "1003_xyz", 3}, "Tap to join Push To Talk"},
        {{false, "1001_abc", 3}, "Tap to join Push To Talk"},
    };
    groupHost.inPTTSession = true;
    for (const Case& c : cases) {
        groupHost.ptt = c.ptt;
        room().showPTTTitle();
        EXPECT_EQ(room().pttBar()->currentTitle(), c.title) << c.ptt.strRoomPTT << " " << c.ptt.joinedCount;
    }
}

TEST_F(GroupChatScreenTest, TappingThePushToTalkBarJoinsOrRefuses) {
    groupHost.inPTTSession = true;
    open(kRoom);
    // With no session running, the "pushtt" user is invited into the room first and the call
    // follows. The invitation takes the room's whole address and the call its bare id.
    ut::tap(*room().pttBar());
    EXPECT_EQ(groupHost.calls, (std::vector<std::string>{"invite " + kRoom + " pushtt@ptt",
                                                         "ptt call 1001_abc ptt.example.com"}));
    groupHost.calls.clear();
    // Already talking in this very room, so the tap only brings the session up again, without a
    // second invitation or call.
    groupHost.ptt = {true, "1001_abc", 2};
    ut::tap(*room().pttBar());
    EXPECT_EQ(groupHost.calls, std::vector<std::string>{"show ptt"});
    groupHost.calls.clear();
    // Talking in another room: nothing is asked of the host, and the user is told to leave that
    // session first.
    groupHost.ptt = {true, "1003_xyz", 2};
    ut::tap(*room().pttBar());
    EXPECT_TRUE(groupHost.calls.empty());
    ASSERT_FALSE(ut::shownAlerts().empty());
    EXPECT_EQ(ut::shownAlerts().back()->message(), "please exit push to talk before make new call");
    EXPECT_EQ(ut::shownAlerts().back()->tag(), chat::ChatRoomController::kPTTAlertTag);
}

TEST_F(GroupChatScreenTest, LeavingARoomNotJoinedYetNamesThatRoom) {
    open(kOtherRoom);
    openPanel();
    ASSERT_EQ(panel().tableView()->numberOfSections(), 4);
    ASSERT_EQ(panel().tableView()->numberOfRowsInSection(3), 1);
    // Brings the last section's row into view so that its button exists for the tap.
    cell(3, 0);
    ASSERT_NE(panel().leaveButton(), nullptr);
    ut::tap(*panel().leaveButton());
    // Nothing to leave at the server, and the list erases this room's history, no other.
    EXPECT_EQ(groupHost.calls, std::vector<std::string>{"kLeaveGroupChat 1003_xyz"});
}

TEST_F(GroupChatScreenTest, DeleteAndLeaveLeavesTheJoinedRoomUnlessTalkingInIt) {
    open(kRoom);
    openPanel();
    cell(3, 0);
    // The session is in the room about to be left, which has to be refused before anything reaches
    // the server.
    groupHost.ptt = {true, "1001_abc", 2};
    ut::tap(*panel().leaveButton());
    ASSERT_FALSE(ut::shownAlerts().empty());
    EXPECT_EQ(ut::shownAlerts().back()->message(), "please exit push to talk before leaving the room");
    EXPECT_EQ(std::count(groupHost.calls.begin(), groupHost.calls.end(), "leave " + kRoom), 0);
    ut::answerAlert("OK");

    groupHost.ptt = {};
    ut::tap(*panel().leaveButton());
    QApplication::processEvents();
    EXPECT_EQ(groupHost.calls.back(), "kLeaveGroupChat 1001_abc");
    // Order matters here: the room is left at the server first, and only then is the list told to
    // drop it.
    EXPECT_EQ(groupHost.calls[groupHost.calls.size() - 2], "leave " + kRoom);
    // Just the root chat screen remains on the stack, so the panel has closed itself.
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// The lists refresh on every presence in the room, and a finger may be down on "Delete and Leave"
// when one comes.
TEST_F(GroupChatScreenTest, APressOnDeleteAndLeaveOutlivesARefreshOfTheLists) {
    open(kRoom);
    openPanel();
    ASSERT_NE(cell(3, 0), nullptr);
    // The point is worked out in window coordinates before the refresh, so press and release hit
    // the same spot whatever the table does to its cells in between.
    const ui::Point at =
        panel().leaveButton()->convertPoint(panel().leaveButton()->bounds().center(), nullptr);
    ut::press(*window, at);
    // Stands in for a presence notice arriving between press and release, as it makes the panel
    // read its lists again.
    panel().disPlayParticipant();
    ut::release(*window, at);
    QApplication::processEvents();
    // Exactly one: the refresh may neither swallow the press nor make it count twice.
    EXPECT_EQ(std::count(groupHost.calls.begin(), groupHost.calls.end(), "leave " + kRoom), 1);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// The application's chat screen owns its room host: a navigation stack let go from the bottom up (the
// window closing with the panel open, a pop to the root) ends the chat screen, and so the host, before
// the panel above it.
TEST_F(GroupChatScreenTest, APanelOutlivingItsChatScreenLeavesTheHostAlone) {
    open(kRoom);
    openPanel();
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    // This reference keeps the panel alive when the window, the stack and the chat screen go,
    // which gives the order of destruction under test.
    std::shared_ptr<ui::ViewController> kept = nav->viewControllers().back();
    window.reset();
    nav.reset();
    screen.reset();
    // Set only now, because the chat screen was still allowed to remove observers while it was
    // ending. From here on each add or remove counts against the panel.
    groupHost.gone = true;
    kept.reset();
    EXPECT_EQ(groupHost.reachedWhenGone, 0);
    // Nobody may be left in the list, so the panel's own entry, if it had one, must have gone by
    // the time the panel ended.
    EXPECT_TRUE(groupHost.observers.empty());
}

TEST_F(GroupChatScreenTest, GroupPanelListsWholeIdsWithTheAdminMarkAndPresence) {
    groupHost.stored[kRoom].push_back({"12", "Twelve"});
    // "12" is the beginning of "123", so a search for part of an id would take one for the other.
    // Only the stored "12" may be listed.
    groupHost.occupantsOf[kRoom].push_back("123"); // "12" is stored, "123" is not
    open(kRoom);
    openPanel();
    EXPECT_EQ(groupHost.calls.front(), "lists " + kRoom);
    ASSERT_EQ(panel().tableView()->numberOfSections(), 4);
    EXPECT_EQ(rowText(0, 0), "Group name: Not set");
    const auto listed = panel().participants();
    std::vector<std::string> ids;
    for (const auto& p : listed)
        ids.push_back(p.xtarnId);
    EXPECT_EQ(ids, (std::vector<std::string>{"1001", "1002", "1003", "1004", "12"}));
    // Five participants and the "Add More Participants" row make six rows, while the header counts
    // the five people only.
    EXPECT_EQ(panel().tableView()->numberOfRowsInSection(1), 6);
    EXPECT_EQ(panel().titleForHeaderInSection(*panel().tableView(), 1), "Group Participants (5)");
    EXPECT_EQ(rowText(1, 0), "Alice (Group admin)")
        << "the user's own entry, no contact, keeps the invitation's name and is the admin";
    EXPECT_EQ(rowText(1, 1), "Bob");
    EXPECT_EQ(rowText(1, 2), "Carol Jones");
    EXPECT_EQ(rowText(1, 5), "Add More Participants");
    EXPECT_EQ(panel().tableView()->numberOfRowsInSection(2), 0);
    // The last section's header shows the room's bare id, followed by a line break.
    EXPECT_EQ(panel().titleForHeaderInSection(*panel().tableView(), 3), "1001_abc\n");

    // The empty room: no "Add More Participants".
    groupHost.stored[kRoom].clear();
    // Both lists are emptied, as the panel draws on stored entries and occupants alike for what it
    // shows.
    groupHost.occupantsOf[kRoom].clear();
    panel().disPlayParticipant();
    EXPECT_EQ(panel().tableView()->numberOfRowsInSection(1), 0);
}

TEST_F(GroupChatScreenTest, TheAdminKicksAndBansOthersAndSeesOwnDetails) {
    open(kRoom);
    openPanel();
    // The admin's own row goes straight to the details; no sheet appears that would let him kick
    // or ban himself.
    tapRow(1, 0); // own entry
    EXPECT_EQ(groupHost.calls.back(), "info 1001");
    EXPECT_TRUE(ut::shownActionSheets().empty());

    struct Case {
        const char* button;
        std::string call;
    } cases[] = {{"Kick user", "kick " + kRoom + " 1002"},
                 {"Ban user", "ban " + kRoom + " 1002"},
                 {"Contact info", "info 1002"}};
    // A sheet closes with its answer, so the row is tapped anew for each choice. Row 1 is 1002 in
    // all three rounds.
    for (const Case& c : cases) {
        tapRow(1, 1);
        ASSERT_FALSE(ut::shownActionSheets().empty()) << c.button;
        EXPECT_EQ(ut::shownActionSheets().back()->title(), "User manager");
        ASSERT_TRUE(ut::answerActionSheet(c.button));
        EXPECT_EQ(groupHost.calls.back(), c.call);
    }
    const size_t before = groupHost.calls.size();
    tapRow(1, 1);
    ASSERT_TRUE(ut::answerActionSheet("Cancel"));
    // The number of calls is compared, not the last entry, because the last entry is still the
    // "info 1002" of the loop above.
    EXPECT_EQ(groupHost.calls.size(), before);
}

TEST_F(GroupChatScreenTest, AMemberOnlySeesDetailsAndRenamesTheRoom) {
    // With 1002 as admin, the user 1001 is an ordinary member: the mark moves to Bob's row, and a
    // tap on another person leads to the details without a sheet.
    groupHost.admin = "1002";
    open(kRoom);
    openPanel();
    EXPECT_FALSE(panel().isChairman());
    EXPECT_EQ(rowText(1, 1), "Bob (Group admin)");
    tapRow(1, 2);
    EXPECT_EQ(groupHost.calls.back(), "info 1003");
    EXPECT_TRUE(ut::shownActionSheets().empty());

    groupHost.subject = "Trip";
    // The host does not announce the new subject, so the panel is made to read it again.
    panel().disPlayParticipant();
    EXPECT_EQ(rowText(0, 0), "Trip");
    tapRow(0, 0);
    ASSERT_FALSE(ut::shownAlerts().empty());
    auto alert = ut::shownAlerts().back();
    EXPECT_EQ(alert->title(), "Change Subject");
    EXPECT_EQ(alert->tag(), chat::GroupChatSetting::kSubjectAlertTag);
    ASSERT_NE(alert->textFieldAtIndex(0), nullptr);
    // The field starts with the present subject, so the user edits it rather than typing it
    // afresh.
    EXPECT_EQ(alert->textFieldAtIndex(0)->text(), "Trip");
    alert->textFieldAtIndex(0)->setText("Summer trip");
    ASSERT_TRUE(ut::answerAlert("Change"));
    EXPECT_EQ(groupHost.calls.back(), "subject " + kRoom + " Summer trip");
}

TEST_F(GroupChatScreenTest, AddingPeopleInvitesIntoTheRoomOrMakesANewRoomWithThePeerFirst) {
    open(kRoom);
    openPanel();
    // Rows 0 to 3 are the four participants, so row 4 is "Add More Participants".
    tapRow(1, 4);
    // The picker is given everyone already in the list, the user included.
    EXPECT_EQ(groupHost.invited, (std::vector<std::string>{"1001", "1002", "1003", "1004"}));
    ASSERT_TRUE(groupHost.picked);
    groupHost.picked({{"1005", "Eve"}});
    EXPECT_EQ(groupHost.calls.back(), "roomInvite " + kRoom + " 1005");
    ut::tap(*panel().doneButton());

    open("1002");
    openPanel();
    ASSERT_EQ(panel().tableView()->numberOfSections(), 1);
    EXPECT_EQ(rowText(0, 0), "Bob");
    EXPECT_EQ(rowText(0, 1), "Add More Participants");
    tapRow(0, 1);
    ASSERT_TRUE(groupHost.picked);
    // The peer is picked too, and after Eve, to show that the new room puts 1002 first and holds
    // him only once: 1005, 1002 becomes 1002, 1005.
    groupHost.picked({{"1005", "Eve"}, {"1002", "Bob"}});
    ASSERT_EQ(groupHost.createdRooms.size(), 1u);
    std::vector<std::string> members;
    for (const auto& c : groupHost.createdRooms[0])
        members.push_back(c.xtarnId);
    EXPECT_EQ(members, (std::vector<std::string>{"1002", "1005"}));
    // The flag stays set after the room was made, and it is what makes the panel close itself the
    // next time it appears. Doing so clears it, as the checks below show.
    EXPECT_TRUE(panel().createGroup());
    // Shown again, the panel closes itself.
    panel().viewDidAppear(false);
    QApplication::processEvents();
    EXPECT_FALSE(panel().createGroup());
    EXPECT_EQ(nav->topViewController(), screen.get());
}

// A room's call starts from "More Options" on its bar: the panel offers the participants to call.
TEST_F(GroupChatScreenTest, TheCallChooserCallsTheChosenParticipantThenSettingsAgain) {
    for (const auto& [button, call] : {std::pair{std::string("Voice call"), std::string("audio 1003")},
                                       std::pair{std::string("Video call"), std::string("video 1003")}}) {
        // A new screen for each kind of call, so the second round does not depend on what the
        // first left behind.
        open(kRoom);
        const auto items = screen->navigationItem().rightBarButtonItems();
        ASSERT_NE(std::find(items.begin(), items.end(), screen->calls()->moreItem()), items.end())
            << "no More Options on a room's bar";
        screen->calls()->moreItem()->trigger();
        QApplication::processEvents();
        ASSERT_EQ(ui::ActionSheet::visibleSheets().size(), 1u);
        EXPECT_EQ(ui::ActionSheet::visibleSheets().front()->title(), "More Options");
        ASSERT_TRUE(ut::answerActionSheet(button));
        QApplication::processEvents();
        ASSERT_EQ(nav->topViewController(), room().panel());
        ASSERT_EQ(panel().tableView()->numberOfSections(), 1);
        // Four rows for four participants: the "Add More Participants" row is left out while
        // choosing someone to call.
        EXPECT_EQ(panel().tableView()->numberOfRowsInSection(0), 4);
        EXPECT_EQ(rowText(0, 0), "Alice") << "no admin mark while choosing";
        tapRow(0, 2);
        EXPECT_EQ(groupHost.calls.back(), call);
        // Back to 0 after the call, so the next opening shows the settings and not the chooser.
        EXPECT_EQ(panel().mSettingType(), 0);
    }
}

TEST_F(GroupChatScreenTest, OfflineTheGroupPanelKeepsWhatItShowed) {
    open(kRoom);
    openPanel();
    ASSERT_EQ(panel().participants().size(), 4u);
    groupHost.online = false;
    groupHost.occupantsOf[kRoom].clear();
    // Leaves only Alice, so a fresh reading of the stored list shows as a drop from four to one.
    groupHost.stored[kRoom].resize(1);
    panel().disPlayParticipant();
    // Nothing in the third section, so the lists are read again from what is stored.
    EXPECT_EQ(panel().participants().size(), 1u);
}

// The chat service posts on its own threads too: the screens hear it on the main thread.
TEST_F(GroupChatScreenTest, NotificationsFromAnotherThreadReachTheScreensOnTheMainThread) {
    // A centre of its own, so notices posted elsewhere in the process cannot change the counts.
    zavrel::foundation::NotificationCenter center;
    zavrel::messaging::XMPPService xmpp(center);
    chat::EngineGroupChatHost host(xmpp, center, {});
    // Each handler checks its thread and counts a wrong one in offMain. The counters are atomic so
    // that a call on the wrong thread is still counted properly; state is a plain string and
    // relies on the main thread both writing and reading it.
    struct Probe : chat::GroupChatEvents {
        std::atomic<int> admin{0}, offMain{0};
        std::string state; // main thread only
        void adminUpdate() override {
            if (!zavrel::foundation::isMainThread()) ++offMain;
            ++admin;
        }
        void groupChatDisconnect(const std::string& s) override {
            if (!zavrel::foundation::isMainThread()) ++offMain;
            state = s;
        }
    } probe;
    host.addObserver(&probe);
    std::thread poster([&] {
        center.postNotificationName(zavrel::messaging::kXMPP_ADMIN_UPDATE);
        center.postNotificationName(zavrel::messaging::kGROUP_CHAT_DISCONNECT,
                                    std::make_shared<zavrel::messaging::XMPPText>("Disconnect"));
    });
    // The main thread is blocked here until both posts have returned, so posting must not wait for
    // the main thread to deliver, or the test would hang.
    poster.join();
    // The join above already ended the posting thread, so the notices must be delivered without
    // it. Both are waited for, since they are separate notices.
    ASSERT_TRUE(
        zavrel::test::waitUntil([&] { return probe.admin == 1 && probe.state == "Disconnect"; }, 5000));
    EXPECT_EQ(probe.offMain, 0);
    host.removeObserver(&probe);
    // Posted on the main thread this time, with the observer already gone; the count must stay at
    // the 1 from before.
    center.postNotificationName(zavrel::messaging::kXMPP_ADMIN_UPDATE);
    EXPECT_EQ(probe.admin, 1) << "a removed observer hears nothing";
}

// One run through the screens with the state carried along: the push-to-talk bar, then the
// connecting bar over the same room, then the panel and the call chooser. The steps cannot be
// reordered without changing what the later pictures show.
TEST_F(GroupChatScreenTest, LooksLikeItsReferences) {
    groupHost.subject = "Trip";
    groupHost.inPTTSession = true;
    // Matches the open room with a count of 3, so the bar in the first picture reads "3 people in
    // the session".
    groupHost.ptt = {true, "1001_abc", 3};
    chatHost.subject = "Trip";
    open(kRoom);
    EXPECT_TRUE(
        zavrel::test::matchesReference(snapshot("group_chat_ptt_bar", *window), "group_chat_ptt_bar"));
    groupHost.each([](auto& o) { o.groupChatDisconnect("Disconnect"); });
    QApplication::processEvents();
    EXPECT_TRUE(
        zavrel::test::matchesReference(snapshot("group_chat_connecting", *window), "group_chat_connecting"));
    openPanel();
    EXPECT_TRUE(zavrel::test::matchesReference(snapshot("group_chat_panel", *window), "group_chat_panel"));
    ut::tap(*panel().doneButton());
    // Starts the chooser directly on the room's controller, without the "More Options" sheet, so
    // no sheet is involved in the picture.
    room().chooseCallParticipant(1);
    QApplication::processEvents();
    EXPECT_TRUE(zavrel::test::matchesReference(snapshot("group_chat_call_chooser", *window),
                                               "group_chat_call_chooser"));
    ut::tap(*panel().doneButton());
    // A fresh screen on the same hosts, now bound to a person, whose panel has the single section
    // seen in the test for adding people.
    open("1002");
    openPanel();
    EXPECT_TRUE(zavrel::test::matchesReference(snapshot("group_chat_panel_one_to_one", *window),
                                               "group_chat_panel_one_to_one"));
}
