// The notification of a minimised window over D-Bus, against a private session bus (dbus-daemon started
// here) and a notification service played by the test: what the desktop is asked to show, and the
// kept call opened when the user chooses the notification.
#include <QApplication>
#include <algorithm>

#include "engine/sip/NgnInviteEventArgs.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "screens/call/CallEventRouter.h"
#include "screens/shell/DesktopNotifier.h"
#include "tests/fixtures/fake_desktop.h"
#include "tests/platform/ui/picture_checks.h"
#include "tests/screens/call/call_fixture.h"

namespace calltest {
namespace {

// The application's session bus is read once per process: one private bus and one fake desktop serve
// every test of the suite.
class DesktopNotificationTest : public CallScreenTest {
protected:
    static zavrel::test::FakeDesktop* desktop_;
    static std::string error_;

    static void SetUpTestSuite() { desktop_ = zavrel::test::FakeDesktop::start(&error_).release(); }
    static void TearDownTestSuite() {
        delete desktop_;
        desktop_ = nullptr;
    }
    void SetUp() override {
        CallScreenTest::SetUp();
        ASSERT_NE(desktop_, nullptr) << error_;
    }
    void TearDown() override {
        ui::Application::sharedApplication().setApplicationState(ui::ApplicationState::Active);
        CallScreenTest::TearDown();
    }
};

zavrel::test::FakeDesktop* DesktopNotificationTest::desktop_ = nullptr;
std::string DesktopNotificationTest::error_;

TEST_F(DesktopNotificationTest, AMinimisedWindowsCallIsAnnouncedAndOpenedFromTheNotification) {
    zavrel::screens::DesktopNotifier notifier;
    zavrel::screens::CallEventRouter::Hooks hooks;
    hooks.isRegistered = [] { return true; };
    hooks.notifyDesktop = [&](const std::string& body, std::function<void()> onActivate) {
        return notifier.notify("zavrel", body, std::move(onActivate));
    };
    zavrel::screens::CallEventRouter router(hooks);
    const size_t before = desktop_->notifications().size();
    ui::Application::sharedApplication().setApplicationState(ui::ApplicationState::Background);
    auto call = addCall(71, kMediaAudio, false, kCallIncoming);
    post(*call, zavrel::engine::INVITE_EVENT_INCOMING);
    ASSERT_EQ(desktop_->notifications().size(), before + 1);
    const auto shown = desktop_->notifications().back();
    EXPECT_EQ(shown.app, "zavrel");
    EXPECT_EQ(shown.body, "Audio call from \n Alice");
    EXPECT_NE(std::find(shown.actions.begin(), shown.actions.end(), "default"), shown.actions.end());
    EXPECT_EQ(ConferencePageViewManager::registeredPageView(71), nullptr);
    EXPECT_TRUE(host->ringing);

    ui::Application::sharedApplication().setApplicationState(ui::ApplicationState::Active);
    desktop_->choose(shown.id);
    EXPECT_TRUE(uitest::waitFor([] { return ConferencePageViewManager::registeredPageView(71) != nullptr; }));
    auto page = ConferencePageViewManager::registeredPageView(71);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isOnScreen());
    EXPECT_EQ(page->audioCallController().labelStatus().text(), "Incoming call...");
    // Chosen once: a second activation opens nothing more.
    desktop_->choose(shown.id);
    ut::wait(100);
    EXPECT_EQ(router.incomingSessioncheck(), nullptr);
}

TEST_F(DesktopNotificationTest, TheScreenSaverStaysOffDuringACall) {
    zavrel::screens::DesktopNotifier notifier;
    EXPECT_TRUE(notifier.setScreenSaverInhibited(true));
    EXPECT_TRUE(notifier.setScreenSaverInhibited(true)); // once
    EXPECT_TRUE(notifier.isScreenSaverInhibited());
    EXPECT_TRUE(notifier.setScreenSaverInhibited(false));
    EXPECT_FALSE(notifier.isScreenSaverInhibited());
    EXPECT_TRUE(uitest::waitFor([&] { return desktop_->screenSaverCalls().size() == 2; }));
    EXPECT_EQ(desktop_->screenSaverCalls(), (std::vector<std::string>{"Inhibit zavrel", "UnInhibit 7"}));
}

} // namespace
} // namespace calltest
