/*
 * Drives WhiteBoardSession through joins, drawing, keep-alives, relay switches, group requests and
 * refusals against a local relay fixture, and checks the parsers of group replies and group status
 * on fixed texts. A Member bundles one session with a recording target, a recording host and
 * timers fired by hand. The usual path is to call appear(), wait until the member is live, act,
 * and compare what the relay received with what target and host recorded. Session work is
 * asynchronous, so results are awaited with waitUntil, and a timer has to be armed before a test
 * can fire it. The DataApp account is one shared instance, so name and password set by one test
 * are still there for the next unless cleared.
 */
#include <gtest/gtest.h>

#include <map>

#include "engine/services/DataApp.h"
#include "tests/fixtures/whiteboard_relay.h"
#include "tests/support/wait_until.h"
#include "tests/whiteboard/recording_target.h"
#include "whiteboard/command/WhiteBoardCommands.h"
#include "whiteboard/transport/WbGroupService.h"
#include "whiteboard/transport/WhiteBoardSession.h"

using namespace zavrel::whiteboard;
using wbtest::RecordingTarget;
using zavrel::engine::DataApp;
using zavrel::test::waitUntil;
using zavrel::test::WhiteboardRelay;
using zavrel::test::WhiteboardRelayGroupReply;
using zavrel::test::WhiteboardRelayHandshake;
using zavrel::test::WhiteboardRelayOptions;

namespace wb_session_test {

// Timers the test fires by hand: no test waits 16 s, and none depends on how fast the machine is.
class ManualTimers : public WbTimers {
public:
    // The handle returned to the caller and the record kept in entries_ are the same object, so a
    // cancel() on the handle is seen by the next fire(). The flag is atomic because cancel() sets
    // it without taking mutex_.
    struct Entry : WbTimer {
        double seconds;
        bool repeats;
        std::function<void()> fn;
        std::atomic<bool> cancelled{false};
        bool fired = false;
        void cancel() override { cancelled = true; }
    };
    // One-shot: once fire() has run it, neither fire() nor live() considers it again.
    std::shared_ptr<WbTimer> after(double s, std::function<void()> fn) override {
        return add(s, false, std::move(fn));
    }
    // Repeating: it stays due for each later fire() until it is cancelled.
    std::shared_ptr<WbTimer> every(double s, std::function<void()> fn) override {
        return add(s, true, std::move(fn));
    }
    // Runs every live timer of that delay (one-shots once); returns how many ran.
    int fire(double seconds) {
        // Due timers are collected under the lock but run after it is released, because a callback
        // may arm a new timer and add() takes the same non-recursive mutex. A timer armed by a
        // callback is not in this list and waits for the next fire().
        std::vector<std::shared_ptr<Entry>> due;
        {
            std::lock_guard lock(mutex_);
            // Delays are compared exactly, so fire() needs the same constant the timer was armed
            // with; a nearly equal value matches nothing.
            for (auto& e : entries_)
                if (e->seconds == seconds && !e->cancelled && !(e->fired && !e->repeats)) due.push_back(e);
        }
        for (auto& e : due) {
            // Marked before the callback runs, so a one-shot already counts as spent if the
            // callback asks live() or fires again.
            e->fired = true;
            e->fn();
        }
        // Lets a test assert that exactly one timer was armed for a delay; 0 means that nothing
        // was due.
        return int(due.size());
    }
    // Counts timers that are armed and have not fired yet. A repeating timer drops out after its
    // first firing: one keep-alive fired once gives live() 0 but liveRepeating() 1.
    int live(double seconds, bool repeats) {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (auto& e : entries_)
            n += e->seconds == seconds && e->repeats == repeats && !e->cancelled && !e->fired;
        return n;
    }
    // Ignores the fired flag, so a repeating timer counts until it is cancelled, however often it
    // has run.
    int liveRepeating(double seconds) {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (auto& e : entries_)
            n += e->seconds == seconds && e->repeats && !e->cancelled;
        return n;
    }

private:
    // The entry is filled in completely before it is published under the lock, so fire() on
    // another thread cannot meet one without its delay or callback.
    std::shared_ptr<WbTimer> add(double s, bool repeats, std::function<void()> fn) {
        auto e = std::make_shared<Entry>();
        e->seconds = s;
        e->repeats = repeats;
        e->fn = std::move(fn);
        std::lock_guard lock(mutex_);
        entries_.push_back(e);
        return e;
    }
    std::mutex mutex_; // guards entries_
    // Entries are never removed; spent and cancelled ones are filtered out by their flags. Holding
    // them here also keeps a callback available when the caller drops its handle.
    std::vector<std::shared_ptr<Entry>> entries_;
};

// Flattens each host call into one line of text, kept in call order, so that tests can compare
// exact strings and look at the first effect.
class RecordingHost : public WbSessionHost {
public:
    std::vector<std::string> effects; // main thread only
    void showProgress(const std::string& t) override { effects.push_back("progress " + t); }
    void hideProgress() override { effects.push_back("hide progress"); }
    void setInviteEnabled(bool e) override { effects.push_back(e ? "invite on" : "invite off"); }
    void setConnectTitle(const std::string& t) override { effects.push_back("title " + t); }
    // Title and message are joined with a colon, so a failed group request reads "Alert: Can't
    // connect to server".
    void showAlert(const std::string& title, const std::string& m) override {
        effects.push_back(title + ": " + m);
    }
    // Recorded as "close", the text tests wait for when a join has ended in failure.
    void returnToCall() override { effects.push_back("close"); }
    // Matches a whole entry, not a part of one, so the expected text must be complete.
    bool has(const std::string& e) const {
        return std::find(effects.begin(), effects.end(), e) != effects.end();
    }
};

// One member of a group: a session with its recording target, host and timers, going live when the
// document information comes (as the documents would).
struct Member {
    // Members are destroyed in reverse order: commands, built on the session, goes first, then the
    // session, and only then the timers, host and target the session was given. Moving the session
    // above them would let it outlive what it uses.
    RecordingTarget target;
    RecordingHost host;
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    std::unique_ptr<WhiteBoardSession> session;
    std::unique_ptr<WhiteBoardCommands> commands;

    Member(const WhiteboardRelay& relay, const std::string& user, const std::string& group = "g1",
           const std::string& pass = "gpw") {
        WbSessionConfig c;
        c.server = "127.0.0.1";
        // The port is asked of the fixture, so several relays can run side by side in one test.
        c.port = relay.port();
        c.group = group;
        c.groupPass = pass;
        c.user = user;
        c.identity = user;
        c.webBase = relay.webBase();
        c.replyWaitSeconds = 5;
        session = std::make_unique<WhiteBoardSession>(c, target, &host, timers);
        // Plays the part of the document loader: as soon as the target is given document
        // information, the session is told that its documents are there, which completes the join.
        // The lambda keeps this, which holds because a Member can be neither copied nor moved.
        target.onDocumentInformation = [this](const std::string&) { session->documentsSynchronised(); };
        // Commands are addressed to page 1 of "base", which shows on the wire as the prefix
        // "draw>base>1>".
        commands = std::make_unique<WhiteBoardCommands>(*session, [] { return WbPageRef{"base", 1}; });
    }
    // Runs before any member is destroyed, so the session lets go of the host while both still
    // exist.
    ~Member() { session->detachHost(); }
    // Both halves are needed: when the register has been accepted but the documents are still
    // missing, isConnected() is true while wbStatus() is 1.
    bool live() { return session->wbStatus() == 6 && session->isConnected(); }
};

TEST(WbSession, HandshakeAnswer) {
    // field 0, ">", SHA-1 of field 1 without its last character (the end byte).
    EXPECT_EQ(WhiteBoardSession::handshakeAnswer("sock_handshake>abc\x04"),
              "sock_handshake>a9993e364706816aba3e25717850c26c9cd0d89d");
    // With field 1 empty or absent there is nothing to hash, and the answer is an empty string,
    // not the digest of empty input.
    EXPECT_EQ(WhiteBoardSession::handshakeAnswer("sock_handshake>"), "");
    EXPECT_EQ(WhiteBoardSession::handshakeAnswer("sock_handshake"), "");
}

// Follows commands from one member over the relay to the other's target. It separates drawings,
// which appear on the other page only, from controls such as move, undo and page change, which
// also act on the sender once the relay echoes them.
TEST(WbSession, TwoMembersJoinAndReplayEachOthersCommands) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    Member alice(relay, "alice"), bob(relay, "bob");
    alice.session->appear();
    bob.session->appear();
    ASSERT_TRUE(waitUntil([&] { return alice.live() && bob.live(); }, 20000));
    // Host calls can come after the session has turned live, so they are awaited, not checked at
    // once.
    ASSERT_TRUE(
        waitUntil([&] { return alice.host.has("title Disconnect") && alice.host.has("hide progress"); }));
    EXPECT_EQ(alice.host.effects.front(), "progress Connecting whiteboard...");
    EXPECT_TRUE(alice.host.has("invite on"));
    // The transport registers with g, u, x; the relay has both as members.
    EXPECT_EQ(relay.countReceived(R"(register_group>{"g":"g1","u":"alice","x":"gpw"})"), 1u);
    auto members = relay.members();
    // Which of the two registers first is not fixed, so the names are sorted before the
    // comparison.
    std::sort(members.begin(), members.end());
    EXPECT_EQ(members, (std::vector<std::string>{"alice", "bob"}));

    // Alice's red line from (10, 20) to (30, 40) is replayed on Bob's page, not again on hers.
    alice.commands->synDrawLine({"10.0", "20.0", "30.0", "40.0"}, WbColor::rgb(1, 0, 0), 2.0, 0);
    ASSERT_TRUE(waitUntil([&] { return bob.target.has("line 10.0,20.0 30.0,40.0"); }));
    // Colour components go in as 0 to 1 and are recorded as 0 to 255, so rgb(1, 0, 0) becomes
    // rgb(255,0,0).
    EXPECT_TRUE(bob.target.has("color rgb(255,0,0)"));
    // Every other kind, drawn by Alice and replayed by Bob.
    std::vector<std::string> four{"1.0", "2.0", "3.0", "4.0"};
    alice.commands->synDrawRect(four, WbColor::rgb(0, 0, 1), 1.0, 0, 1);
    alice.commands->synDrawCircle(four, WbColor::rgb(0, 0, 1), 1.0, 0, 1);
    alice.commands->synDrawEllipse(four, WbColor::rgb(0, 0, 1), 1.0, 0, 1);
    // An odd count of values on purpose: 1 and 2 make the first point, and the lone 3 is used for
    // both coordinates of the second, giving x[1 3] and y[2 3] in the expected list.
    alice.commands->synBrush({"1.0", "2.0", "3.0"}, WbColor::rgb(0, 0, 0), 3.0, 0);
    // An erase reaches the target as a brush call of kind 2, where a normal stroke is kind 1; here
    // it has the single point (5, 6).
    alice.commands->synERASE({"5.0", "6.0"});
    alice.commands->synDrawText("hello", WbColor::rgb(0, 0, 0), 5, 6, 20);
    alice.commands->synDrawImage(false, {10, 20, 100, 50}, std::string(1000, 'p'));
    alice.commands->synMoving(0, 3.0, 4.0);
    std::vector<std::string> point{"15.0", "25.0"};
    alice.commands->synMarker(&point);
    alice.commands->synEditProperties(WbColor::rgb(0, 1, 0), 4.0, 1);
    alice.commands->scrollViewDidEndDragging(100, 50, 1.0);
    const std::vector<std::string> expected{
        "rect 1.0,2.0 3.0,4.0",
        "circle 1.0,2.0 3.0,4.0",
        "oval 1.0,2.0 3.0,4.0",
        "brush 1 x[1.000000 3.000000] y[2.000000 3.000000]",
        "brush 2 x[5.000000] y[6.000000]",
        "text \"hello\" rgb(0,0,0) 5.0,6.0 size 20.0 font 0",
        "move 0 3.0,4.0",
        "finger 15.0,25.0",
        "paint 1 rgb(0,255,0) 4.0 0 0",
        "offset 100.0,50.0",
    };
    // Each call is awaited separately and with EXPECT, so one missing kind is named in the output
    // without hiding the others.
    for (const auto& call : expected)
        EXPECT_TRUE(waitUntil([&] { return bob.target.has(call); })) << call;
    // Only the prefix is compared, so this proves that a picture arrived but not what its recorded
    // details are.
    ASSERT_TRUE(waitUntil([&] {
        for (auto& c : bob.target.calls())
            if (c.rfind("picture ", 0) == 0) return true;
        return false;
    }));
    // Alice's own drawings are not drawn again on her page; her controls are (their echo).
    EXPECT_TRUE(waitUntil([&] { return alice.target.has("move 0 3.0,4.0"); }));
    // The move awaited above was sent after the line and the text, so an echo of these two would
    // have been replayed by now. Checked without that wait, their absence would prove nothing.
    EXPECT_FALSE(alice.target.has("line 10.0,20.0 30.0,40.0"));
    EXPECT_FALSE(alice.target.has("text \"hello\" rgb(0,0,0) 5.0,6.0 size 20.0 font 0"));

    // Undo and a page change act on both when the relay brings them back.
    alice.commands->synUndoControl();
    alice.commands->navigate("base", 2);
    for (auto* m : {&alice, &bob}) {
        EXPECT_TRUE(waitUntil([&] { return m->target.has("undo"); }));
        EXPECT_TRUE(waitUntil([&] {
            for (auto& c : m->target.calls())
                if (c.rfind("navi base/2 ", 0) == 0) return true;
            return false;
        }));
    }
    // Bob's page replays in the order Alice drew.
    auto calls = bob.target.calls();
    // Gives the index of the first such call, or calls.size() when there is none. A missing entry
    // on the left of a comparison therefore fails it instead of passing unnoticed.
    auto at = [&](const std::string& c) { return std::find(calls.begin(), calls.end(), c) - calls.begin(); };
    EXPECT_LT(at("line 10.0,20.0 30.0,40.0"), at("rect 1.0,2.0 3.0,4.0"));
    EXPECT_LT(at("rect 1.0,2.0 3.0,4.0"), at("offset 100.0,50.0"));
    EXPECT_LT(at("offset 100.0,50.0"), at("undo"));
}

// Duplicates must be recognised by frame and not by text: the second socket's copy of an undo has
// to be dropped, while a second undo with the same text has to run.
TEST(WbSession, TextsBroughtByBothSocketsRunOnceAndARepeatedUndoRunsTwice) {
    WhiteboardRelayOptions o;
    o.routeToMembers = true; // every frame comes to Bob over the ROUTER and the PUB
    WhiteboardRelay relay(o);
    Member alice(relay, "alice"), bob(relay, "bob");
    alice.session->appear();
    bob.session->appear();
    ASSERT_TRUE(waitUntil([&] { return alice.live() && bob.live(); }, 20000));
    alice.commands->synDrawLine({"10.0", "20.0", "30.0", "40.0"}, WbColor::rgb(1, 0, 0), 2.0, 0);
    alice.commands->synUndoControl();
    alice.commands->synUndoControl();
    alice.commands->synRedoControl(); // the last: once it ran, everything before it has been seen
    ASSERT_TRUE(waitUntil([&] { return bob.target.count("redo") == 1; }));
    // Let the second copies (from the other socket) come too.
    ASSERT_TRUE(waitUntil([&] { return relay.sent().size() >= 2 * 4; }));
    bob.session->drain();
    // Four commands over two sockets make eight copies; one line and two undos must remain.
    EXPECT_EQ(bob.target.count("line 10.0,20.0 30.0,40.0"), 1u);
    EXPECT_EQ(bob.target.count("undo"), 2u);
}

// The relay answers the first two registers with a retry and accepts the third. Each retry must
// arm one one-shot timer, and the keep-alive may start only after acceptance.
TEST(WbSession, RegisterRetryIsSentAgainAfterTwoSecondsAndStartsNoKeepAlive) {
    WhiteboardRelayOptions o;
    o.registerRetries = 2;
    WhiteboardRelay relay(o);
    Member alice(relay, "alice");
    alice.session->appear();
    // A repeated register puts u before g, while the first one sent by the transport starts with
    // g. Counting this exact text therefore counts the repeats alone.
    const std::string again = R"(register_group>{"u":"alice","g":"g1","x":"gpw"})";
    for (int i = 1; i <= 2; ++i) {
        // The timer must be armed before it is fired, or fire() would find nothing. The count is 1
        // in both rounds because the timer of the first round has fired and no longer counts.
        ASSERT_TRUE(
            waitUntil([&] { return alice.timers->live(WhiteBoardSession::kRegisterRetry, false) == 1; }));
        EXPECT_EQ(alice.timers->liveRepeating(WhiteBoardSession::kKeepAlive), 0);
        EXPECT_FALSE(alice.session->isConnected());
        alice.timers->fire(WhiteBoardSession::kRegisterRetry);
        ASSERT_TRUE(waitUntil([&] { return relay.countReceived(again) == size_t(i); }));
    }
    ASSERT_TRUE(waitUntil([&] { return alice.live(); }, 20000));
    EXPECT_EQ(alice.timers->liveRepeating(WhiteBoardSession::kKeepAlive), 1);
}

TEST(WbSession, KeepAliveOnlyWhenLiveAndConnected) {
    WhiteboardRelayOptions o;
    o.sendSyncData = false; // the register is accepted, the documents never come: joining
    WhiteboardRelay relay(o);
    Member alice(relay, "alice");
    alice.session->appear();
    ASSERT_TRUE(waitUntil([&] { return alice.session->isConnected(); }, 20000));
    EXPECT_EQ(alice.session->wbStatus(), 1);
    // The keep-alive timer already runs here, but the session is still joining, so this firing
    // must send nothing. The count of exactly one "KT>" after the next firing proves it.
    alice.timers->fire(WhiteBoardSession::kKeepAlive);
    // Called by hand because no document information comes in this test to trigger the Member's
    // callback.
    alice.session->documentsSynchronised(); // live now
    alice.timers->fire(WhiteBoardSession::kKeepAlive);
    ASSERT_TRUE(waitUntil([&] { return relay.countReceived("KT>") == 1; }));
    // "pong" comes back and never enters the queues.
    ASSERT_TRUE(waitUntil([&] {
        auto s = relay.sent();
        return std::find(s.begin(), s.end(), "pong") != s.end();
    }));
    alice.session->disconnectButton();
    EXPECT_FALSE(alice.session->isConnected());
    alice.timers->fire(WhiteBoardSession::kKeepAlive); // cancelled: nothing more
    alice.session->sendQueueMessage("probe");          // the send thread is stopped: stays queued
    EXPECT_EQ(relay.countReceived("KT>"), 1u);
    EXPECT_EQ(alice.session->queuedToSend(), 1u);
    ASSERT_TRUE(waitUntil([&] { return alice.host.has("title Connect"); }));
}

TEST(WbSession, ARelayThatStopsAnsweringTheKeepAliveEndsTheConnectionAndSaysSo) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    Member alice(relay, "alice");
    alice.session->appear();
    ASSERT_TRUE(waitUntil([&] { return alice.live(); }, 20000));
    auto pongs = [&] {
        const auto s = relay.sent();
        return size_t(std::count(s.begin(), s.end(), "pong"));
    };
    // Answered: the connection stays, however long.
    for (size_t i = 1; i <= 4; ++i) {
        // Each round waits for its own pong, so no keep-alive is left unanswered when the next one
        // fires or when the relay stops.
        alice.timers->fire(WhiteBoardSession::kKeepAlive);
        ASSERT_TRUE(waitUntil([&] { return relay.countReceived("KT>") == i && pongs() == i; }));
    }
    EXPECT_TRUE(alice.live());
    // The relay gone: one keep-alive without an answer is borne, a run of them is a lost connection.
    relay.stop();
    alice.timers->fire(WhiteBoardSession::kKeepAlive);
    EXPECT_TRUE(alice.session->isConnected());
    // Counts the keep-alives since the relay stopped, including the one just fired. The cap of 5
    // ends the loop if the session never gives up, so the test fails instead of hanging.
    int fired = 1;
    while (alice.session->isConnected() && fired < 5) {
        alice.timers->fire(WhiteBoardSession::kKeepAlive);
        ++fired;
    }
    EXPECT_FALSE(alice.session->isConnected());
    // Allows kKeepAliveMisses unanswered keep-alives plus one more firing at which the loss is
    // noticed.
    EXPECT_LE(fired, WhiteBoardSession::kKeepAliveMisses + 1);
    ASSERT_TRUE(waitUntil([&] { return alice.host.has("Alert: Connection to the whiteboard server lost"); }));
    EXPECT_TRUE(alice.host.has("title Connect"));
    // Losing the connection must also cancel the repeating timer, or it would go on firing for a
    // session that has ended.
    EXPECT_EQ(alice.timers->liveRepeating(WhiteBoardSession::kKeepAlive), 0);
}

TEST(WbSession, GiveUpAfterSixteenSecondsWhenTheRelayIsSilent) {
    WhiteboardRelayOptions o;
    o.handshake = WhiteboardRelayHandshake::Silent;
    WhiteboardRelay relay(o);
    Member alice(relay, "alice");
    alice.session->appear();
    // Waiting for "Hello" makes sure the give-up fires in the middle of a join and not before the
    // transport has started.
    ASSERT_TRUE(waitUntil([&] { return relay.countReceived("Hello") == 1; }));
    EXPECT_EQ(alice.session->wbStatus(), 1);
    EXPECT_EQ(alice.timers->fire(WhiteBoardSession::kAppearGiveUp), 1);
    // The transport is gone as soon as the timer callback returns, so this needs no wait; the host
    // is told separately and is awaited.
    EXPECT_FALSE(alice.session->hasTransport());
    ASSERT_TRUE(waitUntil([&] { return alice.host.has("close"); }));
    EXPECT_TRUE(alice.host.has("hide progress"));
}

// An unexpected text during the handshake makes the session register again and arm the shorter
// give-up. With registers left unanswered the join cannot complete, so that timer stays armed for
// the test to fire.
TEST(WbSession, AWrongTextReRegistersAndArmsTheSevenSecondGiveUp) {
    WhiteboardRelayOptions o;
    o.handshake = WhiteboardRelayHandshake::Silent;
    o.answerRegister = false;
    WhiteboardRelay relay(o);
    Member alice(relay, "alice");
    alice.session->appear();
    ASSERT_TRUE(waitUntil([&] { return relay.countReceived("Hello") == 1; }));
    relay.sendToAll("<wrong>\x04");
    ASSERT_TRUE(waitUntil(
        [&] { return relay.countReceived(R"(register_group>{"u":"alice","g":"g1","x":"gpw"})") == 1; }));
    EXPECT_EQ(alice.timers->live(WhiteBoardSession::kRejoinGiveUp, false), 1);
    alice.timers->fire(WhiteBoardSession::kRejoinGiveUp);
    EXPECT_FALSE(alice.session->hasTransport());
}

// Three different refusals must end alike: the host is told to close and the transport is gone.
// Each row gets its own relay and member, so nothing carries over from the row before.
TEST(WbSession, RefusalsEndTheJoin) {
    struct Row {
        const char* name;
        WhiteboardRelayOptions options;
    };
    WhiteboardRelayOptions wrongId, unauthorized, docInfo;
    wrongId.handshake = WhiteboardRelayHandshake::WrongIdAndPassword;
    unauthorized.handshake = WhiteboardRelayHandshake::Unauthorized;
    docInfo.docInfoFails = true;
    for (const Row& row : {Row{"Wrong ID and Password", wrongId}, Row{" <Unauthorized>", unauthorized},
                           Row{"document information fails", docInfo}}) {
        SCOPED_TRACE(row.name);
        WhiteboardRelay relay(row.options);
        Member alice(relay, "alice");
        alice.session->appear();
        ASSERT_TRUE(waitUntil([&] { return alice.host.has("close"); }, 20000));
        EXPECT_FALSE(alice.session->hasTransport());
    }
}

TEST(WbSession, JoinTextsRunInArrivalOrderTheRestWaitsForLive) {
    WhiteboardRelayOptions o;
    // The relay holds back its own sync_data, which keeps the session joining until the test sends
    // one itself.
    o.sendSyncData = false;
    WhiteboardRelay relay(o);
    Member alice(relay, "alice");
    alice.session->appear();
    ASSERT_TRUE(waitUntil([&] { return alice.session->isConnected(); }, 20000));
    // A drawing while joining waits; the sync_data after it runs at once.
    relay.sendToAll(zavrel::test::relayFrame(
        "bob", "draw>base>1>7>shape>line>0.0>0.0>-65536>2.0>0>0>4>1.0>2.0>3.0>4.0>"));
    // Running this text gives the target its document information, the Member's callback then
    // reports the documents as synchronised, the session turns live, and the line held back until
    // then is replayed.
    relay.sendToAll(zavrel::test::relayFrame(
        "server", "sync_data>" + relay.webBase() + "/Simple_Whiteboard/service/docinfo.php", false));
    ASSERT_TRUE(waitUntil([&] { return alice.target.has("line 1.0,2.0 3.0,4.0"); }));
    auto calls = alice.target.calls();
    // Guards the index below: without it an empty list would be read out of bounds.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].rfind("docinfo ", 0), 0u); // the join text ran first, the drawing after live
}

TEST(WbSession, RelaySwitchJoinsTheNewRelayOnce) {
    WhiteboardRelay first, second;
    Member alice(first, "alice");
    alice.session->appear();
    ASSERT_TRUE(waitUntil([&] { return alice.live(); }, 20000));
    // A switch text carries host and port as fields; the port is that of the second relay, known
    // only at run time.
    const std::string to = zavrel::test::relayFrame(
        "server", "sgroup_switch>127.0.0.1>" + std::to_string(second.port()) + ">", false);
    first.sendToAll(to + to); // the second in the same text is dropped with the rest
    ASSERT_TRUE(waitUntil([&] { return second.members() == std::vector<std::string>{"alice"}; }, 20000));
    // A switch arms the rejoin give-up. Exactly one live timer shows that the doubled text started
    // a single switch.
    EXPECT_EQ(alice.timers->live(WhiteBoardSession::kRejoinGiveUp, false), 1);
    ASSERT_TRUE(waitUntil([&] { return alice.live(); }, 20000));
    // Drawing now goes to the new relay.
    alice.commands->synUndoControl();
    ASSERT_TRUE(waitUntil([&] { return second.countReceived("draw>base>1>control>undo>") == 1; }));
    EXPECT_EQ(first.countReceived("draw>base>1>control>undo>"), 0u);
    // One "Hello" means one connection was opened to the new relay, so the repeated switch was
    // dropped and not run later.
    EXPECT_EQ(second.countReceived("Hello"), 1u);
}

// The first relay is the one joined, the second keeps a switch pending by never answering, and the
// third must never be contacted.
TEST(WbSession, ASecondSwitchBeforeTheFirstSettlesIsIgnored) {
    WhiteboardRelayOptions silent;
    silent.handshake = WhiteboardRelayHandshake::Silent; // the first switch never settles
    WhiteboardRelay first, second(silent), third;
    Member alice(first, "alice");
    alice.session->appear();
    ASSERT_TRUE(waitUntil([&] { return alice.live(); }, 20000));
    first.sendToAll(zavrel::test::relayFrame(
        "server", "sgroup_switch>127.0.0.1>" + std::to_string(second.port()) + ">", false));
    ASSERT_TRUE(waitUntil([&] { return second.countReceived("Hello") == 1; }));
    // Still set because the second relay has not answered; while it is, a further switch has to be
    // ignored.
    EXPECT_TRUE(alice.session->needGroupSwith());
    // Sent through the second relay, since that is where the session now listens.
    second.sendToAll("frame>5>server>6>sgroup_switch>127.0.0.1>" + std::to_string(third.port()) + ">\x04");
    // A join text after it: once it has run, the switch before it has been read (and ignored).
    second.sendToAll("frame>5>server>6>register_group>Retry\x04");
    ASSERT_TRUE(waitUntil([&] { return alice.timers->live(WhiteBoardSession::kRegisterRetry, false) == 1; }));
    // A switch would have said "Hello" to the third relay by now; the second relay still has it.
    second.sendToAll("frame>5>server>6>register_group>Retry\x04");
    // The first retry timer was never fired, so it still counts and the second retry brings the
    // number to 2. That also shows the session is still reading from the second relay.
    ASSERT_TRUE(waitUntil([&] { return alice.timers->live(WhiteBoardSession::kRegisterRetry, false) == 2; }));
    EXPECT_EQ(third.countReceived("Hello"), 0u);
}

TEST(WbSession, AFailedSendGoesBackToTheHeadOfTheQueue) {
    WhiteboardRelay relay;
    Member alice(relay, "alice");
    // The send thread runs before any transport exists, so it has messages waiting and nothing to
    // send them over. They must stay queued in order until appear() brings a connection.
    alice.session->startSendThread();
    alice.session->sendQueueMessage("first");
    alice.session->sendQueueMessage("second");
    EXPECT_EQ(alice.session->queuedToSend(), 2u); // no transport yet: nothing can go
    alice.session->appear();
    ASSERT_TRUE(waitUntil([&] { return relay.countReceived("second") == 1; }, 20000));
    auto got = relay.received();
    auto pos = [&](const std::string& t) {
        // Received entries carry a prefix ending in '|', and only the part after it is compared.
        // For an entry without one, npos + 1 wraps to 0 and the whole text is compared.
        return std::find_if(got.begin(), got.end(), [&](auto& r) { return r.substr(r.find('|') + 1) == t; }) -
               got.begin();
    };
    EXPECT_LT(pos("first"), pos("second"));
}

TEST(WbSession, GroupRequestAndItsFailures) {
    // Name and password contain characters that mean something in a form body, plus a two-byte
    // UTF-8 letter, so that the encoding is really exercised further down.
    DataApp::getInstance().getUsername("alice&co");
    DataApp::getInstance().setPassWord("p=w d\xc3\xa9");
    struct Row {
        WhiteboardRelayGroupReply reply;
        const char* alert;
        const char* serviceToken = nullptr; // the service's own, when not the application's
    } rows[] = {
        {WhiteboardRelayGroupReply::Short, "Alert: Can't create group! Please check corect server."},
        {WhiteboardRelayGroupReply::NoHost, "Alert: Can't connect to server"},
        {WhiteboardRelayGroupReply::Garbage, "Alert: Can't connect to server"},
        {WhiteboardRelayGroupReply::None, "Alert: Can't connect to server"},
        // A service that expects another token refuses the request (403).
        {WhiteboardRelayGroupReply::Ok, "Alert: Can't connect to server", "00000000000000000000000000000000"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.alert);
        WhiteboardRelayOptions o;
        o.groupReply = row.reply;
        // Only the row with its own token overrides the fixture's default; a null keeps it.
        if (row.serviceToken) o.groupToken = row.serviceToken;
        WhiteboardRelay relay(o);
        Member alice(relay, "alice", "old", "oldpw");
        // Taken before the request, to show that group, port and server are left as they were when
        // it fails.
        const auto before = alice.session->config();
        alice.session->clientRequestOpenGroup("127.0.0.1:" + std::to_string(relay.http().port()));
        ASSERT_TRUE(waitUntil([&] { return alice.host.has(row.alert); }));
        const auto after = alice.session->config();
        EXPECT_EQ(after.group, before.group); // a failed request changes nothing
        EXPECT_EQ(after.port, before.port);
        EXPECT_EQ(after.server, before.server);
    }
    // Success: the body is form-encoded UTF-8, the values change and the group obtained is joined.
    WhiteboardRelay relay;
    Member alice(relay, "alice", "old", "oldpw");
    alice.session->clientRequestOpenGroup("127.0.0.1:" + std::to_string(relay.http().port()));
    // appear() is not called for this member: obtaining the group is itself what starts the join.
    ASSERT_TRUE(waitUntil([&] { return alice.live(); }, 20000));
    auto c = alice.session->config();
    EXPECT_EQ(c.group, "g1");
    EXPECT_EQ(c.groupPass, "gpw");
    EXPECT_EQ(c.port, relay.port());
    EXPECT_EQ(c.exHost, "relay.example.com");
    auto requests = relay.http().requests();
    ASSERT_FALSE(requests.empty());
    // Traced by character: "&" in the name becomes %26, "=" becomes %3D, the space becomes %20 and
    // not "+", and the accented letter becomes its two UTF-8 bytes, %C3%A9.
    EXPECT_EQ(requests[0].body,
              "cross=5f3a9c27e8d14b6a90c2e7f1a4d8b3c6&username=alice%26co&password=p%3Dw%20d%C3%A9");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(relay.members(), std::vector<std::string>{"alice"});
    // Clears the password on the shared account so that it does not reach later tests; the
    // username stays, as logout() does not forget it.
    DataApp::getInstance().logout();
}

TEST(WbSession, InvitationTextAndItsFailures) {
    WhiteboardRelay relay;
    // Group and password hold characters that are special in XML, which must be escaped inside the
    // attribute value.
    Member alice(relay, "alice", "g<1>", "p&\"");
    DataApp::getInstance().getUsername("alice");
    std::vector<std::pair<std::string, std::string>> sent;
    WbMessenger messenger = [&](const std::string& text, const std::string& to) {
        sent.emplace_back(text, to);
        return true;
    };
    alice.session->sendInvitation("alice", messenger); // oneself: nothing
    EXPECT_TRUE(sent.empty());
    alice.session->sendInvitation("bob", messenger);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].second, "bob");
    // The value lists server, port, group, password and external host. The last is empty here, so
    // the text ends in a comma; "g<1>" appears as g&lt;1&gt; and the quote as &quot;.
    EXPECT_EQ(sent[0].first,
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n <conference value=\"127.0.0.1," +
                  std::to_string(relay.port()) + ",g&lt;1&gt;,p&amp;&quot;,\"/>");
    // A messenger that returns false means the invitation was not sent, and the user is told so
    // through the host.
    alice.session->sendInvitation("carol", [](auto&, auto&) { return false; });
    ASSERT_TRUE(waitUntil([&] { return alice.host.has("Invite: The invitation could not be sent."); }));
    EXPECT_EQ(wbInvitationText("h", 1, "g", "p", "ex"),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n <conference value=\"h,1,g,p,ex\"/>");
}

// The JSON starts after the first 11 characters, the length of "result: ok ". Ten characters are
// TooShort, while exactly 11 leave an empty JSON and so NoHost. The accented row has 11 two-byte
// letters in front, so cutting by bytes would land inside a letter. The port is accepted both as
// the string "7000" and as the number 1.
TEST(WbGroupReply, RepliesAreReadAsTheServiceWritesThem) {
    struct Row {
        // False when no reply came at all; that gives NoHost and not TooShort, although the body
        // is empty too.
        bool got;
        std::string body;
        WbGroupResult::Outcome outcome;
        std::string group, host;
        int port;
    } rows[] = {
        {true, "0123456789", WbGroupResult::Outcome::TooShort, "", "", 0},
        {true, "0123456789A", WbGroupResult::Outcome::NoHost, "", "", 0}, // 11 bytes, empty JSON
        {true, "result: ok {\"group\":\"g\",\"Host\":\"h\",\"Port\":\"7000\"}", WbGroupResult::Outcome::Ok,
         "g", "h", 7000},
        {true,
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9{\"Host\":"
         "\"h\",\"Port\":1}",
         WbGroupResult::Outcome::Ok, "", "h", 1}, // 11 characters, not bytes
        {false, "", WbGroupResult::Outcome::NoHost, "", "", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body);
        auto r = wbParseGroupReply(row.got, row.body);
        EXPECT_EQ(r.outcome, row.outcome);
        EXPECT_EQ(r.group, row.group);
        EXPECT_EQ(r.host, row.host);
        EXPECT_EQ(r.port, row.port);
    }
    // hasGroup tells a reply without a group from one whose group is empty, a difference the group
    // string alone cannot show.
    EXPECT_FALSE(wbParseGroupReply(true, "result: ok {\"Host\":\"h\"}").hasGroup);
}

TEST(WbGroupStatus, EveryLineAfterTheFirstWithThreeFieldsIsAParticipant) {
    using Names = std::vector<std::string>;
    // A participant line is name, level and status, so "bob>0>3" gives name bob and status 3. A
    // fourth field is ignored, as with carol, a carriage return does not end up in the status, and
    // the first line's number is not checked against the lines that follow: it says 3 where two
    // participants result.
    struct Row {
        std::string body;
        Names names, statuses;
    } rows[] = {
        {"2\nalice>1>1\nbob>0>3", {"alice", "bob"}, {"1", "3"}},
        {"alice>1>1", {}, {}}, // the first line is no participant
        {"3\r\nalice>1>1\r\n\nbob>0\ncarol>0>1>x\n", {"alice", "carol"}, {"1", "1"}}, // short lines skipped
        {"", {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body);
        Names names, statuses;
        for (const auto& p : wbParseGroupStatus(row.body)) {
            names.push_back(p.at("name"));
            statuses.push_back(p.at("status"));
            // Only the presence of the level is checked here, not its value.
            EXPECT_EQ(p.count("level"), 1u);
        }
        EXPECT_EQ(names, row.names);
        EXPECT_EQ(statuses, row.statuses);
    }
    // The group name is escaped for the query string, so the space in "g 1" becomes %20.
    EXPECT_EQ(wbGroupStatusLink("http://127.0.0.1:8080", "g 1"),
              "http://127.0.0.1:8080/Simple_Whiteboard/service/groupstatus.php?g=g%201");
}

TEST(WbDataApp, LoginWritesLogoutForgetsThePassword) {
    auto& account = DataApp::getInstance();
    // Despite its name, getUsername with an argument stores that name and returns it; username()
    // only reads.
    EXPECT_EQ(account.getUsername("901"), "901");
    EXPECT_EQ(account.username(), "901");
    account.setPassWord("secret");
    // A second login replaces the first without a logout in between.
    account.getUsername("902");
    account.setPassWord("other");
    EXPECT_EQ(account.username(), "902");
    EXPECT_EQ(account.passWord(), "other");
    // Logout clears the password but keeps the username, so the last name is still known
    // afterwards.
    account.logout();
    EXPECT_EQ(account.passWord(), "");
    EXPECT_EQ(account.username(), "902");
}

// A screen that goes away when it is closed, releasing its session from inside the close.
class ClosingHost : public RecordingHost {
public:
    // Points at the test's own unique_ptr and does not own the session. It must be set before
    // appear(), because returnToCall() uses it without a check.
    std::unique_ptr<WhiteBoardSession>* owner = nullptr;
    void returnToCall() override {
        // Recorded before the session is released, so the test can still see the close afterwards.
        RecordingHost::returnToCall();
        // Destroys the session while it is still calling this host, so the session must not touch
        // its own members once returnToCall() has returned.
        owner->reset();
    }
};

// Built without a Member, whose destructor calls detachHost() on the session and would find a null
// pointer here. The refused join brings about the close that releases the session.
TEST(WbSession, AScreenMayReleaseItsSessionWhenItIsClosed) {
    WhiteboardRelayOptions o;
    o.handshake = WhiteboardRelayHandshake::Unauthorized;
    WhiteboardRelay relay(o);
    // Target and host are declared before the session and so outlive it, including when the wait
    // below fails and the session is released only at the end of the test.
    RecordingTarget target;
    ClosingHost host;
    WbSessionConfig c;
    c.server = "127.0.0.1";
    c.port = relay.port();
    c.user = "alice";
    auto session = std::make_unique<WhiteBoardSession>(c, target, &host, std::make_shared<ManualTimers>());
    host.owner = &session;
    session->appear();
    ASSERT_TRUE(waitUntil([&] { return session == nullptr; }, 20000));
    EXPECT_TRUE(host.has("close"));
}

} // namespace wb_session_test
