// Two video sessions on loopback, negotiated through the session manager: H.264 both ways with the
// picture checked against its source, and the feedback loop over a lossy path.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "kit/base/tsk_memory.h"
#include "kit/dav/codecs/theora/tdav_codec_theora.h"
#include "tests/kit/base/log_capture.h"
#include "tests/kit/dav/h264_test_util.h"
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
    // The pattern comes as the encoder takes it (I420 at its size): encoded as it is, copied nowhere.
    for (Side* side : {&a, &b}) {
        const auto* session = reinterpret_cast<const tdav_session_video_t*>(side->find());
        EXPECT_EQ(session->encoder.converter, nullptr);
        EXPECT_EQ(session->encoder.conv_buffer, nullptr);
    }
}

// A consumer that offers its own memory gets each RGB picture converted straight into it.
TEST_F(VideoSessions, PicturesAreConvertedIntoTheConsumersOwnMemory) {
    struct RgbTargets {
        RgbTargets() { rgb_targets = true; }
        ~RgbTargets() { rgb_targets = false; }
    } rgb; // while the consumers are prepared
    Side a(true), b(false);
    ASSERT_TRUE(negotiate(a, b));
    ASSERT_EQ(tmedia_session_mgr_start(b.mgr), 0);
    ASSERT_EQ(tmedia_session_mgr_start(a.mgr), 0);
    ASSERT_TRUE(b.wait_pictures(10, 30)) << b.pictures();
    tmedia_session_mgr_stop(a.mgr);
    tmedia_session_mgr_stop(b.mgr);
    const auto pictures = b.take_pictures();
    EXPECT_EQ(b.pictures_in_place(), pictures.size());
    for (const auto& picture : pictures) {
        ASSERT_EQ(picture.size(), size_t(kW) * kH * 4);
        // Opaque pixels of the pattern, not the memory's zeros.
        EXPECT_EQ(picture[3], 0xFF);
        EXPECT_LT(std::count(picture.begin(), picture.end(), 0), std::ptrdiff_t(picture.size() / 2));
    }
}

// A consumer that offers its memory only from its fourth picture on (a view attached late): the
// session converts the first ones into a picture of its own, then into the consumer's, and lets its
// own go rather than keep a whole picture for nothing.
TEST_F(VideoSessions, AConsumerOfferingMemoryLateFreesTheSessionsOwnPicture) {
    struct RgbTargetsLate {
        RgbTargetsLate() {
            rgb_targets = true;
            targets_declined = 3;
        }
        ~RgbTargetsLate() {
            rgb_targets = false;
            targets_declined = 0;
        }
    } rgb;
    Side a(true), b(false);
    ASSERT_TRUE(negotiate(a, b));
    ASSERT_EQ(tmedia_session_mgr_start(b.mgr), 0);
    ASSERT_EQ(tmedia_session_mgr_start(a.mgr), 0);
    ASSERT_TRUE(b.wait_pictures(10, 30)) << b.pictures();
    const auto* session = reinterpret_cast<const tdav_session_video_t*>(b.find());
    ASSERT_NE(session, nullptr);
    tmedia_session_mgr_stop(a.mgr);
    tmedia_session_mgr_stop(b.mgr);
    const auto pictures = b.take_pictures();
    EXPECT_GT(b.pictures_in_place(), 0u);
    EXPECT_LT(b.pictures_in_place(), pictures.size()) << "the first pictures came in the session's own";
    EXPECT_EQ(session->decoder.conv_buffer, nullptr);
    EXPECT_EQ(session->decoder.conv_buffer_size, 0u);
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

// A Theora payload that carries several frames (as ffmpeg aggregates small ones) gives the consumer
// every frame's picture, in order.
TEST_F(VideoSessions, TheoraPayloadOfSeveralFramesGivesTheConsumerEachPicture) {
    tmedia_codec_plugin_register(tdav_codec_theora_plugin_def_t);
    struct Unregister {
        ~Unregister() { tmedia_codec_plugin_unregister(tdav_codec_theora_plugin_def_t); }
    } unregister;
    constexpr unsigned w = 96, h = 64; // small frames: one payload each
    Ref<tmedia_codec_t> sender(tmedia_codec_create("126"));
    ASSERT_NE(sender.get(), nullptr);
    tmedia_codec_video_t* v = TMEDIA_CODEC_VIDEO(sender.get());
    v->out.width = v->in.width = w;
    v->out.height = v->in.height = h;
    v->out.fps = v->in.fps = 15;
    ASSERT_EQ(tmedia_codec_open(sender.get()), 0);
    char* fmtp = sender->plugin->sdp_att_get(sender.get(), "fmtp");
    const std::string sender_fmtp = fmtp ? fmtp : "";
    tsk_free((void**)&fmtp);

    Side us(true);
    const std::string offer = sdp_text(tmedia_session_mgr_get_lo(us.mgr));
    ASSERT_NE(offer.find("theora/90000"), std::string::npos) << offer;
    const int our_port = media_port(offer);
    UdpSocket peer;
    const std::string answer =
        "v=0\r\no=peer 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=video " +
        std::to_string(peer.port()) + " RTP/AVP 126\r\na=rtpmap:126 theora/90000\r\na=fmtp:126 " +
        sender_fmtp + "\r\na=sendonly\r\n";
    tsdp_message_t* msg = tsdp_message_parse(answer.data(), answer.size());
    ASSERT_EQ(tmedia_session_mgr_set_ro(us.mgr, msg, tmedia_ro_type_answer), 0);
    tsk_object_unref(msg);
    ASSERT_EQ(tmedia_session_mgr_start(us.mgr), 0);

    PayloadCollector sink;
    sink.attach(sender.get());
    uint16_t seq = 100;
    uint32_t timestamp = 3000;
    auto send = [&](const std::vector<uint8_t>& payload, bool marker) {
        Ref<trtp_rtp_packet_t> pkt(trtp_rtp_packet_create(0x7777, seq++, timestamp, 126, marker));
        trtp_rtp_packet_set_payload(pkt.get(), payload.data(), payload.size());
        std::vector<uint8_t> wire(trtp_rtp_packet_guess_serialbuff_size(pkt.get()));
        trtp_rtp_packet_serialize_to(pkt.get(), wire.data(), wire.size());
        peer.send_to(our_port, wire.data(), wire.size());
        if (marker) timestamp += 6000;
    };
    // Frame 0 as sent; frames 1-3 in one payload; frame 4 after them.
    constexpr unsigned kFrames = 5;
    std::vector<std::vector<uint8_t>> frames(kFrames, std::vector<uint8_t>((size_t)w * h * 3 / 2));
    std::vector<uint8_t> together = {0, 0, 0, 3};
    for (unsigned i = 0; i < kFrames; ++i) {
        tdav_producer_video_pattern_draw(i, w, h, frames[i].data());
        sink.payloads.clear();
        sender->plugin->encode(sender.get(), frames[i].data(), frames[i].size(), nullptr, nullptr);
        ASSERT_FALSE(sink.payloads.empty());
        if (i == 0 || i + 1 == kFrames) {
            for (const RtpPayload& p : sink.payloads)
                send(p.bytes, p.marker);
            continue;
        }
        const RtpPayload& p = sink.payloads.back(); // after the configuration's repeats
        ASSERT_EQ(p.bytes[3], 0x01) << "one whole frame";
        std::copy(p.bytes.begin(), p.bytes.begin() + 3, together.begin());
        together.insert(together.end(), p.bytes.begin() + 4, p.bytes.end());
        if (i + 2 == kFrames) send(together, true);
    }
    ASSERT_TRUE(us.wait_pictures(kFrames, 20)) << us.pictures();
    tmedia_session_mgr_stop(us.mgr);
    const auto pictures = us.take_pictures();
    for (unsigned i = 0; i < kFrames; ++i) {
        ASSERT_EQ(pictures[i].size(), frames[i].size());
        EXPECT_GT(psnr_luma(pictures[i].data(), frames[i].data(), w, h), 30.0) << "picture " << i;
    }
}

} // namespace
