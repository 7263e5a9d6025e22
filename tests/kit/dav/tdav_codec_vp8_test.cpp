// The VP8 codec: its configuration, the payload descriptor and partition cutting, and a round trip
// through our own decoder.
#include "kit/dav/codecs/vp8/tdav_codec_vp8.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "kit/dav/video/tdav_producer_video_pattern.h"
#include "tests/kit/base/log_capture.h"
#include "tests/kit/dav/h264_test_util.h"
#include "tests/kit/dav/video_test_util.h"

using namespace video_test;

namespace {

// A new opened codec (the caller's reference), or null.
tmedia_codec_t* openVp8(unsigned w, unsigned h, unsigned fps) {
    tmedia_codec_plugin_register(tdav_codec_vp8_plugin_def_t);
    tmedia_codec_t* codec = tmedia_codec_create("125");
    if (!codec) return nullptr;
    tmedia_codec_video_t* v = TMEDIA_CODEC_VIDEO(codec);
    v->in.width = v->out.width = w;
    v->in.height = v->out.height = h;
    v->in.fps = v->out.fps = fps;
    if (tmedia_codec_open(codec) != 0) TSK_OBJECT_SAFE_FREE(codec);
    return codec;
}

int setInt(tmedia_codec_t* codec, const char* key, int32_t value) {
    tmedia_param_t* param =
        tmedia_param_create(tmedia_pat_set, tmedia_video, tmedia_ppt_codec, tmedia_pvt_int32, key, &value);
    const int ret = codec->plugin->set(codec, param);
    tsk_object_unref(param);
    return ret;
}

// The decoder's error results, each a request for a key frame, counted into the int of the user data.
int countKeyFrameRequests(const tmedia_video_decode_result_xt* result) {
    if (result->type == tmedia_video_decode_result_type_error) ++*(int*)const_cast<void*>(result->usr_data);
    return 0;
}

tdav_codec_vp8_t* VP8(const Ref<tmedia_codec_t>& codec) {
    return (tdav_codec_vp8_t*)codec.get();
}

TEST(Vp8Codec, OpeningSetsTheRateKeyFrameDistanceAndRotationSwapsTheSize) {
    Ref<tmedia_codec_t> codec(openVp8(640, 480, 15));
    ASSERT_TRUE(codec.get());
    EXPECT_EQ(VP8(codec)->encoder.cfg.rc_target_bitrate, 1024u);
    EXPECT_EQ(VP8(codec)->encoder.cfg.kf_max_dist, 375u);
    EXPECT_EQ(VP8(codec)->encoder.cfg.rc_end_usage, VPX_CBR);
    EXPECT_LT(VP8(codec)->encoder.pic_id, 32767);

    EXPECT_EQ(setInt(codec.get(), "rotation", 90), 0);
    EXPECT_EQ(VP8(codec)->encoder.cfg.g_w, 480u);
    EXPECT_EQ(VP8(codec)->encoder.cfg.g_h, 640u);
    EXPECT_EQ(setInt(codec.get(), "rotation", 90), -1);
    EXPECT_EQ(setInt(codec.get(), "rotation", 180), 0);
    EXPECT_EQ(VP8(codec)->encoder.cfg.g_w, 640u);

    // Frames of the rotated size encode (the encoder was rebuilt for the larger height).
    EXPECT_EQ(setInt(codec.get(), "rotation", 270), 0);
    PayloadCollector sink;
    sink.attach(codec.get());
    std::vector<uint8_t> frame(480 * 640 * 3 / 2, 0x80);
    void* scratch = nullptr;
    tsk_size_t scratchSize = 0;
    codec->plugin->encode(codec.get(), frame.data(), frame.size(), &scratch, &scratchSize);
    tsk_free(&scratch);
    EXPECT_FALSE(sink.payloads.empty());
    EXPECT_EQ(setInt(codec.get(), "rotation", 0), 0);

    EXPECT_EQ(setInt(codec.get(), "action", 1), -1);
    EXPECT_EQ(VP8(codec)->encoder.cfg.rc_target_bitrate, 682u);
    EXPECT_EQ(setInt(codec.get(), "action", 2), -1);
    EXPECT_EQ(VP8(codec)->encoder.cfg.rc_target_bitrate, 1023u);
    EXPECT_EQ(setInt(codec.get(), "action", 0), -1);
    EXPECT_TRUE(VP8(codec)->encoder.force_idr);
}

TEST(Vp8Codec, SetIsRefusedBeforeOpening) {
    tmedia_codec_plugin_register(tdav_codec_vp8_plugin_def_t);
    Ref<tmedia_codec_t> codec(tmedia_codec_create("125"));
    ASSERT_TRUE(codec.get());
    kitbase_test::LogCapture log;
    EXPECT_EQ(setInt(codec.get(), "rotation", 90), -1);
    EXPECT_TRUE(log.errorLogged("Codec not initialized"));
}

TEST(Vp8Codec, AFrameIsCutIntoPartitionPayloadsWithTheDescriptor) {
    Ref<tmedia_codec_t> codec(openVp8(176, 144, 15));
    ASSERT_TRUE(codec.get());
    PayloadCollector sink;
    sink.attach(codec.get());
    VP8(codec)->encoder.pic_id = 32767 + 0x1234 + 1; // sent modulo 32768
    std::vector<uint8_t> frame(2500);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t(i);
    tdav_codec_vp8_send_frame(VP8(codec), frame.data(), frame.size(), 600, tsk_true);
    ASSERT_EQ(sink.payloads.size(), 3u);
    const struct {
        size_t data;
        uint8_t first;
        bool last;
    } expected[] = {{600, 0x80 | 0x20 | 0x10 | 0, false},
                    {1050, 0x80 | 0x20 | 0x10 | 1, false},
                    {850, 0x80 | 0x20 | 1, true}};
    size_t at = 0;
    for (size_t i = 0; i < 3; ++i) {
        const RtpPayload& p = sink.payloads[i];
        ASSERT_EQ(p.bytes.size(), expected[i].data + 4) << i;
        EXPECT_EQ(p.bytes[0], expected[i].first) << i;
        EXPECT_EQ(p.bytes[1], 0x80);
        EXPECT_EQ(p.bytes[2], 0x80 | 0x12);
        EXPECT_EQ(p.bytes[3], 0x34);
        EXPECT_EQ(p.marker, expected[i].last) << i;
        EXPECT_EQ(p.duration, 6000u);
        EXPECT_TRUE(std::equal(p.bytes.begin() + 4, p.bytes.end(), frame.begin() + at)) << i;
        at += expected[i].data;
    }
}

TEST(Vp8Codec, RefusedDescriptors) {
    Ref<tmedia_codec_t> codec(openVp8(176, 144, 15));
    ASSERT_TRUE(codec.get());
    DecoderFeed feed(codec.get());
    kitbase_test::LogCapture log;
    const struct {
        std::vector<uint8_t> payload;
        const char* error;
    } cases[] = {
        {{0x50, 0x00, 0x01}, "R<>0"},
        {{0x10}, "Too short"},
        {{0x90, 0x80, 0x81, 0x23}, "Too short"}, // the descriptor ends exactly at the end
        {{0x90, 0xC0, 0x12, 0x00}, "Too short"}, // I with a 7-bit id, then L without its byte
    };
    for (const auto& c : cases) {
        log.clear();
        EXPECT_EQ(feed.feed({c.payload, 1, 0, true, 0}), 0u);
        EXPECT_TRUE(log.errorLogged(c.error)) << c.error;
    }
}

// A key frame naming a picture beyond 4K is dropped before libvpx allocates its pictures for it; the
// frames after it would miss their reference, so another key frame is asked for.
TEST(Vp8Codec, AKeyFrameOfAnUnreasonableSizeIsDropped) {
    Ref<tmedia_codec_t> codec(openVp8(176, 144, 15));
    ASSERT_TRUE(codec.get());
    int requests = 0;
    tmedia_codec_video_set_dec_callback(TMEDIA_CODEC_VIDEO(codec.get()), countKeyFrameRequests, &requests);
    DecoderFeed feed(codec.get());
    kitbase_test::LogCapture log;
    // The descriptor (start of partition 0), then a key frame's tag, start code and 16383 x 16383.
    const std::vector<uint8_t> payload{0x10, 0x00, 0x00, 0x00, 0x9d, 0x01, 0x2a, 0xff, 0x3f,
                                       0xff, 0x3f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(feed.feed({payload, 1, 0, true, 0}), 0u);
    EXPECT_TRUE(log.errorLogged("VP8 key frame of an unreasonable size dropped"));
    EXPECT_EQ(requests, 1);
}

TEST(Vp8Codec, PatternSurvivesTheRoundTripAndPictureIdsCountUp) {
    constexpr unsigned kW = 320, kH = 240;
    Ref<tmedia_codec_t> sender(openVp8(kW, kH, 15));
    Ref<tmedia_codec_t> receiver(openVp8(kW, kH, 15));
    ASSERT_TRUE(sender.get() && receiver.get());
    PayloadCollector sink;
    sink.attach(sender.get());
    DecoderFeed feed(receiver.get());
    std::vector<uint8_t> frame((size_t)kW * kH * 3 / 2);
    void* scratch = nullptr;
    tsk_size_t scratchSize = 0;
    unsigned pictures = 0;
    double worst = 99;
    int lastPicId = -1;
    for (unsigned i = 0; i < 30; ++i) {
        tdav_producer_video_pattern_draw(i, kW, kH, frame.data());
        sink.payloads.clear();
        sender->plugin->encode(sender.get(), frame.data(), frame.size(), &scratch, &scratchSize);
        ASSERT_FALSE(sink.payloads.empty()) << i;
        const int picId = ((sink.payloads[0].bytes[2] & 0x7F) << 8) | sink.payloads[0].bytes[3];
        if (lastPicId >= 0) {
            EXPECT_EQ(picId, (lastPicId + 1) % 32768);
        }
        lastPicId = picId;
        for (const RtpPayload& p : sink.payloads) {
            if (feed.feed(p) == frame.size()) {
                ++pictures;
                worst = std::min(worst, psnr_luma((const uint8_t*)feed.out, frame.data(), kW, kH));
            }
        }
    }
    tsk_free(&scratch);
    EXPECT_EQ(pictures, 30u);
    EXPECT_GT(worst, 30.0);
}

// What a receiver made of twenty pictures of the pattern.
struct Received {
    std::vector<unsigned> shown; // pictures decoded whole, in order
    unsigned brokenFrom = 0;     // the first picture with a payload lost
    int requests = 0;            // key frames asked of the peer
    bool decodeFailed = false;   // libvpx was given a frame it could not decode
    double worst = 99;           // PSNR of the worst picture shown
};

// Sends twenty pictures from a new encoder to a new decoder; `lost` says which payloads never arrive
// (by picture, payload index and sequence number). The sender makes picture 12 a key frame, as a peer
// answers the decoder's request.
template <typename Lost> Received sendTwentyPictures(uint16_t firstSeq, Lost lost) {
    constexpr unsigned kW = 320, kH = 240, kPictures = 20;
    Received got;
    got.brokenFrom = kPictures;
    Ref<tmedia_codec_t> sender(openVp8(kW, kH, 15));
    Ref<tmedia_codec_t> receiver(openVp8(kW, kH, 15));
    if (!sender.get() || !receiver.get()) {
        ADD_FAILURE() << "VP8 does not open";
        return got;
    }
    tmedia_codec_video_set_dec_callback(TMEDIA_CODEC_VIDEO(receiver.get()), countKeyFrameRequests,
                                        &got.requests);
    kitbase_test::LogCapture log;
    PayloadCollector sink;
    sink.seq = firstSeq;
    sink.attach(sender.get());
    DecoderFeed feed(receiver.get());
    std::vector<uint8_t> frame((size_t)kW * kH * 3 / 2);
    void* scratch = nullptr;
    tsk_size_t scratchSize = 0;
    for (unsigned i = 0; i < kPictures; ++i) {
        if (i == 12) setInt(sender.get(), "action", 0);
        tdav_producer_video_pattern_draw(i, kW, kH, frame.data());
        sink.payloads.clear();
        sender->plugin->encode(sender.get(), frame.data(), frame.size(), &scratch, &scratchSize);
        EXPECT_FALSE(sink.payloads.empty()) << i;
        for (size_t k = 0; k < sink.payloads.size(); ++k) {
            if (lost(i, k, sink.payloads[k].seq)) {
                got.brokenFrom = std::min(got.brokenFrom, i);
                continue;
            }
            if (feed.feed(sink.payloads[k]) == frame.size()) {
                got.shown.push_back(i);
                got.worst = std::min(got.worst, psnr_luma((const uint8_t*)feed.out, frame.data(), kW, kH));
            }
        }
    }
    tsk_free(&scratch);
    for (const std::string& line : log.lines(TSK_DEBUG_LEVEL_WARN))
        got.decodeFailed |= line.find("vpx_codec_decode failed") != std::string::npos;
    return got;
}

// A packet lost in a running stream: no broken picture is shown; the decoder asks the peer for a key frame
// once, and pictures come back with the key frame that answers.
TEST(Vp8Codec, AfterALossFramesWaitForTheNextKeyFrameWhichIsAskedFor) {
    const Received got = sendTwentyPictures(1000, [](unsigned picture, size_t k, uint16_t) {
        return picture == 5 && k == 0; // the start of picture 5
    });
    const std::vector<unsigned> expected = {0, 1, 2, 3, 4, 12, 13, 14, 15, 16, 17, 18, 19};
    EXPECT_EQ(got.shown, expected);
    EXPECT_EQ(got.requests, 1);
    EXPECT_FALSE(got.decodeFailed);
    EXPECT_GT(got.worst, 30.0);
}

// Losses the decoder once missed: the packet after sequence number 0 (0 read as "no packet yet"), and a
// stream met after its key frame (libvpx refused the first frame; its reference was never there).
// Nothing broken reaches libvpx or the screen; one key frame is asked for and brings the pictures back.
TEST(Vp8Codec, NoFrameIsDecodedOnAMissingReference) {
    const struct {
        const char* what;
        uint16_t firstSeq;
        bool (*lost)(unsigned picture, size_t k, uint16_t seq);
    } cases[] = {
        // Pictures of the pattern come in two packets: 0 starts picture 1, and 1 ends it.
        {"the packet after 0 lost, 0 starting a picture", 65534,
         [](unsigned, size_t, uint16_t seq) { return seq == 1; }},
        // 0 ends picture 1, and 1 starts picture 2.
        {"the packet after 0 lost, 0 ending a picture", 65533,
         [](unsigned, size_t, uint16_t seq) { return seq == 1; }},
        {"the first three pictures never came", 1000,
         [](unsigned picture, size_t, uint16_t) { return picture < 3; }},
    };
    for (const auto& c : cases) {
        const Received got = sendTwentyPictures(c.firstSeq, c.lost);
        ASSERT_LT(got.brokenFrom, 12u) << c.what;
        std::vector<unsigned> expected;
        for (unsigned i = 0; i < 20; ++i)
            if (i < got.brokenFrom || i >= 12) expected.push_back(i);
        EXPECT_EQ(got.shown, expected) << c.what;
        EXPECT_EQ(got.requests, 1) << c.what;
        EXPECT_FALSE(got.decodeFailed) << c.what;
        EXPECT_GT(got.worst, 30.0) << c.what;
    }
}

} // namespace
