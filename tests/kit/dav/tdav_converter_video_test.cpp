/*
 * Converts small frames made in memory with the libyuv plugin and checks the size, pixel positions
 * and picture quality of the result, as well as what is refused. The fixture registers the plugin
 * once, before any test asks for a converter. A test creates a converter, sets rotation or flip on
 * it, and then processes a frame into the fixture's output buffer, which later calls are handed
 * again.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kit/base/tsk_memory.h"
#include "kit/dav/video/tdav_converter_video.h"
#include "kit/dav/video/tdav_producer_video_pattern.h"
#include "tests/kit/base/log_capture.h"
#include "tests/kit/dav/video_test_util.h"

using video_test::Ref;

namespace {

class Converter : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tmedia_converter_video_plugin_register(tdav_converter_video_libyuv_plugin_def_t);
    }
    ~Converter() override { tsk_free(&out); }
    tmedia_converter_video_t* make(unsigned sw, unsigned sh, tmedia_chroma_t sc, unsigned dw, unsigned dh,
                                   tmedia_chroma_t dc) {
        return tmedia_converter_video_create(sw, sh, sc, dw, dh, dc);
    }
    // Starts null and is allocated by the converter during process; the destructor frees it, so a
    // test must not.
    void* out = nullptr;
    tsk_size_t out_size = 0;
};

// A w x h I420 frame whose luma is the row number and whose chroma is flat.
std::vector<uint8_t> rows_frame(unsigned w, unsigned h) {
    // Three halves of a byte per pixel: full-size luma, then two quarter-size chroma planes. The
    // cast wraps after row 255, so rows are distinct only up to a height of 256.
    std::vector<uint8_t> f((size_t)w * h * 3 / 2, 128);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            f[(size_t)y * w + x] = (uint8_t)y;
    return f;
}

struct GeometryCase {
    const char* name;
    tmedia_chroma_t src_chroma;
    unsigned sw, sh, dw, dh;
    int rotation;
    // When true, the turned picture is fitted to dw x dh; when false, it keeps its turned shape,
    // so 640 x 480 ends as 288 x 352 instead of 352 x 288.
    bool scale_rotated;
    tsk_size_t expected_size;
};

TEST_F(Converter, OutputGeometryFollowsRotationScaleAndCrop) {
    const GeometryCase cases[] = {
        {"nv12 90 crop to 352x288", tmedia_chroma_nv12, 640, 480, 352, 288, 90, true, 352 * 288 * 3 / 2},
        {"nv12 90 keeps rotated orientation", tmedia_chroma_nv12, 640, 480, 352, 288, 90, false,
         288 * 352 * 3 / 2},
        {"i420 180 same size", tmedia_chroma_yuv420p, 320, 240, 320, 240, 180, true, 320 * 240 * 3 / 2},
        {"rgb32 downscale", tmedia_chroma_rgb32, 640, 480, 320, 240, 0, true, 320 * 240 * 3 / 2},
        {"uyvy 270 portrait", tmedia_chroma_uyvy422, 320, 480, 480, 320, 270, true, 480 * 320 * 3 / 2},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<tmedia_converter_video_t> conv(make(c.sw, c.sh, c.src_chroma, c.dw, c.dh, tmedia_chroma_yuv420p));
        ASSERT_NE(conv.get(), nullptr);
        conv->rotation = c.rotation;
        conv->scale_rotated_frames = c.scale_rotated;
        // Sized by the source chroma, since NV12, UYVY and RGB32 take different numbers of bytes
        // per pixel.
        std::vector<uint8_t> in(tdav_converter_video_frame_size(c.src_chroma, c.sw, c.sh), 100);
        EXPECT_EQ(tmedia_converter_video_process(conv.get(), in.data(), in.size(), &out, &out_size),
                  c.expected_size);
        // The buffer is shared by the cases and may still have the larger size of an earlier one,
        // so only a lower bound holds; the return value is the exact size.
        EXPECT_GE(out_size, c.expected_size);
    }
}

TEST_F(Converter, FlipMirrorsRowsAndRotationMovesPixels) {
    const unsigned w = 64, h = 32;
    std::vector<uint8_t> in = rows_frame(w, h);
    Ref<tmedia_converter_video_t> flip(make(w, h, tmedia_chroma_yuv420p, w, h, tmedia_chroma_yuv420p));
    flip->flip = tsk_true;
    ASSERT_EQ(tmedia_converter_video_process(flip.get(), in.data(), in.size(), &out, &out_size), in.size());
    const uint8_t* y = (const uint8_t*)out;
    // Luma equals the source row, so the top row must now read 31 and the bottom row 0.
    EXPECT_EQ(y[0], h - 1);
    EXPECT_EQ(y[(size_t)(h - 1) * w], 0);

    // 90 degrees clockwise: source row r becomes destination column h - 1 - r.
    Ref<tmedia_converter_video_t> rot(make(w, h, tmedia_chroma_yuv420p, w, h, tmedia_chroma_yuv420p));
    rot->rotation = 90;
    // Keeps the result at 32 x 64, which is why the indices below step by h per row.
    rot->scale_rotated_frames = tsk_false;
    ASSERT_EQ(tmedia_converter_video_process(rot.get(), in.data(), in.size(), &out, &out_size), in.size());
    // Read again because process may have replaced the buffer.
    y = (const uint8_t*)out;
    EXPECT_EQ(y[0], h - 1); // destination row 0, column 0
    EXPECT_EQ(y[h - 1], 0); // destination row 0, last column
    // Destination row 5, column 3 comes from source row 31 - 3 = 28.
    EXPECT_EQ(y[h * 5 + 3], h - 1 - 3);
}

TEST_F(Converter, DecodedFrameToRgbIsScaledThenConverted) {
    Ref<tmedia_converter_video_t> conv(make(320, 240, tmedia_chroma_yuv420p, 640, 480, tmedia_chroma_rgb32));
    ASSERT_NE(conv.get(), nullptr);
    std::vector<uint8_t> in(320 * 240 * 3 / 2);
    tdav_producer_video_pattern_draw(3, 320, 240, in.data());
    // 640 x 480 pixels at 4 bytes each.
    EXPECT_EQ(tmedia_converter_video_process(conv.get(), in.data(), in.size(), &out, &out_size), 1228800u);
    // Back to I420 at the source size: the picture survives the round trip.
    Ref<tmedia_converter_video_t> back(make(640, 480, tmedia_chroma_rgb32, 320, 240, tmedia_chroma_yuv420p));
    // A second buffer is needed because out is the input of the conversion back.
    void* again = nullptr;
    tsk_size_t again_size = 0;
    ASSERT_EQ(tmedia_converter_video_process(back.get(), out, 1228800, &again, &again_size), in.size());
    // Saturated bars clip in RGB, so the round trip is close but not exact.
    EXPECT_GT(video_test::psnr_luma(in.data(), (const uint8_t*)again, 320, 240), 24.0);
    tsk_free(&again);
}

TEST_F(Converter, RefusesUnknownChromasAndShortInput) {
    kitbase_test::LogCapture log;
    Ref<tmedia_converter_video_t> none(make(64, 64, tmedia_chroma_rgb565be, 64, 64, tmedia_chroma_yuv420p));
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_TRUE(log.errorLogged("Invalid source chroma"));
    Ref<tmedia_converter_video_t> conv(make(64, 64, tmedia_chroma_nv12, 64, 64, tmedia_chroma_yuv420p));
    ASSERT_NE(conv.get(), nullptr);
    // Built straight from the object definition so that init can be called by hand and its return
    // code seen; make would give only null.
    Ref<tmedia_converter_video_t> probe(
        (tmedia_converter_video_t*)tsk_object_new(tdav_converter_video_libyuv_plugin_def_t->objdef));
    EXPECT_EQ(tdav_converter_video_libyuv_plugin_def_t->init(probe.get(), 64, 64, tmedia_chroma_rgb565be, 64,
                                                             64, tmedia_chroma_yuv420p),
              -2);
    // The source is a supported chroma this time, so -3 can come only from the destination.
    EXPECT_EQ(tdav_converter_video_libyuv_plugin_def_t->init(probe.get(), 64, 64, tmedia_chroma_nv12, 64, 64,
                                                             (tmedia_chroma_t)12),
              -3);
    // A 64 x 64 NV12 frame needs 6144 bytes; with 100, process returns 0 as the output size.
    std::vector<uint8_t> short_in(100);
    EXPECT_EQ(tmedia_converter_video_process(conv.get(), short_in.data(), short_in.size(), &out, &out_size),
              0u);
}

} // namespace
