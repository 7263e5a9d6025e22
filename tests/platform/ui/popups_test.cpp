// The ready-made pop-ups and gauges: what they do and what they show.
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/LevelGauge.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Popovers.h"
#include "platform/ui/PopupView.h"
#include "platform/ui/ReflectionView.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/wait_until.h"

using namespace ui;
using uitest::UiTest;

namespace {

using PopupsTest = UiTest;

// The path is relative, so the pictures are found only when the tests run from the directory that
// contains tests/.
std::string reference(const std::string& name) {
    return "tests/platform/ui/references/" + name + ".png";
}

// Everything is placed from the given size: the button is centred and ends 10 points above the
// bottom edge, and its radius of 23 is half its height, which rounds the ends fully. A card of 280
// by 200 gets its button at (80, 144).
std::shared_ptr<View> card(Size size) {
    auto v = std::make_shared<View>(Rect({0, 0}, size));
    v->setBackgroundColor(Color::white());
    v->setCornerRadius(6);
    auto title = std::make_shared<Label>(Rect(10, 10, size.width - 20, 24));
    title->setText("Weekly sync");
    title->setFont(Font::boldSystemFont(17));
    title->setTextAlignment(TextAlignment::Center);
    v->addSubview(title);
    auto join =
        std::make_shared<Button>(Rect(size.width / 2 - 60, size.height - 56, 120, 46), ButtonType::Custom);
    join->setTitle("Join");
    join->setBackgroundColor(Color::rgb(40, 180, 80));
    join->setCornerRadius(23);
    v->addSubview(join);
    return v;
}

TEST_F(PopupsTest, APopUpCentresItsContentOverADimmedBackgroundAndClosesOnATouchOutside) {
    auto content = card(Size{280, 200});
    auto popup = PopupView::create(content);
    int shown = 0, gone = 0;
    popup->didFinishShowing = [&] { ++shown; };
    popup->didFinishDismissing = [&] { ++gone; };
    popup->show(root.get());
    EXPECT_TRUE(popup->isShowing());
    EXPECT_EQ(shown, 1);
    // On a 320 by 568 screen the free space is 40 across and 368 down, and half of each gives the
    // origin (20, 184).
    EXPECT_EQ(content->frame(), Rect(20, 184, 280, 200)) << "centred";
    EXPECT_EQ(popup->frame(), root->bounds());
    // The comparison returns an empty string for a match and otherwise a description. The second
    // call sits behind the streaming operator, so it runs only on failure, to supply the message.
    EXPECT_TRUE(ut::compareWithReference(*root, reference("popup")).empty())
        << ut::compareWithReference(*root, reference("popup"));

    // In the content's own coordinates this lies between the title, which ends at 34, and the
    // button, which starts at 144, so it touches the card itself.
    ut::tap(*content, Point{140, 60});
    EXPECT_TRUE(popup->isShowing()) << "a touch on the content keeps it";
    ut::tap(*root, Point{160, 20});
    EXPECT_FALSE(popup->isShowing());
    EXPECT_EQ(gone, 1);
    EXPECT_EQ(popup->superview(), nullptr);
    EXPECT_GE(content->frame().y(), 568) << "it left through the bottom";

    // Shown again, for a while only; the touch outside can be turned off.
    popup->dismissesOnBackgroundTouch = false;
    // The callbacks set earlier still hold for the second showing, and the close by time goes
    // through didFinishDismissing just as the touch did, which takes gone to 2.
    popup->show(root.get(), 0.2);
    ut::tap(*root, Point{160, 20});
    EXPECT_TRUE(popup->isShowing());
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return !popup->isShowing(); }, 5000));
    EXPECT_EQ(gone, 2);
}

TEST_F(PopupsTest, APopUpLeftAloneKeepsItselfAliveAndClosesAtItsTime) {
    std::weak_ptr<PopupView> weak;
    bool gone = false;
    {
        auto popup = PopupView::create(card(Size{200, 120}));
        popup->didFinishDismissing = [&] { gone = true; };
        popup->show(root.get(), 0.1);
        weak = popup;
    }
    EXPECT_FALSE(weak.expired()) << "shown: kept alive by itself";
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return gone; }, 5000));
    // gone is set from inside the popup's own callback, when the popup may still be in use.
    // Pending events run first so that the last reference can go.
    QApplication::processEvents();
    EXPECT_TRUE(weak.expired()) << "closed: let go";
}

// Keeps choices and dismissals apart because they come at different times: a choice on the tap,
// the dismissal a moment later, or a dismissal alone when nothing was chosen.
class MenuLog : public PopoverMenuDelegate {
public:
    std::vector<int> chosen;
    int dismissed = 0;
    void popoverMenuDidSelect(PopoverMenu&, int index) override { chosen.push_back(index); }
    void popoverMenuDidDismiss(PopoverMenu&) override { ++dismissed; }
};

TEST_F(PopupsTest, APopOverMenuOffersItsStringsAndClosesAfterAChoice) {
    // The menu gets a plain pointer to this and calls it up to the dismissal, so it must live at
    // least that long.
    MenuLog log;
    auto menu = PopoverMenu::show(*root, Point{260, 122}, {"Normal", "Presenter", "Auditor"}, &log);
    View* bubble = menu->bubbleView();
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->frame().height(), 3 * PopoverMenu::kRowHeight + 10) << "three rows and the arrow";
    EXPECT_GE(bubble->frame().y(), 122) << "below the point: there is room";
    EXPECT_LE(bubble->frame().maxX(), 320) << "inside the view";
    EXPECT_TRUE(ut::compareWithReference(*root, reference("popover_menu")).empty())
        << ut::compareWithReference(*root, reference("popover_menu"));

    ut::tap(*menu->entryView(1));
    EXPECT_EQ(log.chosen, std::vector<int>{1});
    EXPECT_TRUE(menu->isShowing()) << "the choice shows for a moment";
    // The dismissal has to be waited for here because the menu stays up briefly after a choice;
    // the touch outside further down closes it at once.
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return log.dismissed == 1; }, 5000));
    EXPECT_FALSE(menu->isShowing());
    ut::tap(*root, Point{260, 160});
    EXPECT_EQ(log.chosen.size(), 1u) << "gone: no more choices";

    // Near the bottom it opens upwards; a touch outside closes it without a choice.
    auto low = PopoverMenu::show(*root, Point{40, 540}, {"Normal", "Presenter", "Auditor"}, &log);
    EXPECT_LE(low->bubbleView()->frame().maxY(), 540);
    EXPECT_GE(low->bubbleView()->frame().x(), 0);
    ut::tap(*root, Point{300, 20});
    EXPECT_FALSE(low->isShowing());
    EXPECT_EQ(log.dismissed, 2);
    EXPECT_EQ(log.chosen.size(), 1u);
}

TEST_F(PopupsTest, ALevelGaugeLightsItsShareOfSegmentsInItsColours) {
    auto gauge = add<LevelGauge>(Rect(0, 100, 320, 38));
    struct Case {
        double value;
        int lit;
    };
    // The gauge has 20 segments and rounds down: 0.999 * 20 is 19.98 and lights 19, so the last
    // one lights only at full value. Values outside 0 to 1 are held to the ends, as -3 and 7 show.
    for (const Case c : {Case{0, 0}, Case{0.5, 10}, Case{0.999, 19}, Case{1, 20}, Case{-3, 0}, Case{7, 20}}) {
        gauge->setValue(c.value);
        EXPECT_EQ(gauge->litSegments(), c.lit) << c.value;
    }
    // 0.95 * 20 lights 19 segments, numbers 0 to 18, which leaves number 19 as the dark one.
    // Segment 14 begins at 70 % and segment 18 at 90 %, each well inside its colour range.
    gauge->setValue(0.95);
    // Green at the start, yellow past 60 %, red past 85 %; unlit segments dim.
    const unsigned first = ut::averageColor(*gauge, gauge->segmentRect(0).insetBy(1, 1));
    const unsigned warn = ut::averageColor(*gauge, gauge->segmentRect(14).insetBy(1, 1));
    const unsigned danger = ut::averageColor(*gauge, gauge->segmentRect(18).insetBy(1, 1));
    const unsigned off = ut::averageColor(*gauge, gauge->segmentRect(19).insetBy(1, 1));
    EXPECT_GT((first >> 8) & 0xFF, 150u);
    EXPECT_LT((first >> 16) & 0xFF, 100u);
    // Yellow needs red and green both high; the red segment is told from it by its low green.
    EXPECT_GT((warn >> 16) & 0xFF, 200u);
    EXPECT_GT((warn >> 8) & 0xFF, 150u);
    EXPECT_GT((danger >> 16) & 0xFF, 200u);
    EXPECT_LT((danger >> 8) & 0xFF, 80u);
    EXPECT_LT((off >> 16) & 0xFF, 80u) << "unlit: dark";
    EXPECT_TRUE(ut::compareWithReference(*gauge, reference("level_gauge")).empty())
        << ut::compareWithReference(*gauge, reference("level_gauge"));
}

TEST_F(PopupsTest, AReflectionViewMirrorsItsContentBelowAndFadesIt) {
    auto holder = add<View>(Rect(40, 40, 240, 240));
    holder->setBackgroundColor(Color::white());
    auto mirror = std::make_shared<ReflectionView>(Rect(80, 20, 80, 81));
    holder->addSubview(mirror);
    auto top = std::make_shared<View>(Rect(0, 0, 80, 40));
    top->setBackgroundColor(Color::rgb(255, 0, 0));
    auto bottom = std::make_shared<View>(Rect(0, 40, 80, 40));
    bottom->setBackgroundColor(Color::rgb(0, 0, 255));
    mirror->addSubview(top);
    mirror->addSubview(bottom);
    mirror->setReflectionAlpha(0.4);
    mirror->setReflectionGap(1);
    mirror->setReflectionScale(0.6);
    // Called once the children and all settings are in place, so that the reflection is made from
    // the finished content.
    mirror->update();
    // The view is 81 high and the gap 1, so the reflection starts at 82. Its height is 81 * 0.6 =
    // 48.6, rounded to 49.
    EXPECT_EQ(mirror->reflectionFrame(), Rect(0, 82, 80, std::round(81 * 0.6)));
    // Upside down: the blue bottom comes first, faded to at most 40 %; the far end fades out.
    const Rect rf = mirror->reflectionFrame().offsetBy(80, 20);
    const unsigned near = ut::averageColor(*holder, Rect(rf.x() + 5, rf.y() + 1, 70, 4));
    const unsigned far = ut::averageColor(*holder, Rect(rf.x() + 5, rf.maxY() - 3, 70, 2));
    EXPECT_GT(near & 0xFF, (near >> 16) & 0xFF) << "blue before red";
    // Blue at 40 % over white leaves red at about 0.6 * 255 = 153, whereas solid blue would leave
    // none.
    EXPECT_GT((near >> 16) & 0xFF, 100u) << "not at full strength: the white shows through";
    // Neither coloured view has any green, so green this high can only be the holder's white.
    EXPECT_GT((far >> 8) & 0xFF, 220u) << "almost the white background at the end";
    EXPECT_TRUE(ut::compareWithReference(*holder, reference("reflection")).empty())
        << ut::compareWithReference(*holder, reference("reflection"));
}

TEST_F(PopupsTest, ATipPointsAtItsSpotAndGoesAfterItsTimeOrATouch) {
    bool hidden = false;
    // The spot is 10 points from the right edge, so the bubble has to shift left to stay within
    // 320.
    auto tip = TipPopover::show(*root, Point{310, 0}, "Chose images and make MCU call", 0.3);
    // Set after show has returned, which is early enough because the tip stays up for 0.3 seconds
    // before it hides.
    tip->didHide = [&] { hidden = true; };
    View* bubble = tip->bubbleView();
    EXPECT_GE(bubble->frame().y(), 0) << "below its spot at the top";
    EXPECT_LE(bubble->frame().maxX(), 320);
    EXPECT_TRUE(ut::compareWithReference(*root, reference("tip")).empty())
        << ut::compareWithReference(*root, reference("tip"));
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return hidden; }, 5000));
    EXPECT_FALSE(tip->isShowing());

    auto again = TipPopover::show(*root, Point{160, 300}, "Tap me", 0);
    ut::tap(*again->bubbleView());
    // Checked without waiting: the tip has to count as hidden as soon as the tap returns.
    EXPECT_FALSE(again->isShowing()) << "a touch hides it";
}

TEST_F(PopupsTest, AToastShowsItsTextOverTheViewAndFades) {
    // No object comes back; the toast is followed through static calls, so its state is shared by
    // the whole program.
    Toast::show(*root, "+123 already join this room", 0.2);
    EXPECT_TRUE(Toast::isVisible());
    EXPECT_EQ(Toast::text(), "+123 already join this room");
    EXPECT_TRUE(ut::compareWithReference(*root, reference("toast")).empty())
        << ut::compareWithReference(*root, reference("toast"));
    // Besides checking the fade, this wait sees the toast gone before another test draws its
    // views.
    EXPECT_TRUE(zavrel::test::waitUntil([] { return !Toast::isVisible(); }, 5000));
}

} // namespace
