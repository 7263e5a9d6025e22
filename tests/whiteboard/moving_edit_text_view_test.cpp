/*
 * Drives a movable, resizable box with simulated touches and checks the frame it ends up with. The
 * fixture puts the box on a page with a label inside and a listener as its delegate. Where a drag
 * starts picks an anchor, the anchor decides between moving and resizing, and the minimum size,
 * moving mode and the superview's bounds limit the result. Later tests cover a picture as content,
 * teardown and a rendered snapshot.
 */
#include <QApplication>

#include "platform/ui/Label.h"
#include "tests/screens/shell/widget_fixture.h"
#include "whiteboard/JXGripViewBorderView.h"
#include "whiteboard/MovingEditTextView.h"

using namespace ui;
using widgettest::WidgetTest;
using zavrel::whiteboard::JXGripViewBorderView;
using zavrel::whiteboard::JXTarvickAnchorPoint;
using zavrel::whiteboard::JXTarvickDelegate;
using zavrel::whiteboard::MovingEditTextView;

namespace {

// Copies the frame inside the end callback, so a test can tell that the box had settled before it
// reported.
class Notices : public JXTarvickDelegate {
public:
    void tarvickDidBeginEditing(MovingEditTextView& box) override {
        ++began;
        seen = &box;
    }
    void tarvickDidEndEditing(MovingEditTextView& box) override {
        ++ended;
        lastFrame = box.frame();
    }
    int began = 0, ended = 0;
    MovingEditTextView* seen = nullptr;
    Rect lastFrame;
};

// A page of 300 x 400 points at (10, 20) with a box on it.
class BoxTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        page = add<View>(Rect(10, 20, 300, 400));
        page->setBackgroundColor(Color::white(0.95));
        box = std::make_shared<MovingEditTextView>(Rect(100, 100, 100, 60));
        box->setDelegate(&notices);
        label = std::make_shared<Label>();
        label->setText("Hello");
        box->setContentView(label);
        page->addSubview(box);
    }
    // A drag in the page's coordinates, one move per step.
    void dragOnPage(Point from, Point to, int steps = 8) { ut::drag(*page, from, to, steps); }

    Notices notices;
    std::shared_ptr<View> page;
    std::shared_ptr<MovingEditTextView> box;
    std::shared_ptr<Label> label;
};

TEST_F(BoxTest, StartsWithDefaultsAndTheContentInside) {
    EXPECT_EQ(box->minWidth(), 48);
    EXPECT_EQ(box->minHeight(), 48);
    EXPECT_TRUE(box->preventsPositionOutsideSuperview());
    EXPECT_FALSE(box->movingModeOnly());
    EXPECT_TRUE(box->borderView()->isHidden());
    // The border is inset 5 points on each side and the content 10, so a box of 100 x 60 gives 90
    // x 50 and 80 x 40.
    EXPECT_EQ(box->borderView()->frame(), Rect(5, 5, 90, 50));
    EXPECT_EQ(label->frame(), Rect(10, 10, 80, 40));
    EXPECT_EQ(box->subviews().back().get(), box->borderView()) << "the frame stays in front";
    // A new content view replaces the old one.
    auto other = std::make_shared<View>();
    box->setContentView(other);
    EXPECT_EQ(label->superview(), nullptr);
    EXPECT_EQ(other->frame(), Rect(10, 10, 80, 40));
    box->showEditingHandles();
    EXPECT_FALSE(box->borderView()->isHidden());
}

// Touches are in the box's own coordinates. An anchor's first two numbers say whether x and y
// follow the finger. The third is the sign for the height, -1 at the upper edge and 1 at the
// lower; the fourth is the sign for the width, 1 at the left edge and -1 at the right. All zeros
// is the middle, which moves the box instead of resizing it.
TEST_F(BoxTest, TheNearestCandidateChoosesTheAnchor) {
    struct Case {
        Point at;
        JXTarvickAnchorPoint anchor;
    } cases[] = {
        {{2, 3}, {1, 1, -1, 1}},  {{97, 1}, {0, 1, -1, -1}}, {{99, 58}, {0, 0, 1, -1}},
        {{1, 59}, {1, 0, 1, 1}},  {{50, 4}, {0, 1, -1, 0}},  {{52, 57}, {0, 0, 1, 0}},
        {{3, 30}, {1, 0, 0, 1}},  {{98, 29}, {0, 0, 0, -1}}, {{50, 30}, {0, 0, 0, 0}},
        {{60, 25}, {0, 0, 0, 0}}, {{25, 0}, {1, 1, -1, 1}}, // as far from the upper left as from the upper
                                                            // middle: the earlier wins
    };
    for (const Case& c : cases)
        EXPECT_EQ(box->anchorPointForTouchLocation(c.at), c.anchor) << toString(c.at);
}

TEST_F(BoxTest, DraggingTheMiddleMovesTheBoxEvenInMovingMode) {
    for (bool movingOnly : {false, true}) {
        box->setFrame(Rect(100, 100, 100, 60));
        box->setMovingModeOnly(movingOnly);
        dragOnPage({150, 130}, {170, 90});
        EXPECT_EQ(box->frame(), Rect(120, 60, 100, 60)) << movingOnly;
        EXPECT_FALSE(box->isResizing());
    }
    EXPECT_EQ(notices.began, 2);
    EXPECT_EQ(notices.ended, 2);
    EXPECT_EQ(notices.seen, box.get());
    EXPECT_EQ(notices.lastFrame, Rect(120, 60, 100, 60)) << "the delegate reads the final frame";
    EXPECT_FALSE(box->borderView()->isHidden()) << "the frame shows once touched and stays";
}

// The first drag asks for x = 350, but a box 100 wide on a page of 300 stops at 200. Each later
// drag starts from the centre of the box where the previous one left it: (250, 130), then (250,
// 30).
TEST_F(BoxTest, MovingStopsAtTheSuperviewsEdges) {
    dragOnPage({150, 130}, {400, 130});
    EXPECT_EQ(box->frame().maxX(), 300);
    dragOnPage({250, 130}, {250, -300});
    EXPECT_EQ(box->frame().y(), 0);
    box->setPreventsPositionOutsideSuperview(false);
    dragOnPage({250, 30}, {150, -20});
    EXPECT_EQ(box->frame(), Rect(100, -50, 100, 60));
}

TEST_F(BoxTest, DraggingCornersAndEdgesResizes) {
    struct Case {
        Point from, to;
        Rect frame;
    } cases[] = {
        {{199, 159}, {229, 189}, {100, 100, 130, 90}}, // lower right grows
        {{101, 101}, {81, 91}, {80, 90, 120, 70}},     // upper left grows up and left
        {{150, 101}, {170, 121}, {100, 120, 100, 40 + 0}},
        {{199, 130}, {169, 150}, {100, 100, 70, 60}}, // middle right: only the width
    };
    for (const Case& c : cases) {
        box->setFrame(Rect(100, 100, 100, 60));
        // The third case takes the height from 60 to 40, which the default minimum of 48 would
        // refuse.
        box->setMinHeight(30);
        dragOnPage(c.from, c.to);
        EXPECT_EQ(box->frame(), c.frame) << toString(c.from);
        EXPECT_EQ(label->frame(), Rect(10, 10, c.frame.width() - 20, c.frame.height() - 20));
        EXPECT_EQ(box->borderView()->frame(), Rect(5, 5, c.frame.width() - 10, c.frame.height() - 10));
    }
}

TEST_F(BoxTest, MovingModeRefusesResizing) {
    box->setMovingModeOnly(true);
    dragOnPage({199, 159}, {240, 200});
    EXPECT_EQ(box->frame(), Rect(100, 100, 100, 60));
    EXPECT_TRUE(box->isResizing()) << "the anchor says resize; resizing is off";
}

TEST_F(BoxTest, AStepBelowTheMinimumKeepsTheOldSize) {
    // One step from the lower right corner that would leave 40 points of width: width and x stay,
    // the height still follows.
    ut::press(*page, {199, 159});
    // The finger travels 60 left and 10 down, asking for 40 x 70. It is a single move because the
    // limit is applied per step: smaller steps could shrink the width part of the way first.
    ut::moveTo(*page, {139, 169});
    ut::release(*page, {139, 169});
    EXPECT_EQ(box->frame(), Rect(100, 100, 100, 70));
    // The same from the upper left: y and height stay when the height would drop below 48.
    ut::press(*page, {101, 101});
    ut::moveTo(*page, {111, 131});
    ut::release(*page, {111, 131});
    EXPECT_EQ(box->frame(), Rect(110, 100, 90, 70));
}

TEST_F(BoxTest, AResizeOutsideTheSuperviewStopsTenPointsInside) {
    // The touch is held 10 points inside the 300 x 400 page, at (290, 390). The corner lies one
    // point beyond it, at (291, 391), hence 191 x 291.
    dragOnPage({199, 159}, {500, 700});
    EXPECT_EQ(box->frame(), Rect(100, 100, 191, 291)) << "the finger started a point inside the corner";
    EXPECT_EQ(box->touchStart(), Point(290, 390));
    // Here the touch stops at (10, 10) and the origin lands at (9, 9). The lower right corner
    // stays at (291, 391), which leaves 282 x 382.
    dragOnPage({101, 101}, {-50, -50});
    EXPECT_EQ(box->frame(), Rect(9, 9, 282, 382));
}

TEST_F(BoxTest, AnImageReplacesTheContentAtTheNextFrame) {
    box->setImageContent(Image::filled({20, 20}, Color::red()));
    EXPECT_EQ(label->subviews().size(), 0u);
    auto content = std::make_shared<View>();
    content->addSubview(std::make_shared<Label>(Rect(0, 0, 10, 10)));
    box->setContentView(content);
    ASSERT_EQ(content->subviews().size(), 1u) << "setting the image alone changes nothing";
    box->setFrame(Rect(50, 50, 120, 100));
    ASSERT_EQ(content->subviews().size(), 1u);
    // The old label and the new picture both make a count of 1, so only the type shows that the
    // swap happened.
    auto* image = dynamic_cast<ImageView*>(content->subviews()[0].get());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->frame(), Rect(5, 5, 90, 70));
    // The content spans (60, 60) to (160, 140) on the page and the picture sits 5 points further
    // in, so the sampled area lies wholly inside it.
    EXPECT_EQ(widgettest::rgbOf(ut::averageColor(*page, Rect(70, 70, 80, 60))), 0xFF0000u);
}

TEST_F(BoxTest, GoingAwayTakesTheContentOut) {
    auto content = std::make_shared<View>();
    box->setContentView(content);
    box->removeFromSuperview();
    box.reset();
    EXPECT_EQ(content->superview(), nullptr);
}

TEST_F(BoxTest, Snapshots) {
    const QImage img = snapshotAtScales("MovingEditTextView", [] {
        auto pageView = std::make_shared<View>(Rect(0, 0, 200, 140));
        pageView->setBackgroundColor(Color::white());
        auto b = std::make_shared<MovingEditTextView>(Rect(20, 20, 160, 100));
        auto content = std::make_shared<View>();
        b->setContentView(content);
        b->setImageContent(Image::filled({40, 40}, Color::rgb(255, 170, 0)));
        // The same frame is set again because the picture goes in when a frame is set, not when
        // the image is.
        b->setFrame(Rect(20, 20, 160, 100));
        b->showEditingHandles();
        pageView->addSubview(b);
        return pageView;
    });
    // A grip's blue at the upper left corner of the frame (2x pixels), the picture in the middle.
    const QColor grip = img.pixelColor(2 * 30, 2 * 30);
    EXPECT_GT(grip.blue(), 150);
    EXPECT_LT(grip.red(), 120);
    const QColor middle = img.pixelColor(2 * 100, 2 * 70);
    EXPECT_EQ(middle.rgb() & 0xFFFFFF, 0xFFAA00u);
    // The grip positions follow the frame.
    const auto grips = JXGripViewBorderView::gripOrigins({150, 90});
    ASSERT_EQ(grips.size(), 8u);
    // With 10-point grips on 150 x 90, the lower right one starts at (150 - 10, 90 - 10) and the
    // right middle one at (90 - 10) / 2 = 40 down.
    EXPECT_EQ(grips[2], Point(140, 80));
    EXPECT_EQ(grips[7], Point(140, 40));
}

} // namespace
