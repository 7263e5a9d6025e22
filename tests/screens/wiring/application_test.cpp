// The application built as app/main.cpp builds it: the delegate launched with every feature's
// factory in place, and a tear-down that leaves the process as it found it, so that a second
// application can be built after it.
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <glib.h>
#include <gtest/gtest.h>
#include <memory>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/sip/NgnRegistrationEventArgs.h"
#include "messaging/XMPPService.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/CallSharingScreen.h"
#include "screens/chat/ChatViewController.h"
#include "screens/ptt/PushToTalkViewController.h"
#include "screens/sharing/DocumentFileManagerViewController.h"
#include "screens/sharing/QRCodeGenerator.h"
#include "screens/sharing/fillterPicture.h"
#include "screens/sharing/popupfileViewController.h"
#include "screens/shell/LoginViewController.h"
#include "screens/shell/MyProfileController.h"
#include "screens/shell/SettingsView.h"
#include "screens/shell/UIMenuBar.h"
#include "screens/wiring/ZavrelApplication.h"
#include "screens/wiring/iZavrelAppDelegate.h"
#include "tests/fixtures/document_server_fake.h"
#include "tests/screens/call/fake_call.h"
#include "tests/support/wait_until.h"

using zavrel::screens::MyProfileController;
using zavrel::wiring::LaunchOptions;
using zavrel::wiring::ZavrelApplication;

namespace {

// How long the main loop's next poll would sleep before something is due; -1: until an event comes.
int mainLoopTimeoutMs() {
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context)) return -2;
    gint priority = 0, timeout = 0;
    g_main_context_prepare(context, &priority);
    GPollFD fds[64];
    const gint n = g_main_context_query(context, priority, &timeout, fds, 64);
    g_main_context_check(context, priority, fds, std::min(n, 64));
    g_main_context_release(context);
    return timeout;
}

class Application : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setTestMode(true);
        ui::Application::sharedApplication().resetForTesting();
        zavrel::foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_5.0.0", true);
        // The login waits for the person instead of signing a last account in by itself.
        zavrel::engine::NgnEngine::getInstance()->getConfigurationService()->setBoolWithKey("AutoLogin",
                                                                                            false);
    }
    void TearDown() override {
        for (auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        ui::ProgressHUD::dismissAll();
        QApplication::processEvents();
    }
    static std::unique_ptr<ZavrelApplication> build() {
        LaunchOptions options;
        options.version = "5.0.0";
        options.beforeLaunch = [](zavrel::screens::iZavrelAppDelegate& d) {
            d.setFreeDiskSpaceSource([] { return 1e12; });
        };
        return ZavrelApplication::build(std::move(options));
    }
};

TEST_F(Application, BuildsTheDelegateWithTheFeaturesFactoriesAndTearsThemDown) {
    {
        auto app = build();
        ASSERT_TRUE(app->delegate());
        EXPECT_EQ(zavrel::screens::iZavrelAppDelegate::sharedInstance(), app->delegate().get());
        ASSERT_TRUE(app->delegate()->window());
        EXPECT_TRUE(app->delegate()->loginViewController()->isShown());

        ASSERT_TRUE(MyProfileController::makeMyQRCodeScreen());
        EXPECT_TRUE(std::dynamic_pointer_cast<zavrel::sharing::QRCodeGenerator>(
            MyProfileController::makeMyQRCodeScreen()()));
        ASSERT_TRUE(MyProfileController::makeSocialScreen());
        EXPECT_TRUE(std::dynamic_pointer_cast<zavrel::sharing::fillterPicture>(
            MyProfileController::makeSocialScreen()()));
        using zavrel::call::CallSharingScreen;
        using zavrel::call::SharingKind;
        EXPECT_FALSE(std::dynamic_pointer_cast<zavrel::call::CallSharingScreenStandIn>(
            CallSharingScreen::make(SharingKind::Whiteboard)));
        EXPECT_TRUE(std::dynamic_pointer_cast<zavrel::sharing::DocumentFileManagerViewController>(
            CallSharingScreen::make(SharingKind::Documents)));
        app->terminate();
    }
    EXPECT_FALSE(MyProfileController::makeMyQRCodeScreen());
    EXPECT_FALSE(MyProfileController::makeSocialScreen());
    EXPECT_TRUE(std::dynamic_pointer_cast<zavrel::call::CallSharingScreenStandIn>(
        zavrel::call::CallSharingScreen::make(zavrel::call::SharingKind::Documents)));

    // A second application after the first one's tear-down.
    ui::Application::sharedApplication().resetForTesting();
    auto again = build();
    EXPECT_TRUE(again->delegate()->loginViewController()->isShown());
}

// The documents screen the wiring gives a call (and an invitation): the group's list from the configured
// document server, and the Drive upload screen from its bar (the office page, a web page, is proved in
// the web screens' own test binary).
TEST_F(Application, TheWiredDocumentsListTheGroupAndOpenTheUpload) {
    zavrel::test::FakeDocumentServer documents;
    ASSERT_TRUE(documents.ok());
    documents.addDocument(
        "g1", {"report.doc", "01002", "1536", "http://127.0.0.1:1/view", "http://127.0.0.1:1/edit"});
    ::setenv("ZAVREL_DOCUMENT_SERVER", documents.host().c_str(), 1);
    auto app = build();
    auto screen = std::dynamic_pointer_cast<zavrel::sharing::DocumentFileManagerViewController>(
        zavrel::call::CallSharingScreen::make(zavrel::call::SharingKind::Documents));
    ASSERT_TRUE(screen);
    screen->setGroup({"127.0.0.1", 9000, "g1", "gpw", ""});
    auto tabs = app->delegate()->tabBarControllerPtr();
    tabs->presentViewController(screen, false);
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return screen->filelist().size() == 1; }, 10000));
    EXPECT_EQ(screen->filelist()[0].name, "report.doc");

    screen->ItemAdd();
    EXPECT_TRUE(dynamic_cast<zavrel::sharing::popupfileViewController*>(screen->presentedViewController()))
        << "Add opens the Drive upload of the wiring";
    screen->dismissViewController(false);
    tabs->dismissViewController(false);
    ::unsetenv("ZAVREL_DOCUMENT_SERVER");
    app->terminate();
}

// "--ptt": the session is joined once the registrar and the chat server have both signed the user in,
// and the room's chat stays on screen under the push-to-talk screen, also when the login screen leaves
// after the join (its going selects Contacts).
TEST_F(Application, APushToTalkJoinedAtSignInLeavesTheRoomsChatOnScreen) {
    auto calls = std::make_shared<calltest::FakeHost>();
    calls->nextCall = std::make_shared<calltest::FakeCall>();
    calls->nextCall->id = 21;
    LaunchOptions options;
    options.version = "5.0.0";
    options.pttRoom = "ptt1";
    options.listenForHandOver = false;
    options.beforeLaunch = [](zavrel::screens::iZavrelAppDelegate& d) {
        d.setFreeDiskSpaceSource([] { return 1e12; });
        d.setUsesChatService(false);
    };
    auto app = ZavrelApplication::build(std::move(options));
    // Calls go to a scripted engine.
    zavrel::call::CallHost::setShared(calls);
    auto& d = *app->delegate();
    ASSERT_TRUE(d.loginViewController()->isShown());
    auto& center = zavrel::foundation::NotificationCenter::defaultCenter();
    // The chat server signs in first (its keys are stored), then the registrar: the join and the
    // login's fade-out overlap, with animations taking their real time.
    ui::setTestMode(false);
    center.postNotificationName(zavrel::messaging::kXMPP_STREAM_DID_AUTHENTICATED);
    EXPECT_TRUE(calls->placed.empty()) << "not before the registrar";
    center.postNotificationName(zavrel::engine::kNgnRegistrationEventArgs_Name,
                                std::make_shared<zavrel::engine::NgnRegistrationEventArgs>(
                                    0, zavrel::engine::REGISTRATION_OK, 200, "OK"));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !d.loginViewController()->isShown(); }, 5000));
    ui::setTestMode(true);
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return calls->placed.size() == 1; }, 5000));
    auto roomsChatOnTop = [&] {
        auto* tabs = d.tabBarController();
        auto* nav = tabs ? dynamic_cast<ui::NavigationController*>(tabs->selectedViewController()) : nullptr;
        auto* chat = nav ? dynamic_cast<zavrel::screens::chat::ChatViewController*>(nav->topViewController())
                         : nullptr;
        return chat && chat->remoteParty() == "ptt1@conference.sip";
    };
    EXPECT_TRUE(zavrel::test::waitUntil(roomsChatOnTop, 3000))
        << "tab " << d.tabBarController()->selectedIndex();
    zavrel::ptt::PushToTalkViewController::resetShared();
    zavrel::call::CallHost::setShared(nullptr);
    app->terminate();
}

// --print-milestones follows the screens for scripts without a clock of its own: the program at rest
// past the login waits for an event with no time-out, and a screen reached is still said at once.
TEST_F(Application, MilestonesFollowTheScreenWhileTheLoopAtRestSleeps) {
    testing::internal::CaptureStdout();
    LaunchOptions options;
    options.version = "5.0.0";
    options.printMilestones = true;
    options.started = std::chrono::steady_clock::now();
    options.beforeLaunch = [](zavrel::screens::iZavrelAppDelegate& d) {
        d.setFreeDiskSpaceSource([] { return 1e12; });
    };
    auto app = ZavrelApplication::build(std::move(options));
    std::string said;
    const bool shown = zavrel::test::waitUntil([&] {
        said += testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        return said.find("login shown") != std::string::npos;
    });
    ASSERT_TRUE(shown) << said;

    // Past the login: the window shows the tabs, as after signing in.
    auto* delegate = app->delegate().get();
    delegate->loginViewController()->hide();
    delegate->window()->setRootViewController(delegate->tabBarControllerPtr());
    delegate->window()->makeKeyAndVisible();
    ui::testing::ensureShown(*delegate->window());
    // At rest once what the change posted has run: the loop sleeps until an event, or more than a
    // second until something is due (a screen's delay, the chat's reconnect check), never for a poll.
    const auto resting = [] {
        const int ms = mainLoopTimeoutMs();
        return ms == -1 || ms > 1000;
    };
    EXPECT_TRUE(zavrel::test::waitUntil(resting, 20'000))
        << "the main loop wakes again in " << mainLoopTimeoutMs() << " ms with nothing to do";

    auto* tabs = delegate->tabBarController();
    for (size_t i = 0; i < tabs->viewControllers().size(); ++i)
        if (tabs->viewControllers()[i]->tabBarItem().title() == ui::localized("Settings"))
            tabs->setSelectedIndex(int(i));
    const bool settings = zavrel::test::waitUntil([&] {
        said += testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        return said.find("settings shown") != std::string::npos;
    });
    said += testing::internal::GetCapturedStdout();
    EXPECT_TRUE(settings) << said;
    app->terminate();
}

// Settings has no room on the tab bar: chosen from the More list, its screen goes back to the list.
TEST_F(Application, SettingsChosenFromTheMoreListGoesBackToIt) {
    auto app = build();
    auto* tabs = app->delegate()->tabBarController();
    // Past the login screen: the window shows the tabs.
    app->delegate()->loginViewController()->hide();
    app->delegate()->window()->setRootViewController(app->delegate()->tabBarControllerPtr());
    app->delegate()->window()->makeKeyAndVisible();
    ui::testing::ensureShown(*app->delegate()->window());
    int settings = -1;
    for (size_t i = 0; i < tabs->viewControllers().size(); ++i)
        if (tabs->viewControllers()[i]->tabBarItem().title() == ui::localized("Settings")) settings = int(i);
    ASSERT_GE(settings, int(ui::TabBarController::kMaxBarItems) - 1) << "Settings is in the More list";
    ASSERT_GT(tabs->viewControllers().size(), ui::TabBarController::kMaxBarItems) << settings;
    auto* nav = dynamic_cast<ui::NavigationController*>(tabs->viewControllers()[size_t(settings)].get());
    ASSERT_NE(nav, nullptr);
    ui::testing::tap(*tabs->tabBar()->itemView(int(ui::TabBarController::kMaxBarItems) - 1));
    auto* list =
        dynamic_cast<ui::TableViewController*>(tabs->moreNavigationController()->topViewController());
    ASSERT_NE(list, nullptr);
    app->delegate()->window()->layoutIfNeeded();
    QApplication::processEvents();
    ui::TableViewCell* row = nullptr;
    for (int r = 0; r < list->tableView()->numberOfRowsInSection(0) && !row; ++r)
        if (auto* c = list->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, r});
            c && c->textLabel()->text() == ui::localized("Settings"))
            row = c;
    ASSERT_NE(row, nullptr) << "Settings in the More list";
    ui::testing::tap(*row);
    ASSERT_EQ(tabs->selectedViewController(), nav);
    ui::Button* back = nav->navigationBar()->backButton();
    ASSERT_NE(back, nullptr) << "no way back to More";
    EXPECT_EQ(back->currentTitle(), "\u2039 " + ui::localized("More"));
    ui::testing::tap(*back);
    EXPECT_EQ(tabs->selectedViewController(), tabs->moreNavigationController());
    EXPECT_EQ(tabs->moreNavigationController()->topViewController(), list);
    app->terminate();
}

// More › My Profile › My QR Code, signed in: the share bar slides up above the tab bar, which stays
// whole in sight and answers its taps while the bar is up.
TEST_F(Application, TheQRCodesShareBarLiesAboveTheTabBar) {
    auto app = build();
    auto& d = *app->delegate();
    zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(
        zavrel::engine::kNgnRegistrationEventArgs_Name,
        std::make_shared<zavrel::engine::NgnRegistrationEventArgs>(0, zavrel::engine::REGISTRATION_OK, 200,
                                                                   "OK"));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !d.loginViewController()->isShown(); }, 5000));
    auto* tabs = d.tabBarController();
    ui::NavigationController* more = nullptr;
    zavrel::screens::SettingsView* settings = nullptr;
    for (auto& vc : tabs->viewControllers())
        if (auto* nav = dynamic_cast<ui::NavigationController*>(vc.get());
            nav && !nav->viewControllers().empty())
            if (auto* s =
                    dynamic_cast<zavrel::screens::SettingsView*>(nav->viewControllers().front().get())) {
                more = nav;
                settings = s;
            }
    ASSERT_NE(settings, nullptr);
    tabs->setSelectedViewController(more);
    QApplication::processEvents();
    ASSERT_EQ(tabs->selectedViewController(), more);
    // A row tapped: the screen it pushes, once on top.
    auto open = [&]<class Screen>(ui::TableView& table, int row, Screen*) -> Screen* {
        auto* cell = table.cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0));
        if (!cell) return nullptr;
        ui::testing::tap(*cell, ui::Point(30, cell->bounds().height() / 2));
        zavrel::test::waitUntil([&] { return dynamic_cast<Screen*>(more->topViewController()); });
        return dynamic_cast<Screen*>(more->topViewController());
    };
    auto* profile = open(*settings->tableView(), 1, (zavrel::screens::MyProfileController*)nullptr);
    ASSERT_NE(profile, nullptr);
    auto* code = open(*profile->tableView(), 3, (zavrel::sharing::QRCodeGenerator*)nullptr);
    ASSERT_NE(code, nullptr);
    ASSERT_TRUE(code->navigationItem().rightBarButtonItem());
    ui::testing::tap(*code->navigationItem().rightBarButtonItem()->shownView());
    auto* bar = code->shareMenuBar();
    ASSERT_NE(bar, nullptr);
    auto* tabBar = tabs->tabBar();
    const auto bottomOf = [](const ui::View& v) {
        return v.convertPoint({0, v.bounds().height()}, nullptr).y;
    };
    const auto topOf = [](const ui::View& v) { return v.convertPoint({0, 0}, nullptr).y; };
    ASSERT_TRUE(zavrel::test::waitUntil(
        [&] { return bar->window() && !ui::View::areAnimationsRunning() && code->showShareMenuBar(); }));
    EXPECT_LE(bottomOf(*bar), topOf(*tabBar) + 0.5) << "the share bar covers the tab bar";
    EXPECT_GE(topOf(*bar), topOf(*code->view()));
    EXPECT_FALSE(tabBar->isHidden());
    // The tab bar takes its click with the share bar up.
    const int before = tabs->selectedIndex();
    ui::testing::tap(*tabBar->itemView(0));
    EXPECT_NE(tabs->selectedIndex(), before);
    EXPECT_EQ(tabs->selectedIndex(), 0);
    app->terminate();
}

} // namespace
