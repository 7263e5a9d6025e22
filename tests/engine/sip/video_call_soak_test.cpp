// A long VP8 video call between two engines through kamailio, their video through a relay that drops
// 3 % of the RTP packets and holds each packet 10 to 70 ms. Alice (this process) samples the memory of
// both engines as the call goes on and checks the pictures she decodes against bob's camera: lost
// packets are sent again or VP8 waits for the next key frame, so no broken picture may show and
// pictures must keep coming.
// ZAVREL_SOAK_SECONDS sets the length (660 s by default): the 11-minute call carries the "long" label
// and stays out of the default run, a two-minute one is in it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <numeric>
#include <unistd.h>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnAVSession.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/VideoView.h"
#include "tests/engine/sip/decoded_video_check.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/engine/sip/video_call_util.h"
#include "tests/fixtures/lossy_udp_relay.h"
#include "tests/support/heap_in_use.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

using namespace zavrel::engine;
using zavrel::test::PeerProcess;

namespace {

constexpr const char* kPeerEnv = "ZAVREL_SOAK_PEER_PORT";

// Video in VP8 only, both sides.
void useVp8() {
    sip_test::useSyntheticVideo();
    auto config = NgnEngine::getInstance()->getConfigurationService();
    config->setBoolWithKey("MEDIA_CODEC_USE_VP8", true);
    for (const char* key : {"MEDIA_CODEC_USE_H264BP", "MEDIA_CODEC_USE_H264MP", "MEDIA_CODEC_USE_H263",
                            "MEDIA_CODEC_USE_H263P", "MEDIA_CODEC_USE_THEORA"})
        config->setBoolWithKey(key, false);
    config->computeCodecs();
}

// What bob last said he holds from his allocator, in KiB (he says it every few seconds), or -1.
long bobsHeapKiB(const std::string& output) {
    const std::string mark = "bob heap ";
    const size_t at = output.rfind(mark);
    return at == std::string::npos ? -1 : std::atol(output.c_str() + at + mark.size());
}

// Resident memory of a process in KiB.
long residentKiB(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    long size = 0, resident = 0;
    if (!(statm >> size >> resident)) return -1;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// kamailio that puts the relay between the two ends' video: the SDP alice sends names the relay's
// port of alice (bob sends there), the SDP bob answers names the relay's port of bob.
zavrel::test::PeerOptions kamailioThroughRelay(uint16_t portOfAlice, uint16_t portOfBob) {
    auto options = zavrel::test::peers::kamailio();
    std::string& cfg = options.files["kamailio.cfg"];
    const auto rewrite = [](uint16_t port) {
        return "subst_body(\"/m=video [0-9]+ /m=video " + std::to_string(port) + " /\");";
    };
    const std::string fromAlice = rewrite(portOfAlice), fromBob = rewrite(portOfBob);
    const std::string route = "request_route {\n";
    cfg.insert(cfg.find(route) + route.size(),
               "    if (is_method(\"INVITE\") && has_body(\"application/sdp\")) {\n"
               "        if ($fU == \"alice\") { " +
                   fromAlice + " } else { " + fromBob +
                   " }\n"
                   "        t_on_reply(\"ANSWER\");\n"
                   "    }\n");
    cfg += "onreply_route[ANSWER] {\n"
           "    if (has_body(\"application/sdp\")) {\n"
           "        xlog(\"L_NOTICE\", \"answer sdp [$rb]\\n\");\n"
           "        if ($fU == \"alice\") { " +
           fromBob + " } else { " + fromAlice +
           " }\n"
           "    }\n"
           "}\n";
    return options;
}

// Counts the VP8 decoder's log lines that matter here without keeping them (the call is long).
std::atomic<uint64_t> g_lossesSeen{0}, g_decodeFailures{0};
int countLine(const void*, const char* fmt, ...) {
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (std::strstr(line, "Packet lost")) ++g_lossesSeen;
    if (std::strstr(line, "vpx_codec_decode failed")) ++g_decodeFailures;
    return 0;
}
struct CountDecoderLog {
    CountDecoderLog()
        : info(tsk_debug_get_info_cb()), warn(tsk_debug_get_warn_cb()), level(tsk_debug_get_level()) {
        tsk_debug_set_info_cb(countLine);
        tsk_debug_set_warn_cb(countLine);
        tsk_debug_set_level(TSK_DEBUG_LEVEL_INFO);
    }
    ~CountDecoderLog() {
        tsk_debug_set_info_cb(info);
        tsk_debug_set_warn_cb(warn);
        tsk_debug_set_level(level);
    }
    tsk_debug_f info, warn;
    int level;
};

struct Quarters {
    double second = 0, last = 0;
};
Quarters quarterMeans(const std::vector<long>& samples) {
    const size_t q = samples.size() / 4;
    auto mean = [&](size_t from) {
        return std::accumulate(samples.begin() + from, samples.begin() + from + q, 0.0) / double(q);
    };
    return {mean(q), mean(samples.size() - q)};
}

} // namespace

TEST(VideoCallSoak, LossyJitteryVp8CallKeepsMemoryFlatAndShowsNoBrokenPicture) {
    const char* env = std::getenv("ZAVREL_SOAK_SECONDS");
    const int seconds = env ? std::max(40, std::atoi(env)) : 660;
    zavrel::test::LossyUdpRelay relay({0.03, 10, 70, 20261213});
    ASSERT_TRUE(relay.ready());
    std::string error;
    auto kamailio = PeerProcess::start(kamailioThroughRelay(relay.portOfA(), relay.portOfB()), &error);
    ASSERT_TRUE(kamailio) << error;
    sip_test::configureAccount("alice", kamailio->port());
    sip_test::startHistory();
    ASSERT_TRUE(
        sip_test::useFileAudio(440, sip_test::homeFile("alice_in.wav"), sip_test::homeFile("alice_out.wav")));
    sip_test::SipEvents events;
    ASSERT_TRUE(sip_test::registerAndWait(events)) << kamailio->output();
    auto bob = sip_test::startSecondEngine("VideoCallSoakPeer.SecondEngine", kPeerEnv, kamailio->port());
    ASSERT_TRUE(bob);
    useVp8();

    sip_test::CallViews views;
    CountDecoderLog decoderLog;
    auto call = NgnAVSession::makeAudioVideoCallWithRemoteParty(
        "bob#soak", NgnEngine::getInstance()->getSipService()->getSipStack());
    ASSERT_TRUE(call);
    const long id = call->getId();
    auto invite = [&](int type, int timeoutMs) {
        return events.waitFor<NgnInviteEventArgs>(
            kNgnInviteEventArgs_Name,
            [&](const NgnInviteEventArgs& e) { return e.sessionId() == id && e.eventType() == type; },
            timeoutMs);
    };
    ASSERT_TRUE(invite(INVITE_EVENT_CONNECTED, 30000)) << bob->output() << kamailio->output();
    // The answer kamailio passed on carries VP8 as the only video codec (logged before the relay's port
    // went in; the relay's drop count shows the video went through it).
    const std::string log = kamailio->output();
    const size_t answer = log.find("answer sdp [");
    ASSERT_NE(answer, std::string::npos) << log;
    const std::string sdp = log.substr(answer, log.find(']', answer) - answer);
    EXPECT_NE(sdp.find("VP8/90000"), std::string::npos) << sdp;
    EXPECT_EQ(sdp.find("H264"), std::string::npos) << sdp;
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return call->isVideoWired(); }, 10000));
    sip_test::DecodedVideoCheck decoded(*call);
    ASSERT_TRUE(decoded.attached());
    EXPECT_TRUE(call->setLocalVideoDisplay(views.local));
    EXPECT_TRUE(call->setRemoteVideoDisplay(views.remote));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return decoded.risingFront() >= 10; }, 30000))
        << decoded.summary() << "\n"
        << bob->output();

    // Every 5 s: both engines' memory; every 30 s, pictures must have kept coming through the losses.
    // The memory judged is what each engine holds from its allocator, not its resident pages: those
    // grow with a sanitizer's own keeping (the address sanitizer's quarantine of freed blocks, the
    // thread sanitizer's shadow and history) whatever the call does, so a bound on them holds in one
    // build and not another. A leak or a buffer that keeps growing in the call shows in either.
    std::vector<long> ours, theirs;
    size_t risingBefore = decoded.risingFront();
    int stalledWindows = 0;
    for (int t = 5; t <= seconds; t += 5) {
        zavrel::test::processEventsFor(5000);
        ours.push_back(zavrel::test::heapInUseKiB());
        theirs.push_back(bobsHeapKiB(bob->output()));
        ASSERT_GE(theirs.back(), 0) << bob->output();
        if (t % 30 == 0) {
            const size_t rising = decoded.risingFront();
            if (rising == risingBefore) ++stalledWindows;
            risingBefore = rising;
            std::cout << "soak " << t << " s: heap alice " << ours.back() << " KiB, bob " << theirs.back()
                      << " KiB (resident alice " << residentKiB(getpid()) << " KiB, bob "
                      << residentKiB(bob->pid()) << " KiB), relayed " << relay.relayed() << ", dropped "
                      << relay.dropped() << ", key-frame requests from alice "
                      << relay.keyFrameRequestsFromA() << "; " << decoded.summary() << std::endl;
        }
    }
    EXPECT_GT(relay.dropped(), 0u);
    // Most losses are sent again in time (retransmission requests); a loss that still reaches alice's
    // decoder makes it drop frames until the next key frame, which it asks for. VP8 is never fed a
    // frame it cannot decode.
    std::cout << "alice's decoder: losses " << g_lossesSeen << ", decode failures " << g_decodeFailures
              << ", key-frame requests " << relay.keyFrameRequestsFromA() << std::endl;
    if (g_lossesSeen > 0) {
        EXPECT_GT(relay.keyFrameRequestsFromA(), 0u);
    }
    EXPECT_EQ(g_decodeFailures.load(), 0u);
    EXPECT_EQ(stalledWindows, 0) << decoded.summary();
    // No broken picture: every stamped picture is the frame bob's camera drew, in order.
    EXPECT_EQ(decoded.mismatched(), 0u) << decoded.summary();
    EXPECT_EQ(decoded.backwards(), 0u) << decoded.summary();
    for (const auto& [who, samples] : {std::pair{"alice", &ours}, std::pair{"bob", &theirs}}) {
        const Quarters q = quarterMeans(*samples);
        std::cout << who << " heap in use: second quarter " << q.second << " KiB, last quarter " << q.last
                  << " KiB" << std::endl;
        EXPECT_LE(q.last, q.second * 1.05 + 4096) << who;
    }

    ASSERT_TRUE(call->hangUpCall());
    ASSERT_TRUE(invite(INVITE_EVENT_TERMINATED, 15000));
    EXPECT_TRUE(bob->waitForOutput("bob soak: mismatched 0, backwards 0", 20000)) << bob->output();
    call->setRemoteVideoDisplay(nullptr);
    call->setLocalVideoDisplay(nullptr);
    call.reset();
    bob->stop();
    NgnEngine::getInstance()->getSipService()->unRegisterIdentity();
}

// The other engine of the soak; it runs only when started by it.
TEST(VideoCallSoakPeer, SecondEngine) {
    const char* port = std::getenv(kPeerEnv);
    if (!port) GTEST_SKIP() << "runs only as bob, started by VideoCallSoak";
    sip_test::configureAccount("bob", std::atoi(port));
    sip_test::startHistory();
    ASSERT_TRUE(
        sip_test::useFileAudio(1000, sip_test::homeFile("bob_in.wav"), sip_test::homeFile("bob_out.wav")));
    useVp8();
    std::shared_ptr<NgnAVSession> call;
    bool ended = false;
    auto& center = zavrel::foundation::NotificationCenter::defaultCenter();
    center.addObserver(&call, kNgnInviteEventArgs_Name, [&](const zavrel::foundation::Notification& n) {
        auto args = n.objectAs<NgnInviteEventArgs>();
        if (!args) return;
        auto session = NgnAVSession::getSessionWithId(args->sessionId());
        if (!session) return;
        if (args->eventType() == INVITE_EVENT_INCOMING) {
            call = session;
            session->acceptCall();
        } else if (args->eventType() == INVITE_EVENT_TERMINATED) {
            ended = true;
        }
    });
    sip_test::SipEvents events;
    ASSERT_TRUE(sip_test::registerAndWait(events));
    std::cout << "peer registered" << std::endl;
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return call && call->isVideoWired(); }, 60000));
    sip_test::CallViews views;
    sip_test::DecodedVideoCheck decoded(*call);
    call->setLocalVideoDisplay(views.local);
    call->setRemoteVideoDisplay(views.remote);
    // What he holds, every 5 s, for alice's memory check.
    for (int waited = 0; !ended && waited < 3600; waited += 5) {
        std::cout << "bob heap " << zavrel::test::heapInUseKiB() << " KiB" << std::endl;
        zavrel::test::waitUntil([&] { return ended; }, 5000);
    }
    std::cout << "bob soak: mismatched " << decoded.mismatched() << ", backwards " << decoded.backwards()
              << "; " << decoded.summary() << std::endl;
    call->setRemoteVideoDisplay(nullptr);
    call->setLocalVideoDisplay(nullptr);
    call.reset();
    center.removeObserver(&call);
    zavrel::test::waitUntil([] { return false; }, 120000);
}
