// The video session against ffmpeg: ffmpeg decodes the H.264 stream our session sends (described to it
// by an SDP file), and our session decodes the stream ffmpeg's RTP muxer sends to it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/kit/base/log_capture.h"
#include "tests/kit/dav/ffmpeg_peer.h"
#include "tests/kit/dav/video_session_util.h"
#include "tests/support/peer_process.h"

using namespace video_test;
using zavrel::test::PeerOptions;
using zavrel::test::PeerProcess;

namespace {

// ffmpeg's side of the call as our session sees it: an answer naming ffmpeg's port.
std::string ffmpeg_answer(int port, const char* direction) {
    return "v=0\r\no=ffmpeg 1 1 IN IP4 127.0.0.1\r\ns=ffmpeg\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=video " +
           std::to_string(port) +
           " RTP/AVP 104\r\na=rtpmap:104 H264/90000\r\na=fmtp:104 "
           "profile-level-id=42e01f;packetization-mode=1\r\na=" +
           direction + "\r\n";
}

bool answer(Side& side, const std::string& sdp) {
    tsdp_message_t* msg = tsdp_message_parse(sdp.data(), sdp.size());
    const int ret = tmedia_session_mgr_set_ro(side.mgr, msg, tmedia_ro_type_answer);
    tsk_object_unref(msg);
    return ret == 0;
}

class SessionFfmpeg : public ::testing::Test {
protected:
    void SetUp() override { register_plugins(); }
    kitbase_test::LogCapture quiet;
};

TEST_F(SessionFfmpeg, FfmpegDecodesWhatTheSessionSends) {
    const unsigned wanted = 30;
    PeerOptions o = ffmpeg_h264_receiver(wanted);
    std::string error;
    auto ffmpeg = PeerProcess::start(o, &error);
    ASSERT_TRUE(ffmpeg) << error;
    Side us(true);
    ASSERT_NE(tmedia_session_mgr_get_lo(us.mgr), nullptr);
    ASSERT_TRUE(answer(us, ffmpeg_answer(ffmpeg->port(), "recvonly")));
    ASSERT_EQ(tmedia_session_mgr_start(us.mgr), 0);
    for (int i = 0; i < 300 && ffmpeg->running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tmedia_session_mgr_stop(us.mgr);
    ffmpeg->stop();
    ASSERT_EQ(ffmpeg->exitCode(), 0) << ffmpeg->output();
    const std::vector<double> psnrs = ffmpeg_received_psnrs(*ffmpeg, wanted, kW, kH, 300);
    ASSERT_EQ(psnrs.size(), wanted) << ffmpeg->output();
    for (unsigned i = 0; i < wanted; ++i)
        EXPECT_GT(psnrs[i], 30.0) << "picture " << i;
}

TEST_F(SessionFfmpeg, SessionDecodesWhatFfmpegSends) {
    const unsigned frames = 45;
    Side us(true);
    const std::string offer = sdp_text(tmedia_session_mgr_get_lo(us.mgr));
    const int our_port = media_port(offer);
    ASSERT_NE(our_port, 0);
    UdpSocket ffmpeg_side; // where our session's own (unused) stream goes
    ASSERT_TRUE(answer(us, ffmpeg_answer(ffmpeg_side.port(), "sendonly")));
    ASSERT_EQ(tmedia_session_mgr_start(us.mgr), 0);
    PeerOptions o = ffmpeg_h264_sender(frames, kW, kH, 15, our_port);
    std::string error;
    auto ffmpeg = PeerProcess::start(o, &error);
    ASSERT_TRUE(ffmpeg) << error;
    for (int i = 0; i < 400 && ffmpeg->running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ffmpeg->exitCode(), 0) << ffmpeg->output();
    // The last pictures are still in the jitter buffer for a few frame times.
    us.wait_pictures(frames - 3, 5);
    tmedia_session_mgr_stop(us.mgr);
    const auto pictures = us.take_pictures();
    EXPECT_GE(pictures.size(), (size_t)frames - 3);
    EXPECT_GT(worst_psnr(pictures, 0, frames), 30.0);
}

} // namespace
