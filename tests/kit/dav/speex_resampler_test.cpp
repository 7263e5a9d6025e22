/*
 * Checks the Speex resampler plugin through the generic tmedia_resampler calls: open with two
 * rates and a frame length, process one frame at a time, close. Each test builds its own
 * Resampler, which registers the plugin and owns one instance, and opens it before processing.
 * Expected results come from frame arithmetic and from measuring a tone before and after
 * conversion. The plugin's own struct is read where the generic calls show too little.
 */
#include <gtest/gtest.h>
#include <speex/speex_resampler.h>

#include <cmath>

#include "kit/dav/audio/tdav_speex_resampler.h"
#include "tests/kit/base/log_capture.h"
#include "tests/support/audio_signals.h"

using namespace zavrel_test;

namespace {

// Registration comes before creation so that the plugin is there to be instantiated; the
// destructor drops the object while its plugin is still registered.
struct Resampler {
    explicit Resampler() {
        tmedia_resampler_plugin_register(tdav_speex_resampler_plugin_def_t);
        self = tmedia_resampler_create();
    }
    ~Resampler() {
        tsk_object_unref(self);
        tmedia_resampler_plugin_unregister(tdav_speex_resampler_plugin_def_t);
    }
    tdav_speex_resampler_t* speex() const { return reinterpret_cast<tdav_speex_resampler_t*>(self); }
    tmedia_resampler_t* self;
};

// Counts sign changes between neighbours from begin on; zero counts as positive, so {-3, 0, 4, -1}
// gives 2.
size_t zeroCrossings(const Samples& s, size_t begin) {
    size_t n = 0;
    for (size_t i = begin + 1; i < s.size(); ++i)
        n += (s[i - 1] < 0) != (s[i] < 0);
    return n;
}

class SpeexResamplerRates : public ::testing::TestWithParam<std::pair<uint32_t, uint32_t>> {};

// 20 ms frames between every pair of the call's rates: exact frame sizes in and out, and a 1 kHz tone
// keeps its frequency and level.
TEST_P(SpeexResamplerRates, ConvertsTwentyMillisecondFrames) {
    const auto [in_rate, out_rate] = GetParam();
    Resampler r;
    ASSERT_NE(r.self, nullptr);
    ASSERT_EQ(tmedia_resampler_open(r.self, in_rate, out_rate, 20, 1, 5), 0);
    // 20 ms is a fiftieth of a second: 8000 Hz gives 160 samples, 48000 Hz gives 960.
    const uint32_t in_frame = in_rate / 50, out_frame = out_rate / 50;
    EXPECT_EQ(r.speex()->in_size, in_frame);
    EXPECT_EQ(r.speex()->out_size, out_frame);

    const Samples tone = sine(in_rate, 1.0, 1000, 10000);
    Samples out;
    // The 16 spare samples make the capacity differ from the frame size, so a return value that
    // merely echoed the capacity would fail.
    Samples frame_out(out_frame + 16);
    for (size_t pos = 0; pos + in_frame <= tone.size(); pos += in_frame) {
        const tsk_size_t n = tmedia_resampler_process(r.self, (const uint16_t*)&tone[pos], in_frame,
                                                      (uint16_t*)frame_out.data(), frame_out.size());
        ASSERT_EQ(n, out_frame);
        out.insert(out.end(), frame_out.begin(), frame_out.begin() + n);
    }
    ASSERT_EQ(out.size(), (size_t)out_rate);
    const size_t skip = out_rate / 10; // the filter's start-up
    // A sine crosses zero twice a cycle; the 0.9 s left after the skip hold 1800 crossings at
    // every output rate.
    const double expected_crossings = 2.0 * 1000 * (out.size() - skip) / out_rate;
    EXPECT_NEAR((double)zeroCrossings(out, skip), expected_crossings, 4);
    EXPECT_NEAR(powerDb(out, skip, out.size()), powerDb(tone, in_rate / 10, tone.size()), 0.5);
}

INSTANTIATE_TEST_SUITE_P(CallRates, SpeexResamplerRates, ::testing::ValuesIn([] {
                             std::vector<std::pair<uint32_t, uint32_t>> pairs;
                             for (uint32_t a : {8000u, 16000u, 32000u, 48000u})
                                 for (uint32_t b : {8000u, 16000u, 32000u, 48000u})
                                     if (a != b) pairs.emplace_back(a, b);
                             return pairs;
                         }()));

TEST(SpeexResampler, RefusesWrongFrameSizesAndShortOutput) {
    kitbase_test::LogCapture log;
    Resampler r;
    ASSERT_EQ(tmedia_resampler_open(r.self, 8000, 16000, 20, 1, 3), 0);
    Samples in(160, 100), out(320);
    EXPECT_EQ(tmedia_resampler_process(r.self, (const uint16_t*)in.data(), 159, (uint16_t*)out.data(), 320),
              0u);
    EXPECT_TRUE(log.errorLogged("Input data has wrong size: should be 160, received 159"));
    EXPECT_EQ(tmedia_resampler_process(r.self, (const uint16_t*)in.data(), 160, (uint16_t*)out.data(), 300),
              0u);
    EXPECT_TRUE(log.errorLogged("Output data is too short"));
    // The refused calls must leave the resampler usable: a correct frame still converts.
    EXPECT_EQ(tmedia_resampler_process(r.self, (const uint16_t*)in.data(), 160, (uint16_t*)out.data(), 320),
              320u);
}

TEST(SpeexResampler, QualityAboveTenIsTen) {
    Resampler r;
    ASSERT_EQ(tmedia_resampler_open(r.self, 16000, 8000, 20, 1, 12), 0);
    int quality = -1;
    speex_resampler_get_quality(r.speex()->state, &quality);
    EXPECT_EQ(quality, 10);
}

TEST(SpeexResampler, CloseReleasesTheStateAndProcessingThenFails) {
    Resampler r;
    ASSERT_EQ(tmedia_resampler_open(r.self, 16000, 48000, 20, 1, 3), 0);
    ASSERT_EQ(tmedia_resampler_close(r.self), 0);
    EXPECT_EQ(r.speex()->state, nullptr);
    // Both sizes are right for 20 ms at these rates, so a size mismatch cannot explain the 0
    // expected below.
    Samples in(320, 1), out(960);
    EXPECT_EQ(tmedia_resampler_process(r.self, (const uint16_t*)in.data(), 320, (uint16_t*)out.data(), 960),
              0u);
}

} // namespace
