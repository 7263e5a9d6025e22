/*
 * Sends made-up mouse, touch, wheel and key input to small view trees and checks which
 * recognisers, controls and raw touch handlers hear of it. Most tests add a view to the fixture's
 * root, attach a recogniser whose action writes its states into a Log, play a gesture through the
 * ut helpers and compare the log with the expected sequence. The later tests put recognisers and
 * buttons in competition for the same touch. Logs keep growing within a test, so many of the
 * expected counts include the gestures played before. The timing tests depend on real waits or on
 * the timestamps of the events.
 */
#include <QApplication>
#include <QTest>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/ui/Control.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/TableView.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/wait_until.h"

using namespace ui;
using uitest::UiTest;

namespace {

class GestureTest : public UiTest {};

// Keeps the state of each call of an action in order, and the place of the latest call only.
// Comparing the whole list also catches a state that is reported twice or not wanted at all.
struct Log {
    std::vector<GestureState> states;
    Point lastLocation;
    int ended() const { return int(std::count(states.begin(), states.end(), GestureState::Ended)); }
};

// The action holds the log and the view by reference, so both must still exist whenever the
// recogniser fires. The recogniser is returned for settings such as the number of taps, which a
// test makes before it sends input.
template <class R> std::shared_ptr<R> attach(View& v, Log& log) {
    auto r = std::make_shared<R>([&log, &v](GestureRecognizer& g) {
        log.states.push_back(g.state());
        log.lastLocation = g.locationInView(&v);
    });
    v.addGestureRecognizer(r);
    return r;
}

TEST_F(GestureTest, TapReportsWhereItHappened) {
    auto v = add<View>(Rect(20, 30, 100, 100));
    Log log;
    attach<TapGestureRecognizer>(*v, log);
    ut::tap(*v, Point{10, 20});
    // A tap is reported once, as Ended, with no Began before it. This is why the tests count taps
    // with ended().
    ASSERT_EQ(log.states, std::vector<GestureState>{GestureState::Ended});
    EXPECT_EQ(log.lastLocation, (Point{10, 20}));
    // A press that wanders off is no tap.
    ut::drag(*v, Point{10, 10}, Point{60, 10});
    // Still 1 from the tap above: the drag of 50 points added nothing.
    EXPECT_EQ(log.ended(), 1);
}

TEST_F(GestureTest, SingleTapWaitsForTheDoubleTapToFail) {
    auto v = add<View>(Rect(0, 0, 100, 100));
    Log single, twice;
    auto one = attach<TapGestureRecognizer>(*v, single);
    auto two = attach<TapGestureRecognizer>(*v, twice);
    two->numberOfTapsRequired = 2;
    // Without this link the first tap of a double tap would at once count as a single one.
    one->requireGestureRecognizerToFail(two);

    ut::doubleTap(*v, Point{50, 50});
    EXPECT_EQ(twice.ended(), 1);
    // Gives a wrongly pending single tap the time to fire. Checked straight after the double tap,
    // the zero would prove nothing.
    ut::wait(450);
    EXPECT_EQ(single.ended(), 0) << "the double tap took both taps";

    ut::tap(*v, Point{50, 50});
    EXPECT_EQ(single.ended(), 0) << "a single tap waits for the double tap to fail";
    // Polls for up to 2 seconds instead of sleeping for a fixed time, so a slow machine doesn't
    // fail the test and a quick one doesn't wait.
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return single.ended() == 1; }, 2000));
    EXPECT_EQ(twice.ended(), 1);
}

// The pointer with no button held: a hover recogniser hears it come over its view (or a subview), move
// and leave; it starts no touch, and a click there is still a tap.
TEST_F(GestureTest, AHoverRecogniserFollowsThePointerWithoutTakingClicks) {
    auto panel = add<View>(Rect(0, 0, 200, 200));
    auto inner = std::make_shared<View>(Rect(100, 100, 50, 50));
    panel->addSubview(inner);
    auto other = add<View>(Rect(0, 300, 100, 100));
    Log hover, taps;
    attach<HoverGestureRecognizer>(*panel, hover);
    attach<TapGestureRecognizer>(*panel, taps);
    ut::moveTo(*panel, Point{10, 10});
    ut::moveTo(*inner, Point{5, 5});
    // Locations are given in the panel, which owns the recogniser, and not in the view under the
    // pointer: 100 + 5 = 105 both ways.
    EXPECT_EQ(hover.lastLocation, (Point{105, 105}));
    ut::moveTo(*other, Point{10, 10});
    // One state for each move: into the panel, on to its subview, which still counts as inside,
    // and out to the other view.
    EXPECT_EQ(hover.states,
              (std::vector<GestureState>{GestureState::Began, GestureState::Changed, GestureState::Ended}));
    EXPECT_EQ(taps.ended(), 0) << "moving is no touch";
    ut::tap(*inner, Point{5, 5});
    EXPECT_EQ(taps.ended(), 1);
}

TEST_F(GestureTest, TwoFingerTapNeedsTwoTouches) {
    auto v = add<View>(Rect(0, 0, 200, 200));
    Log one, two;
    attach<TapGestureRecognizer>(*v, one);
    auto r2 = attach<TapGestureRecognizer>(*v, two);
    r2->numberOfTouchesRequired = 2;
    ut::twoFingerTap(*v, Point{100, 100});
    EXPECT_EQ(two.ended(), 1);
    // Two fingers at once are not a tap for the recogniser that asks for one, though both sit on
    // the same view.
    EXPECT_EQ(one.ended(), 0);
}

TEST_F(GestureTest, LongPressBeginsAfterTheHoldAndEndsOnRelease) {
    auto v = add<View>(Rect(0, 0, 100, 100));
    Log log;
    attach<LongPressGestureRecognizer>(*v, log);
    ut::tap(*v, Point{50, 50});
    // A quick tap leaves no trace, not even a failed state, so the list below starts from empty.
    EXPECT_TRUE(log.states.empty());
    ut::longPress(*v, Point{50, 50}, 700);
    // The finger rests during the 700 ms, so no Changed comes between the two states.
    EXPECT_EQ(log.states, (std::vector<GestureState>{GestureState::Began, GestureState::Ended}));
}

TEST_F(GestureTest, PanReportsTranslationAndEnds) {
    auto v = add<View>(Rect(0, 0, 300, 300));
    Point translation;
    std::vector<GestureState> states;
    auto pan = std::make_shared<PanGestureRecognizer>();
    pan->addTarget([&](GestureRecognizer& g) {
        states.push_back(g.state());
        // Overwritten by each call, so the value checked at the end is the one reported with
        // Ended.
        translation = static_cast<PanGestureRecognizer&>(g).translationInView(v.get());
    });
    v->addGestureRecognizer(pan);
    ut::drag(*v, Point{50, 50}, Point{150, 90}, 10);
    // An ASSERT, because the lines below read the front, the second and the last entry.
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), GestureState::Began);
    EXPECT_EQ(states[1], GestureState::Changed);
    EXPECT_EQ(states.back(), GestureState::Ended);
    // Counted from the press and not from the point where the pan was recognised: 150 - 50 = 100
    // and 90 - 50 = 40.
    EXPECT_EQ(translation, (Point{100, 40}));
}

TEST_F(GestureTest, SwipeRecognisesOnlyItsDirections) {
    auto v = add<View>(Rect(0, 0, 300, 300));
    Log left, right;
    auto l = attach<SwipeGestureRecognizer>(*v, left);
    l->direction = SwipeLeft;
    auto r = attach<SwipeGestureRecognizer>(*v, right);
    r->direction = SwipeRight;
    // 150 points to the left with a drift of 10 downwards: a swipe needn't be perfectly straight.
    ut::drag(*v, Point{250, 100}, Point{100, 110});
    EXPECT_EQ(left.ended(), 1);
    EXPECT_EQ(right.ended(), 0);
    ut::drag(*v, Point{50, 100}, Point{200, 100});
    EXPECT_EQ(right.ended(), 1);
    // Mostly vertical: neither.
    ut::drag(*v, Point{100, 20}, Point{130, 250});
    // One from each of the first two drags. The third went 230 points down and only 30 across, so
    // it adds to neither.
    EXPECT_EQ(left.ended() + right.ended(), 2);
}

// A touch is timed by its event: a quick swipe that a loaded machine handles late is still a swipe; a
// drag whose events say it took longer than a swipe may is none, however promptly it is handled.
TEST_F(GestureTest, SwipesAreTimedByTheirEvents) {
    auto v = add<View>(Rect(0, 0, 300, 300));
    Log left;
    attach<SwipeGestureRecognizer>(*v, left)->direction = SwipeLeft;
    // Separates the two clocks: restMs moves on only the time written in the events, and heldUp
    // lets only real time pass. Every call makes the same movement of 150 points to the left.
    const auto swipe = [&](int restMs, bool heldUp) {
        ut::press(*v, Point{250, 100});
        // The finger resting, as its events tell; or the process held off the processor.
        QTest::lastMouseTimestamp += restMs;
        // The sleep leaves the timestamps of the events alone, so to the recogniser the finger was
        // quick.
        if (heldUp) std::this_thread::sleep_for(std::chrono::milliseconds(900));
        ut::moveTo(*v, Point{180, 102});
        ut::moveTo(*v, Point{100, 104});
        ut::release(*v, Point{100, 104});
        QApplication::processEvents();
    };
    swipe(0, true);
    EXPECT_EQ(left.ended(), 1) << "a quick swipe handled late";
    swipe(900, false);
    EXPECT_EQ(left.ended(), 1) << "a slow drag";
    // The same swipe without any delay shows that the rejected drag left the recogniser ready for
    // the next touch.
    swipe(0, false);
    EXPECT_EQ(left.ended(), 2);
}

TEST_F(GestureTest, PinchScalesWithTheFingersAndWithControlWheel) {
    auto v = add<View>(Rect(0, 0, 320, 400));
    v->setMultipleTouchEnabled(true);
    double scaleSeen = 0;
    std::vector<GestureState> states;
    auto pinch = std::make_shared<PinchGestureRecognizer>([&](GestureRecognizer& g) {
        states.push_back(g.state());
        scaleSeen = static_cast<PinchGestureRecognizer&>(g).scale;
    });
    v->addGestureRecognizer(pinch);
    ut::pinch(*v, Point{160, 200}, 50, 150);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), GestureState::Began);
    EXPECT_EQ(states.back(), GestureState::Ended);
    // The fingers go from 50 to 150 points apart, and 150 / 50 = 3. The tolerance allows for
    // rounding in the positions of the touches.
    EXPECT_NEAR(scaleSeen, 3.0, 0.05);

    states.clear();
    ut::wheel(*v, Point{100, 100}, 1, true);
    // A single wheel step has no fingers that come down or lift, so it has to deliver a whole
    // gesture by itself, from Began to Ended.
    EXPECT_EQ(states,
              (std::vector<GestureState>{GestureState::Began, GestureState::Changed, GestureState::Ended}));
    EXPECT_GT(scaleSeen, 1.0);
}

// Writes down each raw touch call as a letter, b, m, e or c, with the place of the first touch in
// its own coordinates. It doesn't pass the calls on.
class TouchRecorder : public View {
public:
    std::vector<std::pair<char, Point>> events;
    void touchesBegan(const std::vector<Touch>& t) override {
        events.push_back({'b', t[0].locationInView(this)});
    }
    void touchesMoved(const std::vector<Touch>& t) override {
        events.push_back({'m', t[0].locationInView(this)});
    }
    void touchesEnded(const std::vector<Touch>& t) override {
        events.push_back({'e', t[0].locationInView(this)});
    }
    void touchesCancelled(const std::vector<Touch>& t) override {
        events.push_back({'c', t[0].locationInView(this)});
    }
};

TEST_F(GestureTest, RawTouchesReachTheHitViewAndRecognisersCancelThem) {
    auto v = add<TouchRecorder>(Rect(10, 10, 200, 200));
    ut::drag(*v, Point{10, 10}, Point{40, 10}, 3);
    // One press, three moves for the three steps of the drag, and one release.
    ASSERT_EQ(v->events.size(), 5u);
    EXPECT_EQ(v->events.front(), (std::pair<char, Point>{'b', {10, 10}}));
    EXPECT_EQ(v->events.back(), (std::pair<char, Point>{'e', {40, 10}}));

    v->events.clear();
    auto pan = std::make_shared<PanGestureRecognizer>();
    v->addGestureRecognizer(pan);
    ut::drag(*v, Point{10, 10}, Point{100, 10}, 6);
    // The last thing the view hears is the cancel: the moves and the release that follow go to the
    // pan alone. Moves from before the pan began may stand in the list, so only its end is
    // compared.
    EXPECT_EQ(v->events.back().first, 'c') << "a pan that begins cancels the view's touches";
    EXPECT_EQ(std::count_if(v->events.begin(), v->events.end(), [](auto& e) { return e.first == 'e'; }), 0);
}

TEST_F(GestureTest, EscapeOrALostWindowCancelsTheHeldTouchAndTheReleaseIsNobodys) {
    auto v = add<TouchRecorder>(Rect(10, 10, 200, 200));
    // Escape mid-drag; then the lost window (another window in front) mid-drag.
    const std::function<void()> interruptions[] = {
        [&] { ut::pressEscape(*v); },
        [&] {
            QEvent deactivate(QEvent::WindowDeactivate);
            QApplication::sendEvent(ut::hostWidget(*v), &deactivate);
        },
    };
    // Both interruptions run on the same view, so the second round also shows that the first left
    // no touch behind.
    for (const auto& interrupt : interruptions) {
        v->events.clear();
        ut::press(*v, Point{10, 10});
        ut::moveTo(*v, Point{30, 10});
        interrupt();
        ut::moveTo(*v, Point{50, 10});
        ut::release(*v, Point{60, 10});
        // The cancel carries the last place the view heard of, (30, 10). The move to 50 and the
        // release at 60 come after it and must not appear.
        const std::vector<std::pair<char, Point>> expected{{'b', {10, 10}}, {'m', {30, 10}}, {'c', {30, 10}}};
        EXPECT_EQ(v->events, expected);
        // The next press starts a touch of its own.
        ut::tap(*v, Point{70, 70});
        // The three entries from before, plus the press and release of the new tap. Checked with
        // an ASSERT because the next lines read entries 3 and 4.
        ASSERT_EQ(v->events.size(), 5u);
        EXPECT_EQ(v->events[3].first, 'b');
        EXPECT_EQ(v->events[4].first, 'e');
    }
    // With no touch held, Escape is left to the screen (Cancel or Back) and cancels nothing.
    v->events.clear();
    ut::pressEscape(*v);
    EXPECT_TRUE(v->events.empty());
}

TEST_F(GestureTest, ControlsKeepTapsFromSuperviewRecognisers) {
    auto panel = add<View>(Rect(0, 0, 300, 300));
    Log log;
    attach<TapGestureRecognizer>(*panel, log);
    auto button = std::make_shared<Button>(Rect(10, 10, 80, 40));
    panel->addSubview(button);
    int clicks = 0;
    button->addTarget([&] { ++clicks; }, TouchUpInside);

    ut::tap(*button);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(log.ended(), 0);
    // A tap beside the button does reach the panel's recogniser, so the zero above was the
    // button's doing.
    ut::tap(*panel, Point{200, 200});
    EXPECT_EQ(log.ended(), 1);
}

// A long press belongs to the row it is on, over a button inside it (a chat's picture): the row's
// recogniser begins and the button's release is cancelled; a click is still the button's. Elsewhere a
// button keeps its press from a superview's long press.
TEST_F(GestureTest, ARowsLongPressTakesAHoldOverAButtonInsideIt) {
    auto table = add<TableView>(Rect(0, 0, 320, 300));
    auto row = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "row");
    row->setFrame(Rect(0, 0, 320, 100));
    auto panel = std::make_shared<View>(Rect(0, 150, 320, 100));
    table->addSubview(row);
    table->addSubview(panel);
    // The same set of view, log and button is built once in a table row and once in a plain panel,
    // so that the two differ only in what surrounds the button.
    struct Holder {
        std::shared_ptr<View> view;
        Log log;
        std::shared_ptr<Button> button;
        int clicks = 0;
    };
    Holder holders[] = {{row, {}, nullptr, 0}, {panel, {}, nullptr, 0}};
    for (auto& h : holders) {
        attach<LongPressGestureRecognizer>(*h.view, h.log);
        h.button = std::make_shared<Button>(Rect(60, 20, 200, 60));
        h.view->addSubview(h.button);
        // Counts a release inside or outside the button alike, so a count of 0 means that no
        // release reached it at all. The reference to h stays good after the loop, because it
        // refers to an element of the array.
        h.button->addTarget([&h] { ++h.clicks; }, TouchUpInside | TouchUpOutside);
    }
    Holder& inRow = holders[0];
    ut::longPress(*inRow.button, Point{100, 30}, 700);
    EXPECT_EQ(inRow.log.states, (std::vector<GestureState>{GestureState::Began, GestureState::Ended}));
    EXPECT_EQ(inRow.clicks, 0) << "the release was the button's";
    ut::tap(*inRow.button, Point{100, 30});
    EXPECT_EQ(inRow.clicks, 1);
    EXPECT_EQ(inRow.log.states.size(), 2u) << "a click is no long press";

    Holder& inPanel = holders[1];
    ut::longPress(*inPanel.button, Point{100, 30}, 700);
    EXPECT_TRUE(inPanel.log.states.empty()) << "outside a row the button keeps its press";
    // The hold of 700 ms ends in an ordinary click here, while the same hold in the row gave none.
    EXPECT_EQ(inPanel.clicks, 1);
}

// A second click inside the double-click interval is a second tap, as a second touch is on the phone:
// every control and recogniser sees both, whatever sits around it.
TEST_F(GestureTest, ADoubleClickIsTwoTaps) {
    auto panel = add<View>(Rect(0, 0, 300, 300));
    auto button = std::make_shared<Button>(Rect(10, 10, 80, 40));
    panel->addSubview(button);
    auto field = std::make_shared<View>(Rect(10, 100, 80, 40));
    panel->addSubview(field);
    Log taps;
    attach<TapGestureRecognizer>(*field, taps);
    int downs = 0, repeats = 0, clicks = 0;
    button->addTarget([&] { ++downs; }, TouchDown);
    button->addTarget([&] { ++repeats; }, TouchDownRepeat);
    button->addTarget([&] { ++clicks; }, TouchUpInside);

    ut::doubleTap(*button, Point{40, 20});
    // The second press counts as a press of its own and as a repeat too, so TouchDown is sent
    // twice and TouchDownRepeat once.
    EXPECT_EQ(downs, 2);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(repeats, 1) << "the second press is the repeat";
    EXPECT_FALSE(button->isHighlighted());
    ut::doubleTap(*field, Point{40, 20});
    // With no recogniser asking for a double tap, both taps are reported and neither waits.
    EXPECT_EQ(taps.ended(), 2);
}

TEST_F(GestureTest, APanOverAButtonCancelsItsClick) {
    auto panel = add<View>(Rect(0, 0, 300, 300));
    auto pan = std::make_shared<PanGestureRecognizer>();
    panel->addGestureRecognizer(pan);
    auto button = std::make_shared<Button>(Rect(10, 10, 200, 60));
    panel->addSubview(button);
    int clicks = 0, cancels = 0;
    button->addTarget([&] { ++clicks; }, TouchUpInside);
    button->addTarget([&] { ++cancels; }, TouchCancel);
    // The drag ends at x = 120, still inside the button's width of 200. Without the pan its
    // release would be a click, so the zero below is not owed to leaving the button.
    ut::drag(*button, Point{20, 30}, Point{120, 30});
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(button->isHighlighted());
}

// Turns every gesture down at the moment it would begin, which leaves the recogniser enabled but
// silent.
struct Refuse : GestureRecognizerDelegate {
    bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return false; }
};

// Takes the recogniser through disabled, refused by its delegate and free again, with the same tap
// each time. The count is 0, 0 and then 1, which also shows that the taps it missed aren't made up
// for later.
TEST_F(GestureTest, DisabledOrRefusedRecognisersStayQuiet) {
    auto v = add<View>(Rect(0, 0, 100, 100));
    Log log;
    auto r = attach<TapGestureRecognizer>(*v, log);
    r->setEnabled(false);
    ut::tap(*v);
    EXPECT_EQ(log.ended(), 0);
    r->setEnabled(true);
    Refuse refuse;
    r->setDelegate(&refuse);
    ut::tap(*v);
    EXPECT_EQ(log.ended(), 0);
    r->setDelegate(nullptr);
    ut::tap(*v);
    EXPECT_EQ(log.ended(), 1);
    // A view that takes no touches passes them to the one below.
    auto cover = add<View>(Rect(0, 0, 100, 100));
    // The cover has the same frame and was added later, so it lies on top and would otherwise take
    // the tap.
    cover->setUserInteractionEnabled(false);
    ut::tap(*root, Point{50, 50});
    EXPECT_EQ(log.ended(), 2);
}

TEST_F(GestureTest, RemovingTheViewInsideItsOwnActionIsSafe) {
    auto v = add<View>(Rect(0, 0, 100, 100));
    std::weak_ptr<View> weak = v;
    auto r = std::make_shared<TapGestureRecognizer>(
        [&](GestureRecognizer&) { weak.lock()->removeFromSuperview(); });
    v->addGestureRecognizer(r);
    View* raw = v.get();
    // Gives up the test's own reference, so that the superview is the last owner and removal
    // inside the action releases the view while its recogniser is still at work. The raw pointer
    // is needed only to aim the tap.
    v.reset();
    ut::tap(*raw);
    // The view must be gone once the tap has been handled: anything that kept it alive during the
    // call has to let go of it by then.
    EXPECT_TRUE(weak.expired());
}

} // namespace

TEST_F(GestureTest, ARightClickIsTheLongPressOfTheNearestViewThatHasOne) {
    auto outer = add<View>(Rect(20, 30, 200, 200));
    auto inner = std::make_shared<View>(Rect(10, 10, 50, 50));
    outer->addSubview(inner);
    Log log;
    auto press = attach<LongPressGestureRecognizer>(*outer, log);
    ut::rightClick(*inner, Point{5, 6});
    // Both states come from one right click, with no holding time in between.
    EXPECT_EQ(log.states, (std::vector<GestureState>{GestureState::Began, GestureState::Ended}));
    // The click is at (5, 6) in the inner view, which lies at (10, 10) in the outer one: 10 + 5 =
    // 15 and 10 + 6 = 16.
    EXPECT_EQ(log.lastLocation, (Point{15, 16})) << "where the click was, in the recogniser's view";
    ut::rightClick(*inner, Point{5, 6});
    EXPECT_EQ(log.ended(), 2) << "ready for the next one";
    press->setEnabled(false);
    ut::rightClick(*inner, Point{5, 6});
    EXPECT_EQ(log.ended(), 2) << "a disabled recogniser stays quiet";
    // A right click is no tap.
    Log taps;
    // Switched on again so that the click has a long press to go to, as in the first case, while
    // the tap recogniser on the view right under it stays silent.
    press->setEnabled(true);
    attach<TapGestureRecognizer>(*inner, taps);
    ut::rightClick(*inner, Point{5, 6});
    EXPECT_TRUE(taps.states.empty());
}
