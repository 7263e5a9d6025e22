/*
 * Drives the Speex denoiser plugin through the generic tmedia_denoise calls, from the settings it
 * opens with to the echo it removes from synthetic speech. The fixture registers the plugin, and
 * create() writes the process-wide defaults before it makes the denoiser, which has to be opened
 * with a frame size and a rate before it handles audio. run() then feeds the capture path, and the
 * signal tests measure level, lag or signal-to-noise ratio after a settling time. TearDown undoes
 * the registration and resets the defaults, since both outlive a single test.
 */
#include <gtest/gtest.h>
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <cstring>

#include "kit/dav/audio/tdav_speex_denoise.h"
#include "kit/media/tmedia_defaults.h"
#include "tests/kit/base/log_capture.h"
#include "tests/support/audio_signals.h"

using namespace zavrel_test;

namespace {

// All features are off unless named, so {.echo = true} tests the canceller alone. That matters
// because noise suppression is on in the defaults that TearDown restores.
struct DenoiseSettings {
    bool echo = false, noise = false, agc = false, vad = false;
};

// The fixture owns one denoiser at a time. A test should call create() once, because a second call
// would overwrite the pointer that TearDown frees.
class SpeexDenoiseTest : public ::testing::Test {
protected:
    void SetUp() override { tmedia_denoise_plugin_register(tdav_speex_denoise_plugin_def_t); }
    void TearDown() override {
        TSK_OBJECT_SAFE_FREE(denoise_);
        // Other tests of this binary run calls that would pick the registered denoiser up.
        tmedia_denoise_plugin_unregister(tdav_speex_denoise_plugin_def_t);
        // Fixed values, not the ones found at the start: noise suppression on, the other three
        // off.
        tmedia_defaults_set_echo_supp_enabled(tsk_false);
        tmedia_defaults_set_noise_supp_enabled(tsk_true);
        tmedia_defaults_set_agc_enabled(tsk_false);
        tmedia_defaults_set_vad_enabled(tsk_false);
    }

    // Writes all four defaults first, so nothing from outside the test leaks in. The denoiser is
    // returned unopened, which lets a test change its fields before opening it. The result is
    // denoise_ under another type and must not be freed by the caller.
    tdav_speex_denoise_t* create(const DenoiseSettings& s) {
        tmedia_defaults_set_echo_supp_enabled(s.echo);
        tmedia_defaults_set_noise_supp_enabled(s.noise);
        tmedia_defaults_set_agc_enabled(s.agc);
        tmedia_defaults_set_vad_enabled(s.vad);
        denoise_ = tmedia_denoise_create();
        return reinterpret_cast<tdav_speex_denoise_t*>(denoise_);
    }

    // Runs the capture path frame by frame: far-end frame to the canceller, then the near-end frame.
    Samples run(const Samples& far, const Samples& near, uint32_t frame) {
        // Takes whole frames; a shorter rest at the end stays zero in the output. The far signal
        // must be at least as long as the near one, since both are read at the same position.
        Samples out(near.size());
        for (size_t pos = 0; pos + frame <= near.size(); pos += frame) {
            tmedia_denoise_echo_playback(denoise_, &far[pos]);
            // Processing works in place, so the frame is copied to the output first and the input
            // stays intact for comparison.
            std::memcpy(&out[pos], &near[pos], frame * sizeof(int16_t));
            tsk_bool_t silence = tsk_false;
            EXPECT_EQ(tmedia_denoise_process_record(denoise_, &out[pos], &silence), 0);
        }
        return out;
    }

    tmedia_denoise_t* denoise_ = nullptr;
};

TEST_F(SpeexDenoiseTest, NoiseSuppressionOnlyConfiguresBothDirectionsAndNeverFlagsSilence) {
    tdav_speex_denoise_t* dn = create({.noise = true});
    ASSERT_NE(dn, nullptr);
    // Set between create() and open, because opening is what hands the level to the Speex states.
    dn->__denoise__.noise_supp_level = -30;
    ASSERT_EQ(tmedia_denoise_open(denoise_, 160, 8000), 0);
    EXPECT_EQ(dn->echo_state, nullptr);
    EXPECT_EQ(dn->echo_output_frame, nullptr);
    // The recording and the playback direction have a state of their own, and both must have
    // received the settings.
    for (SpeexPreprocessState* st : {dn->preprocess_state_record, dn->preprocess_state_playback}) {
        ASSERT_NE(st, nullptr);
        spx_int32_t denoise = 0, level = 0;
        speex_preprocess_ctl(st, SPEEX_PREPROCESS_GET_DENOISE, &denoise);
        speex_preprocess_ctl(st, SPEEX_PREPROCESS_GET_NOISE_SUPPRESS, &level);
        EXPECT_EQ(denoise, 1);
        EXPECT_EQ(level, -30);
    }
    // These start at 1 so that the zeros expected below must have come from the library.
    spx_int32_t agc = 1, vad = 1;
    float agc_level = 0;
    speex_preprocess_ctl(dn->preprocess_state_record, SPEEX_PREPROCESS_GET_AGC, &agc);
    speex_preprocess_ctl(dn->preprocess_state_record, SPEEX_PREPROCESS_GET_AGC_LEVEL, &agc_level);
    speex_preprocess_ctl(dn->preprocess_state_record, SPEEX_PREPROCESS_GET_VAD, &vad);
    EXPECT_EQ(agc, 0);
    EXPECT_FLOAT_EQ(agc_level, 8000.0f);
    EXPECT_EQ(vad, 0);

    // Digital silence is the input most likely to raise the flag. With voice detection off it must
    // stay down for all 20 frames.
    Samples silence(160, 0);
    for (int i = 0; i < 20; ++i) {
        tsk_bool_t flag = tsk_false;
        ASSERT_EQ(tmedia_denoise_process_record(denoise_, silence.data(), &flag), 0);
        EXPECT_FALSE(flag);
    }
}

TEST_F(SpeexDenoiseTest, VoiceDetectionFlagsSilenceButNotSpeech) {
    create({.noise = true, .vad = true});
    ASSERT_EQ(tmedia_denoise_open(denoise_, 160, 8000), 0);
    Samples quiet(160 * 50, 0);
    int flagged = 0;
    for (size_t pos = 0; pos < quiet.size(); pos += 160) {
        tsk_bool_t flag = tsk_false;
        tmedia_denoise_process_record(denoise_, &quiet[pos], &flag);
        flagged += flag ? 1 : 0;
    }
    // The second of silence is 50 frames; up to nine may pass unflagged while the detector
    // settles.
    EXPECT_GT(flagged, 40);
}

TEST_F(SpeexDenoiseTest, EchoSuppressionLogsLibraryLevelsThenMinusSixty) {
    // Capturing starts before create() and open, because the lines looked for are written while
    // the canceller is set up.
    kitbase_test::LogCapture log;
    tdav_speex_denoise_t* dn = create({.echo = true});
    ASSERT_EQ(tmedia_denoise_open(denoise_, 160, 8000), 0);
    ASSERT_NE(dn->echo_state, nullptr);
    ASSERT_NE(dn->echo_output_frame, nullptr);
    bool init = false, old_levels = false, new_levels = false;
    for (const std::string& line : log.lines(TSK_DEBUG_LEVEL_INFO)) {
        // The filter length of 3200 is the default tail of 20 frames times 160 samples, or 400 ms
        // at 8 kHz.
        init |=
            line.find("Init Aec frame_size[320] filter_length[3200] SampleRate[8000]") != std::string::npos;
        // The first pair of levels is what Speex starts with, read before the plugin replaces both
        // with -60.
        old_levels |=
            line.find("AEC echo_supp level [-40] echo_supp_active level[-15] ") != std::string::npos;
        new_levels |=
            line.find("New aec echo_supp level [-60] echo_supp_active level[-60] ") != std::string::npos;
    }
    EXPECT_TRUE(init);
    EXPECT_TRUE(old_levels);
    EXPECT_TRUE(new_levels);
    spx_int32_t rate = 0;
    speex_echo_ctl(dn->echo_state, SPEEX_ECHO_GET_SAMPLING_RATE, &rate);
    EXPECT_EQ(rate, 8000);
}

TEST_F(SpeexDenoiseTest, EchoTailIsIgnoredAndOtherKeysRefused) {
    create({});
    // The value differs from the default of 20, so a setter that stored it would show. The key is
    // accepted with 0 and has no effect, whereas an unknown one gives -1.
    int32_t tail = 500;
    tmedia_param_t* p = tmedia_param_create(tmedia_pat_set, tmedia_audio, tmedia_ppt_session,
                                            tmedia_pvt_int32, "echo-tail", &tail);
    tmedia_param_t* other = tmedia_param_create(tmedia_pat_set, tmedia_audio, tmedia_ppt_session,
                                                tmedia_pvt_int32, "echo-supp", &tail);
    EXPECT_EQ(tmedia_denoise_set(denoise_, p), 0);
    EXPECT_EQ(denoise_->echo_tail, 20);
    EXPECT_EQ(tmedia_denoise_set(denoise_, other), -1);
    tsk_object_unref(p);
    tsk_object_unref(other);
}

TEST_F(SpeexDenoiseTest, CloseReleasesStatesAndReopenBuildsThemAgain) {
    tdav_speex_denoise_t* dn = create({.echo = true, .noise = true});
    ASSERT_EQ(tmedia_denoise_open(denoise_, 320, 16000), 0);
    ASSERT_EQ(tmedia_denoise_close(denoise_), 0);
    // Close must clear the pointers as well as release the states, since a later open or the final
    // free would otherwise meet stale ones.
    EXPECT_EQ(dn->preprocess_state_record, nullptr);
    EXPECT_EQ(dn->preprocess_state_playback, nullptr);
    EXPECT_EQ(dn->echo_state, nullptr);
    EXPECT_EQ(dn->echo_output_frame, nullptr);
    ASSERT_EQ(tmedia_denoise_open(denoise_, 320, 16000), 0);
    EXPECT_NE(dn->preprocess_state_record, nullptr);
    EXPECT_NE(dn->echo_state, nullptr);
}

TEST(SpeexDenoiseFilter, TailCountsFramesSoTheDefaultReachesFourHundredMilliseconds) {
    struct Row {
        int32_t tail;
        uint32_t frame, rate, expected_ms;
    } rows[] = {{20, 160, 8000, 400}, {20, 320, 16000, 400}, {20, 640, 32000, 400}, {10, 960, 48000, 200}};
    for (const Row& r : rows) {
        // Turns the length in samples into milliseconds, multiplying first to keep the integer
        // division exact: 20 * 160 is 3200 samples, times 1000 / 8000 is 400 ms. The last row
        // gives 9600 samples, 200 ms at 48 kHz.
        EXPECT_EQ(tdav_speex_denoise_filter_length(r.tail, r.frame) * 1000 / r.rate, r.expected_ms) << r.rate;
    }
    // A tail of zero still gives a filter of one frame, not an empty one.
    EXPECT_EQ(tdav_speex_denoise_filter_length(0, 160), 160u);
}

// Each direction delays the call's audio by the Speex block (its overlap-add), not by the call's frame:
// 20 ms frames play 10 ms late, not 20.
struct DelayCase {
    // The frame and the block are counted in samples, the rate in samples a second.
    uint32_t frame, rate, expected_block;
};
class SpeexDenoiseDelayTest : public SpeexDenoiseTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(SpeexDenoiseDelayTest, EachDirectionDelaysByOneBlockOfAtMostTenMilliseconds) {
    const DelayCase c = GetParam();
    EXPECT_EQ(tdav_speex_denoise_block_size(c.frame, c.rate), c.expected_block);
    tdav_speex_denoise_t* dn = create({.echo = true, .noise = true});
    ASSERT_EQ(tmedia_denoise_open(denoise_, c.frame, c.rate), 0);
    EXPECT_EQ(dn->block_size, c.expected_block);
    const Samples speech = speechLike(c.rate, 3.0, 5);
    const Samples silence(speech.size(), 0);
    // The far end is silent, so the canceller has no echo to remove and what remains is the delay
    // of the path. Playback is processed in place on a copy of the same speech.
    Samples recorded = run(silence, speech, c.frame), played = speech;
    for (size_t pos = 0; pos + c.frame <= played.size(); pos += c.frame)
        ASSERT_EQ(tmedia_denoise_process_playback(denoise_, &played[pos]), 0);
    // The middle one of the three seconds is compared, after the filters have settled.
    const size_t from = c.rate, to = c.rate * 2;
    const Samples in(speech.begin() + from, speech.begin() + to);
    for (const Samples* out : {&recorded, &played}) {
        // The search reaches two whole frames, so a delay of a full call frame would be found and
        // fail the check below.
        const Alignment al = align(in, Samples(out->begin() + from, out->begin() + to), c.frame * 2);
        // The echo canceller's input filter shifts the captured audio by a sample or so.
        EXPECT_NEAR(al.lag, (long)c.expected_block, 2) << (out == &played ? "playback" : "record");
        EXPECT_GT(al.correlation, 0.8);
    }
}

// The block is at most 10 ms and fits a whole number of times into the frame: a frame of 240 at 8
// kHz is three blocks of 80, and a frame of 80 is one.
INSTANTIATE_TEST_SUITE_P(FramesAndRates, SpeexDenoiseDelayTest,
                         ::testing::Values(DelayCase{160, 8000, 80}, DelayCase{320, 16000, 160},
                                           DelayCase{240, 8000, 80}, DelayCase{80, 8000, 80},
                                           DelayCase{960, 48000, 480}, DelayCase{640, 32000, 320}));

// The echo canceller with a synthetic echo path: far-end speech delayed by 50-200 ms through a short
// room response, attenuated, as the only near-end signal. After convergence the
// captured echo must be at least 15 dB weaker (the
// canceller needs about 6 s of speech to converge on a 400 ms filter).
struct EchoCase {
    uint32_t rate;
    uint32_t delay_ms;
    double gain;
};
class SpeexEchoTest : public SpeexDenoiseTest, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(SpeexEchoTest, RemovesSyntheticEchoByAtLeastFifteenDecibels) {
    const EchoCase c = GetParam();
    // Fifty frames a second, so the frame is 20 ms at any of the rates.
    const uint32_t frame = c.rate / 50;
    create({.echo = true});
    ASSERT_EQ(tmedia_denoise_open(denoise_, frame, c.rate), 0);
    const Samples far = speechLike(c.rate, 12.0, 7);
    // The delay is converted to samples, 400 for 50 ms at 8 kHz. The longest one, 200 ms, lies
    // well within the 400 ms filter.
    const Samples near = echoOf(far, c.rate * c.delay_ms / 1000, c.gain);
    const Samples out = run(far, near, frame);
    const size_t from = c.rate * 6, to = c.rate * 12;
    // Both levels are in decibels, so their difference is the ratio of the powers; 15 dB means
    // about a thirtieth of the echo power is left.
    const double removed = powerDb(near, from, to) - powerDb(out, from, to);
    RecordProperty("echo_removed_db", std::to_string(removed));
    std::printf("rate %u delay %u ms gain %.2f: echo removed %.1f dB\n", c.rate, c.delay_ms, c.gain, removed);
    EXPECT_GE(removed, 15.0);
}

INSTANTIATE_TEST_SUITE_P(DelaysAndRates, SpeexEchoTest,
                         ::testing::Values(EchoCase{8000, 50, 0.5}, EchoCase{8000, 120, 0.7},
                                           EchoCase{8000, 200, 0.4}, EchoCase{16000, 50, 0.5},
                                           EchoCase{16000, 200, 0.6}, EchoCase{32000, 150, 0.5}));

// Double talk: after the canceller has converged on far-end speech alone, the near-end talker speaks
// over the echo. The near-end speech must come through (not be suppressed with the echo).
TEST_F(SpeexDenoiseTest, DoubleTalkKeepsTheNearEndSpeech) {
    const uint32_t rate = 16000, frame = 320;
    create({.echo = true});
    ASSERT_EQ(tmedia_denoise_open(denoise_, frame, rate), 0);
    // The two voices use different seeds, so the canceller cannot take the talker for an echo of
    // the far end.
    const Samples far = speechLike(rate, 12.0, 11);
    Samples talker = speechLike(rate, 12.0, 23, 9000.0);
    std::fill(talker.begin(), talker.begin() + rate * 7, 0); // the near end is silent for 7 s
    const Samples echo = echoOf(far, rate * 100 / 1000, 0.5);
    const Samples out = run(far, mix(echo, talker), frame);

    // The window opens one second after the talker starts, which leaves out the onset.
    const size_t from = rate * 8, to = rate * 12;
    // Level alone does not tell speech from leftover echo, so the signal-to-noise ratio below is
    // checked as well.
    const double kept = powerDb(out, from, to) - powerDb(talker, from, to);
    // The preprocessor delays its output by up to a frame; compare at the measured lag.
    const Alignment al = align(Samples(talker.begin() + from, talker.begin() + to),
                               Samples(out.begin() + from, out.begin() + to), frame * 2);
    // The window ends two frames early because the output is read at a lag of up to that much, and
    // 12 s is the end of the signals.
    const double snr = snrDb(talker, out, al.lag, from, to - frame * 2);
    std::printf(
        "double talk: near-end level change %.1f dB, near-end SNR in the output %.1f dB (echo at %.1f dB)\n",
        kept, snr, powerDb(echo, from, to) - powerDb(talker, from, to));
    // At -6 dB the speech would have half its amplitude left.
    EXPECT_GT(kept, -6.0);
    EXPECT_GT(snr, 5.0);
}

} // namespace
