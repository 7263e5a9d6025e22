// The libavcodec-based codecs against ffmpeg, both ways: H.263 with RFC 2190 ("H263", payload type 34),
// H.263+ with RFC 4629 ("H263-1998" and "H263-2000") and MPEG-4 Part 2 with RFC 3016 ("MP4V-ES").
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kit/dav/codecs/h263/tdav_codec_h263.h"
#include "kit/dav/codecs/mp4ves/tdav_codec_mp4ves.h"
#include "tests/kit/base/log_capture.h"
#include "tests/kit/dav/ffmpeg_peer.h"
#include "tests/kit/dav/h264_test_util.h"
#include "tests/kit/dav/video_interop_util.h"
#include "tests/support/peer_process.h"

using namespace video_test;
using zavrel::test::PeerOptions;
using zavrel::test::PeerProcess;

namespace {

constexpr unsigned kW = 352, kH = 288, kFps = 15;

struct Flavour {
    const char* format;
    const char* rtpmap;
    const char* ffmpegEncoder;
    const char* rtpflags; // for ffmpeg's muxer, or null
};
const Flavour kFlavours[] = {
    {"34", "H263/90000", "h263", "rfc2190"},
    {"103", "H263-1998/90000", "h263p", nullptr},
    {"102", "H263-2000/90000", "h263p", nullptr},
    {"121", "MP4V-ES/90000", "mpeg4", nullptr},
};

tmedia_codec_t* openCodec(const char* format) {
    for (const tmedia_codec_plugin_def_t* plugin :
         {tdav_codec_h263_plugin_def_t, tdav_codec_h263p_plugin_def_t, tdav_codec_h263pp_plugin_def_t,
          tdav_codec_mp4ves_plugin_def_t})
        tmedia_codec_plugin_register(plugin);
    tmedia_codec_t* codec = tmedia_codec_create(format);
    if (!codec) return nullptr;
    tmedia_codec_video_t* v = TMEDIA_CODEC_VIDEO(codec);
    v->in.width = v->out.width = kW;
    v->in.height = v->out.height = kH;
    v->in.fps = v->out.fps = kFps;
    if (tmedia_codec_open(codec) != 0) TSK_OBJECT_SAFE_FREE(codec);
    return codec;
}

class AvcodecVideoFfmpegInterop : public ::testing::TestWithParam<Flavour> {};

TEST_P(AvcodecVideoFfmpegInterop, FfmpegDecodesOurPayloads) {
    const Flavour& f = GetParam();
    const unsigned wanted = 40;
    PeerOptions o = ffmpeg_h264_receiver(wanted);
    o.files["in.sdp"] =
        std::string("v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=zavrel\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                    "m=video {port} RTP/AVP ") +
        f.format + "\r\na=rtpmap:" + f.format + " " + f.rtpmap + "\r\n";
    std::string error;
    auto ffmpeg = PeerProcess::start(o, &error);
    ASSERT_TRUE(ffmpeg) << error;

    Ref<tmedia_codec_t> codec(openCodec(f.format));
    ASSERT_NE(codec.get(), nullptr);
    PayloadCollector sink;
    sink.attach(codec.get());
    UdpSocket socket;
    ASSERT_TRUE(socket.ok());
    std::vector<uint8_t> frame((size_t)kW * kH * 3 / 2);
    unsigned sent = 0;
    const auto start = std::chrono::steady_clock::now();
    for (; sent < 12 * kFps && ffmpeg->running(); ++sent) {
        tdav_producer_video_pattern_draw(sent, kW, kH, frame.data());
        // ffmpeg may have missed the first intra picture: one a second, as a peer's request would ask.
        if (sent % kFps == 0) {
            int32_t action = 0;
            tmedia_param_t* param = tmedia_param_create(tmedia_pat_set, tmedia_video, tmedia_ppt_codec,
                                                        tmedia_pvt_int32, "action", &action);
            codec->plugin->set(codec.get(), param);
            tsk_object_unref(param);
        }
        sink.payloads.clear();
        codec->plugin->encode(codec.get(), frame.data(), frame.size(), nullptr, nullptr);
        for (const RtpPayload& p : sink.payloads) {
            Ref<trtp_rtp_packet_t> pkt(
                trtp_rtp_packet_create(0x2222, p.seq, p.timestamp, (uint8_t)atoi(f.format), p.marker));
            trtp_rtp_packet_set_payload(pkt.get(), p.bytes.data(), p.bytes.size());
            std::vector<uint8_t> wire(trtp_rtp_packet_guess_serialbuff_size(pkt.get()));
            trtp_rtp_packet_serialize_to(pkt.get(), wire.data(), wire.size());
            socket.send_to(ffmpeg->port(), wire.data(), wire.size());
        }
        std::this_thread::sleep_until(start + std::chrono::milliseconds(1000 * (sent + 1) / kFps));
    }
    for (int i = 0; i < 100 && ffmpeg->running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ffmpeg->stop();
    ASSERT_EQ(ffmpeg->exitCode(), 0) << ffmpeg->output();
    const std::vector<double> psnrs = ffmpeg_received_psnrs(*ffmpeg, wanted, kW, kH, sent);
    ASSERT_EQ(psnrs.size(), wanted) << ffmpeg->output();
    // ffmpeg's decoders show pictures before its first intra picture (grey, predicted from
    // nothing); one comes within the first second it listens.
    for (unsigned i = kFps; i < wanted; ++i)
        EXPECT_GT(psnrs[i], 30.0) << "picture " << i;
}

TEST_P(AvcodecVideoFfmpegInterop, WeDecodeFfmpegsPayloads) {
    const Flavour& f = GetParam();
    const unsigned frames = 30;
    UdpSocket socket;
    ASSERT_TRUE(socket.ok());
    PeerOptions o = ffmpeg_h264_sender(frames, kW, kH, kFps, socket.port());
    o.args = {"-hide_banner",
              "-loglevel",
              "error",
              "-re",
              "-f",
              "rawvideo",
              "-pix_fmt",
              "yuv420p",
              "-s",
              std::to_string(kW) + "x" + std::to_string(kH),
              "-r",
              std::to_string(kFps),
              "-i",
              "{dir}/pattern.yuv",
              "-c:v",
              f.ffmpegEncoder,
              "-q:v",
              "3",
              "-g",
              std::to_string(kFps),
              "-payload_type",
              f.format};
    if (f.rtpflags) o.args.insert(o.args.end(), {"-rtpflags", f.rtpflags});
    o.args.insert(o.args.end(), {"-f", "rtp", "rtp://127.0.0.1:" + std::to_string(socket.port())});
    std::string error;
    auto ffmpeg = PeerProcess::start(o, &error);
    ASSERT_TRUE(ffmpeg) << error;

    Ref<tmedia_codec_t> codec(openCodec(f.format));
    ASSERT_NE(codec.get(), nullptr);
    DecoderFeed feed(codec.get());
    kitbase_test::LogCapture quiet;
    unsigned pictures = 0, packets = 0;
    double worst = 99;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<uint8_t> datagram = socket.receive(1000);
        if (datagram.empty()) {
            if (!ffmpeg->running()) break;
            continue;
        }
        Ref<trtp_rtp_packet_t> pkt(trtp_rtp_packet_deserialize(datagram.data(), datagram.size()));
        ASSERT_NE(pkt.get(), nullptr);
        ++packets;
        std::vector<uint8_t> payload((const uint8_t*)pkt->payload.data_const,
                                     (const uint8_t*)pkt->payload.data_const + pkt->payload.size);
        const tsk_size_t n = codec->plugin->decode(codec.get(), payload.data(), payload.size(), &feed.out,
                                                   &feed.out_size, pkt->header);
        if (n == (tsk_size_t)kW * kH * 3 / 2) {
            ++pictures;
            worst = std::min(worst, best_pattern_psnr((const uint8_t*)feed.out, frames, kW, kH));
        }
    }
    EXPECT_EQ(ffmpeg->exitCode(), 0) << ffmpeg->output();
    EXPECT_GE(packets, frames);
    EXPECT_GE(pictures, frames - 2);
    EXPECT_GT(worst, 30.0);
}

INSTANTIATE_TEST_SUITE_P(Flavours, AvcodecVideoFfmpegInterop, ::testing::ValuesIn(kFlavours),
                         [](const ::testing::TestParamInfo<Flavour>& info) {
                             return std::string("Pt") + info.param.format;
                         });

} // namespace
