// Edges of the video session's packet paths: how many sent packets it keeps for resending, and packets
// of a payload type that no negotiated codec has.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "tests/kit/base/log_capture.h"
#include "tests/kit/dav/udp_relay.h"
#include "tests/kit/dav/video_session_util.h"

using namespace video_test;

namespace {

TEST(VideoSessionKeptPackets, TwentyFiveSentKeepTheNewestTwentyOne) {
    register_plugins();
    auto* session = (tdav_session_video_t*)tmedia_session_create(tmedia_video);
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(TMEDIA_SESSION(session)->plugin->prepare(TMEDIA_SESSION(session)), 0);
    trtp_manager_t* manager = TDAV_SESSION_AV(session)->rtp_manager;
    UdpSocket peer;
    ASSERT_TRUE(peer.ok());
    trtp_manager_set_rtp_remote(manager, "127.0.0.1", (tnet_port_t)peer.port());
    ASSERT_EQ(trtp_manager_start(manager), 0);
    ASSERT_EQ(session->avpf.max, 20);

    const uint16_t first = trtp_manager_get_seq_num(manager);
    std::vector<uint8_t> payload(100);
    for (int i = 0; i < 25; ++i) {
        payload.assign(payload.size(), (uint8_t)i);
        tmedia_video_encode_result_xt result = {};
        result.usr_data = session;
        result.buffer.ptr = payload.data();
        result.buffer.size = payload.size();
        result.duration = 3000;
        result.last_chunck = tsk_true;
        tdav_session_video_raw_cb(&result);
    }
    payload.assign(payload.size(), 0xEE); // the kept packets have their own copies

    std::vector<uint16_t> seqs;
    std::vector<uint8_t> contents;
    tsk_list_foreach(item, session->avpf.packets) {
        const auto* kept = (const trtp_rtp_packet_t*)item->data;
        seqs.push_back(kept->header->seq_num);
        contents.push_back(((const uint8_t*)kept->payload.data_const)[0]);
    }
    EXPECT_EQ(session->avpf.count, 21);
    ASSERT_EQ(seqs.size(), 21u);
    for (size_t i = 0; i < seqs.size(); ++i) {
        EXPECT_EQ(seqs[i], (uint16_t)(first + 4 + i)) << i;
        EXPECT_EQ(contents[i], (uint8_t)(4 + i)) << i;
    }
    EXPECT_EQ(trtp_manager_get_seq_num(manager), (uint16_t)(first + 25));
    trtp_manager_stop(manager);
    tsk_object_unref(session);
}

// a's first packets reach b with a payload type b never negotiated: b logs and drops each of them, and
// the packets that follow with the right type decode into pictures.
TEST(VideoSessionUnknownPayload, IsDroppedWithALogLineAndTheNextPacketsDecode) {
    register_plugins();
    kitbase_test::LogCapture log;
    Side a(true), b(false);
    const int a_side = free_even_port_pair(), b_side = free_even_port_pair();
    ASSERT_TRUE(a_side && b_side && a_side != b_side);
    int a_port = 0, b_port = 0;
    ASSERT_TRUE(negotiate(a, b, b_side, a_side, &a_port, &b_port));
    std::atomic<int> rewritten{0};
    auto rewrite = [&](std::vector<uint8_t>& d) {
        if (d.size() > 12 && rewritten < 30) {
            d[1] = (uint8_t)((d[1] & 0x80) | 77);
            ++rewritten;
        }
        return false;
    };
    RelayedPaths paths(a_side, b_side, a_port, b_port, rewrite);
    ASSERT_TRUE(paths.ok());
    ASSERT_TRUE(start_with_fast_rtcp(a, b));
    EXPECT_TRUE(b.wait_pictures(10, 30)) << b.pictures() << " pictures, " << rewritten << " rewritten";
    EXPECT_EQ(rewritten, 30);
    tmedia_session_mgr_stop(a.mgr);
    tmedia_session_mgr_stop(b.mgr);
    size_t refused = 0;
    for (const auto& line : log.lines(TSK_DEBUG_LEVEL_ERROR))
        refused += line.find("77 is not a valid payload for this session") != std::string::npos;
    EXPECT_GE(refused, 2u) << "each packet of the unknown type tries again";
}

} // namespace
