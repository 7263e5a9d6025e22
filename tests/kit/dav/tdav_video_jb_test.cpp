#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/dav/src/video/jb/tdav_video_jb_p.h"
#include "tests/kit/base/log_capture.h"
#include "tests/kit/dav/video_test_util.h"

using video_test::packet;
using video_test::Ref;

namespace {

struct Events {
    std::mutex mutex;
    std::vector<tdav_video_jb_cb_data_xt> all;
    std::vector<uint16_t> delivered; // sequence numbers of type-0 events, in order
    std::vector<uint32_t> stamps;    // and their timestamps
};

int on_event(const tdav_video_jb_cb_data_xt* data) {
    auto* events = (Events*)data->usr_data;
    std::lock_guard lock(events->mutex);
    events->all.push_back(*data);
    if (data->type == tdav_video_jb_cb_data_type_rtp) {
        events->delivered.push_back(data->rtp.pkt->header->seq_num);
        events->stamps.push_back(data->rtp.pkt->header->timestamp);
    }
    return 0;
}

// A started buffer whose thread is held back: tests that look at put alone stop the thread right away.
class VideoJbPut : public ::testing::Test {
protected:
    void SetUp() override {
        jb = tdav_video_jb_create();
        ASSERT_NE(jb, nullptr);
        tdav_video_jb_set_callback(jb, on_event, &events);
        // Started without its thread so that nothing is taken while put is examined.
        jb->started = true;
    }
    void TearDown() override {
        jb->started = false;
        tsk_object_unref(jb);
    }
    void put(uint16_t seq, uint32_t ts, bool marker = false, uint8_t pt = 104) {
        Ref<trtp_rtp_packet_t> p(packet(seq, ts, marker, pt));
        ASSERT_EQ(tdav_video_jb_put(jb, p.get()), 0);
    }
    std::vector<tdav_video_jb_cb_data_xt> of_type(tdav_video_jb_cb_data_type_t type) {
        std::vector<tdav_video_jb_cb_data_xt> out;
        for (const auto& e : events.all)
            if (e.type == type) out.push_back(e);
        return out;
    }
    Events events;
    tdav_video_jb_t* jb = nullptr;
    kitbase_test::LogCapture log;
};

TEST_F(VideoJbPut, GapRaisesOneLossEventAndLatePacketsKeepTheLastNumber) {
    put(10, 3000); // the first packet of a payload type never raises a loss
    put(11, 3000);
    put(14, 6000);
    auto losses = of_type(tdav_video_jb_cb_data_type_fl);
    ASSERT_EQ(losses.size(), 1u);
    EXPECT_EQ(losses[0].fl.seq_num, 12);
    EXPECT_EQ(losses[0].fl.count, 2u);
    put(12, 3000);
    EXPECT_EQ(of_type(tdav_video_jb_cb_data_type_fl).size(), 1u);
    EXPECT_EQ(jb->seq_nums[104], 14);
    bool logged = false;
    for (const auto& line : log.lines(TSK_DEBUG_LEVEL_INFO))
        logged |= line.find("late/duplicated/nack") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(VideoJbPut, SequenceWrapIsNotALoss) {
    put(65530, 3000);
    put(3, 6000);
    EXPECT_TRUE(of_type(tdav_video_jb_cb_data_type_fl).empty());
    EXPECT_EQ(jb->seq_nums[104], 3);
}

// Once a frame is taken for decoding, what arrives late for it or for an older frame is never filed:
// handed over, it would show a picture older than, or the same as, one already shown.
TEST_F(VideoJbPut, PacketsOfTakenFramesAndOlderOnesAreDropped) {
    const struct {
        const char* what;
        uint16_t seq;
        uint32_t ts;
        uint32_t ssrc;
        bool filed;
    } cases[] = {
        {"its last packet again (a resend)", 11, 100000, 0x1234, false},
        {"its first packet again", 10, 100000, 0x1234, false},
        {"a packet after its last", 12, 100000, 0x1234, true},
        {"a frame 100 ticks older", 9, 100000 - 100, 0x1234, false},
        {"a frame 70000 ticks older", 9, 100000 - 70000, 0x1234, false},
        {"a frame 9 s older", 9, 100000u - 810000u, 0x1234, false},
        {"a timestamp 20 s back: timestamps started again", 9, 100000u - 1800000u, 0x1234, true},
        {"an older timestamp of another source", 9, 100000 - 3000, 0x5678, true},
        {"the next frame", 12, 103000, 0x1234, true},
    };
    for (const auto& c : cases) {
        tsk_list_clear_items(jb->frames);
        jb->frames_count = 0;
        jb->decode_last_taken = false;
        put(10, 100000);
        put(11, 100000, true);
        bool report = false;
        uint32_t ssrc = 0;
        Ref<tdav_video_frame_t> taken(tdav_video_jb_take_frame(jb, &report, &ssrc));
        ASSERT_NE(taken.get(), nullptr) << c.what;
        Ref<trtp_rtp_packet_t> late(packet(c.seq, c.ts, false));
        late->header->ssrc = c.ssrc;
        ASSERT_EQ(tdav_video_jb_put(jb, late.get()), 0);
        EXPECT_EQ(jb->frames_count, c.filed ? 1 : 0) << c.what;
    }
}

// The thread takes a frame and hands it over after the buffer's lock is gone: a packet of an older
// frame arriving in between is already too late.
TEST_F(VideoJbPut, AFrameTakenButNotYetHandedOverIsTheLastDecoded) {
    put(10, 3000, true);
    put(12, 9000, true); // the frame of 6000 is late
    bool report = false;
    uint32_t ssrc = 0;
    Ref<tdav_video_frame_t> first(tdav_video_jb_take_frame(jb, &report, &ssrc));
    Ref<tdav_video_frame_t> second(tdav_video_jb_take_frame(jb, &report, &ssrc));
    ASSERT_NE(second.get(), nullptr);
    EXPECT_EQ(second->timestamp, 9000u);
    put(11, 6000, true);
    EXPECT_EQ(jb->frames_count, 0);
}

TEST_F(VideoJbPut, FrameRateEstimateAfter240Frames) {
    for (uint32_t i = 0; i < 240; ++i)
        put((uint16_t)(i + 1), 2700 * (i + 1), true);
    EXPECT_EQ(jb->fps, 120);
    EXPECT_TRUE(of_type(tdav_video_jb_cb_data_type_fps_changed).empty());
    // Keep the list short: the estimate, not the overflow, is under test.
    tsk_list_clear_items(jb->frames);
    jb->frames_count = 0;
    put(241, 2700 * 241, true);
    EXPECT_EQ(jb->fps, 33);
    EXPECT_EQ(jb->tail_max, 66);
    EXPECT_EQ(jb->latency_max, 33u);
    auto changes = of_type(tdav_video_jb_cb_data_type_fps_changed);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].fps.old_fps, 120);
    EXPECT_EQ(changes[0].fps.new_fps, 33);
}

TEST_F(VideoJbPut, OverflowReplacesTheOldestThenFlushes) {
    jb->tail_max = 4;
    for (uint32_t i = 0; i < 4; ++i)
        put((uint16_t)(i + 1), 3000 * (i + 1), true);
    EXPECT_EQ(jb->frames_count, 4);
    put(5, 15000, true); // replaces the oldest
    EXPECT_EQ(jb->frames_count, 4);
    EXPECT_EQ(((tdav_video_frame_t*)jb->frames->head->data)->timestamp, 6000u);
    put(6, 18000, true);
    put(7, 21000, true);
    EXPECT_TRUE(of_type(tdav_video_jb_cb_data_type_tmfr).empty());
    put(8, 24000, true); // the fourth overflow since the last flush empties the list
    EXPECT_EQ(jb->frames_count, 1);
    EXPECT_EQ(tsk_list_count(jb->frames, nullptr, nullptr), 1u);
    ASSERT_EQ(of_type(tdav_video_jb_cb_data_type_tmfr).size(), 1u);
    EXPECT_EQ(of_type(tdav_video_jb_cb_data_type_tmfr)[0].ssrc, 0x1234u);
}

TEST_F(VideoJbPut, StoppedBufferIgnoresPacketsAndInvalidInputIsRefused) {
    jb->started = false;
    put(1, 3000);
    EXPECT_EQ(jb->frames_count, 0);
    EXPECT_EQ(tdav_video_jb_put(jb, nullptr), -1);
    Ref<trtp_rtp_packet_t> bare(trtp_rtp_packet_create_null());
    EXPECT_EQ(tdav_video_jb_put(jb, bare.get()), -1);
}

TEST(VideoFrame, OrdersPacketsAndChecksCompleteness) {
    Ref<trtp_rtp_packet_t> p12(packet(12, 9000, true)), p10(packet(10, 9000)), p11(packet(11, 9000));
    Ref<trtp_rtp_packet_t> other_ts(packet(13, 9001)), other_pt(packet(13, 9000, false, 105));
    Ref<tdav_video_frame_t> frame(tdav_video_frame_create(p12.get()));
    ASSERT_EQ(tdav_video_frame_put(frame.get(), p10.get()), 0);
    uint16_t start = 0, count = 0;
    EXPECT_FALSE(tdav_video_frame_is_complete(frame.get(), 9, &start, &count));
    EXPECT_EQ(start, 11);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(tdav_video_frame_put(frame.get(), p11.get()), 0);
    ASSERT_EQ(tdav_video_frame_put(frame.get(), p11.get()), 0); // duplicate, not kept
    EXPECT_EQ(tsk_list_count(frame->pkts, nullptr, nullptr), 3u);
    EXPECT_TRUE(tdav_video_frame_is_complete(frame.get(), 9, &start, &count));
    EXPECT_TRUE(tdav_video_frame_is_complete(frame.get(), -1, &start, &count));
    EXPECT_EQ(tdav_video_frame_put(frame.get(), other_ts.get()), -2);
    EXPECT_EQ(tdav_video_frame_put(frame.get(), other_pt.get()), -2);
    EXPECT_NE(tdav_video_frame_find_by_seq_num(frame.get(), 11), nullptr);
    EXPECT_EQ(tdav_video_frame_find_by_seq_num(frame.get(), 13), nullptr);
}

TEST(VideoFrame, LastPacketWithoutMarkerIsIncomplete) {
    Ref<trtp_rtp_packet_t> p(packet(20, 1000, false));
    Ref<tdav_video_frame_t> frame(tdav_video_frame_create(p.get()));
    uint16_t start = 0, count = 0;
    EXPECT_FALSE(tdav_video_frame_is_complete(frame.get(), -1, &start, &count));
    EXPECT_EQ(start, 21);
    EXPECT_EQ(count, 1);
}

template <typename Pred> bool wait_for(Pred pred, int seconds = 10) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

TEST(VideoJbThread, DeliversCompleteFramesInOrderAndRestartsClean) {
    Events events;
    Ref<tdav_video_jb_t> jb(tdav_video_jb_create());
    tdav_video_jb_set_callback(jb.get(), on_event, &events);
    ASSERT_EQ(tdav_video_jb_start(jb.get()), 0);
    // Three frames of two packets, the second packet of each first (reordered on the way).
    for (uint16_t f = 0; f < 3; ++f) {
        Ref<trtp_rtp_packet_t> second(packet((uint16_t)(100 + 2 * f + 1), 6000 * (f + 1), true));
        Ref<trtp_rtp_packet_t> first(packet((uint16_t)(100 + 2 * f), 6000 * (f + 1), false));
        tdav_video_jb_put(jb.get(), second.get());
        tdav_video_jb_put(jb.get(), first.get());
    }
    // The last frame waits until latency_max passes find it alone.
    ASSERT_TRUE(wait_for([&] {
        std::lock_guard lock(events.mutex);
        return events.delivered.size() == 6;
    }));
    {
        std::lock_guard lock(events.mutex);
        EXPECT_EQ(events.delivered, (std::vector<uint16_t>{100, 101, 102, 103, 104, 105}));
    }
    ASSERT_EQ(tdav_video_jb_stop(jb.get()), 0);
    EXPECT_EQ(jb->frames_count, 0);
    // Stop puts the estimate back: a buffer that had settled on 33 fps starts again at 120.
    jb->fps = 33;
    jb->latency_max = 33;
    ASSERT_EQ(tdav_video_jb_start(jb.get()), 0);
    ASSERT_EQ(tdav_video_jb_stop(jb.get()), 0);
    EXPECT_EQ(jb->fps, 120);
    EXPECT_EQ(jb->latency_max, 15u);
}

TEST(VideoJbThread, IncompleteFrameWaitsThenGoesAtLatencyMax) {
    Events events;
    Ref<tdav_video_jb_t> jb(tdav_video_jb_create());
    tdav_video_jb_set_callback(jb.get(), on_event, &events);
    jb->latency_max = 4;
    ASSERT_EQ(tdav_video_jb_start(jb.get()), 0);
    // Frame 1 lacks its marker packet: it is postponed with one loss report.
    Ref<trtp_rtp_packet_t> head(packet(10, 3000, false));
    tdav_video_jb_put(jb.get(), head.get());
    for (uint16_t f = 1; f <= 3; ++f) {
        Ref<trtp_rtp_packet_t> p(packet((uint16_t)(11 + f), 3000 * (f + 1), true));
        tdav_video_jb_put(jb.get(), p.get());
    }
    ASSERT_TRUE(wait_for([&] {
        std::lock_guard lock(events.mutex);
        return events.delivered.size() == 4;
    }));
    std::lock_guard lock(events.mutex);
    EXPECT_EQ(events.delivered.front(), 10);
    int losses_from_thread = 0;
    for (const auto& e : events.all)
        losses_from_thread += e.type == tdav_video_jb_cb_data_type_fl && e.fl.seq_num == 11;
    EXPECT_GE(losses_from_thread, 1);
    tdav_video_jb_stop(jb.get());
}

// The soak's network against the running thread: each frame comes in three packets out of order
// (its marker last, so that it is whole when taken), and once it is handed over the network brings
// resends of it (answers to retransmission requests that came late) and a packet of a frame twelve
// back (0.8 s at 15 fps). Numbers cross the 16-bit wrap. Every frame is handed over once, in order.
TEST(VideoJbThread, LateResendsNeverBringAFrameBack) {
    Events events;
    Ref<tdav_video_jb_t> jb(tdav_video_jb_create());
    tdav_video_jb_set_callback(jb.get(), on_event, &events);
    jb->latency_max = 2; // an incomplete frame goes as soon as another one is waiting
    ASSERT_EQ(tdav_video_jb_start(jb.get()), 0);
    constexpr uint32_t kFrames = 30, kTicks = 6000;
    const auto seq_of = [](uint32_t frame, uint16_t k) { return (uint16_t)(65500 + 3 * frame + k); };
    const auto put = [&](uint32_t frame, uint16_t k) {
        Ref<trtp_rtp_packet_t> p(packet(seq_of(frame, k), kTicks * (frame + 1), k == 2));
        tdav_video_jb_put(jb.get(), p.get());
    };
    const auto handed_over = [&](uint32_t frame) {
        std::lock_guard lock(events.mutex);
        return std::count(events.stamps.begin(), events.stamps.end(), kTicks * (frame + 1)) > 0;
    };
    for (uint32_t f = 0; f < kFrames; ++f) {
        for (uint16_t k : {(uint16_t)1, (uint16_t)0, (uint16_t)2})
            put(f, k);
        ASSERT_TRUE(wait_for([&] { return handed_over(f); })) << f;
        for (uint16_t k = 0; k < 3; ++k)
            put(f, k);
        if (f >= 12) put(f - 12, 1);
    }
    tdav_video_jb_stop(jb.get());
    std::lock_guard lock(events.mutex);
    std::vector<uint16_t> expected;
    for (uint32_t f = 0; f < kFrames; ++f)
        for (uint16_t k = 0; k < 3; ++k)
            expected.push_back(seq_of(f, k));
    EXPECT_EQ(events.delivered, expected);
}

} // namespace
