// The XMPP service's address helpers and its handling of received stanzas, without a server.
#include <gtest/gtest.h>
#include <poll.h>

#include <QSslConfiguration>
#include <atomic>
#include <condition_variable>
#include <regex>
#include <thread>

#include "messaging/XMPPService.h"
#include "messaging/XMPPTrustAnchors.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/wait_until.h"

namespace zavrel::messaging {
namespace {

TEST(XMPPAddresses, PersonalAndRoomAddresses) {
    struct Case {
        const char* in;
        const char* ptp;
        const char* user;
        const char* muc;
        bool isMuc;
    } cases[] = {
        {"42", "42@sip", "42", "42@conference.sip", false},
        {"42@sip", "42@sip", "42", "42@sip@conference.sip", false},
        {"42@sip/res", "42@sip/res", "42", "42@sip/res@conference.sip", false},
        {"g1@conference.sip", "g1@conference.sip", "g1", "g1@conference.sip", true},
        {"", "@sip", "", "@conference.sip", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XMPPService::makeValidPTPUri(c.in), c.ptp) << c.in;
        EXPECT_EQ(XMPPService::getUserFromUri(c.in), std::string(c.user).empty() ? c.in : c.user) << c.in;
        EXPECT_EQ(XMPPService::makeValidMUCUri(c.in), c.muc) << c.in;
        EXPECT_EQ(XMPPService::isMUCChat(c.in), c.isMuc) << c.in;
    }
    EXPECT_TRUE(XMPPService::isNullOrEmptyString(nullptr));
    const std::string empty, full = "x";
    EXPECT_TRUE(XMPPService::isNullOrEmptyString(&empty));
    EXPECT_FALSE(XMPPService::isNullOrEmptyString(&full));
    // regex_match has to cover the whole string, so anything before "group_" or after the domain
    // fails. The user passed in appears between the underscores, followed by digits, a dot and
    // exactly two more digits.
    EXPECT_TRUE(std::regex_match(XMPPService::genRandGroupId("77"),
                                 std::regex(R"(group_77_[0-9]+\.[0-9]{2}@conference\.sip)")));
    // The domain decides, with or without a resource after it: "/node" changes nothing, while the
    // same user at "sip" is refused.
    EXPECT_TRUE(XMPPService::isPTTMCU("pushtt@ptt"));
    EXPECT_TRUE(XMPPService::isPTTMCU("pushtt@ptt/node"));
    EXPECT_FALSE(XMPPService::isPTTMCU("pushtt@sip"));
    EXPECT_TRUE(XMPPService::isPTTNode("x@ptt"));
    EXPECT_FALSE(XMPPService::isPTTNode("x@sip"));
}

// A listening loopback port that takes the connections a client opens.
class Listener {
public:
    // Once listen() has run, the kernel completes incoming connections by itself, so a client can
    // connect before accepted() is called; up to about four wait in the queue.
    Listener() : fd_(test::bindLoopback(SOCK_STREAM)) { listen(fd_, 4); }
    ~Listener() { close(fd_); }
    int port() const { return test::boundPort(fd_); }
    // The next connection (-1 when none is waiting).
    int accepted() {
        // The one-millisecond poll keeps accept() from blocking when nobody has connected, which
        // lets accepted() serve as a condition that is tried repeatedly. The descriptor returned
        // belongs to the caller, who must close it; the destructor closes just the listening one.
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, 0) > 0 ? accept(fd_, nullptr, nullptr) : -1;
    }

private:
    int fd_;
};

// The system's trust anchors are read once, on a thread of their own, while the main thread goes on:
// a connect attempt made before they are read starts its stream once they are; every later attempt,
// of this service or another, takes the same anchors.
TEST(XMPPTrustAnchorsRead, OnceOffTheMainThreadForEveryConnectAttempt) {
    std::mutex mutex; // guards released, waitedOut
    std::condition_variable changed;
    bool released = false, waitedOut = false;
    std::atomic<int> reads{0};
    // This reader stands in for the system store and blocks until the test sets released. It
    // refers to locals of this test, so it must be taken out again before they go out of scope.
    XMPPTrustAnchors::setReaderForTesting([&] {
        ++reads;
        std::unique_lock lock(mutex);
        // wait_for returns the value of the predicate, so waitedOut becomes true only if 20
        // seconds pass without a release. Were the sign-in to wait for the read on the main
        // thread, released could not be set in that time, and the test would fail instead of
        // hanging.
        waitedOut = !changed.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
        // An empty list is enough, because the listener never answers and no certificate comes up
        // for verification.
        return QList<QSslCertificate>();
    });
    Listener server;
    foundation::NotificationCenter center;
    std::vector<std::string> states;
    // The address of states serves as the observer's identity and is what removeObserver is given
    // at the end. The object of this notification is taken as XMPPText without a check, so the
    // state is read straight from its text.
    center.addObserver(&states, kGROUP_CHAT_DISCONNECT, [&](const foundation::Notification& n) {
        states.push_back(std::static_pointer_cast<const XMPPText>(n.object)->text);
    });
    {
        // The inner block destroys this service before the second one is made, which shows that
        // the anchors do not depend on the service that first asked for them.
        XMPPService service{center};
        // The read holds on; the sign-in returns all the same, connecting.
        EXPECT_TRUE(service.login("127.0.0.1", server.port(), "1001", "pw-1001"));
        EXPECT_TRUE(service.connecting());
        EXPECT_EQ(states, std::vector<std::string>{"CONNECTING"});
        // The reader is still held at this point, so nothing has been loaded; a non-null result
        // would mean that the anchors were published before the read was over.
        EXPECT_EQ(XMPPTrustAnchors::loaded(), nullptr);
        {
            // The flag is changed under the mutex so that the reader cannot test it, find it false
            // and then miss the notification before it starts to sleep.
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
        int fd = -1;
        // The connection is the sign that the attempt made before the read has gone on by itself,
        // since login is not called again. The condition also stores the descriptor, which the
        // loop below closes.
        ASSERT_TRUE(test::waitUntil([&] { return (fd = server.accepted()) >= 0; }, 10000));
        EXPECT_FALSE(waitedOut) << "the main thread waited for the read";
        const auto read = XMPPTrustAnchors::readsForTesting();
        EXPECT_EQ(read.count, 1);
        // The count shows that there was one read, and the thread id that it ran elsewhere than on
        // the thread that called login.
        EXPECT_NE(read.thread, std::this_thread::get_id());

        // The server hangs up: each reconnect takes the anchors read once.
        for (int attempt = 0; attempt < 3; ++attempt) {
            // Closing our end makes the service lose its stream. The test waits until it is no
            // longer connecting before it asks for a reconnect, so that the connection accepted
            // next comes from a new attempt and not from the one just dropped. The wait puts the
            // new descriptor in fd for the following round.
            close(fd);
            ASSERT_TRUE(test::waitUntil([&] { return !service.connecting(); }, 10000));
            service.checkForReconnect();
            ASSERT_TRUE(test::waitUntil([&] { return (fd = server.accepted()) >= 0; }, 10000)) << attempt;
        }
        close(fd);
    }
    XMPPService another{center};
    EXPECT_TRUE(another.login("127.0.0.1", server.port(), "1002", "pw-1002"));
    int fd = -1;
    ASSERT_TRUE(test::waitUntil([&] { return (fd = server.accepted()) >= 0; }, 10000));
    close(fd);
    // Two counters have to agree after five connections, four from the first service and one from
    // the second: the calls of the test's reader, and the reads counted by XMPPTrustAnchors
    // itself.
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(XMPPTrustAnchors::readsForTesting().count, 1);
    center.removeObserver(&states);
    // This drops the reader while the mutex, the condition variable and the flags it refers to
    // still exist.
    XMPPTrustAnchors::setReaderForTesting(nullptr);
}

// The application ends (its termination, then an exit() such as Qt makes when the display goes) at
// moments of the system store's read: the end waits for the read, and the process ends with its status.
// Each end is a fresh process, in which the read is the first to set OpenSSL up; one that hangs is ended
// by its watchdog, with 2.
[[noreturn]] void endDuringTheRead(int afterMs) {
    // The watchdog is detached because nothing could join it once exit() hangs. _Exit runs no exit
    // handlers and no static destructors, so it ends the process even when one of those is what is
    // stuck. Its status 2 cannot be mistaken for the expected 1.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(20));
        std::_Exit(2);
    }).detach();
    XMPPTrustAnchors::preload();
    // The delay chooses how far the read has come when the end begins; with 0 the read may hardly
    // have started.
    std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        "UIApplicationWillTerminateNotification");
    // exit() runs the exit handlers and static destructors on this thread while the read may still
    // be going on, which is the situation under test.
    std::exit(1);
}

TEST(XMPPTrustAnchorsRead, TheApplicationsEndDuringTheReadWaitsForIt) {
    // In this style the child runs the test binary again instead of continuing from a fork, so no
    // library state set up by earlier tests is carried into it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The steps from 0 to 60 milliseconds give 13 child processes, each ending at another moment.
    // The read's length varies from machine to machine, so a range is tried rather than one delay.
    for (int afterMs = 0; afterMs <= 60; afterMs += 5) {
        SCOPED_TRACE(afterMs);
        EXPECT_EXIT(endDuringTheRead(afterMs), testing::ExitedWithCode(1), "");
    }
}

// The fixture holds a service that has never signed in and records the name of each notification
// posted to its center. Tests feed it stanzas as text through receive() and then compare names,
// where both the order and the number of the notifications count.
class Offline : public ::testing::Test {
protected:
    void SetUp() override {
        // The empty name subscribes to notifications of every name, which the tests that expect
        // silence rely on.
        center.addObserver(this, "", [this](const foundation::Notification& n) { names.push_back(n.name); });
    }
    // names is declared last and so is destroyed before the service. Removing the observer here
    // keeps a notification posted during the service's destruction from reaching a vector that is
    // gone.
    void TearDown() override { center.removeObserver(this); }
    void receive(const std::string& xml) {
        auto stanza = XMPPStanza::parse(xml);
        // A failed ASSERT leaves only this helper, not the test that called it, so the stanza's
        // text is printed to tell which one did not parse.
        ASSERT_TRUE(stanza) << xml;
        service.handleMessage(stanza);
    }
    // The center has to be declared before the service, which is constructed from it and must be
    // destroyed first.
    foundation::NotificationCenter center;
    XMPPService service{center};
    std::vector<std::string> names;
};

// Without a sign-in there is no account to connect with: connect() reports failure, the reconnect
// check starts nothing, and no notification is posted for either.
TEST_F(Offline, NeverLoggedInStaysIdleAndQuiet) {
    EXPECT_FALSE(service.connect());
    service.checkForReconnect();
    EXPECT_FALSE(service.connecting());
    EXPECT_TRUE(names.empty());
}

// INVITE sets the room's flag and DISCARD clears it, each posting a presence and then a message.
// FLOOR posts the message alone, which gives five names in all. The flag is asked for by the bare
// room address although the sender carries the resource "/pushtt".
TEST_F(Offline, PushToTalkMessagesSetTheFlagOfTheSendersRoom) {
    const std::string room = "g2@conference.sip";
    EXPECT_FALSE(service.getRoomPTTFlag(room));
    receive(
        R"(<message type="groupchat" from="g2@conference.sip/pushtt"><body>INVITE</body><extension><type>ptt</type></extension></message>)");
    EXPECT_TRUE(service.getRoomPTTFlag(room));
    receive(
        R"(<message type="groupchat" from="g2@conference.sip/pushtt"><body>DISCARD</body><extension><type>ptt</type></extension></message>)");
    EXPECT_FALSE(service.getRoomPTTFlag(room));
    receive(
        R"(<message type="groupchat" from="g2@conference.sip/pushtt"><body>FLOOR</body><extension><type>ptt</type></extension></message>)");
    EXPECT_EQ(names, (std::vector<std::string>{kReceivePTTPresence, kReceivePTTMessage, kReceivePTTPresence,
                                               kReceivePTTMessage, kReceivePTTMessage}));
}

// Four messages arrive: an empty list, a list with "s1", an object without a list, and text that
// is not JSON. The first two post a list notification and then the general one, the other two just
// the general one, so six names are expected and "s1" is still the entry held at the end.
TEST_F(Offline, ScheduleListsReplaceTheListOnlyWhenTheyCarryOne) {
    receive(
        R"(<message from="service.sip"><body>{"list":[]}</body><x xmlns="jabber:x:schedule_event"/></message>)");
    // An empty list is a list too: it is stored as an empty array, not treated as an answer
    // without one.
    ASSERT_TRUE(service.ListSchedule().isArray());
    EXPECT_TRUE(service.ListSchedule().array()->empty());
    receive(R"(<message from="service.sip"><body>{"list":[{"id":"s1","to":"g@conference.sip"}]}</body>)"
            R"(<x xmlns="jabber:x:schedule_event"/></message>)");
    receive(
        R"(<message from="service.sip"><body>{"code":1,"id":"s2"}</body><x xmlns="jabber:x:schedule_event"/></message>)");
    receive(
        R"(<message from="service.sip"><body>not json</body><x xmlns="jabber:x:schedule_event"/></message>)");
    const foundation::Value list = service.ListSchedule();
    ASSERT_TRUE(list.isArray());
    ASSERT_EQ(list.array()->size(), 1u);
    EXPECT_EQ((*list.array())[0].get("id").toString(), "s1");
    EXPECT_EQ(names, (std::vector<std::string>{kXMPP_RECEIVE_SCHEDULE_LIST, kGROUP_MESSAGE_IMCOMMING,
                                               kXMPP_RECEIVE_SCHEDULE_LIST, kGROUP_MESSAGE_IMCOMMING,
                                               kGROUP_MESSAGE_IMCOMMING, kGROUP_MESSAGE_IMCOMMING}));
}

TEST_F(Offline, HistoryAskedForOnJoinFollowsTheOfflinePoint) {
    EXPECT_GT(std::stod(service.historySeconds()), 1.7e9); // every second since 1970
    const double now = double(time(nullptr));
    // The offline point is given in microseconds, the answer in seconds. An hour ago is (now -
    // 3600) * 1e6 and must come back as about 3600; the tolerance of 5 allows for the time that
    // passes between the two readings of the clock.
    service.setOfflinePoint((now - 3600) * 1e6);
    EXPECT_NEAR(std::stod(service.historySeconds()), 3600, 5);
}

// Our own presence back: the received-presence handling joins the first saved room, updatePresence
// every one of them.
TEST_F(Offline, OwnPresenceJoinsOneSavedRoomOrAllOfThem) {
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "updatePresence" : "handlePresence");
        XMPPService fresh(center);
        fresh.setMyJID("7001");
        // The rounds use different accounts, so the rooms saved in the first are kept apart from
        // those the second loads.
        fresh.joinedRoomList().setAccount(all ? "7001" : "7002", "offline.test");
        fresh.joinedRoomList().loadSavedRooms();
        fresh.joinedRoomList().addJoinedRoomToBackup("r1@conference.sip");
        // Two rooms are needed to tell the cases apart: with a single one, joining the first and
        // joining all would look the same.
        fresh.joinedRoomList().addJoinedRoomToBackup("r2@conference.sip");
        auto own = XMPPStanza::parse(R"(<presence from="7001@sip/res" type="available"/>)");
        ASSERT_TRUE(own);
        if (all)
            fresh.updatePresence(own);
        else
            fresh.handlePresence(own);
        // Rooms being joined are skipped by the search for the next one.
        EXPECT_EQ(fresh.searchRoomNotJoin().empty(), all) << fresh.searchRoomNotJoin();
    }
}

// Presences and IQs received on another thread wait for the service's own thread and are handled
// there, each kind in arrival order.
TEST_F(Offline, PresencesAndIqsFromAnotherThreadAreHandledOnTheServiceThread) {
    // This second observer notes for each notification whether it was posted on the main thread,
    // alongside the fixture's own record of the names.
    std::vector<bool> onMain;
    center.addObserver(
        &onMain, "", [&](const foundation::Notification&) { onMain.push_back(foundation::isMainThread()); });
    // The presence below counts as our own because its user matches this id.
    service.setMyJID("7001");
    auto own = XMPPStanza::parse(R"(<presence from="7001@sip/res" type="available"/>)");
    auto members = XMPPStanza::parse(
        R"(<iq type="result" from="g5@conference.sip"><query xmlns="http://jabber.org/protocol/muc#admin">)"
        R"(<item affiliation="member" jid="7002@sip"/></query></iq>)");
    auto owners = XMPPStanza::parse(
        R"(<iq type="result" from="g5@conference.sip"><query xmlns="http://jabber.org/protocol/muc#admin">)"
        R"(<item affiliation="owner" jid="7003@sip"/></query></iq>)");
    ASSERT_TRUE(own && members && owners);
    // The thread is joined before anything is checked, so all three stanzas have been handed over
    // by then. Empty names therefore mean that they are waiting, not that they have yet to arrive.
    std::thread([&] {
        service.receiveIq(members);
        service.receiveIq(owners);
        service.receivePresence(own);
    }).join();
    EXPECT_TRUE(names.empty()); // nothing handled on the receiving thread
    EXPECT_FALSE(service.connected());
    // The two IQs post one notification each and the presence at least one more. Just the first
    // two names are compared below, so the test does not depend on how many the presence posts.
    ASSERT_TRUE(test::waitUntil([&] { return names.size() >= 3; }));
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 2),
              (std::vector<std::string>{kXMPP_PARTICIPANT_CHANGED, kXMPP_ADMIN_UPDATE}));
    EXPECT_TRUE(service.connected()); // the first presence back
    EXPECT_EQ(onMain, std::vector<bool>(onMain.size(), true));
    center.removeObserver(&onMain);

    // On the service's thread they are handled at once.
    names.clear();
    // There is no wait here: the result must be in names by the time receiveIq returns.
    service.receiveIq(members);
    EXPECT_EQ(names, std::vector<std::string>{kXMPP_PARTICIPANT_CHANGED});
}

// With no stream the sends must report failure through their return value, for a person, for a
// room and for a delivery receipt alike.
TEST_F(Offline, SendsFailWhileDisconnected) {
    XMPPStanza message("message");
    EXPECT_FALSE(service.sendPTPMessage(message, "1@sip", "m1"));
    EXPECT_FALSE(service.sendRoomTextMessage("x", "g3@conference.sip", "m2")); // not joined
    EXPECT_FALSE(service.sendResponseMessage("m3", "5", "delivered"));
}

} // namespace
} // namespace zavrel::messaging

namespace zavrel::messaging {
namespace {

TEST(XMPPRoomObject, SendsUnderTheRoomsAddressAndConfiguresNewRooms) {
    // The room reaches the outside through two callbacks: one takes the finished stanza, the other
    // supplies ids. Recording the first and counting in the second makes the complete text of each
    // stanza predictable.
    std::vector<std::string> sent;
    int ids = 0;
    XMPPRoom room(
        "g9@conference.sip", "1001",
        [&](const XMPPStanza& s) {
            sent.push_back(s.toString());
            return true;
        },
        [&] { return "id" + std::to_string(++ids); });
    auto message =
        XMPPStanza::parse(R"(<message type="chat" to="other@sip" id="old"><body>b</body></message>)");
    // Existing attributes are replaced where they stand: "chat", "other@sip" and "old" become
    // "groupchat", the room's address and "m7", in the same order. The second message has none, so
    // they are added as to, type and id.
    ASSERT_TRUE(room.sendMessage(*message, "m7"));
    auto again = XMPPStanza::parse(R"(<message><body>c</body></message>)");
    room.sendMessage(*again, "m8");
    room.changeRoomSubject("local only");
    EXPECT_EQ(room.roomSubject(), "local only");
    ASSERT_EQ(sent.size(), 2u); // the subject change sent nothing
    EXPECT_EQ(sent[0], R"(<message type="groupchat" to="g9@conference.sip" id="m7"><body>b</body>)"
                       R"(<x xmlns="jabber:x:event"><offline/><delivered/></x></message>)");
    EXPECT_EQ(sent[1], R"(<message to="g9@conference.sip" type="groupchat" id="m8"><body>c</body>)"
                       R"(<x xmlns="jabber:x:event"><offline/><delivered/></x></message>)");
    // The form is the first stanza to draw an id from the generator, hence "id1"; the two messages
    // used the ids their caller passed.
    room.configureRoomAtributes();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(
        sent[2],
        R"(<iq type="set" to="g9@conference.sip" id="id1"><query xmlns="http://jabber.org/protocol/muc#owner">)"
        R"(<x xmlns="jabber:x:data" type="submit"><field var="FORM_TYPE" type="hidden">)"
        R"(<value>http://jabber.org/protocol/muc#roomconfig</value></field>)"
        R"(<field var="muc#roomconfig_publicroom"><value>1</value></field>)"
        R"(<field var="muc#roomconfig_allowinvites"><value>1</value></field>)"
        R"(<field var="muc#roomconfig_persistentroom"><value>1</value></field>)"
        R"(<field var="muc#roomconfig_membersonly"><value>0</value></field></x></query></iq>)");
}

} // namespace
} // namespace zavrel::messaging
