// The H.263 family: cutting frames into RFC 2190 and RFC 4629 payloads, the receive-side headers, the
// quality steps, and a round trip of the test pattern through each codec.
#include "kit/dav/codecs/h263/tdav_codec_h263.h"

#include <gtest/gtest.h>

#include "kit/dav/video/tdav_producer_video_pattern.h"
#include "tests/kit/base/log_capture.h"
#include "tests/kit/dav/h264_test_util.h"
#include "tests/kit/dav/video_test_util.h"

using namespace video_test;

namespace {

constexpr unsigned kW = 352, kH = 288;

// A new opened codec of `format` (the caller's reference), or null.
tmedia_codec_t* openH263(const char* format, unsigned fps = 15) {
    for (const tmedia_codec_plugin_def_t* plugin :
         {tdav_codec_h263_plugin_def_t, tdav_codec_h263p_plugin_def_t, tdav_codec_h263pp_plugin_def_t})
        tmedia_codec_plugin_register(plugin);
    tmedia_codec_t* codec = tmedia_codec_create(format);
    if (!codec) return nullptr;
    tmedia_codec_video_t* v = TMEDIA_CODEC_VIDEO(codec);
    v->in.width = v->out.width = kW;
    v->in.height = v->out.height = kH;
    v->in.fps = v->out.fps = fps;
    // A failed open releases the codec here, and the macro also clears the pointer, which is what
    // makes the return null.
    if (tmedia_codec_open(codec) != 0) TSK_OBJECT_SAFE_FREE(codec);
    return codec;
}

// Calls the plugin's set directly with an int32 parameter named "action". The tests below use 0 to
// force an intra frame, 1 to raise the quantiser number and 2 to lower it.
int setAction(tmedia_codec_t* codec, int32_t action) {
    tmedia_param_t* param = tmedia_param_create(tmedia_pat_set, tmedia_video, tmedia_ppt_codec,
                                                tmedia_pvt_int32, "action", &action);
    const int ret = codec->plugin->set(codec, param);
    tsk_object_unref(param);
    return ret;
}

tdav_codec_h263_t* H263(const Ref<tmedia_codec_t>& codec) {
    return (tdav_codec_h263_t*)codec.get();
}

TEST(H263Codec, FramesAreCutAtGobStartCodes) {
    Ref<tmedia_codec_t> codec(openH263("103"));
    ASSERT_NE(codec.get(), nullptr);
    PayloadCollector sink;
    sink.attach(codec.get());

    // A frame of 600 bytes fits in one payload, so it leaves uncut with the marker set. Its
    // duration is 90000 / 15 = 6000 ticks.
    std::vector<uint8_t> small(600, 0x55);
    small[0] = small[1] = 0;
    small[2] = 0x80;
    tdav_codec_h263_send_frame(H263(codec), small.data(), small.size());
    ASSERT_EQ(sink.payloads.size(), 1u);
    EXPECT_TRUE(sink.payloads[0].marker);
    EXPECT_EQ(sink.payloads[0].duration, 6000u);

    sink.payloads.clear();
    std::vector<uint8_t> frame(2000, 0x55);
    // Start codes at 0, 700 and 1400 (sixteen zero bits, then a one) cut the 2000 bytes into 700,
    // 700 and 600.
    for (size_t at : {size_t(0), size_t(700), size_t(1400)}) {
        frame[at] = frame[at + 1] = 0;
        frame[at + 2] = 0x82;
    }
    tdav_codec_h263_send_frame(H263(codec), frame.data(), frame.size());
    ASSERT_EQ(sink.payloads.size(), 3u);
    const size_t sizes[] = {700, 700, 600};
    for (size_t i = 0; i < 3; ++i) {
        // No payload grows: the two-byte RFC 4629 header takes the place of the start code's two
        // zero bytes, and 0x04 is the P bit that tells the receiver to put them back.
        EXPECT_EQ(sink.payloads[i].bytes.size(), sizes[i]) << i;
        EXPECT_EQ(sink.payloads[i].bytes[0], 0x04) << i;
        EXPECT_EQ(sink.payloads[i].bytes[1], 0x00) << i;
        EXPECT_EQ(sink.payloads[i].marker, i == 2) << i;
    }
}

TEST(H263Codec, Rfc2190PayloadsCarryTheModeAHeader) {
    Ref<tmedia_codec_t> codec(openH263("34", 25));
    ASSERT_NE(codec.get(), nullptr);
    PayloadCollector sink;
    sink.attach(codec.get());
    std::vector<uint8_t> frame(1600, 0x55);
    frame[0] = frame[1] = 0;
    frame[2] = 0x80;
    frame[4] = 0x0C; // source format and picture coding type bits
    frame[900] = frame[901] = 0;
    frame[902] = 0x88; // a GOB start code: the header of the picture repeats
    tdav_codec_h263_send_frame(H263(codec), frame.data(), frame.size());
    ASSERT_EQ(sink.payloads.size(), 2u);
    for (const RtpPayload& p : sink.payloads) {
        EXPECT_EQ(p.bytes[0], 0);
        // 0x0C gives 6 << 4 = 0x60 in both payloads. The second piece has 0x55 at the same offset,
        // which would give 0xA0, so the value must come from the start of the picture.
        EXPECT_EQ(p.bytes[1], ((0x0C >> 1) & 0x0F) << 4);
        EXPECT_EQ(p.duration, 3600u); // 25 fps
    }
    // Here the start code stays in the payload and the header is added: 4 + 900 and 4 + 700 bytes.
    EXPECT_EQ(sink.payloads[0].bytes.size(), 904u);
    EXPECT_EQ(sink.payloads[1].bytes.size(), 704u);
}

TEST(H263Codec, QualityStepsStayWithinTheirRange) {
    Ref<tmedia_codec_t> codec(openH263("103"));
    ASSERT_NE(codec.get(), nullptr);
    EXPECT_EQ(setAction(codec.get(), 2), 0);
    EXPECT_EQ(H263(codec)->encoder.quality, 1);
    // Forty steps are more than the thirty from 1 to 31, so the value has to stop at the top.
    for (int i = 0; i < 40; ++i)
        setAction(codec.get(), 1);
    EXPECT_EQ(H263(codec)->encoder.quality, 31);
    // FFmpeg takes global_quality in lambda units, 118 (FF_QP2LAMBDA) per quantiser step.
    EXPECT_EQ(H263(codec)->encoder.context->global_quality, 31 * 118);
    EXPECT_EQ(setAction(codec.get(), 0), 0);
    EXPECT_TRUE(H263(codec)->encoder.force_idr);
}

TEST(H263Codec, ReceivedHeadersAreCheckedAndDuplicatesDropped) {
    kitbase_test::LogCapture log;
    Ref<tmedia_codec_t> h263(openH263("34"));
    ASSERT_NE(h263.get(), nullptr);
    DecoderFeed feed(h263.get());
    std::vector<uint8_t> fMode(6, 0); // F = 1 wants an 8-byte header
    fMode[0] = 0x80;
    EXPECT_EQ(feed.feed({fMode, 1, 0, true, 0}), 0u);
    EXPECT_TRUE(log.errorLogged("Too short"));

    // Four zero bytes are a mode A header. Without a marker the picture stays open, so the
    // accumulator can be read: 100 bytes, the header stripped.
    std::vector<uint8_t> modeA(4 + 100, 0x11);
    modeA[0] = modeA[1] = modeA[2] = modeA[3] = 0;
    EXPECT_EQ(feed.feed({modeA, 10, 0, false, 0}), 0u);
    EXPECT_EQ(H263(h263)->decoder.accumulator.size, 100u);
    EXPECT_EQ(feed.feed({modeA, 10, 0, false, 0}), 0u); // repeated: not appended
    EXPECT_EQ(H263(h263)->decoder.accumulator.size, 100u);

    Ref<tmedia_codec_t> h263p(openH263("103"));
    ASSERT_NE(h263p.get(), nullptr);
    DecoderFeed feedP(h263p.get());
    // 0x04 sets the P bit, so the two header bytes turn into the two zero bytes of the start code:
    // five bytes in, 00 00 80 02 0A out.
    std::vector<uint8_t> pBit = {0x04, 0x00, 0x80, 0x02, 0x0A};
    EXPECT_EQ(feedP.feed({pBit, 5, 0, false, 0}), 0u);
    const tdav_avcodec_accumulator_t& acc = H263(h263p)->decoder.accumulator;
    ASSERT_EQ(acc.size, 5u);
    EXPECT_EQ(acc.buffer[0], 0x00);
    EXPECT_EQ(acc.buffer[1], 0x00);
    EXPECT_EQ(acc.buffer[2], 0x80);
}

TEST(H263Codec, PatternSurvivesTheRoundTripThroughEachCodec) {
    for (const char* format : {"34", "103", "102"}) {
        Ref<tmedia_codec_t> sender(openH263(format));
        Ref<tmedia_codec_t> receiver(openH263(format));
        ASSERT_TRUE(sender.get() && receiver.get()) << format;
        PayloadCollector sink;
        sink.attach(sender.get());
        DecoderFeed feed(receiver.get());
        std::vector<uint8_t> frame((size_t)kW * kH * 3 / 2);
        unsigned pictures = 0;
        double worst = 99;
        for (unsigned i = 0; i < 20; ++i) {
            tdav_producer_video_pattern_draw(i, kW, kH, frame.data());
            sink.payloads.clear();
            sender->plugin->encode(sender.get(), frame.data(), frame.size(), nullptr, nullptr);
            for (const RtpPayload& p : sink.payloads) {
                EXPECT_LE(p.bytes.size(), 1500u) << format;
                // Only a return of the full 4:2:0 size, 352 * 288 * 3 / 2 = 152064, counts as a
                // picture. It is compared with the frame just encoded, so a decoder that held a
                // picture back would be measured against the wrong one.
                if (feed.feed(p) == frame.size()) {
                    ++pictures;
                    worst = std::min(worst, psnr_luma((const uint8_t*)feed.out, frame.data(), kW, kH));
                }
            }
        }
        EXPECT_EQ(pictures, 20u) << format;
        EXPECT_GT(worst, 30.0) << format;
    }
}

} // namespace
