#include "platform/ui/Alert.h"
#include "platform/ui/AutoScrollLabel.h"
#include "platform/ui/Carousel.h"
#include "platform/ui/Composers.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/Refresh.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/ViewPrivate.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/wait_until.h"

using namespace ui;
using uitest::UiTest;

namespace readymade_test {

using ReadyMadeTest = UiTest;

std::vector<std::shared_ptr<View>> cards(int n) {
    std::vector<std::shared_ptr<View>> out;
    for (int i = 0; i < n; ++i) {
        auto v = std::make_shared<View>(Rect(0, 0, 80, 100));
        v->setBackgroundColor(Color::rgb(255, 40 * i, 0));
        out.push_back(v);
    }
    return out;
}

TEST_F(ReadyMadeTest, ACarouselTurnsInPerspectiveAndSettlesOnAnItem) {
    auto carousel = add<Carousel>(Rect(0, 100, 320, 260));
    carousel->setItemViews(cards(6));
    std::vector<size_t> heard;
    carousel->onCurrentItemChanged = [&](size_t i) { heard.push_back(i); };
    EXPECT_EQ(carousel->currentItemIndex(), 0u);
    // The front item faces us at full size; the next one is turned away and looks smaller.
    auto widthOnScreen = [&](size_t i) {
        View* v = carousel->itemViewAtIndex(i);
        return v->convertRect(v->bounds(), carousel.get()).width();
    };
    EXPECT_NEAR(widthOnScreen(0), 80, 0.5);
    EXPECT_LT(widthOnScreen(1), 70);
    // A drag to the left by a third of the width brings the next item to the front.
    ut::drag(*root, Point{200, 230}, Point{200 - 320.0 / 3 - 5, 230});
    EXPECT_EQ(carousel->currentItemIndex(), 1u);
    EXPECT_NEAR(carousel->scrollOffset(), 1, 1e-9) << "settled";
    EXPECT_EQ(heard, (std::vector<size_t>{1}));
    EXPECT_NEAR(widthOnScreen(1), 80, 0.5);
    // The shorter way round from the first to the last.
    carousel->scrollToItemAtIndex(0, false);
    carousel->scrollToItemAtIndex(5, true);
    EXPECT_NEAR(carousel->scrollOffset(), -1, 1e-9);
    EXPECT_EQ(carousel->currentItemIndex(), 5u);
    // The reflection under the front item shows it, fainter.
    const unsigned under = ut::averageColor(*carousel, Rect(150, 185, 20, 10));
    EXPECT_GT((under >> 24) & 0xFF, 10u);
    EXPECT_GT((under >> 16) & 0xFF, 200u) << "the card's red";
}

// Gives numbered cards, counting the views it makes and those it is handed back.
struct Cards : CarouselDataSource, CarouselDelegate {
    size_t count = 20;
    int made = 0, reused = 0;
    double spacingFactor = 1;
    size_t numberOfItemsInCarousel(Carousel&) override { return count; }
    std::shared_ptr<View> viewForItemAtIndex(Carousel&, size_t index,
                                             std::shared_ptr<View> reusing) override {
        if (reusing)
            ++reused;
        else
            ++made;
        auto v = reusing ? reusing : std::make_shared<View>(Rect(0, 0, 60, 80));
        v->setTag(int(index));
        v->setBackgroundColor(Color::rgb(255, int(index * 12 % 256), 0));
        return v;
    }
    double valueForOption(Carousel&, CarouselOption option, double value) override {
        return option == CarouselOption::Spacing ? value * spacingFactor : value;
    }
};

TEST_F(ReadyMadeTest, ACoverFlowAsksForTheItemsInSightAndReusesTheirViews) {
    auto carousel = add<Carousel>(Rect(0, 100, 320, 200));
    Cards cards;
    carousel->setType(CarouselType::CoverFlow);
    carousel->setDataSource(&cards);
    carousel->setDelegate(&cards);
    carousel->reloadData();
    ASSERT_EQ(carousel->numberOfItems(), 20u);
    const size_t inSight = carousel->numberOfVisibleItems();
    EXPECT_GT(inSight, 1u);
    EXPECT_LT(inSight, 20u);
    EXPECT_EQ(cards.made, int(inSight));
    // The front item faces us; a side one is turned.
    auto widthOnScreen = [&](size_t i) {
        View* v = carousel->itemViewAtIndex(i);
        return v->convertRect(v->bounds(), carousel.get()).width();
    };
    EXPECT_NEAR(widthOnScreen(0), 60, 0.5);
    EXPECT_LT(widthOnScreen(1), 50);
    // Turning far: the views that left are handed back for the new items; each shows its own.
    carousel->scrollToItemAtIndex(15, false);
    EXPECT_EQ(carousel->currentItemIndex(), 15u);
    EXPECT_GT(cards.reused, 0);
    EXPECT_LT(cards.made, int(inSight + carousel->numberOfVisibleItems()));
    for (size_t i = 0; i < 20; ++i)
        if (View* v = carousel->itemViewAtIndex(i)) {
            EXPECT_EQ(v->tag(), int(i));
        }
    // The ends hold: no item before the first or after the last.
    carousel->scrollToItemAtIndex(99, false);
    EXPECT_EQ(carousel->currentItemIndex(), 19u);
    carousel->setScrollOffset(-5);
    EXPECT_EQ(carousel->currentItemIndex(), 0u);
    // The spacing option widens the stacks.
    const double step = carousel->itemCentreX(6) - carousel->itemCentreX(5);
    cards.spacingFactor = 2;
    EXPECT_NEAR(carousel->itemCentreX(6) - carousel->itemCentreX(5), 2 * step, 1e-9);
    // Fewer items: reloaded, the flow keeps to them.
    cards.count = 3;
    carousel->reloadData();
    EXPECT_EQ(carousel->numberOfItems(), 3u);
    EXPECT_EQ(carousel->numberOfVisibleItems(), 3u);
    carousel->setDataSource(nullptr);
    carousel->setDelegate(nullptr);
}

TEST_F(ReadyMadeTest, MailGoesToTheDesktopAndTextMessagesSayTheyCannot) {
    MailComposeViewController mail;
    mail.setToRecipients({"ann@example.org", "bob@example.org"});
    mail.setSubject("Meeting notes & links");
    mail.setMessageBody("<p>Hello <b>there</b></p>", true);
    EXPECT_EQ(mail.mailtoURL(), "mailto:ann%40example.org,bob%40example.org?subject=Meeting%20notes%20%26%"
                                "20links&body=Hello%20there");
    ComposeResult result = ComposeResult::Cancelled;
    mail.present([&](ComposeResult r) { result = r; });
    EXPECT_EQ(result, ComposeResult::Sent);
    EXPECT_EQ(Application::sharedApplication().openedURLs().back(), mail.mailtoURL());

    EXPECT_FALSE(MessageComposeViewController::canSendText());
    MessageComposeViewController sms;
    sms.present([&](ComposeResult r) { result = r; });
    EXPECT_EQ(result, ComposeResult::Failed);
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(AlertView::visibleAlerts().front()->title(), "Text messages");
    EXPECT_TRUE(ut::answerAlert("OK"));
}

TEST_F(ReadyMadeTest, TransitionsReplaceOneViewByAnother) {
    for (auto style : {View::Transition::Fade, View::Transition::Push, View::Transition::Flip}) {
        auto a = add<View>(Rect(20, 20, 200, 100));
        auto b = std::make_shared<View>();
        bool done = false;
        View::transition(a, b, style, 0.3, [&] { done = true; });
        EXPECT_TRUE(done);
        EXPECT_EQ(a->superview(), nullptr) << int(style);
        EXPECT_EQ(b->superview(), root.get());
        EXPECT_EQ(b->frame(), Rect(20, 20, 200, 100));
        EXPECT_EQ(a->alpha(), 1);
        EXPECT_TRUE(a->transform3D().isIdentity()) << "the old view comes back as it was";
        b->removeFromSuperview();
    }
}

TEST_F(ReadyMadeTest, ALandscapeScreenTurnsOntoTheUprightWindow) {
    auto window = std::make_shared<Window>();
    auto screen = std::make_shared<ViewController>();
    window->setRootQuarterTurns(1);
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    EXPECT_EQ(screen->view()->bounds().size, (Size{568, 320})) << "laid out as a landscape screen";
    auto corner = std::make_shared<Button>(Rect(0, 0, 60, 40));
    int taps = 0;
    corner->addTarget([&] { ++taps; }, TouchUpInside);
    screen->view()->addSubview(corner);
    // Its top-left corner is the window's top-right.
    const Point at = corner->convertPoint(Point{0, 0}, window.get());
    EXPECT_NEAR(at.x, 320, 1e-6);
    EXPECT_NEAR(at.y, 0, 1e-6);
    ut::tap(*window, Point{300, 30});
    EXPECT_EQ(taps, 1);
    window->setHidden(true);
}

TEST_F(ReadyMadeTest, PullingDownRefreshesAndReachingTheEndLoadsMore) {
    auto list = add<ScrollView>(Rect(0, 0, 320, 400));
    list->setContentSize({320, 1000});
    auto refresh = std::make_shared<RefreshControl>();
    refresh->attachTo(*list);
    auto more = std::make_shared<LoadMoreControl>();
    more->attachTo(*list);
    int refreshes = 0, loads = 0;
    refresh->addTarget([&] { ++refreshes; }, ValueChanged);
    more->addTarget([&] { ++loads; }, ValueChanged);

    // A short pull springs back without refreshing.
    ut::press(*root, Point{160, 100});
    ut::moveTo(*root, Point{160, 120});
    ut::moveTo(*root, Point{160, 160});
    EXPECT_EQ(refresh->statusText(), "Pull down to refresh");
    ut::release(*root, Point{160, 160});
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(list->contentOffset().y, 0);
    // A long one past the control's height refreshes and keeps the spinner in sight.
    ut::press(*root, Point{160, 100});
    ut::moveTo(*root, Point{160, 150});
    ut::moveTo(*root, Point{160, 300});
    EXPECT_EQ(refresh->statusText(), "Release to refresh");
    ut::release(*root, Point{160, 300});
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(refresh->isRefreshing());
    EXPECT_EQ(list->contentOffset().y, -RefreshControl::kHeight);
    refresh->endRefreshing();
    EXPECT_EQ(list->contentOffset().y, 0);

    // Near the end: more is asked for once, until the page came.
    list->setContentOffset({0, 1000 - 400 - 10}); // 10 points before the end of the content
    EXPECT_EQ(loads, 1);
    list->setContentOffset({0, 1000 - 400 + 10});
    EXPECT_EQ(loads, 1) << "not again while loading";
    list->setContentSize({320, 2000});
    more->endLoading();
    EXPECT_EQ(more->frame().y(), 2000) << "under the grown content";
    list->setContentOffset({0, 1200});
    EXPECT_EQ(loads, 1);
    list->setContentOffset({0, 2000 - 400});
    EXPECT_EQ(loads, 2);
    more->endLoading();
    more->setFinished(true);
    list->setContentOffset({0, 2000 - 400});
    EXPECT_EQ(loads, 2);
    EXPECT_TRUE(more->isHidden());
}

class Contacts : public TableViewController {
public:
    std::vector<std::string> names{"Ann", "Bob", "Cy"};
    std::vector<int> chosen;
    int numberOfRowsInSection(TableView&, int) override { return int(names.size()); }
    TableViewCellPtr cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
        auto c = t.dequeueReusableCellWithIdentifier("name");
        if (!c) c = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "name");
        c->textLabel()->setText(names[size_t(ip.row)]);
        return c;
    }
    void didSelectRowAtIndexPath(TableView&, const IndexPath& ip) override { chosen.push_back(ip.row); }
};

TEST_F(ReadyMadeTest, ATableViewControllerFeedsItsTableAndClearsTheSelectionOnReturn) {
    auto window = std::make_shared<Window>();
    auto contacts = std::make_shared<Contacts>();
    auto nav = std::make_shared<NavigationController>(contacts);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    TableView* table = contacts->tableView();
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
    ut::tap(*table, Point{100, 44 + 22});
    EXPECT_EQ(contacts->chosen, (std::vector<int>{1}));
    nav->pushViewController(std::make_shared<ViewController>(), false);
    nav->popViewController(false);
    EXPECT_FALSE(table->indexPathForSelectedRow().has_value()) << "cleared on the way back";
    contacts->setEditing(true, false);
    EXPECT_TRUE(table->isEditing());
    window->setHidden(true);
}

TEST_F(ReadyMadeTest, AnAutoScrollingLabelMovesOnlyTextThatDoesNotFit) {
    auto label = add<AutoScrollLabel>(Rect(10, 10, 120, 20));
    label->setFont(Font::systemFont(14));
    label->setText("Short");
    EXPECT_FALSE(label->isScrolling());
    EXPECT_TRUE(label->followingLabel()->isHidden());
    EXPECT_EQ(label->mainLabel()->frame(), Rect(0, 0, 120, 20));

    label->setText("Conference call with the whole product team, room 4");
    EXPECT_TRUE(label->isScrolling());
    EXPECT_FALSE(label->followingLabel()->isHidden());
    const double w = measureText(label->text(), Font::systemFont(14)).width;
    // A loop ends where it began: the second copy stands where the first started.
    EXPECT_EQ(label->followingLabel()->frame().x(), 0) << "in test mode the loop runs at once";
    EXPECT_EQ(label->mainLabel()->frame().x(), -(w + 20));

    // Outside test mode it slides at its speed.
    setTestMode(false);
    label->setScrollSpeed(200);
    label->setText("Another long title that keeps on going for a while");
    const double start = label->mainLabel()->d()->presentationFrame().x();
    ut::wait(150);
    EXPECT_LT(label->mainLabel()->d()->presentationFrame().x(), start - 5);
    label->setText("Short");
    setTestMode(true);
    EXPECT_FALSE(label->isScrolling());
}

// With a rest the text waits at its start before each round, then slides, and rests again.
TEST_F(ReadyMadeTest, AnAutoScrollingLabelRestsBeforeEachRound) {
    auto label = add<AutoScrollLabel>(Rect(10, 10, 120, 20));
    label->setFont(Font::systemFont(14));
    setTestMode(false);
    label->setScrollSpeed(2000);
    label->setPauseInterval(0.4);
    label->setText("Conference call with the whole product team, room 4");
    ut::wait(150);
    EXPECT_EQ(label->mainLabel()->d()->presentationFrame().x(), 0) << "resting";
    EXPECT_TRUE(
        zavrel::test::waitUntil([&] { return label->mainLabel()->d()->presentationFrame().x() < -5; }, 5000))
        << "never slid";
    // The round is short at this speed: the text comes back to its start and rests there.
    EXPECT_TRUE(
        zavrel::test::waitUntil([&] { return label->mainLabel()->d()->presentationFrame().x() == 0; }, 5000))
        << "no rest after the round";
    label->setText("Short");
    EXPECT_FALSE(View::areAnimationsRunning());
    setTestMode(true);
}

// A scrolling text fades into what lies behind it at the edges; text that fits does not.
TEST_F(ReadyMadeTest, AnAutoScrollingLabelsEdgesFadeWhileItScrolls) {
    const std::string longText(36, 'M');
    struct Case {
        std::string text;
        double fade;
        Rect inside; // where the text is drawn
        bool faded;
    };
    const Case cases[] = {
        {longText, 0, {40, 2, 40, 16}, false},
        {longText, 12, {40, 2, 40, 16}, true},
        {"MM", 12, {0, 2, 20, 16}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " fade " + std::to_string(c.fade));
        auto label = add<AutoScrollLabel>(Rect(10, 10, 120, 20));
        label->setBackgroundColor(Color::white());
        label->setFont(Font::boldSystemFont(16));
        label->setTextColor(Color::black());
        label->setFadeLength(c.fade);
        label->setText(c.text);
        auto darkness = [&](const Rect& r) { return 255 - qRed(ut::averageColor(*label, r)); };
        // In test mode the loop has run: a copy of the text starts at the left edge.
        const double edge = darkness({0, 2, 3, 16});
        const double inside = darkness(c.inside);
        ASSERT_GT(inside, 40) << "the text is drawn";
        if (c.faded)
            EXPECT_LT(edge, inside / 4) << "the left edge fades out";
        else
            EXPECT_GT(edge, inside / 3) << "the text reaches the edge";
        if (label->isScrolling()) {
            EXPECT_EQ(darkness({117, 2, 3, 16}) < inside / 4, c.faded) << "the right edge";
        }
        label->removeFromSuperview();
    }
}

// A looping scroll ends when a new text replaces it and when its label goes; neither leaves a loop
// running with nothing to move.
TEST_F(ReadyMadeTest, AnAutoScrollingLabelsLoopEndsWhenReplacedAndWithTheLabel) {
    const std::string longer[] = {"Conference call with the whole product team, room 4",
                                  "Another long title that keeps on going for a while"};
    enum class End { ShortText, LabelGone };
    for (End end : {End::ShortText, End::LabelGone}) {
        SCOPED_TRACE(end == End::ShortText ? "short text" : "label gone");
        auto label = add<AutoScrollLabel>(Rect(10, 10, 120, 20));
        setTestMode(false);
        for (int i = 0; i < 50; ++i)
            label->setText(longer[i % 2]);
        EXPECT_TRUE(label->isScrolling());
        EXPECT_TRUE(View::areAnimationsRunning());
        if (end == End::ShortText) {
            label->setText("Short");
        } else {
            label->removeFromSuperview();
            label.reset();
        }
        EXPECT_FALSE(View::areAnimationsRunning());
        setTestMode(true);
        ut::wait(10); // the deferred deletions
    }
}

} // namespace readymade_test
