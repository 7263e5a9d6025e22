// Recording with the camera (the synthetic one): each quality preset gives a movie of its size in
// "app/video/" under its clock name, the length limit ends a recording by itself, and a machine
// without a camera gets the alert.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "engine/services/NgnFileUtils.h"
#include "platform/av/Camera.h"
#include "screens/sharing/VideoFiles.h"
#include "screens/sharing/VideoManagerUtil.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

using namespace zavrel::sharing;
using zavrel::engine::NgnFileUtils;

namespace {

std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        pclose(pipe);
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}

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
        const std::string found = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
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

TEST_F(VideoRecordingTest, TheLengthLimitEndsARecordingByItself) {
    utils.setRecordingLimit(1.0);
    ASSERT_TRUE(utils.RecordVideo(2));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return completions == 1; }, 30000));
    const std::string path =
        NgnFileUtils::generateFilePathFromFileOrDirectory("app/video/" + utils.lastRecordedName());
    const double seconds =
        std::stod(run("ffprobe -v error -show_entries format=duration -of csv=p=0 " + path));
    EXPECT_GT(seconds, 0.5);
    EXPECT_LE(seconds, 1.1);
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
