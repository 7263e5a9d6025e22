// Received chat files probed for their bubble: a clip's length and its first picture shrunk to the
// thumbnail height, a voice note's length, and nothing from bytes that are neither.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "platform/av/MediaProbe.h"
#include "platform/av/MovieWriter.h"
#include "platform/av/VoiceNoteRecorder.h"
#include "tests/support/audio_signals.h"
#include "tests/support/test_home.h"

namespace av = zavrel::av;

namespace {

// A clip of `frames` pictures at 10 a second, red over its top half and blue below.
bool writeClip(const std::string& path, int width, int height, int frames) {
    av::MovieWriter writer;
    if (!writer.open(path, width, height)) return false;
    std::vector<uint8_t> bgra(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &bgra[(size_t(y) * size_t(width) + size_t(x)) * 4];
            const bool top = y < height / 2;
            // Bytes run blue, green, red, alpha, so the top half's 0, 0, 220, 255 is opaque red.
            p[0] = top ? 0 : 220, p[1] = 0, p[2] = top ? 220 : 0, p[3] = 255;
        }
    for (int i = 0; i < frames; ++i)
        if (!writer.append(bgra, width * 4, i * 100)) return false;
    // finish() reports through a callback that may come from another thread; the mutex, condition
    // and flags turn that into a plain return value.
    std::mutex m;
    std::condition_variable done;
    bool finished = false, ok = false;
    writer.finish([&](bool result, const std::string&) {
        std::lock_guard lock(m);
        finished = true;
        ok = result;
        done.notify_all();
    });
    std::unique_lock lock(m);
    // The predicate also covers a callback that ran before the wait began. After 60 seconds
    // without one, ok is still false and the clip counts as not written.
    done.wait_for(lock, std::chrono::seconds(60), [&] { return finished; });
    return ok;
}

} // namespace

TEST(MediaProbe, ClipLengthAndFirstPictureAtThumbnailHeight) {
    const std::string dir = zavrel::test::makeTempDir("probe");
    // Taller pictures shrink to 120 rows with their proportions kept: 320x180 gives 320 * 120 /
    // 180 = 213 columns, rounded down. 160x90 is already low enough and is not enlarged.
    const struct {
        int width, height, thumbWidth, thumbHeight;
    } cases[] = {{160, 240, 80, 120}, {320, 180, 213, 120}, {160, 90, 160, 90}, {64, 480, 16, 120}};
    for (const auto& c : cases) {
        // Two cases are 160 wide and share clip160.mp4, so each clip has to be probed before the
        // next is written.
        const std::string path = dir + "/clip" + std::to_string(c.width) + ".mp4";
        ASSERT_TRUE(writeClip(path, c.width, c.height, 20));
        const auto probe = av::probeMedia(path);
        EXPECT_TRUE(probe.readable);
        // Twenty pictures start at 0 to 1900 ms, and the last lasts 100 ms like the one before it,
        // which makes 2.0 seconds.
        EXPECT_NEAR(probe.durationSeconds, 2.0, 0.3) << c.width;
        ASSERT_EQ(probe.thumbnail.width, c.thumbWidth) << c.width;
        ASSERT_EQ(probe.thumbnail.height, c.thumbHeight) << c.width;
        // Red above, blue below, as drawn.
        const auto& t = probe.thumbnail;
        // The middle column at a quarter and at three quarters of the height lies well away from
        // the colour edge, where scaling and compression blend. The thumbnail has red at byte 0
        // and blue at byte 2, the reverse of the frames written.
        const uint8_t* top = &t.pixels[(size_t(t.height / 4) * size_t(t.width) + size_t(t.width / 2)) * 4];
        const uint8_t* low =
            &t.pixels[(size_t(t.height * 3 / 4) * size_t(t.width) + size_t(t.width / 2)) * 4];
        EXPECT_GT(top[0], 150);
        EXPECT_LT(top[2], 80);
        EXPECT_GT(low[2], 150);
        EXPECT_LT(low[0], 80);
    }
}

TEST(MediaProbe, ANoteHasALengthAndNoPictureAndJunkHasNeither) {
    const std::string dir = zavrel::test::makeTempDir("probe");
    ASSERT_TRUE(av::writeVoiceNote(dir + "/note.m4a", zavrel_test::sine(16000, 1.5, 440, 8000), 16000, 1));
    auto probe = av::probeMedia(dir + "/note.m4a");
    EXPECT_NEAR(probe.durationSeconds, 1.5, 0.1);
    EXPECT_TRUE(probe.thumbnail.empty());
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the probe opens it.
    std::ofstream(dir + "/junk.mp4") << "not a movie at all";
    probe = av::probeMedia(dir + "/junk.mp4");
    EXPECT_FALSE(probe.readable);
    EXPECT_EQ(probe.durationSeconds, 0);
    EXPECT_TRUE(probe.thumbnail.empty());
    EXPECT_TRUE(av::probeMedia(dir + "/missing.mp4").thumbnail.empty());
}
