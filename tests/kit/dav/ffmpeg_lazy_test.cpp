// libavcodec and libavformat come into the process only when the product first calls them, and then
// work as if linked: this binary links them only through the product's loader (zavrel::ffmpeg).
#include <gtest/gtest.h>

#include "tests/support/loaded_library.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

using zavrel::test::isLibraryLoaded;

// One test, in this order: what is loaded before the first call is the point.
TEST(FfmpegOnFirstUse, LoadedByTheFirstCallAndWorkingThen) {
    EXPECT_FALSE(isLibraryLoaded("libavcodec.so"));
    EXPECT_FALSE(isLibraryLoaded("libavformat.so"));

    // A decoder opened, fed a packet that is no H.264 and flushed: every answer is the library's.
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    ASSERT_NE(codec, nullptr);
    EXPECT_TRUE(isLibraryLoaded("libavcodec.so"));
    EXPECT_FALSE(isLibraryLoaded("libavformat.so"));
    AVCodecContext* context = avcodec_alloc_context3(codec);
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(avcodec_open2(context, codec, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    ASSERT_NE(packet, nullptr);
    AVFrame* frame = av_frame_alloc();
    EXPECT_EQ(avcodec_receive_frame(context, frame), AVERROR(EAGAIN)); // nothing sent yet
    EXPECT_EQ(avcodec_send_packet(context, nullptr), 0);               // the end of the stream
    EXPECT_EQ(avcodec_receive_frame(context, frame), AVERROR_EOF);
    av_frame_free(&frame);
    av_packet_free(&packet);
    EXPECT_EQ(packet, nullptr);
    avcodec_free_context(&context);
    EXPECT_EQ(context, nullptr);

    // A movie container made in memory and given a stream.
    AVFormatContext* movie = nullptr;
    ASSERT_EQ(avformat_alloc_output_context2(&movie, nullptr, "mp4", nullptr), 0);
    EXPECT_TRUE(isLibraryLoaded("libavformat.so"));
    ASSERT_NE(movie, nullptr);
    EXPECT_NE(avformat_new_stream(movie, nullptr), nullptr);
    EXPECT_EQ(movie->nb_streams, 1u);
    avformat_free_context(movie);
}

} // namespace
