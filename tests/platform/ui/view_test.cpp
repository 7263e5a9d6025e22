/*
 * Builds small trees of views and checks two sides of each: the model, such as frame and alpha,
 * which changes at once, and what is drawn, read back as pixel frames, average colours or
 * presented alpha. Most tests hang their views on the root that the fixture shows with test mode
 * on; those about motion switch test mode off and wait for completions before switching it back.
 * Scale, test mode and the resources variable belong to the whole process, so a test that changes
 * one puts it back before it ends. Further tests cover transforms, colours, layout and mask
 * images, which need no shown root.
 */
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>

#include <cmath>

#include "platform/foundation/StringsTable.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/ViewPrivate.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/wait_until.h"

using namespace ui;
using uitest::rgbOf;
using uitest::UiTest;

namespace {

class ViewTest : public UiTest {};

TEST_F(ViewTest, SuperviewKeepsSubviewsAliveAndOrdered) {
    std::weak_ptr<View> weak;
    auto a = std::make_shared<View>(Rect(0, 0, 10, 10));
    auto b = std::make_shared<View>(Rect(0, 0, 10, 10));
    auto c = std::make_shared<View>(Rect(0, 0, 10, 10));
    {
        // The scope ends the only local owner, so afterwards the weak pointer tells whether the
        // superview alone keeps the view alive.
        auto tmp = std::make_shared<View>(Rect(0, 0, 5, 5));
        tmp->setTag(7);
        weak = tmp;
        a->addSubview(tmp);
    }
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ(a->viewWithTag(7), weak.lock().get());
    root->addSubview(a);
    root->addSubview(b);
    // Index 0 is the back: the order is now c, a, b. Bringing c to the front makes it a, b, c, and
    // putting b below a makes it b, a, c.
    root->insertSubview(c, 0);
    ASSERT_EQ(root->subviews().size(), 3u);
    EXPECT_EQ(root->subviews()[0], c);
    root->bringSubviewToFront(c.get());
    EXPECT_EQ(root->subviews().back(), c);
    root->insertSubviewBelow(b, a.get());
    EXPECT_EQ(root->subviews()[0], b);
    EXPECT_TRUE(weak.lock()->isDescendantOf(root.get()));

    a->removeFromSuperview();
    EXPECT_EQ(a->superview(), nullptr);
    // Two are left, c and b, which also shows that moving b did not list it twice.
    EXPECT_EQ(root->subviews().size(), 2u);
    a.reset();
    EXPECT_TRUE(weak.expired()); // the subview went with its last owner
}

TEST_F(ViewTest, FramesMapToWidgetPixelsAndConvertBetweenViews) {
    auto outer = add<View>(Rect(10, 20, 200, 100));
    auto inner = std::make_shared<View>(Rect(5, 6, 50, 40));
    outer->addSubview(inner);
    // The pixel frame is relative to the superview, so the outer view's offset of 10, 20 does not
    // appear in it.
    EXPECT_EQ(ut::pixelFrame(*inner), uitest::px(5, 6, 50, 40));
    // Each superview's origin is added on the way up: 1 + 5 + 10 = 16 and 2 + 6 + 20 = 28.
    EXPECT_EQ(inner->convertPoint(Point{1, 2}, root.get()), (Point{16, 28}));
    EXPECT_EQ(root->convertPoint(Point{16, 28}, inner.get()), (Point{1, 2}));
    // A null target stands for the top of the tree. The root lies at its origin, so the result is
    // 5 + 10 and 6 + 20.
    EXPECT_EQ(inner->convertRect(Rect(0, 0, 3, 3), nullptr), Rect(15, 26, 3, 3));
    // Moving the centre keeps the size: 100 - 50 / 2 = 75 and 50 - 40 / 2 = 30.
    inner->setCenter(Point{100, 50});
    EXPECT_EQ(inner->frame(), Rect(75, 30, 50, 40));
}

TEST_F(ViewTest, AutoresizingFollowsTheSuperview) {
    // The parent grows from 100 x 50 to 200 x 100, which leaves 100 points across and 50 down to
    // hand out. A single flexible part takes all of it, so a width of 80 becomes 180. Two flexible
    // margins of 10 share it equally, so the left one becomes 10 + 50 = 60. Along an axis with
    // nothing flexible, position and size stay.
    struct Case {
        unsigned mask;
        Rect expected;
    } cases[] = {
        {AutoresizingNone, Rect(10, 10, 80, 30)},
        {FlexibleWidth, Rect(10, 10, 180, 30)},
        {FlexibleLeftMargin, Rect(110, 10, 80, 30)},
        {FlexibleWidth | FlexibleHeight, Rect(10, 10, 180, 80)},
        {FlexibleLeftMargin | FlexibleRightMargin, Rect(60, 10, 80, 30)},
        {FlexibleTopMargin, Rect(10, 60, 80, 30)},
    };
    for (const auto& c : cases) {
        auto parent = std::make_shared<View>(Rect(0, 0, 100, 50));
        auto child = std::make_shared<View>(Rect(10, 10, 80, 30));
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        parent->setFrame(Rect(0, 0, 200, 100));
        EXPECT_EQ(child->frame(), c.expected) << "mask " << c.mask;
    }
}

// Leaves its superview as soon as it lands in a window.
class LeavesOnArrival : public View {
public:
    // Removing itself here changes the superview's list of subviews in the middle of the
    // notification. The condition keeps a call that finds no window or no superview from removing
    // again.
    void didMoveToWindow() override {
        View::didMoveToWindow();
        if (window() && superview()) removeFromSuperview();
    }
};

// Two leavers stand side by side on purpose: a walk by index over the live list would step past
// the second once the first had gone. The parent is their only owner after the inner scope, so
// leaving it must also free them.
TEST_F(ViewTest, SubviewsMayLeaveWhileTheyAreToldOfTheirWindow) {
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 568));
    auto parent = std::make_shared<View>(Rect(0, 0, 100, 100));
    std::weak_ptr<View> first, second;
    {
        auto a = std::make_shared<LeavesOnArrival>();
        auto b = std::make_shared<LeavesOnArrival>();
        first = a;
        second = b;
        parent->addSubview(a);
        parent->addSubview(b);
    }
    auto stays = std::make_shared<View>(Rect(0, 0, 10, 10));
    parent->addSubview(stays);
    window->addSubview(parent); // each subview hears of the window, even when one before it left
    ASSERT_EQ(parent->subviews().size(), 1u);
    EXPECT_EQ(parent->subviews()[0], stays);
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(second.expired());
    EXPECT_EQ(stays->window(), window.get());
}

TEST_F(ViewTest, HitTestSkipsHiddenTransparentAndInertViews) {
    auto back = add<View>(Rect(0, 0, 100, 100));
    auto front = add<View>(Rect(0, 0, 100, 100));
    // Both views cover the point; the one added last lies on top and wins. Below, each property is
    // put back before the next is tried, so each is seen to let the touch through by itself.
    EXPECT_EQ(root->hitTest(Point{50, 50}), front.get());
    front->setHidden(true);
    EXPECT_EQ(root->hitTest(Point{50, 50}), back.get());
    front->setHidden(false);
    front->setAlpha(0);
    EXPECT_EQ(root->hitTest(Point{50, 50}), back.get());
    front->setAlpha(1);
    front->setUserInteractionEnabled(false);
    EXPECT_EQ(root->hitTest(Point{50, 50}), back.get());
    // Outside both boxes the root itself is hit; at x = 400, beyond its width of 320, nothing is.
    EXPECT_EQ(root->hitTest(Point{150, 150}), root.get());
    EXPECT_EQ(root->hitTest(Point{400, 10}), nullptr);
}

TEST_F(ViewTest, DrawsBackgroundCornersBorderAndGradient) {
    auto box = add<View>(Rect(10, 10, 100, 60));
    box->setBackgroundColor(Color::rgb(255, 0, 0));
    EXPECT_EQ(rgbOf(ut::averageColor(*box, Rect(40, 20, 10, 10))), 0xFF0000u);

    box->setCornerRadius(20);
    // The top byte is the alpha. With a radius of 20 the corner circle is centred on 20, 20, and
    // even the sample's inner corner at 2, 2 is about 25.5 away, so the whole sample lies outside
    // the curve.
    EXPECT_EQ(ut::averageColor(*box, Rect(0, 0, 2, 2)) >> 24, 0u) << "the corner is cut away";

    box->setBorderWidth(4);
    box->setBorderColor(Color::rgb(0, 0, 255));
    // The sample covers the top 3 points at the middle of the edge, so the 4 point border must be
    // drawn inside the bounds.
    EXPECT_EQ(rgbOf(ut::averageColor(*box, Rect(49, 0, 2, 3))), 0x0000FFu);

    auto grad = add<View>(Rect(150, 10, 50, 100));
    grad->setGradient({Color::rgb(0, 0, 0), Color::rgb(255, 255, 255)});
    // The first colour is at the top. A band of 5 points in 100 averages about 2.5% of the way,
    // near 6 of 255, so the limits of 30 and 225 leave room for rounding.
    const unsigned top = ut::averageColor(*grad, Rect(0, 0, 50, 5));
    const unsigned bottom = ut::averageColor(*grad, Rect(0, 95, 50, 5));
    EXPECT_LT(top & 0xFF, 30u);
    EXPECT_GT(bottom & 0xFF, 225u);
}

TEST_F(ViewTest, AlphaBlendsAndShadowFallsOnTheSuperview) {
    auto box = add<View>(Rect(50, 50, 100, 100));
    box->setBackgroundColor(Color::black());
    box->setAlpha(0.5);
    // Half black over the white root gives about 128. The result is grey, so the lowest byte is
    // enough to compare.
    const unsigned mid = rgbOf(ut::averageColor(*root, Rect(90, 90, 10, 10))) & 0xFF;
    EXPECT_NEAR(double(mid), 128, 10);

    box->setAlpha(1);
    // The sample starts 2 points beyond the box's right edge at 150, so it is read from the root:
    // white at first, then darkened by the shadow.
    const unsigned before = rgbOf(ut::averageColor(*root, Rect(152, 100, 3, 3))) & 0xFF;
    box->setShadow(Color::black(), 0.8, Size{4, 4}, 4);
    const unsigned after = rgbOf(ut::averageColor(*root, Rect(152, 100, 3, 3))) & 0xFF;
    EXPECT_EQ(before, 255u);
    EXPECT_LT(after, 230u);
}

TEST_F(ViewTest, AnimationsFinishAtOnceInTestMode) {
    auto box = add<View>(Rect(0, 0, 10, 10));
    bool done = false, finished = false;
    // In test mode the end values are in place and the completion has run before this call
    // returns, so the checks follow without turning the event loop.
    View::animate(
        0.3,
        [&] {
            box->setFrame(Rect(100, 100, 20, 20));
            box->setAlpha(0.2);
        },
        [&](bool f) {
            done = true;
            finished = f;
        });
    EXPECT_TRUE(done);
    EXPECT_TRUE(finished);
    EXPECT_EQ(ut::pixelFrame(*box), uitest::px(100, 100, 20, 20));
    EXPECT_DOUBLE_EQ(box->alpha(), 0.2);
}

TEST_F(ViewTest, AnimationsInterpolateOutsideTestMode) {
    auto box = add<View>(Rect(0, 0, 10, 10));
    // With test mode off the animation takes real time, and the event loop has to turn for it to
    // advance.
    setTestMode(false);
    bool done = false;
    View::animate(
        0.3, [&] { box->setFrame(Rect(200, 0, 10, 10)); }, [&](bool) { done = true; },
        AnimationOptions{AnimationCurve::Linear});
    // The model is at the end at once; the drawing gets there over time.
    EXPECT_EQ(box->frame().x(), 200);
    EXPECT_FALSE(done);
    // At a constant speed 200 points take 0.3 seconds, so at scale 1 the drawing passes 20 pixels
    // after about 0.03 seconds, long before the end.
    zavrel::test::waitUntil([&] { return ut::pixelFrame(*box).x() > 20; }, 2000);
    const int midway = ut::pixelFrame(*box).x();
    EXPECT_GT(midway, 0);
    // The completion writes to a local by reference, so the test waits for it before that local
    // goes out of scope.
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return done; }, 3000));
    setTestMode(true);
    EXPECT_EQ(ut::pixelFrame(*box).x(), int(200 * scale()));
    EXPECT_LT(midway, 200);
}

TEST_F(ViewTest, ANewAnimationOfAPropertyReplacesTheRunningOne) {
    auto box = add<View>(Rect(0, 0, 10, 10));
    setTestMode(false);
    int completions = 0;
    // The long animation towards 0 is still running when the short one takes over the same
    // property. Both completions are awaited, since the replaced animation has to report its end
    // too.
    View::animate(
        1.0, [&] { box->setAlpha(0); }, [&](bool) { ++completions; });
    View::animate(
        0.05, [&] { box->setAlpha(0.5); }, [&](bool) { ++completions; });
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return completions == 2; }, 3000));
    setTestMode(true);
    // This is the alpha as drawn. It must rest at the second target, with nothing of the first
    // animation still pulling it towards 0.
    EXPECT_DOUBLE_EQ(box->d()->presAlpha, 0.5);
}

TEST_F(ViewTest, ARepeatingAnimationEndsWithItsViewOrWhenReplaced) {
    setTestMode(false);
    auto pulse = add<View>(Rect(0, 0, 10, 10));
    View::animate(
        0.2, [&] { pulse->setAlpha(0.1); }, {}, AnimationOptions{AnimationCurve::Linear, 0, true, true});
    EXPECT_TRUE(View::areAnimationsRunning());
    // The lambda holds only a reference to the pointer, so leaving the root and resetting the
    // pointer drop the view's owners in this test. The animation must not keep the view alive.
    pulse->removeFromSuperview();
    pulse.reset();
    EXPECT_FALSE(View::areAnimationsRunning()) << "nothing left to move: it does not run for ever";

    auto again = add<View>(Rect(0, 0, 10, 10));
    View::animate(
        0.2, [&] { again->setAlpha(0.1); }, {}, AnimationOptions{AnimationCurve::Linear, 0, true, true});
    bool done = false;
    // A single run on the same property takes the place of the repeating one. Once it is done,
    // anything still running could only be the animation it should have replaced.
    View::animate(
        0.05, [&] { again->setAlpha(1); }, [&](bool) { done = true; });
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return done; }, 3000));
    EXPECT_FALSE(View::areAnimationsRunning()) << "the repeating one was replaced and ended";
    setTestMode(true);
}

TEST_F(ViewTest, CurvesAndDelaysShapeTheMotion) {
    auto linear = add<View>(Rect(0, 0, 10, 10));
    auto easeIn = add<View>(Rect(0, 20, 10, 10));
    auto delayed = add<View>(Rect(0, 40, 10, 10));
    setTestMode(false);
    int done = 0;
    View::animate(
        0.4, [&] { linear->setFrame(Rect(200, 0, 10, 10)); }, [&](bool) { ++done; },
        AnimationOptions{AnimationCurve::Linear});
    View::animate(
        0.4, [&] { easeIn->setFrame(Rect(200, 20, 10, 10)); }, [&](bool) { ++done; },
        AnimationOptions{AnimationCurve::EaseIn});
    View::animate(
        0.2, [&] { delayed->setAlpha(0); }, [&](bool) { ++done; },
        AnimationOptions{AnimationCurve::Linear, 0.3});
    // The linear view reaches 60 of its 200 points after about 0.12 of 0.4 seconds. The curves are
    // then well apart, and the delay of 0.3 seconds has not yet passed.
    zavrel::test::waitUntil([&] { return ut::pixelFrame(*linear).x() > 60 * scale(); }, 2000);
    // Easing in starts slower than a constant speed; the delayed one has not begun.
    EXPECT_LT(ut::pixelFrame(*easeIn).x(), ut::pixelFrame(*linear).x());
    EXPECT_DOUBLE_EQ(delayed->d()->presAlpha, 1.0);
    EXPECT_DOUBLE_EQ(delayed->alpha(), 0.0) << "the model is already at the end";
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return done == 3; }, 3000));
    setTestMode(true);
    EXPECT_DOUBLE_EQ(delayed->d()->presAlpha, 0.0);
}

TEST_F(ViewTest, NamedImagesComeFromTheResourcesPreferringDoubleSize) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("images");
    // Both dot files measure 4 x 4 points, so only colour and scale tell which was read: red for
    // the single size, blue for the double.
    Image::filled({4, 4}, Color::red()).save(dir.filePath("images/dot.png").toStdString());
    Image::filled({4, 4}, Color::blue(), 2).save(dir.filePath("images/dot@2x.png").toStdString());
    Image::filled({3, 3}, Color::green()).save(dir.filePath("images/plain.png").toStdString());
    // The value is copied because a later setenv may invalidate the pointer from getenv, and null
    // is handled first because a std::string cannot be built from it.
    const std::string old = std::getenv("ZAVREL_RESOURCES") ? std::getenv("ZAVREL_RESOURCES") : "";
    setenv("ZAVREL_RESOURCES", dir.path().toUtf8().constData(), 1);
    const Image dot = Image::named("dot");
    // A name works with its extension or without: this image and the one asked for next as plain
    // come from the same file.
    const Image plain = Image::named("plain.png");
    // Decoded once: asked again, the same pixels; a file changed since is read again.
    const Image again = Image::named("plain");
    const std::string plainPath = dir.filePath("images/plain.png").toStdString();
    const auto written = std::filesystem::last_write_time(plainPath);
    // The new picture differs in size and colour, so pixels kept from the first reading could not
    // pass for it.
    Image::filled({5, 5}, Color::red()).save(plainPath);
    // A change as a person makes it, later than the file's time's grain.
    std::filesystem::last_write_time(plainPath, written + std::chrono::seconds(10));
    const Image changed = Image::named("plain.png");
    setenv("ZAVREL_RESOURCES", old.c_str(), 1);
    EXPECT_EQ(dot.scale(), 2);
    EXPECT_EQ(dot.size(), (Size{4, 4}));
    EXPECT_EQ(dot.pixel(0, 0), Color::blue());
    EXPECT_EQ(plain.size(), (Size{3, 3}));
    EXPECT_TRUE(again == plain);
    EXPECT_EQ(changed.size(), (Size{5, 5}));
    EXPECT_EQ(changed.pixel(0, 0), Color::red());
    EXPECT_TRUE(Image::named("").isNull());
}

// Counts layout and drawing passes. It paints only the left half of its rectangle, so a test can
// tell painted pixels from those left clear.
class CountingView : public View {
public:
    using View::View;
    int layouts = 0;
    int draws = 0;
    void layoutSubviews() override { ++layouts; }

protected:
    void drawRect(GraphicsContext& gc, const Rect& r) override {
        ++draws;
        gc.setFillColor(Color::rgb(0, 255, 0));
        gc.fillRect(Rect(0, 0, r.width() / 2, r.height()));
    }
};

TEST_F(ViewTest, LayoutRunsOnceOnTheNextTurnAndDrawRectPaints) {
    auto v = add<CountingView>(Rect(0, 0, 40, 40));
    // Adding the view may itself ask for a layout, so pending events are run first and the count
    // starts from rest.
    QApplication::processEvents();
    const int base = v->layouts;
    v->setNeedsLayout();
    v->setNeedsLayout();
    // Asking only marks the view. The two requests are then served by one layout pass when events
    // are processed.
    EXPECT_EQ(v->layouts, base);
    QApplication::processEvents();
    EXPECT_EQ(v->layouts, base + 1);
    EXPECT_EQ(rgbOf(ut::averageColor(*v, Rect(5, 5, 10, 10))), 0x00FF00u);
    EXPECT_GT(v->draws, 0);
    // Of 40 points the left 20 are filled, so a sample from 25 to 35 has an alpha of 0.
    EXPECT_EQ(ut::averageColor(*v, Rect(25, 5, 10, 10)) >> 24, 0u) << "the rest stays clear";
}

TEST_F(ViewTest, SnapshotWritesAPngAtTheRequestedScale) {
    QTemporaryDir dir;
    auto v = add<View>(Rect(0, 0, 60, 30));
    v->setBackgroundColor(Color::rgb(0, 0, 255));
    const std::string p1 = dir.filePath("one.png").toStdString();
    const std::string p2 = dir.filePath("two.png").toStdString();
    ASSERT_TRUE(snapshot(*v, p1));
    ASSERT_TRUE(snapshot(*v, p2, 2));
    QImage a(QString::fromStdString(p1)), b(QString::fromStdString(p2));
    // Without a scale argument the snapshot uses the one in force; with 2 it is 120 x 60 pixels
    // whatever that scale is.
    EXPECT_EQ(a.size(), QSize(int(60 * scale()), int(30 * scale())));
    EXPECT_EQ(b.size(), QSize(120, 60));
    EXPECT_EQ(b.pixel(60, 30) & 0xFFFFFF, 0x0000FFu);
    // A path in a directory that does not exist makes the snapshot return false.
    EXPECT_FALSE(snapshot(*v, dir.filePath("missing/dir/x.png").toStdString()));
}

TEST_F(ViewTest, LocalisedTextsComeFromTheResourcesTable) {
    QTemporaryDir dir;
    // The stream is a temporary, closed at the end of this statement, so the table is complete on
    // disk before it is read.
    std::ofstream(dir.filePath("Localizable.strings").toStdString()) << "\"Hello\" = \"Hallo\";\n";
    const std::string old = std::getenv("ZAVREL_RESOURCES") ? std::getenv("ZAVREL_RESOURCES") : "";
    setenv("ZAVREL_RESOURCES", dir.path().toUtf8().constData(), 1);
    zavrel::foundation::reloadStringTables();
    EXPECT_EQ(localized("Hello"), "Hallo");
    // A key with no entry comes back as its own text.
    EXPECT_EQ(localized("Not there"), "Not there");
    setenv("ZAVREL_RESOURCES", old.c_str(), 1);
    // Without this second reload the test table would stay in use for later tests. That Hello is
    // English again shows the old entries were replaced, not merged.
    zavrel::foundation::reloadStringTables();
    EXPECT_EQ(localized("Cancel"), "Cancel") << "the shipped table keeps English keys";
    EXPECT_EQ(localized("Hello"), "Hello");
}

TEST_F(ViewTest, ScaleTwoDoublesPixelsButNotPoints) {
    const double before = scale();
    setScale(2);
    auto v = std::make_shared<View>(Rect(3, 4, 50, 20));
    root->addSubview(v);
    EXPECT_EQ(ut::pixelFrame(*v), QRect(6, 8, 100, 40));
    EXPECT_EQ(v->frame(), Rect(3, 4, 50, 20));
    // The scale is shared by every view in the process, so it must be put back for the tests that
    // follow.
    setScale(before);
}

TEST_F(ViewTest, ARotatedBoxTurnsItsLabelAndTouchArea) {
    auto bar = add<View>(Rect(100, 100, 100, 20));
    bar->setBackgroundColor(Color::rgb(255, 0, 0));
    auto child = std::make_shared<View>(Rect(0, 0, 10, 10));
    child->setBackgroundColor(Color::rgb(0, 0, 255));
    bar->addSubview(child);
    bar->setTransform(AffineTransform::makeRotation(M_PI / 2));
    EXPECT_EQ(bar->frame(), Rect(100, 100, 100, 20)) << "the frame stays untransformed";
    // The turn is about the centre at 150, 110: the 100 x 20 box becomes 20 x 100, from 150 - 10 =
    // 140 across and 110 - 50 = 60 down.
    EXPECT_EQ(ut::pixelFrame(*bar), uitest::px(140, 60, 20, 100));
    // Drawn upright now: red along the vertical, nothing to the sides.
    EXPECT_EQ(rgbOf(ut::averageColor(*root, Rect(145, 75, 10, 80))), 0xFF0000u);
    EXPECT_EQ(rgbOf(ut::averageColor(*root, Rect(105, 105, 20, 10))), 0xFFFFFFu);
    // The subview turns with it: its corner went from the top left to the top right.
    const Point corner = child->convertPoint(Point{}, root.get());
    // The corner lies 50 left of and 10 above the centre. A quarter turn clockwise takes that to
    // 10 right and 50 above, which is 160, 60.
    EXPECT_NEAR(corner.x, 160, 1e-6);
    EXPECT_NEAR(corner.y, 60, 1e-6);
    EXPECT_EQ(rgbOf(ut::averageColor(*root, Rect(151, 61, 8, 8))), 0x0000FFu);
    EXPECT_EQ(rgbOf(ut::averageColor(*root, Rect(101, 101, 8, 8))), 0xFFFFFFu) << "nothing left behind";

    Point seen{-1, -1};
    // The lambda refers to the pointer instead of copying it: a copy held by the bar's own
    // recognizer would keep the bar alive in a cycle.
    bar->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(
        [&](GestureRecognizer& g) { seen = g.locationInView(bar.get()); }));
    ut::tap(*root, Point{150, 150});
    // The tap is 40 below the centre on the screen. Turned back, that is 40 to the right along the
    // bar, so 50 + 40 = 90 across and 10 down.
    EXPECT_NEAR(seen.x, 90, 1e-6) << "the turned area takes the touch, in the bar's own coordinates";
    EXPECT_NEAR(seen.y, 10, 1e-6);

    // Setting a scale replaces the rotation. Twice the size about the same centre gives 200 x 40
    // from 150 - 100 = 50 and 110 - 20 = 90.
    bar->setTransformScale(2);
    EXPECT_EQ(ut::pixelFrame(*bar), uitest::px(50, 90, 200, 40));
    EXPECT_DOUBLE_EQ(bar->transformScale(), 2);
    EXPECT_EQ(child->convertRect(child->bounds(), root.get()), Rect(50, 90, 20, 20))
        << "the label grows with it";
    bar->setTransform(AffineTransform::identity().translate(10, 0));
    EXPECT_EQ(ut::pixelFrame(*bar), uitest::px(110, 100, 100, 20));
    bar->setTransform({});
    EXPECT_EQ(ut::pixelFrame(*child), uitest::px(0, 0, 10, 10));
}

TEST(GeometryTest, TransformsComposeLikeThePhones) {
    const AffineTransform r = AffineTransform::makeRotation(M_PI / 2);
    const Point p = r.apply(Point{1, 0});
    // Compared with a tolerance because the cosine of M_PI / 2 is not exactly zero in floating
    // point.
    EXPECT_NEAR(p.x, 0, 1e-9);
    EXPECT_NEAR(p.y, 1, 1e-9);
    // Scale first, then translate.
    const AffineTransform t = AffineTransform::makeTranslation(5, 0).scale(2, 2);
    // 1, 1 is doubled to 2, 2 and then moved to 7, 2; the other order would give 12, 2.
    EXPECT_EQ(t.apply(Point{1, 1}), (Point{7, 2}));
    // With concat the transform it is called on applies first: 1, 1 becomes 2, 3 and then 3, 4.
    // The other order would give 4, 6.
    EXPECT_EQ(
        AffineTransform::makeScale(2, 3).concat(AffineTransform::makeTranslation(1, 1)).apply(Point{1, 1}),
        (Point{3, 4}));
    EXPECT_TRUE(AffineTransform::identity().isIdentity());
}

TEST(ColorTest, ParsesHexAndRejectsMalformed) {
    // Six digits mean an opaque colour. With eight, alpha is written last, although argb() returns
    // it in the top byte, and the leading # may be left out. Malformed text gives the clear
    // colour.
    EXPECT_EQ(Color::fromHex("#FF8000").argb(), 0xFFFF8000u);
    EXPECT_EQ(Color::fromHex("00000080").argb() >> 24, 0x80u);
    for (const char* bad : {"", "#12", "#GGGGGG", "1234567"})
        EXPECT_TRUE(Color::fromHex(bad).isClear()) << bad;
}

} // namespace

#include "platform/ui/Layout.h"

namespace {

TEST(LayoutTest, ColumnsAndRowsShareTheSpaceOnce) {
    auto screen = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 568));
    auto title = std::make_shared<ui::View>(), call = std::make_shared<ui::View>(),
         cancel = std::make_shared<ui::View>();
    auto table = std::make_shared<ui::View>(), footer = std::make_shared<ui::View>(),
         badge = std::make_shared<ui::View>();
    for (auto& v : {title, call, cancel, table, footer, badge})
        screen->addSubview(v);
    namespace layout = ui::layout;
    // The margins run top, left, bottom, right. A fixed part takes its size along the axis and,
    // optionally, a size across it, within which it is centred; a flexible part takes a share by
    // weight, 1 unless given. A row counts as one part of the column, and its own parts are placed
    // within its 44 points.
    layout::column()
        .margins({20, 10, 20, 10})
        .spacing(8)
        .fixed(title, 30)
        .fixed(layout::row().spacing(10).flexible(call).flexible(cancel, 2).fixed(badge, 40, 20), 44)
        .flexible(table)
        .fixed(footer, 40, 100)
        .apply(screen->bounds());
    EXPECT_EQ(title->frame(), ui::Rect(10, 20, 300, 30));
    // 300 across less 40 for the badge and two gaps of 10, shared one to two: 80 and 160.
    EXPECT_EQ(call->frame(), ui::Rect(10, 58, 80, 44));
    EXPECT_EQ(cancel->frame(), ui::Rect(100, 58, 160, 44));
    EXPECT_EQ(badge->frame(), ui::Rect(270, 70, 40, 20)) << "centred across the row";
    // The table takes what is left: 568 - 40 of margins - 30 - 44 - 40 - 3 gaps of 8.
    EXPECT_EQ(table->frame(), ui::Rect(10, 110, 300, 390));
    // The footer is 100 wide, centred in 300: 10 + 100 = 110. It ends at 548, which leaves the
    // bottom margin of 20.
    EXPECT_EQ(footer->frame(), ui::Rect(110, 508, 100, 40));

    // Too little room: flexible parts shrink to nothing, fixed ones keep their size.
    layout::column().fixed(title, 30).flexible(table).fixed(footer, 40).apply(ui::Rect(0, 0, 100, 50));
    EXPECT_EQ(table->frame().height(), 0);
    // The fixed parts need 70 points where there are 50, so the footer runs 20 past the end of the
    // rectangle and is not squeezed.
    EXPECT_EQ(footer->frame(), ui::Rect(0, 30, 100, 40));
}

// A clipping layer's mask, kept between frames and applied only where it is not opaque, leaves every
// pixel exactly as a destination-in composite of a freshly drawn mask does: for outlines at whole and
// fractional positions, scaled, with a hole, and again once kept.
TEST(MaskImageTest, MatchesADestinationInCompositeOfAFreshMask) {
    auto sample = [](QSize size) {
        QImage img(size, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                // Alpha changes from pixel to pixel, so a rounding difference in the masking shows
                // at many levels. The colours are premultiplied because this image format stores
                // them so.
                const int a = (x * 7 + y * 13) % 256;
                img.setPixel(x, y, qPremultiply(qRgba((x * 31) % 256, (y * 17) % 256, (x + y) % 256, a)));
            }
        return img;
    };
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, 72, 72), 7, 7);
    QPainterPath ring;
    ring.addEllipse(QRectF(0, 0, 60, 40));
    // The default odd-even fill leaves the inner ellipse empty where the two overlap, which makes
    // the hole.
    ring.addEllipse(QRectF(20, 10, 20, 20));
    // The origin is the device position of the image's top left pixel. In the fractional case
    // 169.33 against 169 starts the outline a third of a pixel in and ends it at 144.33, hence an
    // image 146 wide.
    struct Case {
        const char* name;
        QSize size;
        QPointF origin;
        QTransform toDevice;
        QPainterPath outline;
    };
    const Case cases[] = {
        {"whole pixels",
         {144, 144},
         {12, 8},
         QTransform::fromScale(2, 2) * QTransform::fromTranslate(12, 8),
         rounded},
        {"fractional x",
         {146, 144},
         {169, 8},
         QTransform::fromScale(2, 2) * QTransform::fromTranslate(169.33, 8),
         rounded},
        {"scaled once", {72, 72}, {0, 0}, QTransform(), rounded},
        {"with a hole", {61, 41}, {3, 5}, QTransform::fromTranslate(3.5, 5.25), ring},
    };
    // The second pass repeats the same outlines, so masks kept from the first are held to the same
    // result.
    for (int pass = 0; pass < 2; ++pass)
        for (const Case& c : cases) {
            QImage expected = sample(c.size);
            QImage mask(c.size, QImage::Format_ARGB32_Premultiplied);
            mask.fill(Qt::transparent);
            {
                // The painter has its own scope so that it has finished with the mask before the
                // mask is drawn from.
                QPainter mp(&mask);
                mp.setRenderHint(QPainter::Antialiasing);
                mp.translate(-c.origin);
                // Combining matters: the outline goes to device coordinates first and is then
                // moved back by the origin. Without the flag the translation above would be
                // discarded.
                mp.setTransform(c.toDevice, true);
                mp.fillPath(c.outline, Qt::black);
            }
            {
                QPainter ip(&expected);
                // This mode keeps the picture already there, multiplied by the alpha of what is
                // drawn over it.
                ip.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                ip.drawImage(0, 0, mask);
            }
            QImage got = sample(c.size);
            // Works in place on a second, identical sample and is given the outline itself, not
            // the mask drawn above.
            maskImage(got, c.origin, c.toDevice, c.outline);
            EXPECT_EQ(got, expected) << c.name << " pass " << pass;
            EXPECT_EQ(got.pixel(0, 0) >> 24, 0u) << c.name << ": outside the outline is cleared";
        }
}

} // namespace
