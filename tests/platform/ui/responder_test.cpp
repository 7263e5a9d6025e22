/*
 * Checks how touches, shakes and edit actions travel up the responder chain. The helper views and
 * controller write what reaches them into one log owned by the fixture, so a test compares both
 * who was reached and in what order. Touches climb from the tapped view, while shakes and menu
 * actions start at the first responder. The first responder and the edit menu are shared beyond a
 * single test, so tests that change them put them back before ending.
 */
#include <QApplication>

#include "platform/ui/Control.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace ui;
using uitest::UiTest;

namespace responder_test {

using Log = std::vector<std::string>;

// Notes the touches and motions it sees; passes them on unless told to keep them.
class NotingView : public View {
public:
    NotingView(std::string name, Log& log, bool keeps = false)
        : name_(std::move(name)), log_(log), keeps_(keeps) {}
    void touchesEnded(const std::vector<Touch>& t) override {
        log_.push_back(name_ + ":ended");
        // The base implementation is what hands the touch to the next responder, so skipping it
        // ends the climb here. The entry above is written either way.
        if (!keeps_) View::touchesEnded(t);
    }
    void motionEnded(MotionType m) override {
        log_.push_back(name_ + ":motion");
        // Motions are passed on even when keeps_ is set; that flag governs touches only.
        View::motionEnded(m);
    }

private:
    std::string name_;
    Log& log_;
    bool keeps_;
};

// Plays the screen: it owns the noting content view, lets touches travel on, ends the climb of
// motions and offers deletion as its only action.
class NotingController : public ViewController {
public:
    NotingController(Log& log, bool keeps) : log_(log), keeps_(keeps) {}
    void loadView() override { setView(std::make_shared<NotingView>("content", log_, keeps_)); }
    void touchesEnded(const std::vector<Touch>& t) override {
        log_.push_back("controller:ended");
        ViewController::touchesEnded(t);
    }
    void motionEnded(MotionType m) override {
        // The base is not called, so a motion stops at the controller whether or not it was a
        // shake.
        if (m == MotionType::Shake) log_.push_back("controller:shake");
    }
    bool canPerformAction(const std::string& name) const override { return name == action::remove; }
    bool performAction(const std::string& name) override {
        log_.push_back("controller:" + name);
        return true;
    }

private:
    Log& log_;
    bool keeps_;
};

// A message bubble: copies and forwards itself; deleting is the screen's business.
class Bubble : public View {
public:
    explicit Bubble(Log& log) : log_(log) {}
    bool canBecomeFirstResponder() const override { return true; }
    bool canPerformAction(const std::string& name) const override {
        // "forward:" must match the action string given to the custom menu item, or the menu would
        // leave that item out.
        return name == action::copy || name == "forward:";
    }
    bool performAction(const std::string& name) override {
        log_.push_back("bubble:" + name);
        return true;
    }

private:
    Log& log_;
};

class ResponderTest : public UiTest {
protected:
    // Puts a controller's view under root, which is handed only the view; the test keeps the
    // returned controller for as long as it needs it in the chain.
    std::shared_ptr<NotingController> screen(bool contentKeepsTouches) {
        auto vc = std::make_shared<NotingController>(log, contentKeepsTouches);
        vc->view()->setFrame(Rect(0, 0, 320, 400));
        root->addSubview(vc->viewPtr());
        return vc;
    }
    // One log for all helpers, held by reference, so entries from different responders keep their
    // relative order.
    Log log;
};

TEST_F(ResponderTest, ATapOnAPlainChildReachesItsSuperviewThenItsController) {
    auto vc = screen(false);
    auto plain = std::make_shared<View>(Rect(20, 20, 100, 40));
    vc->view()->addSubview(plain);
    // The whole chain is plain, content view, controller, root: a controller sits between its view
    // and that view's superview.
    EXPECT_EQ(plain->nextResponder(), vc->view());
    EXPECT_EQ(vc->view()->nextResponder(), vc.get());
    EXPECT_EQ(vc->nextResponder(), root.get());

    ut::tap(*plain, Point{10, 10});
    EXPECT_EQ(log, (Log{"content:ended", "controller:ended"}));
}

TEST_F(ResponderTest, AViewThatHandlesTheTouchKeepsItFromTheChain) {
    auto vc = screen(true);
    auto plain = std::make_shared<View>(Rect(20, 20, 100, 40));
    vc->view()->addSubview(plain);
    ut::tap(*plain, Point{10, 10});
    // The content view notes the touch before keeping it, so one entry remains and the
    // controller's is absent.
    EXPECT_EQ(log, (Log{"content:ended"}));

    // A control handles its own touches: nothing travels past it.
    log.clear();
    auto button = std::make_shared<Button>(Rect(20, 100, 100, 40));
    int taps = 0;
    button->addTarget([&] { ++taps; }, TouchUpInside);
    vc->view()->addSubview(button);
    ut::tap(*button);
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(log.empty());
}

TEST_F(ResponderTest, AShakeStartsAtTheFirstResponderAndClimbs) {
    auto vc = screen(false);
    auto bubble = std::make_shared<Bubble>(log);
    bubble->setFrame(Rect(10, 10, 100, 30));
    vc->view()->addSubview(bubble);
    ASSERT_TRUE(bubble->becomeFirstResponder()) << "any view that asks can be first responder";
    EXPECT_EQ(View::firstResponder(), bubble.get());

    Application::sharedApplication().sendMotion(MotionType::Shake);
    // Bubble does not override motionEnded and so leaves no entry; the first one comes from its
    // superview.
    EXPECT_EQ(log, (Log{"content:motion", "controller:shake"}));

    // The desktop's shake is Control-Shift-Z.
    log.clear();
    ut::pressKey(*root, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(log, (Log{"content:motion", "controller:shake"}));
    bubble->resignFirstResponder();
    EXPECT_EQ(View::firstResponder(), nullptr);
}

TEST_F(ResponderTest, TheEditMenuOffersWhatTheChainCanDoAndSendsIt) {
    auto vc = screen(false);
    auto bubble = std::make_shared<Bubble>(log);
    bubble->setFrame(Rect(40, 200, 200, 40));
    vc->view()->addSubview(bubble);
    auto& menu = MenuController::sharedMenuController();
    menu.setMenuItems({{"Forward", "forward:"}, {"Translate", "translate:"}});

    menu.setTargetRect(bubble->bounds(), bubble.get());
    menu.setMenuVisible(true);
    EXPECT_FALSE(menu.isMenuVisible()) << "no first responder, no menu";

    ASSERT_TRUE(bubble->becomeFirstResponder());
    menu.setMenuVisible(true);
    ASSERT_TRUE(menu.isMenuVisible());
    // Copy from the bubble, Delete from its screen, Forward as a custom item; nobody translates.
    EXPECT_EQ(menu.visibleTitles(), (std::vector<std::string>{"Copy", "Delete", "Forward"}));

    ut::tap(*menu.buttonWithTitle("Delete"));
    // The bubble declines this action, so it climbs past the content view to the controller.
    EXPECT_EQ(log, (Log{"controller:delete:"}));
    EXPECT_FALSE(menu.isMenuVisible());

    // Choosing an item closed the menu, so it has to be shown again for the next choice.
    menu.setMenuVisible(true);
    ut::tap(*menu.buttonWithTitle("Copy"));
    EXPECT_EQ(log.back(), "bubble:copy:");

    // A tap beside the menu closes it and does nothing else.
    menu.setMenuVisible(true);
    // Earlier choices left entries in the log, so the check is that its length does not change.
    const size_t before = log.size();
    ut::tap(*Window::windows().back(), Point{5, 560});
    EXPECT_FALSE(menu.isMenuVisible());
    EXPECT_EQ(log.size(), before);
    // The menu controller is shared, so the custom items would otherwise remain for later users.
    menu.setMenuItems({});
    bubble->resignFirstResponder();
}

} // namespace responder_test
