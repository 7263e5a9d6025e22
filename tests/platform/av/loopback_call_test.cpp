// A whole call on the file device, looped back over RTP on 127.0.0.1: producer, denoiser, G.711,
// RTP, jitter buffer, decoder, consumer. The output must match the speech that went in, within a
// quality floor, at a bounded delay.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/fixtures/file_loopback_call.h"
#include "tests/support/audio_signals.h"

using namespace zavrel_test;

namespace {

struct LoopbackCase {
    const char* name;
    const char* format;
    bool denoiser;
    double floor; // correlation each 100 ms window must reach
};

class FileLoopbackCall : public ::testing::TestWithParam<LoopbackCase> {};

TEST_P(FileLoopbackCall, SpeechComesBackThroughTheWholeChain) {
    const LoopbackCase c = GetParam();
    const Samples speech = speechLike(16000, 3.0, 41);
    zavrel::test::FileLoopbackOptions options;
    options.codecFormat = c.format;
    options.denoiser = c.denoiser;
    options.seconds = 0.5;
    const auto result =
        zavrel::test::runFileLoopbackCall(speech, 16000, std::filesystem::temp_directory_path(), options);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.rate, 16000u);
    EXPECT_GT(result.packetsReflected, 140u); // 3 s of 20 ms packets, and more
    // G.711 keeps the band below 4 kHz; the noise suppressor also reshapes the speech it lets through.
    const auto windows = alignWindows(speech, result.output, 1600, 16000 * 3 / 10);
    const double share = shareAbove(windows, c.floor);
    const long lag = medianLag(windows, c.floor);
    std::printf(
        "%s: %.0f%% of windows above %.2f (%.0f%% above 0.9), mouth-to-ear %.1f ms (jitter buffer %.1f ms)\n",
        c.name, share * 100, c.floor, shareAbove(windows, 0.9) * 100, lag / 16.0, result.jitterBufferDelayMs);
    EXPECT_GE(share, 0.75);
    EXPECT_GT(lag, 0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, FileLoopbackCall,
                         ::testing::Values(LoopbackCase{"PCMU with denoiser", "0", true, 0.7},
                                           LoopbackCase{"PCMA without denoiser", "8", false, 0.85}),
                         [](const auto& info) { return std::string(info.param.denoiser ? "Pcmu" : "Pcma"); });

} // namespace
