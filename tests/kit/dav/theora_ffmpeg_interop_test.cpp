// Theora against ffmpeg. ffmpeg's RTP depacketiser takes the stream's headers only from the SDP
// ("configuration", packed headers base64-encoded) and refuses in-band configuration payloads, so its
// SDP carries the headers our encoder also sends in-band, and it must skip those payloads.
#include <gtest/gtest.h>

#include "kit/base/tsk_base64.h"
#include "kit/dav/codecs/theora/tdav_codec_theora.h"
#include "tests/kit/dav/ffmpeg_codec_exchange.h"
#include "tests/support/peer_process.h"

using namespace video_test;
using zavrel::test::PeerProcess;

namespace {

constexpr unsigned kW = 352, kH = 288, kFps = 15;

tmedia_codec_t* openTheora() {
    tmedia_codec_plugin_register(tdav_codec_theora_plugin_def_t);
    tmedia_codec_t* codec = tmedia_codec_create("126");
    if (!codec) return nullptr;
    tmedia_codec_video_t* v = TMEDIA_CODEC_VIDEO(codec);
    v->in.width = v->out.width = kW;
    v->in.height = v->out.height = kH;
    v->in.fps = v->out.fps = kFps;
    if (tmedia_codec_open(codec) != 0) TSK_OBJECT_SAFE_FREE(codec);
    return codec;
}

// The encoder's three headers (16-bit length-prefixed in its extradata) as one packed-headers
// configuration: count, ident, length, the two first header lengths, then the headers.
std::string packedConfiguration(const AVCodecContext* encoder) {
    std::vector<std::vector<uint8_t>> headers;
    const uint8_t* p = encoder->extradata;
    const size_t size = (size_t)encoder->extradata_size;
    for (size_t at = 0; headers.size() < 3 && at + 2 <= size;) {
        const size_t len = ((size_t)p[at] << 8) | p[at + 1];
        if (at + 2 + len > size) return {};
        headers.emplace_back(p + at + 2, p + at + 2 + len);
        at += 2 + len;
    }
    if (headers.size() != 3 || headers[0].size() > 127 || headers[1].size() > 127) return {};
    const size_t length = headers[0].size() + headers[1].size() + headers[2].size();
    std::vector<uint8_t> packed = {0,
                                   0,
                                   0,
                                   1,
                                   0x01,
                                   0x19,
                                   0x83,
                                   (uint8_t)(length >> 8),
                                   (uint8_t)length,
                                   2,
                                   (uint8_t)headers[0].size(),
                                   (uint8_t)headers[1].size()};
    for (const auto& h : headers)
        packed.insert(packed.end(), h.begin(), h.end());
    char* b64 = nullptr;
    tsk_base64_encode(packed.data(), packed.size(), &b64);
    std::string out = b64 ? b64 : "";
    tsk_free((void**)&b64);
    return out;
}

TEST(TheoraFfmpegInterop, FfmpegDecodesOurPayloads) {
    const unsigned wanted = 40;
    Ref<tmedia_codec_t> codec(openTheora());
    ASSERT_NE(codec.get(), nullptr);
    const std::string configuration =
        packedConfiguration(((tdav_codec_theora_t*)codec.get())->encoder.context);
    ASSERT_FALSE(configuration.empty());
    zavrel::test::PeerOptions options = ffmpeg_receiver(wanted, "126", "theora/90000");
    options.files["in.sdp"] += "a=fmtp:126 sampling=YCbCr-4:2:0; width=352; height=288; "
                               "delivery-method=inline; configuration=" +
                               configuration + "\r\n";
    std::string error;
    auto ffmpeg = PeerProcess::start(options, &error);
    ASSERT_TRUE(ffmpeg) << error;
    const unsigned sent = send_pattern_to_ffmpeg(codec.get(), *ffmpeg, kW, kH, kFps, 126);
    ASSERT_EQ(ffmpeg->exitCode(), 0) << ffmpeg->output();
    const std::vector<double> psnrs = ffmpeg_received_psnrs(*ffmpeg, wanted, kW, kH, sent);
    ASSERT_EQ(psnrs.size(), wanted) << ffmpeg->output();
    for (unsigned i = kFps; i < wanted; ++i)
        EXPECT_GT(psnrs[i], 30.0) << "picture " << i;
}

} // namespace
