// libavformat comes into the process only when the product first calls it, and then works as if
// linked: this binary links it only through the product's loader (zavrel::ffmpeg).
#include <gtest/gtest.h>

#include <link.h>

#include <algorithm>
#include <cstdio>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// True when a shared object whose path holds `name` is loaded in this process.
bool loaded(const std::string& name) {
    struct Search {
        std::string name;
        bool found = false;
    } search{name};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_name && std::string(info->dlpi_name).find(s->name) != std::string::npos)
                s->found = true;
            return 0;
        },
        &search);
    return search.found;
}

// One test, in this order: what is loaded before the first call is the point.
TEST(FfmpegOnFirstUse, LibavformatLoadedByTheFirstCallAndWorkingThen) {
    EXPECT_FALSE(loaded("libavformat.so"));

    // A movie container made in memory, given a stream, its header written to a file and read back.
    AVFormatContext* movie = nullptr;
    ASSERT_EQ(avformat_alloc_output_context2(&movie, nullptr, "nut", nullptr), 0);
    EXPECT_TRUE(loaded("libavformat.so"));
    ASSERT_NE(movie, nullptr);
    AVStream* stream = avformat_new_stream(movie, nullptr);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(movie->nb_streams, 1u);
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
    stream->codecpar->format = AV_PIX_FMT_GRAY8;
    stream->codecpar->width = 16;
    stream->codecpar->height = 16;
    stream->time_base = {1, 25};
    const std::string path = ::testing::TempDir() + "ffmpeg_lazy_test.nut";
    ASSERT_GE(avio_open(&movie->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
    ASSERT_GE(avformat_write_header(movie, nullptr), 0);
    AVPacket* picture = av_packet_alloc();
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(av_new_packet(picture, 16 * 16), 0);
    std::fill(picture->data, picture->data + picture->size, uint8_t(128));
    picture->stream_index = 0;
    picture->pts = picture->dts = 0;
    picture->duration = 1;
    picture->flags |= AV_PKT_FLAG_KEY;
    EXPECT_EQ(av_write_frame(movie, picture), 0);
    av_packet_free(&picture);
    EXPECT_EQ(av_write_trailer(movie), 0);
    EXPECT_EQ(avio_closep(&movie->pb), 0);
    avformat_free_context(movie);

    AVFormatContext* input = nullptr;
    ASSERT_EQ(avformat_open_input(&input, path.c_str(), nullptr, nullptr), 0);
    EXPECT_GE(avformat_find_stream_info(input, nullptr), 0);
    EXPECT_EQ(av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0), 0);
    AVPacket* read = av_packet_alloc();
    ASSERT_EQ(av_read_frame(input, read), 0);
    EXPECT_EQ(read->size, 16 * 16);
    av_packet_free(&read);
    avformat_close_input(&input);
    EXPECT_EQ(input, nullptr);
    std::remove(path.c_str());
}

} // namespace
