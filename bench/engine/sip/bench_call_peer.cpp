// The callee of the call benchmarks' audio rows: an engine and nothing else, so that its peak memory is
// the engine's and not the benchmark harness's (no Google Benchmark, Qt Test, test framework or widget
// application: an engine answering an audio call creates no widget, so a QCoreApplication runs it). It
// registers bob at the kamailio on 127.0.0.1:<ZAVREL_BENCH_PEER_PORT>, sends the calls' speech from the file
// audio device (the file <ZAVREL_BENCH_SOUND_FILE>, as long as a measured call, held in memory as baresip's
// file source holds it; nothing heard is recorded), answers every call and prints "peer registered" once
// ready. With ZAVREL_BENCH_SETUP set it prints "heard <n> <us>" (steady clock) when it first
// received RTP of its n-th call.
// `--floor`: the same program doing nothing but run an empty QCoreApplication (it prints "peer
// registered" too), the floor of what any engine process linked as this one holds.
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/engine/sip/audio_codec_choice.h"
#include "bench/engine/sip/call_peer.h"
#include "bench/engine/sip/event_loop_wait.h"
#include "engine/sip/NgnAVSession.h"
#include "kit/base/tsk_debug.h"
#include "kit/bindings/MediaSessionMgr.h"
#include "tests/engine/sip/accept_incoming_calls.h"
#include "tests/support/test_home.h"

using namespace zavrel::engine;
using namespace zavrel::bench;

namespace {

int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int lastHeardSeq(NgnAVSession& call) {
    MediaSessionMgr* mgr = call.getMediaSessionMgr();
    return mgr ? mgr->sessionGetInt32(twrap_media_audio, "last_receive_seq") : 0;
}

// Takes each call as it comes (the previous one may still be closing) and prints when it first heard it.
int answerForSetup(sip_test::AcceptIncomingCalls& answerer) {
    std::vector<std::shared_ptr<NgnAVSession>> calls;
    for (int n = 1;; ++n) {
        if (!spinEventLoopUntil(
                [&] { return answerer.taken && (calls.empty() || answerer.taken != calls.back()); }, 600000))
            return 0;
        calls.push_back(answerer.taken);
        NgnAVSession& call = *calls.back();
        if (spinEventLoopUntil([&] { return lastHeardSeq(call) > 0; }, 15000))
            std::printf("heard %d %lld\n", n, static_cast<long long>(nowUs()));
        std::fflush(stdout);
        calls.erase(std::remove_if(calls.begin(), calls.end() - 1,
                                   [](const auto& c) { return c->getState() == INVITE_STATE_TERMINATED; }),
                    calls.end() - 1);
    }
}

int runPeer(int port) {
    configurePeerAccount("bob", port);
    if (!useSoundFileFromEnvironment()) {
        std::printf("bob has no sound file (ZAVREL_BENCH_SOUND_FILE)\n");
        return 1;
    }
    if (const char* codec = std::getenv("ZAVREL_BENCH_AUDIO_CODEC")) useOnlyAudioCodec(codec);
    sip_test::AcceptIncomingCalls answerer;
    if (!registerPeer()) return 1;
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
    const int rc = runPeer(std::atoi(port));
    zavrel::test::removeTree(home);
    return rc;
}
