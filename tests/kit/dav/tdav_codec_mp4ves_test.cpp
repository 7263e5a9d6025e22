// MP4V-ES: cutting frames at start codes, the fmtp negotiation, rotation, and a round trip.
#include "kit/dav/codecs/mp4ves/tdav_codec_mp4ves.h"

#include <gtest/gtest.h>

#include "kit/dav/video/tdav_producer_video_pattern.h"
#include "tests/kit/base/log_capture.h"
#include "tests/kit/dav/h264_test_util.h"
#include "tests/kit/dav/video_test_util.h"

using namespace video_test;

namespace {

// Exercises an MPEG-4 Part 2 video codec through its plugin and, for the cutting of frames, by
// calling its packetiser directly. Hand-made frames check where payloads are cut; drawn patterns
// are encoded, fed payload by payload to a second codec through DecoderFeed and compared with the
// source by PSNR. Codecs get their size and rate before they are opened, while the fmtp test works
// on a closed one. A PayloadCollector attached to the sender keeps what it sends until the test
// clears it, so it is cleared between frames.
tmedia_codec_t* createMp4v() {
    tmedia_codec_plugin_register(tdav_codec_mp4ves_plugin_def_t);
    return tmedia_codec_create("121");
}

// A new opened codec at w x h (the caller's reference), or null.
tmedia_codec_t* openMp4v(unsigned w, unsigned h) {
    tmedia_codec_t* codec = createMp4v();
    if (!codec) return nullptr;
    tmedia_codec_video_t* v = TMEDIA_CODEC_VIDEO(codec);
    // Size and rate must be in place before the open below, since the encoder is set up from them.
    // At 15 fps a frame lasts 90000 / 15 = 6000 ticks, the duration checked later.
    v->in.width = v->out.width = w;
    v->in.height = v->out.height = h;
    v->in.fps = v->out.fps = 15;
    // A codec that fails to open is released here, so the caller gets null and has nothing to
    // free.
    if (tmedia_codec_open(codec) != 0) TSK_OBJECT_SAFE_FREE(codec);
    return codec;
}

tdav_codec_mp4ves_t* MP4V(const Ref<tmedia_codec_t>& codec) {
    return (tdav_codec_mp4ves_t*)codec.get();
}

// The filler 0x55 can form neither a start code nor a resync marker, so cuts depend on the codes
// written here alone. There is no bounds check: size must be at least 4 and each offset in vops at
// most size - 4.
std::vector<uint8_t> frameWithStartCodes(size_t size, const std::vector<size_t>& vops, uint8_t first = 0xB6) {
    std::vector<uint8_t> frame(size, 0x55);
    frame[0] = frame[1] = 0;
    frame[2] = 1;
    frame[3] = first;
    for (size_t at : vops) {
        frame[at] = frame[at + 1] = 0;
        frame[at + 2] = 1;
        frame[at + 3] = 0xB6;
    }
    return frame;
}

TEST(Mp4vesCodec, FramesAreCutAtStartCodes) {
    Ref<tmedia_codec_t> codec(openMp4v(352, 288));
    ASSERT_NE(codec.get(), nullptr);
    PayloadCollector sink;
    sink.attach(codec.get());
    // 899 bytes fit one payload, so the start code at 500 causes no cut.
    std::vector<uint8_t> small = frameWithStartCodes(899, {500});
    tdav_codec_mp4ves_encap(MP4V(codec), small.data(), small.size());
    ASSERT_EQ(sink.payloads.size(), 1u);
    EXPECT_TRUE(sink.payloads[0].marker);

    sink.payloads.clear();
    std::vector<uint8_t> frame = frameWithStartCodes(2400, {800, 1600});
    tdav_codec_mp4ves_encap(MP4V(codec), frame.data(), frame.size());
    ASSERT_EQ(sink.payloads.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sink.payloads[i].bytes.size(), 800u) << i;
        EXPECT_EQ(sink.payloads[i].marker, i == 2);
        EXPECT_EQ(sink.payloads[i].duration, 6000u);
    }
    EXPECT_EQ(sink.payloads[1].bytes[3], 0xB6);

    // Pieces between start codes larger than a payload are split further, at a resync marker when one
    // is in reach.
    struct Case {
        size_t size;
        std::vector<size_t> starts; // further start codes
        std::vector<size_t> resyncs;
        std::vector<size_t> payloads;
    };
    // A payload holds up to 900 bytes. With a marker at 700 the first cut moves back there, and
    // the 1300 bytes left go as 900 and 400. With start codes at 1000 and 2000 each 1000-byte
    // piece is split by itself into 900 and 100.
    const Case cases[] = {
        {2000, {}, {}, {900, 900, 200}},
        {2000, {}, {700}, {700, 900, 400}},
        {3000, {1000, 2000}, {}, {900, 100, 900, 100, 900, 100}},
        {1900, {}, {100}, {900, 900, 100}}, // too early to be worth a short payload
    };
    for (const Case& c : cases) {
        sink.payloads.clear();
        std::vector<uint8_t> f = frameWithStartCodes(c.size, c.starts);
        for (size_t at : c.resyncs) {
            // 00 00 80 begins a resync marker: sixteen zero bits and a one, here byte aligned.
            f[at] = f[at + 1] = 0;
            f[at + 2] = 0x80;
        }
        tdav_codec_mp4ves_encap(MP4V(codec), f.data(), f.size());
        std::vector<size_t> sizes;
        std::vector<uint8_t> joined;
        for (const RtpPayload& p : sink.payloads) {
            sizes.push_back(p.bytes.size());
            // p refers into the sink itself, so comparing addresses picks out the last payload,
            // which alone may carry the marker.
            EXPECT_EQ(p.marker, &p == &sink.payloads.back());
            joined.insert(joined.end(), p.bytes.begin(), p.bytes.end());
        }
        EXPECT_EQ(sizes, c.payloads) << c.size;
        EXPECT_EQ(joined, f);
    }

    kitbase_test::LogCapture log;
    sink.payloads.clear();
    // B1 ends a visual object sequence. A frame that starts with it must yield no payload, just an
    // error in the log.
    std::vector<uint8_t> end = frameWithStartCodes(100, {}, 0xB1);
    tdav_codec_mp4ves_encap(MP4V(codec), end.data(), end.size());
    EXPECT_TRUE(sink.payloads.empty());
    EXPECT_TRUE(log.errorLogged("1b1 is an invalide start code"));
}

TEST(Mp4vesCodec, FmtpSetsProfileAndSize) {
    Ref<tmedia_codec_t> codec(createMp4v());
    ASSERT_NE(codec.get(), nullptr);
    codec->bl = (tmedia_bandwidth_level_t)1;
    char* fmtp = codec->plugin->sdp_att_get(codec.get(), "fmtp");
    EXPECT_STREQ(fmtp, "profile-level-id=2");
    tsk_free((void**)&fmtp);

    const struct {
        const char* fmtp;
        unsigned width;
    } cases[] = {{"profile-level-id=1", 176}, {"profile-level-id=3; config=000001B0", 352}, {"", 352}};
    for (const auto& c : cases) {
        // All values are matched on the same codec, so the 176 set by profile-level-id=1 has to
        // give way to 352 for 3, and parameters after the id do not disturb it.
        EXPECT_TRUE(codec->plugin->sdp_att_match(codec.get(), "fmtp", c.fmtp));
        EXPECT_EQ(TMEDIA_CODEC_VIDEO(codec.get())->out.width, c.width) << c.fmtp;
        EXPECT_EQ(TMEDIA_CODEC_VIDEO(codec.get())->in.width, c.width) << c.fmtp;
    }
}

TEST(Mp4vesCodec, RotationReopensTheEncoderAtTheSwappedSize) {
    Ref<tmedia_codec_t> codec(openMp4v(352, 288));
    ASSERT_NE(codec.get(), nullptr);
    int32_t degrees = 90;
    tmedia_param_t* param = tmedia_param_create(tmedia_pat_set, tmedia_video, tmedia_ppt_codec,
                                                tmedia_pvt_int32, "rotation", &degrees);
    EXPECT_EQ(codec->plugin->set(codec.get(), param), 0);
    EXPECT_EQ(MP4V(codec)->encoder.context->width, 288);
    EXPECT_EQ(MP4V(codec)->encoder.context->height, 352);
    AVCodecContext* before = MP4V(codec)->encoder.context;
    // Setting the same rotation again must leave the open encoder alone, which the unchanged
    // context pointer shows.
    EXPECT_EQ(codec->plugin->set(codec.get(), param), 0);
    EXPECT_EQ(MP4V(codec)->encoder.context, before);
    tsk_object_unref(param);
}

// A 720p key frame is far larger than a payload: it travels in payloads that fit and decodes whole.
TEST(Mp4vesCodec, HighDefinitionKeyFramesTravelInPayloadsThatFit) {
    constexpr unsigned kW = 1280, kH = 720;
    Ref<tmedia_codec_t> sender(openMp4v(kW, kH));
    Ref<tmedia_codec_t> receiver(openMp4v(kW, kH));
    ASSERT_TRUE(sender.get() && receiver.get());
    PayloadCollector sink;
    sink.attach(sender.get());
    DecoderFeed feed(receiver.get());
    std::vector<uint8_t> frame((size_t)kW * kH * 3 / 2);
    unsigned pictures = 0;
    for (unsigned i = 0; i < 3; ++i) {
        tdav_producer_video_pattern_draw(i, kW, kH, frame.data());
        sink.payloads.clear();
        sender->plugin->encode(sender.get(), frame.data(), frame.size(), nullptr, nullptr);
        ASSERT_FALSE(sink.payloads.empty());
        if (i == 0) {
            EXPECT_GT(sink.payloads.size(), 5u) << "a key frame of many payloads";
        }
        for (const RtpPayload& p : sink.payloads) {
            EXPECT_LE(p.bytes.size(), (size_t)TDAV_MP4V_RTP_PAYLOAD_SIZE);
            EXPECT_EQ(p.marker, &p == &sink.payloads.back());
            // feed returns the decoded size, which equals a whole 4:2:0 picture (1280 x 720 x 3 /
            // 2 = 1382400 bytes) when a payload completes one.
            if (feed.feed(p) == frame.size()) {
                ++pictures;
                EXPECT_GT(psnr_luma((const uint8_t*)feed.out, frame.data(), kW, kH), 30.0);
            }
        }
    }
    EXPECT_EQ(pictures, 3u);
}

TEST(Mp4vesCodec, PatternSurvivesTheRoundTripAndDuplicatesAreDropped) {
    constexpr unsigned kW = 352, kH = 288;
    Ref<tmedia_codec_t> sender(openMp4v(kW, kH));
    Ref<tmedia_codec_t> receiver(openMp4v(kW, kH));
    ASSERT_TRUE(sender.get() && receiver.get());
    PayloadCollector sink;
    sink.attach(sender.get());
    DecoderFeed feed(receiver.get());
    kitbase_test::LogCapture log;
    std::vector<uint8_t> frame((size_t)kW * kH * 3 / 2);
    unsigned pictures = 0;
    double worst = 99;
    for (unsigned i = 0; i < 20; ++i) {
        tdav_producer_video_pattern_draw(i, kW, kH, frame.data());
        sink.payloads.clear();
        sender->plugin->encode(sender.get(), frame.data(), frame.size(), nullptr, nullptr);
        ASSERT_FALSE(sink.payloads.empty());
        for (const RtpPayload& p : sink.payloads) {
            if (feed.feed(p) == frame.size()) {
                ++pictures;
                worst = std::min(worst, psnr_luma((const uint8_t*)feed.out, frame.data(), kW, kH));
            }
        }
        if (i == 5) {
            // Fed outside the counting loop: the repeated payload must give no picture, and the
            // count must still end at 20.
            EXPECT_EQ(feed.feed(sink.payloads.back()), 0u); // the last payload again
        }
    }
    EXPECT_EQ(pictures, 20u);
    EXPECT_GT(worst, 30.0);
    bool duplicateLogged = false;
    for (const std::string& line : log.lines(TSK_DEBUG_LEVEL_INFO))
        duplicateLogged |= line.find("Packet duplicated") != std::string::npos;
    EXPECT_TRUE(duplicateLogged);
}

} // namespace
