// Two video sessions on loopback, negotiated through the session manager: H.264 both ways with the
// picture checked against its source, and the feedback loop over a lossy path.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "kit/base/tsk_memory.h"
#include "tests/kit/base/log_capture.h"
#include "tests/kit/dav/udp_relay.h"
#include "tests/kit/dav/video_session_util.h"

using namespace video_test;

namespace {

class VideoSessions : public ::testing::Test {
protected:
    void SetUp() override { register_plugins(); }
    kitbase_test::LogCapture log;
};

TEST_F(VideoSessions, H264BothWaysMatchesTheSource) {
    Side a(true), b(false);
    ASSERT_TRUE(negotiate(a, b));
    EXPECT_NE(sdp_text(tmedia_session_mgr_get_lo(a.mgr)).find("H264/90000"), std::string::npos);
    ASSERT_EQ(tmedia_session_mgr_start(b.mgr), 0);
    ASSERT_EQ(tmedia_session_mgr_start(a.mgr), 0);
    ASSERT_TRUE(a.wait_pictures(30, 30)) << a.pictures();
    ASSERT_TRUE(b.wait_pictures(30, 30)) << b.pictures();
    tmedia_session_mgr_stop(a.mgr);
    tmedia_session_mgr_stop(b.mgr);
    // 15 fps for at most 30 s: the pattern frames sent lie within the first 450.
    EXPECT_GT(worst_psnr(a.take_pictures(), 0, 450), 30.0);
    EXPECT_GT(worst_psnr(b.take_pictures(), 0, 450), 30.0);
}

// Loss on the way from a to b: b asks for what it lost, a resends from its kept packets, b's reports
// lower a's bandwidth step, and pictures keep arriving.
TEST_F(VideoSessions, LossyPathDrivesNacksResendsAndTheBandwidthStep) {
    Side a(true), b(false);
    const int a_side = free_even_port_pair(), b_side = free_even_port_pair();
    ASSERT_TRUE(a_side && b_side && a_side != b_side);
    int a_port = 0, b_port = 0;
    ASSERT_TRUE(negotiate(a, b, b_side, a_side, &a_port, &b_port));
    // First a loss that resending cannot mend: media packets from a whose number is a multiple of 7 are
    // always lost (about 14 %). Throughout, those 3 past a multiple of 7 are lost once and get through
    // when a resends them.
    std::atomic<bool> harsh{true};
    std::atomic<int> resends{0};
    std::set<uint16_t> lost_once; // touched by the relay's thread only
    auto drop = [&](const std::vector<uint8_t>& d) {
        if (d.size() <= 12) return false;
        const uint16_t seq = (uint16_t)((d[2] << 8) | d[3]);
        if (harsh && seq % 7 == 0) return true;
        if (seq % 7 != 3) return false;
        if (lost_once.insert(seq).second) return true;
        ++resends;
        return false;
    };
    RelayedPaths paths(a_side, b_side, a_port, b_port, drop);
    ASSERT_TRUE(paths.ok());
    ASSERT_TRUE(start_with_fast_rtcp(a, b));
    auto* sender = (tdav_session_video_t*)a.find();
    auto wait_until = [](auto pred, int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!pred() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return pred();
    };
    // Loss reports lower the step one at a time; broken pictures make b ask for key frames.
    EXPECT_TRUE(wait_until([&] { return sender->bw_level >= 2 && sender->avpf.last_pli_time > 0; }, 30))
        << "bandwidth level " << sender->bw_level << ", dropped " << paths.rtp.dropped();
    // Then only mendable loss: NACKs bring the resends and pictures flow again.
    harsh = false;
    const size_t before = b.pictures();
    EXPECT_TRUE(wait_until([&] { return b.pictures() >= before + 20 && resends >= 3; }, 30))
        << "pictures " << b.pictures() - before << ", resends " << resends;
    tmedia_session_mgr_stop(a.mgr);
    tmedia_session_mgr_stop(b.mgr);
}

} // namespace
