// The libavcodec-based codecs against ffmpeg, both ways: H.263 with RFC 2190 ("H263", payload type 34),
// H.263+ with RFC 4629 ("H263-1998" and "H263-2000") at 15, 25 and 60 fps, MPEG-4 Part 2 with RFC 6416
// ("MP4V-ES") at 1280x720 and 15, 25 and 60 fps, and H.261 with RFC 4587 ("H261", payload type 31).
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "kit/dav/codecs/h261/tdav_codec_h261.h"
#include "kit/dav/codecs/h263/tdav_codec_h263.h"
#include "kit/dav/codecs/mp4ves/tdav_codec_mp4ves.h"
#include "tests/kit/dav/ffmpeg_codec_exchange.h"
#include "tests/kit/dav/h261_test_util.h"
#include "tests/support/peer_process.h"

using namespace video_test;
using zavrel::test::PeerProcess;

namespace {

struct Flavour {
    const char* format;
    const char* rtpmap;
    const char* ffmpegEncoder;
    const char* rtpflags; // for ffmpeg's muxer, or null
    unsigned fps = 15, w = 352, h = 288;
    // H.261 takes no intra request: a receiver that missed the first picture waits for the next intra
    // picture of the GOP (4 s). Pictures ffmpeg writes (0: two seconds' worth), and the first one that
    // must be good.
    unsigned pictures = 0, firstGood = 0;
    bool experimentalMuxer = false; // ffmpeg's H.261 packetiser wants "-f_strict experimental"
};
const Flavour kFlavours[] = {
    {"34", "H263/90000", "h263", "rfc2190"},
    {"103", "H263-1998/90000", "h263p", nullptr, 15},
    {"103", "H263-1998/90000", "h263p", nullptr, 25},
    {"103", "H263-1998/90000", "h263p", nullptr, 60},
    {"102", "H263-2000/90000", "h263p", nullptr},
    {"121", "MP4V-ES/90000", "mpeg4", nullptr, 15, 1280, 720},
    {"121", "MP4V-ES/90000", "mpeg4", nullptr, 25, 1280, 720},
    {"121", "MP4V-ES/90000", "mpeg4", nullptr, 60, 1280, 720},
    {"31", "H261/90000", "h261", nullptr, 15, 352, 288, 5 * 15 + 10, 5 * 15, true},
};

tmedia_codec_t* openCodec(const Flavour& f) {
    for (const tmedia_codec_plugin_def_t* plugin :
         {tdav_codec_h263_plugin_def_t, tdav_codec_h263p_plugin_def_t, tdav_codec_h263pp_plugin_def_t,
          tdav_codec_mp4ves_plugin_def_t, tdav_codec_h261_plugin_def_t})
        tmedia_codec_plugin_register(plugin);
    tmedia_codec_t* codec = tmedia_codec_create(f.format);
    if (!codec) return nullptr;
    tmedia_codec_video_t* v = TMEDIA_CODEC_VIDEO(codec);
    v->in.width = v->out.width = f.w;
    v->in.height = v->out.height = f.h;
    v->in.fps = v->out.fps = f.fps;
    if (tmedia_codec_open(codec) != 0) TSK_OBJECT_SAFE_FREE(codec);
    return codec;
}

class AvcodecVideoFfmpegInterop : public ::testing::TestWithParam<Flavour> {};

TEST_P(AvcodecVideoFfmpegInterop, FfmpegDecodesOurPayloads) {
    const Flavour& f = GetParam();
    const unsigned wanted = f.pictures ? f.pictures : 2 * f.fps;
    std::string error;
    auto ffmpeg = PeerProcess::start(ffmpeg_receiver(wanted, f.format, f.rtpmap), &error);
    ASSERT_TRUE(ffmpeg) << error;
    Ref<tmedia_codec_t> codec(openCodec(f));
    ASSERT_NE(codec.get(), nullptr);
    const unsigned sent =
        send_pattern_to_ffmpeg(codec.get(), *ffmpeg, f.w, f.h, f.fps, (uint8_t)atoi(f.format));
    ASSERT_EQ(ffmpeg->exitCode(), 0) << ffmpeg->output();
    const std::vector<double> psnrs = ffmpeg_received_psnrs(*ffmpeg, wanted, f.w, f.h, sent);
    ASSERT_EQ(psnrs.size(), wanted) << ffmpeg->output();
    for (unsigned i = f.firstGood; i < wanted; ++i)
        EXPECT_GT(psnrs[i], 30.0) << "picture " << i;
}

TEST_P(AvcodecVideoFfmpegInterop, WeDecodeFfmpegsPayloads) {
    const Flavour& f = GetParam();
    const unsigned frames = 2 * f.fps;
    UdpSocket socket;
    ASSERT_TRUE(socket.ok());
    // ffmpeg's defaults (200 kbit/s) leave these encoders near or below 30 dB whoever decodes: each
    // picture is held against ffmpeg's own decode of the same stream, and must match it.
    const std::vector<std::string> encoder = {"-c:v", f.ffmpegEncoder};
    const std::vector<uint8_t> reference = ffmpeg_reference_pictures(frames, f.w, f.h, f.fps, encoder);
    ASSERT_EQ(reference.size(), (size_t)frames * f.w * f.h * 3 / 2);
    std::vector<std::string> sender = encoder;
    if (f.rtpflags) sender.insert(sender.end(), {"-rtpflags", f.rtpflags});
    if (f.experimentalMuxer) sender.insert(sender.end(), {"-f_strict", "experimental"});
    std::string error;
    auto ffmpeg =
        PeerProcess::start(ffmpeg_sender(frames, f.w, f.h, f.fps, socket.port(), f.format, sender), &error);
    ASSERT_TRUE(ffmpeg) << error;
    Ref<tmedia_codec_t> codec(openCodec(f));
    ASSERT_NE(codec.get(), nullptr);
    const ReceivedFromFfmpeg r = decode_from_ffmpeg(codec.get(), socket, *ffmpeg, frames, f.w, f.h,
                                                    (uint8_t)atoi(f.format), {}, &reference);
    EXPECT_EQ(ffmpeg->exitCode(), 0) << ffmpeg->output();
    EXPECT_GE(r.packets, frames);
    EXPECT_EQ(r.unexpected, 0u);
    EXPECT_EQ(r.pictures, frames);
    EXPECT_EQ(r.compared, frames);
    EXPECT_GT(r.worst_reference_psnr, 45.0);
    EXPECT_GT(r.worst_psnr, 20.0); // the pattern, however coarse ffmpeg's defaults make it
    RecordProperty("worst_psnr_against_the_pattern", std::to_string(r.worst_psnr));
    RecordProperty("worst_psnr_against_ffmpeg", std::to_string(r.worst_reference_psnr));
}

// Pictures of a fine quantiser, whose groups of blocks are larger than a payload and so are cut between
// macroblocks: ffmpeg decodes every picture and reports no error.
TEST(H261FfmpegInterop, FfmpegDecodesGroupsCutBetweenMacroblocks) {
    const unsigned fps = 15, w = 352, h = 288, wanted = 3 * fps;
    std::string error;
    auto ffmpeg = PeerProcess::start(ffmpeg_receiver(wanted, "31", "H261/90000"), &error);
    ASSERT_TRUE(ffmpeg) << error;
    const Flavour f = {"31", "H261/90000", "h261", nullptr, fps, w, h};
    Ref<tmedia_codec_t> codec(openCodec(f));
    ASSERT_NE(codec.get(), nullptr);
    LibavcodecH261 encoder(w, h, 3, (int)fps); // an intra picture a second: no intra request in H.261
    ASSERT_NE(encoder.context, nullptr);
    unsigned large_groups = 0;
    const unsigned sent = send_pattern_to_ffmpeg(
        codec.get(), *ffmpeg, w, h, fps, 31, [&](std::vector<uint8_t>& frame, unsigned index) {
            const std::vector<uint8_t> picture = encoder.encode(frame.data(), index);
            std::vector<tsk_size_t> starts = tdav_codec_h261_gob_starts(picture.data(), picture.size());
            starts.push_back(picture.size() * 8);
            for (size_t g = 1; g < starts.size(); ++g)
                large_groups += starts[g] - starts[g - 1] > TDAV_H261_RTP_PAYLOAD_SIZE * 8;
            tdav_codec_h261_send_frame((tdav_codec_h261_t*)codec.get(), picture.data(), picture.size());
        });
    ASSERT_EQ(ffmpeg->exitCode(), 0) << ffmpeg->output();
    EXPECT_GT(large_groups, 0u);
    // ffmpeg's H.261 decoder takes every picture for a predicted one and says so, as an error, once.
    std::istringstream lines(ffmpeg->output());
    for (std::string line; std::getline(lines, line);)
        if (line.find("[h261") != std::string::npos) {
            EXPECT_NE(line.find("first frame is no keyframe"), std::string::npos) << line;
        }
    const std::vector<double> psnrs = ffmpeg_received_psnrs(*ffmpeg, wanted, w, h, sent);
    ASSERT_EQ(psnrs.size(), wanted) << ffmpeg->output();
    for (unsigned i = fps; i < wanted; ++i) // the first second may precede ffmpeg's first intra picture
        EXPECT_GT(psnrs[i], 30.0) << "picture " << i;
}

INSTANTIATE_TEST_SUITE_P(Flavours, AvcodecVideoFfmpegInterop, ::testing::ValuesIn(kFlavours),
                         [](const ::testing::TestParamInfo<Flavour>& info) {
                             return std::string("Pt") + info.param.format + "At" +
                                    std::to_string(info.param.fps) + "Fps" + std::to_string(info.param.h) +
                                    "p";
                         });

} // namespace
