// The floor of a push-to-talk room over the real chat service: two members signed in to prosody
// (with the operator's additions), each with its own chat service and floor, and the floor-server
// fixture in the room as "pushtt". What the fixture receives is the request as built; what the
// members see is what the floor server answers, in the room and from its own address.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "messaging/XMPPService.h"
#include "screens/ptt/PTT_Room.h"
#include "tests/fixtures/ptt_floor_server.h"
#include "tests/fixtures/xmpp_operator.h"
#include "tests/messaging/xmpp_engine.h"
#include "tests/support/wait_until.h"

namespace {

using namespace zavrel::ptt;
using zavrel::messaging::XMPPService;
using zavrel::test::PttFloorServer;
using zavrel::test::waitUntil;

// Runs the push-to-talk floor end to end: a request leaves a member's room through its chat
// service, reaches the floor-server fixture, and the answer comes back as a notice that changes
// the state of both rooms. The chat server is started once for the suite, while the room, the
// floor server and the two members are made anew for each test. Everything arrives asynchronously,
// so a test waits for a state or a count, each time up to kWait, before it reads anything else.
constexpr int kWait = 30000;

// A member: the chat service signed in, and its floor bound to the room.
struct Member : PTTFloorLink, PTT_Room_Delegte {
    // The engine gets a name of its own for each user, which keeps the two members in one process
    // apart. The room stores this object's address as link and as delegate, so a Member must not
    // be moved once built.
    explicit Member(const std::string& user) : user(user), engine("ptt_" + user) {
        // The floor reaches the chat service through the member, which outlives it.
        room = std::make_unique<PTT_Room>(engine.center,
                                          std::shared_ptr<PTTFloorLink>(this, [](PTTFloorLink*) {}));
        room->setDelegate(this);
    }
    std::string ownIdentity() override { return user; }
    bool sendPTPMessage(const zavrel::messaging::XMPPStanza& m, const std::string& to,
                        const std::string& id) override {
        return engine.xmpp.sendPTPMessage(m, to, id);
    }
    void onParticipantJoin(PTT_Room&, const std::string& p) override { reports.push_back("join:" + p); }
    void onParticipantLeave(PTT_Room&, const std::string& p) override { reports.push_back("leave:" + p); }
    void onParticipantsChanged(PTT_Room&) override { reports.push_back("participants"); }
    void onIAmAdmin(PTT_Room&, bool justCreated) override {
        reports.push_back(justCreated ? "admin:new" : "admin:old");
    }
    // Not recorded; the tests read adminPTT() from the room instead.
    void onAdminChanged(PTT_Room&) override {}
    void onSpeakerChanged(PTT_Room& r) override { reports.push_back("speaker:" + r.currentSpeaker()); }
    void onStatusChanged(PTT_Room& r) override {
        reports.push_back("status:" + std::to_string(r.ptt_status()));
    }
    void onSpeakerOffline(PTT_Room& r) override { reports.push_back("offline:" + r.currentSpeaker()); }

    std::string user;
    zavrel::test::XmppEngine engine;
    // Declared after the engine so that it is destroyed first, as it is built on the engine's
    // notification center.
    std::unique_ptr<PTT_Room> room;
    std::vector<std::string> reports;
};

class PTTFloorWithProsody : public ::testing::Test {
protected:
    // One chat server serves the whole suite. It is held as a plain static pointer because the
    // last test replaces it, and TearDownTestSuite deletes whichever one is there at the end.
    static void SetUpTestSuite() {
        std::string error;
        server = zavrel::test::fixtures::startXmppOperator({"alice", "bob"}, &error).release();
        ASSERT_TRUE(server) << error;
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        // If the server did not start, each test stops here instead of using a null pointer.
        ASSERT_TRUE(server);
        // A new random room for each test keeps the members and history of earlier rooms on the
        // shared server out of it.
        roomJid = XMPPService::genRandGroupId("alice");
        // The chat service works with the full address, while the floor is bound to the part
        // before the "@".
        roomId = XMPPService::getUserFromUri(roomJid);
        floor = std::make_unique<PttFloorServer>(server->port());
        ASSERT_TRUE(floor->waitConnected(kWait));
        for (const char* who : {"alice", "bob"}) {
            auto m = std::make_unique<Member>(who);
            ASSERT_TRUE(m->engine.login(server->port(), who));
            ASSERT_TRUE(waitUntil([&] { return m->engine.xmpp.connected(); }, kWait)) << who;
            // The room is bound to the floor only after the chat service knows it as joined, so
            // requests have a room to refer to.
            m->engine.xmpp.xmppCreateOrJoinRoom(roomJid);
            ASSERT_TRUE(
                waitUntil([&] { return m->engine.xmpp.searchRoomFromId(roomJid) != nullptr; }, kWait));
            m->room->setRoomId(roomId);
            members.push_back(std::move(m));
        }
        // The floor server enters after both members are inside. The PTT flag at alice's service
        // shows that its presence has arrived, and only then can a test ask for the floor.
        floor->joinRoom(roomJid);
        ASSERT_TRUE(waitUntil([&] { return alice().engine.xmpp.getRoomPTTFlag(roomJid); }, kWait));
        for (auto& m : members)
            m->reports.clear(); // the connection's reports of the set-up
    }
    // The delegate and the room go before the connection is closed, otherwise the disconnect would
    // be reported into a member that is being taken down. The loop covers only the members SetUp
    // got as far as adding.
    void TearDown() override {
        for (auto& m : members) {
            m->room->setDelegate(nullptr);
            m->room.reset();
            m->engine.xmpp.disconnect();
        }
        members.clear();
        floor.reset();
    }
    Member& alice() { return *members[0]; }
    Member& bob() { return *members[1]; }
    bool waitState(Member& m, int state) {
        return waitUntil([&] { return m.room->ptt_status() == state; }, kWait);
    }

    static zavrel::test::PeerProcess* server;
    std::string roomJid, roomId;
    std::unique_ptr<PttFloorServer> floor;
    // Held by pointer so that growing the vector moves the pointers and not the members. Alice is
    // added first, which alice() and bob() rely on with their indexes 0 and 1.
    std::vector<std::unique_ptr<Member>> members;
};

zavrel::test::PeerProcess* PTTFloorWithProsody::server = nullptr;

TEST_F(PTTFloorWithProsody, OneTalksTheOtherListensAndTheReleaseFreesTheFloor) {
    alice().room->requestSpeak();
    ASSERT_TRUE(waitUntil([&] { return floor->requests().size() == 1; }, kWait));
    const auto request = floor->requests()[0];
    // The sender may carry a resource, so only the part before the "/" is compared; without a "/"
    // the whole address is taken.
    EXPECT_EQ(request.from.substr(0, request.from.find('/')), "alice@sip");
    EXPECT_EQ(request.type, "chat");
    EXPECT_EQ(request.body, "PUSH-" + roomJid);
    EXPECT_EQ(request.extensionType, "ptt");
    EXPECT_EQ(request.chairman, "NO");
    EXPECT_EQ(request.childOrder, (std::vector<std::string>{"body", "extension", "chairman"}));

    ASSERT_TRUE(waitState(alice(), kPTTTalking));
    ASSERT_TRUE(waitState(bob(), kPTTListening));
    EXPECT_EQ(bob().room->currentSpeaker(), "alice");

    // The floor is taken: bob's request is not granted and he keeps asking.
    bob().room->requestSpeak();
    // The count is 2 because alice's request is still in the fixture's list.
    ASSERT_TRUE(waitUntil([&] { return floor->requests().size() == 2; }, kWait));
    EXPECT_EQ(bob().room->ptt_status(), kPTTRequesting);

    alice().room->releaseSpeak();
    ASSERT_TRUE(waitState(alice(), kPTTIdle));
    EXPECT_EQ(alice().room->currentSpeaker(), "");
    EXPECT_EQ(floor->requests().back().body, "RELEASE-" + roomJid);
}

// A chairman's request goes out as PUSHCHAIRMAN and is granted although somebody is talking, where
// an ordinary PUSH has to wait.
TEST_F(PTTFloorWithProsody, TheChairmanTakesTheFloorFromTheSpeaker) {
    // Named chairman by the floor server's own address, before any member list: he started it.
    floor->sendToUser("bob@sip", "CHAIRMAN-" + roomJid);
    ASSERT_TRUE(waitUntil([&] { return bob().room->isChairman(); }, kWait));
    // SetUp emptied the reports, so the chairman notice has to be the first one. "new" stands for
    // a session this user started, as no member list had arrived yet.
    EXPECT_EQ(bob().reports.front(), "admin:new");
    // The members stand in brackets, parted by ";", then the room, and the admin after it.
    floor->sendToUser("bob@sip", "PARTICIPANTS-[alice;bob]-" + roomJid + "-bob");
    ASSERT_TRUE(waitUntil([&] { return bob().room->participants().size() == 2; }, kWait));
    EXPECT_EQ(bob().room->adminPTT(), "bob");

    alice().room->requestSpeak();
    ASSERT_TRUE(waitState(bob(), kPTTListening));
    bob().room->requestSpeak();
    ASSERT_TRUE(waitUntil([&] { return floor->requests().size() == 2; }, kWait));
    EXPECT_EQ(floor->requests()[1].body, "PUSHCHAIRMAN-" + roomJid);
    EXPECT_EQ(floor->requests()[1].chairman, "YES");
    ASSERT_TRUE(waitState(bob(), kPTTTalking));
    ASSERT_TRUE(waitState(alice(), kPTTListening));
    EXPECT_EQ(alice().room->currentSpeaker(), "bob");
}

TEST_F(PTTFloorWithProsody, TheFloorServerLeavingAndComingBackAndTheSessionsEnd) {
    alice().room->requestSpeak();
    ASSERT_TRUE(waitState(bob(), kPTTListening));
    // Alice holds the floor at this moment, so the loss has to clear a speaker as well as change
    // the state.
    floor->leaveRoom(roomJid);
    ASSERT_TRUE(waitState(alice(), kPTTServerLost));
    ASSERT_TRUE(waitState(bob(), kPTTServerLost));
    EXPECT_EQ(bob().room->currentSpeaker(), "");
    floor->joinRoom(roomJid);
    ASSERT_TRUE(waitState(alice(), kPTTIdle));
    ASSERT_TRUE(waitState(bob(), kPTTIdle));

    // Notices for another room whose name holds this one's are not this room's.
    floor->joinRoom(roomJid + "x");
    floor->sendToUser("alice@sip", "PUSH-bob-" + roomId + "x@conference.sip");
    floor->sendToRoom(roomJid, "JOIN-carol-alice;bob;carol");
    // The JOIN was sent after the foreign PUSH, so its three members show when to look at the
    // state, which that PUSH must have left idle.
    ASSERT_TRUE(waitUntil([&] { return alice().room->participants().size() == 3; }, kWait));
    EXPECT_EQ(alice().room->ptt_status(), kPTTIdle);

    // Ends the session for everyone: the list empties, but the room id stays so that a later
    // session is still heard.
    floor->sendToRoom(roomJid, "DISCARD");
    ASSERT_TRUE(waitUntil([&] { return bob().room->participants().empty(); }, kWait));
    EXPECT_EQ(bob().room->roomId(), roomId) << "still bound";
}

TEST_F(PTTFloorWithProsody, ChatConnectionChangesReachTheFloor) {
    bob().engine.xmpp.disconnect();
    ASSERT_TRUE(waitState(bob(), kPTTChatDisconnected));
    ASSERT_TRUE(bob().engine.login(server->port(), "bob"));
    ASSERT_TRUE(waitState(bob(), kPTTIdle));
    // Searched for in all reports, since the connecting state is brief and may have passed before
    // a wait could see it.
    EXPECT_NE(std::find(bob().reports.begin(), bob().reports.end(), "status:1"), bob().reports.end())
        << "connecting was shown";
}

} // namespace

namespace {

// Runs last: it stops the suite's chat server and starts another for the members to return to.
TEST_F(PTTFloorWithProsody, TheChatServerStoppingAndReturning) {
    alice().room->requestSpeak();
    ASSERT_TRUE(waitState(bob(), kPTTListening));
    server->stop();
    for (Member* m : {&alice(), &bob()}) {
        ASSERT_TRUE(waitUntil(
            [&] {
                // The client may already be trying to return when it is looked at, so either state
                // counts as having lost the server.
                const int s = m->room->ptt_status();
                return s == kPTTChatDisconnected || s == kPTTChatConnecting;
            },
            kWait))
            << m->user;
        EXPECT_EQ(m->room->currentSpeaker(), "") << "nobody holds the floor without the server";
    }
    std::string error;
    delete server;
    // Put into the same static pointer, so the suite's tear-down deletes this server and not the
    // one already gone.
    server = zavrel::test::fixtures::startXmppOperator({"alice", "bob"}, &error).release();
    ASSERT_TRUE(server) << error;
    for (Member* m : {&alice(), &bob()}) {
        // The old session is dropped before signing in with the port of the new server. The floor
        // fixture stays with the old one, so idle here comes from the connection alone.
        m->engine.xmpp.disconnect();
        ASSERT_TRUE(m->engine.login(server->port(), m->user));
        ASSERT_TRUE(waitState(*m, kPTTIdle)) << m->user;
    }
}

} // namespace
