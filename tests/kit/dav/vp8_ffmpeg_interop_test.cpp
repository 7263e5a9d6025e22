// Our VP8 RTP payloads against ffmpeg, both ways, at 15, 25 and 60 frames per second: ffmpeg decodes what
// the codec sends, and the codec decodes what ffmpeg's libvpx encoder and RTP muxer send.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/dav/codecs/vp8/tdav_codec_vp8.h"
#include "tests/kit/dav/ffmpeg_codec_exchange.h"
#include "tests/support/peer_process.h"

using namespace video_test;
using zavrel::test::PeerProcess;

namespace {

constexpr unsigned kVp8Width = 320, kVp8Height = 240;
constexpr uint8_t kVp8Pt = 125;

tmedia_codec_t* openCodec(unsigned fps) {
    tmedia_codec_plugin_register(tdav_codec_vp8_plugin_def_t);
    tmedia_codec_t* codec = tmedia_codec_create("125");
    if (!codec) return nullptr;
    tmedia_codec_video_t* v = TMEDIA_CODEC_VIDEO(codec);
    v->in.width = v->out.width = kVp8Width;
    v->in.height = v->out.height = kVp8Height;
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
    const unsigned sent = send_pattern_to_ffmpeg(codec.get(), *ffmpeg, kVp8Width, kVp8Height, fps, kVp8Pt);
    ASSERT_EQ(ffmpeg->exitCode(), 0) << ffmpeg->output();
    const std::vector<double> psnrs = ffmpeg_received_psnrs(*ffmpeg, wanted, kVp8Width, kVp8Height, sent);
    ASSERT_EQ(psnrs.size(), wanted) << ffmpeg->output();
    for (unsigned i = 0; i < wanted; ++i)
        EXPECT_GT(psnrs[i], 30.0) << "picture " << i;
}

TEST_P(Vp8FfmpegInterop, WeDecodeFfmpegsPayloads) {
    const unsigned fps = GetParam();
    // ffmpeg's libvpx defaults (256 kbit/s, the "good" deadline) are slow, behind real time on a busy
    // machine, and a second encode of the same frames differs from the first: one second of pattern with a
    // generous limit, and each picture is held against ffmpeg's own decode of the very packets it sent
    // (written beside the RTP output by the tee muxer).
    const unsigned frames = fps;
    UdpSocket socket;
    ASSERT_TRUE(socket.ok());
    zavrel::test::PeerOptions options =
        ffmpeg_sender(frames, kVp8Width, kVp8Height, fps, socket.port(), "125", {"-c:v", "libvpx"});
    ffmpeg_sender_keeps_ivf(options, "125", socket.port());
    std::string error;
    auto ffmpeg = PeerProcess::start(options, &error);
    ASSERT_TRUE(ffmpeg) << error;
    Ref<tmedia_codec_t> codec(openCodec(fps));
    ASSERT_NE(codec.get(), nullptr);
    std::vector<uint8_t> decoded;
    const ReceivedFromFfmpeg r = decode_from_ffmpeg(codec.get(), socket, *ffmpeg, frames, kVp8Width,
                                                    kVp8Height, kVp8Pt, {}, nullptr, &decoded, 300);
    ASSERT_EQ(ffmpeg->exitCode(), 0) << ffmpeg->output();
    const std::vector<uint8_t> reference = ffmpeg_decode_sent(ffmpeg->dir() + "/sent.ivf");
    const size_t picture = (size_t)kVp8Width * kVp8Height * 3 / 2;
    ASSERT_EQ(reference.size(), frames * picture) << "ffmpeg's decode of what it sent";
    EXPECT_GE(r.packets, frames);
    EXPECT_EQ(r.unexpected, 0u);
    ASSERT_EQ(r.pictures, frames);
    ASSERT_EQ(decoded.size(), reference.size());
    double worst = 99;
    for (unsigned i = 0; i < frames; ++i) {
        const double psnr =
            psnr_luma(decoded.data() + i * picture, reference.data() + i * picture, kVp8Width, kVp8Height);
        EXPECT_GT(psnr, 30.0) << "picture " << i;
        worst = std::min(worst, psnr);
    }
    RecordProperty("worst_psnr_against_the_pattern", std::to_string(r.worst_psnr));
    RecordProperty("worst_psnr_against_ffmpeg", std::to_string(worst));
}

INSTANTIATE_TEST_SUITE_P(Rates, Vp8FfmpegInterop, ::testing::Values(15u, 25u, 60u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                             return "At" + std::to_string(info.param) + "Fps";
                         });

} // namespace
