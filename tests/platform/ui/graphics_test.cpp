/*
 * Checks drawing from single paths up to live views, mostly by reading pixels back and comparing
 * them with colours worked out from the geometry. The first tests paint on an offscreen Canvas and
 * then read its image; the font tests compare resolved families and text sizes. The view tests
 * hang views under the fixture's root and look at them by two routes, a snapshot and the window as
 * composited, where positions in points must be multiplied by scale() to find a pixel. Views
 * repaint through the event loop, so the redisplay test waits for a draw before it checks one. A
 * test that changes the scale or the test mode puts it back itself.
 */
#include <QFontInfo>
#include <QImage>

#include "platform/ui/FontsPrivate.h"
#include "platform/ui/ViewPrivate.h"

#include "platform/ui/Graphics.h"
#include "platform/ui/ShapeView.h"
#include "platform/ui/Ui.h"
#include "platform/ui/View.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/wait_until.h"

using namespace ui;
using uitest::UiTest;

namespace {

// Pixels of an offscreen drawing at scale 1 (one pixel per point).
class Canvas {
public:
    explicit Canvas(Size size = {40, 40}) : ctx_(size, 1) {}
    GraphicsContext& gc() { return ctx_.context(); }
    // Pixel (x, y) covers the points from x to x + 1 and from y to y + 1, so its centre lies half
    // a point further in than the numbers say.
    Color at(int x, int y) { return ctx_.image().pixel(x, y); }

private:
    ImageContext ctx_;
};

TEST(GraphicsTest, PathsOfLinesCurvesAndArcsFill) {
    Canvas c;
    Path p;
    // The circle spans 5 to 35 on both axes. (20, 8) is 12 from the centre and inside; (33, 33)
    // lies within that square but 18.4 from the centre, so contains() must follow the curve and
    // not the bounding box.
    p.addArc({20, 20}, 15, 0, 2 * M_PI);
    p.closeSubpath();
    c.gc().setFillColor(Color::red());
    c.gc().fillPath(p);
    EXPECT_EQ(c.at(20, 20), Color::red());
    EXPECT_EQ(c.at(36, 36).a, 0) << "the arc is round, the corner stays empty";
    EXPECT_TRUE(p.contains({20, 8}));
    EXPECT_FALSE(p.contains({33, 33}));

    Canvas q;
    Path curve;
    curve.moveTo({0, 40});
    // At x = 2 the curve has only climbed to about y = 32, so pixel (2, 10) is outside it while
    // (20, 30) is well under the arch.
    curve.quadTo({20, -40}, {40, 40}); // peaks at y = 0
    curve.moveTo({0, 0});
    // A second subpath with all its points in one place encloses no area, and must not disturb the
    // fill of the first.
    curve.curveTo({0, 0}, {0, 0}, {0, 0});
    q.gc().setFillColor(Color::blue());
    q.gc().fillPath(curve);
    EXPECT_EQ(q.at(20, 30), Color::blue());
    EXPECT_EQ(q.at(2, 10).a, 0);
}

TEST(GraphicsTest, StrokesHaveWidthsCapsJoinsAndDashes) {
    struct Case {
        LineCap cap;
        // Whether paint reaches beyond the line's end point, seen here at the start of the line.
        bool pastTheEnd;
    };
    for (const Case& k :
         {Case{LineCap::Butt, false}, Case{LineCap::Square, true}, Case{LineCap::Round, true}}) {
        Canvas c;
        c.gc().setStrokeColor(Color::black());
        c.gc().setLineWidth(8);
        c.gc().setLineCap(k.cap);
        // The stroke covers y from 16 to 24, so row 17 is fully inside and its alpha is exactly 1.
        // A butt cap stops at x = 10, while square and round caps add half the width and reach x =
        // 6, which covers pixel 7.
        c.gc().drawLine({10, 20}, {30, 20});
        EXPECT_EQ(c.at(20, 17).a, 1) << "eight points wide";
        EXPECT_EQ(c.at(7, 20).a > 0.5, k.pastTheEnd) << int(k.cap);
    }
    Canvas d;
    d.gc().setStrokeColor(Color::black());
    d.gc().setLineWidth(2);
    // With phase 0 the line is painted from 0 to 4, open from 4 to 8 and painted from 8 to 12.
    // Pixels 2, 6 and 10 each sit in the middle of one of these runs.
    d.gc().setLineDash(0, {4, 4});
    d.gc().drawLine({0, 10}, {40, 10});
    EXPECT_GT(d.at(2, 10).a, 0.9);
    EXPECT_LT(d.at(6, 10).a, 0.1) << "a gap";
    EXPECT_GT(d.at(10, 10).a, 0.9);

    Canvas j;
    j.gc().setStrokeColor(Color::black());
    j.gc().setLineWidth(10);
    j.gc().setLineJoin(LineJoin::Bevel);
    // The outer edges of this corner would meet about 9.7 points above the vertex, near y = 0.3,
    // while a bevel cuts the corner off near y = 7.4. Pixel (20, 3) lies between the two, so it is
    // painted only with the mitre.
    j.gc().strokePolyline({{5, 35}, {20, 10}, {35, 35}});
    const double bevel = j.at(20, 3).a;
    Canvas m;
    m.gc().setStrokeColor(Color::black());
    m.gc().setLineWidth(10);
    m.gc().setLineJoin(LineJoin::Miter);
    m.gc().strokePolyline({{5, 35}, {20, 10}, {35, 35}});
    EXPECT_LT(bevel, 0.1);
    EXPECT_GT(m.at(20, 3).a, 0.5) << "the mitre reaches the point";
}

TEST(GraphicsTest, ClippingToAPathHasSmoothEdges) {
    Canvas c;
    c.gc().clipToPath(Path::ellipse(Rect(0, 0, 40, 40)));
    c.gc().setFillColor(Color::green());
    c.gc().fillRect(Rect(0, 0, 40, 40));
    EXPECT_EQ(c.at(20, 20), Color::green());
    EXPECT_EQ(c.at(1, 1).a, 0);
    // Somewhere along the edge a pixel is partly covered.
    bool partial = false;
    // One partly covered pixel is enough, so the search ends at the first it finds.
    for (int x = 0; x < 20 && !partial; ++x) {
        // Takes the row just inside the upper edge at the column's centre. For x = 0 the
        // horizontal distance is 19.5, the root is 4.4 and cut to 4, so row 16 is read; there the
        // circle begins about 0.3 into the pixel.
        const double a = c.at(x, 20 - int(std::sqrt(400 - (20 - x - 0.5) * (20 - x - 0.5)))).a;
        partial = a > 0.05 && a < 0.95;
    }
    EXPECT_TRUE(partial);
}

TEST(GraphicsTest, ShadowsBlendModesAndGradients) {
    Canvas s;
    // The square covers 5 to 25 and its shadow 11 to 31, so pixel (28, 28) can only be painted by
    // the shadow. Its low red value tells the black shadow from the red square.
    s.gc().setShadow({6, 6}, 2, Color::black());
    s.gc().setFillColor(Color::red());
    s.gc().fillRect(Rect(5, 5, 20, 20));
    EXPECT_EQ(s.at(15, 15), Color::red());
    EXPECT_GT(s.at(28, 28).a, 0.3) << "the shadow falls down and right";
    EXPECT_LT(s.at(28, 28).r, 0.2);
    EXPECT_EQ(s.at(2, 2).a, 0);

    Canvas b;
    b.gc().setFillColor(Color::white());
    b.gc().fillRect(Rect(0, 0, 40, 40));
    b.gc().clearRect(Rect(0, 0, 10, 10));
    // The blend mode stays set until it is changed, so it has to follow the white fill.
    // Multiplying channel by channel, (1, 1, 1) times (1, 0, 0) gives pure red.
    b.gc().setBlendMode(BlendMode::Multiply);
    b.gc().setFillColor(Color(1, 0, 0));
    b.gc().fillRect(Rect(20, 20, 10, 10));
    // Clear erases what the shape covers: the fill colour is still red here, yet the ellipse must
    // leave transparent pixels.
    b.gc().setBlendMode(BlendMode::Clear);
    b.gc().fillEllipse(Rect(30, 0, 10, 10));
    EXPECT_EQ(b.at(5, 5).a, 0) << "cleared";
    EXPECT_EQ(b.at(25, 25), Color::red()) << "white times red";
    EXPECT_EQ(b.at(35, 5).a, 0);
    EXPECT_EQ(b.at(15, 15), Color::white());

    Canvas g;
    // White fades to black over 20 points. The centre of pixel (20, 39) is 19.5 points below the
    // middle, which leaves about 0.03 of the white.
    g.gc().drawRadialGradient({Color::white(), Color::black()}, {0, 1}, {20, 20}, 20, {20, 20});
    EXPECT_GT(g.at(20, 20).r, 0.9);
    EXPECT_LT(g.at(20, 39).r, 0.15);
    g.gc().save();
    g.gc().clipToRect(Rect(0, 0, 10, 40));
    // No stop positions are given, and the two colours are expected at the two end points. Row 1
    // is then about 96% red and row 38 about 96% blue.
    g.gc().drawLinearGradient({Color::red(), Color::blue()}, {}, {0, 0}, {0, 40});
    g.gc().restore();
    EXPECT_GT(g.at(5, 1).r, 0.9);
    EXPECT_GT(g.at(5, 38).b, 0.9);
    EXPECT_GT(g.at(30, 20).r, 0.3) << "the clip kept the right side";
}

TEST(GraphicsTest, ImageContextsKeepTheirScaleAndState) {
    // Ten by five points at scale 3 make 30 by 15 pixels. size() answers in points but pixel()
    // takes pixels, so pixel (3, 3) is point (1, 1).
    ImageContext ctx({10, 5}, 3);
    GraphicsContext& gc = ctx.context();
    gc.setFillColor(Color::blue());
    // The save holds both the blue colour and the origin. Were the translation to survive the
    // restore, the fill would start at pixel 15 and leave pixel (3, 3) empty.
    gc.save();
    gc.setFillColor(Color::red());
    gc.translate(5, 0);
    gc.restore();
    gc.fillRect(Rect(0, 0, 5, 5));
    gc.drawText("Hi", Rect(5, 0, 5, 5), Font::boldSystemFont(4), Color::black());
    const Image img = ctx.image();
    EXPECT_EQ(img.size(), (Size{10, 5}));
    EXPECT_EQ(img.scale(), 3);
    EXPECT_EQ(img.pixel(3, 3), Color::blue()) << "restore brought back blue and the origin";
    // Adds up the coverage of the right half only. The blue square ends at pixel 15, so whatever
    // is found from there on was put down by the text.
    double ink = 0;
    for (int x = 15; x < 30; ++x)
        for (int y = 0; y < 15; ++y)
            ink += img.pixel(x, y).a;
    EXPECT_GT(ink, 1) << "the text drew";
}

TEST(FontTest, ThePhonesFontNamesMapOntoTheShippedFonts) {
    // Stops the test here, because without these files each lookup below would fail with a
    // misleading substitute family.
    ASSERT_TRUE(shippedFontsLoaded()) << "install fonts-liberation2 (scripts/install-deps)";
    struct Case {
        Font font;
        const char* family;
        bool bold, italic;
    };
    // Weight and slant are read from the name's suffix: a light italic counts as italic and not
    // bold, and "BoldItalicMT" sets both.
    const Case cases[] = {
        {Font::systemFont(17), "Liberation Sans", false, false},
        {Font::boldSystemFont(12), "Liberation Sans", true, false},
        {Font::named("Helvetica-Bold", 14), "Liberation Sans", true, false},
        {Font::named("HelveticaNeue-LightItalic", 14), "Liberation Sans", false, true},
        {Font::named("Arial-BoldItalicMT", 14), "Liberation Sans", true, true},
        {Font::named("Courier", 14), "Liberation Mono", false, false},
        {Font::named("TimesNewRomanPSMT", 14), "Liberation Serif", false, false},
        {Font::named("Georgia-Bold", 14), "Liberation Serif", true, false},
    };
    for (const Case& c : cases) {
        // QFontInfo describes the font that was actually matched, whereas a QFont only repeats
        // what was asked for.
        const QFontInfo info(toQFont(c.font));
        EXPECT_EQ(info.family().toStdString(), c.family)
            << c.font.family << " is drawn with the shipped file";
        EXPECT_EQ(info.bold(), c.bold) << c.font.family;
        EXPECT_EQ(info.italic(), c.italic) << c.font.family;
    }
}

TEST(FontTest, TextMeasuresTheSameAtEveryScale) {
    // The scale is put back before the first expectation, and both sizes are taken while their own
    // scale is in force.
    const double before = scale();
    const Font f = Font::systemFont(17);
    const std::string text = "The quick brown fox jumps over the lazy dog";
    setScale(1);
    const Size one = measureText(text, f);
    const double line1 = f.lineHeight();
    setScale(2);
    const Size two = measureText(text, f);
    const double line2 = f.lineHeight();
    setScale(before);
    // Unhinted outlines scale linearly: the point sizes agree to a point after rounding up.
    EXPECT_NEAR(one.width, two.width, 1);
    EXPECT_NEAR(line1, line2, 0.6);
    // Liberation Sans keeps Helvetica's widths: this line is about 16 ems of 17 points.
    EXPECT_GT(one.width, 300);
    EXPECT_LT(one.width, 360);
}

using LayerTest = UiTest;

TEST_F(LayerTest, AClippedCircleHasSmoothEdgesOnScreenAndInSnapshots) {
    auto circle = add<View>(Rect(100, 100, 100, 100));
    circle->setCornerRadius(50);
    circle->setClipsToBounds(true);
    // Reaches 20 points past the circle's view on each side, so an edge that is not clipped would
    // show blue corners.
    auto fill = std::make_shared<View>(Rect(-20, -20, 140, 140));
    fill->setBackgroundColor(Color::rgb(0, 0, 255));
    circle->addSubview(fill); // only the subview draws: the clip must do the rounding
    const double s = scale();
    // Walks from the circle's leftmost point, (0, 50), to its top, (50, 0), in steps of about a
    // pixel or less. The origin is given in pixels, already scaled. Red is 0 in the blue fill and
    // 255 in the white root, so a value between 20 and 235 is a blend of both.
    auto edgeIsSmooth = [&](const QImage& img, QPointF origin) {
        int partial = 0;
        for (int i = 0; i < 100 * s; ++i) {
            // Along the circle's left-top quarter, around its edge.
            const double t = M_PI + (M_PI / 2) * i / (100 * s);
            const QPointF p = origin + QPointF((50 + 50 * std::cos(t)) * s, (50 + 50 * std::sin(t)) * s);
            const QColor c = img.pixelColor(int(p.x()), int(p.y()));
            if (c.red() > 20 && c.red() < 235) ++partial; // blue blended with the white root
        }
        return partial > 0;
    };
    const QImage screen = ut::grabHost(*root);
    EXPECT_TRUE(edgeIsSmooth(screen, QPointF(100 * s, 100 * s))) << "the window composites smooth corners";
    // Two points in from the view's corner is about 68 from the circle's centre, beyond the radius
    // of 50, so the root's white must show. The mask drops the alpha byte.
    EXPECT_EQ(QColor(screen.pixel(int(102 * s), int(102 * s))).rgb() & 0xFFFFFF, 0xFFFFFFu)
        << "the corner is clipped";
    const QImage shot = ut::grab(*root);
    EXPECT_TRUE(edgeIsSmooth(shot, QPointF(100 * s, 100 * s))) << "and so do snapshots";
    EXPECT_EQ(QColor(shot.pixel(int(150 * s), int(150 * s))).rgb() & 0xFFFFFF, 0x0000FFu);
}

TEST_F(LayerTest, ATranslucentViewAppearsInASnapshot) {
    auto box = add<View>(Rect(10, 10, 50, 50));
    box->setBackgroundColor(Color::rgb(255, 0, 0));
    auto child = std::make_shared<View>(Rect(10, 10, 10, 10));
    child->setBackgroundColor(Color::rgb(0, 255, 0));
    box->addSubview(child);
    box->setAlpha(0.5);
    // Taken from the box itself, with nothing behind it: the top byte holds the alpha, 0.5 * 255
    // or about 128, and the colour comes back as full red, not darkened by the alpha. The area
    // avoids the child, which covers 10 to 20.
    const unsigned alone = ut::averageColor(*box, Rect(30, 30, 10, 10));
    EXPECT_NEAR(int(alone >> 24), 128, 3) << "half there";
    EXPECT_EQ(alone & 0xFFFFFF, 0xFF0000u);
    EXPECT_NEAR(int(ut::averageColor(*box, Rect(12, 12, 6, 6)) >> 24), 128, 3)
        << "the subview inherits the alpha";
    // Over the white root: pink.
    const unsigned over = ut::averageColor(*root, Rect(40, 40, 10, 10));
    // Green is 0 in the box and 255 in the root, so half of each gives 128, while red is 255 in
    // both and stays so.
    EXPECT_NEAR(int((over >> 8) & 0xFF), 128, 3);
    EXPECT_EQ((over >> 16) & 0xFF, 255u);
}

TEST_F(LayerTest, AnchorPointsAndPerspectiveTurnAboutTheirPoint) {
    auto door = add<View>(Rect(100, 100, 100, 100));
    door->setBackgroundColor(Color::rgb(0, 0, 0));
    // The position is the parent's point where the anchor sits. It was the centre, (150, 150); now
    // the middle of the left edge lies there, so the frame runs from 150 to 250.
    door->setAnchorPoint({0, 0.5});
    EXPECT_EQ(door->frame(), Rect(150, 100, 100, 100)) << "the position stayed, so the frame moved";
    EXPECT_EQ(door->position(), (Point{150, 150}));
    // Half the width measured from the hinge puts the right edge at 150 + 100 * 0.5 = 200, and the
    // left edge does not move.
    door->setTransform(AffineTransform::makeScale(0.5, 1));
    EXPECT_NEAR(door->convertPoint(Point{100, 50}, root.get()).x, 200, 1e-6) << "scaled toward the hinge";
    EXPECT_NEAR(door->convertPoint(Point{0, 50}, root.get()).x, 150, 1e-6);
    door->setTransform({});
    // Swinging open about the hinge: the far edge comes nearer and grows.
    door->setTransform3D(Transform3D::makePerspective(500).rotate(-M_PI / 4, 0, 1, 0));
    const Point farTop = door->convertPoint(Point{100, 0}, root.get());
    const Point farBottom = door->convertPoint(Point{100, 100}, root.get());
    EXPECT_LT(farTop.x, 250);
    EXPECT_GT(farBottom.y - farTop.y, 100) << "perspective: the near edge is taller";
    EXPECT_NEAR(door->convertPoint(Point{0, 0}, root.get()).x, 150, 1e-6) << "the hinge stays";
}

TEST_F(LayerTest, AShapeDrawsItsStrokeUpToItsEndAndAnimatesIt) {
    auto ring = add<ShapeView>(Rect(100, 100, 100, 20));
    Path line;
    line.moveTo({0, 10});
    line.lineTo({100, 10});
    EXPECT_NEAR(line.length(), 100, 1e-9);
    ring->setPath(line);
    ring->setStrokeColor(Color::rgb(255, 0, 0));
    ring->setLineWidth(6);
    // Half of the 100 point line ends at x = 50. The stroke covers y from 7 to 13, so the first
    // sample is wholly painted and the second, from 60 to 90, wholly empty.
    ring->setStrokeEnd(0.5);
    EXPECT_EQ(uitest::rgbOf(ut::averageColor(*ring, Rect(10, 8, 30, 4))), 0xFF0000u);
    EXPECT_EQ(ut::averageColor(*ring, Rect(60, 8, 30, 4)) >> 24, 0u) << "the second half is not drawn yet";

    // The animation is to be watched on its way, so test mode is off for this stretch. The checks
    // up to the line that turns it on again are EXPECTs, so a failing one does not skip that line.
    setTestMode(false);
    View::animate(
        0.4, [&] { ring->setStrokeEnd(1); }, {}, AnimationOptions{AnimationCurve::Linear});
    // The property takes its final value at once; only the presentation value moves through the
    // steps between.
    EXPECT_EQ(ring->strokeEnd(), 1);
    // Going linearly from 0.5 to 1 in 0.4 seconds, 0.6 is passed after about 0.08 seconds, which
    // leaves time to see a value below 1.
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return ring->presentationStrokeEnd() > 0.6; }, 3000));
    EXPECT_LT(ring->presentationStrokeEnd(), 1) << "on its way";
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return ring->presentationStrokeEnd() == 1; }, 3000));
    setTestMode(true);
    EXPECT_EQ(uitest::rgbOf(ut::averageColor(*ring, Rect(60, 8, 30, 4))), 0xFF0000u);
}

// Draws a big red square, far larger than itself.
class Spilling : public View {
protected:
    void drawRect(GraphicsContext& gc, const Rect&) override {
        gc.setFillColor(Color::red());
        // In the root's coordinates this would reach from 50 to 250, so the samples at 60 to 90
        // and at 70 turn red if the drawing is not clipped to the view.
        gc.fillRect(Rect(-50, -50, 200, 200));
    }
};

TEST_F(LayerTest, AViewsOwnDrawingStaysInsideItsRectangle) {
    auto v = add<Spilling>(Rect(100, 100, 40, 40));
    EXPECT_EQ(uitest::rgbOf(ut::averageColor(*root, Rect(110, 110, 20, 20))), 0xFF0000u);
    EXPECT_EQ(uitest::rgbOf(ut::averageColor(*root, Rect(60, 60, 30, 30))), 0xFFFFFFu) << "snapshot";
    const QImage screen = ut::grabHost(*root);
    const double s = scale();
    EXPECT_EQ(QColor(screen.pixel(int(70 * s), int(70 * s))).rgb() & 0xFFFFFF, 0xFFFFFFu) << "screen";
    EXPECT_EQ(QColor(screen.pixel(int(120 * s), int(120 * s))).rgb() & 0xFFFFFF, 0xFF0000u);
}

} // namespace

namespace {

class RedisplayTest : public UiTest {};

// Records the rectangles it is asked to draw.
class RectRecorder : public View {
public:
    // In drawing order, so back() is the latest request; the test empties it before each new step.
    std::vector<Rect> asked;
    void drawRect(GraphicsContext& g, const Rect& r) override {
        asked.push_back(r);
        g.setFillColor(Color::blue());
        g.fillRect(r);
    }
};

} // namespace

TEST_F(RedisplayTest, ARectangleRedisplayDrawsOnlyThatRectangle) {
    auto v = std::make_shared<RectRecorder>();
    v->setFrame(Rect(10, 10, 300, 200));
    root->addSubview(v);
    ut::ensureShown(*v);
    // Waits for the first full draw, so that it is not taken for the answer to a partial request
    // below.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !v->asked.empty(); }));
    EXPECT_EQ(v->asked.back(), Rect(0, 0, 300, 200)) << "a view that never asked for a rectangle";

    const double s = ui::scale();
    // One rectangle lies inside, one runs past the right and bottom edges and is cut to 50 by 50,
    // and one has fractional edges that must grow outward to whole pixels.
    struct Row {
        Rect asked;
    } rows[] = {{Rect(10, 20, 30, 40)}, {Rect(250, 150, 80, 80)}, {Rect(0.5, 0.25, 10, 10)}};
    for (const auto& row : rows) {
        v->asked.clear();
        v->setNeedsDisplayInRect(row.asked);
        ASSERT_TRUE(zavrel::test::waitUntil([&] { return !v->asked.empty(); }));
        const Rect want = row.asked.intersection(Rect(0, 0, 300, 200));
        const Rect got = v->asked.back();
        // The rectangle out to whole pixels and the smoothing margin, inside the bounds: never the
        // whole view.
        EXPECT_LE(got.minX(), want.minX());
        EXPECT_LE(got.minY(), want.minY());
        EXPECT_GE(got.maxX(), want.maxX());
        EXPECT_GE(got.maxY(), want.maxY());
        // The allowance is four pixels along each axis, turned into points: 4 points at scale 1, 2
        // points at scale 2.
        EXPECT_LE(got.size.width, want.size.width + 4 / s);
        EXPECT_LE(got.size.height, want.size.height + 4 / s);
        EXPECT_GE(got.minX(), 0);
        EXPECT_GE(got.minY(), 0);
        EXPECT_LE(got.maxX(), 300);
        EXPECT_LE(got.maxY(), 200);
    }
    // The whole view when it asks for it again.
    v->asked.clear();
    v->setNeedsDisplay();
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !v->asked.empty(); }));
    EXPECT_EQ(v->asked.back(), Rect(0, 0, 300, 200));
}

TEST(GraphicsTest, AnImageContextDrawsIntoAnotherWithoutACopy) {
    ImageContext layer({20, 20}, 1);
    ImageContext target({20, 20}, 1);
    layer.context().setFillColor(Color::red());
    layer.context().fillRect({0, 0, 10, 10});
    layer.drawInto(target.context(), {0, 0, 20, 20});
    EXPECT_EQ(target.image().pixel(5, 5), Color::red());
    EXPECT_EQ(target.image().pixel(15, 15).a, 0.0);
    // What the layer draws next shows the next time: the pixels are the layer's own.
    layer.context().setFillColor(Color::green());
    layer.context().fillRect({10, 10, 10, 10});
    target.context().save();
    // The layer is drawn whole again, but the clip lets only its lower right quarter through,
    // where the new green lies.
    target.context().clipToRect({10, 10, 10, 10});
    layer.drawInto(target.context(), {0, 0, 20, 20});
    target.context().restore();
    EXPECT_EQ(target.image().pixel(15, 15), Color::green());
}
