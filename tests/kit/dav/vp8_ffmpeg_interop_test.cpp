// Our VP8 RTP payloads against ffmpeg, both ways: ffmpeg decodes what the codec sends, and the codec
// decodes what ffmpeg's libvpx encoder and RTP muxer send.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kit/base/tsk_memory.h"
#include "kit/dav/codecs/vp8/tdav_codec_vp8.h"
#include "kit/rtp/trtp_rtp_packet.h"
#include "tests/kit/base/log_capture.h"
#include "tests/kit/dav/ffmpeg_peer.h"
#include "tests/kit/dav/h264_test_util.h"
#include "tests/kit/dav/video_interop_util.h"
#include "tests/support/peer_process.h"

using namespace video_test;
using zavrel::test::PeerOptions;
using zavrel::test::PeerProcess;

namespace {

constexpr unsigned kW = 320, kH = 240, kFps = 15;
constexpr uint8_t kPt = 125;

tmedia_codec_t* openCodec() {
    tmedia_codec_plugin_register(tdav_codec_vp8_plugin_def_t);
    tmedia_codec_t* codec = tmedia_codec_create("125");
    if (!codec) return nullptr;
    tmedia_codec_video_t* v = TMEDIA_CODEC_VIDEO(codec);
    v->in.width = v->out.width = kW;
    v->in.height = v->out.height = kH;
    v->in.fps = v->out.fps = kFps;
    if (tmedia_codec_open(codec) != 0) TSK_OBJECT_SAFE_FREE(codec);
    return codec;
}

TEST(Vp8FfmpegInterop, FfmpegDecodesOurPayloads) {
    const unsigned wanted = 30;
    PeerOptions o = ffmpeg_h264_receiver(wanted);
    o.files["in.sdp"] = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=zavrel\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                        "m=video {port} RTP/AVP 125\r\na=rtpmap:125 VP8/90000\r\n";
    std::string error;
    auto ffmpeg = PeerProcess::start(o, &error);
    ASSERT_TRUE(ffmpeg) << error;

    Ref<tmedia_codec_t> codec(openCodec());
    ASSERT_NE(codec.get(), nullptr);
    PayloadCollector sink;
    sink.attach(codec.get());
    UdpSocket socket;
    ASSERT_TRUE(socket.ok());
    std::vector<uint8_t> frame((size_t)kW * kH * 3 / 2);
    void* scratch = nullptr;
    tsk_size_t scratchSize = 0;
    unsigned sent = 0;
    // Real-time pacing: ffmpeg reads a live stream. Up to 12 s, until it has its pictures.
    const auto start = std::chrono::steady_clock::now();
    for (; sent < 12 * kFps && ffmpeg->running(); ++sent) {
        tdav_producer_video_pattern_draw(sent, kW, kH, frame.data());
        // ffmpeg waits for a key frame and may have missed the first: one a second, as a peer's
        // picture loss indication would ask for.
        if (sent % kFps == 0) {
            int32_t action = 0;
            tmedia_param_t* param = tmedia_param_create(tmedia_pat_set, tmedia_video, tmedia_ppt_codec,
                                                        tmedia_pvt_int32, "action", &action);
            codec->plugin->set(codec.get(), param);
            tsk_object_unref(param);
        }
        sink.payloads.clear();
        codec->plugin->encode(codec.get(), frame.data(), frame.size(), &scratch, &scratchSize);
        for (const RtpPayload& p : sink.payloads) {
            Ref<trtp_rtp_packet_t> pkt(trtp_rtp_packet_create(0x2222, p.seq, p.timestamp, kPt, p.marker));
            trtp_rtp_packet_set_payload(pkt.get(), p.bytes.data(), p.bytes.size());
            std::vector<uint8_t> wire(trtp_rtp_packet_guess_serialbuff_size(pkt.get()));
            trtp_rtp_packet_serialize_to(pkt.get(), wire.data(), wire.size());
            socket.send_to(ffmpeg->port(), wire.data(), wire.size());
        }
        std::this_thread::sleep_until(start + std::chrono::milliseconds(1000 * (sent + 1) / kFps));
    }
    tsk_free(&scratch);
    for (int i = 0; i < 100 && ffmpeg->running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ffmpeg->stop();
    ASSERT_EQ(ffmpeg->exitCode(), 0) << ffmpeg->output();
    const std::vector<double> psnrs = ffmpeg_received_psnrs(*ffmpeg, wanted, kW, kH, sent);
    ASSERT_EQ(psnrs.size(), wanted) << ffmpeg->output();
    for (unsigned i = 0; i < wanted; ++i)
        EXPECT_GT(psnrs[i], 30.0) << "picture " << i;
}

TEST(Vp8FfmpegInterop, WeDecodeFfmpegsPayloads) {
    const unsigned frames = 45;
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
              "libvpx",
              "-deadline",
              "realtime",
              "-cpu-used",
              "8",
              "-b:v",
              "800k",
              "-g",
              std::to_string(kFps),
              "-payload_type",
              std::to_string(kPt),
              "-f",
              "rtp",
              "rtp://127.0.0.1:" + std::to_string(socket.port())};
    std::string error;
    auto ffmpeg = PeerProcess::start(o, &error);
    ASSERT_TRUE(ffmpeg) << error;

    Ref<tmedia_codec_t> codec(openCodec());
    ASSERT_NE(codec.get(), nullptr);
    DecoderFeed feed(codec.get());
    kitbase_test::LogCapture quiet;
    unsigned pictures = 0, packets = 0;
    double worst = 99;
    // Until ffmpeg is done and the socket has been quiet for a second (bounded: 30 s).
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
        EXPECT_EQ(pkt->header->payload_type, kPt);
        const tsk_size_t n = codec->plugin->decode(codec.get(), pkt->payload.data_const, pkt->payload.size,
                                                   &feed.out, &feed.out_size, pkt->header);
        if (n == (tsk_size_t)kW * kH * 3 / 2) {
            ++pictures;
            worst = std::min(worst, best_pattern_psnr((const uint8_t*)feed.out, frames, kW, kH));
        }
    }
    EXPECT_EQ(ffmpeg->exitCode(), 0) << ffmpeg->output();
    EXPECT_GE(packets, frames);
    EXPECT_GE(pictures, frames - 2); // loopback does not lose; allow the last picture in flight
    EXPECT_GT(worst, 30.0);
}

} // namespace
