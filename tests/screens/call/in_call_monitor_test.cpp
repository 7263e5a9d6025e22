// The in-call monitor against a scripted call: the statistics a test sets, a clock whose ticks and
// main-queue work run when the test says, and a host that records what the monitor did.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <vector>

#include "screens/call/InCallMonitor.h"

using namespace zavrel::call;

namespace {

struct ScriptedCall : CallStatisticsSource {
    bool session = true, connected = true, manager = true, outgoing = true, localHeld = false,
         remoteHeld = false;
    std::optional<std::string> agent;
    std::map<std::pair<int, std::string>, int32_t> stats;

    bool hasSession() const override { return session; }
    bool isConnected() const override { return connected; }
    bool hasMediaManager() const override { return manager; }
    bool isOutgoing() const override { return outgoing; }
    bool isLocalHeld() const override { return localHeld; }
    bool isRemoteHeld() const override { return remoteHeld; }
    std::optional<std::string> remoteUserAgent() const override { return agent; }
    int32_t statistic(int media, const char* key) const override {
        auto it = stats.find({media, key});
        return it == stats.end() ? 0 : it->second;
    }
    void set(int media, const char* key, int32_t v) { stats[{media, key}] = v; }
};

struct ManualClock : MonitorClock {
    int timersStarted = 0;
    std::weak_ptr<std::function<void()>> running;
    std::vector<std::function<void()>> queued;

    std::shared_ptr<void> startRepeating(double seconds, std::function<void()> tick) override {
        EXPECT_EQ(seconds, 1.0);
        ++timersStarted;
        auto t = std::make_shared<std::function<void()>>(std::move(tick));
        running = t;
        return t;
    }
    void post(std::function<void()> work) override { queued.push_back(std::move(work)); }
    bool timerRunning() const { return !running.expired(); }
    // One timer tick, then the main-queue work it left.
    void tick() {
        if (auto t = running.lock()) (*t)();
        auto work = std::move(queued);
        queued.clear();
        for (auto& w : work)
            w();
    }
};

struct RecordingHost : InCallMonitorHost {
    std::vector<std::string> progress;
    int dismissed = 0, hangUps = 0;
    std::vector<std::pair<bool, bool>> switches;
    std::vector<bool> remoteHidden;
    std::vector<std::string> titles;
    std::vector<std::string> notices;

    void showProgress(const std::string& t) override { progress.push_back(t); }
    void showNotice(const std::string& t) override { notices.push_back(t); }
    void dismissProgress() override { ++dismissed; }
    void switchMediaProtocol(bool v, bool a) override { switches.emplace_back(v, a); }
    void hangUp() override { ++hangUps; }
    void setRemoteVideoHidden(bool h) override { remoteHidden.push_back(h); }
    void setTransportTitle(const std::string& t) override { titles.push_back(t); }
};

class MonitorTest : public testing::Test {
protected:
    void make(CallPage page) {
        monitor = std::make_unique<InCallMonitor>(page, call, host, clock);
        monitor->start(kCallId);
    }
    // Audio keeps arriving: a new sequence number each tick.
    void flowingTicks(int n) {
        for (int i = 0; i < n; ++i) {
            call.set(kStatAudio, "last_receive_seq", ++seq);
            clock.tick();
        }
    }
    static constexpr long kCallId = 7;
    ScriptedCall call;
    ManualClock clock;
    RecordingHost host;
    std::unique_ptr<InCallMonitor> monitor;
    int seq = 100;
};

// Early silence of a peer that is not of the service: switched at once; a "kwyd" peer or one whose
// agent is unknown only after 20 s.
struct SilenceCase {
    const char* agent; // nullptr: unknown
    int silenceMs;
    bool switches;
};

class EarlySilenceTest : public MonitorTest, public testing::WithParamInterface<SilenceCase> {};

TEST_P(EarlySilenceTest, SwitchesByThePeersAgent) {
    if (GetParam().agent) call.agent = GetParam().agent;
    make(CallPage::Audio);
    flowingTicks(3); // fewer than 8 ticks with new audio
    call.set(kStatAudio, "last_receive_time_duration", GetParam().silenceMs);
    clock.tick();
    EXPECT_EQ(host.switches.size(), GetParam().switches ? 1u : 0u);
    EXPECT_EQ(monitor->reconnecting(), GetParam().switches);
    if (GetParam().switches) {
        EXPECT_EQ(host.switches[0], std::make_pair(true, true)); // UDP to TCP, both media
        EXPECT_EQ(host.progress.back(), "The network is not stable now, we are connecting again...");
    }
}

INSTANTIATE_TEST_SUITE_P(Agents, EarlySilenceTest,
                         testing::Values(SilenceCase{"baresip v2.9.0", 6000, true},
                                         SilenceCase{"baresip v2.9.0", 5000, false},
                                         SilenceCase{"zavrel kwyd/1.0", 6000, false},
                                         SilenceCase{"zavrel kwyd/1.0", 20001, true},
                                         SilenceCase{nullptr, 6000, false}, SilenceCase{nullptr, 20001, true},
                                         SilenceCase{"", 6000, false}));

TEST_F(MonitorTest, EarlyRuleEndsAfterEightTicksWithAudio) {
    call.agent = "baresip";
    make(CallPage::Audio);
    flowingTicks(8);
    call.set(kStatAudio, "last_receive_time_duration", 6000);
    clock.tick();
    EXPECT_TRUE(host.switches.empty());
}

TEST_F(MonitorTest, TcpCallMovesBackToUdp) {
    make(CallPage::Video);
    call.set(kStatAudio, "tcp", 1);
    call.set(kStatAudio, "last_receive_time_duration", 20001);
    clock.tick();
    ASSERT_EQ(host.switches.size(), 1u);
    EXPECT_EQ(host.switches[0], std::make_pair(false, false));
    EXPECT_EQ(host.titles, std::vector<std::string>{"UDP"});
}

TEST_F(MonitorTest, TransportErrorSwitchesAtTheNextTickUnlessHeldOrSwitching) {
    make(CallPage::Audio);
    flowingTicks(2);
    monitor->onTransportError();
    call.localHeld = true;
    flowingTicks(3);
    EXPECT_TRUE(host.switches.empty()) << "no switch on hold";
    call.localHeld = false;
    flowingTicks(1);
    EXPECT_EQ(host.switches.size(), 1u);
    EXPECT_FALSE(monitor->forceReConnection());
    monitor->onTransportError(); // during the switch: counted ticks only
    flowingTicks(3);
    EXPECT_EQ(host.switches.size(), 1u);
}

TEST_F(MonitorTest, HoldOnEitherSideNeverSwitchesNorHangsUp) {
    for (bool outgoing : {true, false}) {
        call.outgoing = outgoing;
        call.remoteHeld = true;
        make(CallPage::Video);
        call.set(kStatAudio, "last_receive_time_duration", 600000);
        call.set(kStatVideo, "last_receive_time_duration", 600000);
        for (int i = 0; i < 60; ++i)
            clock.tick();
        EXPECT_TRUE(host.switches.empty());
        EXPECT_EQ(host.hangUps, 0);
    }
}

TEST_F(MonitorTest, UnconfirmedSwitchGivesUpAtThe45thTickAndHangsUpOnce) {
    make(CallPage::Audio);
    call.set(kStatAudio, "last_receive_time_duration", 20001);
    clock.tick();
    ASSERT_EQ(host.switches.size(), 1u);
    for (int i = 1; i <= 44; ++i) {
        clock.tick();
        ASSERT_EQ(host.hangUps, 0) << "tick " << i;
    }
    EXPECT_EQ(monitor->reconnectCount(), 44);
    // The 45th tick and a late one queued before the hang-up ran.
    if (auto t = clock.running.lock()) (*t)();
    if (auto t = clock.running.lock()) (*t)();
    EXPECT_EQ(host.progress.back(), "Fail to reconnect.");
    EXPECT_EQ(host.hangUps, 0) << "the hang-up is queued after the tick";
    clock.tick();
    EXPECT_EQ(host.hangUps, 1);
    EXPECT_TRUE(monitor->exitFlag());
    EXPECT_FALSE(clock.timerRunning());
    EXPECT_EQ(host.switches.size(), 1u);
}

TEST_F(MonitorTest, ConfirmationEndsTheEpisode) {
    make(CallPage::Audio);
    call.set(kStatAudio, "last_receive_time_duration", 20001);
    clock.tick();
    flowingTicks(10);
    monitor->onMediaUpdated();
    EXPECT_FALSE(monitor->reconnecting());
    EXPECT_EQ(monitor->reconnectCount(), 0);
    EXPECT_EQ(host.dismissed, 1);
    // Still silent: the silence counts from the confirmation, so a new episode starts 20 s after it.
    call.set(kStatAudio, "last_receive_time_duration", 40000);
    for (int i = 1; i <= 20; ++i)
        clock.tick();
    EXPECT_EQ(host.switches.size(), 1u);
    clock.tick();
    EXPECT_EQ(host.switches.size(), 2u);
}

// A move to TCP that fails (no media proxy) comes back to UDP at once, and the media restarted there get
// their time: the silence of the switch itself does not switch again. Two zavrels flapped between TCP
// and UDP every time the transport moved.
TEST_F(MonitorTest, AFailedMoveToTcpComesBackToUdpOnceAndStays) {
    call.agent = "izavrel/1.0";
    make(CallPage::Video);
    flowingTicks(3);
    call.set(kStatAudio, "last_receive_time_duration", 6000);
    clock.tick();
    ASSERT_EQ(host.switches.size(), 1u) << "early silence: to TCP";
    monitor->onTransportError(); // nobody takes the TCP media
    monitor->onMediaUpdated();
    call.set(kStatAudio, "tcp", 1);
    call.set(kStatVideo, "tcp", 1);
    call.set(kStatAudio, "last_receive_time_duration", 8000);
    clock.tick();
    ASSERT_EQ(host.switches.size(), 2u) << "the transport error brings the media back";
    EXPECT_EQ(host.switches[1], std::make_pair(false, false));
    monitor->onTransportError(); // the video's TCP connection, closed late: the transport being left
    monitor->onMediaUpdated();
    call.set(kStatAudio, "tcp", 0);
    call.set(kStatVideo, "tcp", 0);
    call.set(kStatAudio, "last_receive_time_duration", 9000); // no packet over UDP yet
    clock.tick();
    EXPECT_EQ(host.switches.size(), 2u) << "the restarted media are given their time";
    call.set(kStatAudio, "last_receive_time_duration", 20);
    flowingTicks(30);
    EXPECT_EQ(host.switches.size(), 2u);
}

// No media proxy takes the media moved to TCP: both media go back to UDP at the next tick (also the
// audio of a video the user moved alone, instead of following the video onto the missing proxy), the
// indicator says why while they move and tells it once more when the move is confirmed. A transport
// error with every medium on UDP (a video packet not sent) is no proxy's: the media switch as before.
struct RefusedTcpCase {
    const char* what;
    bool manual;  // the user moved the video alone
    int audioTcp; // where the media are when the error comes
    int videoTcp;
    bool refused; // told as the proxy's refusal
};

class RefusedTcpTest : public MonitorTest, public testing::WithParamInterface<RefusedTcpCase> {};

TEST_P(RefusedTcpTest, BringsBothMediaBackToUdpAndSaysWhy) {
    const auto& c = GetParam();
    call.agent = "izavrel/1.0";
    make(CallPage::Video);
    flowingTicks(3);
    if (c.manual) monitor->beginManualSwitch();
    call.set(kStatAudio, "tcp", c.audioTcp);
    call.set(kStatVideo, "tcp", c.videoTcp);
    monitor->onTransportError();
    if (c.manual) monitor->onMediaUpdated(); // the move answered, after its media failed
    flowingTicks(1);
    ASSERT_EQ(host.switches.size(), 1u);
    if (!c.refused) {
        EXPECT_EQ(host.switches[0], std::make_pair(true, true)) << "to the other transport of the audio";
        EXPECT_EQ(host.progress.back(), "The network is not stable now, we are connecting again...");
        monitor->onMediaUpdated();
        EXPECT_TRUE(host.notices.empty());
        return;
    }
    EXPECT_EQ(host.switches[0], std::make_pair(false, false)) << "both media back to UDP";
    EXPECT_EQ(host.titles.back(), "UDP");
    EXPECT_EQ(host.progress.back(), InCallMonitor::kTcpUnavailable);
    EXPECT_TRUE(host.notices.empty());
    // The left connection's own error, late, asks for nothing.
    monitor->onTransportError();
    call.set(kStatAudio, "tcp", 0);
    call.set(kStatVideo, "tcp", 0);
    const int dismissed = host.dismissed;
    monitor->onMediaUpdated();
    EXPECT_EQ(host.notices, std::vector<std::string>{InCallMonitor::kTcpUnavailable});
    EXPECT_EQ(host.dismissed, dismissed) << "the notice replaces the indicator";
    monitor->onMediaUpdated(); // the same move confirmed twice (events 6 and 17)
    EXPECT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.dismissed, dismissed) << "the notice stays its time";
    // The call stays where it was, media flowing.
    flowingTicks(30);
    EXPECT_EQ(host.switches.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Moves, RefusedTcpTest,
                         testing::Values(RefusedTcpCase{"the user's video alone", true, 0, 1, true},
                                         RefusedTcpCase{"a call that starts on TCP", false, 1, 1, true},
                                         RefusedTcpCase{"audio alone on TCP", false, 1, 0, true},
                                         RefusedTcpCase{"every medium on UDP", false, 0, 0, false}),
                         [](const testing::TestParamInfo<RefusedTcpCase>& info) {
                             std::string name;
                             for (const char* at = info.param.what; *at; ++at)
                                 if (std::isalnum(static_cast<unsigned char>(*at))) name += *at;
                             return name;
                         });

// A call that starts on TCP may hear of the missing proxy before its page's monitor starts: the error is
// kept for that call, not dropped as an earlier call's.
TEST_F(MonitorTest, ARefusedTcpBeforeTheMonitorStartsIsKeptForItsCall) {
    call.agent = "izavrel/1.0";
    monitor = std::make_unique<InCallMonitor>(CallPage::Audio, call, host, clock);
    call.set(kStatAudio, "tcp", 1);
    monitor->onTransportError(kCallId);
    monitor->start(kCallId);
    flowingTicks(1);
    ASSERT_EQ(host.switches.size(), 1u);
    EXPECT_EQ(host.switches[0], std::make_pair(false, false));
    EXPECT_EQ(host.progress.back(), InCallMonitor::kTcpUnavailable);
}

// A page lives on for its next call: a transport error of the last call (its media torn down under the
// page) must not switch the new one; within one call a restart of the monitor (after hold) keeps it.
TEST_F(MonitorTest, ATransportErrorBelongsToItsCall) {
    make(CallPage::Audio);
    flowingTicks(2);
    monitor->onTransportError();
    monitor->start(kCallId); // the same call again: the error still asks for a switch
    flowingTicks(1);
    EXPECT_EQ(host.switches.size(), 1u);

    monitor->onMediaUpdated();
    monitor->onTransportError(); // the call ends with its media
    monitor->stop();
    monitor->start(kCallId + 1);
    EXPECT_FALSE(monitor->forceReConnection());
    flowingTicks(5);
    EXPECT_EQ(host.switches.size(), 1u) << "the next call starts clean";
}

struct BrokenCase {
    CallPage page;
    int audioMs, videoMs;
    bool hangsUp;
};

class BrokenLinkTest : public MonitorTest, public testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenLinkTest, IncomingCallWithoutMediaIsHungUp) {
    call.outgoing = false;
    make(GetParam().page);
    call.set(kStatAudio, "last_receive_time_duration", GetParam().audioMs);
    call.set(kStatVideo, "last_receive_time_duration", GetParam().videoMs);
    clock.tick();
    clock.tick();
    EXPECT_EQ(host.hangUps, GetParam().hangsUp ? 1 : 0);
    EXPECT_TRUE(host.switches.empty()) << "incoming calls never switch";
    if (GetParam().hangsUp) {
        EXPECT_EQ(host.progress.back(), "The Connection is broken");
        EXPECT_FALSE(monitor->isRunning());
    }
}

INSTANTIATE_TEST_SUITE_P(Silences, BrokenLinkTest,
                         testing::Values(BrokenCase{CallPage::Video, 45001, 45001, true},
                                         BrokenCase{CallPage::Video, 45000, 45001, false},
                                         // audio only: the video figure reads 0
                                         BrokenCase{CallPage::Audio, 900000, 0, false},
                                         BrokenCase{CallPage::Audio, 45001, 45001, true}));

TEST_F(MonitorTest, VideoPageHidesTheRemoteViewAfterFourSecondsEvenOnHold) {
    make(CallPage::Video);
    call.remoteHeld = true;
    call.set(kStatVideo, "last_receive_time_duration", 4000);
    clock.tick();
    call.set(kStatVideo, "last_receive_time_duration", 4001);
    clock.tick();
    clock.tick();
    call.set(kStatVideo, "last_receive_time_duration", 30);
    clock.tick();
    EXPECT_EQ(host.remoteHidden, (std::vector<bool>{true, false})) << "only changes are applied";
}

TEST_F(MonitorTest, NothingWithoutAConnectedCallOrItsMedia) {
    make(CallPage::Audio);
    call.set(kStatAudio, "last_receive_time_duration", 50000);
    call.connected = false;
    clock.tick();
    call.connected = true;
    call.manager = false;
    clock.tick();
    call.manager = true;
    call.session = false;
    clock.tick();
    EXPECT_TRUE(host.switches.empty());
    EXPECT_TRUE(host.progress.empty());
}

TEST_F(MonitorTest, RestartingKeepsOneTimerAndResetsTheCounters) {
    make(CallPage::Video);
    call.set(kStatAudio, "last_receive_time_duration", 20001);
    clock.tick();
    ASSERT_TRUE(monitor->reconnecting());
    auto first = clock.running;
    monitor->start(kCallId);
    EXPECT_TRUE(first.expired()) << "the first timer is stopped";
    EXPECT_TRUE(clock.timerRunning());
    EXPECT_EQ(clock.timersStarted, 2);
    EXPECT_FALSE(monitor->reconnecting());
    EXPECT_EQ(monitor->receiveDataCount(), 0);
    monitor->stop();
    EXPECT_FALSE(clock.timerRunning());
}

TEST_F(MonitorTest, WorkQueuedByAGoneMonitorDoesNothing) {
    call.outgoing = false;
    make(CallPage::Video);
    call.set(kStatAudio, "last_receive_time_duration", 45001);
    call.set(kStatVideo, "last_receive_time_duration", 45001);
    if (auto t = clock.running.lock()) (*t)();
    ASSERT_EQ(clock.queued.size(), 1u);
    monitor.reset();
    clock.queued.front()();
    EXPECT_EQ(host.hangUps, 0);
}

} // namespace
