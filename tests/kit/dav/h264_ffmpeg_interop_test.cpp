// Our H.264 RTP payloads against ffmpeg, both ways: ffmpeg decodes what the codec sends, and the
// codec decodes what ffmpeg's RTP muxer sends.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kit/base/tsk_memory.h"
#include "kit/dav/codecs/h264/tdav_codec_h264_p.h"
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

tmedia_codec_t* open_codec() {
    tmedia_codec_plugin_register(tdav_codec_h264_base_plugin_def_t);
    tmedia_codec_t* codec = tmedia_codec_create("104");
    if (!codec) return nullptr;
    tmedia_codec_video_t* v = TMEDIA_CODEC_VIDEO(codec);
    v->in.width = v->out.width = kW;
    v->in.height = v->out.height = kH;
    v->in.fps = v->out.fps = kFps;
    v->out.max_br = 5000;
    if (tmedia_codec_open(codec) != 0) TSK_OBJECT_SAFE_FREE(codec);
    return codec;
}

TEST(H264FfmpegInterop, FfmpegDecodesOurPayloads) {
    const unsigned wanted = 30;
    PeerOptions o = ffmpeg_h264_receiver(wanted);
    std::string error;
    auto ffmpeg = PeerProcess::start(o, &error);
    ASSERT_TRUE(ffmpeg) << error;

    Ref<tmedia_codec_t> codec(open_codec());
    ASSERT_NE(codec.get(), nullptr);
    PayloadCollector sink;
    sink.attach(codec.get());
    UdpSocket socket;
    ASSERT_TRUE(socket.ok());
    std::vector<uint8_t> frame((size_t)kW * kH * 3 / 2);
    void* scratch = nullptr;
    tsk_size_t scratch_size = 0;
    unsigned sent_frames = 0;
    // Real-time pacing: ffmpeg reads a live stream. Up to 12 s, until it has its pictures.
    const auto start = std::chrono::steady_clock::now();
    for (; sent_frames < 12 * kFps && ffmpeg->running(); ++sent_frames) {
        tdav_producer_video_pattern_draw(sent_frames, kW, kH, frame.data());
        sink.payloads.clear();
        codec->plugin->encode(codec.get(), frame.data(), frame.size(), &scratch, &scratch_size);
        for (const RtpPayload& p : sink.payloads) {
            Ref<trtp_rtp_packet_t> pkt(trtp_rtp_packet_create(0x2222, p.seq, p.timestamp, 104, p.marker));
            trtp_rtp_packet_set_payload(pkt.get(), p.bytes.data(), p.bytes.size());
            std::vector<uint8_t> wire(trtp_rtp_packet_guess_serialbuff_size(pkt.get()));
            trtp_rtp_packet_serialize_to(pkt.get(), wire.data(), wire.size());
            socket.send_to(ffmpeg->port(), wire.data(), wire.size());
        }
        std::this_thread::sleep_until(start + std::chrono::milliseconds(1000 * (sent_frames + 1) / kFps));
    }
    tsk_free(&scratch);
    for (int i = 0; i < 100 && ffmpeg->running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ffmpeg->stop();
    ASSERT_EQ(ffmpeg->exitCode(), 0) << ffmpeg->output();
    const std::vector<double> psnrs = ffmpeg_received_psnrs(*ffmpeg, wanted, kW, kH, sent_frames);
    ASSERT_EQ(psnrs.size(), wanted) << ffmpeg->output();
    for (unsigned i = 0; i < wanted; ++i)
        EXPECT_GT(psnrs[i], 30.0) << "picture " << i;
}

TEST(H264FfmpegInterop, WeDecodeFfmpegsPayloads) {
    const unsigned frames = 45;
    UdpSocket socket;
    ASSERT_TRUE(socket.ok());
    PeerOptions o = ffmpeg_h264_sender(frames, kW, kH, kFps, socket.port());
    std::string error;
    auto ffmpeg = PeerProcess::start(o, &error);
    ASSERT_TRUE(ffmpeg) << error;

    Ref<tmedia_codec_t> codec(open_codec());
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
        EXPECT_EQ(pkt->header->payload_type, 104);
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
    EXPECT_GT(packets, frames);
    EXPECT_GE(pictures, frames - 2); // loopback does not lose; allow the last picture in flight
    EXPECT_GT(worst, 30.0);
}

} // namespace
