// The first-launch introduction (swiped page by page, ended with "Got it") and the contact tile.
#include <QApplication>
#include <gtest/gtest.h>

#include "platform/ui/Control.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "screens/contacts/CellCollectionCell.h"
#include "screens/shell/IntroducViewController.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/test_home.h"

using namespace zavrel::screens;
using zavrel::contacts::CellCollectionCell;

namespace {

// Gives each test a 320 x 568 window whose root is a tab bar with one empty tab. The tour is shown
// through host, which names that window and supplies the tab bar to go back to.
class IntroTest : public uitest::UiTest {
protected:
    void SetUp() override {
        uitest::UiTest::SetUp();
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        tabs = std::make_shared<ui::TabBarController>();
        tabs->setViewControllers({std::make_shared<ui::ViewController>()});
        window->setRootViewController(tabs);
        window->makeKeyAndVisible();
        host.window = window;
        // Looks tabs up when called, not now, so the tour gets whatever the fixture holds at that
        // time. The captured this stays valid because host is a member of the same fixture.
        host.tabBarController = [this] { return tabs; };
    }
    void TearDown() override {
        window->setRootViewController(nullptr);
        window.reset();
        uitest::UiTest::TearDown();
    }
    // A finger swipe across the intro, right to left (next) or left to right (back).
    void swipe(IntroView& intro, bool next) {
        // Each swipe covers 260 of the window's 320 points: x 290 to 30 for next, 30 to 290 for
        // back. Events are run afterwards so that callers can check the page at once.
        const double y = 300;
        ut::drag(intro, ui::Point(next ? 290 : 30, y), ui::Point(next ? 30 : 290, y), 10);
        QApplication::processEvents();
    }
    void snap(const std::string& name) {
        // Worked out on the first call and kept, so all snapshots of one run land in the same
        // directory. A variable that is set but empty counts as unset and gives a temporary
        // directory.
        static const std::string dir = [] {
            const char* env = std::getenv("ZAVREL_UI_SNAPSHOTS");
            return env && *env ? std::string(env) : zavrel::test::makeTempDir("snapshots");
        }();
        EXPECT_TRUE(ui::snapshot(*window, dir + "/" + name + "@2x.png", 2));
    }
    // In the window, with nothing on the way up hiding it.
    bool shown(const ui::View& v) const {
        // Starts at the view itself and climbs to the top, so one hidden or fully transparent
        // ancestor is enough for false. A view taken out of the window can pass the loop, which is
        // why its window is compared last.
        for (const ui::View* p = &v; p; p = p->superview())
            if (p->isHidden() || p->alpha() <= 0) return false;
        return v.window() == window.get();
    }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::TabBarController> tabs;
    IntroHost host;
};

} // namespace

TEST_F(IntroTest, FirstLaunchSwipesToGotItThenRunsTheCompletion) {
    int completions = 0;
    // Counts instead of setting a flag, so a completion that runs twice would fail the check for 1
    // at the end.
    auto intro = IntroducViewController::initWithBlock([&] { ++completions; });
    intro->show(host);
    ASSERT_EQ(window->rootViewController(), intro);
    EXPECT_TRUE(ui::Application::sharedApplication().isStatusBarHidden());
    IntroView* view = intro->introDucView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->pages(), 3);
    EXPECT_EQ(view->pageControl()->numberOfPages(), 3);
    EXPECT_TRUE(view->doneButton()->isHidden());
    snap("intro_page1");
    // Showing again while shown changes nothing.
    intro->show(host);
    EXPECT_EQ(window->rootViewController(), intro);

    swipe(*view, true);
    EXPECT_EQ(view->pageControl()->currentPage(), 1);
    EXPECT_TRUE(view->doneButton()->isHidden());
    swipe(*view, true);
    EXPECT_EQ(view->pageControl()->currentPage(), 2);
    EXPECT_FALSE(view->doneButton()->isHidden());
    EXPECT_EQ(view->doneButton()->currentTitle(), "Got it");
    // The button's middle, left edge plus half the width, must lie at 320 / 2 = 160; half a point
    // is allowed for rounding.
    EXPECT_NEAR(view->doneButton()->frame().x() + view->doneButton()->frame().width() / 2, 160, 0.5);
    snap("intro_page3");
    // Past the last page it stays the last page.
    swipe(*view, true);
    EXPECT_EQ(view->pageControl()->currentPage(), 2);
    swipe(*view, false);
    EXPECT_EQ(view->pageControl()->currentPage(), 1);
    EXPECT_TRUE(view->doneButton()->isHidden());
    swipe(*view, true);
    ut::tap(*view->doneButton());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(window->rootViewController(), tabs);
    EXPECT_FALSE(ui::Application::sharedApplication().isStatusBarHidden());
}

TEST_F(IntroTest, HelpGivesTheTabBarBack) {
    tabs->setSelectedIndex(0);
    // An empty block: Got it must return to the tab bar with no completion to run. In these tests
    // it also marks the tour opened as Help, the kind that shows a Close button.
    auto help = IntroducViewController::initWithBlock({});
    help->show(host);
    IntroView* view = help->introDucView();
    swipe(*view, true);
    swipe(*view, true);
    ut::tap(*view->doneButton());
    EXPECT_EQ(window->rootViewController(), tabs);
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(tabs->selectedIndex(), 0);
}

// Opened as Help, the tour closes from any page (its Close, Escape, or the last page's Got it) onto the
// tab bar as it was: the same tab, the same screen on top of its stack.
TEST_F(IntroTest, HelpClosesFromAnyPageOntoTheScreenItWasOpenedFrom) {
    auto settings = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
    // The second tab is two screens deep and selected, so a tour that came back to the first tab
    // or to the bottom of the stack would be noticed.
    tabs->setViewControllers({std::make_shared<ui::ViewController>(), settings});
    tabs->setSelectedIndex(1);
    auto help = std::make_shared<ui::ViewController>();
    settings->pushViewController(help, false);
    enum class Way { Close, Escape, GotIt };
    // All rounds share one tab bar and stack, so each also starts from what the previous one left.
    // Close is tried on page one, Escape on page two and Got it on page three.
    for (const Way way : {Way::Close, Way::Escape, Way::GotIt}) {
        SCOPED_TRACE(int(way));
        auto intro = IntroducViewController::initWithBlock({});
        intro->show(host);
        ASSERT_EQ(window->rootViewController(), intro);
        IntroView* view = intro->introDucView();
        ASSERT_NE(intro->closeButton(), nullptr);
        EXPECT_TRUE(shown(*intro->closeButton())) << "a way out from the first page";
        EXPECT_EQ(intro->closeButton()->currentTitle(), "Close");
        if (way == Way::Close) {
            ut::tap(*intro->closeButton());
        } else if (way == Way::Escape) {
            swipe(*view, true);
            ut::pressEscape(*window);
        } else {
            swipe(*view, true);
            swipe(*view, true);
            EXPECT_EQ(view->doneButton()->currentTitle(), "Got it");
            ut::tap(*view->doneButton());
        }
        QApplication::processEvents();
        EXPECT_EQ(window->rootViewController(), tabs);
        EXPECT_TRUE(window->isKeyWindow());
        EXPECT_FALSE(ui::Application::sharedApplication().isStatusBarHidden());
        EXPECT_EQ(tabs->selectedIndex(), 1);
        EXPECT_EQ(settings->topViewController(), help.get());
        EXPECT_EQ(settings->viewControllers().size(), 2u);
    }
}

// The first launch's tour has no Close: it ends by paging through, on to the login screen.
TEST_F(IntroTest, FirstLaunchHasNoCloseAndEscapeLeavesItShown) {
    int completions = 0;
    auto intro = IntroducViewController::initWithBlock([&] { ++completions; });
    intro->show(host);
    // Passes with no button at all or with one that can't be seen. The null test comes first
    // because shown needs a real view.
    EXPECT_TRUE(intro->closeButton() == nullptr || !shown(*intro->closeButton()));
    ut::pressEscape(*window);
    QApplication::processEvents();
    EXPECT_EQ(window->rootViewController(), intro);
    EXPECT_EQ(completions, 0);
}

class TileTest : public uitest::UiTest {};

TEST_F(TileTest, NameStripAvatarAndStatusLine) {
    auto tile = std::make_shared<CellCollectionCell>();
    tile->setFrame(ui::Rect(10, 10, 72, 72));
    root->addSubview(tile);
    tile->name = "Eva";
    // rgb(40, 90, 200) is the 0x285AC8 expected below. That sample runs from y 10 to 40, clear of
    // the strip that starts at 49.
    tile->avarta = ui::Image::filled(ui::Size(72, 72), ui::Color::rgb(40, 90, 200));
    tile->initUI(ui::Rect(0, 0, 72, 72));
    tile->statusLine()->setBackgroundColor(ui::Color::green());
    QApplication::processEvents();
    // The strip ends at 49 + 23 = 72, the tile's bottom edge, and the status line at 68 + 4 = 72,
    // so the line overlaps the strip's last four points.
    EXPECT_EQ(tile->scrollLabel()->frame(), ui::Rect(0, 49, 72, 23));
    EXPECT_EQ(tile->statusLine()->frame(), ui::Rect(0, 68, 72, 4));
    EXPECT_EQ(tile->image()->superview(), tile.get()); // the tile's background
    EXPECT_DOUBLE_EQ(tile->scrollLabel()->alpha(), 0.6);
    EXPECT_FALSE(tile->scrollLabel()->isScrolling());
    EXPECT_EQ(tile->scrollLabel()->text(), "Eva");
    // The avatar fills the tile: its colour shows above the strip.
    EXPECT_EQ(uitest::rgbOf(ut::averageColor(*tile, ui::Rect(10, 10, 50, 30))), 0x285AC8u);
    EXPECT_TRUE(ui::snapshot(*tile, zavrel::test::makeTempDir("tile") + "/contact_tile@2x.png", 2));

    // A reused tile with a long name scrolls it.
    tile->name = "Bartholomew Alexander Richardson-Montgomery";
    tile->initUI();
    QApplication::processEvents();
    EXPECT_TRUE(tile->scrollLabel()->isScrolling());
}
