// The file device's output: written to its file while the device runs, whole after each stop.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/dav/audio/tdav_wav.h"
#include "platform/av/AudioDevice.h"
#include "tests/kit/base/log_capture.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_for.h"

using namespace zavrel::av;
using zavrel_test::waitFor;

namespace {

// The value of the index-th sample played (interleaved): distinct enough that a lost, repeated or
// shifted buffer shows.
int16_t patternAt(uint64_t index) {
    return (int16_t)((index * 7919u) & 0xFFFF);
}

// Plays the pattern and counts what it played.
class PatternClient final : public AudioDeviceClient {
public:
    explicit PatternClient(uint16_t channels) : channels_(channels) {}
    void processAudio(const int16_t*, int16_t* output, uint32_t frames) override {
        const uint64_t first = played_.load() * channels_;
        for (uint64_t i = 0; i < (uint64_t)frames * channels_; ++i)
            output[i] = patternAt(first + i);
        played_ += frames;
    }
    uint64_t playedFrames() const { return played_.load(); }

private:
    const uint16_t channels_;
    std::atomic<uint64_t> played_{0};
};

// The samples the file holds now; empty when it cannot be read (yet).
std::vector<int16_t> samplesIn(const std::string& path, tdav_wav_pcm* pcm = nullptr) {
    tdav_wav_pcm read;
    if (!tdav_wav_read(path, &read, nullptr)) return {};
    if (pcm) *pcm = read;
    return read.samples;
}

std::vector<int16_t> pattern(uint64_t samples) {
    std::vector<int16_t> out(samples);
    for (uint64_t i = 0; i < samples; ++i)
        out[i] = patternAt(i);
    return out;
}

// Without an input file: the device runs at its own rate (nativeRate).
std::unique_ptr<AudioDevice> fileDevice(const std::string& out, uint32_t maxSeconds = 600) {
    AudioDeviceConfiguration conf;
    conf.kind = AudioDeviceKind::File;
    conf.outputFile = out;
    conf.maxOutputSeconds = maxSeconds;
    return createFileAudioDevice(conf);
}

TEST(FileAudioDevice, OutputGrowsWhileTheDeviceRunsAndHoldsWhatWasPlayedAfterEachStop) {
    for (const uint16_t channels : {1, 2}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const std::string out = zavrel::test::makeTempDir("filedev") + "/played.wav";
        PatternClient client(channels);
        auto device = fileDevice(out);
        const uint32_t rate = device->nativeRate(16000);
        ASSERT_EQ(device->open({rate, 0, channels, rate / 100, 1}, &client), 0);
        ASSERT_EQ(device->start(), 0);
        // Readable while it runs, each time with more, and always a prefix of what was played.
        size_t seen = 0;
        for (int grew = 0; grew < 3; ++grew) {
            std::vector<int16_t> now;
            ASSERT_TRUE(waitFor([&] { return (now = samplesIn(out)).size() > seen; }))
                << "the file did not grow past " << seen << " samples";
            EXPECT_EQ(now, pattern(now.size()));
            seen = now.size();
        }
        ASSERT_EQ(device->stop(), 0);
        tdav_wav_pcm pcm;
        EXPECT_EQ(samplesIn(out, &pcm), pattern(client.playedFrames() * channels));
        EXPECT_EQ(pcm.rate, rate);
        EXPECT_EQ(pcm.channels, channels);

        // Started again without reopening: the file goes on from where it was.
        const uint64_t before = client.playedFrames();
        ASSERT_EQ(device->start(), 0);
        ASSERT_TRUE(waitFor([&] { return client.playedFrames() > before + rate / 10; }));
        ASSERT_EQ(device->stop(), 0);
        EXPECT_EQ(samplesIn(out), pattern(client.playedFrames() * channels));
        device->close();
    }
}

// What goes over the configured length is dropped in whole buffers; a device opened again starts a new
// file.
TEST(FileAudioDevice, OutputOverTheCapIsDroppedAndANewOpeningStartsOver) {
    const std::string out = zavrel::test::makeTempDir("filedev") + "/capped.wav";
    PatternClient client(2);
    auto device = fileDevice(out, 1);
    const uint32_t rate = device->nativeRate(8000);
    ASSERT_EQ(device->open({rate, 0, 2, 160, 1}, &client), 0);
    ASSERT_EQ(device->start(), 0);
    ASSERT_TRUE(waitFor([&] { return client.playedFrames() > rate + 800; }));
    ASSERT_EQ(device->stop(), 0);
    EXPECT_EQ(samplesIn(out), pattern(2 * (rate / 160) * 160)); // the whole buffers that fit

    device->close();
    PatternClient second(2);
    ASSERT_EQ(device->open({rate, 0, 2, 160, 1}, &second), 0);
    ASSERT_EQ(device->start(), 0);
    ASSERT_EQ(device->stop(), 0); // at once: maybe nothing played, still a valid file
    EXPECT_EQ(samplesIn(out).size(), second.playedFrames() * 2);
    tdav_wav_pcm pcm;
    EXPECT_TRUE(tdav_wav_read(out, &pcm, nullptr));
}

TEST(FileAudioDevice, AnOutputFileThatCannotBeWrittenIsLoggedAndTheDeviceRuns) {
    kitbase_test::LogCapture log;
    PatternClient client(1);
    auto device = fileDevice(zavrel::test::makeTempDir("filedev") + "/no/such/folder/out.wav");
    ASSERT_EQ(device->open({device->nativeRate(8000), 0, 1, 160, 1}, &client), 0);
    ASSERT_EQ(device->start(), 0);
    ASSERT_TRUE(waitFor([&] { return client.playedFrames() > 1600; }));
    ASSERT_EQ(device->stop(), 0);
    bool logged = false;
    for (const auto& line : log.lines(TSK_DEBUG_LEVEL_ERROR))
        logged |= line.find("cannot write") != std::string::npos && line.find("out.wav") != std::string::npos;
    EXPECT_TRUE(logged);
}

} // namespace
