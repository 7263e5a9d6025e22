// Recorded videos: names from the clock that never replace a file, the folders, the size and length
// texts, and the details loaded from real movies made by the ffmpeg program.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include "engine/services/NgnFileUtils.h"
#include "platform/foundation/NotificationCenter.h"
#include "screens/sharing/MVideoInfo.h"
#include "screens/sharing/VideoFiles.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

using namespace zavrel::sharing;
using zavrel::engine::NgnFileUtils;

namespace {

// std::tm counts years from 1900 and months from 0, so 2026 and 12 are stored as 126 and 11. The
// hour is on the 24-hour clock, and the fields not set here, such as the weekday, stay 0.
std::tm at(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

std::string documents(const std::string& relative) {
    return NgnFileUtils::generateFilePathFromFileOrDirectory(relative);
}

// Replaces what the file held before, and closes it before returning, so it can be read or moved
// at once.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string, so a comparison with real text fails instead
// of passing unnoticed.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Makes a movie with the ffmpeg program; true when it worked.
bool ffmpeg(const std::string& arguments) {
    // The arguments reach the shell as they are, so callers put their own quotes around filter
    // graphs. "-y" overwrites without asking, which would otherwise stall the test, and a missing
    // program gives a nonzero status and so false.
    const std::string command = "ffmpeg -hide_banner -loglevel error -y " + arguments + " 2>&1";
    return std::system(command.c_str()) == 0;
}

// Copies a movie's streams into a new file whose video stream carries a display matrix that turns
// the picture clockwise by the degrees, as a camera held upright writes it.
bool remuxTurned(const std::string& from, const std::string& to, int clockwiseDegrees) {
    AVFormatContext* in = nullptr;
    // A failed open leaves nothing to free, so returning here is fine. From here on each step runs
    // only while ok holds, and the function always reaches the clean-up at the end.
    if (avformat_open_input(&in, from.c_str(), nullptr, nullptr) < 0) return false;
    bool ok = avformat_find_stream_info(in, nullptr) >= 0;
    AVFormatContext* out = nullptr;
    ok = ok && avformat_alloc_output_context2(&out, nullptr, "mov", to.c_str()) >= 0;
    for (unsigned i = 0; ok && i < in->nb_streams; ++i) {
        // One output stream for each input stream, in the same order, because the packet loop uses
        // a packet's stream index for both files.
        AVStream* stream = avformat_new_stream(out, nullptr);
        ok = stream && avcodec_parameters_copy(stream->codecpar, in->streams[i]->codecpar) >= 0;
        if (!ok) break;
        // Zero lets the mov muxer choose its own tag; one copied from another container may be
        // refused.
        stream->codecpar->codec_tag = 0;
        stream->time_base = in->streams[i]->time_base;
        if (in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            // The display matrix is 3 by 3 values of 32 bits, 9 times 4 bytes, hence 36. It has to
            // be attached before the header is written, which fixes the stream's description.
            auto* matrix =
                reinterpret_cast<int32_t*>(av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 36));
            ok = matrix != nullptr;
            // The matrix's angle turns counter-clockwise; players turn the picture back.
            if (ok) av_display_rotation_set(matrix, double(clockwiseDegrees));
        }
    }
    // The muxer writes through pb, so the file must be open before the header.
    ok = ok && avio_open(&out->pb, to.c_str(), AVIO_FLAG_WRITE) >= 0 &&
         avformat_write_header(out, nullptr) >= 0;
    AVPacket* packet = av_packet_alloc();
    // A negative result means the end of the file as well as a read error; both simply end the
    // loop.
    while (ok && av_read_frame(in, packet) >= 0) {
        // Writing the header may have changed the output's time base from the one asked for above,
        // so the times are converted, or the copy could run at the wrong speed.
        av_packet_rescale_ts(packet, in->streams[packet->stream_index]->time_base,
                             out->streams[packet->stream_index]->time_base);
        // This call takes over the packet's data and leaves the packet blank, so the unref after
        // it has nothing left to free.
        ok = av_interleaved_write_frame(out, packet) >= 0;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // A mov file gets its index with the trailer; without it the copy could not be opened as a
    // movie.
    ok = ok && av_write_trailer(out) >= 0;
    // The context does not close a file opened with avio_open, so that comes first, while pb can
    // still be reached. When no output context was made, out is null, which avformat_free_context
    // accepts.
    if (out && out->pb) avio_closep(&out->pb);
    avformat_free_context(out);
    avformat_close_input(&in);
    return ok;
}

class VideoFilesTest : public ::testing::Test {
protected:
    // Only removes the folders. Tests that write into them directly make them first, and the
    // recording test relies on their absence to show that storeRecordedVideo makes them.
    void SetUp() override {
        zavrel::test::removeTree(documents("app"));
        zavrel::test::removeTree(documents("uploaded"));
    }
};

} // namespace

TEST(VideoFileNames, FromTheTwelveHourClock) {
    // The hour has no leading zero, but minutes and seconds have two digits: 8:30:15 gives 83015.
    // Hours 0 and 12 both become 12. Nothing marks morning or afternoon, so 8:30:15 and 20:30:15
    // give the same name.
    const std::pair<std::tm, const char*> rows[] = {
        {at(2026, 12, 11, 8, 30, 15), "12-11-2026-83015.mov"},
        {at(2026, 12, 11, 20, 30, 15), "12-11-2026-83015.mov"},
        {at(2026, 1, 2, 0, 5, 9), "01-02-2026-120509.mov"},
        {at(2026, 1, 2, 12, 0, 0), "01-02-2026-120000.mov"},
        {at(2027, 7, 31, 23, 59, 59), "07-31-2027-115959.mov"},
    };
    for (const auto& [time, name] : rows)
        EXPECT_EQ(videoFileNameForTime(time), name);
}

TEST(VideoFileTexts, SizeAndLength) {
    // Sizes are in units of 1048576 bytes and cut, not rounded, to three places: one byte less
    // than 5 units gives 4.999, not 5.000. Negative sizes count as 0, and 2 to the power 52 bytes
    // still comes out exactly, as 2 to the power 32 units.
    const std::pair<int64_t, const char*> sizes[] = {{0, "0.000"},
                                                     {1048576, "1.000"},
                                                     {1048576 + 524288, "1.500"},
                                                     {5 * 1048576 - 1, "4.999"},
                                                     {-3, "0.000"},
                                                     {int64_t(1) << 52, "4294967296.000"}};
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(videoSizeText(bytes), text) << bytes;
    // Parts of a second are dropped, so 95.6 is 95 seconds, 1:35. Negative, huge and NaN lengths
    // give 0:00; converting a double that does not fit an integer type is undefined in C++, so
    // they need a check before any cast.
    const std::pair<double, const char*> lengths[] = {
        {95.6, "1:35"},  {59.9, "0:59"},         {60.0, "1:00"},  {0.0, "0:00"},         {-1.0, "0:00"},
        {180.0, "3:00"}, {4294967295.0, "0:00"}, {1e300, "0:00"}, {std::nan(""), "0:00"}};
    for (const auto& [seconds, text] : lengths)
        EXPECT_EQ(videoDurationText(seconds), text) << seconds;
}

TEST_F(VideoFilesTest, MorningAndAfternoonRecordingsAtOneClockTimeKeepBothFiles) {
    const std::string dir = zavrel::test::makeTempDir("rec");
    writeText(dir + "/a.mov", "morning");
    writeText(dir + "/b.mov", "afternoon");
    writeText(dir + "/c.mov", "evening");
    const auto first = storeRecordedVideo(dir + "/a.mov", at(2026, 12, 11, 8, 30, 15));
    ASSERT_TRUE(first);
    // The folders are made on the way, "uploaded/" beside "app".
    EXPECT_TRUE(NgnFileUtils::isFileExist(documents("app/video")));
    EXPECT_TRUE(NgnFileUtils::isFileExist(documents("uploaded")));
    // 20:30:15 gives the same base name as 8:30:15, which is taken, so the second file gets "-2"
    // and the first keeps its contents.
    const auto second = storeRecordedVideo(dir + "/b.mov", at(2026, 12, 11, 20, 30, 15));
    ASSERT_TRUE(second);
    EXPECT_EQ(*first, "12-11-2026-83015.mov");
    EXPECT_EQ(*second, "12-11-2026-83015-2.mov");
    EXPECT_EQ(readText(documents("app/video/" + *first)), "morning");
    EXPECT_EQ(readText(documents("app/video/" + *second)), "afternoon");
    // A name already used by an uploaded video is not used again either.
    ASSERT_TRUE(moveVideoFileFromPath("app/video/" + *first, "uploaded/" + *first));
    // The plain name is now free in "app/video/" but taken in "uploaded/", and "-2" is still in
    // "app/video/", so the next free name is "-3". Looking in one folder only would give a name
    // that blocks the later move.
    const auto third = storeRecordedVideo(dir + "/c.mov", at(2026, 12, 11, 8, 30, 15));
    ASSERT_TRUE(third);
    EXPECT_EQ(*third, "12-11-2026-83015-3.mov");
    // A recording that does not exist gives an empty result, not a name without a file behind it.
    EXPECT_FALSE(storeRecordedVideo(dir + "/gone.mov", at(2026, 12, 11, 8, 30, 15)));
}

TEST_F(VideoFilesTest, MoveReportsWhatHappened) {
    ASSERT_TRUE(NgnFileUtils::createDirectoryAndSubDirectory("app/video/"));
    ASSERT_TRUE(NgnFileUtils::createDirectory("uploaded/"));
    writeText(documents("app/video/x.mov"), "x");
    writeText(documents("uploaded/y.mov"), "old y");
    writeText(documents("app/video/y.mov"), "new y");
    EXPECT_TRUE(moveVideoFileFromPath("app/video/x.mov", "uploaded/x.mov"));
    EXPECT_FALSE(moveVideoFileFromPath("app/video/x.mov", "uploaded/x.mov")) << "source gone";
    // A plain POSIX rename would replace the destination, so both files are read back afterwards
    // to show that neither was touched.
    EXPECT_FALSE(moveVideoFileFromPath("app/video/y.mov", "uploaded/y.mov")) << "destination taken";
    EXPECT_EQ(readText(documents("uploaded/y.mov")), "old y");
    EXPECT_EQ(readText(documents("app/video/y.mov")), "new y");
}

TEST_F(VideoFilesTest, DetailsOfRealMovies) {
    ASSERT_TRUE(NgnFileUtils::createDirectoryAndSubDirectory("app/video/"));
    ASSERT_TRUE(NgnFileUtils::createDirectory("uploaded/"));
    // Two 32 by 48 halves side by side, red left and blue right, make a 64 by 48 picture. Turned
    // clockwise by 90 degrees it is 48 by 64 with red on top, so a missing or reversed turn shows
    // in both size and colours.
    const std::string half =
        "color=c=red:s=32x48:r=10 [a]; color=c=blue:s=32x48:r=10 [b]; [a][b] hstack [out0]";
    ASSERT_TRUE(ffmpeg("-f lavfi -i \"" + half + "\" -t 95.6 -c:v libx264 -pix_fmt yuv420p " +
                       documents("app/video/long.mov")));
    ASSERT_TRUE(ffmpeg("-f lavfi -i \"" + half + "\" -t 59.9 -c:v libx264 -pix_fmt yuv420p " +
                       documents("uploaded/short.mov")));
    const std::string upright = zavrel::test::makeTempDir("mov") + "/upright.mov";
    ASSERT_TRUE(ffmpeg("-f lavfi -i \"" + half + "\" -t 2 -c:v libx264 -pix_fmt yuv420p " + upright));
    ASSERT_TRUE(remuxTurned(upright, documents("app/video/turned.mov"), 90));
    writeText(documents("app/video/junk.mov"), std::string(5000, 'j'));

    // junk.mov exists but is no movie, while missing.mov is in neither folder and is expected to
    // report isUploaded as true. Both must come back with a zero length and no picture instead of
    // failing.
    struct Row {
        const char* name;
        const char* duration;
        bool uploaded;
        int width, height;
        bool topRed; // else left red
    } rows[] = {
        {"long.mov", "1:35", false, 64, 48, false},  {"short.mov", "0:59", true, 64, 48, false},
        {"turned.mov", "0:02", false, 48, 64, true}, {"junk.mov", "0:00", false, 0, 0, false},
        {"missing.mov", "0:00", true, 0, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const VideoDetails details = MVideoInfo::getVideoInfomation(row.name);
        EXPECT_EQ(details._name, row.name);
        EXPECT_EQ(details._duration, row.duration);
        EXPECT_EQ(details.isUploaded, row.uploaded);
        EXPECT_EQ(details._thumb.width, row.width);
        EXPECT_EQ(details._thumb.height, row.height);
        EXPECT_GT(details._lastTime, 1.7e9);
        EXPECT_LE(details._recordTime, details._lastTime);
        // Without a readable movie the record time equals the last time. The pixel checks are
        // skipped as well, because indexing an empty picture would read outside it.
        if (row.width == 0) {
            EXPECT_EQ(details._recordTime, details._lastTime);
            continue;
        }
        // Red where the movie shows red once turned: the left half, or the top half.
        auto pixel = [&](int x, int y) {
            // Four bytes a pixel, rows from the top without padding. In the turned picture, 48
            // wide, the red sample at 24, 4 starts at byte (4 * 48 + 24) * 4 = 864.
            return &details._thumb.pixels[size_t(y * details._thumb.width + x) * 4];
        };
        // Samples lie a few pixels in from the outer edge, far from the seam between the halves,
        // where compression mixes the two colours.
        const uint8_t* red =
            row.topRed ? pixel(details._thumb.width / 2, 4) : pixel(4, details._thumb.height / 2);
        const uint8_t* blue = row.topRed ? pixel(details._thumb.width / 2, details._thumb.height - 5)
                                         : pixel(details._thumb.width - 5, details._thumb.height / 2);
        // The ffmpeg program's own first picture, turned by its autorotation, is the reference.
        const std::string raw = zavrel::test::makeTempDir("raw") + "/first.rgba";
        ASSERT_TRUE(
            ffmpeg("-i " + videoPathForName(row.name) + " -frames:v 1 -f rawvideo -pix_fmt rgba " + raw));
        const std::string reference = readText(raw);
        // Must stop the test on a mismatch, since the loop below uses the reference's size to
        // index the thumbnail.
        ASSERT_EQ(reference.size(), details._thumb.pixels.size());
        int64_t difference = 0;
        // char may be signed, so a byte of 200 could read as -56; going through uint8_t first
        // keeps both sides in 0 to 255. The limit on the average leaves room for small differences
        // in colour conversion.
        for (size_t i = 0; i < reference.size(); ++i)
            difference += std::abs(int(uint8_t(reference[i])) - int(details._thumb.pixels[i]));
        EXPECT_LT(difference / int64_t(reference.size()), 6);
        EXPECT_GT(red[0], 200);
        EXPECT_LT(red[2], 60);
        EXPECT_LT(blue[0], 60);
        EXPECT_GT(blue[2], 200);
    }
    const VideoDetails sized = MVideoInfo::getVideoInfomation("junk.mov");
    // 5000 bytes are 0.00476 units, cut to 0.004.
    EXPECT_EQ(sized._size, "0.004");
}

TEST_F(VideoFilesTest, LoaderPublishesWholeRecordAndPostsFinishThumNail) {
    ASSERT_TRUE(NgnFileUtils::createDirectoryAndSubDirectory("app/video/"));
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc=s=32x32:r=5 -t 3 -c:v libx264 -pix_fmt yuv420p " +
                       documents("app/video/a.mov")));
    auto video = MVideoInfo::initWithName("a.mov");
    // Atomic because the observer may run on another thread than the one waiting below.
    std::atomic<int> posts{0};
    std::atomic<bool> wholeAtPost{false};
    auto& center = zavrel::foundation::NotificationCenter::defaultCenter();
    int observer = 0;
    center.addObserver(&observer, kFinishThumNail, [&](const zavrel::foundation::Notification& n) {
        auto record = n.objectAs<MVideoInfo>();
        // The notification centre is shared by the whole program, so posts about other records are
        // ignored.
        if (record.get() != video.get()) return;
        std::lock_guard guard(record->lock());
        // Checked inside the observer, at the moment of the post: a record announced before its
        // details were complete would fail here even if they were filled in soon after.
        wholeAtPost = record->status() == MVideoInfo::Loaded && record->details()._duration == "0:03" &&
                      !record->details()._thumb.empty();
        ++posts;
    });
    {
        // The lock ends with this block, before start(), because the observer takes the same lock
        // on the same record.
        std::lock_guard guard(video->lock());
        EXPECT_EQ(video->status(), MVideoInfo::NotLoaded);
    }
    video->start();
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return posts == 1; }, 30000));
    EXPECT_TRUE(wholeAtPost);
    // The observer refers to locals of this test, so it must be gone before they are. The wait
    // above uses EXPECT, not ASSERT, so that this line is reached even when it fails.
    center.removeObserver(&observer);
}
