// How long the last picture of a movie lasts: until the end time given at finish when it is later
// than the picture, else as long as the picture before it. What a recording leaves on the log.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>

#include "kit/base/tsk_debug.h"
#include "platform/av/MovieWriter.h"
#include "tests/support/test_home.h"

using zavrel::av::MovieWriter;

namespace {

std::string commandOutput(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        pclose(pipe);
    }
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

struct LastPictureCase {
    const char* name;
    int64_t end;      // given at finish
    int64_t expected; // the video track's length, ms
};

// Writes pictures at 0, 100 and 250 ms into `path` and finishes with `end`; true once written.
bool writeThreePictures(const std::string& path, int64_t end) {
    MovieWriter writer;
    std::string error;
    if (!writer.open(path, 64, 48, &error)) return false;
    for (int64_t ms : {0, 100, 250})
        if (!writer.append(std::vector<uint8_t>(64 * 48 * 4, 0x80), 64 * 4, ms)) return false;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false, ok = false;
    writer.finish(
        [&](bool written, const std::string&) {
            std::lock_guard lock(mutex);
            finished = true;
            ok = written;
            done.notify_all();
        },
        end);
    std::unique_lock lock(mutex);
    return done.wait_for(lock, std::chrono::seconds(60), [&] { return finished; }) && ok;
}

class MovieWriterLastPicture : public testing::TestWithParam<LastPictureCase> {};

TEST_P(MovieWriterLastPicture, LastsUntilTheEndGivenOrAsTheOneBefore) {
    const LastPictureCase& c = GetParam();
    const std::string path = zavrel::test::makeTempDir("movie") + "/m.mov";
    // Pictures at 0, 100 and 250 ms: the one before the last lasts 150 ms.
    ASSERT_TRUE(writeThreePictures(path, c.end));
    const std::string seconds = commandOutput(
        "ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 '" + path + "'");
    ASSERT_FALSE(seconds.empty());
    EXPECT_NEAR(std::stod(seconds) * 1000, double(c.expected), 1.0) << seconds;
}

INSTANTIATE_TEST_SUITE_P(Cases, MovieWriterLastPicture,
                         testing::Values(LastPictureCase{"NoEnd", -1, 400},
                                         LastPictureCase{"EndAfterTheLast", 700, 700},
                                         LastPictureCase{"EndOneMillisecondAfter", 251, 251},
                                         LastPictureCase{"EndAtTheLast", 250, 400},
                                         LastPictureCase{"EndBeforeTheLast", 120, 400}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a good recording writes to standard error at a log level (ZAVREL_DEBUG's switch): the encoder's
// statistics at its close are codec notices, on the debug log only, and never on FFmpeg's own.
TEST(MovieWriterLog, TheEncodersStatisticsShowOnlyOnTheDebugLog) {
    const std::string home = zavrel::test::makeTempDir("movie-log");
    const int level = tsk_debug_get_level();
    for (const char* debugSwitch : {"", "1"}) {
        SCOPED_TRACE(std::string("ZAVREL_DEBUG=") + debugSwitch);
        const std::string logPath = home + "/stderr" + debugSwitch + ".txt";
        fflush(stderr);
        const int saved = dup(STDERR_FILENO);
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(log, 0);
        dup2(log, STDERR_FILENO);
        close(log);
        tsk_debug_set_level(tsk_debug_level_for_switch(debugSwitch));
        const bool written = writeThreePictures(home + "/m" + debugSwitch + ".mov", -1);
        tsk_debug_set_level(level);
        fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        ASSERT_TRUE(written);
        std::stringstream text;
        text << std::ifstream(logPath).rdbuf();
        std::vector<std::string> lines, statistics;
        for (std::string line; std::getline(text, line);) {
            if (!line.empty()) lines.push_back(line);
            if (line.find("libx264") != std::string::npos && line.find("frame I") != std::string::npos)
                statistics.push_back(line);
        }
        if (*debugSwitch) {
            ASSERT_FALSE(statistics.empty()) << text.str();
            EXPECT_NE(statistics.front().find("ffmpeg: "), std::string::npos) << statistics.front();
        } else {
            EXPECT_TRUE(lines.empty()) << "the default log of a good recording: " << lines.front();
        }
    }
}

} // namespace
