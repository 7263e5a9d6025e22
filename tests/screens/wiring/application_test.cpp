// The application built as app/main.cpp builds it: the delegate launched with every feature's
// factory in place, and a tear-down that leaves the process as it found it, so that a second
// application can be built after it.
#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/sip/NgnRegistrationEventArgs.h"
#include "messaging/XMPPService.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "screens/call/CallSharingScreen.h"
#include "screens/chat/ChatViewController.h"
#include "screens/ptt/PushToTalkViewController.h"
#include "screens/sharing/DocumentFileManagerViewController.h"
#include "screens/sharing/QRCodeGenerator.h"
#include "screens/sharing/fillterPicture.h"
#include "screens/sharing/popupfileViewController.h"
#include "screens/shell/LoginViewController.h"
#include "screens/shell/MyProfileController.h"
#include "screens/wiring/ZavrelApplication.h"
#include "screens/wiring/iZavrelAppDelegate.h"
#include "tests/fixtures/document_server_fake.h"
#include "tests/screens/call/fake_call.h"
#include "tests/support/wait_until.h"

using zavrel::screens::MyProfileController;
using zavrel::wiring::LaunchOptions;
using zavrel::wiring::ZavrelApplication;

namespace {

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
        ui::ProgressHUD::dismiss();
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

} // namespace
