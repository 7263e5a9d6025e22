// Our H.264 RTP payloads against ffmpeg, both ways and in both packetization modes, at 15, 25 and 60
// frames per second: ffmpeg decodes what the codec sends, and the codec decodes what ffmpeg's x264 and
// RTP muxer send with their default settings (in mode 1 that means STAP-A aggregation).
#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "kit/dav/codecs/h264/tdav_codec_h264_p.h"
#include "tests/kit/dav/ffmpeg_codec_exchange.h"
#include "tests/support/peer_process.h"

using namespace video_test;
using zavrel::test::PeerOptions;
using zavrel::test::PeerProcess;

namespace {

constexpr unsigned kW = 320, kH = 240;
constexpr uint8_t kPt = 104;

struct Row {
    int mode; // packetization-mode
    unsigned fps;
};
const Row kRows[] = {{0, 15}, {0, 25}, {0, 60}, {1, 15}, {1, 25}, {1, 60}};

tmedia_codec_t* open_codec(const Row& row) {
    tmedia_codec_plugin_register(tdav_codec_h264_base_plugin_def_t);
    tmedia_codec_t* codec = tmedia_codec_create("104");
    if (!codec) return nullptr;
    if (row.mode == 1 &&
        !tmedia_codec_sdp_att_match(codec, "fmtp", "profile-level-id=42e01f;packetization-mode=1")) {
        TSK_OBJECT_SAFE_FREE(codec);
        return nullptr;
    }
    tmedia_codec_video_t* v = TMEDIA_CODEC_VIDEO(codec);
    v->in.width = v->out.width = kW;
    v->in.height = v->out.height = kH;
    v->in.fps = v->out.fps = row.fps;
    v->out.max_br = 5000;
    if (tmedia_codec_open(codec) != 0) TSK_OBJECT_SAFE_FREE(codec);
    return codec;
}

class H264FfmpegInterop : public ::testing::TestWithParam<Row> {};

TEST_P(H264FfmpegInterop, FfmpegDecodesOurPayloads) {
    const Row& row = GetParam();
    const unsigned wanted = 2 * row.fps;
    PeerOptions o = ffmpeg_h264_receiver(wanted);
    if (row.mode == 0) {
        o.files["in.sdp"] = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=zavrel\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                            "m=video {port} RTP/AVP 104\r\na=rtpmap:104 H264/90000\r\n"
                            "a=fmtp:104 profile-level-id=42e01f\r\n";
    }
    std::string error;
    auto ffmpeg = PeerProcess::start(o, &error);
    ASSERT_TRUE(ffmpeg) << error;
    Ref<tmedia_codec_t> codec(open_codec(row));
    ASSERT_NE(codec.get(), nullptr);
    const unsigned sent = send_pattern_to_ffmpeg(codec.get(), *ffmpeg, kW, kH, row.fps, kPt);
    ASSERT_EQ(ffmpeg->exitCode(), 0) << ffmpeg->output();
    const std::vector<double> psnrs = ffmpeg_received_psnrs(*ffmpeg, wanted, kW, kH, sent);
    ASSERT_EQ(psnrs.size(), wanted) << ffmpeg->output();
    for (unsigned i = 0; i < wanted; ++i)
        EXPECT_GT(psnrs[i], 30.0) << "picture " << i;
}

TEST_P(H264FfmpegInterop, WeDecodeFfmpegsPayloads) {
    const Row& row = GetParam();
    const unsigned frames = 3 * row.fps;
    UdpSocket socket;
    ASSERT_TRUE(socket.ok());
    // ffmpeg's defaults; mode 0 cannot carry a unit larger than a packet, so x264 is told to cut slices
    // that fit, as ffmpeg itself asks.
    std::vector<std::string> encoder = {"-c:v", "libx264"};
    if (row.mode == 0) encoder.insert(encoder.end(), {"-slice-max-size", "1200", "-rtpflags", "h264_mode0"});
    std::string error;
    auto ffmpeg =
        PeerProcess::start(ffmpeg_sender(frames, kW, kH, row.fps, socket.port(), "104", encoder), &error);
    ASSERT_TRUE(ffmpeg) << error;
    Ref<tmedia_codec_t> codec(open_codec(row));
    ASSERT_NE(codec.get(), nullptr);
    const ReceivedFromFfmpeg r = decode_from_ffmpeg(codec.get(), socket, *ffmpeg, frames, kW, kH, kPt);
    EXPECT_EQ(ffmpeg->exitCode(), 0) << "ended by signal " << ffmpeg->endSignal() << "\n" << ffmpeg->output();
    EXPECT_GE(r.packets, frames);
    EXPECT_EQ(r.unexpected, 0u);
    // Every picture: those x264's B-frames make the decoder hold for reordering come out with the
    // pictures that follow, and the stream ends here.
    const auto* h264 = (const tdav_codec_h264_t*)codec.get();
    EXPECT_EQ(r.pictures + (unsigned)h264->decoder.context->has_b_frames, frames);
    EXPECT_GT(r.worst_psnr, 30.0);
}

INSTANTIATE_TEST_SUITE_P(Rows, H264FfmpegInterop, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return "Mode" + std::to_string(info.param.mode) + "At" +
                                    std::to_string(info.param.fps) + "Fps";
                         });

} // namespace
