#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/ui/Ui.h"
#include "platform/ui/VideoView.h"
#include "tests/platform/ui/picture_checks.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace ui;
using uitest::UiTest;
using uitest::waitFor;

namespace {

// A 160 x 90 picture in four quadrants: red top left, green top right, blue bottom left, white bottom
// right; rows padded as a decoder's buffer may be.
struct QuadrantPicture {
    static constexpr int W = 160, H = 90, Stride = W * 4 + 64;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t(Stride) * H, 0);
    QuadrantPicture() {
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c) {
                const unsigned rgb =
                    r < H / 2 ? (c < W / 2 ? 0xFF0000u : 0x00FF00u) : (c < W / 2 ? 0x0000FFu : 0xFFFFFFu);
                uint8_t* p = &bytes[size_t(r) * Stride + size_t(c) * 4];
                p[0] = uint8_t(rgb), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb >> 16), p[3] = 0xFF;
            }
    }
};

enum Quadrant : unsigned { Red = 0xFF0000, Green = 0x00FF00, Blue = 0x0000FF, White = 0xFFFFFF };

bool near(unsigned rgb, unsigned want) {
    for (int shift : {0, 8, 16}) {
        const int a = int((rgb >> shift) & 0xFF), b = int((want >> shift) & 0xFF);
        if (std::abs(a - b) > 40) return false;
    }
    return true;
}

class VideoViewTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        view = add<VideoView>(Rect(0, 0, 200, 200));
    }
    unsigned at(double x, double y) const {
        return uitest::rgbOf(ut::averageColor(*view, Rect(x - 4, y - 4, 8, 8)));
    }
    // Offers the picture and waits until it is drawn.
    void show(ImageOrientation o) {
        ASSERT_TRUE(waitFor([&] { return !view->hasPendingFrame(); }));
        const uint64_t before = view->framesDrawn();
        ASSERT_TRUE(view->offerFrame(picture.bytes.data(), picture.W, picture.H, picture.Stride, o));
        ASSERT_TRUE(waitFor([&] { return view->framesDrawn() > before; }));
    }
    QuadrantPicture picture;
    std::shared_ptr<VideoView> view;
};

TEST_F(VideoViewTest, EachOrientationTurnsThePictureAndFillsTheView) {
    // What shows at the view's four corners (top left, top right, bottom left, bottom right).
    struct Case {
        ImageOrientation orientation;
        unsigned corners[4];
    } cases[] = {
        {ImageOrientation::Up, {Red, Green, Blue, White}},
        {ImageOrientation::Down, {White, Blue, Green, Red}},
        {ImageOrientation::Right, {Blue, Red, White, Green}}, // a quarter clockwise
        {ImageOrientation::Left, {Green, White, Red, Blue}},  // a quarter counter-clockwise
    };
    for (const auto& c : cases) {
        show(c.orientation);
        EXPECT_EQ(view->imageOrientation(), c.orientation);
        const unsigned got[4] = {at(10, 10), at(190, 10), at(10, 190), at(190, 190)};
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(near(got[i], c.corners[i]))
                << "orientation " << int(c.orientation) << " corner " << i << ": " << std::hex << got[i];
    }
    // Turning the picture shown, without a new frame.
    view->setImageOrientation(ImageOrientation::Up);
    ASSERT_TRUE(waitFor([&] { return near(at(10, 10), Red); }));
    view->clear();
    EXPECT_FALSE(view->hasImage());
    ASSERT_TRUE(waitFor([&] { return at(100, 100) == 0; })) << "the black background after clear";
}

TEST(VideoDisplayRect, FillFitAndStretchGeometry) {
    struct Case {
        Size content;
        ImageOrientation orientation;
        ContentMode mode;
        Rect want;
    } cases[] = {
        // 160 x 90 filling 200 x 200: scaled to 200 high, 355.6 wide, centred.
        {{160, 90}, ImageOrientation::Up, ContentMode::ScaleAspectFill, Rect(-77.78, 0, 355.56, 200)},
        // Turned a quarter it stands 160 high and 90 wide: 200 wide, 355.6 high.
        {{160, 90}, ImageOrientation::Right, ContentMode::ScaleAspectFill, Rect(0, -77.78, 200, 355.56)},
        {{160, 90}, ImageOrientation::Left, ContentMode::ScaleAspectFit, Rect(43.75, 0, 112.5, 200)},
        {{160, 90}, ImageOrientation::Down, ContentMode::ScaleAspectFit, Rect(0, 43.75, 200, 112.5)},
        {{160, 90}, ImageOrientation::Right, ContentMode::ScaleToFill, Rect(0, 0, 200, 200)},
        {{0, 90}, ImageOrientation::Up, ContentMode::ScaleAspectFill, Rect()},
    };
    for (const auto& c : cases) {
        const Rect r = videoDisplayRect(c.content, c.orientation, Rect(0, 0, 200, 200), c.mode);
        EXPECT_NEAR(r.x(), c.want.x(), 0.01);
        EXPECT_NEAR(r.y(), c.want.y(), 0.01);
        EXPECT_NEAR(r.width(), c.want.width(), 0.01);
        EXPECT_NEAR(r.height(), c.want.height(), 0.01);
    }
}

TEST_F(VideoViewTest, AHiddenViewKeepsAtMostOnePictureAndDropsTheRest) {
    view->setHidden(true);
    // A decoding thread offering pictures faster than anything is drawn.
    int accepted = 0;
    std::thread decoder([&] {
        for (int i = 0; i < 200; ++i)
            accepted += view->offerFrame(picture.bytes.data(), picture.W, picture.H, picture.Stride,
                                         ImageOrientation::Up);
    });
    decoder.join();
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(view->framesDropped(), 199u);
    for (int i = 0; i < 20; ++i)
        ut::wait(5);
    EXPECT_TRUE(view->hasPendingFrame()) << "not drawn while hidden";
    EXPECT_FALSE(
        view->offerFrame(picture.bytes.data(), picture.W, picture.H, picture.Stride, ImageOrientation::Up));
    // Shown again, the pending picture is drawn and the next ones come in.
    view->setHidden(false);
    ASSERT_TRUE(waitFor([&] { return view->framesDrawn() == 1 && !view->hasPendingFrame(); }));
    EXPECT_TRUE(near(at(10, 10), Red));
    show(ImageOrientation::Down);
    EXPECT_EQ(view->framesDrawn(), 2u);
}

TEST_F(VideoViewTest, EverySuccessivePictureIsShownWhole) {
    // Pictures of one size follow each other in the memory of those shown before: each must cover it
    // entirely, whatever the one before held. Solid pictures whose fourth byte is not opaque.
    for (const unsigned rgb : {unsigned(Blue), unsigned(White), unsigned(Green), unsigned(Red)}) {
        for (int r = 0; r < picture.H; ++r)
            for (int c = 0; c < picture.W; ++c) {
                uint8_t* p = &picture.bytes[size_t(r) * picture.Stride + size_t(c) * 4];
                p[0] = uint8_t(rgb), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb >> 16), p[3] = 0;
            }
        show(ImageOrientation::Up);
        for (const auto& [x, y] : {std::pair{10.0, 10.0}, {190.0, 10.0}, {10.0, 190.0}, {190.0, 190.0}})
            EXPECT_TRUE(near(at(x, y), rgb))
                << std::hex << rgb << " at " << x << "," << y << ": " << at(x, y);
    }
}

// A decoder writes into the view's own picture: shown as offered ones are, in the memory of the
// pictures before (two in turn), and never given out while the previous one is not drawn.
TEST_F(VideoViewTest, APictureWrittenInReservedMemoryIsShownWithoutACopy) {
    EXPECT_FALSE(view->offerReservedFrame(ImageOrientation::Up)) << "nothing reserved";
    EXPECT_EQ(view->reserveFrame(0, 90), nullptr);
    EXPECT_EQ(view->reserveFrame(160, 1 << 20), nullptr);
    std::vector<const uint8_t*> memory;
    for (const unsigned rgb : {unsigned(Blue), unsigned(White), unsigned(Green), unsigned(Red)}) {
        ASSERT_TRUE(waitFor([&] { return !view->hasPendingFrame(); }));
        uint8_t* bits = view->reserveFrame(picture.W, picture.H);
        ASSERT_NE(bits, nullptr);
        memory.push_back(bits);
        // Rows of width x 4 bytes, the fourth byte left as a decoder may leave it.
        for (size_t i = 0; i < size_t(picture.W) * picture.H; ++i) {
            bits[4 * i] = uint8_t(rgb), bits[4 * i + 1] = uint8_t(rgb >> 8),
                     bits[4 * i + 2] = uint8_t(rgb >> 16);
            bits[4 * i + 3] = 0;
        }
        const uint64_t before = view->framesDrawn();
        ASSERT_TRUE(view->offerReservedFrame(ImageOrientation::Up));
        EXPECT_FALSE(view->offerReservedFrame(ImageOrientation::Up)) << "handed over once";
        ASSERT_TRUE(waitFor([&] { return view->framesDrawn() > before; }));
        for (const auto& [x, y] : {std::pair{10.0, 10.0}, {190.0, 190.0}})
            EXPECT_TRUE(near(at(x, y), rgb)) << std::hex << rgb << ": " << at(x, y);
    }
    // Once the view was drawn, pictures are scaled into pictures of its own and the decoder keeps
    // writing into the memory it had; before that, into the picture shown before.
    EXPECT_TRUE(memory[2] == memory[0] || memory[2] == memory[1]) << "memory written before is written again";
    EXPECT_TRUE(memory[3] == memory[1] || memory[3] == memory[2]);
    // While a picture waits to be drawn there is no memory to write in; what was reserved before waits.
    view->setHidden(true);
    uint8_t* bits = view->reserveFrame(picture.W, picture.H);
    ASSERT_NE(bits, nullptr);
    ASSERT_TRUE(
        view->offerFrame(picture.bytes.data(), picture.W, picture.H, picture.Stride, ImageOrientation::Up));
    EXPECT_EQ(view->reserveFrame(picture.W, picture.H), nullptr);
    const uint64_t dropped = view->framesDropped();
    EXPECT_FALSE(view->offerReservedFrame(ImageOrientation::Up));
    EXPECT_EQ(view->framesDropped(), dropped + 1);
    view->setHidden(false);
    ASSERT_TRUE(waitFor([&] { return !view->hasPendingFrame(); }));
    EXPECT_TRUE(near(at(10, 10), Red)) << "the offered quadrants";
}

// The main thread only copies a picture: the offering thread scales it to the size in pixels it was
// drawn at, for an offered picture and one written in reserved memory alike, and it still fills the
// view as the picture it came from.
TEST_F(VideoViewTest, PicturesComeAtTheSizeTheyAreDrawnAt) {
    show(ImageOrientation::Up); // the first, before the view was ever drawn, comes as it is
    const Rect shown = view->displayedRect();
    const Size drawn{std::round(shown.width() * ui::scale()), std::round(shown.height() * ui::scale())};
    ASSERT_NE(drawn.width, picture.W);
    for (const bool reserved : {false, true}) {
        SCOPED_TRACE(reserved ? "reserved" : "offered");
        ASSERT_TRUE(waitFor([&] { return !view->hasPendingFrame(); }));
        const uint64_t before = view->framesDrawn();
        if (reserved) {
            uint8_t* bits = view->reserveFrame(picture.W, picture.H);
            ASSERT_NE(bits, nullptr);
            for (int r = 0; r < picture.H; ++r)
                memcpy(bits + size_t(r) * picture.W * 4, &picture.bytes[size_t(r) * picture.Stride],
                       size_t(picture.W) * 4);
            ASSERT_TRUE(view->offerReservedFrame(ImageOrientation::Up));
        } else {
            ASSERT_TRUE(view->offerFrame(picture.bytes.data(), picture.W, picture.H, picture.Stride,
                                         ImageOrientation::Up));
        }
        ASSERT_TRUE(waitFor([&] { return view->framesDrawn() > before; }));
        EXPECT_EQ(view->shownPictureSize().width, drawn.width);
        EXPECT_EQ(view->shownPictureSize().height, drawn.height);
        EXPECT_EQ(view->imageSize().width, picture.W) << "the size it came in";
        EXPECT_EQ(view->displayedRect().width(), shown.width());
        for (const auto& [x, y, rgb] : {std::tuple{10.0, 10.0, unsigned(Red)},
                                        {190.0, 10.0, unsigned(Green)},
                                        {10.0, 190.0, unsigned(Blue)},
                                        {190.0, 190.0, unsigned(White)}})
            EXPECT_TRUE(near(at(x, y), rgb))
                << std::hex << rgb << " at " << x << "," << y << ": " << at(x, y);
    }
}

TEST_F(VideoViewTest, MalformedPicturesAreRefused) {
    const uint8_t* p = picture.bytes.data();
    EXPECT_FALSE(view->offerFrame(nullptr, 160, 90, 640, ImageOrientation::Up));
    EXPECT_FALSE(view->offerFrame(p, 0, 90, 640, ImageOrientation::Up));
    EXPECT_FALSE(view->offerFrame(p, 160, -1, 640, ImageOrientation::Up));
    EXPECT_FALSE(view->offerFrame(p, 160, 90, 600, ImageOrientation::Up)) << "stride shorter than a row";
    EXPECT_FALSE(view->offerFrame(p, 1 << 20, 90, 1 << 22, ImageOrientation::Up));
    EXPECT_FALSE(view->hasPendingFrame());
    EXPECT_FALSE(view->hasImage());
}

TEST_F(VideoViewTest, SnapshotAtTwiceTheScale) {
    view->setFrame(Rect(0, 0, 120, 160));
    show(ImageOrientation::Right);
    const char* dir = std::getenv("ZAVREL_UI_SNAPSHOTS");
    const std::string path = std::string(dir ? dir : ::testing::TempDir().c_str()) + "/video_view.png";
    ASSERT_TRUE(ui::snapshot(*view, path, 2));
    const Image shot = Image::fromFile(path);
    ASSERT_FALSE(shot.isNull());
    // 120 x 160 points at 2 pixels a point; turned clockwise the blue quarter is at the top left.
    EXPECT_EQ(shot.size().width * shot.scale(), 240);
    EXPECT_EQ(shot.size().height * shot.scale(), 320);
    EXPECT_TRUE(near(shot.pixel(10, 10).argb() & 0xFFFFFF, Blue)) << std::hex << shot.pixel(10, 10).argb();
    EXPECT_TRUE(near(shot.pixel(230, 310).argb() & 0xFFFFFF, Green))
        << std::hex << shot.pixel(230, 310).argb();
}

} // namespace
