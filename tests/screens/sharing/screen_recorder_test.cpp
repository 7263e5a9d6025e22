// The screen recorder: a view recorded into an H.264 movie, read back with ffprobe (codec, size,
// frame count) and a decoded picture compared with the view's colours.
#include <cstdlib>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>

#include "kit/dav/audio/tdav_wav.h"
#include "platform/av/MovieInfo.h"
#include "platform/av/VoiceProcessingUnit.h"
#include "platform/ui/Ui.h"
#include "platform/ui/View.h"
#include "screens/sharing/ScreenRecorder.h"
#include "screens/sharing/ZVRecordScreen.h"
#include "tests/support/audio_signals.h"
#include "tests/support/command_output.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

using namespace zavrel::sharing;

namespace {

struct Parent : ScreenRecorderDelegate {
    int completed = 0;
    std::vector<std::string> failures;
    // Each frame handed over before it went into the movie: its time and the pixel at its middle.
    struct Seen {
        int width, height;
        int64_t ms;
        uint8_t b, g, r;
    };
    std::vector<Seen> frames;
    void recordCompleted() override { ++completed; }
    void recordCompleted(const ScreenFrame& f) override {
        const uint8_t* p = f.bgra + size_t(f.height / 4) * size_t(f.stride) + size_t(f.width / 2) * 4;
        frames.push_back({f.width, f.height, f.milliseconds, p[0], p[1], p[2]});
    }
    void recordFailed(const std::string& error) override { failures.push_back(error); }
};

// "codec,width,height,frames" of the movie's video stream, counted by decoding.
std::string probe(const std::string& path) {
    return zavrel::test::commandOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                       "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " +
                                       path);
}

// A view of the size: red over its upper half, blue under it, a green square in the middle.
std::shared_ptr<ui::View> paintedView(double width, double height) {
    auto view = std::make_shared<ui::View>(ui::Rect(0, 0, width, height));
    view->setBackgroundColor(ui::Color(1, 0, 0));
    auto lower = std::make_shared<ui::View>(ui::Rect(0, height / 2, width, height / 2));
    lower->setBackgroundColor(ui::Color(0, 0, 1));
    view->addSubview(lower);
    auto square = std::make_shared<ui::View>(ui::Rect(width / 2 - 20, height / 4 - 20, 40, 40));
    square->setBackgroundColor(ui::Color(0, 1, 0));
    view->addSubview(square);
    return view;
}

} // namespace

TEST(ScreenRecorder, MovieShowsTheViewAtItsSizeWithEveryFrame) {
    const std::pair<int, int> sizes[] = {{320, 480}, {200, 120}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const std::string path = zavrel::test::makeTempDir("screen") + "/screen.mov";
        auto view = paintedView(width, height);
        Parent parent;
        ZVRecordScreen recorder;
        recorder.readyGo(view);
        recorder.setParentID(&parent);
        ASSERT_TRUE(recorder.startRecord(path));
        EXPECT_FALSE(recorder.isVideo());
        ASSERT_TRUE(zavrel::test::waitUntil([&] { return recorder.framesWritten() >= 8; }, 30000));
        const int before = recorder.framesWritten();
        recorder.stopRecord();
        ASSERT_TRUE(zavrel::test::waitUntil([&] { return parent.completed == 1; }, 30000));
        EXPECT_TRUE(parent.failures.empty());
        EXPECT_TRUE(recorder.isVideo());

        const std::string found = probe(path);
        const std::string prefix = "h264," + std::to_string(width) + "," + std::to_string(height) + ",";
        ASSERT_EQ(found.rfind(prefix, 0), 0u) << found;
        const int frames = std::stoi(found.substr(prefix.size()));
        // The snapshot taken when the stop came is still written.
        EXPECT_GE(frames, before);
        EXPECT_LE(frames, before + 1);

        const auto movie = zavrel::av::readMovieInfo(path);
        ASSERT_EQ(movie.firstFrame.width, width);
        ASSERT_EQ(movie.firstFrame.height, height);
        auto near = [&](int x, int y, int r, int g, int b) {
            const uint8_t* p = &movie.firstFrame.pixels[size_t(y * width + x) * 4];
            return std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
        };
        EXPECT_TRUE(near(10, 10, 255, 0, 0)) << "red above";
        EXPECT_TRUE(near(10, height - 10, 0, 0, 255)) << "blue below";
        EXPECT_TRUE(near(width / 2, height / 4, 0, 255, 0)) << "the green square";
    }
}

// The main thread busy when the recording starts (a call page being built, a camera opening): the first
// picture, taken late, stands for the time before it, so that the pictures cover the whole recording.
TEST(ScreenRecorder, AFirstPictureTakenLateStillStartsTheMovie) {
    const std::string path = zavrel::test::makeTempDir("screen") + "/late.mov";
    auto view = paintedView(320, 480);
    Parent parent;
    ZVRecordScreen recorder;
    recorder.readyGo(view);
    recorder.setParentID(&parent);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(recorder.startRecord(path));
    std::this_thread::sleep_for(std::chrono::milliseconds(800)); // the main thread held up
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return recorder.framesWritten() >= 3; }, 30000));
    recorder.stopRecord();
    const double ran = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return parent.completed == 1; }, 30000));
    const std::string probed = zavrel::test::commandOutput(
        "ffprobe -v error -select_streams v:0 -show_entries stream=start_time,duration -of csv=p=0 " + path);
    double start = -1, duration = -1;
    ASSERT_EQ(std::sscanf(probed.c_str(), "%lf,%lf", &start, &duration), 2) << probed;
    EXPECT_NEAR(start, 0, 0.01) << probed;
    EXPECT_GE(duration, 0.8) << probed;
    EXPECT_LE(duration, ran + 0.05) << probed;
}

TEST(ScreenRecorder, StopBeforeTheFirstSnapshotGivesNoFrames) {
    const std::string path = zavrel::test::makeTempDir("screen") + "/empty.mov";
    auto view = paintedView(320, 480);
    Parent parent;
    ZVRecordScreen recorder;
    recorder.readyGo(view);
    recorder.setParentID(&parent);
    ASSERT_TRUE(recorder.startRecord(path));
    recorder.stopRecord();
    // A second start while the first is being finished only deletes the file at its path.
    const std::string other = zavrel::test::makeTempDir("screen") + "/other.mov";
    std::ofstream(other) << "old";
    EXPECT_FALSE(recorder.startRecord(other));
    EXPECT_FALSE(std::ifstream(other).good());
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return parent.completed == 1; }, 30000));
    // A readable movie; the muxer leaves a track without samples out, so no video frame at all.
    EXPECT_EQ(zavrel::test::commandOutput(
                  "ffprobe -v error -show_entries format=format_name,nb_streams -of csv=p=0 " + path),
              "0,\"mov,mp4,m4a,3gp,3g2,mj2\"");
    EXPECT_EQ(probe(path), "");
}

TEST(ScreenRecorder, AMovieThatCannotBeCreatedTellsTheParent) {
    auto view = paintedView(320, 480);
    Parent parent;
    ZVRecordScreen recorder;
    recorder.readyGo(view);
    recorder.setParentID(&parent);
    EXPECT_FALSE(recorder.startRecord(zavrel::test::makeTempDir("screen") + "/missing/folder/x.mov"));
    ASSERT_EQ(parent.failures.size(), 1u);
    EXPECT_TRUE(recorder.isVideo());
    ZVRecordScreen noView;
    noView.setParentID(&parent);
    EXPECT_FALSE(noView.startRecord(zavrel::test::makeTempDir("screen") + "/x.mov"));
    EXPECT_EQ(parent.failures.size(), 2u);
}

TEST(ScreenRecorder, TheSecondRecorderHandsOverEveryFrameAndSaysNothingAtTheEnd) {
    const std::string path = zavrel::test::makeTempDir("screen") + "/frames.mov";
    auto view = paintedView(320, 480);
    Parent parent;
    ScreenRecorder recorder;
    recorder.readyGo(view);
    recorder.setParentID(&parent);
    ASSERT_TRUE(recorder.startRecord(path));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return parent.frames.size() >= 5; }, 30000));
    recorder.stopRecord();
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return recorder.isVideo(); }, 30000));
    EXPECT_EQ(parent.completed, 0) << "no word when the movie is finished";
    EXPECT_TRUE(parent.failures.empty());
    // Every frame handed over is in the movie, in the order and at the size of the view, the green
    // square at its place.
    const std::string found = probe(path);
    EXPECT_EQ(found, "h264,320,480," + std::to_string(parent.frames.size()));
    for (size_t i = 0; i < parent.frames.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& f = parent.frames[i];
        EXPECT_EQ(f.width, 320);
        EXPECT_EQ(f.height, 480);
        EXPECT_EQ(int(f.b), 0);
        EXPECT_EQ(int(f.g), 255);
        EXPECT_EQ(int(f.r), 0);
        // At most 25 snapshots a second: drawn back to back they took the whole main thread.
        if (i > 0) {
            EXPECT_GE(f.ms - parent.frames[i - 1].ms, 39);
        }
    }
    // A movie that cannot be created is still told.
    EXPECT_FALSE(recorder.startRecord(zavrel::test::makeTempDir("screen") + "/missing/folder/x.mov"));
    EXPECT_EQ(parent.failures.size(), 1u);
}

namespace {

// The speaker's side of a call: a 1 kHz tone at 16 kHz.
int renderTone(void* user, void* buffer, uint32_t size) {
    auto* phase = static_cast<uint64_t*>(user);
    auto* out = static_cast<int16_t*>(buffer);
    for (uint32_t i = 0; i < size / 2; ++i, ++*phase)
        out[i] = int16_t(8000 * std::sin(2 * M_PI * 1000.0 * double(*phase) / 16000.0));
    return 0;
}
int dropInput(void*, const void*, uint32_t) {
    return 0;
}

// The power of one frequency in the samples (Goertzel), as a share of the whole signal's power.
double toneShare(const std::vector<int16_t>& s, double hz, double rate) {
    const double k = 2 * std::cos(2 * M_PI * hz / rate);
    double s1 = 0, s2 = 0, total = 0;
    for (int16_t v : s) {
        const double s0 = v + k * s1 - s2;
        s2 = s1;
        s1 = s0;
        total += double(v) * v;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    return total > 0 ? 2 * power / (total * double(s.size())) : 0;
}

} // namespace

// The call's sound goes into the movie: the microphone's side (a 440 Hz tone played into the file
// device) and the speaker's side (a 1 kHz tone the call renders), mixed, as AAC beside the pictures.
TEST(ScreenRecorder, TheCallsSoundIsMixedIntoTheMovie) {
    const std::string dir = zavrel::test::makeTempDir("screen-sound");
    const std::string microphone = dir + "/microphone.wav", path = dir + "/sound.mov";
    ASSERT_TRUE(tdav_wav_write(microphone, {16000, 1, zavrel_test::sine(16000, 30.0, 440, 8000)}));
    zavrel::av::AudioDeviceConfiguration device;
    device.kind = zavrel::av::AudioDeviceKind::File;
    device.inputFile = microphone;
    uint64_t phase = 0;
    zavrel::av::VoiceProcessingUnit unit;
    unit.enableIO(zavrel::av::VoiceProcessingUnit::Input, true);
    unit.enableIO(zavrel::av::VoiceProcessingUnit::Output, true);
    ASSERT_EQ(unit.setFormat(zavrel::av::VoiceProcessingUnit::Input, 16000, 1), 0);
    ASSERT_EQ(unit.setFormat(zavrel::av::VoiceProcessingUnit::Output, 16000, 1), 0);
    unit.setRenderCallback(&renderTone, &phase);
    unit.setInputCallback(&dropInput, nullptr);
    ASSERT_EQ(unit.initialize(device, 0.02), 0);
    ASSERT_EQ(unit.start(), 0);

    auto view = paintedView(320, 480);
    Parent parent;
    ZVRecordScreen recorder;
    recorder.readyGo(view);
    recorder.setParentID(&parent);
    recorder.setRecordsCallSound(true);
    ASSERT_TRUE(recorder.startRecord(path));
    // Three seconds of sound.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return recorder.soundSamplesWritten() >= 3 * 48000; }, 30000));
    recorder.stopRecord();
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return parent.completed == 1; }, 30000));
    unit.stop();
    EXPECT_TRUE(parent.failures.empty());

    EXPECT_EQ(zavrel::test::commandOutput(
                  "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels "
                  "-of csv=p=0 " +
                  path),
              "aac,48000,1");
    EXPECT_EQ(probe(path).rfind("h264,320,480,", 0), 0u);
    // Both tracks cover the whole recording.
    auto seconds = [&](const char* stream) {
        return std::atof(zavrel::test::commandOutput("ffprobe -v error -select_streams " +
                                                     std::string(stream) +
                                                     " -show_entries stream=duration -of csv=p=0 " + path)
                             .c_str());
    };
    const double pictures = seconds("v:0"), sound = seconds("a:0");
    EXPECT_GT(sound, 2.9);
    EXPECT_NEAR(pictures, sound, 0.25) << "pictures " << pictures << " s, sound " << sound << " s";
    // The decoded sound: loud, and both tones in it.
    const std::string pcm = dir + "/sound.raw";
    zavrel::test::commandOutput("ffmpeg -v error -y -i " + path + " -map 0:a:0 -f s16le -ac 1 -ar 16000 " +
                                pcm);
    std::ifstream in(pcm, std::ios::binary);
    std::vector<int16_t> samples;
    int16_t v;
    while (in.read(reinterpret_cast<char*>(&v), 2))
        samples.push_back(v);
    ASSERT_GE(samples.size(), 16000u) << "at least a second";
    // The middle, past the start's silence and the encoder's edges.
    std::vector<int16_t> middle(samples.begin() + ptrdiff_t(samples.size() / 4),
                                samples.begin() + ptrdiff_t(samples.size() * 3 / 4));
    EXPECT_GT(zavrel_test::powerDb(middle, 0, middle.size()), -30) << "not silence";
    EXPECT_GT(toneShare(middle, 440, 16000), 0.2) << "the microphone's tone";
    EXPECT_GT(toneShare(middle, 1000, 16000), 0.2) << "the speaker's tone";
    EXPECT_LT(toneShare(middle, 2500, 16000), 0.01) << "a tone that was not played";
}
