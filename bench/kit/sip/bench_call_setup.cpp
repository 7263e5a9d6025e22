// Call set-up on loopback through kamailio between two of our stacks with real audio sessions (PCMU, the
// WAV producer and consumer, the NETEQ jitter buffer): from the caller's INVITE until each side has
// received the other's first RTP packet of audio. In the same run, the same moments between two baresip
// instances (the reference), each sending silence from a file as ours do. Each call is hung up and the next
// one placed as soon as the callee's media stopped: the ended dialogs' timers run on meanwhile, as a user's
// next call would not wait for them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

#include "bench/support/call_setup.h"
#include "kit/base/tsk_debug.h"
#include "kit/dav/audio/tdav_neteq_jitterbuffer.h"
#include "kit/dav/audio/tdav_session_audio.h"
#include "kit/dav/audio/tdav_wav.h"
#include "kit/dav/audio/tdav_wav_plugins.h"
#include "kit/dav/codecs/dtmf/tdav_codec_dtmf.h"
#include "kit/dav/codecs/g711/tdav_codec_g711.h"
#include "kit/media/tmedia_session_ghost.h"
#include "kit/sip/tsip.h"
#include "tests/kit/sip/call_test_util.h"
#include "tests/support/peer_process.h"
#include "tests/support/peers.h"

using namespace sip_test;
using zavrel::bench::nowUs;
using zavrel::bench::spinUntil;
using zavrel::test::PeerProcess;

namespace {

std::unique_ptr<PeerProcess> gKamailio;
double gOursSetupMs = -1; // both sides' median of our row, for the ratio in baresip's

// The audio plugins of a call, as start-up registers them, with the WAV device in place of the sound
// card (silence in: the first packets are what is measured, not what they carry).
void registerAudioCallPlugins() {
    tmedia_session_plugin_register(tmedia_session_ghost_plugin_def_t);
    tmedia_session_plugin_register(tdav_session_audio_plugin_def_t);
    tmedia_codec_plugin_register(tdav_codec_pcmu_plugin_def_t);
    tmedia_codec_plugin_register(tdav_codec_dtmf_plugin_def_t);
    tmedia_producer_plugin_register(tdav_producer_wav_plugin_def_t);
    tmedia_consumer_plugin_register(tdav_consumer_wav_plugin_def_t);
    tmedia_jitterbuffer_plugin_register(tdav_neteq_jitterbuffer_plugin_def_t);
}

// Whether the call's audio session received an RTP packet: the last sequence number it noted is 0 until
// the first (as the engine reads it).
bool heard(const tsip_ssession_t* call) {
    tmedia_session_mgr_t* mgr = tsip_session_get_mediamgr(call);
    if (!mgr) return false;
    int32_t seq = 0;
    tmedia_session_mgr_get(mgr, TMEDIA_SESSION_GET_INT32(tmedia_audio, "last_receive_seq", &seq),
                           TMEDIA_PARAM_NULL);
    tsk_object_unref(mgr);
    return seq > 0;
}

// The n-th (from 1) call the agent took; null before it came.
tsip_ref<tsip_ssession_t> takenCall(call_agent& agent, size_t n) {
    std::lock_guard<std::mutex> lock(agent.mutex);
    return agent.calls_in.size() >= n ? agent.calls_in[n - 1] : tsip_ref<tsip_ssession_t>();
}

bool isDialogEnd(const recorded_event& e, tsip_ssession_id_t id) {
    return e.type == tsip_event_dialog && (e.code == 902 || e.code == 903) && e.session_id == id;
}

void BM_CallSetup_Zavrel(benchmark::State& state) {
    registerAudioCallPlugins();
    const int kport = gKamailio->port();
    const std::string domain = "127.0.0.1:" + std::to_string(kport);
    call_agent alice, carol;
    if (!alice.start("alice", zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Udp), "127.0.0.1",
                     kport) ||
        !alice.register_now() ||
        !carol.start("carol", zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Udp), "127.0.0.1",
                     kport) ||
        !carol.register_now()) {
        state.SkipWithError("registration failed");
        return;
    }
    carol.auto_answer = true;
    double load[1] = {-1};
    getloadavg(load, 1);
    zavrel::bench::SetupFigures figures;
    std::vector<tsip_ref<tsip_ssession_t>> ended; // hung up, their dialogs' timers still running
    size_t n = 0;
    for (auto _ : state) {
        ++n;
        const int64_t t0 = nowUs();
        auto call = alice.call("sip:carol@" + domain);
        tsip_ref<tsip_ssession_t> taken;
        int64_t aliceUs = -1, carolUs = -1;
        const bool both = call && spinUntil(
                                      [&] {
                                          if (aliceUs < 0 && heard(call.get())) aliceUs = nowUs();
                                          if (!taken) taken = takenCall(carol, n);
                                          if (carolUs < 0 && taken && heard(taken.get())) carolUs = nowUs();
                                          return aliceUs >= 0 && carolUs >= 0;
                                      },
                                      15000);
        if (!both) {
            state.SkipWithError("the call's media did not start on both sides");
            break;
        }
        const double a = double(aliceUs - t0) / 1000, c = double(carolUs - t0) / 1000;
        figures.add(a, c);
        state.SetIterationTime(std::max(a, c) / 1000);
        // The next call needs only this one's media gone: the callee's dialog ends (its media stops) when
        // the BYE came; the caller's closing transaction keeps its timers.
        tsip_api_invite_send_bye(call.get(), TSIP_ACTION_SET_NULL());
        const tsip_ssession_id_t id = tsip_ssession_get_id(taken.get());
        carol.log.wait_for([id](const recorded_event& e) { return isDialogEnd(e, id); }, 5000);
        ended.push_back(std::move(call));
    }
    figures.report(state, load[0]);
    gOursSetupMs = figures.bothMedianMs();
    alice.stop();
    carol.stop();
}
BENCHMARK(BM_CallSetup_Zavrel)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_CallSetup_Baresip(benchmark::State& state) {
    // Ours send the WAV producer's silence: baresip's sides read a file of silence.
    char dir[] = "/tmp/zavrel-setup.XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no folder for the sound file");
        return;
    }
    const std::string silence = std::string(dir) + "/silence.wav";
    tdav_wav_pcm pcm;
    pcm.rate = 8000;
    pcm.samples.assign(size_t(pcm.rate) * 60, 0);
    if (!tdav_wav_write(silence, pcm)) {
        state.SkipWithError("the sound file could not be written");
        return;
    }
    zavrel::bench::runBaresipCallSetup(state, gKamailio->port(), "kit", gOursSetupMs,
                                       {silence, silence, pcm.rate});
    std::remove(silence.c_str());
    rmdir(dir);
}
BENCHMARK(BM_CallSetup_Baresip)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Errors only: the stacks' logs would bury the figures.
    tsk_debug_set_level(TSK_DEBUG_LEVEL_ERROR);
    benchmark::Initialize(&argc, argv);
    std::string error;
    gKamailio = PeerProcess::start(zavrel::test::peers::kamailio(), &error);
    if (!gKamailio) {
        std::fprintf(stderr, "kamailio: %s\n", error.c_str());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    gKamailio->stop();
    return 0;
}
