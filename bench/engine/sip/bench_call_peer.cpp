// The callee of the call benchmarks' audio rows: an engine and nothing else, so that its peak memory is
// the engine's and not the benchmark harness's (no Google Benchmark, Qt Test, test framework or widget
// application: an engine answering an audio call creates no widget, so a QCoreApplication runs it). It
// registers bob at the kamailio on 127.0.0.1:<ZAVREL_BENCH_PEER_PORT>, sends a 1 kHz tone from the file
// audio device (as long as a measured call: the device holds its input file in memory, where baresip's
// tone source computes its samples; nothing heard is recorded), answers every call and prints "peer
// registered" once ready. With ZAVREL_BENCH_SETUP set it prints "heard <n> <us>" (steady clock) when it first
// received RTP of its n-th call.
// `--floor`: the same program doing nothing but run an empty QCoreApplication (it prints "peer
// registered" too), the floor of what any engine process linked as this one holds.
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/engine/sip/audio_codec_choice.h"
#include "bench/engine/sip/event_loop_wait.h"
#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnAVSession.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "kit/base/tsk_debug.h"
#include "kit/bindings/MediaSessionMgr.h"
#include "kit/dav/audio/tdav_wav.h"
#include "platform/av/AudioDevice.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/audio_signals.h"
#include "tests/support/test_home.h"

using namespace zavrel::engine;
using zavrel::bench::runEventLoopUntil;

namespace {

int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Turns the event loop until cond holds or timeoutMs passed, looking every 100 us between turns: a
// set-up moment must not wait for a timer. (The benchmark's own support library links Google
// Benchmark, which this program leaves out.)
bool spinUntil(const std::function<bool()>& cond, int timeoutMs) {
    const int64_t until = nowUs() + int64_t(timeoutMs) * 1000;
    while (!cond()) {
        if (nowUs() >= until) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(100);
    }
    return true;
}

// bob at the local kamailio over UDP, as a user would type the account.
void configureBob(int port) {
    auto config = NgnEngine::getInstance()->getConfigurationService();
    const std::string domain = "127.0.0.1:" + std::to_string(port);
    for (const auto& [key, value] : {std::pair<const char*, std::string>{"NETWORK_REALM", domain},
                                     {"IDENTITY_IMPI", "bob"},
                                     {"IDENTITY_IMPU_2", "sip:bob@" + domain},
                                     {"IDENTITY_PASSWORD", "secret"},
                                     {"NETWORK_PCSCF_HOST_2", "127.0.0.1"},
                                     {"NETWORK_TRANSPORT", "udp"},
                                     {"NETWORK_IP_VERSION", "ipv4"}})
        config->setStringWithKey(key, value);
    config->setIntWithKey("NETWORK_PCSCF_PORT", port);
    for (const char* key : {"NATT_USE_STUN", "NETWORK_USE_SIGBBQ", "NETWORK_USE_SIGCOMP"})
        config->setBoolWithKey(key, false);
}

// The file audio device: a 1 kHz tone in for the warm-up and the measured part of a call
// (ZAVREL_BENCH_CALL_SECONDS, 10 by default) with a margin, silence after; no output file.
bool useToneFile(const std::string& home) {
    const char* measured = std::getenv("ZAVREL_BENCH_CALL_SECONDS");
    const int seconds = (measured && std::atoi(measured) > 0 ? std::atoi(measured) : 10) + 5;
    tdav_wav_pcm pcm;
    pcm.rate = 16000;
    pcm.samples = zavrel_test::sine(pcm.rate, seconds, 1000, 8000);
    const std::string in = home + "/bob_in.wav";
    zavrel::av::AudioDeviceConfiguration c;
    if (!tdav_wav_write(in, pcm) || !zavrel::av::AudioDeviceConfiguration::parse("file:" + in, c))
        return false;
    zavrel::av::AudioDeviceConfiguration::setCurrent(c);
    return true;
}

// Answers every incoming call; the latest is `taken`.
struct Answerer {
    std::shared_ptr<NgnAVSession> taken;
    Answerer() {
        zavrel::foundation::NotificationCenter::defaultCenter().addObserver(
            this, kNgnInviteEventArgs_Name, [this](const zavrel::foundation::Notification& n) {
                auto args = n.objectAs<NgnInviteEventArgs>();
                if (!args || args->eventType() != INVITE_EVENT_INCOMING) return;
                taken = NgnAVSession::getSessionWithId(args->sessionId());
                if (taken) taken->acceptCall();
            });
    }
    ~Answerer() { zavrel::foundation::NotificationCenter::defaultCenter().removeObserver(this); }
    Answerer(const Answerer&) = delete;
    Answerer& operator=(const Answerer&) = delete;
};

int lastHeardSeq(NgnAVSession& call) {
    MediaSessionMgr* mgr = call.getMediaSessionMgr();
    return mgr ? mgr->sessionGetInt32(twrap_media_audio, "last_receive_seq") : 0;
}

// Takes each call as it comes (the previous one may still be closing) and prints when it first heard it.
int answerForSetup(Answerer& answerer) {
    std::vector<std::shared_ptr<NgnAVSession>> calls;
    for (int n = 1;; ++n) {
        if (!spinUntil([&] { return answerer.taken && (calls.empty() || answerer.taken != calls.back()); },
                       600000))
            return 0;
        calls.push_back(answerer.taken);
        NgnAVSession& call = *calls.back();
        if (spinUntil([&] { return lastHeardSeq(call) > 0; }, 15000))
            std::printf("heard %d %lld\n", n, static_cast<long long>(nowUs()));
        std::fflush(stdout);
        calls.erase(std::remove_if(calls.begin(), calls.end() - 1,
                                   [](const auto& c) { return c->getState() == INVITE_STATE_TERMINATED; }),
                    calls.end() - 1);
    }
}

int runPeer(int port, const std::string& home) {
    configureBob(port);
    if (!useToneFile(home)) {
        std::printf("bob's tone file could not be written in %s\n", home.c_str());
        return 1;
    }
    if (const char* codec = std::getenv("ZAVREL_BENCH_AUDIO_CODEC")) zavrel::bench::useOnlyAudioCodec(codec);
    Answerer answerer;
    auto sip = NgnEngine::getInstance()->getSipService();
    if (sip->registerIdentity() != 1 || !runEventLoopUntil([&] { return sip->isRegistered(); }, 15000, 20)) {
        std::printf("bob did not register\n");
        return 1;
    }
    std::printf("peer registered\n");
    std::fflush(stdout);
    if (std::getenv("ZAVREL_BENCH_SETUP")) return answerForSetup(answerer);
    // One call at a time until the benchmark ends this process; looked at once a second, so the main
    // thread sleeps through the call as an application's does.
    for (;;) {
        if (!runEventLoopUntil([&] { return answerer.taken != nullptr; }, 600000, 50)) return 0;
        auto call = answerer.taken;
        runEventLoopUntil([&] { return call->getState() == INVITE_STATE_TERMINATED; }, 600000, 1000);
        answerer.taken.reset();
    }
}

} // namespace

int main(int argc, char** argv) {
    const bool floor = argc > 1 && std::strcmp(argv[1], "--floor") == 0;
    const char* port = std::getenv("ZAVREL_BENCH_PEER_PORT");
    if (!floor && !port) {
        std::fprintf(stderr, "usage: ZAVREL_BENCH_PEER_PORT=<kamailio port> %s | %s --floor\n", argv[0],
                     argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    if (floor) {
        std::printf("peer registered\n");
        std::fflush(stdout);
        return app.exec();
    }
    if (!std::getenv("ZAVREL_BENCH_LOG")) tsk_debug_set_level(TSK_DEBUG_LEVEL_ERROR);
    const std::string home = zavrel::test::makeFreshHome();
    const int rc = runPeer(std::atoi(port), home);
    zavrel::test::removeTree(home);
    return rc;
}
