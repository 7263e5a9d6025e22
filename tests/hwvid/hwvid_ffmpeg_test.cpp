// ffmpeg, the program, decodes what the hardware encoder sends: the NAL units as an Annex-B file, and the
// payloads as RTP packets.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kit/rtp/trtp_rtp_packet.h"
#include "tests/hwvid/hwvid_test_util.h"
#include "tests/kit/base/log_capture.h"
#include "tests/kit/dav/ffmpeg_peer.h"

using namespace hwvid_test;
using zavrel::test::PeerOptions;
using zavrel::test::PeerProcess;

namespace {

// Feeds the test pattern through ReaderRun and compares the luma of what ffmpeg decodes with the
// source frames. The file test gathers all packets first and then lets ffmpeg work through them,
// while the RTP test starts ffmpeg first and sends as it encodes. Both wait for the process to
// exit before they read its exit code and pictures. Since frame 0 gives no picture, 46 frames make
// 45 pictures, three seconds at 15 fps.
constexpr int kFrames = 46;

// Polls every 50 ms and asks once more at the end, so an exit during the last sleep still counts.
// On a timeout it returns false and leaves the process running.
bool waitForExit(PeerProcess& peer, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (peer.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !peer.running();
}

TEST(HWFfmpeg, FfmpegDecodesTheAnnexBStream) {
    kitbase_test::LogCapture quiet;
    ReaderRun run("ffmpeg-file");
    for (int i = 0; i < kFrames; ++i)
        run.push();
    const std::vector<uint8_t> stream = annexB(run.rec.packets);

    PeerOptions o;
    o.program = "ffmpeg";
    o.package = "ffmpeg";
    o.files["stream.h264"] = std::string(stream.begin(), stream.end());
    // Passthrough keeps ffmpeg from repeating or dropping pictures to even out the rate, which the
    // exact size check below depends on.
    o.args = {"-hide_banner", "-loglevel",         "error",       "-f",       "h264",
              "-i",           "{dir}/stream.h264", "-f",          "rawvideo", "-pix_fmt",
              "yuv420p",      "-fps_mode",         "passthrough", "-y",       "{dir}/out.yuv"};
    std::string error;
    auto ffmpeg = PeerProcess::start(o, &error);
    ASSERT_TRUE(ffmpeg) << error;
    ASSERT_TRUE(waitForExit(*ffmpeg, 60));
    ASSERT_EQ(ffmpeg->exitCode(), 0) << ffmpeg->output();
    // Frame 0 only filled the first part; every later frame is one picture, in order.
    const std::string out = video_test::read_file(ffmpeg->dir() + "/out.yuv");
    const size_t size = (size_t)kW * kH * 3 / 2;
    // 45 pictures of 115200 bytes make 5184000. The loop below relies on this size to stay inside
    // the buffer.
    ASSERT_EQ(out.size(), (kFrames - 1) * size) << ffmpeg->output();
    for (int i = 1; i < kFrames; ++i) {
        const std::vector<uint8_t> source = patternFrame(i, kW, kH);
        EXPECT_GT(video_test::psnr_luma((const uint8_t*)out.data() + (i - 1) * size, source.data(), kW, kH),
                  32.0)
            << "frame " << i;
    }
}

TEST(HWFfmpeg, FfmpegDecodesTheRtpPayloads) {
    kitbase_test::LogCapture quiet;
    const unsigned wanted = 30;
    std::string error;
    auto ffmpeg = PeerProcess::start(video_test::ffmpeg_h264_receiver(wanted), &error);
    ASSERT_TRUE(ffmpeg) << error;
    ReaderRun run("ffmpeg-rtp");
    video_test::UdpSocket socket;
    ASSERT_TRUE(socket.ok());
    uint16_t seq = 100;
    uint32_t ts = 3000;
    size_t sent = 0;
    int frames = 0;
    // Real-time pacing, as ffmpeg reads a live stream; up to 12 s, until it has its pictures.
    const auto start = std::chrono::steady_clock::now();
    for (; frames < 12 * kFps && ffmpeg->running(); ++frames) {
        run.push();
        // The index carries over between frames, so each pass sends only the packets added by the
        // latest push, which may be none.
        for (; sent < run.rec.packets.size(); ++sent) {
            const Packet& p = run.rec.packets[sent];
            video_test::Ref<trtp_rtp_packet_t> pkt(trtp_rtp_packet_create(0x3333, seq++, ts, 104, p.marker));
            trtp_rtp_packet_set_payload(pkt.get(), p.bytes.data(), p.bytes.size());
            std::vector<uint8_t> wire(trtp_rtp_packet_guess_serialbuff_size(pkt.get()));
            trtp_rtp_packet_serialize_to(pkt.get(), wire.data(), wire.size());
            socket.send_to(ffmpeg->port(), wire.data(), wire.size());
            // Packets of one picture share a timestamp, so it moves on only after the marker; a
            // duration of 6000 would take it from 3000 to 9000. The sequence number rises with
            // every packet.
            if (p.marker) ts += p.duration;
        }
        // Frame n is followed by a wait until (n + 1) / 15 s after the start, so encoding time
        // doesn't slow the stream.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(1000 * (frames + 1) / kFps));
    }
    ASSERT_TRUE(waitForExit(*ffmpeg, 5));
    ASSERT_EQ(ffmpeg->exitCode(), 0) << ffmpeg->output();
    const std::vector<double> psnrs =
        video_test::ffmpeg_received_psnrs(*ffmpeg, wanted, kW, kH, (unsigned)frames);
    // Stops the test here on a short result, as the loop below indexes all 30 entries.
    ASSERT_EQ(psnrs.size(), wanted) << ffmpeg->output();
    for (unsigned i = 0; i < wanted; ++i)
        EXPECT_GT(psnrs[i], 30.0) << "picture " << i;
}

} // namespace
