// The XMPP service and message routing against prosody with the operator's additions
// (tests/fixtures/prosody), two engines and plain QXmpp clients as the other side.
#include <QTcpSocket>
#include <QXmppClient.h>
#include <QXmppMessage.h>
#include <QXmppPresence.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <set>
#include <thread>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFriendDatabase.h"
#include "engine/services/NgnFriendService.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/sip/NgnRegistrationEventArgs.h"
#include "messaging/XMPPAccountBinder.h"
#include "messaging/XMPPMessageManager.h"
#include "messaging/XMPPRoomRecords.h"
#include "tests/fixtures/xmpp_operator.h"
#include "tests/messaging/xmpp_engine.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/wait_until.h"

namespace zavrel::test {
namespace {

using namespace zavrel::messaging;
using engine::NgnHistorySMSEvent;

// Generous: the waits end as soon as the condition holds, and a sanitizer build on a loaded machine is slow.
constexpr int kWait = 30000;
constexpr int kLongWait = 60000;

std::vector<uint8_t> bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// A client nobody here wrote: QXmpp as it comes.
struct PlainClient {
    PlainClient(int port, const std::string& user, const std::string& host, const std::string& password) {
        QObject::connect(&client, &QXmppClient::messageReceived,
                         [this](const QXmppMessage& m) { messages.push_back(m); });
        QXmppConfiguration config;
        config.setJid(QString::fromStdString(user + "@" + host));
        config.setPassword(QString::fromStdString(password));
        config.setHost("127.0.0.1");
        config.setPort(port);
        config.setStreamSecurityMode(QXmppConfiguration::TLSDisabled);
        config.setAutoReconnectionEnabled(false);
        client.connectToServer(config);
    }
    bool waitConnected() {
        return waitUntil([this] { return client.isConnected(); }, kWait);
    }
    QXmppClient client;
    std::vector<QXmppMessage> messages;
};

// A client that only writes: it signs in by hand and never parses what it is sent, so that it can send
// (and be sent back) what a parser would not survive.
struct RawClient {
    RawClient(int port, const std::string& user, const std::string& password) {
        QObject::connect(&socket, &QTcpSocket::readyRead,
                         [this] { received += socket.readAll().toStdString(); });
        socket.connectToHost("127.0.0.1", quint16(port));
        const std::string open = "<?xml version='1.0'?><stream:stream to='sip' xmlns='jabber:client' "
                                 "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";
        const std::string credentials = std::string(1, '\0') + user + std::string(1, '\0') + password;
        signedIn =
            waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, kWait) &&
            step(open, "</stream:features>") &&
            step("<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='PLAIN'>" +
                     QByteArray::fromStdString(credentials).toBase64().toStdString() + "</auth>",
                 "<success") &&
            step(open, "</stream:features>") &&
            step("<iq type='set' id='bind1'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></iq>", "</jid>");
        if (signedIn) send("<presence/>");
    }
    bool step(const std::string& xml, const std::string& answer) {
        received.clear();
        send(xml);
        return waitUntil([&] { return received.find(answer) != std::string::npos; }, kWait);
    }
    void send(const std::string& xml) {
        socket.write(xml.data(), qint64(xml.size()));
        socket.flush();
    }
    QTcpSocket socket;
    std::string received;
    bool signedIn = false;
};

class XmppService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        server = fixtures::startXmppOperator({"1001", "1002", "1003", "1004", "mute"}, &error).release();
        ASSERT_TRUE(server) << error;
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server); }

    std::string name(const std::string& who) {
        return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" + who;
    }
    std::unique_ptr<XmppEngine> online(const std::string& user) {
        auto e = std::make_unique<XmppEngine>(name(user));
        e->xmpp.login("127.0.0.1", server->port(), user, "pw-" + user);
        EXPECT_TRUE(waitUntil([&] { return e->xmpp.connected(); }, kWait)) << user;
        return e;
    }
    std::shared_ptr<NgnHistorySMSEvent> outgoing(XmppEngine& e, const std::string& party,
                                                 const std::string& text) {
        auto event = std::make_shared<NgnHistorySMSEvent>(1, party, bytes(text), std::string("text/plain"));
        event->setMsgId(name("m") + std::to_string(++serial));
        e.history->addEvent(event);
        return event;
    }
    // Waits while delivering events: the stanzas that lead to the line may still be queued.
    bool serverSaid(const std::string& text) {
        return waitUntil([&] { return fixtures::waitForOperatorLine(*server, text, 0); }, kWait);
    }

    static PeerProcess* server;
    int serial = 0;
};

PeerProcess* XmppService::server = nullptr;

TEST_F(XmppService, ConnectsRegistersPushTokenAndTakesTheOfflineMarker) {
    XmppEngine idle(name("idle"));
    EXPECT_FALSE(idle.xmpp.connect()); // never logged in
    idle.xmpp.checkForReconnect();
    EXPECT_EQ(idle.count(kGROUP_CHAT_DISCONNECT), 0u);

    XmppEngine a(name("a"));
    a.xmpp.setDeviceType("iphone");
    a.xmpp.setAppID("org.zavrel.pro");
    EXPECT_TRUE(a.login(server->port(), "1001"));
    ASSERT_TRUE(waitUntil([&] { return a.xmpp.connected(); }, kWait));
    EXPECT_FALSE(a.xmpp.connecting());
    const auto states = a.posted(kGROUP_CHAT_DISCONNECT);
    EXPECT_EQ(states, (std::vector<std::string>{"CONNECTING", "connected", "connected"}));
    EXPECT_EQ(a.count(kXMPP_STREAM_DID_AUTHENTICATED), 1u);
    // An empty token goes out as one space.
    EXPECT_TRUE(
        serverSaid("zavrel push register from 1001@sip app-id=[org.zavrel.pro] token=[ ] type=[iphone]"));
    // The component's offline marker sets the point the room history starts from.
    EXPECT_TRUE(waitUntil([&] { return a.xmpp.offlinePoint() > 0; }, kWait));
    EXPECT_NEAR(std::stod(a.xmpp.historySeconds()), 3600, 60);

    a.xmpp.unRegisterToken();
    EXPECT_TRUE(serverSaid("zavrel push unregister from 1001@sip"));

    // Same login again: nothing is rebuilt and the stream stays up.
    EXPECT_TRUE(a.login(server->port(), "1001"));
    EXPECT_EQ(a.count(kGROUP_CHAT_DISCONNECT), 3u);

    a.xmpp.logout();
    ASSERT_TRUE(
        waitUntil([&] { return !a.xmpp.connected() && a.count(kGROUP_CHAT_DISCONNECT) == 4; }, kWait));
    EXPECT_EQ(a.posted(kGROUP_CHAT_DISCONNECT).back(), "Disconnect");
    a.xmpp.checkForReconnect(); // logged out: stays quiet
    EXPECT_EQ(a.count(kGROUP_CHAT_DISCONNECT), 4u);
    a.xmpp.setUseLogout(false);
    a.xmpp.checkForReconnect();
    EXPECT_TRUE(waitUntil([&] { return a.xmpp.connected(); }, kWait));
}

// A port that refuses the connection ends the attempt at once ("Disconnect"), not at the connect
// time-out: the next check, seconds later, tries again.
TEST_F(XmppService, ARefusedConnectionEndsTheAttemptAtOnce) {
    XmppEngine a(name("a"));
    a.xmpp.setConnectTimeout(600); // the time-out plays no part
    const int refusing = test::bindLoopback(SOCK_STREAM);
    ASSERT_GE(refusing, 0);
    a.xmpp.login("127.0.0.1", test::boundPort(refusing), "1002", "secret");
    ASSERT_TRUE(waitUntil([&] { return !a.xmpp.connecting(); }, kWait));
    EXPECT_EQ(a.posted(kGROUP_CHAT_DISCONNECT), (std::vector<std::string>{"CONNECTING", "Disconnect"}));
    a.xmpp.checkForReconnect();
    EXPECT_EQ(a.posted(kGROUP_CHAT_DISCONNECT).back(), "CONNECTING");
    ASSERT_TRUE(waitUntil([&] { return !a.xmpp.connecting(); }, kWait));
    EXPECT_EQ(a.posted(kGROUP_CHAT_DISCONNECT).back(), "Disconnect");
    a.xmpp.logout();
    ::close(refusing);
}

TEST_F(XmppService, RefusedPasswordGoesIdleAndTheCheckTriesAgain) {
    XmppEngine a(name("a"));
    a.xmpp.login("127.0.0.1", server->port(), "1002", "wrong");
    ASSERT_TRUE(
        waitUntil([&] { return a.count(kGROUP_CHAT_DISCONNECT) >= 2 && !a.xmpp.connecting(); }, kWait));
    EXPECT_EQ(a.posted(kGROUP_CHAT_DISCONNECT)[1], "Disconnect");
    EXPECT_FALSE(a.xmpp.connected());
    const size_t before = a.count(kGROUP_CHAT_DISCONNECT);
    a.xmpp.checkForReconnect();
    EXPECT_GT(a.count(kGROUP_CHAT_DISCONNECT), before);
    EXPECT_EQ(a.posted(kGROUP_CHAT_DISCONNECT)[before], "CONNECTING");
}

// One available presence after sign-in (the server reflects each to us); a refused sign-in says
// "Disconnect" once.
TEST_F(XmppService, OneInitialPresenceAndOneDisconnectOnARefusedPassword) {
    auto a = online("1001");
    // A message to ourselves is handled after every presence the server sent before it.
    ASSERT_TRUE(a->xmpp.sendPTPTextMessage("marker", a->xmpp.streamJID(), "presence-marker"));
    ASSERT_TRUE(waitUntil([&] { return a->chats.size() == 1; }, kWait));
    size_t own = 0;
    for (const auto& n : a->notifications()) {
        if (n.name != kXMPP_RECEIVE_PRESENCE) continue;
        const std::string from = n.objectAs<XMPPStanza>()->element().attribute("from").value();
        if (from == a->xmpp.streamJID()) ++own;
    }
    EXPECT_EQ(own, 1u);

    XmppEngine refused(name("refused"));
    refused.xmpp.login("127.0.0.1", server->port(), "1002", "wrong");
    ASSERT_TRUE(waitUntil(
        [&] { return refused.count(kGROUP_CHAT_DISCONNECT) >= 2 && !refused.xmpp.connecting(); }, kWait));
    // The next attempt starts only once the stream has wholly closed, after all it had to say.
    ASSERT_TRUE(waitUntil(
        [&] {
            refused.xmpp.checkForReconnect();
            const auto states = refused.posted(kGROUP_CHAT_DISCONNECT);
            return std::count(states.begin(), states.end(), "CONNECTING") == 2;
        },
        kWait));
    const auto states = refused.posted(kGROUP_CHAT_DISCONNECT);
    EXPECT_EQ(std::vector<std::string>(states.begin(), states.begin() + 3),
              (std::vector<std::string>{"CONNECTING", "Disconnect", "CONNECTING"}));
    refused.xmpp.logout();
}

TEST_F(XmppService, AuthenticatedWithoutFirstPresenceIsRetriedAfterTheTimeout) {
    XmppEngine a(name("a"));
    a.xmpp.setConnectTimeout(1.0);
    a.login(server->port(), "mute"); // the server never returns this user's presence
    ASSERT_TRUE(waitUntil([&] { return a.count(kXMPP_STREAM_DID_AUTHENTICATED) == 1; }, kWait));
    processEventsFor(300);
    EXPECT_FALSE(a.xmpp.connected());
    EXPECT_TRUE(a.xmpp.connecting());
    EXPECT_FALSE(fixtures::waitForOperatorLine(*server, "zavrel push register from mute@sip", 0));
    ASSERT_TRUE(waitUntil(
        [&] {
            a.xmpp.checkForReconnect();
            return a.count(kXMPP_STREAM_DID_AUTHENTICATED) >= 2;
        },
        kWait));
    const auto states = a.posted(kGROUP_CHAT_DISCONNECT);
    EXPECT_GE(std::count(states.begin(), states.end(), "CONNECTING"), 2);
}

TEST_F(XmppService, RoomsAreCreatedJoinedUsedAndLeft) {
    auto a = online("1001");
    auto b = online("1002");
    const std::string room = XMPPService::genRandGroupId("1001");
    ASSERT_NE(room.find("@conference.sip"), std::string::npos);
    a->xmpp.addWillInviteList(room, {"1002@sip"}, "1001,Alice;1002,Bob");
    a->xmpp.xmppCreateOrJoinRoom(room);
    ASSERT_TRUE(waitUntil([&] { return a->xmpp.searchRoomFromId(room) != nullptr; }, kWait));
    EXPECT_EQ(a->count(kXMPP_ROOM_DID_CREATE), 1u);
    EXPECT_EQ(a->count(kXMPP_ROOM_DID_NEW_JOIN), 1u);
    EXPECT_EQ(a->count(kXMPP_ROOM_DID_JOIN), 1u);
    EXPECT_EQ(a->xmpp.joinedRoomList().storedRooms().front(), room);
    EXPECT_TRUE(XMPPRoomRecords::isRoomCreatedByMe(room, "1001"));
    // The invitation reaches the member, who joins the room it names.
    ASSERT_TRUE(waitUntil([&] { return b->xmpp.searchRoomFromId(room) != nullptr; }, kWait));
    EXPECT_EQ(b->count(kXMPP_ROOM_DID_NEW_JOIN), 1u);
    // The reconnect check takes the joined room from the queue and fetches its admin list.
    EXPECT_EQ(a->xmpp.queuedRoomCount(), 1u);
    a->xmpp.checkForReconnect();
    EXPECT_EQ(a->xmpp.queuedRoomCount(), 0u);
    ASSERT_TRUE(waitUntil(
        [&] { return a->count(kXMPP_PARTICIPANT_CHANGED) + a->count(kXMPP_ADMIN_UPDATE) >= 1; }, kWait));

    // A room message: the member gets it as a chat event, the sender gets the server's receipt and
    // never sees its own echo as a new message.
    auto event = outgoing(*a, room, "hello room");
    a->manager->sendMessage(event);
    EXPECT_EQ(event->messageStatus(), 4);
    ASSERT_TRUE(waitUntil([&] { return b->chats.size() == 1; }, kWait));
    EXPECT_EQ(std::string(b->chats[0]->payload().begin(), b->chats[0]->payload().end()), "hello room");
    EXPECT_EQ(b->chats[0]->getExtraStringWithKey("username"), room);
    EXPECT_EQ(b->chats[0]->getExtraStringWithKey("from"), "1001");
    EXPECT_EQ(b->chats[0]->getExtraStringWithKey("msgId"), event->msgId());
    ASSERT_TRUE(waitUntil([&] { return event->status() == 16; }, kWait));
    EXPECT_EQ(event->messageStatus(), 5);
    processEventsFor(300);
    EXPECT_TRUE(a->chats.empty());

    // Subject.
    a->xmpp.setGroupSubject(a->xmpp.searchRoomFromId(room), "Plans");
    ASSERT_TRUE(waitUntil([&] { return b->xmpp.getRoomSubject(room) == "Plans"; }, kWait));
    EXPECT_EQ(XMPPRoomRecords::getStoredRoomSubject(room), "Plans");

    // Kick: the member loses the room and is marked kicked; the chain will not rejoin it.
    a->xmpp.kickUser(a->xmpp.searchRoomFromId(room), "1002");
    ASSERT_TRUE(waitUntil([&] { return b->count(kReceiveKickedPresence) == 1; }, kWait));
    EXPECT_EQ(b->posted(kReceiveKickedPresence)[0], room);
    EXPECT_TRUE(XMPPRoomRecords::isKickedFromRoom(XMPPRoomRecords::roomUserPart(room)));
    EXPECT_TRUE(waitUntil([&] { return b->xmpp.searchRoomFromId(room) == nullptr; }, kWait));
    EXPECT_EQ(b->xmpp.searchRoomNotJoin(), "");
    XMPPRoomRecords::saveKickedByAdmin(XMPPRoomRecords::roomUserPart(room), false);
    // Later tests of the member find no saved room of this one (the backup write goes out queued).
    b->xmpp.removeJoinedRoomFromBackup(room);
    processEventsFor(100);

    // Leave: with no admin stored yet, the owner list is asked for and the server-side leave goes to
    // the owner 2 s later.
    EXPECT_EQ(XMPPRoomRecords::getRoomAdmin(room), "");
    a->xmpp.leaveRoom(a->xmpp.searchRoomFromId(room));
    EXPECT_TRUE(
        serverSaid("zavrel kt:group leave to 1001@sip room " + room + " affiliation none from 1001@sip"))
        << XMPPRoomRecords::getRoomAdmin(room);
    ASSERT_TRUE(waitUntil([&] { return a->count(kXMPP_ROOM_DID_LEAVE) == 1; }, kWait));
    EXPECT_EQ(a->xmpp.searchRoomFromId(room), nullptr);
    EXPECT_TRUE(a->xmpp.joinedRoomList().storedRooms().empty());

    // Sending into a room that is no longer joined fails visibly.
    auto late = outgoing(*a, room, "too late");
    a->manager->sendMessage(late);
    EXPECT_EQ(late->status(), 8);
}

// A room message waits for the server's receipt: until it comes, the history file holds it as failed,
// so a program ended meanwhile shows it not sent (with Try Again) after the restart, never sent; the
// receipt then writes it sent. Whichever way it goes out: typed, or tried again after a failure.
TEST_F(XmppService, ARoomMessageIsStoredAsNotSentUntilTheServersReceipt) {
    auto a = online("1001");
    const std::string room = XMPPService::genRandGroupId("1001");
    a->xmpp.xmppCreateOrJoinRoom(room);
    ASSERT_TRUE(waitUntil([&] { return a->xmpp.searchRoomFromId(room) != nullptr; }, kWait));
    // What a restarted program reads from the file.
    auto storedStatus = [&](int64_t id) {
        engine::NgnHistoryService reloaded(a->storage);
        const auto event = reloaded.start() ? reloaded.eventWithId(id) : nullptr;
        return event ? event->status() : -1;
    };
    const std::function<void(const std::shared_ptr<NgnHistorySMSEvent>&)> ways[] = {
        [&](const std::shared_ptr<NgnHistorySMSEvent>& e) { ASSERT_TRUE(a->manager->addAndSendMessage(e)); },
        [&](const std::shared_ptr<NgnHistorySMSEvent>& e) {
            // Failed once (stored so), then tried again as Try Again does.
            e->setStatus(engine::HistoryEventStatus_Failed);
            ASSERT_TRUE(a->history->addEvent(e));
            e->setStatus(engine::HistoryEventStatus_Outgoing);
            a->manager->sendMessage(e);
        },
    };
    static int sent = 0; // ids new in the history however often the test runs in one process
    for (const auto& send : ways) {
        const std::string text = "room " + std::to_string(++sent);
        SCOPED_TRACE(text);
        auto event = std::make_shared<NgnHistorySMSEvent>(1, room, bytes(text), "text/plain");
        event->setMsgId(name("room") + std::to_string(sent));
        // The server cannot answer while it is stopped; what was sent waits in its socket.
        struct Stopped {
            pid_t pid;
            ~Stopped() { ::kill(pid, SIGCONT); }
        } stopped{server->pid()};
        ASSERT_EQ(::kill(stopped.pid, SIGSTOP), 0);
        send(event);
        EXPECT_EQ(event->status(), engine::HistoryEventStatus_Outgoing);
        EXPECT_EQ(storedStatus(event->id()), engine::HistoryEventStatus_Failed) << "before the receipt";
        ASSERT_EQ(::kill(stopped.pid, SIGCONT), 0);
        ASSERT_TRUE(waitUntil([&] { return event->status() == engine::HistoryEventStatus_Sent; }, kWait));
        EXPECT_EQ(storedStatus(event->id()), engine::HistoryEventStatus_Sent) << "after the receipt";
    }
}

// The participant text as the engines keep it (one text per room in this process) through real
// joins, an admin grant, a kick, a re-invitation, a reconnect and a member's leave.
TEST_F(XmppService, ParticipantsStayRightThroughJoinsKickReinvitationReconnectAndLeave) {
    auto a = online("1001");
    auto b = online("1002");
    auto c = online("1003");
    const std::string room = XMPPService::genRandGroupId("1001");
    const std::string roomName = XMPPRoomRecords::roomUserPart(room);
    auto ids = [&] {
        std::set<std::string> out;
        for (const auto& [id, name] : XMPPRoomRecords::getParticipants(room))
            out.insert(id);
        return out;
    };
    using Ids = std::set<std::string>;
    auto joined = [&](XmppEngine& e) { return e.xmpp.searchRoomFromId(room) != nullptr; };
    // Every engine has seen every occupant (so every presence was handled).
    auto allSee = [&](const std::vector<XmppEngine*>& engines, const std::vector<std::string>& nicks) {
        for (XmppEngine* e : engines) {
            auto r = e->xmpp.searchRoomFromId(room);
            if (!r) return false;
            for (const auto& nick : nicks)
                if (!r->hasOccupant(nick)) return false;
        }
        return true;
    };

    // What each engine sees of the room, for a failure's message.
    auto seen = [&] {
        std::string out;
        for (XmppEngine* e : {a.get(), b.get(), c.get()}) {
            auto r = e->xmpp.searchRoomFromId(room);
            out += "connected=" + std::to_string(e->xmpp.connected()) +
                   " joined=" + std::to_string(r != nullptr);
            if (r)
                for (const char* nick : {"1001", "1002", "1003"})
                    out += std::string(" ") + nick + "=" + std::to_string(r->hasOccupant(nick));
            out += " backup=" + std::to_string(e->xmpp.joinedRoomList().hasJoinedRoomInBackup(room)) + "\n";
        }
        return out;
    };

    // Whatever step fails, the room leaves these accounts' saved rooms (the server keeps them for the
    // next tests of the same accounts).
    struct Forget {
        std::vector<XmppEngine*> engines;
        std::string room;
        ~Forget() {
            for (XmppEngine* e : engines) {
                if (auto r = e->xmpp.searchRoomFromId(room)) e->xmpp.leaveRoom(r);
                e->xmpp.removeJoinedRoomFromBackup(room);
            }
            processEventsFor(100);
        }
    } forget{{a.get(), b.get(), c.get()}, room};

    a->xmpp.addWillInviteList(room, {"1002@sip", "1003@sip"}, "1001,Alice;1002,Bob;1003,Carol");
    a->xmpp.xmppCreateOrJoinRoom(room);
    // Three logins, a room creation and two invited joins: a loaded machine gets more time.
    ASSERT_TRUE(waitUntil(
        [&] {
            return allSee({a.get(), b.get(), c.get()}, {"1001", "1002", "1003"});
        },
        kLongWait));
    EXPECT_EQ(ids(), (Ids{"1001", "1002", "1003"}));
    EXPECT_FALSE(XMPPRoomRecords::hasParticipant(room, roomName));
    EXPECT_TRUE(XMPPRoomRecords::isRoomCreatedByMe(room, "1001"));

    // The invited members were made admins: the room's admin list names them.
    XMPPRoomRecords::removeParticipantReplaceOld(room, "1002");
    const size_t changes = a->count(kXMPP_PARTICIPANT_CHANGED) + a->count(kXMPP_ADMIN_UPDATE);
    a->xmpp.getUserInRoom(a->xmpp.searchRoomFromId(room));
    ASSERT_TRUE(waitUntil(
        [&] { return a->count(kXMPP_PARTICIPANT_CHANGED) + a->count(kXMPP_ADMIN_UPDATE) > changes; }, kWait));
    EXPECT_EQ(ids(), (Ids{"1001", "1002", "1003"}));

    // Kick: the member is out of the room and of the text, and marked kicked.
    a->xmpp.kickUser(a->xmpp.searchRoomFromId(room), "1002");
    ASSERT_TRUE(waitUntil([&] { return b->count(kReceiveKickedPresence) == 1; }, kWait));
    ASSERT_TRUE(waitUntil(
        [&] {
            return !joined(*b) && !a->xmpp.searchRoomFromId(room)->hasOccupant("1002") &&
                   !c->xmpp.searchRoomFromId(room)->hasOccupant("1002");
        },
        kWait));
    EXPECT_EQ(ids(), (Ids{"1001", "1003"}));
    EXPECT_TRUE(XMPPRoomRecords::isKickedFromRoom(roomName));

    // Invited again, the member joins and is no longer marked kicked.
    a->xmpp.addWillInviteList(room, {"1002@sip"}, "");
    a->xmpp.inviteUsersInWillList(room);
    ASSERT_TRUE(waitUntil(
        [&] {
            return allSee({a.get(), b.get(), c.get()}, {"1001", "1002", "1003"});
        },
        kWait));
    EXPECT_EQ(ids(), (Ids{"1001", "1002", "1003"}));
    EXPECT_FALSE(XMPPRoomRecords::isKickedFromRoom(roomName));
    EXPECT_FALSE(XMPPRoomRecords::hasParticipant(room, roomName));

    // So a reconnect brings the member back into the room.
    b->xmpp.disconnect();
    ASSERT_TRUE(waitUntil([&] { return !b->xmpp.connected(); }, kWait));
    // A join asked for while the stream is down goes nowhere; it must not keep the room from the
    // joins that follow the reconnect.
    b->xmpp.xmppCreateOrJoinRoom(room);
    // The application checks every few seconds; so does the test, until the member is back.
    auto lastCheck = std::chrono::steady_clock::now() - std::chrono::seconds(10);
    ASSERT_TRUE(waitUntil(
        [&] {
            if (!b->xmpp.connected() &&
                std::chrono::steady_clock::now() - lastCheck > std::chrono::seconds(3)) {
                lastCheck = std::chrono::steady_clock::now();
                b->xmpp.checkForReconnect();
            }
            return allSee({a.get(), b.get(), c.get()}, {"1001", "1002", "1003"});
        },
        kLongWait))
        << seen();
    EXPECT_EQ(ids(), (Ids{"1001", "1002", "1003"}));

    // A member's leave: out of the room, the owner (learnt from the owner list) told, so that the server
    // drops the member from the room, and the records dropped.
    const size_t ownerAnswers = c->count(kXMPP_ADMIN_UPDATE);
    c->xmpp.leaveRoom(c->xmpp.searchRoomFromId(room));
    ASSERT_TRUE(waitUntil([&] { return c->count(kXMPP_ROOM_DID_LEAVE) == 1; }, kWait));
    ASSERT_TRUE(waitUntil([&] { return !a->xmpp.searchRoomFromId(room)->hasOccupant("1003"); }, kWait));
    EXPECT_FALSE(c->xmpp.joinedRoomList().hasJoinedRoomInBackup(room));
    EXPECT_TRUE(
        serverSaid("zavrel kt:group leave to 1001@sip room " + room + " affiliation none from 1003@sip"));
    EXPECT_GT(c->count(kXMPP_ADMIN_UPDATE), ownerAnswers) << "the member never learnt the room's owner";
    ASSERT_TRUE(waitUntil([&] { return XMPPRoomRecords::getParticipantsName(room).empty(); }, kWait));
    // The owner's next look at the admin list no longer brings the member back.
    const size_t adminAnswers = a->count(kXMPP_PARTICIPANT_CHANGED) + a->count(kXMPP_ADMIN_UPDATE);
    a->xmpp.getUserInRoom(a->xmpp.searchRoomFromId(room));
    ASSERT_TRUE(waitUntil(
        [&] { return a->count(kXMPP_PARTICIPANT_CHANGED) + a->count(kXMPP_ADMIN_UPDATE) > adminAnswers; },
        kWait));
    EXPECT_EQ(ids(), (Ids{"1002"}));

    // The others leave too, so later tests of the same accounts find no saved room of this one.
    const size_t bLeft = b->count(kXMPP_ROOM_DID_LEAVE), aLeft = a->count(kXMPP_ROOM_DID_LEAVE);
    b->xmpp.leaveRoom(b->xmpp.searchRoomFromId(room));
    a->xmpp.leaveRoom(a->xmpp.searchRoomFromId(room));
    ASSERT_TRUE(waitUntil(
        [&] { return b->count(kXMPP_ROOM_DID_LEAVE) > bLeft && a->count(kXMPP_ROOM_DID_LEAVE) > aLeft; },
        kWait));
    EXPECT_FALSE(b->xmpp.joinedRoomList().hasJoinedRoomInBackup(room));
}

// A ban is told as a ban (not as a kick): the member leaves the room, marked banned and kept out of
// reconnects like a kicked one.
TEST_F(XmppService, ABannedMemberIsToldSoAndMarked) {
    auto a = online("1001");
    auto b = online("1002");
    const std::string room = XMPPService::genRandGroupId("1001");
    const std::string roomName = XMPPRoomRecords::roomUserPart(room);
    a->xmpp.addWillInviteList(room, {"1002@sip"}, "1001,Alice;1002,Bob");
    a->xmpp.xmppCreateOrJoinRoom(room);
    ASSERT_TRUE(waitUntil([&] { return b->xmpp.searchRoomFromId(room) != nullptr; }, kWait));
    EXPECT_FALSE(XMPPRoomRecords::isBannedFromRoom(roomName));

    a->xmpp.banUser(a->xmpp.searchRoomFromId(room), "1002");
    ASSERT_TRUE(waitUntil([&] { return b->count(kReceiveBanedPresence) == 1; }, kWait));
    EXPECT_EQ(b->posted(kReceiveBanedPresence)[0], room);
    EXPECT_EQ(b->count(kReceiveKickedPresence), 0u);
    EXPECT_TRUE(XMPPRoomRecords::isBannedFromRoom(roomName));
    EXPECT_TRUE(XMPPRoomRecords::isKickedFromRoom(roomName));
    EXPECT_TRUE(waitUntil([&] { return b->xmpp.searchRoomFromId(room) == nullptr; }, kWait));
    EXPECT_EQ(b->xmpp.searchRoomNotJoin(), "");

    XMPPRoomRecords::saveKickedByAdmin(roomName, false);
    XMPPRoomRecords::saveBannedByAdmin(roomName, false);
    b->xmpp.removeJoinedRoomFromBackup(room);
    a->xmpp.leaveRoom(a->xmpp.searchRoomFromId(room));
    ASSERT_TRUE(waitUntil([&] { return a->count(kXMPP_ROOM_DID_LEAVE) == 1; }, kWait));
}

TEST_F(XmppService, SavedRoomsAreRestoredAfterReconnectSkippingARefusedOne) {
    auto owner = online("1003");
    const std::string closed = XMPPService::genRandGroupId("1003"), open = "open_" + closed;
    owner->xmpp.xmppCreateOrJoinRoom(closed);
    owner->xmpp.xmppCreateOrJoinRoom(open);
    // These two rooms, whatever else the account's saved rooms bring back.
    ASSERT_TRUE(waitUntil(
        [&] { return owner->xmpp.searchRoomFromId(closed) && owner->xmpp.searchRoomFromId(open); }, kWait));
    owner->xmpp.banUser(owner->xmpp.searchRoomFromId(closed), "1004");
    processEventsFor(500);

    // An account no other test uses: its saved rooms are only these.
    XmppEngine b(name("b"));
    b.xmpp.joinedRoomList().setAccount("1004", "127.0.0.1");
    b.xmpp.joinedRoomList().loadSavedRooms();
    b.xmpp.joinedRoomList().addJoinedRoomToBackup(open);
    b.xmpp.joinedRoomList().addJoinedRoomToBackup(closed); // first in the list, and refused
    b.login(server->port(), "1004");
    ASSERT_TRUE(waitUntil([&] { return b.xmpp.searchRoomFromId(open) != nullptr; }, kWait));
    EXPECT_EQ(b.xmpp.searchRoomFromId(closed), nullptr);
    EXPECT_EQ(b.count(kXMPP_ROOM_DID_OLD_JOIN), 1u);

    // Disconnection empties the registry; the next connection joins the saved room again.
    b.xmpp.disconnect();
    ASSERT_TRUE(waitUntil([&] { return !b.xmpp.connected(); }, kWait));
    EXPECT_TRUE(b.xmpp.joinedRooms().empty());
    b.xmpp.checkForReconnect();
    EXPECT_TRUE(waitUntil([&] { return b.xmpp.searchRoomFromId(open) != nullptr; }, kWait));
}

TEST_F(XmppService, RoomBackupIsStoredOnTheServerAndRestoredOnAnotherDevice) {
    const std::string room = XMPPService::genRandGroupId("1003");
    {
        auto first = online("1003");
        first->xmpp.xmppCreateOrJoinRoom(room);
        ASSERT_TRUE(waitUntil([&] { return first->xmpp.searchRoomFromId(room) != nullptr; }, kWait));
        processEventsFor(500); // the backup write goes out after the join
    }
    // Another device of the same user with another server name: an empty list, restored from the backup.
    XmppEngine second(name("second"));
    second.xmpp.login("localhost", server->port(), "1003", "pw-1003");
    ASSERT_TRUE(waitUntil([&] { return second.xmpp.searchRoomFromId(room) != nullptr; }, kWait));
    EXPECT_TRUE(second.xmpp.joinedRoomList().hasJoinedRoomInBackup(room));
}

TEST_F(XmppService, PushToTalkNodeSetsAndClearsTheRoomFlag) {
    auto a = online("1001");
    const std::string room = XMPPService::genRandGroupId("1001");
    a->xmpp.xmppCreateOrJoinRoom(room);
    ASSERT_TRUE(waitUntil([&] { return a->xmpp.searchRoomFromId(room) != nullptr; }, kWait));
    EXPECT_FALSE(a->xmpp.getRoomPTTFlag(room));

    PlainClient ptt(server->port(), "pushtt", "ptt", "pw-pushtt");
    ASSERT_TRUE(ptt.waitConnected());
    QXmppPresence join;
    join.setTo(QString::fromStdString(room + "/pushtt"));
    QXmppElement muc;
    muc.setTagName("x");
    muc.setAttribute("xmlns", "http://jabber.org/protocol/muc");
    join.setExtensions({muc});
    ptt.client.sendPacket(join);
    ASSERT_TRUE(waitUntil([&] { return a->xmpp.getRoomPTTFlag(room); }, kWait));
    EXPECT_TRUE(a->xmpp.isInPushToTalkSession(a->xmpp.searchRoomFromId(room)));
    // The floor server never counts as a participant.
    EXPECT_FALSE(XMPPRoomRecords::hasParticipant(room, "pushtt"));

    auto floor = [&](const char* body) {
        QXmppMessage m;
        m.setTo(QString::fromStdString(room));
        m.setType(QXmppMessage::GroupChat);
        m.setBody(body);
        QXmppElement type;
        type.setTagName("type");
        type.setValue("ptt");
        QXmppElement extension;
        extension.setTagName("extension");
        extension.appendChild(type);
        m.setExtensions({extension});
        ptt.client.sendPacket(m);
    };
    floor("DISCARD");
    ASSERT_TRUE(waitUntil([&] { return a->count(kReceivePTTMessage) == 1; }, kWait));
    EXPECT_FALSE(a->xmpp.getRoomPTTFlag(room));
    floor("INVITE");
    floor("SPEAK 1001");
    ASSERT_TRUE(waitUntil([&] { return a->count(kReceivePTTMessage) == 3; }, kWait));
    EXPECT_TRUE(a->xmpp.getRoomPTTFlag(room));
    // A floor message is not a chat message.
    EXPECT_TRUE(a->chats.empty());
    // The node going away without DISCARD keeps the flag.
    ptt.client.disconnectFromServer();
    processEventsFor(500);
    EXPECT_TRUE(a->xmpp.getRoomPTTFlag(room));
}

TEST_F(XmppService, PersonalMessagesGetDeliveryAndSeenReceiptsBothWays) {
    auto a = online("1001");
    auto b = online("1002");
    auto event = outgoing(*a, "1002@sip", "hi b");
    auto packed = XMPPMessageManager::packedMessage("hi b", "", "", false, "1002@sip", event->msgId(), "", 0);
    ASSERT_TRUE(a->xmpp.sendPTPMessage(*packed, "1002@sip", event->msgId()));
    ASSERT_TRUE(waitUntil([&] { return b->chats.size() == 1; }, kWait));
    EXPECT_EQ(b->chats[0]->getExtraStringWithKey("username"), "1001");
    ASSERT_TRUE(waitUntil([&] { return event->status() == 32; }, kWait));
    EXPECT_EQ(event->messageStatus(), 6);
    b->xmpp.sendResponseMessage(event->msgId(), "1001", "displayed");
    ASSERT_TRUE(waitUntil([&] { return event->status() == 128; }, kWait));
    EXPECT_FALSE(b->xmpp.sendResponseMessage(event->msgId(), "1002", "displayed")); // never to oneself

    // Interoperability: a plain QXmpp client sends to the engine and gets the engine's receipt; the
    // engine's message reaches the plain client.
    PlainClient plain(server->port(), "1003", "sip", "pw-1003");
    ASSERT_TRUE(plain.waitConnected());
    QXmppMessage m("1003@sip", "1001@sip", "from plain");
    m.setId("plain-1");
    plain.client.sendPacket(m);
    ASSERT_TRUE(waitUntil([&] { return a->chats.size() == 1; }, kWait));
    EXPECT_EQ(a->chats[0]->getExtraStringWithKey("username"), "1003");
    ASSERT_TRUE(waitUntil([&] { return !plain.messages.empty(); }, kWait));
    EXPECT_EQ(plain.messages[0].id(), "plain-1");
    a->xmpp.sendPTPTextMessage("to plain", "1003@sip", "e-1");
    ASSERT_TRUE(waitUntil([&] { return plain.messages.size() == 2; }, kWait));
    EXPECT_EQ(plain.messages[1].body(), "to plain");
}

// A stanza nested thirty thousand deep, one-to-one and in a room (whose history sends it again at every
// join): it is dropped unparsed, the engine stays up and the messages after it arrive.
TEST_F(XmppService, AStanzaNestedTooDeepIsDroppedAndTheStreamGoesOn) {
    auto a = online("1001");
    // The late joiner is an account no later test signs in: the room it was asked into stays with it.
    auto b = online("1004");
    const std::string room = XMPPService::genRandGroupId("1001");
    a->xmpp.addWillInviteList(room, {"1004@sip"}, "1001,Alice;1004,Dan");
    a->xmpp.xmppCreateOrJoinRoom(room);
    ASSERT_TRUE(waitUntil([&] { return a->xmpp.searchRoomFromId(room) != nullptr; }, kWait));

    RawClient sender(server->port(), "1003", "pw-1003");
    ASSERT_TRUE(sender.signedIn) << sender.received;
    auto raw = [&](const std::string& xml) { sender.send(xml); };
    const std::string deep = "<body>x</body>" + [] {
        std::string nest;
        for (int i = 0; i < 30000; ++i)
            nest += "<a>";
        for (int i = 0; i < 30000; ++i)
            nest += "</a>";
        return nest;
    }() + "</message>";
    raw("<presence to='" + room + "/plain'><x xmlns='http://jabber.org/protocol/muc'/></presence>");
    raw("<message type='groupchat' id='deep-room' to='" + room + "'>" + deep);
    raw("<message type='groupchat' id='after-room' to='" + room + "'><body>after</body></message>");
    raw("<message type='chat' id='deep-1' to='1001@sip'>" + deep);
    raw("<message type='chat' id='after-1' to='1001@sip'><body>after</body></message>");

    auto has = [](XmppEngine& e, const std::string& id) {
        for (const auto& c : e.chats)
            if (c->getExtraStringWithKey("msgId") == id) return true;
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return has(*a, "after-1") && has(*a, "after-room"); }, kLongWait));
    EXPECT_FALSE(has(*a, "deep-1"));
    EXPECT_FALSE(has(*a, "deep-room"));

    // Joining the room replays its history, the deep stanza with it.
    b->xmpp.xmppCreateOrJoinRoom(room);
    ASSERT_TRUE(waitUntil([&] { return has(*b, "after-room"); }, kLongWait));
    EXPECT_FALSE(has(*b, "deep-room"));
    EXPECT_TRUE(b->xmpp.connected());
    EXPECT_TRUE(a->xmpp.connected());

    // Later tests of these accounts find no saved room of this one.
    for (auto* e : {a.get(), b.get()}) {
        e->xmpp.removeJoinedRoomFromBackup(room);
        e->xmpp.leaveRoom(e->xmpp.searchRoomFromId(room));
        EXPECT_TRUE(waitUntil([&] { return e->count(kXMPP_ROOM_DID_LEAVE) == 1; }, kWait));
    }
}

// Another account (1003) sends what only the server, the service component, a room or the message's
// party may send: each is dropped, and the stanza after them still arrives.
TEST_F(XmppService, StrangersCannotSpeakForTheServerTheComponentARoomOrTheParty) {
    auto a = online("1001");
    auto stranger = online("1003");
    PlainClient party(server->port(), "1002", "sip", "pw-1002");
    ASSERT_TRUE(party.waitConnected());
    const std::string own = a->xmpp.streamJID();
    ASSERT_NE(own.find('/'), std::string::npos) << own; // iqs go to the full JID

    auto event = outgoing(*a, "1002@sip", "for 1002");
    auto packed =
        XMPPMessageManager::packedMessage("for 1002", "", "", false, "1002@sip", event->msgId(), "", 0);
    ASSERT_TRUE(a->xmpp.sendPTPMessage(*packed, "1002@sip", event->msgId()));
    ASSERT_TRUE(waitUntil([&] { return event->status() == 16; }, kWait)); // the server's receipt

    const std::string planted = "planted_" + XMPPService::genRandGroupId("1003");
    auto send = [&](const std::string& xml) {
        auto stanza = XMPPStanza::parse(xml);
        ASSERT_TRUE(stanza) << xml;
        ASSERT_TRUE(stranger->xmpp.sendElement(*stanza));
    };
    // A room backup as if our private storage answered.
    send(R"(<iq type="result" id="1002" to=")" + own +
         R"("><query xmlns="jabber:iq:private"><groups xmlns="zavrel/rooms"><ids>)" + planted +
         "</ids></groups></query></iq>");
    // An owner list as if a room answered.
    send(R"(<iq type="result" id="x1" to=")" + own +
         R"("><query xmlns="http://jabber.org/protocol/muc#admin"><item affiliation="owner" jid="1003@sip"/>)"
         "</query></iq>");
    // A schedule list as if the service component sent it.
    send(R"(<message type="chat" to="1001@sip"><body>{"list":[{"id":"fake"}]}</body>)"
         R"(<x xmlns="jabber:x:schedule_event"/></message>)");
    // The receipts of a message that went to 1002.
    for (const char* kind : {"delivered", "displayed"})
        send(R"(<message to="1001@sip"><x xmlns="jabber:x:event"><id>)" + event->msgId() + "</id><" + kind +
             "/></x></message>");
    stranger->xmpp.sendPTPTextMessage("after", "1001@sip", "stranger-after");
    ASSERT_TRUE(waitUntil([&] { return a->chats.size() == 1; }, kWait));
    EXPECT_EQ(a->chats[0]->getExtraStringWithKey("msgId"), "stranger-after");

    EXPECT_FALSE(a->xmpp.joinedRoomList().hasJoinedRoomInBackup(planted));
    EXPECT_EQ(XMPPRoomRecords::getRoomAdmin("1003@sip"), "");
    EXPECT_FALSE(XMPPRoomRecords::hasParticipant("1003@sip", "1003"));
    EXPECT_EQ(a->count(kXMPP_RECEIVE_SCHEDULE_LIST), 0u);
    EXPECT_TRUE(a->xmpp.ListSchedule().isNull());
    EXPECT_EQ(event->status(), 16);
    EXPECT_EQ(a->history->eventWithMsgId(event->msgId())->status(), 16);

    // The party's own receipt does move the message.
    QXmppElement id, delivered, x;
    id.setTagName("id");
    id.setValue(QString::fromStdString(event->msgId()));
    delivered.setTagName("delivered");
    x.setTagName("x");
    x.setAttribute("xmlns", "jabber:x:event");
    x.appendChild(id);
    x.appendChild(delivered);
    QXmppMessage receipt("1002@sip", "1001@sip");
    receipt.setExtensions({x});
    party.client.sendPacket(receipt);
    ASSERT_TRUE(waitUntil([&] { return event->status() == 32; }, kWait));
}

TEST_F(XmppService, SchedulesAreListedAcceptedSentAndDeleted) {
    auto a = online("1001");
    const std::string room = XMPPService::genRandGroupId("1001");
    a->xmpp.xmppCreateOrJoinRoom(room);
    ASSERT_TRUE(waitUntil([&] { return a->xmpp.searchRoomFromId(room) != nullptr; }, kWait));
    a->xmpp.getScheduleList();
    ASSERT_TRUE(waitUntil([&] { return a->count(kXMPP_RECEIVE_SCHEDULE_LIST) == 1; }, kWait));
    ASSERT_TRUE(a->xmpp.ListSchedule().isArray());

    auto event = outgoing(*a, room, "in two seconds");
    event->setSchedule(double(time(nullptr)) + 2);
    a->manager->sendMessage(event);
    ASSERT_TRUE(waitUntil([&] { return event->msgId().rfind("srv-", 0) == 0; }, kWait));
    EXPECT_EQ(event->messageStatus(), 4);
    a->xmpp.getScheduleList();
    ASSERT_TRUE(waitUntil([&] { return a->count(kXMPP_RECEIVE_SCHEDULE_LIST) == 2; }, kWait));
    const foundation::Value schedules = a->xmpp.ListSchedule();
    const foundation::Array* list = schedules.array();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].get("id").toString(), event->msgId());
    ASSERT_TRUE(waitUntil([&] { return event->status() == 32; }, kWait));
    EXPECT_EQ(event->messageStatus(), 6);
    EXPECT_EQ(std::count(a->managerNotes.begin(), a->managerNotes.end(), kREFESHSCHEDULELIST), 1);

    a->xmpp.deleteScheduleSms("srv-none");
    EXPECT_TRUE(serverSaid("zavrel schedule delete srv-none by 1001@sip"));
}

// The friend check is the friend service over its own database file: 1002 is one of 1001's private
// friends there, 1003 is not.
TEST_F(XmppService, FriendRequestFromAPrivateFriendIsAcceptedWithTheServiceId) {
    engine::NgnFriendService friends;
    {
        engine::NgnFriendDatabase database;
        engine::NgnFriendDatabase::Session session(database, engine::NgnEngine::getInstance()->profile());
        ASSERT_TRUE(session.isOpen());
        ASSERT_TRUE(database.deletePersonalContacts({"1002", "1003"}));
        ASSERT_TRUE(database.InsertDatabase({"1002", "Bob", "", "", "Friends", "bob"}));
    }
    auto a = online("1001");
    auto b = online("1002");
    auto c = online("1003");
    a->isMyPrivateFriend = [&](const std::string& uri) { return friends.isMyPrivateFriendByUri(uri); };
    c->xmpp.sendAddContactSMS("1003@sip", "1001@sip", "fr-2", "-1");
    b->xmpp.sendAddContactSMS("1002@sip", "1001@sip", "fr-1", "-1");
    // Both requests become invitations, whoever sent them.
    ASSERT_TRUE(waitUntil([&] { return a->chats.size() == 2; }, kWait));
    std::set<std::string> inviters;
    for (const auto& chat : a->chats) {
        const std::string invite(chat->payload().begin(), chat->payload().end());
        EXPECT_NE(invite.find("value=\"invite\" mid=\"1001\""), std::string::npos) << invite;
        inviters.insert(chat->getExtraStringWithKey("username"));
    }
    EXPECT_EQ(inviters, (std::set<std::string>{"1002", "1003"}));
    // The friend's request is accepted at once under the signed-in service id.
    ASSERT_TRUE(waitUntil([&] { return b->chats.size() == 1; }, kWait));
    const std::string accept(b->chats[0]->payload().begin(), b->chats[0]->payload().end());
    EXPECT_NE(accept.find("value=\"accept\""), std::string::npos) << accept;
    EXPECT_EQ(b->chats[0]->getExtraStringWithKey("username"), "1001");
    // The other is not: a message sent after both requests were handled is the first thing 1003 gets.
    ASSERT_TRUE(a->xmpp.sendPTPTextMessage("after", "1003@sip", "fr-after"));
    ASSERT_TRUE(waitUntil([&] { return !c->chats.empty(); }, kWait));
    EXPECT_EQ(c->chats[0]->getExtraStringWithKey("msgId"), "fr-after");
}

TEST_F(XmppService, DirectInvitationJoinsTheNamedRoom) {
    auto a = online("1001");
    auto b = online("1002");
    const std::string room = XMPPService::genRandGroupId("1002");
    b->xmpp.xmppCreateOrJoinRoom(room);
    ASSERT_TRUE(waitUntil([&] { return b->xmpp.searchRoomFromId(room) != nullptr; }, kWait));
    XMPPStanza invite("message");
    invite.element().append_attribute("to") = "1001@sip";
    xmlAppend(invite.element(), "x", "jabber:x:conference").append_attribute("jid") = room.c_str();
    ASSERT_TRUE(b->xmpp.sendElement(invite));
    ASSERT_TRUE(waitUntil([&] { return a->xmpp.searchRoomFromId(room) != nullptr; }, kWait));
}

TEST_F(XmppService, SendsFromOtherThreadsArriveInOrder) {
    auto a = online("1001");
    auto b = online("1002");
    std::thread sender([&] {
        for (int i = 0; i < 20; ++i)
            a->xmpp.sendPTPTextMessage("n" + std::to_string(i), "1002@sip", "order-" + std::to_string(i));
    });
    sender.join();
    ASSERT_TRUE(waitUntil([&] { return b->chats.size() == 20; }, kWait));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(b->chats[i]->getExtraStringWithKey("msgId"), "order-" + std::to_string(i));
}

} // namespace
} // namespace zavrel::test

namespace zavrel::test {
namespace {

TEST_F(XmppService, SipRegistrationSignsTheServiceInAndOut) {
    auto config = std::make_shared<engine::NgnConfigurationService>();
    config->start();
    config->setStringWithKey("NETWORK_REALM", "realm.example");
    config->setIntWithKey("NETWORK_XMPP_SERVER_PORT", 80);
    XmppEngine e(name("e"));
    XMPPAccountBinder binder(e.xmpp, config, [] { return std::string("1003@realm.example"); });
    EXPECT_EQ(binder.server(), "realm.example"); // the realm by default
    EXPECT_EQ(binder.port(), 5222);              // the phone's 80 means "not configured"

    config->setStringWithKey("NETWORK_XMPP_SERVER", "127.0.0.1");
    config->setIntWithKey("NETWORK_XMPP_SERVER_PORT", server->port());
    config->setStringWithKey("IDENTITY_PASSWORD", "pw-1003");
    config->setBoolWithKey("NETWORK_XMPP_ALLOW_PLAIN", true); // the test server has no TLS
    binder.start();
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        engine::kNgnRegistrationEventArgs_Name,
        std::make_shared<engine::NgnRegistrationEventArgs>(1, engine::REGISTRATION_OK, 200, "OK"));
    ASSERT_TRUE(waitUntil([&] { return e.xmpp.connected(); }, kWait));
    EXPECT_EQ(e.xmpp.myJID(), "1003"); // the service id without its domain
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        engine::kNgnRegistrationEventArgs_Name,
        std::make_shared<engine::NgnRegistrationEventArgs>(1, engine::UNREGISTRATION_OK, 200, "OK"));
    ASSERT_TRUE(waitUntil([&] { return !e.xmpp.connected(); }, kWait));
    e.xmpp.checkForReconnect(); // logged out: no reconnect
    EXPECT_FALSE(e.xmpp.connecting());
}

} // namespace
} // namespace zavrel::test
