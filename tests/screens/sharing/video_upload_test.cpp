// The video upload: the parts of a file and their exact bodies, and the uploader against the fake
// video server (every part's fields and bytes, the result after the last part, failures, cancel).
#include <gtest/gtest.h>

#include <fstream>

#include "screens/sharing/VideoUploadRequest.h"
#include "screens/sharing/VideoUploader.h"
#include "tests/fixtures/video_server.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

using namespace zavrel::sharing;
using zavrel::test::FakeVideoServer;
using zavrel::test::HttpReply;

namespace {

constexpr int64_t MiB = 1024 * 1024;

// The i / 4099 term matters: i * 131 alone repeats every 256 bytes, and a 5 MiB offset is a
// multiple of 256, so every part would begin with the same bytes and swapped parts would go
// unseen. With seed 0, byte 0 is 0, the byte at 5 MiB is 255 and the byte at 10 MiB is 254. The
// seed shifts the whole pattern, so two videos differ as well.
std::string patternBytes(int64_t n, int seed = 0) {
    std::string bytes(size_t(n), '\0');
    for (int64_t i = 0; i < n; ++i)
        bytes[size_t(i)] = char((i * 131 + seed * 7 + i / 4099) & 0xFF);
    return bytes;
}

// The temporary stream is closed at the end of its statement, so the bytes are in the file before
// the path is returned.
std::string writeFile(const std::string& dir, const std::string& name, const std::string& bytes) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

// Each call gets a fresh serial, and the server's parts are put together by that serial, so a test
// that checks them must keep the values it sent. The part count is left unset here, yet file_num
// arrives filled in: the uploader works it out from the file.
VideoUploadValues valuesFor(const std::string& server) {
    VideoUploadValues values;
    values.server = server;
    values.user = "user1";
    values.begin = 500;
    values.end = 560;
    values.serial = generateUuidString();
    return values;
}

// A status of -1 means that no result has come yet; 0 is a real result, the one for no response.
// partsAtResult is taken inside the result callback, so parts arriving later cannot hide a result
// that came too early.
struct UploadOutcome {
    std::vector<float> percents;
    int status = -1;
    size_t partsAtResult = 0;
};

} // namespace

// The last part is always shorter than kVideoPartBytes, so a file of exactly 5 MiB is followed by
// an empty part 1. A file that fits in one short part gets index 1, not 0, and so does an empty
// file. 12 MiB gives 5, 5 and 2 MiB with indexes 0, 1 and 2, while a negative length gives no
// parts at all.
TEST(VideoUploadRequest, PartsOfAFile) {
    struct Row {
        int64_t length;
        std::vector<std::tuple<int, int64_t, int64_t>> parts; // index, offset, length
    } rows[] = {
        {0, {{1, 0, 0}}},
        {1000, {{1, 0, 1000}}},
        {kVideoPartBytes - 1, {{1, 0, kVideoPartBytes - 1}}},
        {kVideoPartBytes, {{0, 0, kVideoPartBytes}, {1, kVideoPartBytes, 0}}},
        {12 * MiB, {{0, 0, 5 * MiB}, {1, 5 * MiB, 5 * MiB}, {2, 10 * MiB, 2 * MiB}}},
        {-1, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        const auto plan = planVideoParts(row.length);
        // Fatal on a mismatch, because the loop below indexes row.parts by the plan's size.
        ASSERT_EQ(plan.size(), row.parts.size());
        for (size_t i = 0; i < plan.size(); ++i) {
            EXPECT_EQ(plan[i].index, std::get<0>(row.parts[i]));
            EXPECT_EQ(plan[i].offset, std::get<1>(row.parts[i]));
            EXPECT_EQ(plan[i].length, std::get<2>(row.parts[i]));
        }
    }
}

// The head is compared as one string, so the order of the fields, the line ends and the number
// formats all count. Coordinates carry six decimals, and file_size is the part's length plus 2:
// 5242880 + 2 = 5242882.
TEST(VideoUploadRequest, BodyOfAPartByteForByte) {
    VideoUploadValues values = valuesFor("http://host/tolvane");
    values.passcode = "0123456789abcdef0123456789abcdef";
    values.serial = "6B29FC40-CA47-1067-B31D-00DD010662DA";
    values.count = 4;
    values.longitude = 105.8;
    values.latitude = -21.0285;
    const std::string b = "--*16150514=2p91*\r\n";
    // Every field closes with the delimiter line that opens the next one. That is why the expected
    // text starts with a single b and the video_file header needs none in front of it.
    auto field = [&](const char* name, const char* value) {
        return std::string("Content-Disposition:\"form-data\";name=\"") + name + "\"\r\n\r\n" + value +
               "\r\n" + b;
    };
    const std::string expected =
        b + field("x", "0123456789abcdef0123456789abcdef") + field("user_id", "user1") +
        field("begin_time", "500") + field("end_time", "560") + field("gps_longitude", "105.800000") +
        field("gps_latitude", "-21.028500") + field("file_index", "3") + field("file_size", "5242882") +
        field("file_num", "4") + field("serial_num", "6B29FC40-CA47-1067-B31D-00DD010662DA") +
        field("description", "This is a video description") +
        "Content-Disposition:\"form-data\";name=\"video_file\";filename=\"3_user1_500_560.mov\"\r\n\r\n";
    EXPECT_EQ(videoPartBodyHead(values, 3, kVideoPartBytes), expected);
    EXPECT_EQ(videoPartBodyTail(), "\r\n\r\n--*16150514=2p91*--\r\n");
    EXPECT_EQ(videoUploadContentType(), "multipart/form-data;boundary=*16150514=2p91*");
    EXPECT_EQ(videoUploadUrl("http://host/tolvane"), "http://host/tolvane/index.php");
    EXPECT_EQ(videoPartFileName(values, 3), "3_user1_500_560.mov");
}

TEST(VideoUploadRequest, PercentAndUuid) {
    // Percentages are rounded down and held within 0 to 100: 376 of 1000 is 37, and one byte short
    // of the end is still 99. A total of 0 gives 0 instead of a division by zero.
    const std::tuple<int64_t, int64_t, int> rows[] = {
        {0, 100, 0}, {376, 1000, 37}, {-5, 100, 0}, {150, 100, 100}, {10 * MiB, 10 * MiB + 1, 99}, {5, 0, 0}};
    for (const auto& [sent, total, percent] : rows)
        EXPECT_EQ(uploadPercent(sent, total), percent) << sent;
    const std::string a = generateUuidString(), b = generateUuidString();
    ASSERT_EQ(a.size(), 36u);
    EXPECT_NE(a, b);
    for (size_t i : {8u, 13u, 18u, 23u})
        EXPECT_EQ(a[i], '-');
    for (char c : a)
        EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << a;
}

class VideoUploaderTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on without a
    // listening server.
    void SetUp() override { ASSERT_TRUE(server.ok()); }

    // Starts one video and waits for its result. The callbacks share ownership of the outcome, so
    // one that runs after the wait has given up does not write into a dead stack frame. On a
    // timeout the status stays -1, which the callers' status checks then catch.
    UploadOutcome upload(VideoUploader& uploader, const std::string& path, const VideoUploadValues& values) {
        auto outcome = std::make_shared<UploadOutcome>();
        EXPECT_TRUE(uploader.start(
            path, values, [outcome](float p) { outcome->percents.push_back(p); },
            [outcome, this](int status) {
                outcome->status = status;
                outcome->partsAtResult = server.partCount();
            }));
        EXPECT_TRUE(zavrel::test::waitUntil([&] { return outcome->status != -1; }, 60000));
        return *outcome;
    }

    // A new fixture is made for each test, so the part count starts at 0, but within one test the
    // server keeps the parts of every video sent to it.
    FakeVideoServer server;
    std::string dir = zavrel::test::makeTempDir("upload");
};

TEST_F(VideoUploaderTest, EveryPartArrivesWithItsFieldsAndBytes) {
    struct Row {
        int64_t length;
        std::vector<int> indexes;
    } rows[] = {{1000, {1}}, {kVideoPartBytes, {0, 1}}, {12 * MiB, {0, 1, 2}}};
    // Counts the parts of the earlier rows, which the server still holds: it is 0, 1 and 3 when
    // the rows begin, and 6 after the last.
    size_t seen = 0;
    int seed = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        const std::string bytes = patternBytes(row.length, ++seed);
        const std::string path = writeFile(dir, "v" + std::to_string(seed) + ".mov", bytes);
        VideoUploader uploader;
        const auto values = valuesFor("http://" + server.address());
        const UploadOutcome outcome = upload(uploader, path, values);
        EXPECT_EQ(outcome.status, 200);
        EXPECT_EQ(outcome.partsAtResult, seen + row.indexes.size()) << "the result comes after every part";
        ASSERT_FALSE(outcome.percents.empty());
        EXPECT_TRUE(std::is_sorted(outcome.percents.begin(), outcome.percents.end()));
        EXPECT_EQ(outcome.percents.back(), 100.0f);

        const auto parts = server.parts();
        ASSERT_EQ(parts.size(), seen + row.indexes.size());
        std::vector<int> indexes;
        for (size_t i = seen; i < parts.size(); ++i) {
            const auto& part = parts[i];
            ASSERT_TRUE(part.valid) << part.problem;
            EXPECT_EQ(part.connection, "Keep-Alive");
            EXPECT_EQ(part.field("x"), kVideoUploadPasscode);
            EXPECT_EQ(part.field("user_id"), "user1");
            EXPECT_EQ(part.field("begin_time"), "500");
            EXPECT_EQ(part.field("end_time"), "560");
            EXPECT_EQ(part.field("gps_longitude"), "0.000000");
            EXPECT_EQ(part.field("gps_latitude"), "0.000000");
            EXPECT_EQ(part.field("file_num"), std::to_string(row.indexes.size()));
            EXPECT_EQ(part.field("serial_num"), values.serial);
            // The same plus 2 as in the body test: 1000 bytes are announced as 1002, and the empty
            // last part of a 5 MiB file as 2.
            EXPECT_EQ(part.field("file_size"), std::to_string(part.bytes.size() + 2));
            EXPECT_EQ(part.fileName, part.field("file_index") + "_user1_500_560.mov");
            indexes.push_back(std::stoi(part.field("file_index")));
        }
        // Sorted because the order of arrival is not part of what is tested.
        std::sort(indexes.begin(), indexes.end());
        EXPECT_EQ(indexes, row.indexes);
        // Compared inside EXPECT_TRUE so that a failure does not print megabytes of pattern.
        EXPECT_TRUE(server.assembled(values.serial) == bytes) << "the parts put together are the file";
        seen = parts.size();
    }
}

TEST_F(VideoUploaderTest, AnyFailedPartFailsTheVideoOnlyAfterEveryPartAnswered) {
    // Only the part counted as 0 is refused. The 200s that the other two get must not cover up its
    // 500, and the result may come only once all three are in.
    server.setAnswer([](size_t n, const FakeVideoServer::Part&) {
        return n == 0 ? HttpReply{500, {}, "no"} : HttpReply{200, {}, "ok"};
    });
    const std::string path = writeFile(dir, "f.mov", patternBytes(12 * MiB));
    VideoUploader uploader;
    const UploadOutcome outcome = upload(uploader, path, valuesFor("http://" + server.address()));
    EXPECT_EQ(outcome.status, 500);
    EXPECT_EQ(outcome.partsAtResult, 3u);
}

TEST_F(VideoUploaderTest, NoResponseIsReportedAsAFailure) {
    const std::string path = writeFile(dir, "n.mov", patternBytes(3000));
    {
        SCOPED_TRACE("nobody listens");
        FakeVideoServer gone;
        // The address is taken while the server runs and the server is stopped afterwards, so it
        // is a well-formed address with no listener behind it.
        const std::string address = gone.address();
        gone.stop();
        VideoUploader uploader;
        EXPECT_EQ(upload(uploader, path, valuesFor("http://" + address)).status, 0);
    }
    {
        SCOPED_TRACE("the server never answers");
        server.setAnswer([](size_t, const FakeVideoServer::Part&) {
            return HttpReply{200, {}, "late", -1, 600000};
        });
        VideoUploader uploader;
        // Set before the start, so that the uploader gives up on its own long before the held
        // reply is due.
        uploader.setSilenceLimit(1);
        EXPECT_EQ(upload(uploader, path, valuesFor("http://" + server.address())).status, 0);
    }
}

TEST_F(VideoUploaderTest, CancelStopsEveryPartOfTheVideoAndReportsNothing) {
    server.setAnswer([](size_t n, const FakeVideoServer::Part&) {
        // Holds back the replies to the big video's three parts, which keeps it in flight; the
        // small video's part is number 3 and is answered at once.
        return n < 3 ? HttpReply{200, {}, "late", -1, 600000} : HttpReply{200, {}, "ok"};
    });
    const std::string big = writeFile(dir, "big.mov", patternBytes(12 * MiB, 3));
    const std::string small = writeFile(dir, "small.mov", patternBytes(2000, 4));
    VideoUploader uploader;
    bool firstReported = false;
    ASSERT_TRUE(uploader.start(
        big, valuesFor("http://" + server.address()), [](float) {}, [&](int) { firstReported = true; }));
    // All three parts must have arrived before the cancel. Otherwise the small video could take
    // one of the held numbers and wait for a reply itself.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return server.partCount() == 3; }, 60000));
    EXPECT_TRUE(uploader.busy());
    uploader.cancel();
    EXPECT_FALSE(uploader.busy());
    // Anything the cancelled video had posted would run before the next video's result.
    const UploadOutcome second = upload(uploader, small, valuesFor("http://" + server.address()));
    EXPECT_EQ(second.status, 200);
    EXPECT_FALSE(firstReported);
}

TEST_F(VideoUploaderTest, UnreadableFileStartsNothing) {
    VideoUploader uploader;
    EXPECT_FALSE(uploader.start(dir + "/missing.mov", valuesFor("http://" + server.address()), {}, {}));
    // A directory is refused just like a missing file. The empty callbacks are enough, since a
    // refused start has nothing to report.
    EXPECT_FALSE(uploader.start(dir, valuesFor("http://" + server.address()), {}, {}));
    EXPECT_FALSE(uploader.busy());
    EXPECT_EQ(server.partCount(), 0u);
}
