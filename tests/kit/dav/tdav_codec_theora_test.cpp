// Theora: payload fragmentation, the in-band configuration (repeats, refusals), fmtp, duplicates and a
// round trip.
#include "kit/dav/codecs/theora/tdav_codec_theora.h"

#include <gtest/gtest.h>

#include <iterator>

#include "kit/base/tsk_time.h"
#include "kit/dav/video/tdav_producer_video_pattern.h"
#include "tests/kit/base/log_capture.h"
#include "tests/kit/dav/codec_round_trip.h"
#include "tests/kit/dav/h264_test_util.h"
#include "tests/kit/dav/video_test_util.h"

using namespace video_test;

namespace {

// Covers a Theora codec in three areas: how the sender cuts packets into payloads, how the three
// stream headers travel in band or in SDP, and whether whole pictures survive from encoder to
// decoder. Small helpers read the six header bytes of a payload, and some tests build payloads by
// hand to reach cases a sender would not produce. A sender's payloads gather in a
// PayloadCollector, cleared between frames, and reach a receiver through DecoderFeed. A decoder
// opens once it has a usable configuration, so that must arrive before the first frame.
tmedia_codec_t* createTheora() {
    tmedia_codec_plugin_register(tdav_codec_theora_plugin_def_t);
    return tmedia_codec_create("126");
}

tmedia_codec_t* openTheora(unsigned w, unsigned h) {
    tmedia_codec_t* codec = createTheora();
    if (!codec) return nullptr;
    tmedia_codec_video_t* v = TMEDIA_CODEC_VIDEO(codec);
    // Size and rate must be set before the open, which builds the encoder from them; 15 fps gives
    // frames of 6000 ticks at 90 kHz.
    v->in.width = v->out.width = w;
    v->in.height = v->out.height = h;
    v->in.fps = v->out.fps = 15;
    if (tmedia_codec_open(codec) != 0) TSK_OBJECT_SAFE_FREE(codec);
    return codec;
}

tdav_codec_theora_t* THEORA(const Ref<tmedia_codec_t>& codec) {
    return (tdav_codec_theora_t*)codec.get();
}

// The top two bits of byte 3: 0 for a whole packet, 1 for the first fragment, 2 for a middle one
// and 3 for the last. For example 0x50 is 01 01 0000, the first fragment of a configuration.
int fragmentOf(const RtpPayload& p) {
    return p.bytes[3] >> 6;
}
// The next two bits: 0 for frame data, 1 for a configuration.
int dataTypeOf(const RtpPayload& p) {
    return (p.bytes[3] >> 4) & 3;
}
// The low four bits count the whole packets in the payload, so at most 15, and are 0 for a
// fragment.
int packetsOf(const RtpPayload& p) {
    return p.bytes[3] & 0x0F;
}
// Length of the first or only packet in the payload, high byte first and without the header: 03 84
// is 900.
size_t lengthOf(const RtpPayload& p) {
    return ((size_t)p.bytes[4] << 8) | p.bytes[5];
}

// A configuration in one payload (the decoder takes lengths above 900 too).
RtpPayload configPayload(const std::vector<uint8_t>& conf, uint16_t seq) {
    // Three identifier bytes, then 0x11 for a whole packet of configuration type with a count of
    // 1, then the 16-bit length, which would wrap for a configuration of 65536 bytes or more.
    std::vector<uint8_t> bytes = {0x01, 0x19, 0x83, 0x11, (uint8_t)(conf.size() >> 8), (uint8_t)conf.size()};
    bytes.insert(bytes.end(), conf.begin(), conf.end());
    return {bytes, seq, 90000, true, 0};
}

TEST(TheoraCodec, PacketsAreCutIntoPayloadsOfAtMost900Bytes) {
    Ref<tmedia_codec_t> codec(openTheora(176, 144));
    ASSERT_NE(codec.get(), nullptr);
    PayloadCollector sink;
    sink.attach(codec.get());
    std::vector<uint8_t> frame(2000);
    // Counting bytes let the check on bytes[6] tell the fragments apart: offsets 0, 900 and 1800
    // hold 0, 132 and 8.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = (uint8_t)i;
    tdav_codec_theora_send(THEORA(codec), frame.data(), frame.size(), tdav_codec_theora_type_raw);
    ASSERT_EQ(sink.payloads.size(), 3u);
    const size_t sizes[] = {900, 900, 200};
    for (size_t i = 0; i < 3; ++i) {
        const RtpPayload& p = sink.payloads[i];
        EXPECT_EQ(p.bytes[0], 0x01);
        EXPECT_EQ(p.bytes[1], 0x19);
        EXPECT_EQ(p.bytes[2], 0x83);
        EXPECT_EQ(fragmentOf(p), (int)i + 1);
        EXPECT_EQ(dataTypeOf(p), 0);
        EXPECT_EQ(packetsOf(p), 0);
        EXPECT_EQ(lengthOf(p), sizes[i]);
        EXPECT_EQ(p.bytes.size(), sizes[i] + 6);
        EXPECT_EQ(p.bytes[6], frame[i * 900]);
        EXPECT_EQ(p.marker, i == 2);
        EXPECT_EQ(p.duration, 6000u);
    }

    sink.payloads.clear();
    std::vector<uint8_t> conf(700, 0x42);
    // 700 bytes fit one payload, so the packet goes out whole, with fragment bits 0 and a count of
    // 1, where the fragments above had a count of 0.
    tdav_codec_theora_send(THEORA(codec), conf.data(), conf.size(), tdav_codec_theora_type_config);
    ASSERT_EQ(sink.payloads.size(), 1u);
    EXPECT_EQ(fragmentOf(sink.payloads[0]), 0);
    EXPECT_EQ(dataTypeOf(sink.payloads[0]), 1);
    EXPECT_EQ(packetsOf(sink.payloads[0]), 1);
    EXPECT_EQ(lengthOf(sink.payloads[0]), 700u);
    EXPECT_FALSE(sink.payloads[0].marker) << "a configuration shares the next picture's timestamp";
}

TEST(TheoraCodec, ConfigurationGoesOutWithTheFirstFrameAndIsRepeatedTenTimes) {
    constexpr unsigned kW = 176, kH = 144;
    Ref<tmedia_codec_t> codec(openTheora(kW, kH));
    ASSERT_NE(codec.get(), nullptr);
    PayloadCollector sink;
    sink.attach(codec.get());
    std::vector<uint8_t> frame((size_t)kW * kH * 3 / 2);
    // Counts configuration payloads, not configurations: one that is cut into fragments counts
    // several times, so the results are compared with 0 alone.
    auto encodeAndCountConfigs = [&](unsigned i) {
        tdav_producer_video_pattern_draw(i, kW, kH, frame.data());
        sink.payloads.clear();
        codec->plugin->encode(codec.get(), frame.data(), frame.size(), nullptr, nullptr);
        int configs = 0;
        for (const RtpPayload& p : sink.payloads)
            configs += dataTypeOf(p) == 1;
        return configs;
    };
    ASSERT_GT(encodeAndCountConfigs(0), 0);
    EXPECT_EQ(dataTypeOf(sink.payloads.front()), 1);
    EXPECT_EQ(dataTypeOf(sink.payloads.back()), 0);
    EXPECT_EQ(sink.payloads.front().bytes[6], 2) << "packed headers: three of them";
    EXPECT_EQ(encodeAndCountConfigs(1), 0); // too soon
    tdav_codec_theora_t* self = THEORA(codec);
    // conf_count stands at 1 after the first frame, so round k waits for the k-th gap. Moving
    // conf_last back spares the test the real time.
    for (unsigned k = 1; k <= 12; ++k) {
        // As if the gap this repeat waits for (250 x k ms) had just passed.
        self->encoder.conf_last = tsk_time_now() - 250 * (uint64_t)self->encoder.conf_count - 1;
        // The first sending and the nine repeats for k = 1 to 9 make ten, after which waiting
        // longer brings no more. Picture k + 1 is drawn because 0 and 1 are used up.
        EXPECT_EQ(encodeAndCountConfigs(k + 1) > 0, k <= 9) << k;
    }
    EXPECT_EQ(self->encoder.conf_count, 10);
}

TEST(TheoraCodec, AskedForAnIntraFrameTheEncoderSendsAKeyFrame) {
    constexpr unsigned kW = 176, kH = 144;
    Ref<tmedia_codec_t> codec(openTheora(kW, kH));
    ASSERT_NE(codec.get(), nullptr);
    PayloadCollector sink;
    sink.attach(codec.get());
    std::vector<uint8_t> frame((size_t)kW * kH * 3 / 2);
    // Bit 6 of a frame's first byte: 0 for a key frame, 1 for a predicted one.
    auto encodeIsKey = [&](unsigned i) {
        tdav_producer_video_pattern_draw(i, kW, kH, frame.data());
        sink.payloads.clear();
        codec->plugin->encode(codec.get(), frame.data(), frame.size(), nullptr, nullptr);
        // Configuration payloads are passed over, and a fragment number of 0 or 1 makes sure the
        // payload holds the frame's first byte, at offset 6.
        for (const RtpPayload& p : sink.payloads)
            if (dataTypeOf(p) == 0 && fragmentOf(p) <= 1) return (p.bytes[6] & 0x40) == 0;
        ADD_FAILURE() << "no frame data";
        return false;
    };
    EXPECT_TRUE(encodeIsKey(0));
    EXPECT_FALSE(encodeIsKey(1));
    int32_t action = 0;
    tmedia_param_t* param = tmedia_param_create(tmedia_pat_set, tmedia_video, tmedia_ppt_codec,
                                                tmedia_pvt_int32, "action", &action);
    codec->plugin->set(codec.get(), param);
    tsk_object_unref(param);
    EXPECT_TRUE(encodeIsKey(2));
    EXPECT_FALSE(encodeIsKey(3));
}

// The in-band configuration of a sender's first frame (usually cut into several payloads), joined.
std::vector<uint8_t> inBandConfiguration(const std::vector<RtpPayload>& payloads) {
    // Skips the six header bytes of each payload and joins the rest in order. The payloads must
    // hold the configuration once, or two copies would run together.
    std::vector<uint8_t> conf;
    for (const RtpPayload& p : payloads)
        if (dataTypeOf(p) == 1) conf.insert(conf.end(), p.bytes.begin() + 6, p.bytes.end());
    return conf;
}

TEST(TheoraCodec, BadConfigurationsAreRefusedAndTheNextOneOpensTheDecoder) {
    Ref<tmedia_codec_t> sender(openTheora(176, 144));
    ASSERT_TRUE(sender.get());
    PayloadCollector sink;
    sink.attach(sender.get());
    std::vector<uint8_t> frame(176 * 144 * 3 / 2, 0x80);
    sender->plugin->encode(sender.get(), frame.data(), frame.size(), nullptr, nullptr);
    ASSERT_EQ(dataTypeOf(sink.payloads.front()), 1);
    // Packed headers: 2 (headers less one), the identification and comment lengths, the three headers.
    const std::vector<uint8_t> conf = inBandConfiguration(sink.payloads);
    ASSERT_GT(conf.size(), 50u);
    ASSERT_EQ(conf[0], 2);
    ASSERT_EQ(conf[1], 42);
    // The identification header starts at 3, the comment header at 3 + 42 = 45 and the setup
    // header at 45 + comment; 0x80, 0x81 and 0x82 are their type bytes. The edits below rely on
    // these offsets, so a mismatch ends the test.
    const size_t comment = conf[2];
    ASSERT_EQ(conf[3], 0x80);
    ASSERT_EQ(conf[3 + 42], 0x81);
    ASSERT_EQ(conf[3 + 42 + comment], 0x82);
    // What an older peer of ours sent: identification and setup headers only.
    std::vector<uint8_t> older(conf.begin() + 3, conf.begin() + 3 + 42);
    // The older form has no lengths in front, so its setup header starts at byte 42.
    older.insert(older.end(), conf.begin() + 3 + 42 + comment, conf.end());

    // Gives a copy of the good configuration with one byte changed, so that a refusal is down to
    // that byte.
    auto changed = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> c = conf;
        c[at] = value;
        return c;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> conf;
        const char* error;
    } refused[] = {
        {"three headers announced", changed(0, 3), "Invalid configuration packet"},
        {"identification of 41 bytes", changed(1, 41), "Invalid configuration packet"},
        {"comment running past the end", changed(2, 0x7F), "Invalid configuration packet"},
        {"setup header of another type", changed(3 + 42 + comment, 0x83), "Invalid configuration packet"},
        {"lengths cut short", {0x02, 0xAA}, "Too short"},
        {"older form without a setup header",
         [&] {
             std::vector<uint8_t> c = older;
             c[42] = 0x83;
             return c;
         }(),
         "Invalid configuration packet"},
    };
    kitbase_test::LogCapture log;
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        Ref<tmedia_codec_t> receiver(openTheora(176, 144));
        DecoderFeed feed(receiver.get());
        EXPECT_EQ(feed.feed(configPayload(r.conf, 1)), 0u);
        EXPECT_TRUE(log.errorLogged(r.error));
        EXPECT_FALSE(THEORA(receiver)->decoder.opened);
        feed.feed(configPayload(conf, 2));
        EXPECT_TRUE(THEORA(receiver)->decoder.opened) << "the next good one opens the decoder";
    }
    Ref<tmedia_codec_t> receiver(openTheora(176, 144));
    DecoderFeed feed(receiver.get());
    feed.feed(configPayload(older, 1));
    EXPECT_TRUE(THEORA(receiver)->decoder.opened) << "an older peer's configuration is taken";
}

// Fragments of a configuration that never ends do not grow memory without bound.
TEST(TheoraCodec, EndlessConfigurationFragmentsKeepMemoryBounded) {
    Ref<tmedia_codec_t> receiver(openTheora(176, 144));
    ASSERT_TRUE(receiver.get());
    DecoderFeed feed(receiver.get());
    kitbase_test::LogCapture quiet;
    // 0x50 marks the first fragment of a configuration, and 0x0384 is its 900 bytes of data.
    std::vector<uint8_t> bytes = {0x01, 0x19, 0x83, 0x50, 0x03, 0x84}; // first fragment, 900 bytes
    bytes.resize(6 + 900, 0x42);
    uint16_t seq = 1;
    feed.feed({bytes, seq++, 0, false, 0});
    bytes[3] = 0x90; // middle fragments
    // With the first fragment this offers 900900 bytes and no last fragment, so a buffer without a
    // limit would keep growing.
    for (int i = 0; i < 1000; ++i)
        feed.feed({bytes, seq++, 0, false, 0});
    EXPECT_LE(THEORA(receiver)->decoder.conf_pkt_size, (tsk_size_t)TDAV_THEORA_CONF_MAX);
    EXPECT_FALSE(THEORA(receiver)->decoder.opened);
    // Empty pieces add nothing (growing the buffer by nothing once freed it, and the next piece freed
    // it again).
    const std::vector<uint8_t> empty_first = {0x01, 0x19, 0x83, 0x50, 0x00, 0x00};
    // bytes still holds a middle fragment here; after each comes an empty first one, which starts
    // a configuration with no data.
    for (int i = 0; i < 3; ++i) {
        feed.feed({bytes, seq++, 0, false, 0});
        feed.feed({empty_first, seq++, 0, false, 0});
    }
    bytes[3] = 0x90;
    feed.feed({bytes, seq++, 0, false, 0});
    EXPECT_FALSE(THEORA(receiver)->decoder.opened);
}

// A sender's SDP carries its headers: a receiver that never sees the in-band configuration decodes.
TEST(TheoraCodec, SdpConfigurationOpensTheDecoder) {
    constexpr unsigned kW = 176, kH = 144;
    Ref<tmedia_codec_t> sender(openTheora(kW, kH));
    ASSERT_TRUE(sender.get());
    char* fmtp = sender->plugin->sdp_att_get(sender.get(), "fmtp");
    ASSERT_NE(fmtp, nullptr);
    const std::string offer = fmtp;
    tsk_free((void**)&fmtp);
    EXPECT_NE(offer.find("delivery-method=inline; configuration="), std::string::npos) << offer;
    // Before the codec opens too (an offer is written first).
    Ref<tmedia_codec_t> closed(createTheora());
    // The codec is not opened, so the size and rate its headers are made from have to be set by
    // hand, equal to the sender's, or the two offers would differ.
    TMEDIA_CODEC_VIDEO(closed.get())->out.width = kW;
    TMEDIA_CODEC_VIDEO(closed.get())->out.height = kH;
    TMEDIA_CODEC_VIDEO(closed.get())->out.fps = 15;
    char* early = closed->plugin->sdp_att_get(closed.get(), "fmtp");
    EXPECT_EQ(std::string(early ? early : ""), offer) << "the same headers as the opened encoder's";
    tsk_free((void**)&early);

    // The offer can arrive on either side of the open: matched first, its headers must last until
    // the open; matched later, they must open the decoder at once.
    for (bool open_first : {false, true}) {
        SCOPED_TRACE(open_first ? "matched after opening" : "matched before opening");
        Ref<tmedia_codec_t> receiver(open_first ? openTheora(kW, kH) : createTheora());
        ASSERT_TRUE(receiver.get());
        ASSERT_TRUE(receiver->plugin->sdp_att_match(receiver.get(), "fmtp", offer.c_str()));
        if (!open_first) {
            TMEDIA_CODEC_VIDEO(receiver.get())->in.fps = TMEDIA_CODEC_VIDEO(receiver.get())->out.fps = 15;
            ASSERT_EQ(tmedia_codec_open(receiver.get()), 0);
        }
        EXPECT_TRUE(THEORA(receiver)->decoder.opened);
        PayloadCollector sink;
        sink.attach(sender.get());
        DecoderFeed feed(receiver.get());
        std::vector<uint8_t> frame((size_t)kW * kH * 3 / 2);
        unsigned pictures = 0;
        for (unsigned i = 0; i < 5; ++i) {
            tdav_producer_video_pattern_draw(i, kW, kH, frame.data());
            sink.payloads.clear();
            sender->plugin->encode(sender.get(), frame.data(), frame.size(), nullptr, nullptr);
            // The type check comes first, so configuration payloads never reach the receiver and
            // the decoder works from the SDP headers alone.
            for (const RtpPayload& p : sink.payloads)
                if (dataTypeOf(p) == 0 && feed.feed(p) == frame.size()) ++pictures;
        }
        EXPECT_GE(pictures, 4u);
    }
    kitbase_test::LogCapture log;
    Ref<tmedia_codec_t> receiver(createTheora());
    // An unusable configuration does not fail the match, but no headers are kept from it.
    EXPECT_TRUE(receiver->plugin->sdp_att_match(receiver.get(), "fmtp", "configuration=AAAA"));
    EXPECT_EQ(THEORA(receiver)->decoder.sdp_headers, nullptr);
}

TEST(TheoraCodec, FmtpOfferIsCappedAtThePreferredSize) {
    Ref<tmedia_codec_t> codec(createTheora());
    ASSERT_NE(codec.get(), nullptr);
    tmedia_codec_video_t* v = TMEDIA_CODEC_VIDEO(codec.get());
    // The offered 640 x 480 is above CIF and comes down to 352 x 288 in both directions, while 176
    // x 144, below the limit, is taken as offered.
    v->pref_size = tmedia_pref_video_size_cif;
    EXPECT_TRUE(
        codec->plugin->sdp_att_match(codec.get(), "fmtp", "sampling=YCbCr-4:2:0; width=640; height=480"));
    EXPECT_EQ(v->in.width, 352u);
    EXPECT_EQ(v->in.height, 288u);
    EXPECT_EQ(v->out.width, 352u);
    EXPECT_EQ(v->out.height, 288u);
    EXPECT_TRUE(codec->plugin->sdp_att_match(codec.get(), "fmtp", "width=176; height=144"));
    EXPECT_EQ(v->out.width, 176u);
    char* fmtp = codec->plugin->sdp_att_get(codec.get(), "fmtp");
    // rfind with position 0 tests for a prefix: the answer must start with the size just agreed,
    // and the headers after it are not compared.
    EXPECT_EQ(std::string(fmtp).rfind("sampling=YCbCr-4:2:0; width=176; height=144; delivery-method=inline; "
                                      "configuration=",
                                      0),
              0u)
        << fmtp;
    tsk_free((void**)&fmtp);
}

// The pictures a decoder hands on through its callback while decode runs (payloads of several frames).
struct PictureCallback {
    std::vector<std::vector<uint8_t>> pictures;
    DecoderFeed* feed = nullptr;
    static int onResult(const tmedia_video_decode_result_xt* result) {
        auto* self = (PictureCallback*)result->usr_data;
        if (result->type == tmedia_video_decode_result_type_picture) {
            // The picture is copied at once, since the next frame of the payload is read from the
            // same decoder output.
            const uint8_t* p = (const uint8_t*)self->feed->out;
            self->pictures.emplace_back(p, p + result->picture_size);
        }
        return 0;
    }
};

// A payload of several frames (its header's count) gives every one's picture, in order: all but the
// last through the decoder callback, the last as decode's result. An empty frame shows the picture before.
TEST(TheoraCodec, EveryFrameOfAPayloadOfSeveralGivesItsPicture) {
    constexpr unsigned kW = 96, kH = 64; // small frames: one payload each
    Ref<tmedia_codec_t> sender(openTheora(kW, kH));
    Ref<tmedia_codec_t> receiver(openTheora(kW, kH));
    ASSERT_TRUE(sender.get() && receiver.get());
    PayloadCollector sink;
    sink.attach(sender.get());
    DecoderFeed feed(receiver.get());
    PictureCallback handed;
    // feed has to be set before decoding starts, because onResult reads the picture through it,
    // and handed must outlive the decoding.
    handed.feed = &feed;
    tmedia_codec_video_set_dec_callback(TMEDIA_CODEC_VIDEO(receiver.get()), PictureCallback::onResult,
                                        &handed);
    constexpr unsigned kFrames = 4;
    std::vector<std::vector<uint8_t>> frames(kFrames, std::vector<uint8_t>((size_t)kW * kH * 3 / 2));
    // The first picture with the configuration before it, as sent; the others' frames together.
    std::vector<std::vector<uint8_t>> later;
    for (unsigned i = 0; i < kFrames; ++i) {
        tdav_producer_video_pattern_draw(i, kW, kH, frames[i].data());
        sink.payloads.clear();
        sender->plugin->encode(sender.get(), frames[i].data(), frames[i].size(), nullptr, nullptr);
        ASSERT_FALSE(sink.payloads.empty());
        if (i == 0) {
            tsk_size_t n = 0;
            for (const RtpPayload& p : sink.payloads)
                n = feed.feed(p);
            ASSERT_EQ(n, frames[0].size());
            continue;
        }
        const RtpPayload& p = sink.payloads.back(); // after the configuration's repeats
        ASSERT_EQ(fragmentOf(p), 0);
        ASSERT_EQ(dataTypeOf(p), 0);
        ASSERT_EQ(packetsOf(p), 1);
        later.emplace_back(p.bytes.begin() + 4, p.bytes.end()); // length and frame
    }
    // Frames 1 and 2, an empty frame (one the encoder dropped: frame 2 again), frame 3.
    later.insert(later.begin() + 2, std::vector<uint8_t>{0, 0});
    const unsigned shown[] = {1, 2, 2, 3};
    // Takes over the last payload's sequence number and its first four bytes. Byte 3 becomes 4,
    // which reads as whole packets, frame data, four of them; each entry of later brings its own
    // length.
    RtpPayload together = sink.payloads.back();
    together.bytes.resize(4);
    together.bytes[3] = (uint8_t)later.size();
    for (const std::vector<uint8_t>& f : later)
        together.bytes.insert(together.bytes.end(), f.begin(), f.end());
    // Drops whatever decoding the first picture handed over, so that the four counted below all
    // come from this payload.
    handed.pictures.clear();
    ASSERT_EQ(feed.feed(together), frames[0].size());
    // The last picture comes back as the result of decode and not through the callback, so it is
    // added by hand to complete the order.
    handed.pictures.emplace_back((const uint8_t*)feed.out, (const uint8_t*)feed.out + frames[0].size());
    ASSERT_EQ(handed.pictures.size(), std::size(shown));
    for (unsigned k = 0; k < std::size(shown); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(handed.pictures[k].size(), frames[shown[k]].size());
        const double own = psnr_luma(handed.pictures[k].data(), frames[shown[k]].data(), kW, kH);
        EXPECT_GT(own, 30.0);
        for (unsigned other = 1; other < kFrames; ++other)
            if (other != shown[k]) {
                // Passing 30 dB would not prove the order if neighbouring patterns look alike, so
                // each picture must also beat the other frames by 1 dB.
                EXPECT_GT(own, psnr_luma(handed.pictures[k].data(), frames[other].data(), kW, kH) + 1.0)
                    << "picture " << k << " looks like frame " << other;
            }
    }
}

TEST(TheoraCodec, PatternSurvivesTheRoundTripAndDuplicatesAreDropped) {
    constexpr unsigned kW = 352, kH = 288;
    Ref<tmedia_codec_t> sender(openTheora(kW, kH));
    Ref<tmedia_codec_t> receiver(openTheora(kW, kH));
    ASSERT_TRUE(sender.get() && receiver.get());
    bool duplicateDropped = false;
    const RoundTrip r =
        round_trip_pattern(sender.get(), receiver.get(), kW, kH, 20,
                           [&](unsigned i, const std::vector<RtpPayload>& payloads, DecoderFeed& feed) {
                               // duplicateDropped starts as false and is set here alone, so the
                               // check below also fails if this never runs.
                               if (i == 5)
                                   duplicateDropped =
                                       feed.feed(payloads.back()) == 0; // the frame's last payload again
                           });
    EXPECT_TRUE(r.encoded_all);
    EXPECT_EQ(r.pictures, 20u);
    EXPECT_TRUE(duplicateDropped);
    EXPECT_GT(r.worst_psnr, 30.0);
}

} // namespace
