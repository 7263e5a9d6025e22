// The client's audio chain on the file device, through the call's own jitter buffer: mouth-to-ear delay
// that the client adds beyond the jitter buffer's own wait, and CPU time per second of call (with each
// thread's CPU time and wake-ups in the label). Reference in the same run: the bare libraries doing the
// same signal work (unit resampling, Speex echo canceller and noise suppression on the captured audio
// when the denoiser is on, noise suppression on the played audio always, G.711 both ways) on one
// thread, without devices, threads, jitter buffer or network.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "kit/base/tsk_memory.h"
#include "kit/dav/audio/tdav_speex_denoise.h"
#include "kit/dav/codecs/g711/tdav_codec_g711.h"
#include "kit/media/tmedia_codec.h"
#include "kit/media/tmedia_defaults.h"
#include "kit/media/tmedia_denoise.h"
#include "platform/av/VoiceProcessingUnit.h"
#include "tests/fixtures/file_loopback_call.h"
#include "tests/support/audio_signals.h"

#include <speex/speex_resampler.h>

namespace {

void runCall(benchmark::State& state, const char* format, bool denoiser) {
    const zavrel_test::Samples speech = zavrel_test::speechLike(16000, 4.0, 41);
    zavrel::test::FileLoopbackOptions options;
    options.codecFormat = format;
    options.denoiser = denoiser;
    options.seconds = 0.5;
    for (auto _ : state) {
        const auto result =
            zavrel::test::runFileLoopbackCall(speech, 16000, std::filesystem::temp_directory_path(), options);
        if (!result.ok) {
            state.SkipWithError(result.error.c_str());
            return;
        }
        const auto windows = zavrel_test::alignWindows(speech, result.output, 1600, 16000 * 3 / 10);
        const double floor = denoiser ? 0.7 : 0.85;
        const double mouth_to_ear = zavrel_test::medianLag(windows, floor) / 16.0;
        state.counters["mouth_to_ear_ms"] = mouth_to_ear;
        state.counters["jitter_buffer_ms"] = result.jitterBufferDelayMs;
        state.counters["client_added_ms"] = mouth_to_ear - result.jitterBufferDelayMs;
        state.counters["cpu_ms_per_s"] = 1000.0 * result.cpuSeconds / result.callSeconds;
        state.counters["windows_matched"] = zavrel_test::shareAbove(windows, floor);
        state.counters["underruns"] = (double)result.underruns;
        state.SetLabel(result.threadCpu);
    }
}

void BM_FileLoopbackCall_PcmuDenoiser(benchmark::State& state) {
    runCall(state, "0", true);
}
void BM_FileLoopbackCall_Pcma(benchmark::State& state) {
    runCall(state, "8", false);
}

// The reference: one second of 16 kHz audio per iteration through the same signal work on one
// thread. Its time per iteration is its CPU time per second of audio.
void BM_BareAudioChainReference(benchmark::State& state) {
    const bool denoiser = state.range(0) != 0;
    tmedia_codec_plugin_register(tdav_codec_pcmu_plugin_def_t);
    tmedia_denoise_plugin_register(tdav_speex_denoise_plugin_def_t);
    tmedia_codec_t* codec = tmedia_codec_create("0");
    tmedia_defaults_set_echo_supp_enabled(denoiser ? tsk_true : tsk_false);
    tmedia_denoise_t* dn = tmedia_denoise_create();
    tmedia_defaults_set_echo_supp_enabled(tsk_false);
    tmedia_denoise_open(dn, 160, 8000);
    int err = 0;
    SpeexResamplerState* down = speex_resampler_init(1, 16000, 8000, 5, &err);
    SpeexResamplerState* up = speex_resampler_init(1, 8000, 16000, 5, &err);
    const zavrel_test::Samples speech = zavrel_test::speechLike(16000, 1.0, 41);
    int16_t frame[160], played[160] = {}, back[320];
    void* encoded = nullptr;
    tsk_size_t encoded_size = 0;
    void* decoded = nullptr;
    tsk_size_t decoded_size = 0;
    for (auto _ : state) {
        for (size_t pos = 0; pos + 320 <= speech.size(); pos += 320) {
            spx_uint32_t in_len = 320, out_len = 160;
            speex_resampler_process_int(down, 0, &speech[pos], &in_len, frame, &out_len);
            if (denoiser) {
                tsk_bool_t silence = tsk_false;
                tmedia_denoise_echo_playback(dn, played);
                tmedia_denoise_process_record(dn, frame, &silence);
            }
            const tsk_size_t n = codec->plugin->encode(codec, frame, sizeof(frame), &encoded, &encoded_size);
            const tsk_size_t m = codec->plugin->decode(codec, encoded, n, &decoded, &decoded_size, nullptr);
            std::memcpy(played, decoded, std::min<size_t>(m, sizeof(played)));
            tmedia_denoise_process_playback(dn, played); // the consumer denoises what it plays
            in_len = 160;
            out_len = 320;
            speex_resampler_process_int(up, 0, played, &in_len, back, &out_len);
            benchmark::DoNotOptimize(back);
        }
    }
    state.SetLabel("one iteration = one second of audio: its CPU time is the CPU per second of call");
    tsk_free(&encoded);
    tsk_free(&decoded);
    speex_resampler_destroy(down);
    speex_resampler_destroy(up);
    tsk_object_unref(dn);
    tsk_object_unref(codec);
}

// The unit alone on the file device (16 kHz, 10 ms device buffers, 8 kHz both ways as in a G.711 call),
// its callbacks looping the captured audio back: CPU time and wake-ups per second of its two threads
// when the callbacks run once per 20 ms packet time, next to the reference of once per device
// buffer (the argument: the callback period in ms).
void BM_UnitCallbackPeriod(benchmark::State& state) {
    zavrel::test::UnitLoopback loop(3200);
    const std::string out_path = (std::filesystem::temp_directory_path() / "bench_unit_period.wav").string();
    zavrel::av::AudioDeviceConfiguration conf;
    conf.kind = zavrel::av::AudioDeviceKind::File;
    conf.outputFile = out_path;
    conf.fileRate = 16000;
    const double seconds = 3.0;
    for (auto _ : state) {
        zavrel::av::VoiceProcessingUnit unit;
        unit.enableIO(zavrel::av::VoiceProcessingUnit::Input, true);
        unit.enableIO(zavrel::av::VoiceProcessingUnit::Output, true);
        unit.setFormat(zavrel::av::VoiceProcessingUnit::Input, 8000, 1);
        unit.setFormat(zavrel::av::VoiceProcessingUnit::Output, 8000, 1);
        unit.setInputCallback(&zavrel::test::UnitLoopback::input, &loop);
        unit.setRenderCallback(&zavrel::test::UnitLoopback::render, &loop);
        if (unit.initialize(conf, 0.01, state.range(0) / 1000.0) != 0 || unit.start() != 0) {
            state.SkipWithError("the unit did not start");
            return;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const auto usage = zavrel::test::threadUsage();
        unit.stop();
        for (const char* name : {"audio-unit", "audio-device"}) {
            const auto it = usage.find(name);
            if (it == usage.end()) continue;
            state.counters[std::string(name) + "_cpu_ms_per_s"] = it->second.cpuMs / seconds;
            state.counters[std::string(name) + "_wakeups_per_s"] = (double)it->second.wakeups / seconds;
        }
        state.counters["underruns"] = (double)unit.statistics().underruns;
    }
    std::remove(out_path.c_str());
}

} // namespace

BENCHMARK(BM_UnitCallbackPeriod)
    ->Arg(10)
    ->Arg(20)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FileLoopbackCall_PcmuDenoiser)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileLoopbackCall_Pcma)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareAudioChainReference)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
