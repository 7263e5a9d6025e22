// Every video codec's RTP clock follows its frame rate: one picture advances the 90 kHz timestamp by
// 90000 / fps ticks (rounded), whatever the rate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/base/tsk_memory.h"
#include "kit/dav/codecs/h261/tdav_codec_h261.h"
#include "kit/dav/codecs/h263/tdav_codec_h263.h"
#include "kit/dav/codecs/h264/tdav_codec_h264.h"
#include "kit/dav/codecs/mp4ves/tdav_codec_mp4ves.h"
#include "kit/dav/codecs/theora/tdav_codec_theora.h"
#include "kit/dav/codecs/vp8/tdav_codec_vp8.h"
#include "kit/dav/video/tdav_producer_video_pattern.h"
#include "tests/kit/base/log_capture.h"
#include "tests/kit/dav/h264_test_util.h"
#include "tests/kit/dav/video_test_util.h"

using namespace video_test;

namespace {

struct Row {
    const char* format;
    unsigned fps;
    // The expected step between the timestamps of consecutive pictures, and also the duration
    // expected on each picture's last payload.
    uint32_t ticks;
};

class VideoCodecClock : public ::testing::TestWithParam<Row> {};

TEST_P(VideoCodecClock, EachPictureAdvancesTheTimestampByOneFrame) {
    const Row& row = GetParam();
    for (const tmedia_codec_plugin_def_t* plugin :
         {tdav_codec_vp8_plugin_def_t, tdav_codec_h263_plugin_def_t, tdav_codec_h263p_plugin_def_t,
          tdav_codec_h263pp_plugin_def_t, tdav_codec_mp4ves_plugin_def_t, tdav_codec_h261_plugin_def_t,
          tdav_codec_theora_plugin_def_t, tdav_codec_h264_base_plugin_def_t})
        tmedia_codec_plugin_register(plugin);
    kitbase_test::LogCapture quiet;
    Ref<tmedia_codec_t> codec(tmedia_codec_create(row.format));
    ASSERT_NE(codec.get(), nullptr);
    tmedia_codec_video_t* v = TMEDIA_CODEC_VIDEO(codec.get());
    const unsigned w = 352, h = 288;
    // Size and rate are set for both directions before the open, so the codec opens with the
    // values of this row.
    v->in.width = v->out.width = w;
    v->in.height = v->out.height = h;
    v->in.fps = v->out.fps = row.fps;
    ASSERT_EQ(tmedia_codec_open(codec.get()), 0);
    PayloadCollector sink;
    sink.attach(codec.get());
    // I420 holds a full luma plane and two quarter-size chroma planes: 352 x 288 x 3 / 2 = 152064
    // bytes.
    std::vector<uint8_t> frame((size_t)w * h * 3 / 2);
    // One output buffer is passed by address to each encode call and freed once after the loop;
    // the checks read the sink instead.
    void* scratch = nullptr;
    tsk_size_t scratch_size = 0;
    std::vector<uint32_t> picture_times;
    for (unsigned i = 0; i < 6; ++i) {
        tdav_producer_video_pattern_draw(i, w, h, frame.data());
        // Without this, payloads of earlier pictures would fail the single-timestamp check below.
        sink.payloads.clear();
        codec->plugin->encode(codec.get(), frame.data(), frame.size(), &scratch, &scratch_size);
        if (sink.payloads.empty()) continue; // an encoder may hold its first pictures
        for (const RtpPayload& p : sink.payloads)
            EXPECT_EQ(p.timestamp, sink.payloads.front().timestamp) << "one timestamp per picture";
        EXPECT_TRUE(sink.payloads.back().marker);
        EXPECT_EQ(sink.payloads.back().duration, row.ticks);
        picture_times.push_back(sink.payloads.front().timestamp);
    }
    tsk_free(&scratch);
    // At most two of the six encode calls may yield nothing; four pictures still leave three steps
    // to compare.
    ASSERT_GE(picture_times.size(), 4u);
    // Unsigned subtraction keeps the step right when the timestamp wraps: from 4294967000 to 3304
    // is 3600.
    for (size_t i = 1; i < picture_times.size(); ++i)
        EXPECT_EQ(picture_times[i] - picture_times[i - 1], row.ticks) << "picture " << i;
}

std::vector<Row> rows() {
    std::vector<Row> out;
    // Adding fps / 2 before the integer division rounds to the nearest tick; 15, 25 and 60 fps
    // divide evenly into 6000, 3600 and 1500.
    for (const char* format : {"125", "34", "103", "102", "121", "31", "126", "104"})
        for (unsigned fps : {15u, 25u, 60u})
            out.push_back({format, fps, (90000u + fps / 2) / fps});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoCodecClock, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             // Format and rate together keep each name unique, as in Pt125At25,
                             // using only characters gtest accepts.
                             return std::string("Pt") + info.param.format + "At" +
                                    std::to_string(info.param.fps);
                         });

} // namespace
