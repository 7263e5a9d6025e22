/*
 * Exercises camera captures from start() to the pixels a client receives, and the frame-packing
 * helpers on their own. A FrameRecorder is handed to start(), copies each frame during the
 * callback and wakes the test thread, which waits for a count, calls stop() and then reads the
 * copies under the same mutex. Expected pictures come from drawing the same frame number again or
 * from small hand-made planes whose padding bytes are marked. The still picture given to the
 * synthetic cameras is state shared by the whole process, so the test that sets it also clears it.
 * The V4L2 test skips itself when no device is there or the device is busy.
 */
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

#include "platform/av/Camera.h"
#include "platform/av/SyntheticCamera.h"

using namespace zavrel::av;

namespace {

// Keeps what the capture thread delivers: each frame packed, with its geometry.
struct FrameRecorder : CameraClient {
    // One delivered frame. The plane pointers inside geometry must not be followed after the
    // callback; only sizes, strides, index and time are read from it, and pixels come from packed.
    struct Got {
        CameraFrame geometry; // planes not kept
        std::vector<uint8_t> packed;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Got> frames; // guarded by mutex
    bool stopped = false;    // set by the test after stop(): nothing may arrive then
    // Once set it stays set, so a single frame after stop() is enough to fail the check at the end
    // of the test.
    bool lateFrame = false;

    // The copy is made before the lock is taken, so a waiting test thread is held up only for the
    // push. Everything needed later has to be copied here, since the planes are only lent for the
    // call.
    void cameraFrame(const CameraFrame& frame) override {
        Got got;
        got.geometry = frame;
        got.packed.resize(frame.packedSize());
        // The copy runs before the outer resize, into a buffer that already has packedSize()
        // bytes. The resize then cuts it to the count copyPacked reports, so a short copy shows up
        // as a wrong size in the comparisons.
        got.packed.resize(frame.copyPacked(got.packed.data()));
        std::lock_guard<std::mutex> guard(mutex);
        if (stopped) lateFrame = true;
        frames.push_back(std::move(got));
        changed.notify_all();
    }
    // Returns false after the timeout rather than hanging the test. The condition is checked under
    // the mutex before sleeping, so frames that came before the call count too.
    bool waitForFrames(size_t n, int seconds = 10) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(seconds), [&] { return frames.size() >= n; });
    }
};

TEST(SyntheticCamera, DeliversPaddedNv12FramesOfTheAskedSizeAtTheAskedRate) {
    struct Case {
        CameraPosition position;
        // The widths 176 and 320 lie on either side of the 256 pixels a stamp needs, so both
        // outcomes of the stamp check below are reached.
        CameraFormat format;
    } cases[] = {
        {CameraPosition::Front, {176, 144, 30}},
        {CameraPosition::Back, {320, 240, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format.width);
        auto camera = createSyntheticCameraCapture(c.position);
        FrameRecorder recorder;
        ASSERT_EQ(camera->start(c.format, &recorder), 0) << camera->why();
        EXPECT_TRUE(camera->isRunning());
        ASSERT_TRUE(recorder.waitForFrames(12));
        // The recorder is declared after the camera and so destroyed before it; deliveries have to
        // be over when stop() returns.
        camera->stop();
        {
            // This guard has a scope of its own because the same mutex is locked again below, and
            // a std::mutex locked twice by one thread would deadlock.
            std::lock_guard<std::mutex> guard(recorder.mutex);
            recorder.stopped = true;
        }
        EXPECT_FALSE(camera->isRunning());

        std::lock_guard<std::mutex> guard(recorder.mutex);
        const auto& frames = recorder.frames;
        const int w = c.format.width, h = c.format.height;
        // Rounds the width up to a multiple of the alignment. With an alignment of 64, for
        // instance, 176 would give (176 + 63) / 64 = 3, so a stride of 192.
        const int stride = (w + kSyntheticStrideAlign - 1) / kSyntheticStrideAlign * kSyntheticStrideAlign;
        // Full-size luma plus two quarter-size chroma planes: 176 x 144 gives 25344 + 12672 =
        // 38016 bytes.
        std::vector<uint8_t> want(size_t(w) * h * 3 / 2);
        for (size_t i = 0; i < frames.size(); ++i) {
            const CameraFrame& g = frames[i].geometry;
            ASSERT_EQ(g.width, w);
            ASSERT_EQ(g.height, h);
            ASSERT_EQ(g.layout, PixelLayout::NV12);
            ASSERT_EQ(g.strides[0], stride);
            ASSERT_EQ(g.strides[1], stride);
            // Numbering starts at 0 with each start() and has no gaps, so the position in the
            // vector is also the frame number.
            ASSERT_EQ(g.index, i);
            // The luma is the pattern of that frame number, row padding left out.
            drawSyntheticFrame(c.position, g.index, w, h, want.data());
            ASSERT_EQ(frames[i].packed.size(), want.size());
            // Only the luma can be compared in one piece: the drawn picture keeps U and V in
            // separate planes, while the delivered NV12 frame interleaves them.
            ASSERT_EQ(memcmp(frames[i].packed.data(), want.data(), size_t(w) * h), 0) << "frame " << i;
            // The chroma interleaved: U then V of each pair.
            const uint8_t* uv = frames[i].packed.data() + size_t(w) * h;
            // For 176 x 144 the U plane starts at byte 25344 and holds 88 x 72 = 6336 bytes, so V
            // starts at 31680.
            const uint8_t* u = want.data() + size_t(w) * h;
            const uint8_t* v = u + size_t(w / 2) * (h / 2);
            for (size_t k = 0; k < size_t(w / 2) * (h / 2); ++k) {
                ASSERT_EQ(uv[2 * k], u[k]) << "frame " << i << ", pair " << k;
                ASSERT_EQ(uv[2 * k + 1], v[k]) << "frame " << i << ", pair " << k;
            }
            // The rows were packed, so the stride passed here is the width itself and not the
            // padded stride of the delivered frame.
            const auto stamp = readSyntheticFrameStamp(frames[i].packed.data(), w, w, h);
            // Frames narrower than the stamp carry none.
            if (w >= 256)
                ASSERT_EQ(stamp, std::optional<uint32_t>(uint32_t(i)));
            else
                ASSERT_FALSE(stamp.has_value());
        }
        // Paced by the clock from the start: the mean interval is the frame period (a loaded machine
        // may only make it longer).
        const double period = 1e6 / c.format.fps;
        // n frames span n - 1 intervals; at least 12 frames were waited for, so the divisor is not
        // zero. At 30 fps the period is about 33333 us, and a mean between roughly 26667 and
        // 100000 us passes.
        const double mean =
            double(frames.back().geometry.captureTimeUs - frames.front().geometry.captureTimeUs) /
            double(frames.size() - 1);
        EXPECT_GT(mean, period * 0.8);
        EXPECT_LT(mean, period * 3);
        EXPECT_FALSE(recorder.lateFrame) << "a frame arrived after stop() returned";
    }
}

// Both cameras draw frame 7, so any difference between the pictures comes from the position alone.
TEST(SyntheticCamera, FrontAndBackDifferAndRefuseBadFormats) {
    std::vector<uint8_t> front(320 * 240 * 3 / 2), back(front.size());
    drawSyntheticFrame(CameraPosition::Front, 7, 320, 240, front.data());
    drawSyntheticFrame(CameraPosition::Back, 7, 320, 240, back.data());
    // The back camera's luma is inverted, apart from the stamp they share.
    EXPECT_EQ(back[320 * 100 + 10], 255 - front[320 * 100 + 10]);
    EXPECT_EQ(readSyntheticFrameStamp(front.data(), 320, 320, 240), std::optional<uint32_t>(7));
    EXPECT_EQ(readSyntheticFrameStamp(back.data(), 320, 320, 240), std::optional<uint32_t>(7));
    // A grey picture has no stamp.
    std::vector<uint8_t> grey(320 * 8, 128);
    // Eight rows are passed here, so the absent stamp must come from the uniform grey and not from
    // a missing buffer.
    EXPECT_FALSE(readSyntheticFrameStamp(grey.data(), 320, 320, 8).has_value());

    FrameRecorder recorder;
    // A width of zero, a height of one and a width of 9000 are each refused with a negative
    // result, a reason in why() and no running capture.
    for (CameraFormat bad :
         {CameraFormat{0, 240, 15}, CameraFormat{320, 1, 15}, CameraFormat{9000, 240, 15}}) {
        auto camera = createSyntheticCameraCapture(CameraPosition::Front);
        EXPECT_LT(camera->start(bad, &recorder), 0);
        EXPECT_FALSE(camera->why().empty());
        EXPECT_FALSE(camera->isRunning());
    }
    auto camera = createSyntheticCameraCapture(CameraPosition::Front);
    // The format is one the cameras accept, which leaves the null client as the only ground for
    // refusal.
    EXPECT_LT(camera->start({320, 240, 15}, nullptr), 0) << "no client";
}

// A still picture held up to the synthetic cameras: centred on mid-grey, cut to the frame, the same in
// every frame and without the stamp; one whose bytes do not cover its size is refused.
TEST(SyntheticCamera, ShowsAStillPictureCentredAndCut) {
    // The bytes are luma only, row by row: 10 to 40 is the upper row, 50 to 80 the lower.
    SyntheticStillPicture card{4, 2, {10, 20, 30, 40, 50, 60, 70, 80}};
    setSyntheticStillPicture(card);
    std::vector<uint8_t> frame(8 * 4 * 3 / 2), later(frame.size());
    // The two calls differ in both camera and frame number, so the equality checked below shows
    // that neither affects a still picture.
    drawSyntheticFrame(CameraPosition::Back, 3, 8, 4, frame.data());
    drawSyntheticFrame(CameraPosition::Front, 9, 8, 4, later.data());
    const std::vector<uint8_t> luma(frame.begin(), frame.begin() + 32);
    // A 4 x 2 picture in an 8 x 4 frame leaves (8 - 4) / 2 = 2 columns at each side and (4 - 2) /
    // 2 = 1 row above and below.
    const std::vector<uint8_t> want = {128, 128, 128, 128, 128, 128, 128, 128, //
                                       128, 128, 10,  20,  30,  40,  128, 128, //
                                       128, 128, 50,  60,  70,  80,  128, 128, //
                                       128, 128, 128, 128, 128, 128, 128, 128};
    EXPECT_EQ(luma, want);
    EXPECT_EQ(frame, later);
    // The 16 bytes after the 32 of luma are both chroma planes; 128 is neutral there, so the
    // picture has no colour.
    EXPECT_TRUE(std::all_of(frame.begin() + 32, frame.end(), [](uint8_t c) { return c == 128; }));
    // Larger than the frame: its middle shows.
    setSyntheticStillPicture({4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}});
    std::vector<uint8_t> small(2 * 2 * 3 / 2);
    drawSyntheticFrame(CameraPosition::Back, 0, 2, 2, small.data());
    // Cutting 4 x 4 down to 2 x 2 drops one row and one column at each edge, which leaves 6, 7
    // from the second row and 10, 11 from the third.
    EXPECT_EQ(std::vector<uint8_t>(small.begin(), small.begin() + 4), (std::vector<uint8_t>{6, 7, 10, 11}));
    // Too few bytes: no picture, the pattern with its stamp is back.
    setSyntheticStillPicture({320, 240, std::vector<uint8_t>(100, 0)});
    // A 320 x 240 picture needs 76800 bytes and only 100 were given. The frame is wide enough for
    // a stamp, so reading one back proves that the pattern is drawn.
    std::vector<uint8_t> pattern(320 * 240 * 3 / 2);
    drawSyntheticFrame(CameraPosition::Front, 5, 320, 240, pattern.data());
    EXPECT_EQ(readSyntheticFrameStamp(pattern.data(), 320, 320, 240), std::optional<uint32_t>(5));
    // An empty picture brings the pattern back. Without this, later tests in the same process
    // would see the still picture instead of the frames they expect.
    setSyntheticStillPicture({});
}

TEST(CameraFrame, CopyPackedLeavesOutRowPadding) {
    // A 6 x 4 picture: luma rows of 6 in strides of 8, chroma (3 x 2) in strides of 4 (I420) or 8 (NV12).
    std::vector<uint8_t> y(8 * 4), u(4 * 2), v(4 * 2), uv(8 * 2);
    // Padding is filled with 0xEE (238), a value no picture byte here takes: luma ends at 29, the
    // chroma planes at 106, 206 and 61. Finding it in the output therefore means padding was
    // copied.
    for (size_t i = 0; i < y.size(); ++i)
        y[i] = uint8_t(i % 8 < 6 ? i : 0xEE);
    for (size_t i = 0; i < u.size(); ++i) {
        u[i] = uint8_t(i % 4 < 3 ? 100 + i : 0xEE);
        v[i] = uint8_t(i % 4 < 3 ? 200 + i : 0xEE);
    }
    for (size_t i = 0; i < uv.size(); ++i)
        uv[i] = uint8_t(i % 8 < 6 ? 50 + i : 0xEE);
    CameraFrame i420;
    i420.width = 6, i420.height = 4, i420.layout = PixelLayout::I420;
    i420.planes[0] = y.data(), i420.planes[1] = u.data(), i420.planes[2] = v.data();
    i420.strides[0] = 8, i420.strides[1] = i420.strides[2] = 4;
    // Shares the luma plane and its stride with the I420 frame; only the chroma description
    // changes, to one interleaved plane and no third.
    CameraFrame nv12 = i420;
    nv12.layout = PixelLayout::NV12;
    nv12.planes[1] = uv.data(), nv12.planes[2] = nullptr;
    nv12.strides[1] = 8;
    for (const CameraFrame* f : {&i420, &nv12}) {
        // 6 x 4 luma is 24 bytes and the two 3 x 2 chroma planes add 12, the same total for either
        // layout.
        ASSERT_EQ(f->packedSize(), 24u + 12u);
        std::vector<uint8_t> out(f->packedSize());
        ASSERT_EQ(f->copyPacked(out.data()), out.size());
        for (uint8_t b : out)
            EXPECT_NE(b, 0xEE) << "padding copied";
        // Byte 6 of the output is the first of the second row, which lies at y[8] and holds 8.
        // Reading straight on through the padding would have given 0xEE.
        EXPECT_EQ(out[6], 8) << "second luma row starts at the stride";
    }
}

TEST(CameraFrame, CopyI420SplitsNv12ChromaAndLeavesOutPadding) {
    // A 5 x 3 picture (odd sides: chroma 3 x 2) in padded rows; NV12's chroma interleaves U and V.
    std::vector<uint8_t> y(8 * 3, 0xEE), u(4 * 2, 0xEE), v(4 * 2, 0xEE), uv(8 * 2, 0xEE);
    // Each value spells its place, ten times the row plus the column, so a misplaced byte shows
    // where it came from: 23 is row 2, column 3.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c)
            y[size_t(r) * 8 + size_t(c)] = uint8_t(10 * r + c);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            // The same value goes into the separate plane and the interleaved one, so both layouts
            // must produce one expected result. For row 1, column 2 the U value 112 lands in u[6]
            // and in uv[12].
            u[size_t(r) * 4 + size_t(c)] = uv[size_t(r) * 8 + size_t(2 * c)] = uint8_t(100 + 10 * r + c);
            v[size_t(r) * 4 + size_t(c)] = uv[size_t(r) * 8 + size_t(2 * c + 1)] = uint8_t(200 + 10 * r + c);
        }
    CameraFrame i420;
    i420.width = 5, i420.height = 3, i420.layout = PixelLayout::I420;
    i420.planes[0] = y.data(), i420.planes[1] = u.data(), i420.planes[2] = v.data();
    i420.strides[0] = 8, i420.strides[1] = i420.strides[2] = 4;
    CameraFrame nv12 = i420;
    nv12.layout = PixelLayout::NV12;
    nv12.planes[1] = uv.data(), nv12.planes[2] = nullptr;
    nv12.strides[1] = 8;
    // 15 bytes of luma, then 6 of U, then 6 of V. Odd sides round up for chroma: 5 x 3 gives 3 x
    // 2, where rounding down would lose the last column and row.
    const std::vector<uint8_t> expected = {0,  1,   2,   3,   4,   10,  11,  12,  13,  14,  20,  21,  22, 23,
                                           24, 100, 101, 102, 110, 111, 112, 200, 201, 202, 210, 211, 212};
    for (const CameraFrame* f : {&i420, &nv12}) {
        SCOPED_TRACE(f->layout == PixelLayout::NV12 ? "nv12" : "i420");
        // One byte more than the picture needs, filled with a marker that must survive the copy.
        std::vector<uint8_t> out(f->packedSize() + 1, 0x77);
        ASSERT_EQ(f->copyI420(out.data()), expected.size());
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 1), expected);
        EXPECT_EQ(out.back(), 0x77) << "nothing written past the picture";
    }
    // A frame without its chroma is refused, not read past its planes.
    CameraFrame broken = nv12;
    broken.planes[1] = nullptr;
    std::vector<uint8_t> out(broken.packedSize());
    // A return of 0 is how the copy reports a refusal; a default-made frame with no planes gets
    // the same answer.
    EXPECT_EQ(broken.copyI420(out.data()), 0u);
    EXPECT_EQ(CameraFrame().copyI420(out.data()), 0u);
}

TEST(CameraConfiguration, KindsAndTheirDevices) {
    struct Case {
        const char* text;
        bool parses;
        CameraKind kind;
    } cases[] = {{"auto", true, CameraKind::Auto},
                 {"v4l2", true, CameraKind::V4l2},
                 {"synthetic", true, CameraKind::Synthetic},
                 {"none", true, CameraKind::None},
                 {"webcam", false, CameraKind::Auto},
                 {"", false, CameraKind::Auto},
                 {"picture:/tmp/a b.png", true, CameraKind::Picture},
                 {"picture:", false, CameraKind::Auto}};
    for (const auto& c : cases) {
        // Made anew for each row, so the kind expected for a refused text is the default, Auto,
        // left as it was.
        CameraConfiguration conf;
        EXPECT_EQ(CameraConfiguration::parse(c.text, conf), c.parses) << c.text;
        EXPECT_EQ(conf.kind, c.kind) << c.text;
    }
    CameraConfiguration still;
    ASSERT_TRUE(CameraConfiguration::parse("picture:/tmp/a b.png", still));
    EXPECT_EQ(still.picture, "/tmp/a b.png");
    // A picture configuration yields exactly one device, facing back, and that device can be
    // turned into a capture.
    const auto held = cameraDevices(still);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].position, CameraPosition::Back);
    EXPECT_NE(createCameraCapture(held[0]), nullptr);
    CameraConfiguration synthetic{CameraKind::Synthetic, {}};
    const auto devices = cameraDevices(synthetic);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].position, CameraPosition::Front);
    EXPECT_EQ(devices[1].position, CameraPosition::Back);
    for (const auto& d : devices)
        EXPECT_NE(createCameraCapture(d), nullptr) << d.uniqueId;
    EXPECT_TRUE(cameraDevices(CameraConfiguration{CameraKind::None, {}}).empty());
    std::string why;
    // A unique id of no known sort gives a null capture, with the reason in the optional second
    // argument.
    EXPECT_EQ(createCameraCapture(CameraDevice{"mystery:1", "?", CameraPosition::Front}, &why), nullptr);
    EXPECT_FALSE(why.empty());
    // Auto falls back to the synthetic camera only on a machine without V4L2 cameras.
    const auto real = v4l2CameraDevices();
    const auto automatic = cameraDevices(CameraConfiguration{CameraKind::Auto, {}});
    // The synthetic list from above is the fallback; with real cameras present, exactly those are
    // listed and no synthetic one is added.
    EXPECT_EQ(automatic, real.empty() ? devices : real);
}

// A picture as a person holds it up: a 20 x 10 PGM, black on its left half and white on its right,
// fits 90 % of the frame's width, centred on mid grey; a file without a picture does not start.
TEST(StillPictureCamera, ShowsThePictureFittedAndCentredInEveryFrame) {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/still-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/half.pgm";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The header of a binary PGM: width, height and the highest value, followed by one byte
        // per pixel, row after row.
        std::fprintf(f, "P5\n20 10\n255\n");
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x)
                std::fputc(x < 10 ? 0 : 255, f);
        // Closing flushes the buffered bytes, which has to happen before the camera reads the
        // file.
        std::fclose(f);
    }
    // The path travels inside the unique id, after the "picture:" prefix.
    auto camera = createCameraCapture({"picture:" + path, "still", CameraPosition::Back});
    ASSERT_NE(camera, nullptr);
    FrameRecorder recorder;
    ASSERT_EQ(camera->start({200, 200, 30}, &recorder), 0) << camera->why();
    ASSERT_TRUE(recorder.waitForFrames(3));
    camera->stop();
    std::lock_guard<std::mutex> guard(recorder.mutex);
    for (const auto& frame : recorder.frames) {
        const uint8_t* y = frame.packed.data(); // rows of 200
        auto at = [&](int col, int row) { return int(y[size_t(row) * 200 + size_t(col)]); };
        // 20 x 10 at 9x: 180 x 90 from (10, 55).
        struct Point {
            // Ranges instead of exact values let small shifts from scaling pass, while black, grey
            // and white stay well apart. The points keep clear of the picture's edges, where
            // scaling may mix neighbours.
            int x, y, low, high;
        } points[] = {{5, 100, 110, 140},    // grey left of the picture
                      {100, 40, 110, 140},   // grey above it
                      {40, 100, 0, 30},      // the black half
                      {160, 100, 225, 255},  // the white half
                      {100, 160, 110, 140}}; // grey below it
        for (const auto& p : points) {
            EXPECT_GE(at(p.x, p.y), p.low) << p.x << "," << p.y;
            EXPECT_LE(at(p.x, p.y), p.high) << p.x << "," << p.y;
        }
    }
    std::remove(path.c_str());

    auto missing = createStillPictureCapture(std::string(dir) + "/none.png");
    FrameRecorder nothing;
    // Creating a capture for a missing file succeeds; the failure comes from start(), and why()
    // then names the file.
    EXPECT_NE(missing->start({200, 200, 30}, &nothing), 0);
    EXPECT_NE(missing->why().find("none.png"), std::string::npos);
    EXPECT_FALSE(missing->isRunning());
    // std::remove takes away a directory only when it is empty, so the picture had to go first.
    std::remove(dir);
}

TEST(V4l2Camera, RealDeviceDeliversFrames) {
    const auto devices = v4l2CameraDevices();
    if (devices.empty()) GTEST_SKIP() << "no V4L2 camera on this machine";
    EXPECT_EQ(devices[0].position, CameraPosition::Front);
    if (devices.size() > 1) {
        EXPECT_EQ(devices[1].position, CameraPosition::Back);
    }
    auto camera = createCameraCapture(devices[0]);
    ASSERT_NE(camera, nullptr);
    FrameRecorder recorder;
    const int started = camera->start({640, 480, 15}, &recorder);
    // start() reports failures as negative errno values. A camera held by another program says
    // nothing about this code, so the test is skipped rather than failed.
    if (started == -EBUSY) GTEST_SKIP() << devices[0].uniqueId << " is in use";
    ASSERT_EQ(started, 0) << camera->why();
    ASSERT_TRUE(recorder.waitForFrames(3));
    camera->stop();
    std::lock_guard<std::mutex> guard(recorder.mutex);
    const CameraFrame& g = recorder.frames.front().geometry;
    // The asked 640 x 480 need not be what the device delivers, so the frame is compared with the
    // format the capture reports.
    EXPECT_EQ(g.width, camera->format().width);
    EXPECT_EQ(g.height, camera->format().height);
    EXPECT_GE(g.strides[0], g.width);
    EXPECT_EQ(recorder.frames.front().packed.size(), g.packedSize());
}

} // namespace
