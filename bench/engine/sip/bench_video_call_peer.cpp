// The callee of the call benchmarks' video rows: an engine showing its call in a window and nothing
// else, so that its peak memory is the engine's and its views' and not the benchmark harness's (no
// Google Benchmark or test framework; Qt Test comes only with the helper that shows its window). It
// registers bob at the kamailio on 127.0.0.1:<ZAVREL_BENCH_VIDEO_PEER_PORT>, offers only the video
// codec of ZAVREL_BENCH_VIDEO_CODEC, sends the synthetic camera and the sound file
// <ZAVREL_BENCH_SOUND_FILE>, shows each call it answers (the remote pictures, 640 x 480 points, above
// the local preview), prints "cap <frame> <us>" for every frame its camera stamps (steady clock) and
// "peer registered" once ready.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/engine/sip/audio_codec_choice.h"
#include "bench/engine/sip/call_peer.h"
#include "bench/engine/sip/event_loop_wait.h"
#include "engine/media/NgnCallVideoPlugins.h"
#include "engine/sip/NgnAVSession.h"
#include "kit/base/tsk_debug.h"
#include "platform/av/SyntheticCamera.h"
#include "tests/engine/sip/accept_incoming_calls.h"
#include "tests/engine/sip/video_call_util.h"
#include "tests/support/test_home.h"

using namespace zavrel::engine;
using namespace zavrel::bench;

namespace {

// Wires the call's pictures to the views once its video session is up.
bool showVideo(const std::shared_ptr<NgnAVSession>& call, const sip_test::CallViews& views) {
    if (!runEventLoopUntil([&] { return call->isVideoWired(); }, 10000, 20)) return false;
    if (auto producer = call->getVideoProducer()) producer->setOrientation(4);
    return call->setLocalVideoDisplay(views.local) && call->setRemoteVideoDisplay(views.remote);
}

int runCallee(int port) {
    configurePeerAccount("bob", port);
    if (!useSoundFileFromEnvironment()) {
        std::printf("bob has no sound file (%s)\n", kSoundFileEnv);
        return 1;
    }
    sip_test::useSyntheticVideo();
    if (const char* codec = std::getenv("ZAVREL_BENCH_VIDEO_CODEC")) useOnlyVideoCodec(codec);
    zavrel::av::setSyntheticFrameObserver([](uint64_t index, int64_t us) {
        std::printf("cap %llu %lld\n", static_cast<unsigned long long>(index), static_cast<long long>(us));
        std::fflush(stdout);
    });
    sip_test::AcceptIncomingCalls answerer;
    if (!registerPeer()) return 1;
    // One call at a time until the benchmark ends this process.
    for (;;) {
        if (!runEventLoopUntil([&] { return answerer.taken != nullptr; }, 600000)) return 0;
        auto call = answerer.taken;
        sip_test::CallViews views;
        showVideo(call, views);
        // Looked at once a second: the callee's main thread sleeps through the call as an application's
        // does (checks every 50 ms were 20 wake-ups a second, about a tenth of an audio call's CPU).
        runEventLoopUntil([&] { return call->getState() == INVITE_STATE_TERMINATED; }, 600000, 1000);
        call->setRemoteVideoDisplay(nullptr);
        call->setLocalVideoDisplay(nullptr);
        answerer.taken.reset();
    }
}

} // namespace

int main(int argc, char** argv) {
    const char* port = std::getenv("ZAVREL_BENCH_VIDEO_PEER_PORT");
    if (!port) {
        std::fprintf(stderr, "usage: ZAVREL_BENCH_VIDEO_PEER_PORT=<kamailio port> %s\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!std::getenv("ZAVREL_BENCH_LOG")) tsk_debug_set_level(TSK_DEBUG_LEVEL_ERROR);
    const std::string home = zavrel::test::makeFreshHome();
    int rc = 0;
    {
        QApplication app(argc, argv);
        rc = runCallee(std::atoi(port));
    }
    zavrel::test::removeTree(home);
    return rc;
}
