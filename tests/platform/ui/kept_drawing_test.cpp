// Drawing that is kept or left out between frames: layers and large text kept as pictures, and
// backgrounds not filled where opaque views cover them, must look as if drawn in full every time.
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QWidget>
#include <functional>
#include <utility>

#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewPrivate.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace ui;
using uitest::UiTest;

namespace {

// Pixels whose channels differ by more than `tolerance`.
long differing(const QImage& a, const QImage& b, int tolerance = 0) {
    // Both are brought to one 32-bit format without premultiplied colour, so channels compare as
    // plain values whatever format each image came in.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    // Sizes that differ make every pixel of the first image count: a 10 by 10 image against a 10
    // by 11 one gives 100.
    if (x.size() != y.size()) return long(x.width()) * x.height();
    long n = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            // The widest of the four channel differences decides, so a pixel counts once. The
            // limit itself passes: with a tolerance of 32, a difference of 32 is accepted and 33
            // counts.
            if (std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))}) > tolerance)
                ++n;
        }
    return n;
}

// The window as the screen shows it, drawn again on an image of `density` pixels a pixel.
QImage hostAt(const View& root, double density) {
    QWidget* host = ut::hostWidget(root);
    // The image is sized in its own pixels, while the ratio set on it lets the widget draw in
    // window pixels: a host of 320 by 568 at density 2 fills 640 by 1136.
    QImage img(host->size() * density, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(density);
    // A new QImage holds undefined pixels; filled first, places the host leaves unpainted come out
    // black and the same on each run.
    img.fill(Qt::black);
    host->render(&img);
    img.setDevicePixelRatio(1);
    return img;
}

std::shared_ptr<Label> bigLabel(const std::string& text) {
    // The origin lies between pixels on purpose: 20.25 is still 40.5 at a scale of 2, so a kept
    // picture put down at a rounded place would differ from text drawn directly.
    auto label = std::make_shared<Label>(Rect(20.25, 40.5, 280, 60));
    label->setFont(Font::boldSystemFont(40)); // outlines at any scale of 2 and more
    label->setTextColor(Color::rgb(20, 60, 160));
    label->setText(text);
    return label;
}

using KeptDrawingTest = UiTest;

// Compares the window drawn at twice its density with a snapshot asked for at that size from the
// start. The window has scale() pixels a point, so density 2 matches 2 * scale(): at a scale of
// 1.5 both have 3 pixels a point. A picture kept at the window's own density and stretched would
// lose its fine edges here.
TEST_F(KeptDrawingTest, AHighDensityRenderDrawsLayersAndTextInItsOwnPixels) {
    // A rounded clipping tile (drawn offscreen as one layer) with a name strip, and large text.
    auto tile = add<View>(Rect(30.4, 150, 120, 120));
    tile->setBackgroundColor(Color::rgb(200, 40, 40));
    tile->setCornerRadius(12);
    tile->setClipsToBounds(true);
    auto strip = std::make_shared<Label>(Rect(0, 80, 120, 40));
    strip->setBackgroundColor(Color::rgb(40, 40, 40));
    strip->setTextColor(Color::white());
    strip->setText("Contact 123 with a long name");
    tile->addSubview(strip);
    root->addSubview(bigLabel("Kept"));
    // Runs the events queued by adding the views, so the snapshot and the window start from the
    // same settled state.
    QApplication::processEvents();
    const QImage snapshot = renderView(*root, 2 * scale());
    // Twice: the second render draws the kept pictures.
    for (int pass = 0; pass < 2; ++pass) {
        const QImage shown = hostAt(*root, 2);
        // The tolerance leaves room for slightly different edge blending, but not one pixel may go
        // beyond it.
        EXPECT_EQ(differing(shown, snapshot, 32), 0) << "pass " << pass;
    }
}

TEST_F(KeptDrawingTest, LargeTextFromItsPictureLooksAsDrawnAndFollowsChanges) {
    auto label = bigLabel("Before");
    root->addSubview(label);
    const QImage first = ut::grabHost(*root); // drawn directly
    // The result is dropped; the call matters for its effect. Without it the grab below would be
    // only the second, and would not show the picture being used again.
    ut::grabHost(*root);                      // the picture is made
    EXPECT_EQ(differing(ut::grabHost(*root), first), 0) << "the kept picture is the drawing";
    label->setText("After");
    const QImage changed = ut::grabHost(*root);
    // The reference comes from a fresh label that has never been drawn, so it has no earlier
    // picture to fall back on.
    label->removeFromSuperview();
    root->addSubview(bigLabel("After"));
    EXPECT_EQ(differing(changed, ut::grabHost(*root)), 0) << "a new text is drawn, not the old picture";
    // Guards the check above: two equal images would prove little if the window had still shown
    // the first text.
    EXPECT_GT(differing(changed, first), 0);
}

// Two twin bars over the same columns of colour, one kept as a picture: after each change made to both, the
// kept one looks as the one drawn directly.
TEST_F(KeptDrawingTest, AViewKeptAsAPictureLooksAsDrawnAndFollowsItsSubviews) {
    // Eight columns, 40 points each, span 320 points, from rgb(0, 200, 90) to rgb(210, 60, 90).
    // The colour changes only sideways, so both translucent bars, one above the other, have the
    // same colours showing through.
    for (int i = 0; i < 8; ++i)
        add<View>(Rect(40 * i, 60, 40, 300))->setBackgroundColor(Color::rgb(30 * i, 200 - 20 * i, 90));
    struct Bar {
        std::shared_ptr<View> bar, tile;
        std::shared_ptr<Label> label;
    };
    Bar twins[2];
    for (int k = 0; k < 2; ++k) {
        Bar& b = twins[k];
        // The twins differ only in their y, 70 and 190, and both lie within the columns, which run
        // from 60 to 360.
        b.bar = add<View>(Rect(10.5, 70 + 120 * k, 300, 100));
        b.bar->setBackgroundColor(Color::white(0.1, 0.3));
        b.bar->setGradient({Color::white(0, 0.6), Color::white(0, 0)});
        b.label = std::make_shared<Label>(Rect(10, 10, 200, 30));
        b.label->setTextColor(Color::white());
        b.label->setText("Caller 01002");
        b.tile = std::make_shared<View>(Rect(220, 20, 60, 60));
        b.tile->setBackgroundColor(Color::rgb(200, 30, 30));
        b.tile->setCornerRadius(8);
        b.bar->addSubview(b.label);
        b.bar->addSubview(b.tile);
        // Only the first twin is kept as a picture; the second is the reference.
        b.bar->setShouldRasterize(k == 0);
    }
    // Takes both bars from a single grab, so they are compared in the same state of the window.
    // The tolerance of 2 allows for rounding when a translucent picture is blended in one go
    // rather than piece by piece.
    auto expectTwins = [&](const char* after) {
        const QImage shown = ut::grabHost(*root);
        const QImage kept = shown.copy(uitest::px(10.5, 70, 300, 100));
        const QImage drawn = shown.copy(uitest::px(10.5, 190, 300, 100));
        EXPECT_EQ(differing(kept, drawn, 2), 0) << after;
    };
    expectTwins("shown");
    // Nothing changed since the grab before, so this is where a kept picture can be reused.
    expectTwins("drawn again from the picture");
    // The changes add up and their order matters: the tile hidden by the second is shown again by
    // the third, otherwise the fourth would colour a tile nobody sees.
    const std::pair<const char*, std::function<void(Bar&)>> changes[] = {
        {"new text", [](Bar& b) { b.label->setText("00:13"); }},
        {"a subview hidden", [](Bar& b) { b.tile->setHidden(true); }},
        {"a subview shown and moved",
         [](Bar& b) {
             b.tile->setHidden(false);
             b.tile->setFrame(Rect(150, 40, 60, 50));
         }},
        {"a subview's colour", [](Bar& b) { b.tile->setBackgroundColor(Color::rgb(30, 30, 200)); }},
        {"a subview added",
         [](Bar& b) {
             auto dot = std::make_shared<View>(Rect(5, 60, 20, 20));
             dot->setBackgroundColor(Color::white());
             b.bar->addSubview(dot);
         }},
        {"the bar's own colour", [](Bar& b) { b.bar->setBackgroundColor(Color::rgb(0, 0, 0, 0.5)); }},
    };
    for (const auto& [name, change] : changes) {
        // Both twins change before the grab; changing one alone would make them differ for the
        // wrong reason.
        for (Bar& b : twins)
            change(b);
        expectTwins(name);
    }
}

TEST_F(KeptDrawingTest, BackgroundsUnderOpaqueSubviewsLookAsIfFilled) {
    // Subviews at fractional points, opaque, translucent and faded: only the pixels an opaque one
    // fully covers are left to it.
    auto parent = add<View>(Rect(10, 10, 200, 200));
    parent->setBackgroundColor(Color::rgb(230, 20, 20));
    struct Case {
        Rect frame;
        Color colour;
        double alpha;
    };
    // The first starts at 10 + 5.3 = 15.3 in the window, so at a scale of 1 pixel column 15 is
    // only 70 percent covered and needs the red below. The second has a translucent colour, the
    // third an opaque colour in a faded view. The last reaches 210.25, past its parent's 200, and
    // is expected unclipped.
    const Case cases[] = {{Rect(5.3, 7.7, 60.2, 40.4), Color::rgb(20, 20, 230), 1},
                          {Rect(80, 10, 50, 50), Color::rgb(20, 230, 20, 0.5), 1},
                          {Rect(10, 80, 50.5, 50), Color::rgb(20, 230, 230), 0.5},
                          {Rect(150.25, 150.75, 60, 60), Color::rgb(230, 230, 20), 1}};
    for (const Case& c : cases) {
        auto v = std::make_shared<View>(c.frame);
        v->setBackgroundColor(c.colour);
        v->setAlpha(c.alpha);
        parent->addSubview(v);
    }
    const double s = scale();
    QImage expected(int(320 * s), int(568 * s), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::white);
    {
        // The inner block ends the painter before the image is read.
        QPainter p(&expected);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(s, s);
        p.fillRect(QRectF(10, 10, 200, 200), QColor(230, 20, 20));
        for (const Case& c : cases) {
            // Subview frames are relative to the parent at (10, 10), while the reference is
            // painted in window points.
            const Rect f = c.frame.offsetBy(10, 10);
            // Opacity multiplies the colour's own alpha, which for a view of one plain fill equals
            // fading the whole view.
            p.setOpacity(c.alpha);
            p.fillRect(QRectF(f.x(), f.y(), f.width(), f.height()),
                       QColor::fromRgbF(c.colour.r, c.colour.g, c.colour.b, c.colour.a));
        }
    }
    EXPECT_EQ(differing(ut::grab(*root), expected, 1), 0) << "snapshot";
    // The snapshot and the screen are checked apart, since either could leave out a fill on its
    // own.
    EXPECT_EQ(differing(ut::grabHost(*root), expected, 1), 0) << "screen";
}

TEST_F(KeptDrawingTest, TheWindowFillsWhatNoOpaqueViewCovers) {
    QApplication::processEvents();
    const QColor window = ut::hostWidget(*root)->palette().color(QPalette::Window);
    // With a clear root, only the window's own colour is left to fill the places no view covers.
    root->setBackgroundColor(Color::clear());
    auto half = add<View>(Rect(0, 0, 160, 568));
    half->setBackgroundColor(Color::rgb(20, 20, 230));
    const QImage shown = ut::grabHost(*root);
    const double s = scale();
    // Point 80 lies inside the left half and point 240 outside it; at a scale of 2 they are pixels
    // 160 and 480.
    EXPECT_EQ(QColor(shown.pixel(int(80 * s), int(300 * s))).rgb(), QColor(20, 20, 230).rgb());
    EXPECT_EQ(QColor(shown.pixel(int(240 * s), int(300 * s))).rgb(), window.rgb()) << "not left undrawn";
    // Widened, the view now covers point 240 too, so what is left unfilled has to be worked out
    // again from the new frame.
    half->setFrame(Rect(0, 0, 320, 568));
    EXPECT_EQ(QColor(ut::grabHost(*root).pixel(int(240 * s), int(300 * s))).rgb(), QColor(20, 20, 230).rgb());
}

} // namespace
