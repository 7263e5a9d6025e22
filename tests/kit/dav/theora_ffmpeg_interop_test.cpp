// Theora against ffmpeg. ffmpeg's RTP depacketiser takes the stream's headers only from the SDP
// ("configuration", packed headers base64-encoded) and refuses in-band configuration payloads, so its
// SDP carries the headers our encoder also sends in-band, and it must skip those payloads. The other way,
// ffmpeg announces its headers only in its SDP: the test hands them to our decoder as the in-band
// configuration payload a sender of ours would have sent.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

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

// The identification and setup headers of an SDP's packed configuration (the comment header left out),
// as one configuration payload; empty when the SDP has none.
std::vector<uint8_t> configurationPayloadFromSdp(const std::string& sdp) {
    const size_t at = sdp.find("configuration=");
    if (at == std::string::npos) return {};
    const size_t start = at + strlen("configuration=");
    const size_t end = sdp.find_first_of(";\r\n", start);
    const std::string b64 = sdp.substr(start, end - start);
    char* raw = nullptr;
    const tsk_size_t n = tsk_base64_decode((const uint8_t*)b64.data(), b64.size(), &raw);
    std::vector<uint8_t> packed(raw, raw + n);
    tsk_free((void**)&raw);
    // count (4), ident (3), length (2), header count - 1, two lengths of one byte each, then the headers.
    if (packed.size() < 12 || packed[9] != 2 || (packed[10] & 0x80) || (packed[11] & 0x80)) return {};
    const size_t ident = packed[10], comment = packed[11];
    if (12 + ident + comment > packed.size()) return {};
    std::vector<uint8_t> conf(packed.begin() + 12, packed.begin() + 12 + ident);
    conf.insert(conf.end(), packed.begin() + 12 + ident + comment, packed.end());
    std::vector<uint8_t> payload = {
        0x01, 0x19, 0x83, 0x11, (uint8_t)(conf.size() >> 8), (uint8_t)conf.size()};
    payload.insert(payload.end(), conf.begin(), conf.end());
    return payload;
}

TEST(TheoraFfmpegInterop, WeDecodeFfmpegsPayloads) {
    const unsigned frames = 30;
    UdpSocket socket;
    ASSERT_TRUE(socket.ok());
    zavrel::test::PeerOptions options =
        ffmpeg_sender(frames, kW, kH, kFps, socket.port(), "126",
                      {"-c:v", "libtheora", "-q:v", "7", "-g", std::to_string(kFps)});
    options.args.insert(options.args.end() - 5, {"-sdp_file", "{dir}/out.sdp"});
    std::string error;
    auto ffmpeg = PeerProcess::start(options, &error);
    ASSERT_TRUE(ffmpeg) << error;
    std::string sdp;
    for (int i = 0; i < 100 && sdp.find("configuration=") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(ffmpeg->dir() + "/out.sdp");
        std::stringstream text;
        text << in.rdbuf();
        sdp = text.str();
    }
    const std::vector<uint8_t> configuration = configurationPayloadFromSdp(sdp);
    ASSERT_FALSE(configuration.empty()) << sdp;
    Ref<tmedia_codec_t> codec(openTheora());
    ASSERT_NE(codec.get(), nullptr);
    DecoderFeed feed(codec.get());
    feed.feed({configuration, 1, 0, true, 0});
    ASSERT_TRUE(((tdav_codec_theora_t*)codec.get())->decoder.opened);
    const ReceivedFromFfmpeg r = decode_from_ffmpeg(codec.get(), socket, *ffmpeg, frames, kW, kH, 126);
    EXPECT_EQ(ffmpeg->exitCode(), 0) << ffmpeg->output();
    EXPECT_GE(r.packets, frames);
    EXPECT_EQ(r.unexpected, 0u);
    EXPECT_GE(r.pictures, frames - 2);
    EXPECT_GT(r.worst_psnr, 30.0);
}

} // namespace
