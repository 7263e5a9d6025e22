// Application delegates made one after another in the same process. A delegate dropped while its
// login screen is shown (a person typed into it) must take that screen with it: the next delegate's
// sign-in must neither reach the old screen nor crash in it.
#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/sip/NgnRegistrationEventArgs.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Ui.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/VideoCallViewController.h"
#include "screens/contacts/BuddyListContact.h"
#include "screens/shell/LoginViewController.h"
#include "screens/wiring/iZavrelAppDelegate.h"
#include "tests/platform/ui/picture_checks.h"

using zavrel::screens::iZavrelAppDelegate;
using zavrel::screens::LoginViewController;
namespace ut = ui::testing;

namespace {

class AppDelegateLifetime : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setTestMode(true);
        ui::Application::sharedApplication().resetForTesting();
        zavrel::foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_5.0.0", true);
    }
    void TearDown() override {
        for (auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        ui::ProgressHUD::dismissAll();
        QApplication::processEvents();
    }
    static std::shared_ptr<iZavrelAppDelegate> launch() {
        // The last launch signed in; this one waits for the person instead of signing in by itself.
        zavrel::engine::NgnEngine::getInstance()->getConfigurationService()->setBoolWithKey("AutoLogin",
                                                                                            false);
        auto d = std::make_shared<iZavrelAppDelegate>();
        d->setApplicationVersion("5.0.0");
        d->setUsesChatService(false);
        d->setFreeDiskSpaceSource([] { return 1e12; });
        EXPECT_TRUE(d->didFinishLaunching());
        return d;
    }
    // The login shown, and typed into (a native editor has the focus).
    static LoginViewController* showLogin(iZavrelAppDelegate& d) {
        LoginViewController* login = d.loginViewController();
        login->show();
        EXPECT_TRUE(login->isShown());
        for (ui::TextField* field : {login->userName(), login->password()}) {
            ut::tap(*field);
            ut::typeText(*field, "1001");
        }
        EXPECT_EQ(login->userName()->text(), "1001");
        return login;
    }
    // What the engine posts when the registration succeeds.
    static void postRegistered() {
        zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(
            zavrel::engine::kNgnRegistrationEventArgs_Name,
            std::make_shared<zavrel::engine::NgnRegistrationEventArgs>(0, zavrel::engine::REGISTRATION_OK,
                                                                       200, "OK"));
        QApplication::processEvents();
    }
};

TEST_F(AppDelegateLifetime, ADelegateDroppedWithItsLoginShownTakesItsScreensAlong) {
    // A first launch and close makes what the layer keeps for the process.
    launch().reset();
    QApplication::processEvents();
    const long viewsAtRest = ui::View::liveViewCount();

    for (int launchNo = 0; launchNo < 3; ++launchNo) {
        SCOPED_TRACE(launchNo);
        auto d = launch();
        showLogin(*d);
        // Dropped while the login is on the screen: no window of it stays shown.
        d.reset();
        QApplication::processEvents();
        EXPECT_EQ(iZavrelAppDelegate::sharedInstance(), nullptr);
        EXPECT_TRUE(ui::Window::windows().empty());
        EXPECT_EQ(ui::View::liveViewCount(), viewsAtRest);
    }

    // The next delegate signs in: its login goes away, and nothing else answers.
    auto d = launch();
    LoginViewController* login = showLogin(*d);
    postRegistered();
    EXPECT_FALSE(login->isShown());
    EXPECT_TRUE(d->window()->isKeyWindow());
    ASSERT_EQ(ui::Window::windows().size(), 1u);
    EXPECT_EQ(ui::Window::windows().front(), d->window());
    d.reset();
    QApplication::processEvents();
    EXPECT_EQ(ui::View::liveViewCount(), viewsAtRest);
}

} // namespace

// The application hands the meeting controls its buddy list as the contact picker: presented from a
// meeting's video page, it ends in multi-select (check boxes), and Back closes it.
TEST_F(AppDelegateLifetime, TheMeetingInvitePickerIsTheBuddyListInMultiSelect) {
    auto d = launch();
    auto window = std::make_shared<ui::Window>();
    auto page = std::make_shared<zavrel::call::VideoCallViewController>(nullptr);
    window->setRootViewController(page);
    window->makeKeyAndVisible();
    page->meetingControls().showInviteDialog();
    zavrel::contacts::BuddyListContact* list = nullptr;
    ASSERT_TRUE(uitest::waitFor([&] {
        list = dynamic_cast<zavrel::contacts::BuddyListContact*>(page->meetingControls().contactPicker());
        return list && list->presentingViewController();
    }));
    EXPECT_FALSE(list->isSingle());
    page->meetingControls().dismissContactView();
    EXPECT_EQ(list->presentingViewController(), nullptr);
    window->setRootViewController(nullptr);
    d.reset();
}
