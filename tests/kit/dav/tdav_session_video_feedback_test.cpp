// The video session's feedback rules, driven with crafted RTCP on a prepared session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/base/tsk_time.h"
#include "kit/dav/codecs/h264/tdav_codec_h264_p.h"
#include "kit/dav/video/tdav_producer_video_pattern.h"
#include "kit/dav/video/tdav_session_video.h"
#include "kit/rtp/trtp_rtcp_compound.h"
#include "kit/rtp/trtp_rtcp_fb.h"
#include "kit/rtp/trtp_rtcp_report.h"
#include "tests/kit/base/log_capture.h"
#include "tests/kit/dav/video_test_util.h"

using video_test::packet;
using video_test::Ref;

namespace {

// Gives each test a video session that is prepared but not started. The helpers build RTCP packets
// and hand them directly to the session's callback, so no network or timing is involved, and the
// tests then read the outcome from the session's fields, the collected info messages and the log.
// Time limits are tested by moving the stored times back instead of sleeping.
class VideoFeedback : public ::testing::Test {
protected:
    void SetUp() override {
        // The registrations come first because the session is created by media type and finds its
        // plugin in the registry.
        tmedia_session_plugin_register(tdav_session_video_plugin_def_t);
        tmedia_producer_plugin_register(tdav_producer_video_pattern_plugin_def_t);
        session = (tdav_session_video_t*)tmedia_session_create(tmedia_video);
        ASSERT_NE(session, nullptr);
        ASSERT_EQ(TMEDIA_SESSION(session)->plugin->prepare(TMEDIA_SESSION(session)), 0);
        // Feedback has to name this SSRC to count as being about the session's own stream.
        ssrc = trtp_manager_get_ssrc(TDAV_SESSION_AV(session)->rtp_manager);
        tmedia_session_set_info_cb(TMEDIA_SESSION(session), on_info, this);
    }
    void TearDown() override { tsk_object_unref(session); }

    static int on_info(const void* usrdata, const void* message, tsk_ssize_t size) {
        ((VideoFeedback*)usrdata)->infos.emplace_back((const char*)message, (size_t)size);
        return 0;
    }
    void report(uint8_t fraction, uint32_t about = 0) {
        Ref<trtp_rtcp_report_rr_t> rr(trtp_rtcp_report_rr_create(0xBEEF));
        trtp_rtcp_rblock_t block = {};
        // 0 stands for the session's own SSRC; any other value makes the report about a different
        // stream.
        block.ssrc = about ? about : ssrc;
        block.fraction = fraction;
        trtp_rtcp_report_rr_add_block(rr.get(), &block);
        send({TRTP_RTCP_PACKET(rr.get())});
    }
    void send(std::vector<trtp_rtcp_packet_t*> packets) {
        Ref<trtp_rtcp_compound_t> compound(trtp_rtcp_compound_create());
        for (auto* p : packets)
            trtp_rtcp_compound_add_packet(compound.get(), p);
        tdav_session_video_rtcp_cb(session, compound.get());
    }
    void pli() {
        Ref<trtp_rtcp_report_psfb_t> fb(trtp_rtcp_report_psfb_create_pli(0xBEEF, ssrc));
        send({TRTP_RTCP_PACKET(fb.get())});
    }
    // Whether an I-frame was requested since the last call (the raw callback's one-time answer).
    bool idr_requested() {
        bool expected = true;
        // Succeeds only if the flag is set and clears it in the same step, so one request is
        // answered once and the next call returns false until a new request arrives.
        return session->force_idr.compare_exchange_strong(expected, false);
    }
    // Pretends that the last key frame request was made ms milliseconds ago: 600 lies outside the
    // 500 ms limit, 300 inside it.
    void age_idr(uint64_t ms) { session->avpf.last_idr_time = tsk_time_now() - ms; }

    tdav_session_video_t* session = nullptr;
    uint32_t ssrc = 0;
    std::vector<std::string> infos;
    kitbase_test::LogCapture log;
};

TEST_F(VideoFeedback, BandwidthStepFollowsLossReports) {
    // A higher bw_level means less bandwidth. Traced by index: report 0 gives level 1, reports 1
    // to 3 are the next three lossy ones and give 2, reports 4 to 6 give 3, and the seven
    // loss-free reports 7 to 13 bring it back to 2.
    struct Step {
        uint8_t fraction;
        int32_t bw_level;
    };
    // The first lossy report downgrades at once; afterwards one step per third lossy report, whether
    // the loss is heavy or moderate; loss-free reports improve one step per seventh.
    const std::vector<Step> steps = {
        {30, 1}, {70, 1}, {70, 1}, {70, 2}, {30, 2}, {30, 2}, {30, 3}, {0, 3},
        {0, 3},  {0, 3},  {0, 3},  {0, 3},  {0, 3},  {0, 2},  {22, 2},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        report(steps[i].fraction);
        EXPECT_EQ(session->bw_level.load(), steps[i].bw_level) << "report " << i;
    }
    report(200, 0x1111); // about someone else: nothing changes
    EXPECT_EQ(session->bw_level.load(), 2);
    // From level 2, six steps of three reports reach 8 after 18 reports; the remaining 22 show
    // that 8 is the ceiling.
    for (int i = 0; i < 40; ++i)
        report(255);
    EXPECT_EQ(session->bw_level.load(), 8);
    // Eight steps of seven reports take 56, so 100 reports also show that the level stops at 0.
    for (int i = 0; i < 100; ++i)
        report(0);
    EXPECT_EQ(session->bw_level.load(), 0);
    bool logged = false;
    for (const auto& line : log.lines(TSK_DEBUG_LEVEL_INFO))
        logged |= line.find("Downgrade bandwidth 0->1") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(VideoFeedback, PictureLossAndFullIntraRequestsGiveKeyFramesWithinTheLimit) {
    age_idr(1000);
    pli();
    EXPECT_TRUE(idr_requested()); // a single PLI is enough
    pli();
    EXPECT_FALSE(idr_requested()); // within 500 ms of the last request
    age_idr(600);
    Ref<trtp_rtcp_report_psfb_t> fir(trtp_rtcp_report_psfb_create_fir(0xBEEF, ssrc, 1));
    send({TRTP_RTCP_PACKET(fir.get())});
    EXPECT_TRUE(idr_requested());
    EXPECT_GT(session->avpf.last_pli_time.load(), 0u);
}

TEST_F(VideoFeedback, ForceIframeKeyIsLimitedTo500Ms) {
    int32_t one = 1;
    Ref<tmedia_param_t> param(tmedia_param_create(tmedia_pat_set, tmedia_video, tmedia_ppt_session,
                                                  tmedia_pvt_int32, "force_iframe", &one));
    // The parameter obeys the same last_idr_time that limits the RTCP requests.
    age_idr(1000);
    ASSERT_EQ(TMEDIA_SESSION(session)->plugin->set(TMEDIA_SESSION(session), param.get()), 0);
    EXPECT_TRUE(idr_requested());
    age_idr(300);
    TMEDIA_SESSION(session)->plugin->set(TMEDIA_SESSION(session), param.get());
    EXPECT_FALSE(idr_requested());
    age_idr(600);
    TMEDIA_SESSION(session)->plugin->set(TMEDIA_SESSION(session), param.get());
    EXPECT_TRUE(idr_requested());
}

TEST_F(VideoFeedback, NackOlderThanEverythingKeptEnlargesTheListAndAsksForAKeyFrame) {
    // Fills the list with 200 to 220, oldest first, as if 21 packets had been sent. Pushing
    // directly bypasses the session's own bookkeeping, so count has to be set by hand below.
    for (uint16_t seq = 200; seq < 221; ++seq) {
        trtp_rtp_packet_t* p = packet(seq, 9000);
        tsk_list_push_data(session->avpf.packets, &p, tsk_true);
    }
    session->avpf.count = 21;
    // Opens the 500 ms window, so that the missing key frame request after the first NACK is due
    // to the packet being found and not to the limit.
    age_idr(1000);
    const uint16_t kept[] = {205};
    Ref<trtp_rtcp_report_rtpfb_t> found(trtp_rtcp_report_rtpfb_create_nack(0xBEEF, ssrc, kept, 1));
    send({TRTP_RTCP_PACKET(found.get())});
    EXPECT_EQ(tsk_list_count(session->avpf.packets, nullptr, nullptr), 21u);
    EXPECT_FALSE(idr_requested());
    const uint16_t old[] = {150};
    Ref<trtp_rtcp_report_rtpfb_t> too_old(trtp_rtcp_report_rtpfb_create_nack(0xBEEF, ssrc, old, 1));
    send({TRTP_RTCP_PACKET(too_old.get())});
    EXPECT_EQ(tsk_list_count(session->avpf.packets, nullptr, nullptr), 0u);
    EXPECT_EQ(session->avpf.count, 0);
    // The limit grows by 50 from its initial 20, so more packets are kept from now on. The old
    // list is dropped, as the requested key frame makes resending from it pointless.
    EXPECT_EQ(session->avpf.max, 70);
    EXPECT_TRUE(idr_requested());
}

TEST_F(VideoFeedback, DecoderTroubleAsksThePeerWithTheMediaControlBody) {
    tmedia_video_decode_result_xt failed = {tmedia_video_decode_result_type_error, session, nullptr, 0};
    tdav_session_video_decode_cb(&failed);
    tdav_session_video_decode_cb(&failed); // within 500 ms: held back
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0],
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?><media_control><vc_primitive><to_encoder>"
              "<picture_fast_update></picture_fast_update></to_encoder></vc_primitive></media_control>");
    // Requests to the peer have their own timer, separate from last_idr_time, so age_idr() would
    // not open this window.
    session->last_media_control_time = tsk_time_now() - 600;
    tdav_session_video_decode_cb(&failed);
    EXPECT_EQ(infos.size(), 2u);
    tdav_session_video_request_peer_idr(session, tsk_true); // the codec's explicit request is never held back
    EXPECT_EQ(infos.size(), 3u);
}

} // namespace
