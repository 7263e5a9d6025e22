/*
 * Drives view controllers, windows, alerts, overlays and the application object with simulated
 * taps, keys and signals, and checks event order, geometry, focus and who receives the input.
 * Screens write their life cycle into a log owned by the fixture, and take() empties it so that a
 * check sees just the events since the last one. Most transitions are expected to be complete when
 * the call returns; the tests that need real slides or fades turn test mode off, wait for the end
 * and turn it on again. The application tests share one Application object, which their fixture
 * resets before and after a test. Expected sizes come from a 320 by 568 screen with 44-point
 * navigation and tool bars and a 49-point tab bar.
 */
#include <QDateTime>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Alert.h"
#include "platform/ui/ClosesOnTapOutside.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/PickerSheets.h"
#include "platform/ui/PopupView.h"
#include "platform/ui/SceneHostPrivate.h"
#include "platform/ui/SearchDisplayController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/ViewPrivate.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

using namespace ui;
using uitest::UiTest;

namespace controller_test {

// Records its life cycle as "name:event".
class Screen : public ViewController {
public:
    // The title is set from name_ and not from name, which has already been moved from. The log is
    // kept by reference, so it must outlive the screen.
    Screen(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {
        setTitle(name_);
    }
    void loadView() override {
        // Written before the base class does the loading, so "load" stands ahead of "didLoad" in
        // the log.
        log_.push_back(name_ + ":load");
        ViewController::loadView();
    }
    void viewDidLoad() override { log_.push_back(name_ + ":didLoad"); }
    void viewWillAppear(bool) override { log_.push_back(name_ + ":willAppear"); }
    void viewDidAppear(bool) override { log_.push_back(name_ + ":didAppear"); }
    void viewWillDisappear(bool) override { log_.push_back(name_ + ":willDisappear"); }
    void viewDidDisappear(bool) override { log_.push_back(name_ + ":didDisappear"); }

private:
    std::string name_;
    std::vector<std::string>& log_;
};

// Gives a test a fresh window and one event log shared by the screens it makes. The log belongs to
// the fixture, so screens made through screen() must not be used after the test ends.
class ControllerTest : public UiTest {
protected:
    void SetUp() override {
        // The base fixture is set up before the window is made, and TearDown goes the other way
        // round: the window is released while the base fixture is still standing.
        UiTest::SetUp();
        window = std::make_shared<Window>();
    }
    void TearDown() override {
        window.reset();
        UiTest::TearDown();
    }
    std::shared_ptr<Screen> screen(const std::string& name) { return std::make_shared<Screen>(name, log); }
    // A stack shown in the window: the first screen at its root, the others pushed without a slide.
    std::shared_ptr<NavigationController> shownStack(const std::vector<ViewControllerPtr>& screens) {
        // The list must not be empty, since front() is taken unchecked. The window is shown before
        // the loop, so the pushes happen on a visible stack and the log holds the full life cycle
        // of the screens, not just their loading.
        auto nav = std::make_shared<NavigationController>(screens.front());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        for (size_t i = 1; i < screens.size(); ++i)
            nav->pushViewController(screens[i], false);
        return nav;
    }
    // Returns the events so far and leaves the log empty in one step. A test that reads log.back()
    // needs at least one event written since the last take().
    std::vector<std::string> take() { return std::exchange(log, {}); }

    std::vector<std::string> log;
    std::shared_ptr<Window> window;
};

using Log = std::vector<std::string>;

TEST_F(ControllerTest, RootControllerAppearsWithItsWindow) {
    auto a = screen("a");
    window->setRootViewController(a);
    // Becoming the root of a window that is not shown yet loads the view but makes nothing appear;
    // the appear events wait for the window itself.
    EXPECT_EQ(take(), (Log{"a:load", "a:didLoad"}));
    window->makeKeyAndVisible();
    EXPECT_EQ(take(), (Log{"a:willAppear", "a:didAppear"}));
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(Window::keyWindow(), window.get());
    EXPECT_EQ(a->view()->window(), window.get());
    EXPECT_EQ(a->view()->frame(), screenBounds());
    // Hiding the window counts as its root screen disappearing, although the controller stays in
    // place as the root.
    window->setHidden(true);
    EXPECT_EQ(take(), (Log{"a:willDisappear", "a:didDisappear"}));
}

TEST_F(ControllerTest, ModalPresentationRunsBothLifeCyclesAndCompletion) {
    auto a = screen("a"), b = screen("b");
    window->setRootViewController(a);
    window->makeKeyAndVisible();
    // Drops the events of the first appearance, so that the list compared below begins with the
    // presentation.
    take();
    bool presented = false;
    // The presentation is animated, yet the completion is expected to have run by the time the
    // call returns, because test mode is on here.
    a->presentViewController(b, true, [&] { presented = true; });
    EXPECT_TRUE(presented);
    // The events interleave: the arriving screen is told first that it will appear, then the
    // covered one goes through both its disappear steps, and the arrival is finished last. Code
    // that hands something over between screens can count on this order.
    EXPECT_EQ(take(), (Log{"b:load", "b:didLoad", "b:willAppear", "a:willDisappear", "a:didDisappear",
                           "b:didAppear"}));
    EXPECT_EQ(a->presentedViewController(), b.get());
    EXPECT_EQ(b->presentingViewController(), a.get());
    EXPECT_EQ(b->view()->window(), window.get());

    // A second presentation from the covered controller is refused, as on the phone.
    auto c = screen("c");
    a->presentViewController(c, false);
    EXPECT_EQ(c->presentingViewController(), nullptr);

    bool dismissed = false;
    b->dismissViewController(true, [&] { dismissed = true; });
    EXPECT_TRUE(dismissed);
    // On a dismissal the leaving screen hears first that it will disappear, and the returning one
    // after it. A navigation pop does it the other way round and begins with the returning
    // screen's willAppear.
    EXPECT_EQ(take(), (Log{"b:willDisappear", "a:willAppear", "b:didDisappear", "a:didAppear"}));
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(b->view()->superview(), nullptr);
}

TEST_F(ControllerTest, PresentedScreenTakesTheTouches) {
    auto a = screen("a"), b = screen("b");
    window->setRootViewController(a);
    window->makeKeyAndVisible();
    int aTaps = 0, bTaps = 0;
    // Both buttons fill the 320 by 568 screen, so the one tap lands on each of them by position,
    // and the counters tell which screen really got it.
    auto ba = std::make_shared<Button>(Rect(0, 0, 320, 568));
    ba->addTarget([&] { ++aTaps; }, TouchUpInside);
    a->view()->addSubview(ba);
    a->presentViewController(b, false);
    auto bb = std::make_shared<Button>(Rect(0, 0, 320, 568));
    bb->addTarget([&] { ++bTaps; }, TouchUpInside);
    b->view()->addSubview(bb);
    ut::tap(*window, Point{160, 300});
    EXPECT_EQ(bTaps, 1);
    EXPECT_EQ(aTaps, 0);
}

TEST_F(ControllerTest, NavigationPushPopAndBackButton) {
    auto root = screen("root"), detail = screen("detail");
    auto nav = std::make_shared<NavigationController>(root);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    EXPECT_EQ(take(), (Log{"root:load", "root:didLoad", "root:willAppear", "root:didAppear"}));
    EXPECT_EQ(nav->navigationBar()->shownTitle(), "root");
    EXPECT_EQ(nav->navigationBar()->backButton(), nullptr);
    // The root is laid out below the 44-point bar, which leaves 568 - 44 = 524 points of height.
    EXPECT_EQ(root->view()->frame(), Rect(0, 44, 320, 524));

    nav->pushViewController(detail, true);
    EXPECT_EQ(take(), (Log{"detail:load", "detail:didLoad", "detail:willAppear", "root:willDisappear",
                           "root:didDisappear", "detail:didAppear"}));
    EXPECT_EQ(detail->navigationController(), nav.get());
    EXPECT_EQ(nav->topViewController(), detail.get());
    EXPECT_EQ(nav->navigationBar()->shownTitle(), "detail");
    ASSERT_NE(nav->navigationBar()->backButton(), nullptr);
    // The back button is named after the screen it leads to. The title is searched and not
    // compared whole, because a chevron stands in front of the name.
    EXPECT_NE(nav->navigationBar()->backButton()->currentTitle().find("root"), std::string::npos);
    EXPECT_EQ(root->view()->superview(), nullptr) << "the covered screen leaves the hierarchy";

    ut::tap(*nav->navigationBar()->backButton());
    EXPECT_EQ(take(),
              (Log{"root:willAppear", "detail:willDisappear", "detail:didDisappear", "root:didAppear"}));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(detail->navigationController(), nullptr);
    // Popping with just the root left returns null and changes nothing, so callers can pop without
    // first looking at the depth of the stack.
    EXPECT_EQ(nav->popViewController(true), nullptr) << "the root stays";
}

TEST_F(ControllerTest, TheBarsButtonsTakeATapAnywhereOverTheBarsHeight) {
    auto root = screen("root"), detail = screen("detail");
    auto nav = std::make_shared<NavigationController>(root);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    int saves = 0;
    detail->navigationItem().setRightBarButtonItem(
        std::make_shared<BarButtonItem>(BarButtonSystemItem::Save, [&] { ++saves; }));
    // Just inside the bar's top and bottom edges, well above and below the buttons' titles.
    for (const double y : {1.0, 42.0}) {
        // Pushed anew in both rounds, because the tap on Back at the end of a round takes the
        // screen off again. The second height, 42, is two points above the bottom edge of the
        // 44-point bar.
        nav->pushViewController(detail, false);
        // The x comes from a frame in its parent's coordinates and is used as a window x, which
        // works because the bar begins at the window's left edge.
        const double saveX = detail->navigationItem().rightBarButtonItem()->shownView()->frame().center().x;
        ut::tap(*window, Point{saveX, y});
        EXPECT_EQ(saves, 1) << "Save at y " << y;
        // Cleared so that the next height starts from zero and its check can again expect exactly
        // one.
        saves = 0;
        ut::tap(*window, Point{nav->navigationBar()->backButton()->frame().center().x, y});
        EXPECT_EQ(nav->viewControllers().size(), 1u) << "Back at y " << y;
        // Does nothing when Back worked. When it did not, this empties the stack, so a failure at
        // one height does not spoil the result at the next.
        nav->popToRootViewController(false);
    }
}

TEST_F(ControllerTest, AnimatedTransitionsFinishOnTheirOwnOutsideTestMode) {
    auto a = screen("a"), b = screen("b"), c = screen("c");
    auto nav = std::make_shared<NavigationController>(a);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    // From here slides take real time. The checks up to the place where test mode comes back on
    // are EXPECT and not ASSERT: a failing ASSERT returns from the test and would skip that line.
    setTestMode(false);
    nav->pushViewController(b, true);
    // At this moment the push has logged b's load, didLoad and willAppear and a's willDisappear.
    // The two "did" events belong to the end of the slide.
    EXPECT_EQ(log.back(), "a:willDisappear") << "the end waits for the slide";
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return log.back() == "b:didAppear"; }, 3000));
    EXPECT_EQ(b->view()->frame(), nav->contentFrame());
    bool presented = false;
    nav->presentViewController(c, true, [&] { presented = true; });
    // The completion is tied to the end of the animation and must not run inside the call that
    // starts it.
    EXPECT_FALSE(presented);
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return presented; }, 3000));
    bool dismissed = false;
    c->dismissViewController(true, [&] { dismissed = true; });
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return dismissed; }, 3000));
    setTestMode(true);
    EXPECT_EQ(c->view()->superview(), nullptr);
    EXPECT_TRUE(b->isVisible());
}

// While screens slide, taps go nowhere: not to Back again, nor to the screen coming or going.
TEST_F(ControllerTest, ScreensSlidingTakeNoTaps) {
    auto a = screen("a"), b = screen("b"), c = screen("c");
    auto nav = shownStack({a, b, c});
    int bTaps = 0;
    // The button fills b's view, so a tap anywhere below the bar would raise the count if b took
    // touches while it slides in.
    auto button = std::make_shared<Button>(b->view()->bounds());
    button->addTarget([&] { ++bTaps; }, TouchUpInside);
    b->view()->addSubview(button);
    // The point is worked out before the first tap, so both taps land on the same place whatever
    // the bar does with its button during the slide. The y of 22 is the middle of the 44-point
    // bar.
    const Point back{nav->navigationBar()->backButton()->frame().center().x, 22};
    setTestMode(false);
    ut::tap(*window, back);
    ut::tap(*window, back);
    ut::tap(*window, Point{100, 300});
    // The last event before the taps was c's didAppear from building the stack, so the condition
    // becomes true just when the pop has finished.
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return log.back() == "b:didAppear"; }, 3000));
    // Three screens less one pop leave two. Had the second tap also reached Back, the stack would
    // be down to its root.
    EXPECT_EQ(nav->viewControllers().size(), 2u) << "one pop for a tap on Back during the slide";
    EXPECT_EQ(bTaps, 0);
    ut::tap(*window, Point{100, 300});
    EXPECT_EQ(bTaps, 1) << "taps come back when the slide ends";
    setTestMode(true);
}

TEST_F(ControllerTest, NavigationPopToRootAndBarsAndItems) {
    auto a = screen("a"), b = screen("b"), c = screen("c");
    auto nav = shownStack({a, b, c});
    take();
    auto popped = nav->popToRootViewController(false);
    EXPECT_EQ(popped.size(), 2u);
    // The screen b, in the middle of the stack, was already covered and logs nothing, although it
    // is popped as well: the events are those of the visible screen and the one that returns.
    EXPECT_EQ(take(), (Log{"a:willAppear", "c:willDisappear", "c:didDisappear", "a:didAppear"}));

    int saves = 0;
    a->navigationItem().setRightBarButtonItem(
        std::make_shared<BarButtonItem>(BarButtonSystemItem::Save, [&] { ++saves; }));
    View* saveView = a->navigationItem().rightBarButtonItem()->shownView();
    ASSERT_NE(saveView, nullptr);
    ut::tap(*saveView);
    EXPECT_EQ(saves, 1);
    a->navigationItem().rightBarButtonItem()->setEnabled(false);
    // The view is asked for again after the change instead of using saveView, so the check holds
    // whether the bar keeps its button or makes a new one for the changed item.
    auto* shownSave = static_cast<Button*>(a->navigationItem().rightBarButtonItem()->shownView());
    EXPECT_FALSE(shownSave->isEnabled()) << "the bar shows the change";
    // A tap on the disabled button must not reach the action, so the count stays at 1 from the tap
    // before.
    ut::tap(*shownSave);
    EXPECT_EQ(saves, 1);

    nav->setNavigationBarHidden(true);
    EXPECT_TRUE(nav->navigationBar()->isHidden());
    EXPECT_EQ(a->view()->frame().y(), 0);
    int shares = 0;
    // The flexible space takes up the free width, so the Share item, second in the list, ends at
    // the right. Without the space the check on its x being over 200 would have nothing to rest
    // on.
    a->setToolbarItems(
        {std::make_shared<BarButtonItem>(BarButtonSystemItem::FlexibleSpace, nullptr),
         std::make_shared<BarButtonItem>("Share", BarButtonItemStyle::Plain, [&] { ++shares; })});
    nav->setToolbarHidden(false);
    // The navigation bar is hidden by now, so just the toolbar's 44 points come off the height:
    // 568 - 44 = 524.
    EXPECT_EQ(a->view()->frame().height(), 568 - 44);
    View* share = a->toolbarItems()[1]->shownView();
    ASSERT_NE(share, nullptr);
    EXPECT_GT(share->frame().x(), 200) << "the flexible space pushes it right";
    ut::tap(*share);
    EXPECT_EQ(shares, 1);
}

// A delegate that refuses the second tab until allowSecond is set and notes the tabs that were
// chosen. With allowSecond false it looks up index 1, so the tab bar must then have at least two
// tabs.
class Picky : public TabBarControllerDelegate {
public:
    bool allowSecond = false;
    std::vector<ViewController*> selected;
    bool shouldSelectViewController(TabBarController& t, ViewController& vc) override {
        return allowSecond || t.viewControllers()[1].get() != &vc;
    }
    void didSelectViewController(TabBarController&, ViewController& vc) override { selected.push_back(&vc); }
};

TEST_F(ControllerTest, TabBarSelectsByTapAsksItsDelegateAndShowsBadges) {
    auto a = screen("a"), b = screen("b");
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({a, b});
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    EXPECT_EQ(tabs->selectedIndex(), 0);
    // The first tab's screen ends where the tab bar starts, at 568 - 49 = 519.
    EXPECT_EQ(a->view()->frame(), Rect(0, 0, 320, 568 - 49));
    take();

    Picky picky;
    tabs->setDelegate(&picky);
    ut::tap(*tabs->tabBar()->itemView(1));
    // The refusal comes before the switch, so neither the selected index nor the list of selected
    // screens changes.
    EXPECT_EQ(tabs->selectedIndex(), 0) << "the delegate refused";
    picky.allowSecond = true;
    ut::tap(*tabs->tabBar()->itemView(1));
    EXPECT_EQ(tabs->selectedIndex(), 1);
    EXPECT_EQ(picky.selected, std::vector<ViewController*>{b.get()});
    // The second tab loads its view when it is first selected, not when the tabs are set, which is
    // why b's load events turn up here and not among the ones dropped earlier.
    EXPECT_EQ(take(), (Log{"b:load", "b:didLoad", "b:willAppear", "a:willDisappear", "a:didDisappear",
                           "b:didAppear"}));

    b->tabBarItem().setBadgeValue("5");
    // With two tabs an item is 160 points wide, so the sample of 6 by 6 points at x 88 lies just
    // right of its middle, near the top, where the badge sits. The check reads the red channel
    // from bits 16 to 23 of the colour.
    const unsigned badge = ut::averageColor(*tabs->tabBar()->itemView(1), Rect(88, 3, 6, 6));
    EXPECT_GT((badge >> 16) & 0xFF, 200u) << "a red badge";
    // A selection made by code leaves picky.selected as it was, so the delegate hears of taps
    // without hearing the echo of changes the program makes itself.
    tabs->setSelectedIndex(0);
    EXPECT_EQ(picky.selected.size(), 1u) << "program changes do not ask the delegate";
    tabs->setTabBarHidden(true);
    EXPECT_EQ(a->view()->frame().height(), 568);
    EXPECT_TRUE(tabs->tabBar()->isHidden());
}

TEST_F(ControllerTest, PushedScreenCanHideTheTabBarAndTappingTheTabPopsToRoot) {
    auto a = screen("a"), b = screen("b");
    auto nav = std::make_shared<NavigationController>(a);
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({nav, screen("other")});
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    // Set before the push, because the stack looks at the pushed screen to decide whether the tab
    // bar stays.
    b->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(b, false);
    EXPECT_TRUE(tabs->isTabBarHidden());
    EXPECT_EQ(b->tabBarController(), tabs.get());
    nav->popViewController(false);
    EXPECT_FALSE(tabs->isTabBarHidden());
    nav->pushViewController(b, false);
    // The second push has hidden the bar again. Clearing the flag and laying out brings it back
    // while b is still on top, so that there is a tab to tap.
    b->setHidesBottomBarWhenPushed(false);
    tabs->layoutContent();
    // The tab tapped is the one already shown, so the tap selects nothing new and takes its stack
    // back to the root, leaving one screen.
    ut::tap(*tabs->tabBar()->itemView(0));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(ControllerTest, WindowsStackByLevelAndFade) {
    auto a = screen("a");
    window->setRootViewController(a);
    window->makeKeyAndVisible();
    int lowTaps = 0, highTaps = 0;
    auto low = std::make_shared<Button>(Rect(0, 0, 320, 568));
    low->addTarget([&] { ++lowTaps; }, TouchUpInside);
    a->view()->addSubview(low);

    // The overlay covers the top 100 points. Both taps are sent to the lower window: the one at y
    // 50 falls under the overlay and must go to its button, while the one at y 300 misses it and
    // reaches the button below.
    auto overlay = std::make_shared<Window>(Rect(0, 0, 320, 100));
    overlay->setWindowLevel(WindowLevelAlert);
    auto high = std::make_shared<Button>(Rect(0, 0, 320, 100));
    high->addTarget([&] { ++highTaps; }, TouchUpInside);
    overlay->addSubview(high);
    overlay->setHidden(false);
    EXPECT_EQ(Window::windows().back(), overlay.get());
    EXPECT_TRUE(window->isKeyWindow()) << "showing a window does not make it key";

    ut::tap(*window, Point{50, 50});
    ut::tap(*window, Point{50, 300});
    EXPECT_EQ(highTaps, 1);
    EXPECT_EQ(lowTaps, 1);

    bool faded = false;
    // With test mode on, the fade is over when the call returns. The window ends hidden with its
    // alpha back at 1, so showing it again later needs no reset of the alpha.
    overlay->fadeOut(0.4, [&] { faded = true; });
    EXPECT_TRUE(faded);
    EXPECT_TRUE(overlay->isHidden());
    EXPECT_DOUBLE_EQ(overlay->alpha(), 1);
    // The same point now reaches the lower button, which takes lowTaps from 1 to 2: a hidden
    // window no longer stands in the way of touches.
    ut::tap(*window, Point{50, 50});
    EXPECT_EQ(lowTaps, 2);

    setTestMode(false);
    bool shown = false;
    overlay->fadeIn(0.2, [&] { shown = true; });
    EXPECT_FALSE(overlay->isHidden());
    // presAlpha is the alpha on the screen at this moment and moves while the fade runs, so right
    // after the start it is still under 0.5 and reaches 1 by the time the completion has run.
    EXPECT_LT(overlay->d()->presAlpha, 0.5) << "still coming in";
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return shown; }, 3000));
    setTestMode(true);
    EXPECT_DOUBLE_EQ(overlay->d()->presAlpha, 1);
}

// Turns the delegate calls into short words in the order they come, and keeps the text of the
// local notifications delivered to it apart from them, so that states and notifications can be
// checked on their own.
class AppLog : public ApplicationDelegate {
public:
    std::vector<std::string> calls;
    std::vector<std::string> notes;
    void applicationDidBecomeActive() override { calls.push_back("active"); }
    void applicationWillResignActive() override { calls.push_back("resign"); }
    void applicationDidEnterBackground() override { calls.push_back("background"); }
    void applicationWillEnterForeground() override { calls.push_back("foreground"); }
    void applicationWillTerminate() override { calls.push_back("terminate"); }
    void didReceiveLocalNotification(const LocalNotification& n) override { notes.push_back(n.alertBody); }
    // Searching backwards from position 0 can match at the very start and nowhere else, so this
    // asks whether the address begins with "zavrel:".
    bool openURL(const std::string& url) override { return url.rfind("zavrel:", 0) == 0; }
};

class ApplicationTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // There is one Application for the whole process, so whatever an earlier test left is
        // cleared before this test's delegate is installed.
        Application::sharedApplication().resetForTesting();
        Application::sharedApplication().setDelegate(&log);
    }
    void TearDown() override {
        Application::sharedApplication().resetForTesting();
        // The observers are registered with the test object as their key, and their callbacks hold
        // references to local variables of the test. They have to be gone once the test is over,
        // or a later notification would write to dead variables.
        zavrel::foundation::NotificationCenter::defaultCenter().removeObserver(this);
        UiTest::TearDown();
    }
    AppLog log;
};

TEST_F(ApplicationTest, StateChangesCallTheDelegateAndPostNotifications) {
    auto& app = Application::sharedApplication();
    std::vector<std::string> posted;
    auto& nc = zavrel::foundation::NotificationCenter::defaultCenter();
    for (const char* n :
         {"UIApplicationDidEnterBackgroundNotification", "UIApplicationWillEnterForegroundNotification",
          "UIApplicationDidBecomeActiveNotification", "UIApplicationWillResignActiveNotification"})
        nc.addObserver(this, n,
                       [&](const zavrel::foundation::Notification& note) { posted.push_back(note.name); });
    // One change of state runs through two delegate calls: going to the background first resigns
    // being active, and coming back first enters the foreground. Two changes therefore give four
    // calls and four posted names.
    app.setApplicationState(ApplicationState::Background);
    app.setApplicationState(ApplicationState::Active);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"resign", "background", "foreground", "active"}));
    EXPECT_EQ(posted, (std::vector<std::string>{"UIApplicationWillResignActiveNotification",
                                                "UIApplicationDidEnterBackgroundNotification",
                                                "UIApplicationWillEnterForegroundNotification",
                                                "UIApplicationDidBecomeActiveNotification"}));
    app.setApplicationState(ApplicationState::Active);
    EXPECT_EQ(log.calls.size(), 4u) << "no change, no calls";
}

TEST_F(ApplicationTest, LocalNotificationsFireAtTheirDateUnlessCancelled) {
    auto& app = Application::sharedApplication();
    LocalNotification soon;
    soon.alertBody = "Missed call";
    soon.applicationIconBadgeNumber = 3;
    // The date is in seconds since the epoch. Dividing by 1000.0 and not by 1000 keeps the
    // fraction, without which the 0.15 seconds of delay would be lost in rounding.
    soon.fireDate = QDateTime::currentMSecsSinceEpoch() / 1000.0 + 0.15;
    // A copy with the same date as the first, so if cancelling did not work it would fire at about
    // the same moment.
    LocalNotification later = soon;
    later.alertBody = "Never";
    app.scheduleLocalNotification(soon);
    const int id = app.scheduleLocalNotification(later);
    EXPECT_EQ(app.scheduledLocalNotifications().size(), 2u);
    app.cancelLocalNotification(id);
    EXPECT_TRUE(log.notes.empty());
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return !log.notes.empty(); }, 3000));
    // The first notification has come; this leaves a little longer for the cancelled one to turn
    // up before the list is compared.
    ut::wait(100);
    EXPECT_EQ(log.notes, std::vector<std::string>{"Missed call"});
    EXPECT_EQ(app.applicationIconBadgeNumber(), 3);
    // A notification that has fired is no longer scheduled, so the list is empty without a further
    // cancel.
    EXPECT_TRUE(app.scheduledLocalNotifications().empty());
    LocalNotification now;
    now.alertBody = "Now";
    app.presentLocalNotificationNow(now);
    EXPECT_EQ(log.notes.back(), "Now");

    // In the background a notification waits for the person to open it; its badge shows meanwhile.
    app.setApplicationState(ApplicationState::Background);
    LocalNotification away;
    away.alertBody = "While away";
    away.applicationIconBadgeNumber = 4;
    const int awayId = app.presentLocalNotificationNow(away);
    // The last text is still the one from before: in the background the delegate hears nothing
    // until the notification is opened, while the badge number is taken over at once.
    EXPECT_EQ(log.notes.back(), "Now");
    EXPECT_EQ(app.applicationIconBadgeNumber(), 4);
    ASSERT_EQ(app.unopenedLocalNotifications().size(), 1u);
    // Opening delivers the text to the delegate and takes the notification off the list of
    // unopened ones, which is why a second opening with the same id returns false.
    EXPECT_TRUE(app.openLocalNotification(awayId));
    EXPECT_EQ(log.notes.back(), "While away");
    EXPECT_TRUE(app.unopenedLocalNotifications().empty());
    EXPECT_FALSE(app.openLocalNotification(awayId)) << "opened once";
}

TEST_F(ApplicationTest, UrlsAreRecordedAndIncomingOnesGoToTheDelegate) {
    auto& app = Application::sharedApplication();
    EXPECT_TRUE(app.openURL("https://example.org/help"));
    EXPECT_FALSE(app.openURL("not a url"));
    // The refused text is not in the list, so a URL is recorded when openURL accepts it and not on
    // every call.
    EXPECT_EQ(app.openedURLs(), std::vector<std::string>{"https://example.org/help"});
    // The answer is the delegate's: AppLog takes what starts with "zavrel:", so the first address
    // gives true and the second false.
    EXPECT_TRUE(app.handleOpenURL("zavrel://join/42"));
    EXPECT_FALSE(app.handleOpenURL("other://x"));
}

TEST_F(ApplicationTest, IgnoringInteractionBlocksTouchesUntilBalanced) {
    auto& app = Application::sharedApplication();
    auto button = add<Button>(Rect(0, 0, 100, 100));
    int taps = 0;
    button->addTarget([&] { ++taps; }, TouchUpInside);
    app.beginIgnoringInteractionEvents();
    // The calls are counted. Two begins need two ends, so after the first end a tap is still
    // swallowed, and touches come back with the second.
    app.beginIgnoringInteractionEvents();
    ut::tap(*button);
    app.endIgnoringInteractionEvents();
    ut::tap(*button);
    EXPECT_EQ(taps, 0);
    app.endIgnoringInteractionEvents();
    app.endIgnoringInteractionEvents(); // unbalanced: harmless
    // The extra end before this must not push the count below zero in a way that blocks or
    // unbalances later touches; the tap goes through.
    ut::tap(*button);
    EXPECT_EQ(taps, 1);
    const int task = app.beginBackgroundTask();
    EXPECT_EQ(app.backgroundTaskCount(), 1u);
    // A background task is ended by the id its begin returned, which is why the id is kept.
    app.endBackgroundTask(task);
    EXPECT_EQ(app.backgroundTaskCount(), 0u);
}

// A screen that makes its view at the screen's size without autoresizing, as many screens do.
class FixedScreen : public ViewController {
public:
    void loadView() override { setView(std::make_shared<View>(Rect(0, 0, 320, 568))); }
};

TEST_F(ControllerTest, NavigationTabLaysItsRootOutAboveTheTabBar) {
    auto first = std::make_shared<FixedScreen>(), second = std::make_shared<FixedScreen>();
    auto pushed = std::make_shared<FixedScreen>();
    auto nav1 = std::make_shared<NavigationController>(first);
    auto nav2 = std::make_shared<NavigationController>(second);
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({nav1, nav2});
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    // In the window: below the 44 pt navigation bar, above the 49 pt tab bar.
    const Rect expected(0, 44, 320, 568 - 44 - 49);
    // After the window's layout pass, as on the phone.
    auto inWindow = [&](View* v) {
        window->layoutIfNeeded();
        return v->convertRect(v->bounds(), nullptr);
    };
    EXPECT_EQ(inWindow(first->view()), expected) << "first tab";
    // The second tab's view is loaded and fitted here for the first time, at a moment when the
    // window already has its final size.
    ut::tap(*tabs->tabBar()->itemView(1));
    ASSERT_EQ(tabs->selectedIndex(), 1);
    EXPECT_EQ(inWindow(second->view()), expected) << "a tab selected for the first time";
    nav2->pushViewController(pushed, false);
    EXPECT_EQ(inWindow(pushed->view()), expected) << "a pushed screen";
    tabs->setTabBarHidden(true);
    EXPECT_EQ(inWindow(pushed->view()), Rect(0, 44, 320, 568 - 44)) << "the bar hidden";
}

// Built as screens are, at the window's height before a container fits it between its bars: a list
// that fills the view, one under a header down to the bottom, one that stops short of it, and a plain
// view that fills it.
class ListScreen : public ViewController {
public:
    void loadView() override {
        auto root = std::make_shared<View>(screenBounds());
        const Rect b = root->bounds();
        // Goes through the addresses of the members, so the assignment fills the fields of the
        // screen and not copies of the pointers.
        for (auto* list : {&full, &underHeader, &short_})
            *list = std::make_shared<TableView>(b, TableViewStyle::Plain);
        // Under a header of 44 points, reaching down to the bottom of the view: 568 - 44 = 524
        // high. The next one stops at 200, far from the bottom, and must not be stretched or cut.
        underHeader->setFrame(Rect(0, 44, b.width(), b.height() - 44));
        short_->setFrame(Rect(0, 0, b.width(), 200));
        plain = std::make_shared<View>(b);
        for (const auto& v : {full, underHeader, short_, plain})
            root->addSubview(v);
        setView(root);
    }
    std::shared_ptr<View> full, underHeader, short_, plain;
};

TEST_F(ControllerTest, AListThatFillsItsScreenEndsAboveTheTabBar) {
    auto list = std::make_shared<ListScreen>();
    auto nav = std::make_shared<NavigationController>(std::make_shared<FixedScreen>());
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({nav});
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    nav->pushViewController(list, false);
    window->layoutIfNeeded();
    // The lower edge in window coordinates, so that lists with different parents or offsets can be
    // held against the top of the tab bar at 519.
    auto bottom = [](const std::shared_ptr<View>& v) { return v->convertRect(v->bounds(), nullptr).maxY(); };
    const double barTop = 568 - 49;
    EXPECT_EQ(bottom(list->full), barTop);
    EXPECT_EQ(bottom(list->underHeader), barTop);
    EXPECT_EQ(list->underHeader->frame().y(), 44) << "its header keeps its place";
    // The screen's view starts at 44, under the navigation bar, so a list of 200 points from its
    // top ends at 244 in the window.
    EXPECT_EQ(bottom(list->short_), 44 + 200) << "a list that stopped short keeps its height";
    // The plain view keeps its 568 points and runs past the bottom of the window to 612: the
    // fitting is done for lists and not for any view that happens to fill the screen.
    EXPECT_EQ(bottom(list->plain), 44 + 568) << "a view that does not scroll is the screen's to place";
}

// A screen for typing: its field takes the keyboard once the screen is up.
class TypingScreen : public FixedScreen {
public:
    void viewDidLoad() override {
        for (auto* f : {&field, &other}) {
            *f = std::make_shared<TextField>(Rect(10, f == &field ? 10 : 60, 200, 31));
            view()->addSubview(*f);
        }
    }
    // Names the field that takes the keyboard when the screen appears; the tests expect this both
    // for a pushed and for a presented screen.
    View* fieldForTyping() override { return field.get(); }
    std::shared_ptr<TextField> field, other;
};

TEST_F(ControllerTest, AScreenForTypingGivesItsFieldTheKeyboardWhenItAppears) {
    auto typing = std::make_shared<TypingScreen>();
    auto nav = shownStack({screen("list")});
    // Qt reports a focus widget for the active window, so the window has to be active for the keys
    // below to have a target.
    QApplication::setActiveWindow(ut::hostWidget(*window));
    // Keys typed at once go where the desktop sends them: the focused widget.
    auto typeNow = [](const char* text) {
        QWidget* focused = QApplication::focusWidget();
        // A failing ASSERT leaves the lambda and not the test, which is enough here: without a
        // focused widget the key clicks after it would use a null pointer.
        ASSERT_NE(focused, nullptr) << "no widget has the keyboard";
        QTest::keyClicks(focused, text);
        QApplication::processEvents();
    };
    nav->pushViewController(typing, false);
    EXPECT_TRUE(typing->field->isFirstResponder()) << "pushed";
    // No field has been tapped up to now, so the text can arrive just because the appearing screen
    // handed out the keyboard.
    typeNow("01002");
    EXPECT_EQ(typing->field->text(), "01002");
    // A field the person chose keeps the keyboard when the screen comes back from under another.
    ut::tap(*typing->other);
    nav->presentViewController(screen("sheet"), false);
    // The typing screen appears a second time here. The choice of the first field must not be
    // repeated, or it would take the keyboard from the field the person tapped.
    nav->dismissViewController(false);
    EXPECT_TRUE(typing->other->isFirstResponder()) << "back from a screen over it";
    nav->popViewController(false);
    // Presented, as the pickers are.
    auto presented = std::make_shared<TypingScreen>();
    nav->presentViewController(presented, false);
    EXPECT_TRUE(presented->field->isFirstResponder()) << "presented";
    typeNow("01003");
    EXPECT_EQ(presented->field->text(), "01003");
    presented->dismissViewController(false);
}

TEST_F(ControllerTest, EscapeCancelsTheAlertOrTheScreenInFrontOrGoesBack) {
    auto a = screen("a"), b = screen("b");
    auto nav = std::make_shared<NavigationController>(a);
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({nav, screen("other")});
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    // A fixed place to press the key from. Which screen or alert answers depends on what is in
    // front, not on this view, so the same one serves for the whole test.
    View& anyView = *tabs->view();

    ut::pressEscape(anyView);
    EXPECT_EQ(nav->viewControllers().size(), 1u) << "nothing to go back to at the root";

    nav->pushViewController(b, false);
    ut::pressEscape(anyView);
    EXPECT_EQ(nav->topViewController(), a.get()) << "Back";

    // A screen with something of its own over it (a player): Escape closes that first, then goes Back.
    struct Overlaid : ViewController {
        int overlays = 1;
        // The first call compares 1 with 0 and reports the key as used, the next compares 0 with 0
        // and lets it pass. So one Escape closes the overlay and the second goes Back.
        bool escapeKeyPressed() override { return overlays-- > 0; }
    };
    auto overlaid = std::make_shared<Overlaid>();
    nav->pushViewController(overlaid, false);
    ut::pressEscape(anyView);
    EXPECT_EQ(nav->topViewController(), overlaid.get()) << "the overlay closed, the screen stays";
    ut::pressEscape(anyView);
    EXPECT_EQ(nav->topViewController(), a.get()) << "nothing more of its own: Back";

    // Also while a text field has the keyboard focus: the key reaches whatever has it.
    nav->pushViewController(b, false);
    auto field = std::make_shared<TextField>(Rect(10, 10, 200, 31));
    b->view()->addSubview(field);
    ut::tap(*field);
    ASSERT_TRUE(field->isFirstResponder());
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // Sent to the focused widget directly, since a real key arrives there and has to find its way
    // from the text field to the navigation stack.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(nav->topViewController(), a.get()) << "Back from a field";

    // A screen with a Back item of its own: Escape taps it rather than popping past it.
    auto own = screen("own back");
    int backs = 0;
    // With the stock back button hidden, the left item is the one way back, and its title is the
    // localized word so that it matches in the language in use.
    own->navigationItem().setHidesBackButton(true);
    own->navigationItem().setLeftBarButtonItem(
        std::make_shared<BarButtonItem>(localized("Back"), BarButtonItemStyle::Plain, [&] { ++backs; }));
    nav->pushViewController(own, false);
    ut::pressEscape(anyView);
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(nav->topViewController(), own.get()) << "the item decides what Back does";
    // The item's action merely counts, so the screen is still on the stack and is taken off by
    // hand before the next part.
    nav->popViewController(false);

    // A presented screen with a Cancel item: Escape taps it.
    auto modal = screen("modal");
    int cancels = 0;
    modal->navigationItem().setLeftBarButtonItem(
        std::make_shared<BarButtonItem>(BarButtonSystemItem::Cancel, [&] { ++cancels; }));
    // The cancel action counts and does not dismiss, so this screen stays presented behind the
    // alerts that follow, and its count can show whether a key got through to it.
    a->presentViewController(std::make_shared<NavigationController>(modal), false);
    ut::pressEscape(anyView);
    EXPECT_EQ(cancels, 1);

    // An alert in front takes the key first, through its cancel button.
    int clicked = -2;
    auto alert = AlertView::create("Leave?", "", nullptr, "Cancel", {"OK"});
    alert->onClick = [&](int i) { clicked = i; };
    alert->show();
    ut::pressEscape(anyView);
    EXPECT_EQ(clicked, alert->cancelButtonIndex());
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(cancels, 1) << "the screen under the alert kept its Cancel";
    // An alert without a cancel button stays.
    auto firm = AlertView::create("Update", "", nullptr, "", {"OK"});
    firm->show();
    ut::pressEscape(anyView);
    EXPECT_TRUE(firm->isVisible());
    // Escape did not close this alert, so the test takes it down itself and leaves no alert over
    // the tests that follow.
    firm->dismissWithClickedButtonIndex(0, false);
}

// An overlay that a tap outside closes, over a screen with somewhere to go back to: Escape closes the
// topmost one as that tap would, and never reaches the screen beneath. A pop-up over the screen, one
// that stays for its content's answer, and a menu in a dimmed window of its own with no screen in it.
TEST_F(ControllerTest, EscapeClosesTheTopmostOverlayAsATapOutsideDoes) {
    // Stands for a menu that lives in a window it makes itself. It has no view controller, so the
    // key has to find it through ClosesOnTapOutside; the count shows that the key took the same
    // road as a tap outside would.
    struct OwnWindowMenu : View, ClosesOnTapOutside {
        std::shared_ptr<Window> window = std::make_shared<Window>(screenBounds());
        int taps = 0;
        void tapOutside() override {
            ++taps;
            window->setHidden(true);
        }
    };
    struct Case {
        std::string what;
        // There are two steps because the overlay is made when the case runs and questioned after
        // the key. The returned function holds the overlay by shared pointer, so it can still be
        // asked when it has left the screen.
        std::function<std::function<bool()>()> show; // shows the overlay; returns whether it is still up
        bool closes;
    };
    const Case cases[] = {
        {"a pop-up over the screen",
         [&] {
             auto popup = PopupView::create(std::make_shared<View>(Rect(0, 0, 200, 120)));
             popup->show(window.get());
             return [popup] { return popup->isShowing(); };
         },
         true},
        {"a pop-up kept for its content's answer",
         [&] {
             auto popup = PopupView::create(std::make_shared<View>(Rect(0, 0, 200, 120)));
             popup->dismissesOnBackgroundTouch = false;
             popup->show(window.get());
             // Reads the state first and then closes the pop-up, as Escape leaves this one open
             // and it would otherwise lie over the next case. Asking has an effect, so it is to be
             // called once per case.
             return [popup] {
                 const bool up = popup->isShowing();
                 popup->dismiss(false);
                 return up;
             };
         },
         false},
        {"a menu in a window of its own",
         [] {
             auto menu = std::make_shared<OwnWindowMenu>();
             menu->window->makeKeyAndVisible();
             menu->window->addSubview(menu);
             // Up means that no tap outside has been reported; the first one raises the count and
             // hides the window.
             return [menu] { return menu->taps == 0; };
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = screen("a"), b = screen("b");
        auto nav = shownStack({a, b});
        auto stillUp = c.show();
        // The key is pressed on the stack beneath the overlay, with b on top of a, so a key that
        // got past the overlay would be seen at once as a step Back to a.
        ut::pressEscape(*nav->view());
        EXPECT_EQ(nav->topViewController(), b.get()) << "the key went past the overlay to the screen";
        EXPECT_EQ(stillUp(), !c.closes);
        // The menu of the last case made its own window key, so the main one takes the keys back
        // before the next case builds its stack.
        window->makeKeyAndVisible();
    }
}

// A second window (a viewer, a call's page, the login) closes by whatever road: the keys go back to
// the window in front, so that Escape reaches its screen; an alert or an indicator between never takes
// them, and one closing leaves them where they are.
TEST_F(ControllerTest, AWindowThatClosesHandsTheKeysToTheWindowInFront) {
    auto a = screen("a");
    auto nav = shownStack({a, screen("b")});
    struct Road {
        const char* name;
        // Takes the pointer by reference so that a road can clear the caller's own pointer: the
        // "gone" road closes the window by letting go of it.
        std::function<void(std::shared_ptr<Window>&)> close;
    };
    const Road roads[] = {
        {"hidden", [](std::shared_ptr<Window>& w) { w->setHidden(true); }},
        {"its screen taken out, then hidden",
         [](std::shared_ptr<Window>& w) {
             w->setRootViewController(nullptr);
             w->setHidden(true);
         }},
        {"faded out", [](std::shared_ptr<Window>& w) { w->fadeOut(0.2); }},
        {"gone", [](std::shared_ptr<Window>& w) { w.reset(); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // Makes the stack three deep, so the Escape at the end of the round has a screen to pop.
        // It comes back to two, which is also where the next round starts.
        nav->pushViewController(screen("c"), false);
        auto second = std::make_shared<Window>();
        // Two levels above the main window, so that it stands in front whatever the order in which
        // the windows are shown.
        second->setWindowLevel(WindowLevelNormal + 2);
        second->setRootViewController(std::make_shared<NavigationController>(screen("viewer")));
        second->makeKeyAndVisible();
        // An alert over it comes and goes first: the second window keeps the keys.
        auto alert = AlertView::create("Saved", "", nullptr, "OK", {});
        alert->show();
        alert->dismissWithClickedButtonIndex(0, true);
        // An ASSERT, because the rest of the round means nothing if the alert has already moved
        // the keys away from the second window.
        ASSERT_TRUE(second->isKeyWindow());
        road.close(second);
        EXPECT_TRUE(window->isKeyWindow());
        // Being the key window is checked first and then used: the key must really work on the
        // screen of that window, not just be assigned to it.
        ut::pressEscape(*a->view());
        EXPECT_EQ(nav->viewControllers().size(), 2u) << "Escape went Back in the window in front";
    }

    // With a call's page between them, the keys go to the page, not under it.
    auto page = std::make_shared<Window>();
    page->setWindowLevel(WindowLevelNormal + 1);
    page->setRootViewController(screen("page"));
    page->makeKeyAndVisible();
    auto viewer = std::make_shared<Window>();
    viewer->setWindowLevel(WindowLevelNormal + 2);
    viewer->setRootViewController(screen("viewer"));
    // The levels are now 0, 1 and 2 above normal for the main window, the page and the viewer.
    // When the viewer goes, the highest one left is the page, and the keys must not skip it.
    viewer->makeKeyAndVisible();
    viewer->setHidden(true);
    EXPECT_TRUE(page->isKeyWindow());
    // A window behind closing leaves them where they are.
    auto behind = std::make_shared<Window>();
    // Shown with setHidden and not with makeKeyAndVisible, so it never held the keys, and hiding
    // it has nothing to hand on.
    behind->setHidden(false);
    behind->setHidden(true);
    EXPECT_TRUE(page->isKeyWindow());
    page->setHidden(true);
    EXPECT_TRUE(window->isKeyWindow());
}

// Whatever closes over a screen (a picker sheet, a search being edited, a presented camera or viewer
// with a plain Cancel, Back or Close) goes with one Escape, and only it: the screen beneath stays.
TEST_F(ControllerTest, EscapeClosesWhatLiesOverTheScreenAndOnlyThat) {
    auto a = screen("a"), b = screen("b");
    auto nav = shownStack({a, b});
    View& anyView = *nav->view();
    // A presented screen whose one way out is a plain button (a camera's bar, a viewer's top).
    const auto presentWithButton = [&](const std::string& title) {
        auto over = screen("over");
        over->view();
        auto button = std::make_shared<Button>(Rect(10, 20, 80, 44), ButtonType::System);
        button->setTitle(localized(title));
        // The screen owns its view, the view its button and the button this action. A shared
        // pointer in the action would close that ring and keep the screen alive after it was
        // dismissed.
        std::weak_ptr<Screen> weak = over;
        button->addTarget(
            [weak] {
                if (auto o = weak.lock()) o->dismissViewController(false);
            },
            TouchUpInside);
        over->view()->addSubview(button);
        nav->presentViewController(over, false);
        return std::function<bool()>([nav] { return nav->presentedViewController() != nullptr; });
    };
    // Declared outside the cases because they must live on after the opening function has
    // returned: the question whether the search is active reads display by reference when the key
    // has been pressed.
    std::unique_ptr<SearchDisplayController> display;
    std::shared_ptr<SearchBar> bar;
    using Open = std::function<std::function<bool()>()>;
    const std::vector<std::pair<const char*, Open>> closables = {
        {"a date picker sheet",
         [&] {
             ActionSheetDatePicker::create("", DatePickerMode::DateAndTime, 1e9, [](double, bool) {
             })->showSarnel(*b->view());
             return std::function<bool()>([] { return AbstractSarnel::shownSheet() != nullptr; });
         }},
        {"a search being edited",
         [&] {
             bar = std::make_shared<SearchBar>(Rect(0, 0, 320, 44));
             b->view()->addSubview(bar);
             display = std::make_unique<SearchDisplayController>(*bar, *b);
             ut::tap(*bar->textField());
             ut::typeText(*bar->textField(), "ann");
             return std::function<bool()>([&] { return display->isActive(); });
         }},
        {"a camera's Cancel", [&] { return presentWithButton("Cancel"); }},
        {"a viewer's Back", [&] { return presentWithButton("Back"); }},
        {"a viewer's Close item",
         [&] {
             auto viewer = screen("viewer");
             auto close = std::make_shared<BarButtonItem>(localized("Close"), BarButtonItemStyle::Plain,
                                                          [nav] { nav->dismissViewController(false); });
             viewer->navigationItem().setLeftBarButtonItem(close);
             nav->presentViewController(std::make_shared<NavigationController>(viewer), false);
             return std::function<bool()>([nav] { return nav->presentedViewController() != nullptr; });
         }},
    };
    // The cases run one after another on the same stack, so each has to end with b on top and
    // nothing presented. The checks at the end of a round are also the starting conditions of the
    // next.
    for (const auto& [what, open] : closables) {
        SCOPED_TRACE(what);
        const auto isOpen = open();
        // Makes sure that something was open, since a case that failed to open would pass the
        // check after the key without testing anything.
        ASSERT_TRUE(isOpen());
        ut::pressEscape(anyView);
        EXPECT_FALSE(isOpen()) << "Escape left it open";
        EXPECT_EQ(nav->topViewController(), b.get()) << "Escape went a step further";
        EXPECT_EQ(nav->presentedViewController(), nullptr);
    }
    // With nothing left over the screen, the same key from the same view now goes one step back in
    // the stack.
    ut::pressEscape(anyView);
    EXPECT_EQ(nav->topViewController(), a.get()) << "then Back";
}

// A button held is no step of its own: Escape lets it go without its action and goes on to Back. A drag
// under way is one: Escape ends it and the screen stays.
TEST_F(ControllerTest, EscapeWithAButtonHeldLetsItGoAndGoesOn) {
    auto a = screen("a"), b = screen("b");
    auto nav = shownStack({a, b});
    int taps = 0;
    auto talk = std::make_shared<Button>(Rect(100, 200, 120, 120), ButtonType::Custom);
    talk->addTarget([&] { ++taps; }, TouchUpInside);
    b->view()->addSubview(talk);
    // The point at x 20, y 400 lies outside the button, which spans 100 to 220 across and 200 to
    // 320 down, so this press is on the bare view and counts as a touch under way.
    ut::press(*b->view(), Point{20, 400});
    ut::pressEscape(*nav->view());
    EXPECT_EQ(nav->topViewController(), b.get()) << "a drag was ended, no more";
    ut::release(*b->view(), Point{20, 400});
    ut::press(*talk, Point{60, 60});
    ut::pressEscape(*nav->view());
    EXPECT_EQ(nav->topViewController(), a.get()) << "the key stopped at the held button";
    // The finger comes up where the button was: under the 44-point bar it covered 244 to 364 down,
    // and y 260 is inside. A press still remembered by the button would therefore end as a tap and
    // raise the count.
    ut::release(*nav->view(), Point{160, 260});
    EXPECT_EQ(taps, 0) << "the held button acted";
}

// Return with an alert up answers a notice (one button) and never reaches the screen beneath, whose
// field had the keyboard (a login form would sign in again).
TEST_F(ControllerTest, ReturnAnswersANoticeAndNeverTheScreenBeneath) {
    struct Returns : TextFieldDelegate {
        int count = 0;
        bool textFieldShouldReturn(TextField&) override {
            // Returning false after counting leaves the delegate as the sole witness of a Return
            // that reached the field.
            ++count;
            return false;
        }
    } returns;
    auto a = screen("a");
    auto nav = shownStack({a});
    auto field = std::make_shared<TextField>(Rect(10, 80, 200, 31));
    field->setDelegate(&returns);
    a->view()->addSubview(field);
    ut::tap(*field);
    ASSERT_TRUE(field->isFirstResponder());
    QApplication::setActiveWindow(ut::hostWidget(*window));
    const auto returnNow = [] {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        // The key goes to whichever widget has the focus, as a real one would, and the alert has
        // to get hold of it from there.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QApplication::processEvents();
    };
    int clicked = -1;
    // A notice with one button has just index 0 to answer with, while clicked starts at -1, so a 0
    // afterwards proves that the callback ran.
    auto failed = AlertView::create("Login failed", "", nullptr, "OK");
    failed->onClick = [&](int i) { clicked = i; };
    failed->show();
    returnNow();
    EXPECT_FALSE(failed->isVisible()) << "Return left the notice up";
    EXPECT_EQ(clicked, 0);
    EXPECT_EQ(returns.count, 0) << "the field beneath took the Return";

    auto choice = AlertView::create("Leave?", "", nullptr, "Cancel", {"Leave"});
    choice->show();
    returnNow();
    // With a second button Return must neither choose for the person nor fall through to the
    // field, which is why both the alert and the count are checked.
    EXPECT_TRUE(choice->isVisible()) << "two buttons: the person chooses";
    EXPECT_EQ(returns.count, 0);
    choice->dismissWithClickedButtonIndex(0, false);
    // The keyboard is handed to the field explicitly, so the last part does not depend on what the
    // alerts did with the focus.
    ASSERT_TRUE(field->becomeFirstResponder());
    returnNow();
    // Also shows that the delegate is connected and counts, without which the zeros above would
    // prove nothing.
    EXPECT_EQ(returns.count, 1) << "no alert: the field's own Return";
}

// A tab keeps its stack while another is shown; More shows again the tab left there, with its stack; a
// tap on the tab shown (More included) goes back to its root or list.
TEST_F(ControllerTest, ATabKeepsItsStackAndMoreShowsWhatWasLeftThere) {
    std::vector<ViewControllerPtr> tabs;
    for (const char* name :
         {"Messages", "Contacts", "Keypad", "Meetings", "Recents", "Favorites", "Settings"}) {
        tabs.push_back(std::make_shared<NavigationController>(screen(name)));
        tabs.back()->tabBarItem().setTitle(name);
    }
    auto bar = std::make_shared<TabBarController>();
    bar->setViewControllers(tabs);
    window->setRootViewController(bar);
    window->makeKeyAndVisible();
    auto* messages = dynamic_cast<NavigationController*>(tabs[0].get());
    // Seven tabs put the first four on the bar and indexes 4 to 6 in the More list, so Settings,
    // index 6, is row 6 - 4 = 2 there.
    auto* settings = dynamic_cast<NavigationController*>(tabs[6].get());
    auto* list = dynamic_cast<TableViewController*>(bar->moreNavigationController()->topViewController());
    ASSERT_NE(list, nullptr);
    // The number is a place on the bar, where 4 is More, and not an index into tabs. The layout
    // afterwards lets the More list fill its rows before one of them is tapped.
    const auto tapTab = [&](int item) {
        ut::tap(*bar->tabBar()->itemView(item));
        window->layoutIfNeeded();
    };
    tapTab(4);
    ut::tap(*list->tableView()->cellForRowAtIndexPath(IndexPath{0, 2}));
    ASSERT_EQ(bar->selectedViewController(), settings);
    auto profile = screen("My Profile"), scheduled = screen("Scheduled Messages");
    settings->pushViewController(profile, false);
    settings->pushViewController(scheduled, false);
    // Leaves Settings with three screens on its stack. Coming back must find all of them, with the
    // list of More not shown in between.
    tapTab(0);
    auto chat = screen("chat");
    messages->pushViewController(chat, false);

    tapTab(4);
    EXPECT_EQ(bar->selectedViewController(), settings) << "More forgot the tab left there";
    EXPECT_EQ(settings->topViewController(), scheduled.get());
    EXPECT_EQ(bar->tabBar()->selectedIndex(), 4);
    tapTab(0);
    EXPECT_EQ(messages->topViewController(), chat.get()) << "a tab on the bar keeps its stack";
    // The first tap on Messages came from another tab and just showed it again. This one falls on
    // the tab already shown, and that is what pops it to its root.
    tapTab(0);
    EXPECT_EQ(messages->topViewController(), messages->viewControllers().front().get()) << "again: its root";
    tapTab(4);
    EXPECT_EQ(settings->topViewController(), scheduled.get());
    // More is shown already, so the second tap leaves Settings for the list. The stack of Settings
    // was still whole at the tap before this one.
    tapTab(4);
    EXPECT_EQ(bar->selectedViewController(), bar->moreNavigationController()) << "More again: its list";
    tapTab(0);
    // More brings back whatever was last shown under it. Here that was the list itself, so no tab
    // is opened.
    tapTab(4);
    EXPECT_EQ(bar->selectedViewController(), bar->moreNavigationController()) << "the list was left there";
}

// A screen's request is out under its blocking indicator: the key is held as the clicks on the screen
// and its navigation bar are, while the tab bar and a window over it (a call's page) keep theirs; the
// indicator follows its screen (hidden under another screen, back with it, gone with it), so a screen
// that leaves never leaves the window blocked.
TEST_F(ControllerTest, AScreensBlockingIndicatorHoldsTheKeyAndGoesWithTheScreen) {
    auto a = screen("a"), b = screen("b"), c = screen("c");
    auto nav = std::make_shared<NavigationController>(a);
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({nav, screen("other")});
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    View& anyView = *tabs->view();
    // Two tabs share 320 points, so x 240 is the middle of the second, and y 544 is about the
    // middle of the bar that spans 519 to 568. A point is used because the tap has to pass through
    // the window and whatever the indicator lays over it.
    const Point otherTab{240, 568 - 24};
    nav->pushViewController(b, false);

    ProgressHUD::showFor(*b, "Adding...", true);
    ut::pressEscape(anyView);
    EXPECT_EQ(nav->topViewController(), b.get()) << "the screen waits for its answer";
    // The key is held back and not turned into a cancel: the indicator stays up and so does the
    // screen.
    EXPECT_TRUE(ProgressHUD::isVisible());
    ASSERT_NE(nav->navigationBar()->backButton(), nullptr);
    ut::tap(*nav->navigationBar()->backButton());
    EXPECT_EQ(nav->topViewController(), b.get()) << "its navigation bar waits too";

    // A window over the screen's, as a call's page comes: its controls and its key work.
    auto page = screen("page");
    int ends = 0, cancels = 0;
    auto end = std::make_shared<Button>(Rect(100, 400, 120, 50));
    end->addTarget(
        *page, [&] { ++ends; }, TouchUpInside);
    page->navigationItem().setLeftBarButtonItem(
        std::make_shared<BarButtonItem>(BarButtonSystemItem::Cancel, [&] { ++cancels; }));
    auto pageWindow = std::make_shared<Window>();
    pageWindow->setWindowLevel(WindowLevelNormal + 1);
    pageWindow->setRootViewController(std::make_shared<NavigationController>(page));
    pageWindow->makeKeyAndVisible();
    page->view()->addSubview(end);
    // The touch goes to the window one level higher. The block belongs to the screen it was shown
    // for, so it must not reach out of that screen's window.
    ut::tap(*end);
    EXPECT_EQ(ends, 1) << "the indicator under the page stopped its button";
    ut::pressEscape(*end);
    EXPECT_EQ(cancels, 1) << "the indicator under the page took its key";
    // Closing the page must not end the indicator beneath it, so after the main window has the
    // keys again touches are still blocked.
    pageWindow.reset();
    window->makeKeyWindow();
    EXPECT_TRUE(ProgressHUD::blocksTouches());

    // The tab bar is not the screen's: another tab hides the indicator with the screen, until it shows.
    ut::tap(*window, otherTab);
    EXPECT_EQ(tabs->selectedIndex(), 1);
    EXPECT_FALSE(ProgressHUD::isVisible());
    // Coming back to the tab shows the screen again and with it the indicator, without a new call
    // to showFor.
    tabs->setSelectedIndex(0);
    EXPECT_TRUE(ProgressHUD::blocksTouches());

    // Another screen over it (opened by the program): the indicator waits behind, and comes back.
    nav->pushViewController(c, false);
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_FALSE(ProgressHUD::blocksTouches());
    nav->popViewController(false);
    EXPECT_TRUE(ProgressHUD::blocksTouches());
    EXPECT_EQ(ProgressHUD::status(), "Adding...");

    // Its screen taken away mid-request: the window answers at once, and a late answer of the screen
    // takes nothing away from another's indicator.
    nav->popViewController(false);
    EXPECT_FALSE(ProgressHUD::isVisible());
    ut::tap(*window, otherTab);
    EXPECT_EQ(tabs->selectedIndex(), 1);
    tabs->setSelectedIndex(0);
    ProgressHUD::showFor(*a, "Deleting...", true);
    // The dismissal names b, while the indicator up now was shown for a. It has to be ignored, or
    // one screen's late answer would uncover another screen in the middle of its request.
    ProgressHUD::dismissFor(*b);
    EXPECT_EQ(ProgressHUD::status(), "Deleting...");
    ProgressHUD::dismissFor(*a);
    EXPECT_FALSE(ProgressHUD::isVisible());

    // Gone for good with the screen.
    nav->pushViewController(b, false);
    ProgressHUD::showFor(*b, "Adding...", true);
    nav->popViewController(false);
    // The last pointer the test holds is dropped. Earlier the indicator was merely not visible
    // while its screen existed; now that the screen is gone there must be none left at all.
    b.reset();
    EXPECT_EQ(ProgressHUD::kind(), ProgressHUD::Kind::None);

    // An indicator a tap can take away ("Click To Cancel"): the key does what the tap does.
    int taps = 0;
    ProgressHUD::showFor(*a, "Searching", true);
    ProgressHUD::setTapActionFor(*a, [&] {
        ++taps;
        ProgressHUD::dismissFor(*a);
    });
    ut::pressEscape(anyView);
    // The action ran once and removed the indicator itself. Without such an action the key would
    // have been held, as it was for b above.
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_EQ(nav->topViewController(), a.get());
}

// The screen keeps its landscape shape while any window shows a landscape screen; it turns upright
// only when the last one closes, however they close.
TEST_F(ControllerTest, TheScreensShapeFollowsTheLandscapeScreensStillShown) {
    auto a = screen("a");
    window->setRootViewController(a);
    window->makeKeyAndVisible();
    auto second = std::make_shared<Window>();
    auto pageRoot = std::make_shared<ViewController>();
    second->setRootViewController(pageRoot);
    second->setHidden(false);
    auto board = [] {
        auto s = std::make_shared<ViewController>();
        s->setLandscapeOnly(true);
        return s;
    };
    // A screen holding a landscape screen as its child wants the shape too.
    auto holder = std::make_shared<ViewController>();
    // The wish for landscape sits in the child alone; the holder sets nothing itself, so the shape
    // has to be looked for down the tree of controllers.
    holder->addChildViewController(board());

    // The steps build on one another and must run in this order. The flag is the shape expected
    // after the step, not what the step asks for.
    struct Step {
        const char* what;
        std::function<void()> act;
        bool landscape;
    } steps[] = {
        {"a board over the page", [&] { pageRoot->presentViewController(holder, false); }, true},
        {"a second board over the tabs", [&] { a->presentViewController(board(), false); }, true},
        {"the second closes", [&] { a->dismissViewController(false); }, true},
        {"a plain screen closes",
         [&] {
             // A plain screen comes and goes in front of the main window. Neither its arrival nor
             // its leaving may be taken for the end of the landscape screen in the other window.
             a->presentViewController(std::make_shared<ViewController>(), false);
             a->dismissViewController(false);
         },
         true},
        {"the first closes", [&] { pageRoot->dismissViewController(false); }, false},
        {"one again, and another",
         [&] {
             pageRoot->presentViewController(holder, false);
             a->presentViewController(board(), false);
         },
         true},
        {"the page goes without closing its board",
         [&] {
             // The board is never dismissed here: its window lets go of the root and the test
             // drops its pointer. The screen stays landscape because a's board is still up, and
             // the last step then shows that the abandoned one is no longer counted.
             second->setRootViewController(nullptr);
             pageRoot.reset();
         },
         true},
        {"the last closes", [&] { a->dismissViewController(false); }, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(isScreenLandscape(), step.landscape);
        // The window itself must have turned as well, from 320 by 568 to 568 by 320, and not just
        // the flag.
        EXPECT_EQ(window->bounds().size, (step.landscape ? Size{568, 320} : Size{320, 568}));
    }
}

// Minimised is the background until the window shows again: the focus the window loses on the way
// (the desktop's deactivation, which may come after the minimise) does not bring it back.
TEST_F(ApplicationTest, AMinimisedWindowStaysInTheBackgroundUntilShownAgain) {
    auto& app = Application::sharedApplication();
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    ut::ensureShown(*window);
    QWidget* host = screenHost();
    ASSERT_NE(host, nullptr);
    app.followDesktopActivation(true);
    auto desktopSays = [](Qt::ApplicationState s) {
        // Sends Qt's own signal by hand, so the desktop's messages arrive in exactly the order
        // wanted and do not depend on the window manager.
        emit static_cast<QGuiApplication*>(QCoreApplication::instance())->applicationStateChanged(s);
    };
    host->showMinimized();
    EXPECT_EQ(app.applicationState(), ApplicationState::Background);
    desktopSays(Qt::ApplicationInactive);
    EXPECT_EQ(app.applicationState(), ApplicationState::Background) << "the focus lost after the minimise";
    // Even a report that the program is active must not bring it back while its window is still
    // minimised, since desktops may send one at any time around the change.
    desktopSays(Qt::ApplicationActive);
    EXPECT_EQ(app.applicationState(), ApplicationState::Background) << "still minimised";
    EXPECT_EQ(log.calls, (std::vector<std::string>{"resign", "background"}));

    host->showNormal();
    desktopSays(Qt::ApplicationActive);
    EXPECT_EQ(app.applicationState(), ApplicationState::Active);
    // Asked first because the next lines index into the list. At least four and not exactly four:
    // what counts is that the foreground comes right after the background and that active comes
    // last.
    ASSERT_GE(log.calls.size(), 4u);
    EXPECT_EQ(log.calls[2], "foreground");
    EXPECT_EQ(log.calls.back(), "active");
    app.followDesktopActivation(false);
}

TEST_F(ApplicationTest, ALaunchIsInactiveUntilTheWindowShowsThenBecomesActiveOnce) {
    auto& app = Application::sharedApplication();
    int posted = 0;
    zavrel::foundation::NotificationCenter::defaultCenter().addObserver(
        this, "UIApplicationDidBecomeActiveNotification",
        [&](const zavrel::foundation::Notification&) { ++posted; });
    // Windows left showing by other tests would let the launch find one already up and become
    // active too early, so they are all hidden first.
    for (QWidget* w : QApplication::topLevelWidgets())
        w->hide();
    app.launch();
    ut::wait(50);
    EXPECT_EQ(app.applicationState(), ApplicationState::Inactive);
    // The launch goes to inactive without telling the delegate that it resigns, because it was not
    // active before.
    EXPECT_TRUE(log.calls.empty()) << "nothing was active before the launch";

    auto window = std::make_shared<Window>();
    window->setRootViewController(std::make_shared<ViewController>());
    window->makeKeyAndVisible();
    // Becoming active is put off until the event loop runs, so the code after makeKeyAndVisible
    // can finish setting up before the delegate is called.
    EXPECT_TRUE(log.calls.empty()) << "the code that showed the window runs first";
    EXPECT_TRUE(
        zavrel::test::waitUntil([&] { return app.applicationState() == ApplicationState::Active; }, 5000));
    EXPECT_EQ(log.calls, std::vector<std::string>{"active"});
    EXPECT_EQ(posted, 1);
    window->setHidden(true);
    // Hiding and showing the window is not a launch. After a short wait for late calls, the single
    // "active" must still be the whole log.
    window->makeKeyAndVisible();
    ut::wait(50);
    EXPECT_EQ(log.calls.size(), 1u) << "only the launch";
}

TEST_F(ApplicationTest, TerminationSignalsCloseTheWindowsAndEndTheMainLoop) {
    auto& app = Application::sharedApplication();
    auto window = std::make_shared<Window>();
    window->setRootViewController(std::make_shared<ViewController>());
    window->makeKeyAndVisible();
    QWidget* host = ut::hostWidget(*window);
    Application::quitOnTerminationSignals();
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        // The round before closed the window, so it is shown again for the second signal.
        host->show();
        ASSERT_TRUE(host->isVisible());
        // Raised from a timer, so that the signal arrives when the main loop is already running; a
        // request to quit before exec() begins has no loop to end.
        QTimer::singleShot(0, [sig] { ::raise(sig); });
        QTimer guard;
        guard.setSingleShot(true);
        // Ends the loop with a code of its own if the signal does not, so a failure is reported
        // after 20 seconds instead of hanging the test run. The guard lives for one round and
        // cannot fire into the next.
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(20000);
        EXPECT_EQ(QApplication::exec(), 0) << "the main loop ends (99: it did not)";
        EXPECT_FALSE(host->isVisible()) << "the window closed as a person closes it";
    }
    // Called twice to show that the second call is ignored. The whole log is compared, so over
    // both signals and both calls the delegate hears of the end a single time.
    app.terminate();
    app.terminate();
    EXPECT_EQ(log.calls, std::vector<std::string>{"terminate"}) << "once";
    // Puts back the default handling, so that for the rest of the process these signals stop it in
    // the usual way.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}

TEST_F(ControllerTest, MoreThanFiveTabsShowFourAndMoreWhoseListOpensTheRest) {
    std::vector<std::shared_ptr<Screen>> screens;
    std::vector<ViewControllerPtr> tabs;
    const char* const names[] = {"Messages", "Contacts",  "Keypad",  "Meetings",
                                 "Recents",  "Favorites", "Settings"};
    const char* const glyphs[] = {"mail-message-new-symbolic",     "address-book-new-symbolic",
                                  "input-dialpad-symbolic",        "camera-video-symbolic",
                                  "document-open-recent-symbolic", "starred-symbolic",
                                  "emblem-system-symbolic"};
    for (size_t i = 0; i < 7; ++i) {
        screens.push_back(screen(names[i]));
        screens.back()->tabBarItem().setImage(Image::icon(glyphs[i]));
        tabs.push_back(std::make_shared<NavigationController>(screens.back()));
        // The title and icon are set on the navigation controllers, as these are what the tab bar
        // is given; the bar's items come from them.
        tabs.back()->tabBarItem().setTitle(names[i]);
        tabs.back()->tabBarItem().setImage(Image::icon(glyphs[i]));
    }
    auto bar = std::make_shared<TabBarController>();
    bar->setViewControllers(tabs);
    window->setRootViewController(bar);
    window->makeKeyAndVisible();
    // Seven tabs become four and More, so the bar never holds more than five places.
    ASSERT_EQ(bar->tabBar()->items().size(), 5u);
    EXPECT_EQ(bar->tabBar()->items()[4]->title(), "More");
    for (auto& item : bar->tabBar()->items())
        EXPECT_FALSE(item->image().isNull()) << item->title() << " has its icon";

    ut::tap(*bar->tabBar()->itemView(4));
    // The list is none of the tabs, so the controller's index is -1 while it shows. The bar counts
    // places and lights number 4; the two numberings differ as soon as More is involved.
    EXPECT_EQ(bar->selectedIndex(), -1);
    EXPECT_EQ(bar->selectedViewController(), bar->moreNavigationController());
    EXPECT_EQ(bar->tabBar()->selectedIndex(), 4);
    auto* list = dynamic_cast<TableViewController*>(bar->moreNavigationController()->topViewController());
    ASSERT_NE(list, nullptr);
    window->layoutIfNeeded();
    // Seven tabs less the four on the bar leave three rows: Recents, Favorites and Settings.
    ASSERT_EQ(list->tableView()->numberOfRowsInSection(0), 3);
    EXPECT_EQ(list->tableView()->cellForRowAtIndexPath(IndexPath{0, 1})->textLabel()->text(), "Favorites");

    ut::tap(*list->tableView()->cellForRowAtIndexPath(IndexPath{0, 1}));
    // Row 1 of the list is tab 4 + 1 = 5. The controller now has a real index again, while the bar
    // goes on lighting More.
    EXPECT_EQ(bar->selectedIndex(), 5) << "Favorites shown where the list was";
    EXPECT_EQ(bar->tabBar()->selectedIndex(), 4) << "More stays lit";
    window->layoutIfNeeded();
    EXPECT_EQ(tabs[5]->view()->convertRect(tabs[5]->view()->bounds(), nullptr), Rect(0, 0, 320, 568 - 49));
    ut::tap(*bar->tabBar()->itemView(4));
    EXPECT_EQ(bar->selectedViewController(), bar->moreNavigationController()) << "More again: its list";
    ut::tap(*bar->tabBar()->itemView(0));
    EXPECT_EQ(bar->selectedIndex(), 0);
    // Selecting by index reaches a tab without room on the bar too, with no visit to the list, and
    // lights More for it.
    bar->setSelectedIndex(6);
    EXPECT_EQ(bar->selectedViewController(), tabs[6].get());
    EXPECT_EQ(bar->tabBar()->selectedIndex(), 4);

    // Five is the limit that still fits, so the fifth place now belongs to Recents and More is
    // gone.
    bar->setViewControllers({tabs[0], tabs[1], tabs[2], tabs[3], tabs[4]});
    ASSERT_EQ(bar->tabBar()->items().size(), 5u) << "five fit without More";
    EXPECT_EQ(bar->tabBar()->items()[4]->title(), "Recents");
    // The comparison gives back a description of the difference, so an empty text means that the
    // picture matches.
    EXPECT_TRUE(ut::compareWithReference(*bar->tabBar(), "tests/platform/ui/references/tab_bar.png").empty());

    bar->setViewControllers(tabs);
    EXPECT_EQ(ut::compareWithReference(*bar->tabBar(), "tests/platform/ui/references/tab_bar_more.png"), "");
}

// A tab the bar has no room for, chosen from the More list, goes back to the list as a pushed screen
// does: its root's bar shows "< More", and so does Escape; a tab on the bar shows no back button.
TEST_F(ControllerTest, ATabChosenFromMoreGoesBackToTheListByBackOrEscape) {
    std::vector<ViewControllerPtr> tabs;
    for (const char* name :
         {"Messages", "Contacts", "Keypad", "Meetings", "Recents", "Favorites", "Settings"}) {
        tabs.push_back(std::make_shared<NavigationController>(screen(name)));
        tabs.back()->tabBarItem().setTitle(name);
    }
    auto bar = std::make_shared<TabBarController>();
    bar->setViewControllers(tabs);
    window->setRootViewController(bar);
    window->makeKeyAndVisible();
    auto* settings = dynamic_cast<NavigationController*>(tabs[6].get());
    auto* list = dynamic_cast<TableViewController*>(bar->moreNavigationController()->topViewController());
    ASSERT_NE(list, nullptr);
    // Goes through the list on each call, so the list must be what More shows when it is tapped:
    // that is true at the start and after a way back has led to it. Row 2 is tab 4 + 2 = 6,
    // Settings.
    auto chooseSettings = [&] {
        ut::tap(*bar->tabBar()->itemView(4));
        window->layoutIfNeeded();
        ut::tap(*list->tableView()->cellForRowAtIndexPath(IndexPath{0, 2}));
        return bar->selectedViewController() == settings;
    };
    using Back = std::function<void()>;
    const std::vector<std::pair<const char*, Back>> ways = {
        {"Back", [&] { ut::tap(*settings->navigationBar()->backButton()); }},
        {"Escape", [&] { ut::pressEscape(*settings->topViewController()->view()); }},
    };
    for (const auto& [name, back] : ways) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(chooseSettings());
        ASSERT_NE(settings->navigationBar()->backButton(), nullptr);
        EXPECT_EQ(settings->navigationBar()->backButton()->currentTitle(), "\u2039 More");
        back();
        EXPECT_EQ(bar->selectedViewController(), bar->moreNavigationController()) << "back on the list";
        // The same list object is on top, so going back uncovers the old list and does not build
        // another.
        EXPECT_EQ(bar->moreNavigationController()->topViewController(), list);
    }
    // A screen pushed on it goes back to its root first.
    ASSERT_TRUE(chooseSettings());
    settings->pushViewController(screen("About"), false);
    ut::tap(*settings->navigationBar()->backButton());
    EXPECT_EQ(settings->viewControllers().size(), 1u);
    // Back took off the pushed screen and stopped at the root. Settings is still the selected tab,
    // so going on to the list would need another step.
    EXPECT_EQ(bar->selectedViewController(), settings);
    // On the bar: no way back beyond the root.
    ut::tap(*bar->tabBar()->itemView(0));
    EXPECT_EQ(dynamic_cast<NavigationController*>(tabs[0].get())->navigationBar()->backButton(), nullptr);
    // The shown tab, Messages, is not in the new set, and the selection falls on Settings, which
    // is now first. Its root was led to from More before and has to lose that back button, since
    // it has a place on the bar.
    bar->setViewControllers({tabs[6], tabs[1], tabs[2], tabs[3], tabs[4]});
    EXPECT_EQ(bar->selectedViewController(), settings);
    EXPECT_EQ(settings->navigationBar()->backButton(), nullptr) << "a tab moved onto the bar";
}

TEST(IconTest, GlyphsComeFromTheIconThemeAtTheSizeAsked) {
    const Image mail = Image::icon("mail-message-new-symbolic", 30);
    ASSERT_FALSE(mail.isNull()) << "adwaita-icon-theme is installed (scripts/install-deps)";
    EXPECT_EQ(mail.size(), (Size{30, 30}));
    EXPECT_TRUE(Image::icon("no-such-glyph-symbolic").isNull());
    EXPECT_TRUE(Image::icon("../../../etc/passwd").isNull());
    // A template: its shape in one colour.
    const Image red = mail.tinted(Color::rgb(255, 0, 0));
    int inked = 0;
    // Pixels are counted in the image's own resolution: at a scale of 2 the 30 points are 60
    // pixels each way.
    for (int y = 0; y < int(30 * red.scale()); ++y)
        for (int x = 0; x < int(30 * red.scale()); ++x) {
            const Color c = red.pixel(x, y);
            // Pixels that are more than half transparent are the empty ground and the soft edges
            // of the shape, where the colour says little.
            if (c.a < 0.5) continue;
            ++inked;
            EXPECT_GT(c.r, 0.4);
            EXPECT_LT(c.g, 0.05);
            EXPECT_LT(c.b, 0.05);
        }
    // Without this the loop would also pass for an image with no visible pixel at all.
    EXPECT_GT(inked, 20);
}

TEST_F(ControllerTest, ALongBackTitleGivesWayBeforeTheTitleIsCut) {
    struct Case {
        std::string below;
        std::string title;
        std::string back; // the back button shown
        bool titleWhole;
    };
    // A title just too wide to sit beside "< Back" but narrow enough beside the chevron alone.
    auto widthOf = [](const std::string& t, const Font& f) { return measureText(t, f).width; };
    // Never shown: it measures how wide the bar's back button is with a given title, so the
    // made-up titles below fit the fonts of the machine the test runs on.
    Button probe(ButtonType::System);
    probe.setTitleFont(Font::systemFont(17));
    probe.setTitle("\u2039 Back");
    // The room for a title beside the back button: the 320-point bar less 8 at the right edge, and
    // less 8 at the left, the button's width and a gap of 6. The sum has to follow the bar's own
    // spacing, or the titles made from it fall on the wrong side of the limit.
    const double besideBack = 320 - 8 - (8 + probe.sizeThatFits({}).width + 6);
    std::string between = "Calls";
    // Grows the title a little at a time, so that it ends just past the limit and is still narrow
    // enough for the room beside the chevron.
    while (widthOf(between, Font::boldSystemFont(17)) <= besideBack)
        between += " m";
    // Too wide even beside the chevron at the title's size, but not at a smaller one.
    probe.setTitle("\u2039");
    const double besideChevron = 320 - 8 - (8 + probe.sizeThatFits({}).width + 6);
    // Starts from a title that is already too wide beside "Back" and goes on until it is too wide
    // beside the chevron as well, so that a smaller size is all that is left.
    std::string shrinks = between;
    while (widthOf(shrinks, Font::boldSystemFont(17)) <= besideChevron)
        shrinks += " m";
    // If the title did not fit at 13 points either, it would be cut, and the case that expects it
    // whole could not hold.
    ASSERT_LE(widthOf(shrinks, Font::boldSystemFont(13)), besideChevron);
    // The cases walk down the order in which the bar gives way: the name of the screen below, then
    // "Back", then the chevron alone, then a smaller title, and cutting the title comes last.
    const Case cases[] = {
        {"Settings", "About", "\u2039 Settings", true},
        {"Change Password", shrinks, "\u2039", true},
        {"Change Password", "Account Details", "\u2039 Back", true},
        {"Change Password", between, "\u2039", true},
        {"Change Password",
         "A title far too long for any phone's bar to hold, even in the smallest type it takes", "\u2039",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        auto below = screen(c.below), top = screen(c.title);
        auto nav = std::make_shared<NavigationController>(below);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        nav->pushViewController(top, false);
        NavigationBar* bar = nav->navigationBar();
        ASSERT_NE(bar->backButton(), nullptr);
        EXPECT_EQ(bar->backButton()->currentTitle(), c.back);
        auto* title = dynamic_cast<Label*>(bar->titleView());
        ASSERT_NE(title, nullptr);
        // Compares the text as drawn with the full one, so a cut title gives false, which is what
        // the last case expects.
        EXPECT_EQ(title->displayedText() == c.title, c.titleWhole) << title->displayedText();
        // Shrunk only when it would not fit at its size; cut only when not even at 12 points.
        EXPECT_EQ(title->displayedPointSize() < 17, c.title == shrinks || !c.titleWhole)
            << title->displayedPointSize();
        // The title may run under the back button's padding, never under its text.
        EXPECT_LE(bar->backButton()->frame().x() + bar->backButton()->titleRect().maxX(),
                  title->frame().x() + 1)
            << "no overlap";
    }
}

// A link of another scheme than the web's opens only where the desktop names a handler for it.
TEST_F(ApplicationTest, ATelLinkNeedsAHandlerOnTheDesktop) {
    auto& app = Application::sharedApplication();
    EXPECT_TRUE(app.canOpenURL("https://example.com/"));
    const std::string bin = zavrel::test::makeTempDir("xdg");
    // Copied into a string at once, because the pointer from getenv need not stay valid after
    // setenv changes the variable.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Writes a small script that takes the place of xdg-mime and prints the given answer, so the
    // result does not depend on which applications the machine has. It is closed before it is made
    // executable, so that its text is complete when it is run.
    auto useHandler = [&](const char* answer) {
        std::ofstream script(bin + "/xdg-mime");
        script << "#!/bin/sh\necho '" << answer << "'\n";
        script.close();
        std::filesystem::permissions(bin + "/xdg-mime", std::filesystem::perms::owner_all);
    };
    // The folder goes in front of the old path, so the script is found before a real xdg-mime
    // while the shell and other tools can still be found.
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    useHandler("");
    EXPECT_FALSE(app.canOpenURL("tel:01002")) << "no phone application";
    useHandler("org.example.Phone.desktop");
    EXPECT_TRUE(app.canOpenURL("tel:01002"));
    // Put back as soon as the links have been tried, since the environment belongs to the whole
    // process and other tests rely on it.
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_FALSE(app.canOpenURL("not a link"));
}

} // namespace controller_test

namespace controller_test {

// A name with its number beside a wide left item and three right ones (a chat's bar): the title
// takes the room between what the items draw, not their padded frames, and where one line does not
// hold it even at the smallest size it takes two lines rather than being cut.
TEST_F(ControllerTest, ATitleTooWideForOneLineTakesTwoRatherThanBeingCut) {
    const std::string name = "Bob Brown (01002)";
    auto below = screen("Chats"), top = screen(name);
    // A wide text item on the left and three items on the right squeeze the title from both sides;
    // the empty actions are never used.
    top->navigationItem().setLeftBarButtonItem(
        std::make_shared<BarButtonItem>("Messages", BarButtonItemStyle::Plain, [] {}));
    auto person = std::make_shared<BarButtonItem>(Image::icon("avatar-default-symbolic", 22),
                                                  BarButtonItemStyle::Plain, [] {});
    auto more = std::make_shared<BarButtonItem>(Image::icon("view-more-symbolic", 22),
                                                BarButtonItemStyle::Plain, [] {});
    auto edit = std::make_shared<BarButtonItem>("Edit", BarButtonItemStyle::Plain, [] {});
    top->navigationItem().setRightBarButtonItems({person, edit, more});
    auto nav = shownStack({below, top});
    NavigationBar* bar = nav->navigationBar();
    auto* title = dynamic_cast<Label*>(bar->titleView());
    ASSERT_NE(title, nullptr);
    // A condition for the test itself: even at 12 points the name must be wider than the title's
    // frame. If it fitted on one line, the check for two lines would be wrong and not the bar.
    ASSERT_GT(measureText(name, Font::boldSystemFont(12)).width, title->frame().width())
        << "one line cannot hold it";
    // The break replaces the space before the number, so the name and the number each stay whole
    // on their own line.
    EXPECT_EQ(title->displayedText(), "Bob Brown\n(01002)");
    EXPECT_GE(title->displayedPointSize(), 12);
    // Clear of what every item draws.
    for (const auto& v : bar->subviews()) {
        // The title is among the bar's subviews too and would overlap with itself. Whatever else
        // is there has to be a button for the measuring below.
        if (v.get() == title) continue;
        const auto* button = dynamic_cast<const Button*>(v.get());
        ASSERT_NE(button, nullptr);
        // Measures from what the button draws, its title or, when it has none, its image, moved by
        // the button's place in the bar. The padding around it may lie under the title.
        const double drawnFrom = v->frame().x() + (button->currentTitle().empty() ? button->imageRect().x()
                                                                                  : button->titleRect().x());
        const double drawnTo = v->frame().x() + (button->currentTitle().empty() ? button->imageRect().maxX()
                                                                                : button->titleRect().maxX());
        // Wholly to the left or wholly to the right of the title; touching its edge is allowed.
        EXPECT_TRUE(drawnTo <= title->frame().x() || drawnFrom >= title->frame().maxX())
            << button->currentTitle();
    }
}

} // namespace controller_test
