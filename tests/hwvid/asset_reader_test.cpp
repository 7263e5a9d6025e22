// The hardware encoder's writer and read-back over real movie files: the chain of parts, the payloads
// and parameter sets it sends, the rotation SEI, timing, decoding of the result, and damaged or missing
// pieces.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "hwvid/hwvid/MovieFile.h"
#include "hwvid/hwvid/iOSAssetReader.h"
#include "kit/dav/codecs/h264/tdav_codec_h264_p.h"
#include "tests/hwvid/hwvid_test_util.h"
#include "tests/kit/base/log_capture.h"
#include "tests/kit/dav/h264_test_stream.h"
#include "tests/kit/dav/h264_test_util.h"
#include "tests/kit/dav/video_interop_util.h"

extern "C" {
#include <libavformat/avformat.h>
}

using namespace zavrel::hwvid;
using namespace hwvid_test;
namespace fs = std::filesystem;

namespace {

// Index of the first packet that starts an IDR slice, or -1.
int firstIdr(const std::vector<Packet>& packets, size_t from = 0) {
    // A fragmented IDR slice counts only at its first fragment, so the index also tells how many
    // packets went ahead of the picture: 3 leaves room for SPS, PPS and the rotation SEI.
    for (size_t i = from; i < packets.size(); ++i)
        if (nalType(packets[i]) == 5 && fragmentStart(packets[i])) return (int)i;
    return -1;
}

// The packets of a finished movie read by libavformat: pts in microseconds, and the avcC record.
struct MovieContents {
    std::vector<int64_t> ptsUs;
    std::vector<uint8_t> avcC;
    // Stays false when the file cannot be opened or does not hold exactly one stream, so tests
    // check it before they trust the lists.
    bool ok = false;
};

MovieContents readMovie(const std::string& path) {
    MovieContents out;
    AVFormatContext* fc = nullptr;
    // A failed avformat_open_input frees the context itself, so there is nothing to close on this
    // path.
    if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return out;
    if (avformat_find_stream_info(fc, nullptr) >= 0 && fc->nb_streams == 1) {
        const AVStream* st = fc->streams[0];
        // Copied, because the extradata belongs to the context and goes away when the input is
        // closed.
        out.avcC.assign(st->codecpar->extradata, st->codecpar->extradata + st->codecpar->extradata_size);
        AVPacket* pkt = av_packet_alloc();
        while (av_read_frame(fc, pkt) >= 0) {
            // Stream ticks become microseconds: with a time base of 1/15000, a pts of 1001 gives
            // 66733.
            out.ptsUs.push_back(av_rescale_q(pkt->pts, st->time_base, AVRational{1, 1000000}));
            // av_read_frame hands out a new reference each time, which must be dropped before the
            // packet is used again.
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        out.ok = true;
    }
    avformat_close_input(&fc);
    return out;
}

// The first SPS and PPS of an avcC record.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> avcCSets(const std::vector<uint8_t>& r) {
    // The first length field is at bytes 6 and 7, so a shorter record gives two empty sets.
    if (r.size() < 8) return {};
    size_t p = 6;
    const size_t spsLen = (size_t)r[p] << 8 | r[p + 1];
    std::vector<uint8_t> sps(r.begin() + p + 2, r.begin() + p + 2 + spsLen);
    // Steps over the length field, the SPS and the one-byte PPS count. With an SPS of 10 bytes, p
    // goes from 6 to 19.
    p += 2 + spsLen + 1;
    const size_t ppsLen = (size_t)r[p] << 8 | r[p + 1];
    std::vector<uint8_t> pps(r.begin() + p + 2, r.begin() + p + 2 + ppsLen);
    return {sps, pps};
}

// The log capture is a member, so it lives as long as one test does. Messages logged in a suite's
// static set-up come before it exists and cannot be found through logged().
class HWAssetReader : public ::testing::Test {
protected:
    kitbase_test::LogCapture log;
    bool logged(const std::string& text) const {
        for (int level : {TSK_DEBUG_LEVEL_INFO, TSK_DEBUG_LEVEL_WARN, TSK_DEBUG_LEVEL_ERROR})
            for (const std::string& line : log.lines(level))
                if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST(HWRotationSEI, BytesForEachRotation) {
    // The third byte is the payload size: 0x12 is 18, the 17 bytes that follow it here plus the
    // rotation code. The closing 0x80 is not counted.
    const std::vector<uint8_t> head = {0x06, 0x05, 0x12, 0x16, 0xF3, 0x83, 0x5F, 0xF0, 0x14, 0x40,
                                       0x9D, 0xB1, 0x91, 0xCA, 0xF1, 0xF4, 0xF2, 0x2B, 0x37, 0x01};
    const struct {
        int degrees;
        // The code is the number of quarter turns within one full turn, so 360 wraps to 0 and -90
        // is the same as 270.
        uint8_t r;
    } cases[] = {{0, 0}, {90, 1}, {180, 2}, {270, 3}, {360, 0}, {-90, 3}};
    for (const auto& c : cases) {
        std::vector<uint8_t> want = head;
        want.push_back(c.r);
        // 0x80 is a single one bit and zeros, the trailing bits that end an H.264 unit.
        want.push_back(0x80);
        EXPECT_EQ(iOSAssetReader::getRotationSEI(c.degrees), want) << c.degrees;
    }
    // A payload of 316 bytes needs one 0xFF size byte: 255 + 61.
    const std::vector<uint8_t> sei = iOSAssetReader::getSEIBufferForUUID(
        "00112233-4455-6677-8899-AABBCCDDEEFF", std::vector<uint8_t>(300, 7));
    // Unit header and payload type, two size bytes, the UUID, the data and the trailing byte: 321
    // in all.
    ASSERT_EQ(sei.size(), 2u + 2 + 16 + 300 + 1);
    EXPECT_EQ(sei[2], 0xFF);
    EXPECT_EQ(sei[3], 61);
    EXPECT_EQ(sei[4], 0x00);
    // The UUID fills bytes 4 to 19, so these two checks look at its first and last byte.
    EXPECT_EQ(sei[19], 0xFF);
    EXPECT_EQ(sei.back(), 0x80);
}

TEST(HWProfileLevels, CandidatesByProfileAndHeight) {
    using V = std::vector<std::string>;
    // The automatic level comes first in each list and fixed levels follow. Height matters for 66
    // and 77 but not for 100, and an unlisted profile such as 88 gets the Baseline names with 3_0
    // even at 1080.
    const struct {
        int profile, height;
        V want;
    } cases[] = {
        {66, 480, {"H264_Baseline_AutoLevel", "H264_Baseline_3_0"}},
        {66, 720, {"H264_Baseline_AutoLevel", "H264_Baseline_3_1"}},
        {66, 1080, {"H264_Baseline_AutoLevel", "H264_Baseline_4_1", "H264_Baseline_3_1"}},
        {77, 240, {"H264_Main_AutoLevel", "H264_Main_3_0"}},
        {77, 720, {"H264_Main_AutoLevel", "H264_Main_3_1"}},
        {77, 1080, {"H264_Main_AutoLevel", "H264_Main_4_1", "H264_Main_3_1"}},
        {100, 480, {"H264_High_AutoLevel", "H264_High_4_0", "H264_Main_4_1", "H264_Main_3_1"}},
        {100, 1080, {"H264_High_AutoLevel", "H264_High_4_0", "H264_Main_4_1", "H264_Main_3_1"}},
        {88, 1080, {"H264_Baseline_AutoLevel", "H264_Baseline_3_0"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(iOSAssetReader::profileLevelCandidates(c.profile, c.height), c.want)
            << c.profile << " " << c.height;
    // The start values differ from the first expected results, so a call that returns true without
    // filling them in is noticed.
    int profile = 0, level = -1;
    EXPECT_TRUE(parseProfileLevel("H264_Main_3_1", &profile, &level));
    EXPECT_EQ(profile, 77);
    // The level is major times ten plus minor, so 3_1 is 31. AutoLevel gives 0.
    EXPECT_EQ(level, 31);
    EXPECT_TRUE(parseProfileLevel("H264_High_AutoLevel", &profile, &level));
    EXPECT_EQ(profile, 100);
    EXPECT_EQ(level, 0);
    // An unknown profile name and a level without its second underscore are both refused.
    EXPECT_FALSE(parseProfileLevel("H264_Extended_3_0", &profile, &level));
    EXPECT_FALSE(parseProfileLevel("H264_Main_31", &profile, &level));
}

TEST(HWPacketize, SingleUnitsAndFragments) {
    // Sizes around the 900-byte limit. A fragment spends 2 bytes on headers and the unit's own
    // first byte is not repeated, so 898 bytes of payload fit. A unit of 901 leaves 900 to send:
    // 898 and 2, giving packets of 900 and 4. A unit of 1797 fills two packets exactly, and one
    // more byte needs a third packet of 3.
    const struct {
        size_t size;
        std::vector<size_t> packets;
    } cases[] = {{10, {10}}, {900, {900}}, {901, {900, 4}}, {1797, {900, 900}}, {1798, {900, 900, 3}}};
    for (const auto& c : cases) {
        std::vector<uint8_t> nal(c.size);
        nal[0] = 0x65; // IDR, nal_ref_idc 3
        // The pattern repeats only after 256 bytes, so a lost, doubled or swapped fragment shows
        // when the unit is put together again.
        for (size_t i = 1; i < nal.size(); ++i)
            nal[i] = (uint8_t)(i * 7);
        Recorder rec;
        std::vector<uint8_t> buffer(900);
        iOSAssetReader::packetize(nal.data(), nal.size(), 6006, true, buffer.data(), rec.handler());
        ASSERT_EQ(rec.packets.size(), c.packets.size()) << c.size;
        for (size_t i = 0; i < c.packets.size(); ++i) {
            const Packet& p = rec.packets[i];
            EXPECT_EQ(p.bytes.size(), c.packets[i]);
            // The call passes true for the end of the picture, yet only the last fragment may
            // carry the marker.
            EXPECT_EQ(p.marker, i + 1 == c.packets.size());
            EXPECT_EQ(p.duration, 6006u);
            if (c.packets.size() > 1) {
                // The importance bits 0x60 are kept from 0x65, and type 28 marks a fragment
                // (FU-A).
                EXPECT_EQ(p.bytes[0], 0x60 | 28);
                // The second byte holds the original type in its low five bits, the start flag in
                // 0x80 and the end flag in 0x40.
                EXPECT_EQ(p.bytes[1] & 0x1F, 5);
                EXPECT_EQ((p.bytes[1] & 0x80) != 0, i == 0);
                EXPECT_EQ((p.bytes[1] & 0x40) != 0, i + 1 == c.packets.size());
            }
        }
        std::vector<uint8_t> back = annexB(rec.packets);
        ASSERT_GE(back.size(), 4u);
        // annexB puts a four-byte start code ahead of the unit, which is skipped before comparing.
        EXPECT_EQ(std::vector<uint8_t>(back.begin() + 4, back.end()), nal) << c.size;
    }
}

// One stream of 3 s, shared by the tests that read it.
class HWStream : public HWAssetReader {
protected:
    static constexpr int kFrames = 45;
    static inline std::unique_ptr<ReaderRun> run;
    static inline MovieContents part00, part01;
    static inline std::vector<uint8_t> sps, pps;
    static inline long firstPush = 0;

    // The order matters: the parameter sets are read while the reader still exists, and the movies
    // only after its destruction has finished the last part. An unfinished part could not be read
    // back here.
    static void SetUpTestSuite() {
        run = std::make_unique<ReaderRun>("stream");
        firstPush = run->push();
        for (int i = 1; i < kFrames; ++i)
            run->push();
        sps = run->reader->parameterSetSPS();
        pps = run->reader->parameterSetPPS();
        run->reader.reset(); // finishes the last part
        part00 = readMovie(run->part(0));
        part01 = readMovie(run->part(1));
    }
    static void TearDownTestSuite() { run.reset(); }
};

TEST_F(HWStream, FirstPartOnlyGivesTheParameterSets) {
    // Frame 0 is written to part00 and gives no packets, so the first push returns 0. The next
    // push finishes that part, whose avcC record supplies the parameter sets.
    EXPECT_EQ(firstPush, 0);
    EXPECT_TRUE(run->of(0).empty());
    ASSERT_TRUE(part00.ok);
    EXPECT_EQ(part00.ptsUs.size(), 1u) << "part00 holds the first frame only";
    const auto [avcSps, avcPps] = avcCSets(part00.avcC);
    EXPECT_EQ(sps, avcSps);
    EXPECT_EQ(pps, avcPps);
    ASSERT_FALSE(sps.empty());
    // The low five bits are the unit type, 7 for an SPS; the byte after it is the profile.
    EXPECT_EQ(sps[0] & 0x1F, 7);
    EXPECT_EQ(sps[1], 66) << "Baseline profile";

    // The frame that finished part00 is the first sent: SPS, PPS and the rotation SEI, then its IDR.
    const std::vector<Packet> first = run->of(1);
    const int idr = firstIdr(first);
    // Must be an ASSERT: the lines below index up to three packets before the IDR.
    ASSERT_GE(idr, 3);
    // They belong to the picture: no marker before its last slice.
    EXPECT_EQ(first[idr - 3].bytes, sps);
    EXPECT_FALSE(first[idr - 3].marker);
    EXPECT_EQ(first[idr - 2].bytes, pps);
    EXPECT_FALSE(first[idr - 2].marker);
    EXPECT_EQ(first[idr - 1].bytes, iOSAssetReader::getRotationSEI(0));
    EXPECT_FALSE(first[idr - 1].marker);
    EXPECT_TRUE(first.back().marker);
}

TEST_F(HWStream, EveryFrameSendsOnePictureInPacketsOfAtMost900Bytes) {
    // Starts at 1 because frame 0 sends nothing.
    for (int i = 1; i < kFrames; ++i) {
        const std::vector<Packet> packets = run->of(i);
        ASSERT_FALSE(packets.empty()) << "frame " << i;
        int markers = 0;
        for (const Packet& p : packets) {
            EXPECT_LE(p.bytes.size(), 900u);
            const uint8_t t = nalType(p);
            if (p.marker) {
                ++markers;
                EXPECT_TRUE(t == 1 || t == 5)
                    << "the marker ends the picture's last slice, not a unit of type " << (int)t;
            }
            // 90090 / 15 is 6006 ticks, where an exact 90 kHz clock would give 6000.
            EXPECT_EQ(p.duration, 90090u / kFps);
        }
        // The receiver takes the marker as the end of a picture, so a second one would split the
        // frame in two.
        EXPECT_EQ(markers, 1) << "frame " << i;
        EXPECT_TRUE(packets.back().marker);
    }
}

TEST_F(HWStream, PicturesDecodeToTheirFrames) {
    // One decoder takes the frames in order, since the pictures after an IDR are predicted from
    // earlier ones.
    video_test::BareH264Decoder decoder;
    ASSERT_TRUE(decoder.ok());
    std::vector<uint8_t> picture;
    int decoded = 0;
    double worst = 99;
    for (int i = 1; i < kFrames; ++i) {
        // A frame that fails to decode is passed over here and caught by the count after the loop.
        if (!decoder.decode(annexB(run->of(i)), &picture)) continue;
        ++decoded;
        ASSERT_EQ(picture.size(), (size_t)kW * kH * 3 / 2);
        const std::vector<uint8_t> source = patternFrame(i, kW, kH);
        // The lowest quality of the run is kept, so a single bad picture fails the test instead of
        // vanishing in an average.
        worst = std::min(worst, video_test::psnr_luma(picture.data(), source.data(), kW, kH));
    }
    EXPECT_EQ(decoded, kFrames - 1);
    EXPECT_GT(worst, 32.0);
}

TEST_F(HWStream, MovieTimesFollowTheFramesAndRtpTimeAdvancesByTheDuration) {
    ASSERT_TRUE(part01.ok);
    // Frame 0 went to part00, so part01 holds the other 44, with frame i at index i - 1 and times
    // counted from frame 1.
    ASSERT_EQ(part01.ptsUs.size(), (size_t)kFrames - 1);
    for (int i = 1; i < kFrames; ++i)
        EXPECT_NEAR(part01.ptsUs[i - 1], frameTimeUs(i) - frameTimeUs(1), 12) << i;
    // RTP time as the video session counts it: + duration after each marker. Between two pictures
    // without parameter sets it moves by one frame of 1/15 s (6006 ticks of 90 kHz, 0.1 % long).
    uint32_t ts = 0;
    std::vector<std::pair<int, uint32_t>> pictureTimes; // frame, RTP time of its picture
    for (const Packet& p : run->rec.packets) {
        const uint8_t t = nalType(p);
        // A picture may have several slices; only the first one of a frame is recorded.
        if ((t == 1 || t == 5) && fragmentStart(p) &&
            (pictureTimes.empty() || pictureTimes.back().first != p.frame))
            pictureTimes.emplace_back(p.frame, ts);
        // Time moves after the marker, so the packets of one picture share one RTP time.
        if (p.marker) ts += p.duration;
    }
    ASSERT_EQ(pictureTimes.size(), (size_t)kFrames - 1);
    for (size_t i = 1; i < pictureTimes.size(); ++i) {
        const uint32_t step = pictureTimes[i].second - pictureTimes[i - 1].second;
        EXPECT_GT(step, 0u);
        // Key frames too: their parameter sets and SEI do not move the clock.
        EXPECT_EQ(step, 6006u) << "frame " << pictureTimes[i].first;
    }
}

TEST_F(HWAssetReader, ForcedIFrameStartsANewPartWithAnIdr) {
    ReaderRun r("forced");
    for (int i = 0; i < 10; ++i)
        r.push();
    // Ten ordinary frames must not open part02 by themselves, or its existence after the request
    // would prove nothing.
    EXPECT_FALSE(fs::exists(r.part(2)));
    r.reader->forceIFrame();
    r.push();
    EXPECT_TRUE(logged("Force I Frame: Create new file"));
    EXPECT_TRUE(fs::exists(r.part(2)));
    // Ten frames numbered 0 to 9 came before, so the forced one is frame 10.
    const std::vector<Packet> p = r.of(10);
    const int idr = firstIdr(p);
    ASSERT_GE(idr, 3) << "the new part begins with an IDR picture";
    EXPECT_EQ(p[idr - 3].bytes, r.reader->parameterSetSPS());
    // The next forced one goes back to part01.
    r.reader->forceIFrame();
    r.push();
    // The request takes effect in the very next frame, number 11, whose packets already hold the
    // IDR and the three units before it.
    EXPECT_GE(firstIdr(r.of(11)), 3);
    EXPECT_GT(fs::file_size(r.part(1)), 0u);
}

TEST_F(HWAssetReader, RotationSeiPrecedesTheIdrAndEveryChange) {
    for (int degrees : {0, 90, 180, 270}) {
        ReaderRun r("rotation" + std::to_string(degrees));
        // Set before the first push, so the SEI sent ahead of the first IDR has to carry this
        // angle already.
        r.reader->setRotation(degrees);
        for (int i = 0; i < 6; ++i)
            r.push();
        const std::vector<uint8_t> sei = iOSAssetReader::getRotationSEI(degrees);
        const std::vector<Packet> first = r.of(1);
        const int idr = firstIdr(first);
        ASSERT_GE(idr, 1);
        EXPECT_EQ(first[idr - 1].bytes, sei) << degrees;

        // Our own H.264 decoder turns the picture by what the SEI says.
        video_test::Ref<tmedia_codec_t> codec([] {
            tmedia_codec_plugin_register(tdav_codec_h264_base_plugin_def_t);
            return tmedia_codec_create("104");
        }());
        ASSERT_NE(codec.get(), nullptr);
        tmedia_codec_video_t* v = TMEDIA_CODEC_VIDEO(codec.get());
        // The decoder starts with the unturned size on both sides, so a swap seen at the end can
        // only come from the stream.
        v->in.width = v->out.width = kW;
        v->in.height = v->out.height = kH;
        v->in.fps = v->out.fps = kFps;
        ASSERT_EQ(tmedia_codec_open(codec.get()), 0);
        video_test::DecoderFeed feed(codec.get());
        uint16_t seq = 1;
        uint32_t ts = 0;
        tsk_size_t last = 0;
        for (const Packet& p : r.rec.packets) {
            const tsk_size_t n = feed.feed({p.bytes, seq++, ts, p.marker, p.duration});
            // Results of 0 and -1 are passed over, so last keeps the size of the latest picture
            // that was decoded.
            if (n && n != (tsk_size_t)-1) last = n;
            if (p.marker) ts += p.duration;
        }
        // Turning swaps width and height but leaves the number of bytes the same.
        EXPECT_EQ(last, (tsk_size_t)kW * kH * 3 / 2);
        const bool quarter = degrees % 180 != 0;
        EXPECT_EQ(v->in.width, quarter ? (unsigned)kH : (unsigned)kW) << degrees;
        EXPECT_EQ(v->in.height, quarter ? (unsigned)kW : (unsigned)kH) << degrees;
    }

    // A change mid-stream: the SEI goes before the next picture's first slice, in its access unit.
    ReaderRun r("rotation-change");
    for (int i = 0; i < 4; ++i)
        r.push();
    r.reader->setRotation(90);
    r.push();
    const std::vector<Packet> p = r.of(4);
    ASSERT_GE(p.size(), 2u);
    EXPECT_EQ(p[0].bytes, iOSAssetReader::getRotationSEI(90));
    EXPECT_FALSE(p[0].marker);
    // Type 1 is a non-IDR slice: a change of rotation is sent with an ordinary picture and does
    // not force a key frame.
    EXPECT_EQ(nalType(p[1]), 1);
    r.push();
    // The rotation has not changed since frame 4, so frame 5 must carry no SEI.
    for (const Packet& q : r.of(5))
        EXPECT_NE(nalType(q), 6) << "sent once per change";
}

TEST_F(HWAssetReader, RotationFromAnotherThreadWhileFramesAreSent) {
    ReaderRun r("rotation-thread");
    std::atomic<bool> done{false};
    std::thread turner([&] {
        // Flips between two angles for as long as frames are pushed, so changes can land at any
        // point of encoding.
        for (int i = 0; !done; ++i) {
            r.reader->setRotation(i % 2 ? 90 : 0);
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 20; ++i)
        r.push();
    // Has to come before the join, since the thread loops until it sees the flag.
    done = true;
    turner.join();
    const std::vector<uint8_t> sei0 = iOSAssetReader::getRotationSEI(0),
                               sei90 = iOSAssetReader::getRotationSEI(90);
    int seis = 0;
    for (const Packet& p : r.rec.packets) {
        // Passes over SEI units that are not rotation messages, judged by their size and the first
        // byte of the UUID.
        if (nalType(p) != 6 || p.bytes.size() != sei0.size() || p.bytes[3] != 0x16) continue;
        // Each message must match one angle in full, never a mixture of the two.
        EXPECT_TRUE(p.bytes == sei0 || p.bytes == sei90);
        ++seis;
    }
    // One SEI goes with the first IDR, so more than one means that a change made during the run
    // was sent too.
    EXPECT_GT(seis, 1);
}

TEST_F(HWAssetReader, Nv12AndOtherSizedFramesAreTaken) {
    const std::string dir = zavrel::test::makeTempDir("nv12");
    iOSAssetReader reader(kW, kH, 512, kFps, 66, dir);
    Recorder rec;
    const auto handler = rec.handler();
    for (int i = 0; i < 8; ++i) {
        rec.frame = i;
        const std::vector<uint8_t> i420 = patternFrame(i, kW, kH);
        // Six NV12 frames, then two I420 frames of double size, all through one reader, so the
        // input may change in mid-stream.
        if (i < 6) {
            // The same picture as NV12: the Y plane, then U and V interleaved.
            std::vector<uint8_t> nv12(i420.begin(), i420.begin() + kW * kH);
            const uint8_t* u = i420.data() + kW * kH;
            const uint8_t* v = u + kW * kH / 4;
            // Each chroma plane has a quarter as many samples as luma; each step adds one U and V
            // pair, which makes kW * kH / 2 bytes.
            for (int k = 0; k < kW * kH / 4; ++k)
                nv12.insert(nv12.end(), {u[k], v[k]});
            SampleBuffer s;
            s.format = PixelFormat::NV12;
            s.width = kW;
            s.height = kH;
            s.planes[0] = nv12.data();
            s.planes[1] = nv12.data() + kW * kH;
            // The interleaved plane has half as many pairs as luma has columns, and two bytes per
            // pair make its row kW bytes as well.
            s.strides[0] = s.strides[1] = kW;
            s.presentationTimeUs = frameTimeUs(i);
            // Frame 0 only fills the first part and returns 0, so 0 has to be accepted here. The
            // scaled frames come later and must send something.
            EXPECT_GE(reader.encodeFrame(s, handler), 0);
        } else {
            // A frame of twice the size is scaled to the format's.
            const std::vector<uint8_t> big = patternFrame(i, 2 * kW, 2 * kH);
            EXPECT_GT(
                reader.encodeFrame(SampleBuffer::i420(big.data(), 2 * kW, 2 * kH, frameTimeUs(i)), handler),
                0);
        }
    }
    video_test::BareH264Decoder decoder;
    std::vector<uint8_t> picture;
    for (int i = 1; i < 8; ++i) {
        std::vector<Packet> packets;
        for (const Packet& p : rec.packets)
            if (p.frame == i) packets.push_back(p);
        ASSERT_TRUE(decoder.decode(annexB(packets), &picture)) << i;
        ASSERT_EQ(picture.size(), (size_t)kW * kH * 3 / 2);
        // For the two scaled frames only the decoded size is checked, since their pattern was
        // drawn at double size.
        if (i < 6) {
            const std::vector<uint8_t> source = patternFrame(i, kW, kH);
            EXPECT_GT(video_test::psnr_luma(picture.data(), source.data(), kW, kH), 32.0) << i;
        }
    }
}

TEST_F(HWAssetReader, LargePartIsChangedAtTheNextGroupStart) {
    // 2 kbit/s at 2 fps: a part is changed once it exceeds 8192 bytes (32 s of video), at a frame number
    // 1 modulo 2 x 2.
    ReaderRun r("size", 2, 2);
    // Stops at the frame that changed the part, with 200 as a limit should that never happen.
    for (int i = 0; i < 200 && !logged("Forced to change video file, create new file"); ++i)
        r.push();
    ASSERT_TRUE(logged("Forced to change video file, create new file")) << fs::file_size(r.part(1));
    // next is already the number of the frame to come, so the one that made the change is one
    // less.
    const int switchFrame = r.next - 1;
    EXPECT_EQ(switchFrame % 4, 1);
    EXPECT_GT(fs::file_size(r.part(1)), 8192u);
    EXPECT_GE(firstIdr(r.of(switchFrame)), 3);
}

TEST_F(HWAssetReader, NoEncoderOrNoFolderDropsFramesWithALoggedError) {
    // The list of names is shared by all encoders in the process, so it is put back for the tests
    // that follow.
    const std::vector<std::string> saved = H264Encoder::encoderNames();
    H264Encoder::setEncoderNames({"no_such_h264_encoder"});
    {
        ReaderRun r("noencoder");
        // The second push must fail like the first: an error does not leave the reader half
        // started.
        EXPECT_EQ(r.push(), -1);
        EXPECT_EQ(r.push(), -1);
        EXPECT_TRUE(r.rec.packets.empty());
    }
    H264Encoder::setEncoderNames(saved);
    EXPECT_TRUE(logged("i can't add this input"));

    // No folder can be created below /proc/self, so the video file fails to open whatever rights
    // the test runs with.
    iOSAssetReader reader(kW, kH, 256, kFps, 66, "/proc/self/no-such-folder");
    Recorder rec;
    const std::vector<uint8_t> f = patternFrame(0, kW, kH);
    EXPECT_EQ(reader.encodeFrame(SampleBuffer::i420(f.data(), kW, kH, 0), rec.handler()), -1);
    EXPECT_TRUE(logged("create video error = "));
}

TEST_F(HWAssetReader, DamagedFirstPartIsSurvivedUntilAForcedIFrame) {
    // A finished part00, cut inside its avcC record.
    std::string cut;
    {
        ReaderRun source("damage-source");
        source.push();
        // The second push finishes part00; after only one it would still be open and have no
        // complete avcC record.
        source.push();
        std::ifstream in(source.part(0), std::ios::binary);
        cut.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t avcC = cut.find("avcC");
    ASSERT_NE(avcC, std::string::npos);
    // Keeps the four letters of the tag and six bytes of the record, so the cut falls just before
    // the first SPS length.
    cut.resize(avcC + 10);

    ReaderRun r("damaged");
    // One push only: part00 is now open and not yet read back, which is the moment to replace it.
    r.push();
    // The part on disk is replaced; the writer finishes its own (now nameless) file.
    const std::string tmp = r.part(0) + ".cut";
    // The temporary stream is destroyed at the end of this statement, so the data is on file
    // before the rename.
    std::ofstream(tmp, std::ios::binary) << cut;
    fs::rename(tmp, r.part(0));
    for (int i = 0; i < 10; ++i)
        EXPECT_GE(r.push(), 0);
    EXPECT_TRUE(r.rec.packets.empty());
    EXPECT_TRUE(log.errorLogged("avcC record cut short"));
    // A key-frame request starts a new part; the finished part01 gives the parameter sets.
    r.reader->forceIFrame();
    for (int i = 0; i < 3; ++i)
        r.push();
    ASSERT_FALSE(r.rec.packets.empty());
    EXPECT_FALSE(r.reader->parameterSetSPS().empty());
    // SPS, PPS and SEI still come first, as in an undamaged stream.
    EXPECT_GE(firstIdr(r.rec.packets), 3);
}

TEST(HWMovieFile, TruncatedMoviesNeverReadBeyondTheirEnd) {
    std::string movie;
    {
        ReaderRun source("truncation-source");
        source.push();
        source.push();
        std::ifstream in(source.part(0), std::ios::binary);
        movie.assign(std::istreambuf_iterator<char>(in), {});
    }
    uint32_t mdat = 0;
    ASSERT_TRUE(readLength((const uint8_t*)movie.data(), movie.size(), 28, &mdat));
    // The length of the mdat box stands at offset 28, so the moov box starts that many bytes
    // further on.
    const size_t moov = 28 + mdat;
    std::vector<uint8_t> sps, pps;
    std::string error;
    ASSERT_TRUE(readParameterSets((const uint8_t*)movie.data(), movie.size(), moov, &sps, &pps, &error));
    const std::vector<uint8_t> fullSps = sps, fullPps = pps;
    // Tries each length from 8 bytes before moov up to one byte short of the whole file.
    for (size_t n = moov > 8 ? moov - 8 : 0; n < movie.size(); ++n) {
        // Each cut copied to its own buffer, so a read past n would show under the sanitizers.
        std::vector<uint8_t> copy(movie.begin(), movie.begin() + (long)n);
        // Cleared so that sets left from the cut before cannot pass for a result of this one.
        sps.clear();
        pps.clear();
        // A cut behind the avcC record may still succeed, but then the sets must be whole.
        // Otherwise an error text is required.
        if (readParameterSets(copy.data(), copy.size(), moov, &sps, &pps, &error)) {
            EXPECT_EQ(sps, fullSps) << n;
            EXPECT_EQ(pps, fullPps) << n;
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
    // A file that does not exist gives a null pointer.
    EXPECT_EQ(MappedFile::map(zavrel::test::makeTempDir("empty") + "/nothing"), nullptr);
}

} // namespace
