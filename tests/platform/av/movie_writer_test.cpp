// How long the last picture of a movie lasts: until the end time given at finish when it is later
// than the picture, else as long as the picture before it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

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

class MovieWriterLastPicture : public testing::TestWithParam<LastPictureCase> {};

TEST_P(MovieWriterLastPicture, LastsUntilTheEndGivenOrAsTheOneBefore) {
    const LastPictureCase& c = GetParam();
    const std::string path = zavrel::test::makeTempDir("movie") + "/m.mov";
    MovieWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(path, 64, 48, &error)) << error;
    // Pictures at 0, 100 and 250 ms: the one before the last lasts 150 ms.
    for (int64_t ms : {0, 100, 250})
        ASSERT_TRUE(writer.append(std::vector<uint8_t>(64 * 48 * 4, 0x80), 64 * 4, ms));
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
        c.end);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(60), [&] { return finished; }));
        ASSERT_TRUE(ok);
    }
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

} // namespace
