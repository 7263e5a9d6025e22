// H.261: cutting frames into payloads, bytes split between payloads, short payloads, fmtp and a round trip.
#include "kit/dav/codecs/h261/tdav_codec_h261.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
}

#include "kit/dav/video/tdav_producer_video_pattern.h"
#include "tests/kit/base/log_capture.h"
#include "tests/kit/dav/codec_round_trip.h"
#include "tests/kit/dav/h261_test_util.h"
#include "tests/kit/dav/h264_test_util.h"
#include "tests/kit/dav/video_test_util.h"

using namespace video_test;

namespace {

constexpr unsigned kH261Width = 352, kH261Height = 288;

tmedia_codec_t* openH261() {
    tmedia_codec_plugin_register(tdav_codec_h261_plugin_def_t);
    tmedia_codec_t* codec = tmedia_codec_create("31");
    if (!codec) return nullptr;
    tmedia_codec_video_t* v = TMEDIA_CODEC_VIDEO(codec);
    v->in.width = v->out.width = kH261Width;
    v->in.height = v->out.height = kH261Height;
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
            if (c.group_sizes[0] < 5000) {
                EXPECT_TRUE(at_group) << "payload at bit " << payload_starts[i];
            }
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
    std::vector<uint8_t> frame((size_t)kH261Width * kH261Height * 3 / 2);
    tdav_producer_video_pattern_draw(0, kH261Width, kH261Height, frame.data());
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
    EXPECT_GT(psnr_luma((const uint8_t*)feed.out, frame.data(), kH261Width, kH261Height), 30.0);
}

// Errors libavcodec logged while an instance lives (its decoders run on the test's thread).
struct AvErrors {
    static int& count() {
        static int n = 0;
        return n;
    }
    static void onLog(void*, int level, const char*, va_list) {
        if (level <= AV_LOG_ERROR) ++count();
    }
    AvErrors() {
        count() = 0;
        av_log_set_callback(onLog);
    }
    ~AvErrors() { av_log_set_callback(av_log_default_callback); }
};

// Decodes H.261 pictures with libavcodec into I420.
struct LibavcodecDecoder {
    AVCodecContext* context = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    LibavcodecDecoder() {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H261);
        if (!codec || !(context = avcodec_alloc_context3(codec))) return;
        context->thread_count = 1;
        if (avcodec_open2(context, codec, nullptr) < 0) avcodec_free_context(&context);
    }
    ~LibavcodecDecoder() {
        avcodec_free_context(&context);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    std::vector<uint8_t> decode(std::vector<uint8_t> picture) {
        picture.resize(picture.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        packet->data = picture.data();
        packet->size = (int)(picture.size() - AV_INPUT_BUFFER_PADDING_SIZE);
        std::vector<uint8_t> out;
        if (avcodec_send_packet(context, packet) < 0 || avcodec_receive_frame(context, frame) < 0) return out;
        out.resize((size_t)frame->width * frame->height * 3 / 2);
        av_image_copy_to_buffer(out.data(), (int)out.size(), frame->data, frame->linesize,
                                (AVPixelFormat)frame->format, frame->width, frame->height, 1);
        return out;
    }
};

// Macroblock address differences 1-33 and motion vector difference magnitudes 0-15, as {code, length}.
const uint16_t kMbaCode[33][2] = {{1, 1},   {3, 3},   {2, 3},   {3, 4},   {2, 4},   {3, 5},   {2, 5},
                                  {7, 7},   {6, 7},   {11, 8},  {10, 8},  {9, 8},   {8, 8},   {7, 8},
                                  {6, 8},   {23, 10}, {22, 10}, {21, 10}, {20, 10}, {19, 10}, {18, 10},
                                  {35, 11}, {34, 11}, {33, 11}, {32, 11}, {31, 11}, {30, 11}, {29, 11},
                                  {28, 11}, {27, 11}, {26, 11}, {25, 11}, {24, 11}};
const uint16_t kMvdCode[16][2] = {{1, 1},  {1, 2},  {1, 3}, {1, 4},   {3, 6},   {5, 7},   {4, 7},   {3, 7},
                                  {11, 9}, {10, 9}, {9, 9}, {17, 10}, {16, 10}, {15, 10}, {14, 10}, {13, 10}};

// A picture holding only what a payload that starts between macroblocks carries, made readable by any
// H.261 decoder from its RFC 4587 header: the picture's own header, a group header with GOBN and QUANT,
// a motion-compensated macroblock at MBAP + 1 with the vector HMVD, VMVD, then the payload's bits.
// The payload that ends the picture is followed by nothing, as in the picture itself.
std::vector<uint8_t> pictureFromPayload(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& p,
                                        bool last) {
    BitWriter w;
    for (size_t bit = 0; bit < 32; ++bit) // start code, TR, PTYPE, PEI
        w.put((picture[bit / 8] >> (7 - bit % 8)) & 1, 1);
    const uint32_t h = (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
    const int sbit = h >> 29, ebit = (h >> 26) & 7, gobn = (h >> 20) & 15, mbap = (h >> 15) & 31,
              quant = (h >> 10) & 31;
    const int mvd[2] = {(int)((h >> 5) & 31) - ((h >> 5) & 16 ? 32 : 0), (int)(h & 31) - (h & 16 ? 32 : 0)};
    w.put(1, 16);
    w.put((uint32_t)gobn, 4);
    w.put((uint32_t)quant, 5);
    w.put(0, 1);
    w.put(kMbaCode[mbap][0], kMbaCode[mbap][1]);
    w.put(1, 9); // motion compensation, no coefficients
    for (int v : mvd) {
        const int magnitude = v < 0 ? -v : v;
        w.put(kMvdCode[magnitude][0], kMvdCode[magnitude][1]);
        if (magnitude) w.put(v < 0, 1);
    }
    const size_t bits = (p.size() - 4) * 8 - sbit - ebit;
    for (size_t b = 0; b < bits; ++b) {
        const size_t at = 32 + sbit + b;
        w.put((p[at / 8] >> (7 - at % 8)) & 1, 1);
    }
    if (!last) w.put(0x10, 20); // a start code ends the piece
    return w.bytes;
}

// Macroblocks `first`..`last` (addresses 1-33) of group `gobn` are the same in two I420 pictures.
bool sameMacroblocks(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, unsigned w, unsigned h,
                     int gobn, int first, int last) {
    const unsigned gob_x = w == 352 ? (unsigned)((gobn - 1) % 2) * 176 : 0;
    const unsigned gob_y = (unsigned)((gobn - 1) / 2) * 48;
    for (int mba = first; mba <= last; ++mba) {
        const unsigned x = gob_x + (unsigned)((mba - 1) % 11) * 16,
                       y = gob_y + (unsigned)((mba - 1) / 11) * 16;
        for (unsigned row = 0; row < 16; ++row)
            if (memcmp(&a[(y + row) * w + x], &b[(y + row) * w + x], 16)) return false;
        for (size_t plane = (size_t)w * h; plane < a.size(); plane += (size_t)w * h / 4)
            for (unsigned row = 0; row < 8; ++row)
                if (memcmp(&a[plane + (y / 2 + row) * w / 2 + x / 2],
                           &b[plane + (y / 2 + row) * w / 2 + x / 2], 8))
                    return false;
    }
    return true;
}

// Groups larger than a payload are cut between macroblocks, and every payload that starts between
// macroblocks decodes, with only its header's state, to the very macroblocks the whole picture gives.
TEST(H261Codec, LargeGroupsAreCutBetweenMacroblocksWithTheirState) {
    struct Case {
        unsigned w, h;
        int quantiser;
        int pictures;
    };
    const Case cases[] = {
        {352, 288, 2, 4}, // intra groups of 2-3 kB, then predicted ones with vectors
        {352, 288, 3, 4},
        {176, 144, 2, 3},
        {176, 144, 31, 3}, // groups that fit: cut at start codes only
    };
    Ref<tmedia_codec_t> codec(openH261());
    ASSERT_NE(codec.get(), nullptr);
    PayloadCollector sink;
    sink.attach(codec.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " q" << c.quantiser);
        LibavcodecH261 encoder(c.w, c.h, c.quantiser);
        ASSERT_NE(encoder.context, nullptr);
        std::vector<std::vector<uint8_t>> pictures, decoded;
        std::vector<uint8_t> frame((size_t)c.w * c.h * 3 / 2);
        LibavcodecDecoder whole;
        for (int i = 0; i < c.pictures; ++i) {
            tdav_producer_video_pattern_draw((uint64_t)i * 3, c.w, c.h, frame.data());
            pictures.push_back(encoder.encode(frame.data(), i));
            ASSERT_FALSE(pictures.back().empty());
            decoded.push_back(whole.decode(pictures.back()));
            ASSERT_FALSE(decoded.back().empty());
        }
        size_t between_macroblocks = 0, with_vector = 0;
        for (int i = 0; i < c.pictures; ++i) {
            SCOPED_TRACE(i);
            bool all_read = false;
            tdav_codec_h261_cuts(pictures[i].data(), pictures[i].size(), &all_read);
            EXPECT_TRUE(all_read);
            sink.payloads.clear();
            kitbase_test::LogCapture log;
            tdav_codec_h261_send_frame((tdav_codec_h261_t*)codec.get(), pictures[i].data(),
                                       pictures[i].size());
            EXPECT_EQ(streamOf(sink.payloads), pictures[i]);
            for (const std::string& line : log.lines(TSK_DEBUG_LEVEL_INFO))
                EXPECT_EQ(line.find("cut at a byte"), std::string::npos) << line;
            for (size_t k = 0; k < sink.payloads.size(); ++k) {
                const std::vector<uint8_t>& p = sink.payloads[k].bytes;
                ASSERT_LE(p.size(), 4u + 701u);
                const int gobn = p[1] >> 4, mbap = ((p[1] & 15) << 1) | (p[2] >> 7);
                if (!gobn) {
                    EXPECT_EQ(p[1] | p[2] | p[3], 0) << "fields of a payload at a start code";
                    continue;
                }
                ++between_macroblocks;
                if (p[2] & 3 || p[3]) ++with_vector;
                // The payload's macroblocks run to the next payload's start, or to the end of the group.
                int last = 33;
                if (k + 1 < sink.payloads.size() && sink.payloads[k + 1].bytes[1] >> 4 == gobn) {
                    const std::vector<uint8_t>& n = sink.payloads[k + 1].bytes;
                    last = (((n[1] & 15) << 1) | (n[2] >> 7)) + 1;
                }
                // The pictures before give the reference (the first one for itself: its macroblocks are
                // all intra, and libavcodec takes no predicted first picture without complaint).
                LibavcodecDecoder alone;
                for (int j = 0; j < std::max(i, 1); ++j)
                    alone.decode(pictures[j]);
                AvErrors errors;
                const std::vector<uint8_t> part =
                    alone.decode(pictureFromPayload(pictures[i], p, sink.payloads[k].marker));
                EXPECT_EQ(errors.count(), 0) << "decoding payload " << k;
                ASSERT_EQ(part.size(), decoded[i].size()) << "payload " << k;
                EXPECT_TRUE(sameMacroblocks(part, decoded[i], c.w, c.h, gobn, mbap + 2, last))
                    << "payload " << k << " of group " << gobn << ", macroblocks " << mbap + 2 << "-" << last;
            }
        }
        if (c.quantiser < 10) {
            EXPECT_GT(between_macroblocks, 0u);
            if (c.w == 352) {
                EXPECT_GT(with_vector, 0u) << "no payload started after a motion vector";
            }
        } else {
            EXPECT_EQ(between_macroblocks, 0u);
        }
    }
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
    const RoundTrip r = round_trip_pattern(sender.get(), receiver.get(), kH261Width, kH261Height, 20);
    EXPECT_TRUE(r.encoded_all);
    EXPECT_EQ(r.pictures, 20u);
    EXPECT_GT(r.worst_psnr, 30.0);
}

} // namespace
