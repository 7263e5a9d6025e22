// Our VP8 RTP payloads against ffmpeg, both ways, at 15, 25 and 60 frames per second: ffmpeg decodes what
// the codec sends, and the codec decodes what ffmpeg's libvpx encoder and RTP muxer send.
#include <gtest/gtest.h>

#include <string>

#include "kit/dav/codecs/vp8/tdav_codec_vp8.h"
#include "tests/kit/dav/ffmpeg_codec_exchange.h"
#include "tests/support/peer_process.h"

using namespace video_test;
using zavrel::test::PeerProcess;

namespace {

constexpr unsigned kW = 320, kH = 240;
constexpr uint8_t kPt = 125;

tmedia_codec_t* openCodec(unsigned fps) {
    tmedia_codec_plugin_register(tdav_codec_vp8_plugin_def_t);
    tmedia_codec_t* codec = tmedia_codec_create("125");
    if (!codec) return nullptr;
    tmedia_codec_video_t* v = TMEDIA_CODEC_VIDEO(codec);
    v->in.width = v->out.width = kW;
    v->in.height = v->out.height = kH;
    v->in.fps = v->out.fps = fps;
    if (tmedia_codec_open(codec) != 0) TSK_OBJECT_SAFE_FREE(codec);
    return codec;
}

class Vp8FfmpegInterop : public ::testing::TestWithParam<unsigned> {};

TEST_P(Vp8FfmpegInterop, FfmpegDecodesOurPayloads) {
    const unsigned fps = GetParam();
    const unsigned wanted = 2 * fps;
    std::string error;
    auto ffmpeg = PeerProcess::start(ffmpeg_receiver(wanted, "125", "VP8/90000"), &error);
    ASSERT_TRUE(ffmpeg) << error;
    Ref<tmedia_codec_t> codec(openCodec(fps));
    ASSERT_NE(codec.get(), nullptr);
    const unsigned sent = send_pattern_to_ffmpeg(codec.get(), *ffmpeg, kW, kH, fps, kPt);
    ASSERT_EQ(ffmpeg->exitCode(), 0) << ffmpeg->output();
    const std::vector<double> psnrs = ffmpeg_received_psnrs(*ffmpeg, wanted, kW, kH, sent);
    ASSERT_EQ(psnrs.size(), wanted) << ffmpeg->output();
    for (unsigned i = 0; i < wanted; ++i)
        EXPECT_GT(psnrs[i], 30.0) << "picture " << i;
}

TEST_P(Vp8FfmpegInterop, WeDecodeFfmpegsPayloads) {
    const unsigned fps = GetParam();
    const unsigned frames = 3 * fps;
    UdpSocket socket;
    ASSERT_TRUE(socket.ok());
    // libvpx's default rate (256 kbit/s) and speed leave pictures below 30 dB and behind real time at 60
    // fps whoever decodes them: the rate and the real-time deadline are set, the payloads are ffmpeg's.
    std::string error;
    auto ffmpeg = PeerProcess::start(
        ffmpeg_sender(frames, kW, kH, fps, socket.port(), "125",
                      {"-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "800k"}),
        &error);
    ASSERT_TRUE(ffmpeg) << error;
    Ref<tmedia_codec_t> codec(openCodec(fps));
    ASSERT_NE(codec.get(), nullptr);
    const ReceivedFromFfmpeg r = decode_from_ffmpeg(codec.get(), socket, *ffmpeg, frames, kW, kH, kPt);
    EXPECT_EQ(ffmpeg->exitCode(), 0) << ffmpeg->output();
    EXPECT_GE(r.packets, frames);
    EXPECT_EQ(r.unexpected, 0u);
    EXPECT_EQ(r.pictures, frames);
    EXPECT_GT(r.worst_psnr, 30.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, Vp8FfmpegInterop, ::testing::Values(15u, 25u, 60u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                             return "At" + std::to_string(info.param) + "Fps";
                         });

} // namespace
