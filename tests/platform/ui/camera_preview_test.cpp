#include <vector>

#include "platform/ui/CameraPreview.h"
#include "tests/platform/ui/picture_checks.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace ui;
using uitest::bluish;
using uitest::reddish;
using uitest::UiTest;
using uitest::waitFor;

namespace {

// A 160 x 90 picture, red on the left half and blue on the right, in padded planes as a camera
// hands them over.
struct TestPicture {
    static constexpr int W = 160, H = 90, Pad = 32;
    std::vector<uint8_t> y, u, v, uv;
    TestPicture() {
        const int cw = W / 2, ch = H / 2;
        y.assign(size_t((W + Pad) * H), 0);
        u.assign(size_t((cw + Pad) * ch), 0);
        v.assign(size_t((cw + Pad) * ch), 0);
        uv.assign(size_t((W + Pad) * ch), 0);
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c)
                y[size_t(r * (W + Pad) + c)] = c < W / 2 ? 81 : 41;
        for (int r = 0; r < ch; ++r)
            for (int c = 0; c < cw; ++c) {
                const bool left = c < cw / 2;
                const uint8_t cb = left ? 90 : 240, cr = left ? 240 : 110;
                u[size_t(r * (cw + Pad) + c)] = cb;
                v[size_t(r * (cw + Pad) + c)] = cr;
                uv[size_t(r * (W + Pad) + 2 * c)] = cb;
                uv[size_t(r * (W + Pad) + 2 * c + 1)] = cr;
            }
    }
    PlanarFrame frame(PlanarFormat f) const {
        PlanarFrame out;
        out.width = W;
        out.height = H;
        out.format = f;
        out.planes[0] = y.data();
        out.strides[0] = W + Pad;
        if (f == PlanarFormat::I420) {
            out.planes[1] = u.data();
            out.planes[2] = v.data();
            out.strides[1] = out.strides[2] = W / 2 + Pad;
        } else {
            out.planes[1] = uv.data();
            out.strides[1] = W + Pad;
        }
        return out;
    }
};

class CameraPreviewTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        preview = add<CameraPreview>(Rect(0, 0, 240, 240));
    }
    unsigned at(double x, double y) const {
        return uitest::rgbOf(ut::averageColor(*preview, Rect(x - 5, y - 5, 10, 10)));
    }
    TestPicture picture;
    std::shared_ptr<CameraPreview> preview;
};

TEST_F(CameraPreviewTest, BothLayoutsFillTheViewKeepingTheAspect) {
    for (PlanarFormat f : {PlanarFormat::I420, PlanarFormat::NV12}) {
        preview->clear();
        EXPECT_EQ(at(120, 10), 0u) << "nothing shown: the black background";
        ASSERT_TRUE(preview->showFrame(picture.frame(f))) << preview->lastError();
        EXPECT_EQ(preview->frameSize().width, 160);
        // Filled to the view's height: 240 / 90 wide pixels each, so the middle 240 points of the
        // 427-point-wide picture show, red to the left of the centre and blue to the right.
        EXPECT_TRUE(reddish(at(20, 120))) << std::hex << at(20, 120);
        EXPECT_TRUE(bluish(at(220, 120))) << std::hex << at(220, 120);
        // No bars: the top and bottom rows show the picture too.
        EXPECT_TRUE(reddish(at(20, 6))) << std::hex << at(20, 6);
        EXPECT_TRUE(bluish(at(220, 234))) << std::hex << at(220, 234);
    }
    EXPECT_EQ(preview->framesShown(), 2u);
    preview->setMirrored(true);
    EXPECT_TRUE(bluish(at(20, 120))) << std::hex << at(20, 120);
    EXPECT_TRUE(reddish(at(220, 120))) << std::hex << at(220, 120);
}

// A small self-view keeps only as many pixels as it shows, still filled and mirrored as before, while
// the still it gives is the whole frame.
TEST_F(CameraPreviewTest, ASmallViewKeepsAReducedPictureAndGivesFullSizeStills) {
    for (PlanarFormat f : {PlanarFormat::I420, PlanarFormat::NV12}) {
        auto small = add<CameraPreview>(Rect(250, 0, 40, 20));
        small->setMirrored(true);
        ASSERT_TRUE(small->showFrame(picture.frame(f))) << small->lastError();
        const Size shown = small->shownPictureSize();
        const double viewW = 40 * ui::scale(), viewH = 20 * ui::scale();
        EXPECT_GE(shown.width, std::min(viewW, double(TestPicture::W)));
        EXPECT_GE(shown.height, std::min(viewH, double(TestPicture::H)));
        if (viewW < TestPicture::W && viewH < TestPicture::H) {
            EXPECT_LT(shown.width * shown.height, TestPicture::W * TestPicture::H) << "reduced";
        }
        EXPECT_NEAR(shown.width / shown.height, double(TestPicture::W) / TestPicture::H, 0.05);
        EXPECT_EQ(small->frameSize().width, TestPicture::W);
        const auto inSmall = [&](double x) {
            return uitest::rgbOf(ut::averageColor(*small, Rect(x - 3, 7, 6, 6)));
        };
        EXPECT_TRUE(bluish(inSmall(8))) << "mirrored: " << std::hex << inSmall(8);
        EXPECT_TRUE(reddish(inSmall(32))) << std::hex << inSmall(32);

        const Image still = small->currentImage();
        ASSERT_EQ(still.size().width, TestPicture::W);
        ASSERT_EQ(still.size().height, TestPicture::H);
        const auto rgb = [](const Color& c) {
            return unsigned(std::lround(c.r * 255)) << 16 | unsigned(std::lround(c.g * 255)) << 8 |
                   unsigned(std::lround(c.b * 255));
        };
        EXPECT_TRUE(reddish(rgb(still.pixel(20, 45)))) << "not mirrored";
        EXPECT_TRUE(bluish(rgb(still.pixel(140, 45))));

        // Grown past the frame: the whole frame is kept, never enlarged.
        small->setFrame(Rect(0, 0, 320, 240));
        ASSERT_TRUE(small->showFrame(picture.frame(f)));
        EXPECT_EQ(small->shownPictureSize().width, TestPicture::W);
        EXPECT_EQ(small->shownPictureSize().height, TestPicture::H);
        small->removeFromSuperview();
    }
}

// A call's self-view keeps no whole frame: drawn the same, full size or reduced, but it gives no still.
TEST_F(CameraPreviewTest, WithoutKeptFramesThePictureIsDrawnAndNoStillIsGiven) {
    auto small = add<CameraPreview>(Rect(250, 0, 40, 20));
    for (CameraPreview* view : {preview.get(), small.get()}) {
        view->setKeepsFrames(false);
        for (PlanarFormat f : {PlanarFormat::I420, PlanarFormat::NV12}) {
            SCOPED_TRACE(f == PlanarFormat::I420 ? "i420" : "nv12");
            ASSERT_TRUE(view->showFrame(picture.frame(f))) << view->lastError();
            EXPECT_EQ(view->frameSize().width, TestPicture::W);
            EXPECT_EQ(view->frameSize().height, TestPicture::H);
            const double w = view->bounds().width(), h = view->bounds().height();
            const auto colourAt = [&](double x) {
                return uitest::rgbOf(ut::averageColor(*view, Rect(x - 2, h / 2 - 2, 4, 4)));
            };
            EXPECT_TRUE(reddish(colourAt(w / 6))) << std::hex << colourAt(w / 6);
            EXPECT_TRUE(bluish(colourAt(w * 5 / 6))) << std::hex << colourAt(w * 5 / 6);
            EXPECT_EQ(view->currentImage().size().width, 0) << "no still without the frame";
        }
    }
    // Kept again: stills come back with the next frame.
    preview->setKeepsFrames(true);
    ASSERT_TRUE(preview->showFrame(picture.frame(PlanarFormat::NV12)));
    EXPECT_EQ(preview->currentImage().size().width, TestPicture::W);
}

// Frames reduced before they are handed to a preview: the same covering size the preview would pick,
// and packed planes that keep the picture.
TEST(PlanarFrames, ReducedToCoverAViewAndPacked) {
    struct Case {
        Size view;
        Size expected;
    } cases[] = {
        {{0, 0}, {160, 90}},     // no view yet: the frame as it is
        {{320, 180}, {160, 90}}, // a larger view: never enlarged
        {{40, 40}, {72, 40}},    // a square view is covered by the height, the aspect kept
        {{80, 10}, {80, 45}},    // a wide view by the width
    };
    for (const Case& c : cases)
        EXPECT_EQ(coveringPictureSize(TestPicture::W, TestPicture::H, c.view), c.expected)
            << c.view.width << " x " << c.view.height;

    const TestPicture picture;
    for (PlanarFormat format : {PlanarFormat::I420, PlanarFormat::NV12}) {
        SCOPED_TRACE(format == PlanarFormat::I420 ? "I420" : "NV12");
        const int w = 80, h = 45, cw = 40, ch = 23;
        std::vector<uint8_t> packed(size_t(w * h + 2 * cw * ch), 0);
        ASSERT_TRUE(packPlanarFrame(picture.frame(format), w, h, packed.data()));
        // The box filter may round a flat area by one.
        EXPECT_NEAR(packed[size_t(10 * w + 5)], 81, 1) << "left half's luma";
        EXPECT_NEAR(packed[size_t(10 * w + 75)], 41, 1) << "right half's luma";
        const uint8_t* chroma = packed.data() + w * h;
        const uint8_t leftBlue = chroma[format == PlanarFormat::I420 ? 2 : 4];
        EXPECT_NEAR(leftBlue, 90, 1) << "left half's blue difference";
    }
    PlanarFrame missing = picture.frame(PlanarFormat::I420);
    missing.planes[2] = nullptr;
    std::vector<uint8_t> out(size_t(80 * 45 * 2));
    EXPECT_FALSE(packPlanarFrame(missing, 80, 45, out.data()));
    EXPECT_FALSE(packPlanarFrame(picture.frame(PlanarFormat::I420), 80, 45, nullptr));
}

// A call's self-view is handed pictures made on the camera's thread for what it shows: the part of the
// frame inside the view, at the view's pixels, mirrored there. The main thread draws them as they are,
// pixel for pixel; a view that changed since draws the picture scaled, as a frame.
TEST_F(CameraPreviewTest, APictureMadeForTheViewIsDrawnPixelForPixel) {
    const int s2 = int(std::lround(ui::scale() * 2)); // twice the scale: halves stay whole pixels
    const auto px = [&](double points) { return int(std::lround(points * s2 / 2)); };
    struct Case {
        const char* what;
        Size view;
        ContentMode mode;
        PictureCut expected;
    } cases[] = {
        // 160 x 90 filled into a square: 90 of its columns show, from column 35 (even: 34).
        {"fill a square", {240, 240}, ContentMode::ScaleAspectFill, {34, 0, 90, 90, px(240), px(240)}},
        // Filled into a band half its height: the middle 45 rows, from row 22.
        {"fill a band", {160, 45}, ContentMode::ScaleAspectFill, {0, 22, 160, 45, px(160), px(45)}},
        {"stretch", {240, 240}, ContentMode::ScaleToFill, {0, 0, 160, 90, px(240), px(240)}},
        {"fit: all of it, between bars",
         {240, 240},
         ContentMode::ScaleAspectFit,
         {0, 0, 160, 90, px(240), px(135)}},
        {"a mode that does not scale", {240, 240}, ContentMode::Center, {}},
        {"no size", {0, 0}, ContentMode::ScaleAspectFill, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        preview->setFrame(Rect({}, c.view));
        preview->setContentMode(c.mode);
        const PictureCut cut = preview->pictureCut(TestPicture::W, TestPicture::H);
        EXPECT_EQ(cut.x, c.expected.x);
        EXPECT_EQ(cut.y, c.expected.y);
        EXPECT_EQ(cut.width, c.expected.width);
        EXPECT_EQ(cut.height, c.expected.height);
        EXPECT_EQ(cut.drawnWidth, c.expected.drawnWidth);
        EXPECT_EQ(cut.drawnHeight, c.expected.drawnHeight);
        if (cut.isEmpty() || c.mode == ContentMode::ScaleAspectFit) continue;
        for (PlanarFormat f : {PlanarFormat::I420, PlanarFormat::NV12})
            for (bool mirrored : {false, true}) {
                SCOPED_TRACE(std::string(f == PlanarFormat::I420 ? "i420" : "nv12") +
                             (mirrored ? " mirrored" : ""));
                preview->setMirrored(mirrored);
                const Image made = planarFrameToPicture(picture.frame(f), cut, mirrored);
                ASSERT_EQ(int(std::lround(made.size().width * made.scale())), cut.drawnWidth);
                ASSERT_EQ(int(std::lround(made.size().height * made.scale())), cut.drawnHeight);
                ASSERT_TRUE(preview->showPicture(made, {TestPicture::W, TestPicture::H}, cut, mirrored));
                EXPECT_EQ(preview->frameSize(), (Size{TestPicture::W, TestPicture::H}));
                const double w = c.view.width, h = c.view.height;
                EXPECT_EQ(reddish(at(w / 8, h / 2)), !mirrored) << std::hex << at(w / 8, h / 2);
                EXPECT_EQ(bluish(at(w * 7 / 8, h / 2)), !mirrored) << std::hex << at(w * 7 / 8, h / 2);
                const QImage drawn = ut::grab(*preview);
                ASSERT_EQ(drawn.width(), cut.drawnWidth);
                int differing = 0;
                for (int y = 0; y < drawn.height(); y += 3)
                    for (int x = 0; x < drawn.width(); ++x) {
                        const Color want = made.pixel(x, y);
                        const QRgb got = drawn.pixel(x, y);
                        differing += std::abs(qRed(got) - int(std::lround(want.r * 255))) > 1 ||
                                     std::abs(qBlue(got) - int(std::lround(want.b * 255))) > 1;
                    }
                EXPECT_EQ(differing, 0) << "copied as it is";
            }
    }
    // The view grew since the picture was made: drawn scaled to fill it, as a frame would be.
    preview->setMirrored(false);
    preview->setContentMode(ContentMode::ScaleAspectFill);
    preview->setFrame(Rect(0, 0, 120, 120));
    const PictureCut small = preview->pictureCut(TestPicture::W, TestPicture::H);
    ASSERT_TRUE(preview->showPicture(planarFrameToPicture(picture.frame(PlanarFormat::I420), small, false),
                                     {TestPicture::W, TestPicture::H}, small, false));
    preview->setFrame(Rect(0, 0, 240, 240));
    EXPECT_TRUE(reddish(at(20, 120))) << std::hex << at(20, 120);
    EXPECT_TRUE(bluish(at(220, 120))) << std::hex << at(220, 120);
    EXPECT_TRUE(reddish(at(20, 230))) << "filled to the bottom: " << std::hex << at(20, 230);
}

TEST(PlanarFrames, APictureIsRefusedForACutOutsideTheFrameOrOnAnOddPixel) {
    const TestPicture picture;
    struct Case {
        const char* what;
        PictureCut cut;
        bool made;
    } cases[] = {
        {"the whole frame at half size", {0, 0, 160, 90, 80, 45}, true},
        {"a part, enlarged", {2, 4, 40, 20, 200, 100}, true},
        {"an odd column", {1, 0, 40, 20, 40, 20}, false},
        {"an odd row", {0, 3, 40, 20, 40, 20}, false},
        {"past the right edge", {130, 0, 40, 20, 40, 20}, false},
        {"past the bottom", {0, 80, 40, 20, 40, 20}, false},
        {"no drawn size", {0, 0, 40, 20, 0, 20}, false},
        {"a negative start", {-2, 0, 40, 20, 40, 20}, false},
    };
    for (const Case& c : cases)
        for (PlanarFormat f : {PlanarFormat::I420, PlanarFormat::NV12})
            EXPECT_EQ(!planarFrameToPicture(picture.frame(f), c.cut, false).isNull(), c.made) << c.what;
    PlanarFrame missing = picture.frame(PlanarFormat::I420);
    missing.planes[1] = nullptr;
    EXPECT_TRUE(planarFrameToPicture(missing, {0, 0, 160, 90, 80, 45}, false).isNull());
}

TEST_F(CameraPreviewTest, MalformedFramesAreRefusedAndThePictureStays) {
    ASSERT_TRUE(preview->showFrame(picture.frame(PlanarFormat::I420)));
    struct Case {
        const char* what;
        void (*spoil)(PlanarFrame&);
    } cases[] = {
        {"no size", [](PlanarFrame& f) { f.width = 0; }},
        {"negative height", [](PlanarFrame& f) { f.height = -4; }},
        {"huge", [](PlanarFrame& f) { f.width = 1 << 20; }},
        {"missing plane", [](PlanarFrame& f) { f.planes[2] = nullptr; }},
        {"short luma stride", [](PlanarFrame& f) { f.strides[0] = 100; }},
        {"short chroma stride", [](PlanarFrame& f) { f.strides[1] = 10; }},
    };
    for (const auto& c : cases) {
        PlanarFrame f = picture.frame(PlanarFormat::I420);
        c.spoil(f);
        EXPECT_FALSE(preview->showFrame(f)) << c.what;
        EXPECT_FALSE(preview->lastError().empty()) << c.what;
    }
    PlanarFrame nv = picture.frame(PlanarFormat::NV12);
    nv.strides[1] = TestPicture::W - 2; // interleaved chroma rows are as wide as the luma
    EXPECT_FALSE(preview->showFrame(nv));
    EXPECT_EQ(preview->framesShown(), 1u);
    EXPECT_TRUE(reddish(at(20, 120))) << std::hex << at(20, 120);
}

} // namespace
