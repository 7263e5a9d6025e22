// A room on prosody seen through the chat screens of several engines: the admin renames it and the
// others' titles follow, kicks one member (who may come back) and bans another (whom the server then
// refuses), a member's "Delete and Leave" takes it out of the room for the others, the push-to-talk
// service's occupant brings up the bar, and a stopped server shows "Connecting...".
#include <gtest/gtest.h>

#include <QApplication>
#include <map>

#include "messaging/XMPPNamespaces.h"
#include "messaging/XMPPRoomRecords.h"
#include "messaging/XMPPService.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Window.h"
#include "screens/chat/ChatRoomController.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/EngineChatHost.h"
#include "screens/chat/EngineGroupChatHost.h"
#include "screens/chat/GroupChatSetting.h"
#include "screens/chat/XmppChatStates.h"
#include "tests/fixtures/xmpp_operator.h"
#include "tests/messaging/xmpp_engine.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/wait_until.h"

using namespace zavrel;
using zavrel::test::PeerProcess;
using zavrel::test::XmppEngine;
namespace chat = zavrel::screens::chat;

namespace {

// Upper limit passed to the waitUntil calls here, because answers from the server and the other
// engines arrive at no fixed time.
constexpr int kGroupChatWait = 15000;

// One person: an engine, the chat screen's hosts over it, and the screen in a navigation controller.
struct RoomSide {
    // The hooks and the observer capture this, so a RoomSide has to stay at one address for its
    // whole life. The fixture keeps each one behind a unique_ptr, so growing its vector moves the
    // pointers and not the sides.
    RoomSide(const std::string& profile, const std::string& user) : engine(profile), id(user) {
        chat::EngineChatHost::Hooks hooks;
        hooks.ownId = [this] { return id; };
        hooks.ownDisplayName = [this] { return id; };
        hooks.contact = [](const std::string&) { return std::nullopt; };
        hooks.roomSubject = [this](const std::string& room) { return engine.xmpp.getRoomSubject(room); };
        // The count comes from a static record lookup by room, not from this side's engine as the
        // subject does.
        hooks.roomParticipants = [](const std::string& room) {
            return int(messaging::XMPPRoomRecords::getRoomParticipantsCount(room));
        };
        // Runs before the host is built, so the host receives the hooks as this call leaves them.
        chat::useChatService(hooks, engine.xmpp);
        host = std::make_unique<chat::EngineChatHost>(engine.history, *engine.manager, hooks);
        chat::EngineGroupChatHost::Hooks group;
        group.ownId = [this] { return id; };
        group.pttServer = [] { return std::string("127.0.0.1"); };
        // No call is placed: the request is recorded as the room, a space and the server, which a
        // test can compare as one string.
        group.makePushToTalkCall = [this](const std::string& room, const std::string& server) {
            pttCalls.push_back(room + " " + server);
        };
        groupHost = std::make_unique<chat::EngineGroupChatHost>(engine.xmpp, engine.center, group, appCenter);
        // The message manager's notices (a room's new subject) go where the window sends them.
        engine.onManagerNote = [this](const std::string& name, foundation::ObjectPtr object) {
            groupHost->notify({name, std::move(object), {}});
        };
        // appCenter belongs to this side alone, so a leave notice recorded here comes from this
        // person's own screens. A notice without a text object is stored as "<nil>", which makes
        // an exact comparison of the list fail instead of hiding it.
        appCenter.addObserver(this, "kLeaveGroupChat", [this](const foundation::Notification& n) {
            auto room = n.objectAs<messaging::XMPPText>();
            left.push_back(room ? room->text : "<nil>");
        });
    }
    // The screens go first, while the hosts they refer to still exist. onManagerNote has to be
    // cleared by hand: members are destroyed in reverse order, so the engine outlives groupHost,
    // and a late notice would otherwise be forwarded to a destroyed host.
    ~RoomSide() {
        close();
        appCenter.removeObserver(this);
        engine.onManagerNote = nullptr;
    }
    // Both hosts are in place before setRemoteParty names the room to the screen. The screen keeps
    // working through these hosts, so they must outlive it.
    void open(const std::string& party) {
        host->setParty(party);
        screen = std::make_shared<chat::ChatViewController>(*host);
        screen->setGroupChatHost(groupHost.get());
        screen->setRemoteParty(party);
        // The windows lie on each other: the last opened is the one a person taps.
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        nav = std::make_shared<ui::NavigationController>(screen);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        QApplication::processEvents();
    }
    // Lets go from the outside in: window, navigation controller, then screen. TearDown and the
    // destructor both call it, and the second call merely resets empty pointers.
    void close() {
        window.reset();
        nav.reset();
        screen.reset();
    }
    // Dereferences without a check, so it needs an open screen whose panel exists; the tests call
    // openPanel() first.
    chat::GroupChatSetting& panel() { return *screen->room()->panel(); }
    void openPanel() {
        screen->navigationItem().rightBarButtonItem()->trigger();
        QApplication::processEvents();
    }
    // Takes the section first, while IndexPath::forRow takes the row first. The scroll comes
    // before the lookup because a table view keeps cells for the rows in sight, and a row further
    // down could otherwise yield null.
    ui::TableViewCell* cell(int section, int row) {
        const auto ip = ui::IndexPath::forRow(row, section);
        panel().tableView()->scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Middle, false);
        QApplication::processEvents();
        return panel().tableView()->cellForRowAtIndexPath(ip);
    }
    // The row of the participant with that id in the group list, or -1.
    int rowOf(const std::string& user) {
        // The index doubles as the row in section 1 of the panel. The list changes as people come
        // and go, so callers look it up again for each tap and wait for it to reach 0 or more
        // before using it.
        const auto list = panel().participants();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].xtarnId == user) return int(i);
        return -1;
    }
    // A presence from the room's occupant as the engine received it, of a type ("" available) and
    // holding a status code (empty: any).
    bool sawPresence(const std::string& from, const std::string& type, const std::string& code) const {
        // Searches the whole recorded history and removes nothing, so a presence from earlier in
        // the test matches too.
        for (const auto& n : engine.notifications()) {
            if (n.name != messaging::kXMPP_RECEIVE_PRESENCE) continue;
            auto stanza = n.objectAs<messaging::XMPPStanza>();
            if (!stanza) continue;
            const pugi::xml_node p = stanza->element();
            // pugixml gives an empty string for a missing attribute, so type "" matches an
            // available presence, which carries no type. The sender is compared whole, room and
            // occupant together, as in room + "/1001".
            if (from != p.attribute("from").value() || type != p.attribute("type").value()) continue;
            if (code.empty()) return true;
            // Status codes sit two levels down: the presence holds an extension element, and that
            // holds the status elements. All extension elements are searched, whatever their name,
            // since a presence may carry several.
            for (pugi::xml_node x = p.first_child(); x; x = x.next_sibling())
                for (pugi::xml_node s = x.first_child(); s; s = s.next_sibling())
                    if (std::string(s.name()) == "status" && code == s.attribute("code").value()) return true;
        }
        return false;
    }

    // Declared before the hosts so that it is destroyed after groupHost, which is built over it.
    // The engine likewise precedes both hosts.
    foundation::NotificationCenter appCenter;
    XmppEngine engine;
    std::string id;
    std::unique_ptr<chat::EngineChatHost> host;
    std::unique_ptr<chat::EngineGroupChatHost> groupHost;
    std::vector<std::string> pttCalls; // main thread only
    std::vector<std::string> left;     // main thread only
    std::shared_ptr<chat::ChatViewController> screen;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<ui::Window> window;
};

// One server serves the whole suite, while the people are made anew for each test. Tests share the
// accounts, so what keeps them apart is a fresh room id from makeRoom and a profile named after
// the test.
class GroupChatOverXmpp : public uitest::UiTest {
protected:
    static void SetUpTestSuite() {
        std::string error;
        // The static pointer takes ownership here and TearDownTestSuite deletes it. If the start
        // fails it stays null, and SetUp then fails each test before its body can dereference it.
        server = test::fixtures::startXmppOperator({"1001", "1002", "1003"}, &error).release();
        ASSERT_TRUE(server) << error;
        ASSERT_TRUE(test::fixtures::addXmppUser(*server, "pushtt", "sip", "pw-pushtt", &error)) << error;
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server);
        uitest::UiTest::SetUp();
        test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override {
        // Open alerts and sheets are dismissed before the screens under them are destroyed.
        for (auto& alert : ut::shownAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        for (auto& sheet : ut::shownActionSheets())
            sheet->dismissWithClickedButtonIndex(0, false);
        // All screens close before any engine goes, since the sides' engines still send each other
        // presences while the rooms are being cleared up.
        for (auto& side : sides)
            side->close();
        for (auto& side : sides)
            for (const auto& room : side->engine.xmpp.joinedRooms())
                side->engine.xmpp.removeJoinedRoomFromBackup(room->roomJID());
        // Lets queued events run while the engines and hosts still exist; clearing the sides first
        // would leave those events without their targets.
        test::processEventsFor(100);
        sides.clear();
        uitest::UiTest::TearDown();
    }
    // The returned reference stays valid when further sides are added. The connection check is an
    // EXPECT because an ASSERT cannot be used in a function that returns a value, so a failed
    // login is reported and the test runs on.
    RoomSide& side(const std::string& user, PeerProcess& at) {
        sides.push_back(std::make_unique<RoomSide>(test + "_" + user, user));
        RoomSide& s = *sides.back();
        s.engine.login(at.port(), user);
        EXPECT_TRUE(test::waitUntil([&] { return s.engine.xmpp.connected(); }, kGroupChatWait)) << user;
        return s;
    }
    // The first made the room and invited the others; every one of them is in it.
    std::string makeRoom(RoomSide& owner, const std::vector<RoomSide*>& members) {
        // The members must already be logged in: nothing here makes them join, they enter on the
        // invitation. For owner 1002 with 1001 and 1003, names becomes
        // "1002,1002;1001,1001;1003,1003", and jids holds 1001@sip and 1003@sip without the owner.
        const std::string room = messaging::XMPPService::genRandGroupId(owner.id);
        std::vector<std::string> jids;
        std::string names = owner.id + "," + owner.id;
        for (RoomSide* m : members) {
            jids.push_back(m->id + "@sip");
            names += ";" + m->id + "," + m->id;
        }
        // The invitation list is handed over before the room is created, so it is already there
        // when the owner's join completes.
        owner.engine.xmpp.addWillInviteList(room, jids, names);
        owner.engine.xmpp.xmppCreateOrJoinRoom(room);
        EXPECT_TRUE(test::waitUntil([&] { return owner.engine.xmpp.searchRoomFromId(room) != nullptr; },
                                    kGroupChatWait));
        for (RoomSide* m : members)
            EXPECT_TRUE(test::waitUntil([&] { return m->engine.xmpp.searchRoomFromId(room) != nullptr; },
                                        kGroupChatWait))
                << m->id;
        return room;
    }

    static PeerProcess* server;
    std::string test;
    std::vector<std::unique_ptr<RoomSide>> sides;
};

PeerProcess* GroupChatOverXmpp::server = nullptr;

} // namespace

// Carol has no screen: her part is checked through her engine alone.
TEST_F(GroupChatOverXmpp, TheAdminRenamesKicksAndBansAndEachDiffersAtTheServer) {
    RoomSide& bob = side("1002", *server);
    RoomSide& alice = side("1001", *server);
    RoomSide& carol = side("1003", *server);
    const std::string room = makeRoom(bob, {&alice, &carol});
    // Alice's window opens before Bob's so that his lies on top and receives the taps that follow.
    alice.open(room);
    bob.open(room);
    ASSERT_EQ(bob.screen->room()->mChatRoom(), room);

    // Bob's panel: the room's owner list makes him the admin.
    bob.openPanel();
    ASSERT_TRUE(test::waitUntil([&] { return bob.panel().isChairman(); }, kGroupChatWait));
    ASSERT_TRUE(
        test::waitUntil([&] { return bob.rowOf("1001") >= 0 && bob.rowOf("1003") >= 0; }, kGroupChatWait));

    // He renames the room: Alice's screen takes the new subject as its title.
    ut::tap(*bob.cell(0, 0));
    ASSERT_FALSE(ut::shownAlerts().empty());
    ut::shownAlerts().back()->textFieldAtIndex(0)->setText("Summer trip");
    ASSERT_TRUE(ut::answerAlert("Change"));
    // rfind with position 0 tests for a prefix. What follows the bracket is left open, so the
    // check does not depend on how many people are counted at that moment.
    ASSERT_TRUE(
        test::waitUntil([&] { return alice.screen->navigationItem().title().rfind("Summer trip (", 0) == 0; },
                        kGroupChatWait))
        << alice.screen->navigationItem().title();

    // Kick: Alice is put out (307) and told so, but she may come back.
    const std::string occupant = room + "/";
    ut::tap(*bob.cell(1, bob.rowOf("1001")));
    ASSERT_TRUE(ut::answerActionSheet("Kick user"));
    ASSERT_TRUE(test::waitUntil([&] { return alice.engine.count(messaging::kReceiveKickedPresence) == 1; },
                                kGroupChatWait));
    ASSERT_TRUE(test::waitUntil([&] { return bob.sawPresence(occupant + "1001", "unavailable", "307"); },
                                kGroupChatWait));
    // Checked after the 307 has arrived; before that, the absence of a 301 would prove nothing.
    EXPECT_FALSE(bob.sawPresence(occupant + "1001", "unavailable", "301"));
    alice.engine.xmpp.xmppCreateOrJoinRoom(room);
    EXPECT_TRUE(
        test::waitUntil([&] { return alice.engine.xmpp.searchRoomFromId(room) != nullptr; }, kGroupChatWait))
        << "a kicked member joins again";

    // Ban: Carol is put out as an outcast (301), and the server refuses her coming back.
    ASSERT_TRUE(test::waitUntil([&] { return bob.rowOf("1003") >= 0; }, kGroupChatWait));
    // The row is looked up afresh, because Alice's leaving and return may have moved Carol's.
    ut::tap(*bob.cell(1, bob.rowOf("1003")));
    ASSERT_TRUE(ut::answerActionSheet("Ban user"));
    ASSERT_TRUE(test::waitUntil([&] { return carol.engine.count(messaging::kReceiveBanedPresence) == 1; },
                                kGroupChatWait));
    EXPECT_EQ(carol.engine.count(messaging::kReceiveKickedPresence), 0u) << "a ban is told as a ban";
    ASSERT_TRUE(test::waitUntil([&] { return bob.sawPresence(occupant + "1003", "unavailable", "301"); },
                                kGroupChatWait));
    carol.engine.xmpp.xmppCreateOrJoinRoom(room);
    // The refusal comes as a presence of type error from the occupant address Carol asked for; the
    // empty code accepts it without a status. Waiting for it gives the null room below its
    // meaning: refused, not merely still joining.
    EXPECT_TRUE(
        test::waitUntil([&] { return carol.sawPresence(occupant + "1003", "error", ""); }, kGroupChatWait))
        << "a banned member is refused";
    EXPECT_EQ(carol.engine.xmpp.searchRoomFromId(room), nullptr);
}

TEST_F(GroupChatOverXmpp, DeleteAndLeaveTakesTheMemberOutForTheOthers) {
    RoomSide& bob = side("1002", *server);
    RoomSide& alice = side("1001", *server);
    const std::string room = makeRoom(bob, {&alice});
    // makeRoom waits for Alice's own engine, not for Bob's list of occupants. Without this wait,
    // her absence later could mean that Bob had never seen her arrive.
    ASSERT_TRUE(test::waitUntil([&] { return bob.engine.xmpp.searchRoomFromId(room)->hasOccupant("1001"); },
                                kGroupChatWait));
    alice.open(room);
    alice.openPanel();
    // Besides checking the row, cell() scrolls section 3 into view, so that the leave button can
    // be tapped.
    ASSERT_NE(alice.cell(3, 0), nullptr);
    ut::tap(*alice.panel().leaveButton());
    QApplication::processEvents();

    // The notice carries the room's user part, not the full room id. It is checked without a wait,
    // so it must follow from the tap itself, as must the return to a single controller; the
    // server's part is waited for below.
    EXPECT_EQ(alice.left, std::vector<std::string>{messaging::XMPPRoomRecords::roomUserPart(room)});
    EXPECT_EQ(alice.nav->viewControllers().size(), 1u);
    ASSERT_TRUE(test::waitUntil([&] { return !bob.engine.xmpp.searchRoomFromId(room)->hasOccupant("1001"); },
                                kGroupChatWait));
    EXPECT_TRUE(bob.sawPresence(room + "/1001", "unavailable", ""));
    EXPECT_TRUE(
        test::waitUntil([&] { return alice.engine.xmpp.searchRoomFromId(room) == nullptr; }, kGroupChatWait));
}

TEST_F(GroupChatOverXmpp, ThePushToTalkOccupantBringsUpTheBarWhichStartsTheSession) {
    RoomSide& bob = side("1002", *server);
    RoomSide& alice = side("1001", *server);
    const std::string room = makeRoom(bob, {&alice});
    alice.open(room);
    // With ordinary members alone the bar is hidden, so its appearance below is due to the
    // newcomer.
    ASSERT_TRUE(alice.screen->room()->pttBar()->isHidden());

    // The push-to-talk service's occupant comes in.
    RoomSide& ptt = side("pushtt", *server);
    ptt.engine.xmpp.xmppCreateOrJoinRoom(room);
    ASSERT_TRUE(test::waitUntil([&] { return !alice.screen->room()->pttBar()->isHidden(); }, kGroupChatWait));
    // Sets the title directly, so the next check does not depend on when the screen would do so.
    alice.screen->room()->showPTTTitle();
    EXPECT_EQ(alice.screen->room()->pttBar()->currentTitle(), "Tap to join Push To Talk");
    ut::tap(*alice.screen->room()->pttBar());
    EXPECT_EQ(alice.pttCalls,
              std::vector<std::string>{messaging::XMPPRoomRecords::roomUserPart(room) + " 127.0.0.1"});
}

// Uses a server of its own, since stopping the shared one would take it away from the other tests.
TEST_F(GroupChatOverXmpp, AStoppedServerShowsConnectingOnTheRoomsScreen) {
    std::string error;
    auto own = test::fixtures::startXmppOperator({"1001", "1002"}, &error);
    ASSERT_TRUE(own) << error;
    RoomSide& bob = side("1002", *own);
    RoomSide& alice = side("1001", *own);
    const std::string room = makeRoom(bob, {&alice});
    alice.open(room);
    // Hidden while connected, which ties the bar's appearance to the stop.
    ASSERT_TRUE(alice.screen->room()->connectingBar()->isHidden());
    own->stop();
    ASSERT_TRUE(
        test::waitUntil([&] { return !alice.screen->room()->connectingBar()->isHidden(); }, kGroupChatWait));
    EXPECT_EQ(alice.screen->room()->connectingBar()->frame().y(), 0) << "at the top of the chat";
    EXPECT_TRUE(alice.screen->room()->pttBar()->isHidden());
}
