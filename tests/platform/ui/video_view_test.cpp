#include <QAbstractScrollArea>
#include <QPaintEvent>
#include <QRegion>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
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

// A decoder writes into the view's own picture: shown as offered ones are, and never given out while
// the previous one is not drawn. The memory stays what it was as pictures keep coming.
TEST_F(VideoViewTest, APictureWrittenInReservedMemoryIsShownWithoutACopy) {
    EXPECT_FALSE(view->offerReservedFrame(ImageOrientation::Up)) << "nothing reserved";
    EXPECT_EQ(view->reserveFrame(0, 90), nullptr);
    EXPECT_EQ(view->reserveFrame(160, 1 << 20), nullptr);
    std::vector<const uint8_t*> memory;
    std::vector<uint64_t> allocated;
    for (const unsigned rgb :
         {unsigned(Blue), unsigned(White), unsigned(Green), unsigned(Red), unsigned(Blue), unsigned(White)}) {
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
        allocated.push_back(view->picturesAllocated());
    }
    // The first is handed over as written. Once the view was drawn, the part that shows is made into a
    // picture of its own and the decoder keeps writing into the memory it had; those pictures take the
    // memory of the ones drawn before them, so from the third on nothing more is allocated.
    for (size_t i = 2; i < memory.size(); ++i)
        EXPECT_EQ(memory[i], memory[1]) << "picture " << i << ": the decoder's memory is written again";
    EXPECT_EQ(allocated.back(), allocated[2]) << "memory allocated after the third picture";
    EXPECT_LE(allocated[2], 4u);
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

// A view zoomed as the call page zooms the remote picture, inside a scroll view.
struct ZoomingVideoDelegate : ScrollViewDelegate {
    View* zoomed = nullptr;
    View* viewForZoomingInScrollView(ScrollView&) override { return zoomed; }
};

// The offering thread makes each upright picture into what the view shows as it was last drawn: the
// part inside the view, at the pixels it covers there, so that the main thread copies it; never into
// more pixels than the picture has (a part drawn larger, as in a zoomed view, the painter enlarges). An
// offered picture and one written in reserved memory alike; each still shows as the picture it came from.
TEST_F(VideoViewTest, PicturesAreMadeIntoThePartThatShowsAndNoLarger) {
    const double s = ui::scale();
    const auto px = [&](double points) { return int(std::lround(points * s)); };
    ZoomingVideoDelegate zooming;
    struct Case {
        const char* what;
        Size view;
        ContentMode mode;
        double zoom; // 0: not in a scroll view
        // The size the picture is made into: the pixels its part covers when 0.
        int madeWidth, madeHeight;
    } cases[] = {
        // 160 x 90 filling 60 x 40: 135 of its columns show, reduced to the view's pixels.
        {"aspect fill, reduced", {60, 40}, ContentMode::ScaleAspectFill, 0, 0, 0},
        {"aspect fit, reduced", {60, 60}, ContentMode::ScaleAspectFit, 0, 0, 0},
        // Filling a square: only the middle 90 columns show, drawn larger than they came.
        {"aspect fill, a part drawn larger", {200, 200}, ContentMode::ScaleAspectFill, 0, 90, 90},
        // A little larger, still fewer pixels than the picture has: made at the view's pixels.
        {"aspect fill, a part drawn a little larger",
         {100, 100},
         ContentMode::ScaleAspectFill,
         0,
         px(100) * px(100) <= 160 * 90 ? 0 : 90,
         px(100) * px(100) <= 160 * 90 ? 0 : 90},
        // The call page's zoom: the view grows five times in its scroll view, 1000 points square.
        {"zoomed five times", {200, 200}, ContentMode::ScaleAspectFill, 5, 90, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<ScrollView> scroll;
        view->removeFromSuperview();
        view->setFrame(Rect({}, c.view));
        view->setContentMode(c.mode);
        if (c.zoom > 0) {
            scroll = add<ScrollView>(Rect({}, c.view));
            scroll->addSubview(view);
            zooming.zoomed = view.get();
            scroll->setDelegate(&zooming);
            scroll->setMaximumZoomScale(c.zoom);
            scroll->setZoomScale(c.zoom);
            ASSERT_EQ(view->bounds().size, (Size{c.view.width * c.zoom, c.view.height * c.zoom}));
        } else {
            root->addSubview(view);
        }
        show(ImageOrientation::Up); // drawn as the view is now: the next ones are made for it
        // The part of the picture inside the view, in pixels.
        const Rect r = view->displayedRect();
        const Size b = view->bounds().size;
        const int partWidth = px(std::min(r.x() + r.width(), b.width) - std::max(r.x(), 0.0));
        const int partHeight = px(std::min(r.y() + r.height(), b.height) - std::max(r.y(), 0.0));
        for (const bool reserved : {false, true}) {
            SCOPED_TRACE(reserved ? "reserved" : "offered");
            ASSERT_TRUE(waitFor([&] { return !view->hasPendingFrame(); }));
            const uint64_t before = view->framesDrawn();
            if (reserved) {
                uint8_t* bits = view->reserveFrame(picture.W, picture.H);
                ASSERT_NE(bits, nullptr);
                for (int row = 0; row < picture.H; ++row)
                    memcpy(bits + size_t(row) * picture.W * 4, &picture.bytes[size_t(row) * picture.Stride],
                           size_t(picture.W) * 4);
                ASSERT_TRUE(view->offerReservedFrame(ImageOrientation::Up));
            } else {
                ASSERT_TRUE(view->offerFrame(picture.bytes.data(), picture.W, picture.H, picture.Stride,
                                             ImageOrientation::Up));
            }
            ASSERT_TRUE(waitFor([&] { return view->framesDrawn() > before; }));
            const Size made = view->shownPictureSize();
            EXPECT_LE(made.width, partWidth) << "no wider than the part that shows";
            EXPECT_LE(made.height, partHeight) << "no higher than the part that shows";
            EXPECT_LE(made.width * made.height, picture.W * picture.H) << "no more pixels than the picture";
            EXPECT_EQ(made.width, c.madeWidth ? c.madeWidth : partWidth);
            EXPECT_EQ(made.height, c.madeHeight ? c.madeHeight : partHeight);
            EXPECT_EQ(view->imageSize(), (Size{double(picture.W), double(picture.H)}))
                << "the size it came in";
            if (c.mode == ContentMode::ScaleAspectFit) continue; // between bars: the quadrants lie inward
            for (const auto& [x, y, rgb] : {std::tuple{0.1, 0.1, unsigned(Red)},
                                            {0.9, 0.1, unsigned(Green)},
                                            {0.1, 0.9, unsigned(Blue)},
                                            {0.9, 0.9, unsigned(White)}})
                EXPECT_TRUE(near(at(x * b.width, y * b.height), rgb))
                    << std::hex << rgb << " at " << x << "," << y << ": " << at(x * b.width, y * b.height);
        }
        if (scroll) {
            scroll->setDelegate(nullptr);
            scroll->removeFromSuperview();
        }
    }
}

// A view that counts the times it is drawn.
struct CountingView : View {
    using View::View;
    int drawn = 0;
    void drawRect(GraphicsContext&, const Rect&) override { ++drawn; }
};

// What a widget repaints, from its paint events.
struct PaintedRegion : QObject {
    QRegion painted;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
        return false;
    }
};

// A new picture repaints the view's rectangle (and the pixel around it the scene adds), and there only
// what shows: what lies under the view on the page beneath it (as a call page lies over the screen it
// was started from) is not drawn, nor the rest of the window. A bar over the picture is drawn with each
// picture, unless it is kept as a picture of its own, which is made again when the bar changes.
TEST_F(VideoViewTest, ANewPictureRepaintsOnlyTheViewAndWhatLiesOverIt) {
    view->setFrame(Rect(20, 100, 200, 150));
    auto page = std::make_shared<View>(Rect(0, 0, 320, 568));
    page->setBackgroundColor(Color::white());
    auto under = std::make_shared<CountingView>(Rect(40, 130, 120, 60));
    page->addSubview(under);
    root->insertSubview(page, 0);
    auto aside = add<CountingView>(Rect(20, 420, 100, 40));
    QWidget* viewport = static_cast<QAbstractScrollArea*>(ut::hostWidget(*root))->viewport();
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "the bar kept as a picture" : "the bar drawn");
        auto bar = add<View>(Rect(20, 100, 200, 40));
        bar->setGradient({Color::white(0, 0.6), Color::white(0, 0)});
        auto onBar = std::make_shared<CountingView>(Rect(10, 5, 60, 30));
        bar->addSubview(onBar);
        auto clock = std::make_shared<Label>(Rect(80, 5, 100, 30));
        clock->setTextColor(Color::white());
        clock->setText("00:12");
        bar->addSubview(clock);
        bar->setShouldRasterize(kept);
        show(ImageOrientation::Up);
        PaintedRegion region;
        viewport->installEventFilter(&region);
        const int underDrawn = under->drawn, asideDrawn = aside->drawn, barDrawn = onBar->drawn;
        for (int i = 0; i < 3; ++i)
            show(ImageOrientation::Up);
        viewport->removeEventFilter(&region);
        EXPECT_FALSE(region.painted.isEmpty());
        EXPECT_TRUE(region.painted.subtracted(uitest::px(20, 100, 200, 150).adjusted(-1, -1, 1, 1)).isEmpty())
            << "repainted beyond the view: " << region.painted.boundingRect().x() << ","
            << region.painted.boundingRect().y() << " " << region.painted.boundingRect().width() << " x "
            << region.painted.boundingRect().height();
        EXPECT_EQ(under->drawn, underDrawn) << "the page's view under the picture";
        EXPECT_EQ(aside->drawn, asideDrawn) << "a view beside it";
        EXPECT_EQ(onBar->drawn - barDrawn, kept ? 0 : 3) << "the bar over it";
        // A changed bar is drawn again, once, and shows its change.
        clock->setText("00:13");
        show(ImageOrientation::Up);
        show(ImageOrientation::Up);
        EXPECT_EQ(onBar->drawn - barDrawn, kept ? 1 : 5);
        bar->removeFromSuperview();
    }
}

// A small picture over a large one, as a call's own camera over the other side's picture: its pictures
// draw nothing of the page under both, not even a view that reaches the pixel the scene repaints around
// the small one. Fitted into it, the small picture leaves black bars above and below.
TEST_F(VideoViewTest, APictureOverAnotherDrawsNothingOfThePageUnderBoth) {
    auto page = std::make_shared<View>(Rect(0, 0, 320, 568));
    page->setBackgroundColor(Color::white());
    // Up to the small picture's right and lower edges, under it and beside it on the page.
    auto touching = std::make_shared<CountingView>(Rect(150, 200, 70, 50));
    page->addSubview(touching);
    root->insertSubview(page, 0);
    view->setFrame(Rect(0, 0, 320, 400));
    auto small = add<VideoView>(Rect(120, 150, 100, 100));
    small->setContentMode(ContentMode::ScaleAspectFit);
    show(ImageOrientation::Up);
    ASSERT_TRUE(waitFor([&] { return !small->hasPendingFrame(); }));
    const int before = touching->drawn;
    for (int i = 0; i < 3; ++i) {
        const uint64_t drawn = small->framesDrawn();
        ASSERT_TRUE(small->offerFrame(picture.bytes.data(), picture.W, picture.H, picture.Stride,
                                      ImageOrientation::Up));
        ASSERT_TRUE(waitFor([&] { return small->framesDrawn() > drawn; }));
    }
    EXPECT_EQ(touching->drawn, before);
    // 160 x 90 fitted: 100 x 56 from 22 points down.
    const QImage shown = ut::grabHost(*root);
    const double s = scale();
    auto shownAt = [&](double x, double y) { return shown.pixel(int(x * s), int(y * s)) & 0xFFFFFFu; };
    EXPECT_TRUE(near(shownAt(125, 180), Red)) << std::hex << shownAt(125, 180);
    EXPECT_TRUE(near(shownAt(215, 225), White)) << std::hex << shownAt(215, 225);
    for (const double y : {152.0, 168.0, 232.0, 248.0})
        EXPECT_EQ(shownAt(170, y), 0u) << "a bar at " << y << ": " << std::hex << shownAt(170, y);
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
