// Theora against ffmpeg, both ways, at 15, 25 and 60 frames per second. Each side takes the stream's
// headers from the other's SDP ("configuration", packed headers in base64), as ffmpeg's RTP
// depacketiser only does: our fmtp goes into ffmpeg's SDP as it is, and ffmpeg's fmtp is matched by our
// codec as a peer's answer would be.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "kit/dav/codecs/theora/tdav_codec_theora.h"
#include "tests/kit/dav/ffmpeg_codec_exchange.h"
#include "tests/support/peer_process.h"

using namespace video_test;
using zavrel::test::PeerProcess;

namespace {

constexpr unsigned kTheoraWidth = 352, kTheoraHeight = 288;

tmedia_codec_t* createTheora(unsigned fps) {
    tmedia_codec_plugin_register(tdav_codec_theora_plugin_def_t);
    tmedia_codec_t* codec = tmedia_codec_create("126");
    if (!codec) return nullptr;
    tmedia_codec_video_t* v = TMEDIA_CODEC_VIDEO(codec);
    v->in.width = v->out.width = kTheoraWidth;
    v->in.height = v->out.height = kTheoraHeight;
    v->in.fps = v->out.fps = fps;
    return codec;
}

std::string fmtpOf(tmedia_codec_t* codec) {
    char* v = codec->plugin->sdp_att_get(codec, "fmtp");
    std::string out = v ? v : "";
    tsk_free((void**)&v);
    return out;
}

class TheoraFfmpegInterop : public ::testing::TestWithParam<unsigned> {};

TEST_P(TheoraFfmpegInterop, FfmpegDecodesOurPayloads) {
    const unsigned fps = GetParam();
    const unsigned wanted = 2 * fps;
    Ref<tmedia_codec_t> codec(createTheora(fps));
    ASSERT_NE(codec.get(), nullptr);
    const std::string fmtp = fmtpOf(codec.get()); // written before opening, as an offer is
    ASSERT_NE(fmtp.find("configuration="), std::string::npos) << fmtp;
    ASSERT_EQ(tmedia_codec_open(codec.get()), 0);
    zavrel::test::PeerOptions options = ffmpeg_receiver(wanted, "126", "theora/90000");
    options.files["in.sdp"] += "a=fmtp:126 " + fmtp + "\r\n";
    std::string error;
    auto ffmpeg = PeerProcess::start(options, &error);
    ASSERT_TRUE(ffmpeg) << error;
    const unsigned sent = send_pattern_to_ffmpeg(codec.get(), *ffmpeg, kTheoraWidth, kTheoraHeight, fps, 126);
    ASSERT_EQ(ffmpeg->exitCode(), 0) << ffmpeg->output();
    const std::vector<double> psnrs =
        ffmpeg_received_psnrs(*ffmpeg, wanted, kTheoraWidth, kTheoraHeight, sent);
    ASSERT_EQ(psnrs.size(), wanted) << ffmpeg->output();
    for (unsigned i = 0; i < wanted; ++i)
        EXPECT_GT(psnrs[i], 30.0) << "picture " << i;
}

TEST_P(TheoraFfmpegInterop, WeDecodeFfmpegsPayloads) {
    const unsigned fps = GetParam();
    const unsigned frames = 2 * fps;
    UdpSocket socket;
    ASSERT_TRUE(socket.ok());
    // ffmpeg's defaults (200 kbit/s) leave 60 pictures a second below 30 dB whoever decodes them: each
    // picture is held against ffmpeg's own decode of the same stream (aggregated and fragmented payloads),
    // and must match it.
    const std::vector<std::string> encoder = {"-c:v", "libtheora"};
    const std::vector<uint8_t> reference =
        ffmpeg_reference_pictures(frames, kTheoraWidth, kTheoraHeight, fps, encoder);
    ASSERT_FALSE(reference.empty());
    ASSERT_LE(reference.size(), (size_t)frames * kTheoraWidth * kTheoraHeight * 3 / 2);
    zavrel::test::PeerOptions options =
        ffmpeg_sender(frames, kTheoraWidth, kTheoraHeight, fps, socket.port(), "126", encoder);
    options.args.insert(options.args.end() - 5, {"-sdp_file", "{dir}/out.sdp"});
    std::string error;
    auto ffmpeg = PeerProcess::start(options, &error);
    ASSERT_TRUE(ffmpeg) << error;
    std::string sdp;
    for (int i = 0; i < 200 && sdp.find("configuration=") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(ffmpeg->dir() + "/out.sdp");
        std::stringstream text;
        text << in.rdbuf();
        sdp = text.str();
    }
    const size_t at = sdp.find("a=fmtp:126 ");
    ASSERT_NE(at, std::string::npos) << sdp;
    const size_t start = at + strlen("a=fmtp:126 ");
    const std::string fmtp = sdp.substr(start, sdp.find_first_of("\r\n", start) - start);
    Ref<tmedia_codec_t> codec(createTheora(fps));
    ASSERT_NE(codec.get(), nullptr);
    ASSERT_TRUE(codec->plugin->sdp_att_match(codec.get(), "fmtp", fmtp.c_str()));
    ASSERT_EQ(tmedia_codec_open(codec.get()), 0);
    ASSERT_TRUE(((tdav_codec_theora_t*)codec.get())->decoder.opened) << fmtp;
    // A payload ends one or more frames (ffmpeg aggregates small ones): each gives its picture.
    unsigned frames_in_payloads = 0;
    auto count = [&](const std::vector<uint8_t>& p) {
        if (p.size() < 4 || ((p[3] >> 4) & 3) != 0) return;
        const int fragment = p[3] >> 6;
        if (fragment == 0)
            frames_in_payloads += p[3] & 0x0F;
        else if (fragment == 3)
            ++frames_in_payloads;
    };
    const ReceivedFromFfmpeg r = decode_from_ffmpeg(codec.get(), socket, *ffmpeg, frames, kTheoraWidth,
                                                    kTheoraHeight, 126, count, &reference);
    EXPECT_EQ(ffmpeg->exitCode(), 0) << ffmpeg->output();
    // ffmpeg's Theora stream over RTP ends without its last frame, and without those the encoder dropped
    // at the end.
    const unsigned reference_pictures = (unsigned)(reference.size() / (kTheoraWidth * kTheoraHeight * 3 / 2));
    EXPECT_GE(frames_in_payloads + 1, reference_pictures);
    EXPECT_EQ(r.unexpected, 0u);
    EXPECT_EQ(r.pictures, frames_in_payloads);
    EXPECT_EQ(r.compared, std::min(r.pictures, reference_pictures));
    // A frame the encoder dropped (an empty one: libtheora drops many at 60 fps under its default rate)
    // shows the picture before, as ffmpeg shows it.
    EXPECT_GT(r.worst_reference_psnr, 45.0);
    RecordProperty("worst_psnr_against_the_pattern", std::to_string(r.worst_psnr));
    RecordProperty("worst_psnr_against_ffmpeg", std::to_string(r.worst_reference_psnr));
}

INSTANTIATE_TEST_SUITE_P(Rates, TheoraFfmpegInterop, ::testing::Values(15u, 25u, 60u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                             return "At" + std::to_string(info.param) + "Fps";
                         });

} // namespace
