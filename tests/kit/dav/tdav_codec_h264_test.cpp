/*
 * Checks the H.264 codec in layers, from single payloads to whole pictures. The first tests call
 * the packetiser, depayloader, sprop, profile and fmtp functions without opening a codec. The
 * H264Open tests then run a sender and a receiver: drawn patterns are encoded, the RTP payloads
 * gather in a collector attached to the sender, and a feed hands them to the receiver, whose
 * return value tells a finished picture, nothing yet, or a request for an intra frame. The last
 * tests build streams with a bare encoder or by hand, to see the receiver outlast loss, endless
 * frames and oversized pictures.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kit/base/tsk_base64.h"
#include "kit/base/tsk_memory.h"
#include "kit/dav/codecs/h264/tdav_codec_h264_p.h"
#include "kit/dav/codecs/h264/tdav_codec_h264_rtp.h"
#include "kit/dav/video/tdav_producer_video_pattern.h"
#include "kit/media/tmedia_params.h"
#include "tests/kit/base/log_capture.h"
#include "tests/kit/dav/h264_test_stream.h"
#include "tests/kit/dav/h264_test_util.h"
#include "tests/kit/dav/video_test_util.h"

using namespace video_test;

namespace {

class H264 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tmedia_codec_plugin_register(tdav_codec_h264_base_plugin_def_t);
        tmedia_codec_plugin_register(tdav_codec_h264_main_plugin_def_t);
    }
    // Returns a configured codec that is not yet open, with the reference passed to the caller.
    // Tests that need the encoder or decoder call tmedia_codec_open themselves; the payload and
    // SDP tests do not.
    static tdav_codec_h264_t* make(const char* format = "104", unsigned w = 320, unsigned h = 240,
                                   unsigned fps = 15) {
        auto* codec = (tdav_codec_h264_t*)tmedia_codec_create(format);
        if (!codec) return nullptr;
        tmedia_codec_video_t* v = TMEDIA_CODEC_VIDEO(codec);
        v->in.width = v->out.width = w;
        v->in.height = v->out.height = h;
        v->in.fps = v->out.fps = fps;
        v->out.max_br = 5000; // 500 kbit/s
        return codec;
    }
    // The picture depends only on the index and the size, so a test can redraw the source of frame
    // i for a comparison instead of keeping it.
    static std::vector<uint8_t> pattern(uint64_t i, unsigned w = 320, unsigned h = 240) {
        std::vector<uint8_t> f((size_t)w * h * 3 / 2);
        tdav_producer_video_pattern_draw(i, w, h, f.data());
        return f;
    }
    // The payloads arrive at the sink attached to the codec. Whatever the call leaves in the
    // output buffer is not looked at, only freed.
    static void encode(tdav_codec_h264_t* c, const std::vector<uint8_t>& frame) {
        void* out = nullptr;
        tsk_size_t out_size = 0;
        TMEDIA_CODEC(c)->plugin->encode(TMEDIA_CODEC(c), frame.data(), frame.size(), &out, &out_size);
        tsk_free(&out);
    }
};

// ---- payload -----------------------------------------------------------------------------------------

TEST_F(H264, PacketiserSingleNalAndFragmentSizes) {
    struct Case {
        size_t nal_size; // without start code
        std::vector<size_t> payload_sizes;
    };
    // Below 900 bytes a unit travels whole. From 900 on, its header byte is dropped and each
    // fragment of up to 900 bytes gets two FU-A bytes: 900 gives 899 + 2 = 901, and 1801 gives
    // twice 900 + 2 = 902.
    const Case cases[] = {{899, {899}}, {900, {901}}, {1801, {902, 902}}, {1, {1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nal_size);
        Ref<tdav_codec_h264_t> codec(make());
        PayloadCollector sink;
        sink.attach(TMEDIA_CODEC(codec.get()));
        std::vector<uint8_t> nal = {0, 0, 0, 1, 0x65};
        // The header byte 0x65 counts towards nal_size and the start code does not, so a size of 1
        // is a header alone.
        nal.resize(4 + c.nal_size, 0xAB);
        tdav_codec_h264_rtp_callback(codec.get(), nal.data(), nal.size(), 6000, tsk_true);
        ASSERT_EQ(sink.payloads.size(), c.payload_sizes.size());
        for (size_t i = 0; i < c.payload_sizes.size(); ++i)
            EXPECT_EQ(sink.payloads[i].bytes.size(), c.payload_sizes[i]);
        EXPECT_TRUE(sink.payloads.back().marker);
        if (c.nal_size >= 900) {
            // 0x60 is the importance field kept from 0x65, and 28 is the FU-A type.
            EXPECT_EQ(sink.payloads.front().bytes[0], 0x60 | 28);
            // In the second byte 0x80 marks the first fragment and 0x40 the last. The low five
            // bits carry the type of the cut unit, here 5.
            EXPECT_EQ(sink.payloads.front().bytes[1] & 0xC0, c.payload_sizes.size() == 1 ? 0xC0 : 0x80);
            EXPECT_EQ(sink.payloads.back().bytes[1] & 0xC0, c.payload_sizes.size() == 1 ? 0xC0 : 0x40);
            EXPECT_EQ(sink.payloads.front().bytes[1] & 0x1F, 5);
            if (c.payload_sizes.size() > 1) {
                EXPECT_FALSE(sink.payloads.front().marker);
            }
        }
    }
}

TEST_F(H264, SplitterSendsParameterSetsAsTwoPayloadsAndFrameDurationFollowsTheRate) {
    Ref<tdav_codec_h264_t> codec(make("104", 320, 240, 60));
    PayloadCollector sink;
    sink.attach(TMEDIA_CODEC(codec.get()));
    // Two Annex B units, an SPS (0x67) and a PPS (0x68). The splitter must drop both start codes
    // and set the marker on the last unit alone.
    const uint8_t sps_pps[] = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1f, 0xaa, 0, 0, 0, 1, 0x68, 0xce, 0x3c, 0x80};
    tdav_codec_h264_split_annexb(codec.get(), sps_pps, sizeof(sps_pps));
    ASSERT_EQ(sink.payloads.size(), 2u);
    EXPECT_EQ(sink.payloads[0].bytes[0], 0x67);
    EXPECT_FALSE(sink.payloads[0].marker);
    EXPECT_EQ(sink.payloads[1].bytes[0], 0x68);
    EXPECT_TRUE(sink.payloads[1].marker);
    // Above 30 fps a frame still advances the 90 kHz clock.
    EXPECT_EQ(sink.payloads[0].duration, 1500u);
    EXPECT_EQ(tdav_codec_h264_frame_duration(15), 6000u);
    EXPECT_EQ(tdav_codec_h264_frame_duration(30), 3000u);
    EXPECT_EQ(tdav_codec_h264_frame_duration(120), 750u);
}

TEST_F(H264, DepayloaderTable) {
    struct Case {
        std::vector<uint8_t> payload;
        int ret;
        std::vector<uint8_t> content;
        bool start_code;
    };
    // In the start fragment, 0x7C gives the top bits 0x60 and 0x85 the type 5, which together
    // rebuild 0x65. A start code is due only where a unit begins, so middle and end fragments
    // report none.
    const Case cases[] = {
        {{0x65, 1, 2, 3}, 0, {0x65, 1, 2, 3}, true}, // single NAL unit
        {{0x7C, 0x85, 9, 8}, 0, {0x65, 9, 8}, true}, // FU-A start: NAL header rebuilt
        {{0x7C, 0x05, 9, 8}, 0, {9, 8}, false},      // FU-A middle
        {{0x7C, 0x45, 7}, 0, {7}, false},            // FU-A end
        {{0x78, 0, 2, 0x67, 0x42}, -1, {}, false},   // STAP-A: several units, see below
        {{0x00, 1, 2}, -1, {}, false},               // type 0
        {{0x1E, 1, 2}, -1, {}, false},               // type 30
        {{0x7C, 0x85}, -1, {}, false},               // FU-A too short
    };
    kitbase_test::LogCapture log;
    for (const Case& c : cases) {
        std::vector<uint8_t> payload = c.payload;
        const void* out = nullptr;
        tsk_size_t out_size = 0;
        tsk_bool_t sc = tsk_false;
        ASSERT_EQ(tdav_codec_h264_get_pay(payload.data(), payload.size(), &out, &out_size, &sc), c.ret);
        // After a refusal the output values mean nothing, so they are not compared.
        if (c.ret) continue;
        EXPECT_EQ(std::vector<uint8_t>((const uint8_t*)out, (const uint8_t*)out + out_size), c.content);
        EXPECT_EQ((bool)sc, c.start_code);
    }
    EXPECT_TRUE(log.errorLogged("Too short"));
}

TEST_F(H264, AggregationPacketUnitsAreCheckedThenHandedOn) {
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        int ret;
        std::vector<std::vector<uint8_t>> units;
    };
    // Each unit follows a two-byte big-endian size. All sizes are checked before the first unit is
    // handed on: in "unit runs past the end" the first unit is sound, yet the callback must not
    // run at all. The return value is the number of units, or -1.
    const Case cases[] = {
        {"two units",
         {0x78, 0, 2, 0x67, 0x42, 0, 3, 0x68, 0xce, 0x3c},
         2,
         {{0x67, 0x42}, {0x68, 0xce, 0x3c}}},
        {"one unit", {0x18, 0, 1, 0x06}, 1, {{0x06}}},
        {"unit runs past the end", {0x78, 0, 2, 0x67, 0x42, 0, 9, 0x68}, -1, {}},
        {"trailing byte", {0x78, 0, 2, 0x67, 0x42, 0}, -1, {}},
        {"empty unit", {0x78, 0, 0, 0, 1, 0x68}, -1, {}},
        {"no unit", {0x78}, -1, {}},
        {"not an aggregation packet", {0x65, 0, 1, 0x65}, -1, {}},
    };
    kitbase_test::LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<uint8_t>> got;
        // The lambda captures nothing so that it converts to a plain function pointer; the target
        // vector travels through ctx. The bytes are copied, as the unit is only a pointer and a
        // size.
        auto collect = [](void* ctx, const uint8_t* nal, tsk_size_t size) {
            ((std::vector<std::vector<uint8_t>>*)ctx)->emplace_back(nal, nal + size);
        };
        EXPECT_EQ(tdav_codec_h264_get_stap_a_pay(c.payload.data(), c.payload.size(), collect, &got), c.ret);
        EXPECT_EQ(got, c.units);
    }
}

TEST_F(H264, SpropParameterSetsBecomeAnnexB) {
    tsk_size_t size = 0;
    // Each Base64 set gets a four-byte start code in front: 4 + 10 bytes of SPS and 4 + 4 bytes of
    // PPS make 22.
    uint8_t* sets = tdav_codec_h264_parse_sprop("Z0IAH5WoFAFuQA==,aM48gA==", &size);
    ASSERT_NE(sets, nullptr);
    const std::vector<uint8_t> expected = {0,    0,    0,    1, 0x67, 0x42, 0x00, 0x1f, 0x95, 0xa8, 0x14,
                                           0x01, 0x6e, 0x40, 0, 0,    0,    1,    0x68, 0xce, 0x3c, 0x80};
    EXPECT_EQ(std::vector<uint8_t>(sets, sets + size), expected);
    tsk_free((void**)&sets);
    kitbase_test::LogCapture quiet;
    // One bad entry spoils the whole list, as with the empty set after the trailing comma. size
    // still holds 22 from the good call, so the zero shows that a failure resets it.
    for (const char* bad : {"", "!!!!", "Z0IAH5WoFAFuQA==,", "gA=="}) { // the last one has F set
        EXPECT_EQ(tdav_codec_h264_parse_sprop(bad, &size), nullptr) << bad;
        EXPECT_EQ(size, 0u);
    }
}

TEST_F(H264, ProfileLevelIdParsing) {
    int profile = -1, level = -1;
    uint8_t constraints = 0;
    // The three bytes are profile, constraints and level: 0x42 = 66, 0xe0 and 0x1f = 31. The three
    // flags at the top of 0xe0 are expected in the low three bits of the result.
    ASSERT_EQ(tdav_codec_h264_parse_profile("42e01f", &profile, &constraints, &level), 0);
    EXPECT_EQ(profile, 66);
    EXPECT_EQ(level, 31);
    EXPECT_EQ(constraints & 0x07, 0x07);
    ASSERT_EQ(tdav_codec_h264_parse_profile("4d0028", &profile, nullptr, &level), 0);
    EXPECT_EQ(profile, 77);
    // 0xf4 is 244, a profile the parser does not know. The string is well formed, so the call
    // succeeds and overwrites the earlier 77 with 0; callers have to check the profile as well as
    // the return value. Output pointers may be null.
    ASSERT_EQ(tdav_codec_h264_parse_profile("f40032", &profile, nullptr, nullptr), 0);
    EXPECT_EQ(profile, 0);
    for (const char* bad : {"42e01", "42e01f0", "", "zz001f"})
        EXPECT_EQ(tdav_codec_h264_parse_profile(bad, nullptr, nullptr, nullptr), -1) << bad;
}

// ---- SDP ---------------------------------------------------------------------------------------------

TEST_F(H264, FmtpMatching) {
    struct Case {
        const char* format;
        const char* fmtp;
        bool accepted;
        int level;
        unsigned width;
    };
    // A refused offer must leave the level at 31, the value of a fresh codec, and its width column
    // is not compared. An accepted offer takes the lower of the two levels: 0x0d gives 13, while
    // 0x28 = 40 is held at 31. 0x0e = 14 is no H.264 level and is refused. Level 1b is kept as 9,
    // which sorts below 10.
    const Case cases[] = {
        {"104", "profile-level-id=42e01f", true, 31, 320},
        {"104", "profile-level-id=42000d", true, 13, 352},
        {"104", "profile-level-id=4d001f", false, 31, 320},
        // Without profile-level-id the offer means Baseline level 1: never answered higher.
        {"105", "packetization-mode=1", false, 31, 320},
        {"104", "packetization-mode=1", true, 10, 128},
        {"104", "profile-level-id=42e01f; packetization-mode=2", false, 31, 320},
        {"104", "profile-level-id=42000e", false, 31, 320},
        // Level 1b: level_idc 11 with constraint_set3 lies below level 1.1.
        {"104", "profile-level-id=42f00b", true, 9, 128},
        {"104", "profile-level-id=42e00b", true, 11, 176},
        // A profile we do not decode is refused, not taken for Baseline.
        {"104", "profile-level-id=64001f", false, 31, 320},
        {"104", "profile-level-id=zz", false, 31, 320},
        {"104", "profile-level-id=42e028", true, 31, 1280},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fmtp);
        // Matching changes the codec's level and picture size, so each row starts from a new one.
        Ref<tdav_codec_h264_t> codec(make(c.format));
        EXPECT_EQ((bool)tmedia_codec_sdp_att_match(TMEDIA_CODEC(codec.get()), "fmtp", c.fmtp), c.accepted);
        EXPECT_EQ(codec->level, c.level);
        if (c.accepted) {
            EXPECT_EQ(TMEDIA_CODEC_VIDEO(codec.get())->out.width, c.width);
            EXPECT_EQ(TMEDIA_CODEC_VIDEO(codec.get())->in.width, c.width);
        }
    }
    Ref<tdav_codec_h264_t> codec(make());
    // The attribute string belongs to the caller, so it is copied and freed here. A null result
    // reads as an empty string.
    auto fmtp = [&] {
        char* v = tmedia_codec_sdp_att_get(TMEDIA_CODEC(codec.get()), "fmtp");
        std::string s = v ? v : "";
        tsk_free((void**)&v);
        return s;
    };
    EXPECT_EQ(fmtp(), "profile-level-id=42001f");
    ASSERT_TRUE(tmedia_codec_sdp_att_match(TMEDIA_CODEC(codec.get()), "fmtp",
                                           "profile-level-id=42e01f;packetization-mode=1"));
    // The answer names packetization-mode only after an offer that had it. The constraint byte
    // stays the codec's own 00 and is not copied from the offered e0.
    EXPECT_EQ(fmtp(), "profile-level-id=42001f; packetization-mode=1");
    Ref<tdav_codec_h264_t> tiny(make());
    ASSERT_TRUE(tmedia_codec_sdp_att_match(TMEDIA_CODEC(tiny.get()), "fmtp", "profile-level-id=42f00b"));
    char* v = tmedia_codec_sdp_att_get(TMEDIA_CODEC(tiny.get()), "fmtp");
    // Level 1b has no number of its own for the SDP, so the 9 goes back to 0x0b with
    // constraint_set3, the 0x10 in the middle byte.
    EXPECT_STREQ(v, "profile-level-id=42100b");
    tsk_free((void**)&v);
}

// ---- encoding and decoding ----------------------------------------------------------------------------

class H264Open : public H264 {
protected:
    void SetUp() override {
        sender.p = make();
        receiver.p = make();
        ASSERT_NE(sender.get(), nullptr);
        ASSERT_EQ(tmedia_codec_open(TMEDIA_CODEC(sender.get())), 0);
        ASSERT_EQ(tmedia_codec_open(TMEDIA_CODEC(receiver.get())), 0);
        sink.attach(TMEDIA_CODEC(sender.get()));
    }
    // Encodes frames [from, to) of the pattern; returns the payloads of each frame.
    std::vector<std::vector<RtpPayload>> encode_frames(uint64_t from, uint64_t to) {
        // Calls carry on with the same encoder, so its timestamps and intra schedule continue. A
        // second call should start where the first ended, as with 0 to 5 and then 5 to 7.
        std::vector<std::vector<RtpPayload>> frames;
        for (uint64_t i = from; i < to; ++i) {
            sink.payloads.clear();
            encode(sender.get(), pattern(i));
            frames.push_back(sink.payloads);
        }
        return frames;
    }
    static bool has_idr(const std::vector<RtpPayload>& frame) {
        for (const RtpPayload& p : frame)
            if (nal_type_of_payload(p.bytes) == 5) return true;
        return false;
    }
    Ref<tdav_codec_h264_t> sender, receiver;
    PayloadCollector sink;
};

TEST_F(H264Open, RoundTripKeepsThePictureAndIntraFramesFollowTheSchedule) {
    auto frames = encode_frames(0, 50);
    DecoderFeed feed(TMEDIA_CODEC(receiver.get()));
    int pictures = 0;
    double worst = 99;
    for (size_t i = 0; i < frames.size(); ++i) {
        // At 15 fps an intra frame is due every 15 frames, once a second, and nowhere else.
        EXPECT_EQ(has_idr(frames[i]), i == 0 || i == 15 || i == 30 || i == 45) << "frame " << i;
        for (const RtpPayload& p : frames[i]) {
            const tsk_size_t n = feed.feed(p);
            ASSERT_NE(n, (tsk_size_t)-1) << "frame " << i;
            // A finished picture is 320 * 240 * 3 / 2 = 115200 bytes. Other returns mean that the
            // picture is still being gathered, except -1, which asks for an intra frame and must
            // not occur on an undamaged stream.
            if (n == 320 * 240 * 3 / 2) {
                ++pictures;
                worst = std::min(worst, psnr_luma(pattern(i).data(), (const uint8_t*)feed.out, 320, 240));
            }
        }
    }
    EXPECT_EQ(pictures, 50);
    EXPECT_GT(worst, 30.0);
    // 902 is the largest fragment: 900 bytes of data and the two FU-A bytes.
    for (const auto& f : frames)
        for (const RtpPayload& p : f)
            EXPECT_LE(p.bytes.size(), 902u);
}

// One access unit per picture: a key frame's parameter sets, SEI and slices share one RTP timestamp and
// the marker ends the picture only.
TEST_F(H264Open, EachPictureHasOneTimestampAndOneMarker) {
    auto frames = encode_frames(0, 20);
    uint32_t previous = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(frames[i].empty());
        int markers = 0;
        for (const RtpPayload& p : frames[i]) {
            EXPECT_EQ(p.timestamp, frames[i].front().timestamp);
            markers += p.marker;
        }
        EXPECT_EQ(markers, 1);
        EXPECT_TRUE(frames[i].back().marker);
        if (i) {
            // The subtraction is unsigned, so the step of 90000 / 15 = 6000 holds even if the
            // timestamp wraps between two frames.
            EXPECT_EQ(frames[i].front().timestamp - previous, 6000u);
        }
        previous = frames[i].front().timestamp;
    }
    // The stream has to open with the SPS, type 7, or a receiver could not decode the first key
    // frame.
    ASSERT_EQ(nal_type_of_payload(frames[0].front().bytes), 7);
}

// Packetization mode 1 as ffmpeg sends it: the small units of a picture aggregated in STAP-A packets.
TEST_F(H264Open, AggregatedUnitsDecode) {
    auto frames = encode_frames(0, 20);
    DecoderFeed feed(TMEDIA_CODEC(receiver.get()));
    int pictures = 0;
    uint16_t seq = 1;
    for (size_t i = 0; i < frames.size(); ++i) {
        // Every run of whole units of less than 300 bytes goes into one STAP-A.
        std::vector<RtpPayload> packed;
        std::vector<uint8_t> stap;
        // Closes the aggregate being built, if there is one. Its sequence number and marker are
        // only filled in further down.
        auto flush = [&](uint32_t ts) {
            if (stap.empty()) return;
            packed.push_back({stap, 0, ts, false, 0});
            stap.clear();
        };
        for (const RtpPayload& p : frames[i]) {
            const uint8_t t = p.bytes[0] & 0x1F;
            // Fragments (type 28) and large units stay as they are. The open aggregate is flushed
            // before them, since the units must keep their order.
            if (t != 28 && p.bytes.size() < 300) {
                if (stap.empty()) stap.push_back(0x78);
                // The size goes in front of each unit, high byte first. Units of 10 and 4 bytes
                // would make a payload of 1 + 2 + 10 + 2 + 4 = 19 bytes.
                stap.push_back((uint8_t)(p.bytes.size() >> 8));
                stap.push_back((uint8_t)p.bytes.size());
                stap.insert(stap.end(), p.bytes.begin(), p.bytes.end());
                // The marker of the last unit has to move to the aggregate, or the picture would
                // lose its end.
                if (p.marker) {
                    flush(p.timestamp);
                    packed.back().marker = true;
                }
                continue;
            }
            flush(p.timestamp);
            packed.push_back(p);
        }
        flush(frames[i].back().timestamp);
        bool aggregated = false;
        for (RtpPayload& p : packed) {
            // Regrouping leaves fewer payloads than were sent, so they are numbered afresh; the
            // old numbers would look like losses.
            p.seq = seq++;
            aggregated |= (p.bytes[0] & 0x1F) == 24;
            const tsk_size_t n = feed.feed(p);
            ASSERT_NE(n, (tsk_size_t)-1) << "frame " << i;
            if (n == 320 * 240 * 3 / 2) {
                ++pictures;
                EXPECT_GT(psnr_luma(pattern(i).data(), (const uint8_t*)feed.out, 320, 240), 30.0);
            }
        }
        if (i == 0) {
            EXPECT_TRUE(aggregated) << "the key frame's parameter sets travel aggregated";
        }
    }
    EXPECT_EQ(pictures, 20);
}

// A sender that gives its parameter sets only in the SDP.
TEST_F(H264Open, ParameterSetsFromTheSdpAreUsed) {
    auto frames = encode_frames(0, 10);
    const AVCodecContext* enc = sender->encoder.context;
    // Two start codes alone take 8 bytes, so anything useful must be longer.
    ASSERT_GT(enc->extradata_size, 8);
    // The encoder's global header: SPS and PPS, each after a 4-byte start code.
    std::vector<std::vector<uint8_t>> sets;
    const std::vector<uint8_t> x(enc->extradata, enc->extradata + enc->extradata_size);
    const uint8_t sc[4] = {0, 0, 0, 1};
    for (auto at = std::search(x.begin(), x.end(), sc, sc + 4); at != x.end();) {
        // The search begins behind the current start code so as not to find it again. Without a
        // further one it yields the end, which closes the last set and stops the loop.
        const auto next = std::search(at + 4, x.end(), sc, sc + 4);
        sets.emplace_back(at + 4, next);
        at = next;
    }
    ASSERT_EQ(sets.size(), 2u);
    std::string sprop;
    for (const auto& set : sets) {
        char* b64 = nullptr;
        tsk_base64_encode(set.data(), set.size(), &b64);
        sprop += (sprop.empty() ? "" : ",") + std::string(b64);
        tsk_free((void**)&b64);
    }
    Ref<tdav_codec_h264_t> fresh(make());
    // The match comes before the open, and the sprop value is the only place from which this
    // receiver can learn the parameter sets.
    ASSERT_TRUE(tmedia_codec_sdp_att_match(
        TMEDIA_CODEC(fresh.get()), "fmtp",
        ("profile-level-id=42e01f;packetization-mode=1;sprop-parameter-sets=" + sprop).c_str()));
    ASSERT_EQ(tmedia_codec_open(TMEDIA_CODEC(fresh.get())), 0);
    DecoderFeed feed(TMEDIA_CODEC(fresh.get()));
    int pictures = 0;
    uint16_t seq = 1;
    for (size_t i = 0; i < frames.size(); ++i) {
        for (RtpPayload p : frames[i]) {
            const uint8_t t = nal_type_of_payload(p.bytes);
            if (t == 7 || t == 8) continue; // not in band
            // Counted after the skip, so the parameter sets left out do not show as a gap in the
            // sequence.
            p.seq = seq++;
            const tsk_size_t got = feed.feed(p);
            if (got == 320 * 240 * 3 / 2) ++pictures;
        }
    }
    EXPECT_EQ(pictures, 10);
}

TEST_F(H264Open, ActionsForceIntraAndMoveTheQuantiser) {
    // Five frames get past the intra frame at 0. The next scheduled one is at 15, so one at frame
    // 5 can only come from the action.
    encode_frames(0, 5);
    auto set_action = [&](int32_t value) {
        Ref<tmedia_param_t> param(tmedia_param_create(tmedia_pat_set, tmedia_video, tmedia_ppt_codec,
                                                      tmedia_pvt_int32, "action", &value));
        return tmedia_codec_set(TMEDIA_CODEC(sender.get()), param.get());
    };
    // Action 0 returns -1 even though it takes effect, as the next frame shows.
    EXPECT_EQ(set_action(0), -1);
    auto frames = encode_frames(5, 7);
    EXPECT_TRUE(has_idr(frames[0]));
    EXPECT_FALSE(has_idr(frames[1]));
    const int64_t full_rate = sender->encoder.context->bit_rate;
    set_action(1);
    set_action(1);
    EXPECT_EQ(sender->encoder.quant, 3);
    EXPECT_LT(sender->encoder.context->bit_rate, full_rate * 3 / 4);
    // Two steps have brought the quantiser from 1 to 3; forty more run into the limit of 31, where
    // the bit rate is one fifth of the full rate.
    for (int i = 0; i < 40; ++i)
        set_action(1);
    EXPECT_EQ(sender->encoder.quant, 31);
    EXPECT_EQ(sender->encoder.context->bit_rate, full_rate / 5);
    for (int i = 0; i < 40; ++i)
        set_action(2);
    EXPECT_EQ(sender->encoder.quant, 1);
    // The way back must end at exactly the starting rate, so rounding may not add up over the
    // steps.
    EXPECT_EQ(sender->encoder.context->bit_rate, full_rate);
    tmedia_codec_close(TMEDIA_CODEC(sender.get()));
    EXPECT_EQ(set_action(0), -1);
}

TEST_F(H264Open, RotationSeiTurnsTheDecodedPicture) {
    TMEDIA_CODEC_VIDEO(sender.get())->out.rotation = 90;
    auto frames = encode_frames(0, 3);
    DecoderFeed feed(TMEDIA_CODEC(receiver.get()));
    tsk_size_t last = 0;
    // Keeps the last return that was a picture, leaving out 0 and the -1 of a request.
    for (const auto& f : frames)
        for (const RtpPayload& p : f)
            if (tsk_size_t n = feed.feed(p); n && n != (tsk_size_t)-1) last = n;
    EXPECT_EQ(last, 320u * 240 * 3 / 2);
    // The 90 degrees set at the sender arrive as 1. Turning does not change the byte count, so
    // only the swapped width and height show that the picture was turned.
    EXPECT_EQ(receiver->decoder.rotation, 1);
    EXPECT_EQ(TMEDIA_CODEC_VIDEO(receiver.get())->in.width, 240u);
    EXPECT_EQ(TMEDIA_CODEC_VIDEO(receiver.get())->in.height, 320u);
}

TEST_F(H264Open, OutputSizeChangeReopensAtTheFirstFrameOfTheNewSize) {
    encode_frames(0, 3);
    // The size changes on an open encoder. Nothing reopens until a frame of the new size is
    // encoded, so both fields can be set one after the other.
    TMEDIA_CODEC_VIDEO(sender.get())->out.width = 160;
    TMEDIA_CODEC_VIDEO(sender.get())->out.height = 120;
    sink.payloads.clear();
    std::vector<uint8_t> small((size_t)160 * 120 * 3 / 2);
    tdav_producer_video_pattern_draw(3, 160, 120, small.data());
    encode(sender.get(), small);
    EXPECT_EQ(sender->encoder.open_width, 160u);
    // Three frames went before, so a count of 1 shows that the encoder started over.
    EXPECT_EQ(sender->encoder.frame_count, 1);
    EXPECT_TRUE(has_idr(sink.payloads));
}

// Damaged streams: the decoder never crashes, asks for an intra frame when it lost one (at most once
// per loss of synchronisation) and decodes again from the next intra frame.
TEST_F(H264, DamagedStreamsRecoverAtTheNextKeyFrame) {
    const unsigned w = 320, h = 240, fps = 15;
    BareH264Encoder bare(w, h, fps, 2000000);
    ASSERT_TRUE(bare.ok());
    // Big NAL units (no slice limit) so that frames travel as FU-A.
    Ref<tdav_codec_h264_t> packer(make());
    PayloadCollector sink;
    sink.attach(TMEDIA_CODEC(packer.get()));
    std::vector<std::vector<RtpPayload>> frames;
    // Forty frames with a key frame forced at 20. The packer is never opened; it only cuts the
    // bare encoder's output into payloads.
    for (uint64_t i = 0; i < 40; ++i) {
        sink.payloads.clear();
        auto au = bare.encode(pattern(i).data(), i == 20);
        tdav_codec_h264_split_annexb(packer.get(), au.data(), au.size());
        frames.push_back(sink.payloads);
    }
    // The damaged frame: the first inter frame that travels in fragments.
    size_t damaged = 0;
    // The search stays between the first frames and the key frame at 20, so that frame can repair
    // the damage. Zero means not found, which is why frame 0 cannot be chosen.
    for (size_t i = 3; i < 19 && !damaged; ++i)
        for (const auto& p : frames[i])
            if ((p.bytes[0] & 0x1F) == 28) damaged = i;
    ASSERT_NE(damaged, 0u);

    using Mutation = std::function<void(std::vector<RtpPayload>&)>;
    auto first_fua = [](std::vector<RtpPayload>& f) {
        for (size_t i = 0; i < f.size(); ++i)
            if ((f[i].bytes[0] & 0x1F) == 28) return (long)i;
        return -1L;
    };
    struct Case {
        const char* name;
        Mutation mutate; // applied to the damaged frame
        bool asks;       // the loss is seen: an intra frame must be asked for
    };
    const Case cases[] = {
        {"missing start fragment",
         [&](auto& f) {
             if (long i = first_fua(f); i >= 0) f.erase(f.begin() + i);
         },
         true},
        {"missing end fragment", [&](auto& f) { f.pop_back(); }, true},
        {"truncated fragments",
         [&](auto& f) {
             for (auto& p : f)
                 p.bytes.resize(std::min<size_t>(p.bytes.size(), 2));
         },
         false},
        {"bogus NAL types",
         [&](auto& f) {
             // 0x7C becomes 0x78, so a fragment poses as an aggregation packet and its FU header
             // byte is read as part of a unit size.
             for (auto& p : f)
                 p.bytes[0] = (uint8_t)((p.bytes[0] & 0xE0) | 24);
         },
         false},
        {"forbidden bit",
         [&](auto& f) {
             for (auto& p : f)
                 p.bytes[0] |= 0x80;
         },
         false},
        {"corrupt slice data",
         [&](auto& f) {
             // Starting at 2 leaves both FU-A bytes intact, so the fragments still join up and the
             // damage reaches the slice decoder.
             for (auto& p : f)
                 for (size_t i = 2; i < p.bytes.size(); i += 7)
                     p.bytes[i] ^= 0x5A;
         },
         false},
    };
    kitbase_test::LogCapture quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<tdav_codec_h264_t> receiver(make());
        ASSERT_EQ(tmedia_codec_open(TMEDIA_CODEC(receiver.get())), 0);
        DecoderFeed feed(TMEDIA_CODEC(receiver.get()));
        int requests = 0;
        // -1 stands for no picture, so a missing frame fails the same limit as a poor one.
        std::vector<double> quality(frames.size(), -1);
        for (size_t i = 0; i < frames.size(); ++i) {
            // A copy, since the next case needs the frames undamaged. Payloads are not renumbered
            // after a removal.
            std::vector<RtpPayload> f = frames[i];
            if (i == damaged) c.mutate(f);
            for (const RtpPayload& p : f) {
                const tsk_size_t n = feed.feed(p);
                if (n == (tsk_size_t)-1)
                    ++requests;
                else if (n == w * h * 3 / 2)
                    quality[i] = psnr_luma(pattern(i).data(), (const uint8_t*)feed.out, w, h);
            }
        }
        EXPECT_LE(requests, 3);
        if (c.asks) {
            EXPECT_GE(requests, 1);
        }
        // Every frame after the key frame at 20 must be good again, and so must those before the
        // damage. What lies between is left open, as it depends on the kind of damage.
        for (size_t i = 21; i < frames.size(); ++i)
            EXPECT_GT(quality[i], 28.0) << "frame " << i;
        for (size_t i = 0; i < damaged; ++i)
            EXPECT_GT(quality[i], 28.0) << "frame " << i;
    }
}

TEST_F(H264, EndlessFrameKeepsMemoryBounded) {
    Ref<tdav_codec_h264_t> receiver(make());
    ASSERT_EQ(tmedia_codec_open(TMEDIA_CODEC(receiver.get())), 0);
    DecoderFeed feed(TMEDIA_CODEC(receiver.get()));
    kitbase_test::LogCapture quiet;
    std::vector<uint8_t> start(1400, 0x11), middle(1400, 0x22);
    start[0] = 0x7C;
    start[1] = 0x85;
    middle[0] = 0x7C;
    middle[1] = 0x05;
    uint16_t seq = 1;
    int requests = 0;
    feed.feed({start, seq++, 3000, false, 0});
    // Middle fragments with one timestamp, no end bit and no marker: 10000 times 1398 bytes, about
    // 14 MB, for a single frame. The accumulator must stay near its limit, and giving the frame up
    // must lead to at least one request for an intra frame.
    for (int i = 0; i < 10000; ++i)
        requests += feed.feed({middle, seq++, 3000, false, 0}) == (tsk_size_t)-1;
    EXPECT_LE(receiver->decoder.accumulator_size, TDAV_H264_ACCUMULATOR_MAX + 4096u);
    EXPECT_GE(requests, 1);
}

// A stream whose parameter sets announce a picture above the decoder's pixel limit is refused without
// allocating it; the next stream of a sane size decodes.
TEST_F(H264, AbsurdPictureSizeIsRefusedAndTheNextKeyFrameDecodes) {
    Ref<tdav_codec_h264_t> receiver(make());
    ASSERT_EQ(tmedia_codec_open(TMEDIA_CODEC(receiver.get())), 0);
    DecoderFeed feed(TMEDIA_CODEC(receiver.get()));
    kitbase_test::LogCapture quiet;
    Ref<tdav_codec_h264_t> packer(make());
    PayloadCollector sink;
    sink.attach(TMEDIA_CODEC(packer.get()));
    {
        // 4128 * 2320 is 9576960 pixels. The inner scope frees this encoder and its 14 MB picture
        // before decoding starts.
        const unsigned bw = 4128, bh = 2320; // more pixels than the decoder takes
        BareH264Encoder huge((int)bw, (int)bh, 15, 200000);
        ASSERT_TRUE(huge.ok());
        std::vector<uint8_t> gray((size_t)bw * bh * 3 / 2, 128);
        auto au = huge.encode(gray.data(), true);
        tdav_codec_h264_split_annexb(packer.get(), au.data(), au.size());
    }
    for (const RtpPayload& p : sink.payloads) {
        const tsk_size_t n = feed.feed(p);
        EXPECT_TRUE(n == 0 || n == (tsk_size_t)-1) << n;
    }
    // An output buffer below even the luma size of the big picture shows that it was never made to
    // hold one.
    EXPECT_LT(feed.out_size, (tsk_size_t)4128 * 2320);
    BareH264Encoder sane(320, 240, 15);
    int pictures = 0;
    for (uint64_t i = 0; i < 5; ++i) {
        sink.payloads.clear();
        // The same receiver goes on with a new stream, whose first frame is a key frame. All five
        // pictures must come out, so the refusal may leave nothing behind that blocks the decoder.
        auto au = sane.encode(pattern(i).data(), i == 0);
        tdav_codec_h264_split_annexb(packer.get(), au.data(), au.size());
        for (const RtpPayload& p : sink.payloads)
            pictures += feed.feed(p) == 320u * 240 * 3 / 2;
    }
    EXPECT_EQ(pictures, 5);
}

} // namespace
