// Two video sessions on loopback negotiated through the session manager, each sending with the hardware
// encoder: the pictures decoded on each side match the source pattern.
#include <gtest/gtest.h>

#include "tests/hwvid/hw_producer_plugin.h"
#include "tests/kit/base/log_capture.h"
#include "tests/kit/dav/video_session_util.h"

using namespace video_test;

namespace {

void registerHardwarePath() {
    static const bool done = [] {
        tmedia_session_plugin_register(tdav_session_video_plugin_def_t);
        tmedia_codec_plugin_register(tdav_codec_h264_base_plugin_def_t);
        tmedia_converter_video_plugin_register(tdav_converter_video_libyuv_plugin_def_t);
        tmedia_producer_plugin_unregister_by_type(tmedia_video);
        tmedia_producer_plugin_register(&hwvid_test::kHwProducerPlugin);
        tmedia_consumer_plugin_register(&kRecordingPlugin);
        tmedia_defaults_set_pref_video_size(tmedia_pref_video_size_qvga);
        return true;
    }();
    (void)done;
}

TEST(HWVideoSessions, HardwareEncodedVideoBothWaysMatchesTheSource) {
    kitbase_test::LogCapture log;
    registerHardwarePath();
    Side a(true), b(false);
    ASSERT_TRUE(negotiate(a, b));
    EXPECT_NE(sdp_text(tmedia_session_mgr_get_lo(a.mgr)).find("H264/90000"), std::string::npos);
    ASSERT_EQ(tmedia_session_mgr_start(b.mgr), 0);
    ASSERT_EQ(tmedia_session_mgr_start(a.mgr), 0);
    ASSERT_TRUE(a.wait_pictures(30, 30)) << a.pictures();
    ASSERT_TRUE(b.wait_pictures(30, 30)) << b.pictures();
    auto* producer = (hwvid_test::hw_producer_t*)TDAV_SESSION_AV(a.find())->producer;
    ASSERT_NE(producer, nullptr);
    EXPECT_GT(producer->frames->load(), 0);
    // The payloads came from the movie files.
    bool readBack = false;
    for (const std::string& line : log.lines(TSK_DEBUG_LEVEL_INFO))
        readBack = readBack || line.find("first available frame at") != std::string::npos;
    EXPECT_TRUE(readBack);
    tmedia_session_mgr_stop(a.mgr);
    tmedia_session_mgr_stop(b.mgr);
    // 15 fps for at most 30 s: the pattern frames sent lie within the first 450.
    EXPECT_GT(worst_psnr(a.take_pictures(), 0, 450), 30.0);
    EXPECT_GT(worst_psnr(b.take_pictures(), 0, 450), 30.0);
}

} // namespace
