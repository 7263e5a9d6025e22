// One camera run shared by a preview, a recorder and stills: every client sees the same pictures,
// a switched camera keeps them, a device that does not start gives the old one back. A recording
// from the session keeps its size when the camera changes. The V4L2 focus controls wanted per mode,
// and the watcher that hears a camera come or go.
#include <atomic>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <mutex>
#include <vector>

#include "kit/dav/audio/tdav_wav.h"
#include "platform/av/AudioDevice.h"
#include "platform/av/CameraWatcher.h"
#include "platform/av/CaptureSession.h"
#include "platform/av/SyntheticCamera.h"
#include "platform/av/V4l2Camera.h"
#include "platform/av/VideoRecorder.h"
#include "tests/support/audio_signals.h"
#include "tests/support/command_output.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_for.h"

using namespace zavrel::av;
using zavrel_test::waitFor;

namespace {

// Counts the pictures a client sees and keeps the last one.
struct Counter : CameraClient {
    // Not recursive: count() and lastPosition() lock it themselves and must not be called while it
    // is held.
    std::mutex mutex; // guards the fields below
    std::vector<uint64_t> indices;
    std::vector<uint8_t> last; // packed
    int width = 0, height = 0;
    // Index, pixels and size change under one lock, so lastPosition() cannot combine the number of
    // one picture with the bytes of another.
    void cameraFrame(const CameraFrame& frame) override {
        std::lock_guard lock(mutex);
        indices.push_back(frame.index);
        last.resize(frame.packedSize());
        frame.copyPacked(last.data());
        width = frame.width;
        height = frame.height;
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return indices.size();
    }
    // Which synthetic camera drew the last picture (Unspecified: neither).
    CameraPosition lastPosition() {
        // Needs at least one picture, since indices.back() on an empty vector is undefined;
        // callers wait for a count first.
        std::lock_guard lock(mutex);
        const size_t luma = size_t(width) * size_t(height);
        std::vector<uint8_t> drawn(luma * 3 / 2);
        for (CameraPosition p : {CameraPosition::Front, CameraPosition::Back}) {
            // Draws the same frame number at the same size for each camera and compares luma only,
            // because the drawn chroma is planar and need not match the delivered layout.
            drawSyntheticFrame(p, indices.back(), width, height, drawn.data());
            if (std::equal(drawn.begin(), drawn.begin() + long(luma), last.begin())) return p;
        }
        return CameraPosition::Unspecified;
    }
};

const CameraConfiguration kSynthetic{CameraKind::Synthetic, {}};

TEST(CaptureSession, OneRunFeedsEveryClientAndAStill) {
    const auto devices = cameraDevices(kSynthetic);
    ASSERT_EQ(devices.size(), 2u);
    CaptureSession session;
    Counter preview, recorder;
    // Both clients join before start(), so both see the run from its first picture, which the
    // comparison at the end relies on.
    session.addClient(&preview);
    session.addClient(&recorder);
    // Were it registered twice, its indices would come in doubles (0, 0, 1, 1) and no longer match
    // the recorder's.
    session.addClient(&preview); // once only
    std::string why;
    ASSERT_TRUE(session.start(devices[0], {320, 240, 30}, &why)) << why;
    // Atomic because the still's handler may run on another thread while the test reads them.
    std::atomic<int> stillWidth{0}, stills{0};
    ASSERT_TRUE(session.captureStill([&](const CameraFrame& f) {
        stillWidth = f.width;
        ++stills;
    }));
    ASSERT_TRUE(waitFor([&] { return preview.count() >= 10 && recorder.count() >= 10; }));
    // By now at least ten pictures have gone by, so a request that was not dropped after its first
    // picture would have counted more than one.
    EXPECT_EQ(stills.load(), 1) << "a still takes one picture";
    EXPECT_EQ(stillWidth.load(), 320);
    session.removeClient(&recorder);
    // Read after removeClient() has returned; from then on the number must not move, although the
    // preview goes on.
    const size_t kept = recorder.count();
    ASSERT_TRUE(waitFor([&] { return preview.count() >= kept + 5; }));
    EXPECT_EQ(recorder.count(), kept) << "a removed client sees no more pictures";
    session.stop();
    const size_t stopped = preview.count();
    {
        // Both saw the same run: the preview's pictures begin with the recorder's.
        std::lock_guard a(preview.mutex), b(recorder.mutex);
        // std::equal reads as many preview entries as the recorder has, so the preview must not be
        // shorter. Both locks are taken because the vectors are read directly.
        ASSERT_GE(preview.indices.size(), recorder.indices.size());
        EXPECT_TRUE(std::equal(recorder.indices.begin(), recorder.indices.end(), preview.indices.begin()));
    }
    EXPECT_FALSE(session.captureStill([](const CameraFrame&) {})) << "no still without a camera";
    EXPECT_EQ(preview.count(), stopped);
}

// The client is added once and never again, so every picture it gets after a switch shows that the
// session carried it over.
TEST(CaptureSession, SwitchingKeepsTheClientsAndAFailedDeviceGivesTheOldOneBack) {
    const auto devices = cameraDevices(kSynthetic);
    CaptureSession session;
    Counter preview;
    session.addClient(&preview);
    ASSERT_TRUE(session.start(devices[0], {320, 240, 30}));
    ASSERT_TRUE(waitFor([&] { return preview.count() >= 3; }));
    EXPECT_EQ(preview.lastPosition(), CameraPosition::Front);
    // Starting a session that already runs replaces its camera; no stop() is needed in between.
    ASSERT_TRUE(session.start(devices[1], {320, 240, 30}));
    EXPECT_EQ(session.device()->position, CameraPosition::Back);
    // Counted after start() has returned, so the three pictures waited for are not ones left from
    // the front camera.
    const size_t before = preview.count();
    ASSERT_TRUE(waitFor([&] { return preview.count() >= before + 3; }));
    EXPECT_EQ(preview.lastPosition(), CameraPosition::Back) << "the same client sees the other camera";
    EXPECT_FALSE(session.supportsFocus()) << "the synthetic camera has a fixed focus";
    EXPECT_EQ(session.focusMode(), FocusMode::Locked);
    EXPECT_FALSE(session.setFocusMode(FocusMode::Auto));

    // A camera showing a picture that is not there does not start.
    const CameraDevice broken{"picture:/nonexistent/none.png", "broken", CameraPosition::Back};
    std::string why;
    // The result speaks of the device asked for, not of the session: it is false here while the
    // session goes on running with the previous camera.
    EXPECT_FALSE(session.start(broken, {320, 240, 30}, &why));
    EXPECT_FALSE(why.empty());
    ASSERT_TRUE(session.isRunning());
    EXPECT_EQ(session.device()->uniqueId, devices[1].uniqueId);
    // Having the old device listed is not enough; fresh pictures have to arrive to show that it
    // was really started again.
    const size_t after = preview.count();
    EXPECT_TRUE(waitFor([&] { return preview.count() >= after + 3; })) << "the old camera runs again";
}

// Recording from the session while the camera changes to another size: one movie of the first size,
// H.264 with AAC, as long as the recording.
TEST(CaptureSession, ARecordingGoesOnAcrossACameraSwitch) {
    const std::string dir = zavrel::test::makeTempDir("session_recording");
    // The audio configuration is shared by the process, so it is kept here and put back at the
    // end.
    const auto previous = AudioDeviceConfiguration::current();
    AudioDeviceConfiguration file;
    file.kind = AudioDeviceKind::File;
    file.inputFile = dir + "/tone.wav";
    // Sound input comes from this WAV file, so the recording needs no microphone.
    ASSERT_TRUE(tdav_wav_write(file.inputFile, {16000, 1, zavrel_test::sine(16000, 30.0, 440, 10000)}));
    AudioDeviceConfiguration::setCurrent(file);

    const auto devices = cameraDevices(kSynthetic);
    CaptureSession session;
    ASSERT_TRUE(session.start(devices[0], {320, 240, 30}));
    const std::string path = dir + "/movie.mp4";
    std::atomic<int> finished{0};
    std::atomic<bool> ok{false};
    {
        // The recorder lives in an inner scope, so it is gone before the session it records from
        // and before the result variables its callback refers to.
        VideoRecorder recorder;
        std::string why;
        // Taken before start(), so the time measured from here covers the whole recording and is
        // an upper bound for the movie's length.
        const auto began = std::chrono::steady_clock::now();
        ASSERT_TRUE(recorder.start(
            session, path,
            [&](bool good, const std::string&) {
                // The result is stored before the counter goes up; whoever sees the counter change
                // can read the result.
                ok = good;
                ++finished;
            },
            &why))
            << why;
        ASSERT_TRUE(waitFor([&] { return recorder.framesWritten() >= 15; }, std::chrono::seconds(30)));
        // Another position and a smaller size. The movie probed below must still be 320 x 240
        // throughout, so the new pictures have to be fitted to the first size.
        ASSERT_TRUE(session.start(devices[1], {176, 144, 30}));
        const int atSwitch = recorder.framesWritten();
        ASSERT_TRUE(
            waitFor([&] { return recorder.framesWritten() >= atSwitch + 15; }, std::chrono::seconds(30)));
        recorder.stop();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        // The end is announced through the callback, so the file is probed only after that.
        ASSERT_TRUE(waitFor([&] { return finished.load() > 0; }, std::chrono::seconds(30)));
        EXPECT_TRUE(ok.load());
        EXPECT_EQ(finished.load(), 1);
        EXPECT_EQ(zavrel::test::probeMovie(path, "stream=codec_name,width,height", "v:0"), "h264,320,240");
        EXPECT_EQ(zavrel::test::probeMovie(path, "stream=codec_name", "a:0"), "aac");
        // atof gives 0 for text that is no number, so a failed probe fails the lower bound. Thirty
        // frames or more at 30 fps last about a second, well above 0.5.
        const double length = std::atof(zavrel::test::probeMovie(path, "format=duration").c_str());
        EXPECT_GT(length, 0.5);
        EXPECT_LE(length, seconds + 0.2) << "no longer than the recording took";
    }
    AudioDeviceConfiguration::setCurrent(previous);
}

TEST(V4l2Focus, ControlsForEachMode) {
    using Settings = std::vector<std::pair<uint32_t, int32_t>>;
    // The first flag stands for continuous autofocus, the second for a focus run started on
    // demand.
    const V4l2FocusControls none{false, false}, continuous{true, false}, oneShot{false, true},
        both{true, true};
    // An empty optional means the mode cannot be had; an empty list means it can, with nothing to
    // set. A lens with only the one-shot control is thus already locked between runs. With both
    // controls, Auto first switches continuous focus off and then starts the single run, and the
    // comparison checks that order too.
    const struct {
        V4l2FocusControls controls;
        FocusMode mode;
        std::optional<Settings> wanted;
    } cases[] = {
        {none, FocusMode::Auto, std::nullopt},
        {none, FocusMode::Continuous, std::nullopt},
        {none, FocusMode::Locked, std::nullopt},
        {continuous, FocusMode::Continuous, Settings{{V4L2_CID_FOCUS_AUTO, 1}}},
        {continuous, FocusMode::Auto, Settings{{V4L2_CID_FOCUS_AUTO, 1}}},
        {continuous, FocusMode::Locked, Settings{{V4L2_CID_FOCUS_AUTO, 0}}},
        {oneShot, FocusMode::Auto, Settings{{V4L2_CID_AUTO_FOCUS_START, 1}}},
        {oneShot, FocusMode::Continuous, std::nullopt},
        {oneShot, FocusMode::Locked, Settings{}},
        {both, FocusMode::Auto, Settings{{V4L2_CID_FOCUS_AUTO, 0}, {V4L2_CID_AUTO_FOCUS_START, 1}}},
        {both, FocusMode::Continuous, Settings{{V4L2_CID_FOCUS_AUTO, 1}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(v4l2FocusSettings(c.controls, c.mode), c.wanted)
            << c.controls.continuousAuto << c.controls.autoFocusStart << int(c.mode);
}

TEST(CameraWatcher, HearsTheCamerasChange) {
    const auto previous = CameraConfiguration::current();
    // Set before the watcher exists, so two cameras are its starting point and the first change it
    // can hear is their going.
    CameraConfiguration::setCurrent(kSynthetic);
    std::mutex mutex;
    std::vector<size_t> counts; // guarded by mutex
    {
        // The mutex and the counts outlive the watcher, whose callback refers to them.
        CameraWatcher watcher(
            [&](const std::vector<CameraDevice>& devices) {
                std::lock_guard lock(mutex);
                counts.push_back(devices.size());
            },
            20);
        CameraConfiguration::setCurrent({CameraKind::None, {}});
        EXPECT_TRUE(waitFor([&] {
            std::lock_guard lock(mutex);
            // Compared as a whole list: a report of the starting cameras, or a change reported
            // twice, would make it differ. The lock is held only for each check, so the callback
            // can get in between.
            return counts == std::vector<size_t>{0};
        }));
        CameraConfiguration::setCurrent(kSynthetic);
        EXPECT_TRUE(waitFor([&] {
            std::lock_guard lock(mutex);
            return counts == std::vector<size_t>{0, 2};
        }));
    }
    // Restored after the watcher is gone, so it does not hear this change.
    CameraConfiguration::setCurrent(previous);
}

} // namespace
