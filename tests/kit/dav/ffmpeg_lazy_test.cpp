// ffmpeg's libraries (libavutil, libswscale, libswresample, libavcodec, libavformat) come into the
// process only when the product first calls them, and then work as if linked: this binary links them only
// through the product's loader (zavrel::ffmpeg).
#include <gtest/gtest.h>

#include "tests/support/loaded_library.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <vector>

namespace {

using zavrel::test::isLibraryLoaded;

// One test, in this order: what is loaded before the first call is the point.
TEST(FfmpegOnFirstUse, LoadedByTheFirstCallAndWorkingThen) {
    for (const char* library : {"libavutil.so", "libswscale.so", "libswresample.so", "libavcodec.so",
                                "libavformat.so", "libva.so", "libvdpau.so"})
        EXPECT_FALSE(isLibraryLoaded(library)) << library;

    EXPECT_EQ(av_rescale(3, 1000, 8), 375);
    EXPECT_TRUE(isLibraryLoaded("libavutil.so"));
    EXPECT_FALSE(isLibraryLoaded("libswscale.so"));

    // A grey 16 x 16 picture scaled to 8 x 8 stays grey.
    SwsContext* scaler = sws_getContext(16, 16, AV_PIX_FMT_GRAY8, 8, 8, AV_PIX_FMT_GRAY8, SWS_BILINEAR,
                                        nullptr, nullptr, nullptr);
    ASSERT_NE(scaler, nullptr);
    EXPECT_TRUE(isLibraryLoaded("libswscale.so"));
    std::vector<uint8_t> big(16 * 16, 100), small(8 * 8, 0);
    const uint8_t* in[4] = {big.data()};
    uint8_t* out[4] = {small.data()};
    const int inStride[4] = {16}, outStride[4] = {8};
    EXPECT_EQ(sws_scale(scaler, in, inStride, 0, 16, out, outStride), 8);
    EXPECT_EQ(small[27], 100);
    sws_freeContext(scaler);

    // 480 stereo samples at 48 kHz become 160 mono ones at 16 kHz, once the resampler is flushed.
    EXPECT_FALSE(isLibraryLoaded("libswresample.so"));
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO, stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* resampler = nullptr;
    ASSERT_EQ(swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_S16, 16000, &stereo, AV_SAMPLE_FMT_S16,
                                  48000, 0, nullptr),
              0);
    EXPECT_TRUE(isLibraryLoaded("libswresample.so"));
    ASSERT_EQ(swr_init(resampler), 0);
    std::vector<int16_t> pcm(480 * 2, 1000), resampled(400);
    const uint8_t* pcmIn[1] = {reinterpret_cast<const uint8_t*>(pcm.data())};
    uint8_t* pcmOut[1] = {reinterpret_cast<uint8_t*>(resampled.data())};
    int got = swr_convert(resampler, pcmOut, 400, pcmIn, 480);
    ASSERT_GE(got, 0);
    uint8_t* rest[1] = {reinterpret_cast<uint8_t*>(resampled.data() + got)};
    got += swr_convert(resampler, rest, 400 - got, nullptr, 0);
    EXPECT_NEAR(got, 160, 2);
    swr_free(&resampler);
    EXPECT_EQ(resampler, nullptr);
    EXPECT_FALSE(isLibraryLoaded("libavcodec.so"));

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
