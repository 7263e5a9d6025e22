// Recording with the camera (the synthetic one): each quality preset gives a movie of its size in
// "app/video/" under its clock name, the microphone's sound goes beside the pictures, the length limit
// ends a recording by itself, and a machine without a camera gets the alert.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "engine/services/NgnFileUtils.h"
#include "kit/base/tsk_debug.h"
#include "kit/dav/audio/tdav_wav.h"
#include "platform/av/AudioDevice.h"
#include "platform/av/Camera.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/NotificationCenter.h"
#include "screens/sharing/RecordingsAtEnd.h"
#include "screens/sharing/VideoFiles.h"
#include "screens/sharing/VideoManagerUtil.h"
#include "tests/support/audio_signals.h"
#include "tests/support/command_output.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

using namespace zavrel::sharing;
using zavrel::engine::NgnFileUtils;

namespace {

class VideoRecordingTest : public ::testing::Test, public VideoDelegate {
protected:
    void SetUp() override {
        previous = zavrel::av::CameraConfiguration::current();
        zavrel::av::CameraConfiguration synthetic;
        synthetic.kind = zavrel::av::CameraKind::Synthetic;
        zavrel::av::CameraConfiguration::setCurrent(synthetic);
        zavrel::test::removeTree(NgnFileUtils::generateFilePathFromFileOrDirectory("app"));
        zavrel::test::removeTree(NgnFileUtils::generateFilePathFromFileOrDirectory("uploaded"));
        utils.setVideoDelegate(this);
        utils.setAlertPresenter([this](const VideoAlert& alert) { alerts.push_back(alert); });
    }
    void TearDown() override { zavrel::av::CameraConfiguration::setCurrent(previous); }
    void videoRecordComplete() override { ++completions; }

    zavrel::av::CameraConfiguration previous;
    VideoManagerUtil utils;
    std::vector<VideoAlert> alerts;
    int completions = 0;
};

} // namespace

TEST_F(VideoRecordingTest, EachQualityGivesAMovieOfItsSizeUnderItsClockName) {
    struct Row {
        int quality;
        const char* size;
    } rows[] = {{0, "640,480"}, {1, "480,360"}, {2, "192,144"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.quality);
        const int before = completions;
        ASSERT_TRUE(utils.RecordVideo(row.quality));
        EXPECT_FALSE(utils.RecordVideo(row.quality)) << "one recording at a time";
        ASSERT_TRUE(zavrel::test::waitUntil([&] { return utils.recordingFramesWritten() >= 10; }, 30000));
        utils.stopRecording();
        ASSERT_TRUE(zavrel::test::waitUntil([&] { return completions == before + 1; }, 30000));
        EXPECT_FALSE(utils.recording());
        const std::string name = utils.lastRecordedName();
        EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d\d-\d\d-\d{4}-\d{1,2}\d\d\d\d(-\d+)?\.mov)")))
            << name;
        const std::string path = NgnFileUtils::generateFilePathFromFileOrDirectory("app/video/" + name);
        const std::string found =
            zavrel::test::commandOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                        "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " +
                                        path);
        const std::string prefix = std::string("h264,") + row.size + ",";
        ASSERT_EQ(found.rfind(prefix, 0), 0u) << found;
        EXPECT_GE(std::stoi(found.substr(prefix.size())), 10);
        EXPECT_TRUE(NgnFileUtils::isFileExist(NgnFileUtils::generateFilePathFromFileOrDirectory("uploaded")));
    }
    EXPECT_EQ(listVideoFolder(kVideoFolder).size(), 3u);
    EXPECT_TRUE(alerts.empty());
}

// The microphone (the file device playing a 440 Hz tone into it) is recorded as AAC beside the
// pictures, and the tone is what the movie's sound holds.
TEST_F(VideoRecordingTest, TheMicrophoneIsRecordedBesideThePictures) {
    const auto previousSound = zavrel::av::AudioDeviceConfiguration::current();
    const std::string dir = zavrel::test::makeTempDir("microphone");
    zavrel::av::AudioDeviceConfiguration file;
    file.kind = zavrel::av::AudioDeviceKind::File;
    file.inputFile = dir + "/tone.wav";
    ASSERT_TRUE(tdav_wav_write(file.inputFile, {16000, 1, zavrel_test::sine(16000, 30.0, 440, 10000)}));
    zavrel::av::AudioDeviceConfiguration::setCurrent(file);
    ASSERT_TRUE(utils.RecordVideo(2));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return utils.recordingFramesWritten() >= 20; }, 30000));
    utils.stopRecording();
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return completions == 1; }, 30000));
    zavrel::av::AudioDeviceConfiguration::setCurrent(previousSound);

    const std::string path =
        NgnFileUtils::generateFilePathFromFileOrDirectory("app/video/" + utils.lastRecordedName());
    EXPECT_EQ(zavrel::test::commandOutput(
                  "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels "
                  "-of csv=p=0 " +
                  path),
              "aac,48000,1");
    const std::string pcm = dir + "/sound.raw";
    zavrel::test::commandOutput("ffmpeg -v error -y -i " + path + " -map 0:a:0 -f s16le -ac 1 -ar 16000 " +
                                pcm);
    std::ifstream in(pcm, std::ios::binary);
    std::vector<int16_t> samples;
    int16_t v;
    while (in.read(reinterpret_cast<char*>(&v), 2))
        samples.push_back(v);
    ASSERT_GE(samples.size(), 4000u);
    const std::vector<int16_t> middle(samples.begin() + ptrdiff_t(samples.size() / 4),
                                      samples.begin() + ptrdiff_t(samples.size() * 3 / 4));
    EXPECT_GT(zavrel_test::powerDb(middle, 0, middle.size()), -20) << "the tone, not silence";
    // The zero crossings of a 440 Hz tone: 880 a second.
    int crossings = 0;
    for (size_t i = 1; i < middle.size(); ++i)
        if ((middle[i - 1] < 0) != (middle[i] < 0)) ++crossings;
    EXPECT_NEAR(crossings / (middle.size() / 16000.0), 880, 60);
}

TEST_F(VideoRecordingTest, TheLengthLimitEndsARecordingByItself) {
    utils.setRecordingLimit(1.0);
    ASSERT_TRUE(utils.RecordVideo(2));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return completions == 1; }, 30000));
    const std::string path =
        NgnFileUtils::generateFilePathFromFileOrDirectory("app/video/" + utils.lastRecordedName());
    const double seconds = std::stod(
        zavrel::test::commandOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 " + path));
    EXPECT_GT(seconds, 0.5);
    EXPECT_LE(seconds, 1.1);
}

namespace {
std::atomic<int> gErrors{0};
int countError(const void*, const char*, ...) {
    ++gErrors;
    return 0;
}
} // namespace

// Stopped before the camera's first picture (a start and a stop in one breath): the recording ends
// with nothing kept and nothing reported as an error.
TEST_F(VideoRecordingTest, AStopBeforeTheFirstPictureKeepsNothingAndIsNoError) {
    const tsk_debug_f saved = tsk_debug_get_error_cb();
    tsk_debug_set_error_cb(countError);
    gErrors = 0;
    ASSERT_TRUE(utils.RecordVideo(2));
    utils.stopRecording();
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !utils.recording(); }, 30000));
    zavrel::test::processEventsFor(100);
    tsk_debug_set_error_cb(saved);
    EXPECT_EQ(gErrors.load(), 0);
    // A picture that came between the start and the stop on a loaded machine makes a movie of its own.
    EXPECT_EQ(listVideoFolder(kVideoFolder).size(), size_t(completions));
    EXPECT_TRUE(alerts.empty());
}

TEST_F(VideoRecordingTest, NoCameraGivesTheAlert) {
    zavrel::av::CameraConfiguration none;
    none.kind = zavrel::av::CameraKind::None;
    zavrel::av::CameraConfiguration::setCurrent(none);
    EXPECT_FALSE(utils.RecordVideo(1));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Sorry but your device does not support video recording");
    EXPECT_EQ(alerts[0].button, "OK");
    EXPECT_FALSE(utils.recording());
}

// The program ends while a recording runs: the end's notification stops it and waits, with no main
// loop running any more, until the movie is stored among the videos; nothing stays in the temporary
// folder, and a later start has nothing to say of it.
TEST_F(VideoRecordingTest, TheProgramsEndStoresARunningRecording) {
    ASSERT_TRUE(utils.RecordVideo(2));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return utils.recordingFramesWritten() >= 10; }, 30000));
    zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(
        "UIApplicationWillTerminateNotification");
    const auto stored = listVideoFolder(kVideoFolder);
    ASSERT_EQ(stored.size(), 1u) << "not stored by the end";
    const std::string found = zavrel::test::commandOutput(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of "
        "csv=p=0 " +
        NgnFileUtils::generateFilePathFromFileOrDirectory(kVideoFolder + stored[0]));
    EXPECT_GE(std::atoi(found.c_str()), 10) << found;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(zavrel::foundation::temporaryDirectory()))
        if (entry.path().extension() == ".mov") left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_EQ(tellUnfinishedRecordings(), 0);
}

// A recording that cannot finish within the end's bound loses its file, which the next start says once;
// so does a movie a killed run left half-written in the temporary folder.
TEST(RecordingsAtEnd, WhatCannotBeFinishedIsRemovedAndSaidOnceAtTheNextStart) {
    const std::string tmp = zavrel::foundation::temporaryDirectory();
    const std::string stuck = temporaryRecordingPath(), killed = temporaryRecordingPath();
    std::ofstream(stuck) << "half a movie";
    std::ofstream(killed) << "half a movie";
    int stops = 0;
    auto recording = RecordingAtEnd::begin(stuck, [&] { ++stops; });
    finishRecordingsAtEnd(0.2);
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(std::filesystem::exists(stuck)) << "left half-written";
    recording.reset();
    std::vector<std::string> said;
    tsk_system_log_set_sink([&](const std::string& line) { said.push_back(line); });
    EXPECT_EQ(tellUnfinishedRecordings(), 2);
    EXPECT_FALSE(std::filesystem::exists(killed)) << "left half-written";
    EXPECT_EQ(tellUnfinishedRecordings(), 0) << "said again";
    tsk_system_log_set_sink(nullptr);
    ASSERT_EQ(said.size(), 2u);
    for (const auto& line : said)
        EXPECT_NE(line.find("could not be finished"), std::string::npos) << line;
}
