// The floor of a push-to-talk room: the floor messages it sends, and every kind of notice read back
// (floor server, room, connection, presence), including short, foreign-room and delayed ones.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <thread>

#include "messaging/XMPPService.h"
#include "platform/foundation/RunLoop.h"
#include "screens/ptt/PTT_Room.h"
#include "tests/platform/ui/picture_checks.h"

namespace {

using namespace zavrel::ptt;
using zavrel::foundation::NotificationCenter;
using zavrel::messaging::XMPPStanza;
using zavrel::messaging::XMPPText;

// Tests one PTT_Room without a server: notices are built as XML stanzas and posted to a private
// notification center that the room observes. What the room does comes out in two places, the
// messages collected by the fake link and the log of the recorder, which is its delegate. Notices
// posted on the main thread are handled before the post returns, so the tests check right after
// it; those from another thread have to wait for the main loop. The log also fixes the order of
// reports and what the room shows during each.
struct FakeLink : PTTFloorLink {
    std::string identity = "alice";
    std::vector<std::string> sent;
    std::string ownIdentity() override { return identity; }
    // The room passes no user and no id, as the address already stands in the stanza itself. The
    // stanza is kept as text so that its exact form can be compared.
    bool sendPTPMessage(const XMPPStanza& m, const std::string& user, const std::string& id) override {
        EXPECT_TRUE(user.empty());
        EXPECT_TRUE(id.empty());
        sent.push_back(m.toString());
        return true;
    }
};

// Writes each report as a word, with what the room shows at that moment.
struct Recorder : PTT_Room_Delegte {
    std::vector<std::string> log;
    // Goes false at the first report from another thread and stays so, whatever follows.
    bool mainThreadOnly = true;
    void note(const std::string& s) {
        if (!zavrel::foundation::isMainThread()) mainThreadOnly = false;
        log.push_back(s);
    }
    void onParticipantJoin(PTT_Room&, const std::string& p) override { note("join:" + p); }
    void onParticipantLeave(PTT_Room&, const std::string& p) override { note("leave:" + p); }
    // Writes the admin as seen during the report. When a new list changes the admin, the old name
    // still stands here and the "admin:" entry after it brings the new one.
    void onParticipantsChanged(PTT_Room& r) override { note("participants admin=" + r.adminPTT()); }
    // The room reports this before it takes over the new admin, so with bob as admin the log reads
    // "iamadmin:old admin=bob,admin:alice".
    void onIAmAdmin(PTT_Room& r, bool justCreated) override {
        note(std::string("iamadmin:") + (justCreated ? "new" : "old") + " admin=" + r.adminPTT());
    }
    void onAdminChanged(PTT_Room& r) override { note("admin:" + r.adminPTT()); }
    // State and speaker are written together to show that both are already set when the speaker is
    // reported, as in "speaker:alice/4".
    void onSpeakerChanged(PTT_Room& r) override {
        note("speaker:" + r.currentSpeaker() + "/" + std::to_string(r.ptt_status()));
    }
    void onStatusChanged(PTT_Room& r) override { note("status:" + std::to_string(r.ptt_status())); }
    void onSpeakerOffline(PTT_Room& r) override { note("offline:" + r.currentSpeaker()); }
};

// Makes one string to compare, such as "alice,dan" from two names. An empty list gives "", which
// the notice table uses for no participants and for no reports.
std::string join(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v)
        out += (out.empty() ? "" : ",") + s;
    return out;
}

class PTTRoomTest : public ::testing::Test {
protected:
    // Leaves the room bound to "g1" with an empty log: the first binding reports nothing, and some
    // tests compare the whole log from here on.
    void SetUp() override {
        link = std::make_shared<FakeLink>();
        room = std::make_unique<PTT_Room>(center, link);
        room->setDelegate(&recorder);
        room->setRoomId("g1");
    }
    // The texts go into the XML unescaped, so they must not hold characters such as "<" or "&" or,
    // in the sender, a single quote. The extra part is put in as further children and has to be
    // well-formed itself.
    void message(const std::string& from, const std::string& body, const std::string& extra = "") {
        auto s = XMPPStanza::parse("<message type='chat' from='" + from + "'><body>" + body +
                                   "</body><extension><type>ptt</type></extension>" + extra + "</message>");
        ASSERT_TRUE(s);
        center.postNotificationName(zavrel::messaging::kReceivePTTMessage, s);
    }
    // With no type the attribute is left out altogether, which in XMPP means available.
    void presence(const std::string& from, const std::string& type = "") {
        auto s = XMPPStanza::parse("<presence from='" + from + "'" +
                                   (type.empty() ? std::string() : " type='" + type + "'") + "/>");
        center.postNotificationName(zavrel::messaging::kXMPP_RECEIVE_PRESENCE, s);
    }
    // All connection states travel under this one notification name; the text alone tells them
    // apart.
    void connection(const std::string& state) {
        center.postNotificationName(zavrel::messaging::kGROUP_CHAT_DISCONNECT,
                                    std::make_shared<XMPPText>(state));
    }
    // Declared before the room, like the recorder, so that both are still there while the room is
    // being destroyed.
    NotificationCenter center;
    std::shared_ptr<FakeLink> link;
    Recorder recorder;
    std::unique_ptr<PTT_Room> room;
};

TEST_F(PTTRoomTest, FloorMessagesAreBuiltExactlyAndGoOutAsBuilt) {
    room->requestSpeak();
    EXPECT_EQ(room->ptt_status(), kPTTRequesting);
    room->releaseSpeak();
    EXPECT_EQ(room->ptt_status(), kPTTRequesting) << "a release leaves the state";
    // Makes alice the chairman, so the next request must read PUSHCHAIRMAN with YES where the
    // first read PUSH with NO.
    message("pushtt@ptt", "CHAIRMAN-g1@conference.sip");
    ASSERT_TRUE(room->isChairman());
    room->requestSpeak();
    // A room given as its address is not suffixed twice.
    room->setRoomId("g2@conference.sip");
    room->releaseSpeak();
    const char* chat = "<message type=\"chat\" to=\"pushtt@ptt\">";
    const char* ext = "<extension><type>ptt</type></extension>";
    // Four messages are expected and no others, in the order of the calls; the second release
    // shows only the room bound last.
    EXPECT_EQ(join(link->sent),
              std::string(chat) + "<body>PUSH-g1@conference.sip</body>" + ext +
                  "<chairman>NO</chairman></message>," + chat + "<body>RELEASE-g1@conference.sip</body>" +
                  ext + "<chairman>NO</chairman></message>," + chat +
                  "<body>PUSHCHAIRMAN-g1@conference.sip</body>" + ext +
                  "<chairman>YES</chairman></message>," + chat + "<body>RELEASE-g2@conference.sip</body>" +
                  ext + "<chairman>NO</chairman></message>");
}

// One notice into a room bound to "g1" (own identity "alice"), after a set-up that may give the room
// a speaker and a state; what the room then holds and what it reported.
struct NoticeCase {
    const char* name;
    // Put in place after the speaker, so a case can combine a speaker with a state no notice would
    // leave, such as 3 with bob.
    int stateBefore;
    // Empty for no speaker, in which case no PUSH is sent beforehand.
    const char* speakerBefore;
    const char* from;
    const char* body;
    const char* extra; // further children of the message
    int state;
    const char* speaker;
    const char* participants;
    const char* admin;
    bool chairman;
    // The reports joined by commas, in order; empty means the notice must not be reported at all.
    const char* reports;
};

// GoogleTest finds this by the type of its argument and prints the case's name on a failure
// instead of the raw bytes of the struct.
void PrintTo(const NoticeCase& c, std::ostream* os) {
    *os << c.name;
}

class PTTNoticeTable : public PTTRoomTest, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(PTTNoticeTable, NoticeChangesTheFloorAsRead) {
    const NoticeCase& c = GetParam();
    // A speaker to start from, set by a notice as the floor server would.
    if (*c.speakerBefore)
        message("pushtt@ptt", std::string("PUSH-") + c.speakerBefore + "-g1@conference.sip");
    // Gives each case the same three members with bob as admin. As a list has now been seen, a
    // chairman notice in the table is reported as "old".
    message("pushtt@ptt", "PARTICIPANTS-[alice;bob;carol]-g1@conference.sip-bob");
    // Has to follow the PUSH, which sets a state of its own: naming bob gives 5, and a case
    // starting from 3 would otherwise be lost.
    room->setPtt_status(c.stateBefore);
    // The set-up reported too; only what the notice under test causes may remain.
    recorder.log.clear();
    message(c.from, c.body, c.extra);
    EXPECT_EQ(room->ptt_status(), c.state);
    EXPECT_EQ(room->currentSpeaker(), c.speaker);
    EXPECT_EQ(join(room->participants()), c.participants);
    EXPECT_EQ(room->adminPTT(), c.admin);
    EXPECT_EQ(room->isChairman(), c.chairman);
    EXPECT_EQ(join(recorder.log), c.reports);
}

const char* kAll = "alice,bob,carol";
const char* kFloor = "pushtt@ptt";
// The same server seen from inside the room, under its nickname. Both ways in are tested, as room
// notices have their own words and forms.
const char* kRoom = "g1@conference.sip/pushtt";

INSTANTIATE_TEST_SUITE_P(
    Notices, PTTNoticeTable,
    ::testing::Values(
        // Floor server.
        NoticeCase{"PushNamingMeTalks", 3, "", kFloor, "PUSH-alice-g1@conference.sip", "", 4, "alice", kAll,
                   "bob", false, "speaker:alice/4"},
        NoticeCase{"PushNamingAnotherListens", 3, "", kFloor, "PUSH-bob-g1@conference.sip", "", 5, "bob",
                   kAll, "bob", false, "speaker:bob/5"},
        NoticeCase{"PushOfAnotherRoomIgnored", 0, "", kFloor, "PUSH-bob-g2@conference.sip", "", 0, "", kAll,
                   "bob", false, ""},
        NoticeCase{"PushOfLongerRoomNameIgnored", 0, "", kFloor, "PUSH-bob-g12@conference.sip", "", 0, "",
                   kAll, "bob", false, ""},
        NoticeCase{"PushTooShortDropped", 3, "", kFloor, "PUSH-g1@conference.sip", "", 3, "", kAll, "bob",
                   false, ""},
        NoticeCase{"DelayedPushIgnored", 3, "", kFloor, "PUSH-bob-g1@conference.sip",
                   "<delay xmlns='urn:xmpp:delay' stamp='2026-01-01T00:00:00Z'/>", 3, "", kAll, "bob", false,
                   ""},
        NoticeCase{"ChairmanNamesMe", 0, "", kFloor, "CHAIRMAN-g1@conference.sip", "", 0, "", kAll, "alice",
                   true, "iamadmin:old admin=bob,admin:alice"},
        NoticeCase{"PushChairmanCountsAsChairman", 0, "", kFloor, "PUSHCHAIRMAN-carol-g1@conference.sip", "",
                   0, "", kAll, "alice", true, "iamadmin:old admin=bob,admin:alice"},
        NoticeCase{"ChairmanOfAnotherRoomIgnored", 0, "", kFloor, "CHAIRMAN-g12", "", 0, "", kAll, "bob",
                   false, ""},
        NoticeCase{"ParticipantsWithEmptyEntryAndNoAdmin", 0, "", kFloor,
                   "PARTICIPANTS-[dan;;erin]-g1@conference.sip", "", 0, "", "dan,erin", "", false,
                   "participants admin=bob,admin:"},
        NoticeCase{"ParticipantsWithoutBracketsEmpty", 0, "", kFloor, "PARTICIPANTS-dan;erin-g1-erin", "", 0,
                   "", "", "erin", false, "participants admin=bob,admin:erin"},
        NoticeCase{"ParticipantsTooShortDropped", 0, "", kFloor, "PARTICIPANTS-[dan]", "", 0, "", kAll, "bob",
                   false, ""},
        NoticeCase{"ParticipantsOfAnotherRoomIgnored", 0, "", kFloor, "PARTICIPANTS-[dan]-g12-dan", "", 0, "",
                   kAll, "bob", false, ""},
        NoticeCase{"UnknownFloorWordIgnored", 0, "", kFloor, "HELLO-g1", "", 0, "", kAll, "bob", false, ""},
        NoticeCase{"LookalikeSenderIgnored", 3, "", "xpushtt@ptt", "PUSH-bob-g1@conference.sip", "", 3, "",
                   kAll, "bob", false, ""},
        // Room.
        NoticeCase{"RoomPushNamesSpeaker", 0, "", kRoom, "PUSH-bob-g1", "", 5, "bob", kAll, "bob", false,
                   "speaker:bob/5"},
        NoticeCase{"RoomJoin", 0, "", kRoom, "JOIN-dan-alice;;dan", "", 0, "", "alice,dan", "bob", false,
                   "join:dan"},
        NoticeCase{"RoomJoinTooShortDropped", 0, "", kRoom, "JOIN-dan", "", 0, "", kAll, "bob", false, ""},
        NoticeCase{"RoomLeaveOfAnother", 0, "", kRoom, "LEAVE-bob-alice;carol", "", 0, "", "alice,carol",
                   "bob", false, "leave:bob"},
        NoticeCase{"RoomLeaveOfMeIsSilent", 0, "", kRoom, "LEAVE-alice-bob;carol", "", 0, "", "", "bob",
                   false, ""},
        NoticeCase{"RoomReleaseOfSpeakerIdles", 5, "bob", kRoom, "RELEASE-bob", "", 0, "", kAll, "bob", false,
                   "status:0"},
        NoticeCase{"RoomReleaseWhileRequestingKeepsState", 3, "bob", kRoom, "RELEASE-bob", "", 3, "", kAll,
                   "bob", false, ""},
        NoticeCase{"RoomReleaseOfAnotherIgnored", 5, "bob", kRoom, "RELEASE-carol", "", 5, "bob", kAll, "bob",
                   false, ""},
        NoticeCase{"RoomReleaseWithoutNameDropped", 5, "bob", kRoom, "RELEASE", "", 5, "bob", kAll, "bob",
                   false, ""},
        NoticeCase{"RoomDiscardEndsSession", 5, "bob", kRoom, "DISCARD", "", 0, "", "", "", false, ""},
        NoticeCase{"NoticeOfLongerRoomIgnored", 0, "", "g12@conference.sip/pushtt", "PUSH-bob-g12", "", 0, "",
                   kAll, "bob", false, ""},
        NoticeCase{"OtherSenderIgnored", 0, "", "bob@sip/phone", "PUSH-bob-g1", "", 0, "", kAll, "bob", false,
                   ""},
        NoticeCase{"DelayedRoomHistoryIgnored", 5, "bob", kRoom, "DISCARD",
                   "<delay xmlns='urn:xmpp:delay' stamp='2026-01-01T00:00:00Z'/>", 5, "bob", kAll, "bob",
                   false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PTTRoomTest, ChairmanBeforeTheFirstListMeansThisUserStartedTheSession) {
    // No list has arrived yet, so this counts as new; the same notice after the list counts as
    // old.
    message("pushtt@ptt", "CHAIRMAN-g1@conference.sip");
    message("pushtt@ptt", "PARTICIPANTS-[alice]-g1@conference.sip-alice");
    message("pushtt@ptt", "CHAIRMAN-g1@conference.sip");
    // Each of the three notices gives two entries, the second naming the admin even where it has
    // not changed.
    EXPECT_EQ(join(recorder.log), "iamadmin:new admin=,admin:alice,participants admin=alice,admin:alice,"
                                  "iamadmin:old admin=alice,admin:alice");
}

TEST_F(PTTRoomTest, BindingTheSameRoomKeepsTheFloorAnotherResetsIt) {
    message("pushtt@ptt", "PARTICIPANTS-[alice;bob]-g1@conference.sip-bob");
    message("pushtt@ptt", "PUSH-bob-g1@conference.sip");
    // The same id again must not disturb a session in progress, for example when a screen is
    // opened a second time.
    room->setRoomId("g1");
    EXPECT_EQ(room->ptt_status(), kPTTListening);
    EXPECT_EQ(room->currentSpeaker(), "bob");
    EXPECT_EQ(room->getParticipantsCount(), 2);
    // Another id drops the state, speaker, list and the mark that a list was seen, so nothing of
    // g1 shows up in g2.
    room->setRoomId("g2");
    EXPECT_EQ(room->ptt_status(), kPTTIdle);
    EXPECT_EQ(room->currentSpeaker(), "");
    EXPECT_EQ(room->getParticipantsCount(), 1) << "an empty list counts the user himself";
    EXPECT_TRUE(room->isJustCreated());
}

TEST_F(PTTRoomTest, NothingMatchesBeforeTheFirstBinding) {
    // Observes the same center as the fixture's room but was never given an id. The senders and
    // bodies below have an empty room name, so a plain comparison with an empty id would accept
    // them.
    PTT_Room fresh(center, link);
    Recorder r;
    fresh.setDelegate(&r);
    message("pushtt@ptt", "PUSH-bob-@conference.sip");
    message("@conference.sip/pushtt", "PUSH-bob-");
    presence("@conference.sip/pushtt", "unavailable");
    EXPECT_EQ(fresh.ptt_status(), kPTTIdle);
    EXPECT_TRUE(r.log.empty());
}

TEST_F(PTTRoomTest, ConnectionNotices) {
    message("pushtt@ptt", "CHAIRMAN-g1@conference.sip");
    message("pushtt@ptt", "PUSH-bob-g1@conference.sip");
    recorder.log.clear();
    connection("connected");
    // An idle state here would cut off bob, who is still talking.
    EXPECT_EQ(room->ptt_status(), kPTTListening) << "connected changes nothing while listening";
    // From here the log gets 1 for connecting, 0 once connected, and 6 for the disconnect. The
    // unknown word "something" adds nothing, and the last "connected" gives 0 again.
    connection("CONNECTING");
    EXPECT_EQ(room->currentSpeaker(), "");
    connection("connected");
    connection("Disconnect");
    // Losing the connection also ends the chairmanship, which the server has to grant anew.
    EXPECT_FALSE(room->isChairman());
    connection("something");
    connection("connected");
    EXPECT_EQ(join(recorder.log), "status:1,status:0,status:6,status:0");
}

TEST_F(PTTRoomTest, PresenceOfTheFloorServerAndOfTheSpeaker) {
    message("pushtt@ptt", "PUSH-bob-g1@conference.sip");
    recorder.log.clear();
    presence("g1@conference.sip/carol", "unavailable"); // not the speaker
    presence("g12@conference.sip/bob", "unavailable");  // another room
    presence("g1@conference.sip", "unavailable");       // not a full JID
    presence("g1@conference.sip/bob", "unavailable");
    // The speaker is cleared only after the report: the log has "offline:bob", with the name still
    // readable, and the state change to 0 follows.
    EXPECT_EQ(room->currentSpeaker(), "");
    // The room is idle already, so this adds no entry to the log; after the loss below, the same
    // presence brings the state from 7 back to 0.
    presence("g1@conference.sip/pushtt");
    EXPECT_EQ(room->ptt_status(), kPTTIdle) << "the server's return matters only while it was lost";
    presence("g1@conference.sip/pushtt", "unavailable");
    EXPECT_EQ(room->ptt_status(), kPTTServerLost);
    presence("g1@conference.sip/pushtt");
    EXPECT_EQ(join(recorder.log), "offline:bob,status:0,status:7,status:0");
}

TEST_F(PTTRoomTest, PresencePostedOffTheMainThreadIsHandledOnIt) {
    message("pushtt@ptt", "PUSH-bob-g1@conference.sip");
    recorder.log.clear();
    std::thread t([&] { presence("g1@conference.sip/pushtt", "unavailable"); });
    // Once the thread has ended the post is complete. The log is still empty because the main loop
    // has not run since, so the room must have handed the presence over.
    t.join();
    EXPECT_TRUE(recorder.log.empty()) << "nothing happens on the posting thread";
    // Runs the main loop until the handed-over presence has been reported.
    ASSERT_TRUE(uitest::waitFor([&] { return !recorder.log.empty(); }));
    EXPECT_TRUE(recorder.mainThreadOnly);
    EXPECT_EQ(room->ptt_status(), kPTTServerLost);

    // A presence carried over after the room is gone is dropped.
    std::thread t2([&] { presence("g1@conference.sip/pushtt"); });
    t2.join();
    // The second presence is still waiting for the main thread when the room is destroyed.
    room.reset();
    // Lets the main thread work off its queue now, so the waiting presence is delivered and must
    // not touch the destroyed room.
    zavrel::foundation::dispatchMain([] {});
    QCoreApplication::processEvents();
}

TEST_F(PTTRoomTest, ExitEndsTheSessionButKeepsTheRoom) {
    message("pushtt@ptt", "CHAIRMAN-g1@conference.sip");
    message("pushtt@ptt", "PARTICIPANTS-[alice;bob]-g1@conference.sip-alice");
    message("pushtt@ptt", "PUSH-alice-g1@conference.sip");
    // Alice is chairman, admin and speaker here, so each part of the session has something to
    // lose.
    room->exitPTT_Room();
    EXPECT_EQ(room->ptt_status(), kPTTIdle);
    EXPECT_FALSE(room->isChairman());
    // A chairman notice arriving before the next list will count as a new session again.
    EXPECT_TRUE(room->isJustCreated());
    EXPECT_TRUE(room->participants().empty());
    EXPECT_EQ(room->adminPTT(), "");
    EXPECT_EQ(room->roomId(), "g1");
    // Sent without binding again: leaving must end neither the observation nor the match with g1.
    message("pushtt@ptt", "PUSH-bob-g1@conference.sip");
    EXPECT_EQ(room->ptt_status(), kPTTListening) << "still observing the same room";
}

} // namespace
