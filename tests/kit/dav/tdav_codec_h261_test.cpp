// H.261: cutting frames into payloads, bytes split between payloads, short payloads, fmtp and a round trip.
#include "kit/dav/codecs/h261/tdav_codec_h261.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "kit/dav/video/tdav_producer_video_pattern.h"
#include "tests/kit/base/log_capture.h"
#include "tests/kit/dav/codec_round_trip.h"
#include "tests/kit/dav/h264_test_util.h"
#include "tests/kit/dav/video_test_util.h"

using namespace video_test;

namespace {

constexpr unsigned kW = 352, kH = 288;

tmedia_codec_t* openH261() {
    tmedia_codec_plugin_register(tdav_codec_h261_plugin_def_t);
    tmedia_codec_t* codec = tmedia_codec_create("31");
    if (!codec) return nullptr;
    tmedia_codec_video_t* v = TMEDIA_CODEC_VIDEO(codec);
    v->in.width = v->out.width = kW;
    v->in.height = v->out.height = kH;
    v->in.fps = v->out.fps = 15;
    if (tmedia_codec_open(codec) != 0) TSK_OBJECT_SAFE_FREE(codec);
    return codec;
}

TEST(H261Codec, FramesAreCutIntoPayloadsOfAtMost700Bytes) {
    Ref<tmedia_codec_t> codec(openH261());
    ASSERT_NE(codec.get(), nullptr);
    PayloadCollector sink;
    sink.attach(codec.get());
    std::vector<uint8_t> frame(1500);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = (uint8_t)(i * 7);
    tdav_codec_h261_send_frame((tdav_codec_h261_t*)codec.get(), frame.data(), frame.size());
    ASSERT_EQ(sink.payloads.size(), 3u);
    const size_t sizes[] = {700, 700, 100};
    for (size_t i = 0; i < 3; ++i) {
        const RtpPayload& p = sink.payloads[i];
        ASSERT_EQ(p.bytes.size(), sizes[i] + 4);
        EXPECT_EQ(p.bytes[0] >> 5, 0) << "SBIT";
        EXPECT_EQ((p.bytes[0] >> 2) & 7, 0) << "EBIT";
        EXPECT_EQ(p.bytes[4], frame[i * 700]);
        EXPECT_EQ(p.marker, i == 2);
        EXPECT_EQ(p.duration, 6000u);
    }
}

// Writes bits most significant first.
struct BitWriter {
    std::vector<uint8_t> bytes;
    size_t bits = 0;
    void put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (bits % 8 == 0) bytes.push_back(0);
            bytes.back() |= (uint8_t)(((value >> i) & 1) << (7 - bits % 8));
            ++bits;
        }
    }
};

// The stream the payloads carry, SBIT and EBIT bits taken away; *starts gets the bit where each begins.
std::vector<uint8_t> streamOf(const std::vector<RtpPayload>& payloads,
                              std::vector<size_t>* starts = nullptr) {
    BitWriter joined;
    for (const RtpPayload& p : payloads) {
        const int sbit = p.bytes[0] >> 5, ebit = (p.bytes[0] >> 2) & 7;
        const size_t bits = (p.bytes.size() - 4) * 8 - sbit - ebit;
        if (starts) starts->push_back(joined.bits);
        for (size_t b = 0; b < bits; ++b) {
            const size_t at = 32 + sbit + b;
            joined.put((p.bytes[at / 8] >> (7 - at % 8)) & 1, 1);
        }
    }
    return joined.bytes;
}

// Payloads start at group-of-blocks start codes, which need not fall on a byte: SBIT and EBIT name the
// bits of a byte two payloads share.
TEST(H261Codec, PayloadsStartAtGroupsOfBlocks) {
    Ref<tmedia_codec_t> codec(openH261());
    ASSERT_NE(codec.get(), nullptr);
    PayloadCollector sink;
    sink.attach(codec.get());
    struct Case {
        std::vector<size_t> group_sizes; // bits of each group after the picture header's 20 bits + 100
        size_t payloads;
    };
    const Case cases[] = {
        {{1203, 1999, 3001}, 2},       // the picture and two groups, then the third
        {{2000, 2000, 2000, 2000}, 2}, // 1000 bytes in two payloads cut at the third group
        {{7000, 100}, 3},              // a group larger than a payload is cut at a byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group_sizes[0]);
        BitWriter w;
        w.put(0x10, 20); // picture start code
        for (int i = 0; i < 100; ++i)
            w.put(1, 1);
        std::vector<size_t> starts = {0};
        int gn = 1;
        for (size_t g : c.group_sizes) {
            starts.push_back(w.bits);
            w.put(0x1, 16);
            w.put((uint32_t)gn++, 4);
            for (size_t i = 0; i < g; ++i)
                w.put(i % 3 != 0, 1); // never 15 zeros in a row
        }
        ASSERT_EQ(tdav_codec_h261_gob_starts(w.bytes.data(), w.bytes.size()), starts);
        sink.payloads.clear();
        tdav_codec_h261_send_frame((tdav_codec_h261_t*)codec.get(), w.bytes.data(), w.bytes.size());
        EXPECT_EQ(sink.payloads.size(), c.payloads);
        // The payloads' bits, SBIT and EBIT taken away, give the frame back.
        std::vector<size_t> payload_starts;
        EXPECT_EQ(streamOf(sink.payloads, &payload_starts), w.bytes);
        for (size_t i = 0; i < sink.payloads.size(); ++i) {
            const RtpPayload& p = sink.payloads[i];
            ASSERT_LE(p.bytes.size(), 704u);
            const bool at_group = std::find(starts.begin(), starts.end(), payload_starts[i]) != starts.end();
            if (c.group_sizes[0] < 5000) EXPECT_TRUE(at_group) << "payload at bit " << payload_starts[i];
            EXPECT_EQ(p.marker, i + 1 == sink.payloads.size());
        }
    }
}

// A frame of ours re-cut so that one byte is shared between two payloads (EBIT 3, SBIT 5) still decodes.
TEST(H261Codec, BytesSharedBetweenPayloadsAreJoinedAndShortPayloadsRefused) {
    Ref<tmedia_codec_t> sender(openH261());
    Ref<tmedia_codec_t> receiver(openH261());
    ASSERT_TRUE(sender.get() && receiver.get());
    PayloadCollector sink;
    sink.attach(sender.get());
    std::vector<uint8_t> frame((size_t)kW * kH * 3 / 2);
    tdav_producer_video_pattern_draw(0, kW, kH, frame.data());
    sender->plugin->encode(sender.get(), frame.data(), frame.size(), nullptr, nullptr);
    const std::vector<uint8_t> stream = streamOf(sink.payloads);
    ASSERT_GT(stream.size(), 100u);
    const size_t cut = stream.size() / 2;
    // The first payload ends with the top 5 bits of stream[cut]; the second starts with its low 3 bits.
    std::vector<uint8_t> first = {(uint8_t)(3 << 2), 0, 0, 0};
    first.insert(first.end(), stream.begin(), stream.begin() + cut + 1);
    first.back() &= 0xF8;
    std::vector<uint8_t> second = {(uint8_t)(5 << 5), 0, 0, 0};
    second.insert(second.end(), stream.begin() + cut, stream.end());
    second[4] &= 0x07;

    DecoderFeed feed(receiver.get());
    kitbase_test::LogCapture log;
    EXPECT_EQ(feed.feed({{0x00, 0x00, 0x00}, 1, 3000, true, 0}), 0u);
    EXPECT_TRUE(log.errorLogged("Too short"));
    EXPECT_EQ(feed.feed({first, 2, 6000, false, 0}), 0u);
    ASSERT_EQ(feed.feed({second, 3, 6000, true, 0}), frame.size());
    EXPECT_GT(psnr_luma((const uint8_t*)feed.out, frame.data(), kW, kH), 30.0);
}

TEST(H261Codec, Fmtp) {
    Ref<tmedia_codec_t> codec(openH261());
    ASSERT_NE(codec.get(), nullptr);
    char* fmtp = codec->plugin->sdp_att_get(codec.get(), "fmtp");
    EXPECT_STREQ(fmtp, "QCIF=1");
    tsk_free((void**)&fmtp);
    EXPECT_EQ(codec->plugin->sdp_att_get(codec.get(), "imageattr"), nullptr);
    EXPECT_FALSE(codec->plugin->sdp_att_match(codec.get(), "imageattr", "x"));
    EXPECT_TRUE(codec->plugin->sdp_att_match(codec.get(), "fmtp", "QCIF=2"));
    EXPECT_EQ(TMEDIA_CODEC_VIDEO(codec.get())->out.width, 176u);
    EXPECT_EQ(TMEDIA_CODEC_VIDEO(codec.get())->in.height, 144u);
}

TEST(H261Codec, PatternSurvivesTheRoundTrip) {
    Ref<tmedia_codec_t> sender(openH261());
    Ref<tmedia_codec_t> receiver(openH261());
    ASSERT_TRUE(sender.get() && receiver.get());
    const RoundTrip r = round_trip_pattern(sender.get(), receiver.get(), kW, kH, 20);
    EXPECT_TRUE(r.encoded_all);
    EXPECT_EQ(r.pictures, 20u);
    EXPECT_GT(r.worst_psnr, 30.0);
}

} // namespace
