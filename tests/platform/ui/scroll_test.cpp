/*
 * Drives a scroll view with drags, wheel notches and pinches, and checks its offset, its zoom
 * scale and the order of its delegate calls. ScrollTest builds a 320 by 480 view that reports to
 * the fixture's ScrollLog, so a test gives some input and then reads both the view and the log.
 * The log gathers over the whole test, so a test that repeats a gesture resets the part it reads
 * again. The last test uses Snapper as the delegate instead, to change where a drag ends.
 */
#include "platform/ui/Control.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/wait_until.h"

using namespace ui;
using uitest::UiTest;

namespace {

struct ScrollLog : ScrollViewDelegate {
    std::vector<std::string> calls;
    int scrollAnimationsEnded = 0;
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { ++scrollAnimationsEnded; }
    // The extremes start reversed, so the first scroll callback sets both.
    double minY = 1e9, maxY = -1e9;
    View* zoomView = nullptr;
    void scrollViewDidScroll(ScrollView& s) override {
        minY = std::min(minY, s.contentOffset().y);
        maxY = std::max(maxY, s.contentOffset().y);
        // A run of scroll callbacks becomes one entry, so tests can compare the whole list however
        // many steps a gesture takes.
        if (calls.empty() || calls.back() != "scroll") calls.push_back("scroll");
    }
    void scrollViewWillBeginDragging(ScrollView&) override { calls.push_back("beginDrag"); }
    // The plus marks an end after which the content still moves, as when it springs back from an
    // edge.
    void scrollViewDidEndDragging(ScrollView&, bool d) override {
        calls.push_back(d ? "endDrag+" : "endDrag");
    }
    void scrollViewDidEndDecelerating(ScrollView&) override { calls.push_back("endDecel"); }
    View* viewForZoomingInScrollView(ScrollView&) override { return zoomView; }
    void scrollViewDidEndZooming(ScrollView&, View*, double) override { calls.push_back("endZoom"); }
};

class ScrollTest : public UiTest {
protected:
    std::shared_ptr<ScrollView> makeScroll(Size content) {
        auto sv = add<ScrollView>(Rect(0, 0, 320, 480));
        sv->setContentSize(content);
        sv->setDelegate(&log);
        return sv;
    }
    ScrollLog log;
};

TEST_F(ScrollTest, DraggingMovesTheContentByTheFingersTravel) {
    auto sv = makeScroll(Size{320, 2000});
    auto label = std::make_shared<Label>(Rect(0, 600, 320, 40));
    label->setText("far down");
    sv->addSubview(label);
    // The finger goes up 200 points, so the offset grows by 200 and the label at 600 is drawn at
    // 400.
    ut::drag(*sv, Point{160, 400}, Point{160, 200});
    EXPECT_EQ(sv->contentOffset(), (Point{0, 200}));
    EXPECT_EQ(log.calls, (std::vector<std::string>{"beginDrag", "scroll", "endDrag"}));
    // Subviews move with the content: the label is now 400 points from the top of the view.
    EXPECT_EQ(label->convertPoint(Point{}, sv.get()).y, 600);
    // The conversion above still gives 600 because the scroll view's own coordinates are those of
    // its content; the shift shows only in the pixel frame.
    EXPECT_EQ(ut::pixelFrame(*label).y(), int(400 * scale()));
    // A sideways drag in a view that only scrolls vertically does not scroll.
    ut::drag(*sv, Point{250, 300}, Point{50, 305});
    // The content is as wide as the view, so the 200 points sideways have nowhere to go, and the 5
    // points down do not count as a drag.
    EXPECT_EQ(sv->contentOffset(), (Point{0, 200}));
}

TEST_F(ScrollTest, PullingPastTheTopBouncesBack) {
    auto sv = makeScroll(Size{320, 2000});
    // The 100 points down are all past the edge and count half, giving -50. The content is back at
    // 0 when the drag returns, so only the log can show the low point.
    ut::drag(*sv, Point{160, 100}, Point{160, 200});
    EXPECT_DOUBLE_EQ(log.minY, -50) << "half the travel past the edge";
    EXPECT_EQ(sv->contentOffset(), (Point{0, 0}));
    EXPECT_EQ(log.calls.back(), "endDecel");
    sv->setBounces(false);
    // The first pull left -50 here; from 0, a new pull past the top would show again.
    log.minY = 0;
    ut::drag(*sv, Point{160, 100}, Point{160, 200});
    EXPECT_DOUBLE_EQ(log.minY, 0);
}

TEST_F(ScrollTest, PagingSettlesOnWholePages) {
    auto sv = makeScroll(Size{960, 480});
    sv->setPagingEnabled(true);
    // Pages are 320 wide, and each case starts where the one before ended: 0 + 200 is nearer 320,
    // 320 + 50 falls back to 320, 320 + 200 = 520 goes on to 640, the fourth has no further page,
    // and 640 - 250 = 390 settles on 320.
    struct Case {
        double dx;
        double page;
    } cases[] = {{-200, 320}, {-50, 320}, {-200, 640}, {-200, 640}, {250, 320}};
    for (const auto& c : cases) {
        // Driven through the superview: the points stay where they are on the screen.
        ut::drag(*root, Point{c.dx < 0 ? 300.0 : 20.0, 200}, Point{(c.dx < 0 ? 300.0 : 20.0) + c.dx, 200});
        EXPECT_EQ(sv->contentOffset().x, c.page) << c.dx;
    }
    ut::wheel(*root, Point{160, 200}, -1);
    EXPECT_EQ(sv->contentOffset().x, 640) << "a wheel notch turns a page";
}

TEST_F(ScrollTest, WheelScrollsWithinLimits) {
    // 600 points of content in a 480 point view leave 120 to scroll. A notch is 60, so five more
    // after the first are cut off at 120.
    auto sv = makeScroll(Size{320, 600});
    ut::wheel(*sv, Point{160, 200}, -1);
    EXPECT_EQ(sv->contentOffset().y, 60);
    ut::wheel(*sv, Point{160, 200}, -5);
    EXPECT_EQ(sv->contentOffset().y, 120) << "stops at the bottom";
    ut::wheel(*sv, Point{160, 200}, 10);
    EXPECT_EQ(sv->contentOffset().y, 0);
}

// Turned on at an edge, the wheel pulls the content past it as a drag does and lets go once it rests,
// so what a drag past the end does (a list's next page) the wheel does too.
TEST_F(ScrollTest, TheWheelTurnedOnAtAnEdgePullsPastItAsADrag) {
    auto sv = makeScroll(Size{320, 600});
    ut::wheel(*sv, Point{160, 200}, -5);
    ASSERT_EQ(sv->contentOffset().y, 120);
    EXPECT_TRUE(log.calls.empty() || log.calls == std::vector<std::string>{"scroll"}) << "no drag on the way";
    // Past the edge a notch counts half: two from 120 give 120 + 60 = 180. Eight would add 240,
    // but the pull is held at 120. The third case scrolls from 120 to 0, which puts the last one
    // at the top edge, so the order matters.
    struct Case {
        int notches;
        double pulled, rest;
    } cases[] = {{-2, 180, 120}, {-8, 120 + 120, 120}, {2, 0, 0}, {1, -30, 0}};
    for (const auto& c : cases) {
        log.calls.clear();
        ut::wheel(*sv, Point{160, 200}, c.notches);
        EXPECT_EQ(sv->contentOffset().y, c.pulled) << c.notches;
        if (c.pulled == c.rest) continue; // scrolled inside the content: no drag
        EXPECT_TRUE(sv->isDragging());
        // The drag is still on when the wheel call returns and ends by itself later, so the test
        // has to wait.
        EXPECT_TRUE(zavrel::test::waitUntil([&] { return !sv->isDragging(); }, 5000));
        EXPECT_EQ(sv->contentOffset().y, c.rest) << "springs back";
        EXPECT_EQ(log.calls,
                  (std::vector<std::string>{"beginDrag", "scroll", "endDrag+", "scroll", "endDecel"}))
            << c.notches;
    }
    // Where nothing bounces the edge stops the wheel, and an outer scroll view may have it.
    sv->setBounces(false);
    log.calls.clear();
    ut::wheel(*sv, Point{160, 200}, 1);
    EXPECT_EQ(sv->contentOffset().y, 0);
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(ScrollTest, PinchZoomsWithinLimits) {
    auto sv = makeScroll(Size{320, 320});
    auto image = std::make_shared<ImageView>(Rect(0, 0, 320, 320));
    image->setImage(Image::filled({32, 32}, Color::red()));
    sv->addSubview(image);
    // The scroll view asks its delegate what to scale, so this is set before the first pinch.
    log.zoomView = image.get();
    sv->setMinimumZoomScale(1);
    sv->setMaximumZoomScale(3);
    sv->setMultipleTouchEnabled(true);
    // The fingers go from 60 to 120 apart, which doubles the scale. The image's centre moves from
    // 160 to 320, so the offset must be 320 - 160 = 160 to keep it in place.
    ut::pinch(*sv, Point{160, 160}, 60, 120);
    EXPECT_NEAR(sv->zoomScale(), 2, 0.05);
    EXPECT_NEAR(image->frame().width(), 640, 2);
    EXPECT_NEAR(sv->contentSize().width, 640, 2);
    EXPECT_EQ(log.calls.back(), "endZoom");
    // The point under the fingers stays put: the centre of the view still shows the image centre.
    EXPECT_NEAR(sv->contentOffset().x, 160, 3);
    // Spreading from 40 to 200 asks for 2 * 5 = 10, which is held at the maximum.
    ut::pinch(*root, Point{160, 160}, 40, 200);
    EXPECT_DOUBLE_EQ(sv->zoomScale(), 3);
    sv->setZoomScale(0.1);
    EXPECT_DOUBLE_EQ(sv->zoomScale(), 1);
    ut::wheel(*root, Point{160, 160}, 1, true);
    EXPECT_NEAR(sv->zoomScale(), 1.1, 1e-6);
    // The width allows 320 / 160 = 2 and the height 480 / 160 = 3; the smaller one shows the whole
    // rectangle.
    sv->zoomToRect(Rect(0, 0, 160, 160), false);
    EXPECT_DOUBLE_EQ(sv->zoomScale(), 2);
    EXPECT_EQ(sv->contentOffset(), (Point{0, 0}));
}

TEST_F(ScrollTest, ButtonsInsideStillClickButADragScrolls) {
    auto sv = makeScroll(Size{320, 2000});
    auto button = std::make_shared<Button>(Rect(0, 100, 320, 200));
    int clicks = 0;
    button->addTarget([&] { ++clicks; }, TouchUpInside);
    sv->addSubview(button);
    ut::tap(*button);
    EXPECT_EQ(clicks, 1);
    // The press starts on the button but travels 130 points, so it becomes a scroll and adds no
    // click.
    ut::drag(*button, Point{160, 150}, Point{160, 20});
    EXPECT_EQ(clicks, 1);
    EXPECT_NEAR(sv->contentOffset().y, 130, 1);
    // The rectangle ends at 1950, and the view scrolls just far enough to put that at its bottom
    // edge.
    sv->scrollRectToVisible(Rect(0, 1900, 10, 50), false);
    EXPECT_EQ(sv->contentOffset().y, 1950 - 480);
    sv->setContentOffset(Point{0, 5000});
    EXPECT_EQ(sv->contentOffset().y, 5000) << "a program offset is taken as given";
    sv->setContentOffset(Point{0, 10}, true);
    EXPECT_EQ(log.scrollAnimationsEnded, 1);
    sv->setContentOffset(Point{0, 20}, false);
    EXPECT_EQ(log.scrollAnimationsEnded, 1) << "only animated changes report their end";
}

} // namespace

// Snaps the content to rows of 100 points where the finger lets go, and keeps what it was told.
struct Snapper : ScrollViewDelegate {
    Point velocity{0, 0};
    // The drags below cannot propose this value, so a call that never came would show.
    Point proposed{-1, -1};
    int calls = 0;
    // The target is read and written: 140 comes in, and round(1.4) * 100 = 100 goes back.
    void scrollViewWillEndDragging(ScrollView&, Point v, Point& target) override {
        ++calls;
        velocity = v;
        proposed = target;
        target.y = std::round(target.y / 100) * 100;
    }
};

TEST_F(ScrollTest, TheDelegateHearsTheVelocityAndMayMoveWhereTheContentRests) {
    auto sv = add<ScrollView>(Rect(0, 0, 320, 480));
    sv->setContentSize(Size{320, 2000});
    Snapper snap;
    sv->setDelegate(&snap);
    ut::drag(*root, Point{160, 400}, Point{160, 260}); // the finger goes up: the content moves on
    EXPECT_EQ(snap.calls, 1);
    EXPECT_GT(snap.velocity.y, 0) << "positive where the offset grows";
    EXPECT_EQ(snap.velocity.x, 0) << "no sideways scrolling here";
    EXPECT_EQ(snap.proposed, (Point{0, 140}));
    EXPECT_EQ(sv->contentOffset(), (Point{0, 100})) << "it rests where the delegate said";
    ut::drag(*root, Point{160, 200}, Point{160, 320});
    EXPECT_LT(snap.velocity.y, 0);
    EXPECT_EQ(sv->contentOffset(), (Point{0, 0}));
}
