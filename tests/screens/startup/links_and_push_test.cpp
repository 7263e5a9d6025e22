// Links of the application's scheme and push payloads handed to the application, without a
// registrar: what is asked, what changes (and what does not) in the settings and the keychain, and
// which tab a payload selects.
#include <QApplication>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/push/PushPayload.h"
#include "platform/ui/Control.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/shell/LoginViewController.h"
#include "screens/wiring/iZavrelAppDelegate.h"
#include "tests/screens/startup/shell_fixture.h"

using namespace zavrel::screens;
using zavrel::engine::NgnEngine;
namespace ut = ui::testing;

namespace {

class LinksAndPush : public shelltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        d = std::make_shared<iZavrelAppDelegate>();
        d->setApplicationVersion("7.9.1");
        d->setUsesChatService(false);
        d->setFreeDiskSpaceSource([] { return 1e12; });
        zavrel::foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_7.9.1", true);
        ASSERT_TRUE(d->didFinishLaunching());
        ui::Application::sharedApplication().setDelegate(d.get());
        d->loginViewController()->hide();
        config()->setStringWithKey("IDENTITY_IMPI", "01005");
        config()->setStringWithKey("NETWORK_REALM", "sip.example.com");
    }
    void TearDown() override {
        ShellTest::TearDown();
        ui::Application::sharedApplication().setDelegate(nullptr);
        d.reset();
        QApplication::processEvents();
    }
    std::shared_ptr<iZavrelAppDelegate> d;
};

TEST_F(LinksAndPush, ALinkAsksNamingAccountServerAndPartyAndNoChangesNothing) {
    const std::string before = NgnEngine::getInstance()->profile();
    EXPECT_TRUE(d->openURL("zavrel://01001:s%40cret@127.0.0.1:5099/call?id=1002"));
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->message(), "Sign in as 01001 on 127.0.0.1:5099 and call 1002?");
    ASSERT_NE(d->linkRememberSwitch(), nullptr);
    EXPECT_TRUE(d->linkRememberSwitch()->isOn()) << "remembered, as a sign-in on the login screen is";
    {
        // What the window shows, the question over the tabs.
        QApplication::processEvents();
        const std::string path = zavrel::test::makeTempDir("link-snapshots") + "/link_confirmation@2x.png";
        ASSERT_TRUE(ut::grabHost(*d->window()).save(QString::fromStdString(path)));
        EXPECT_TRUE(zavrel::test::matchesReference(path, "link_confirmation"));
    }
    ASSERT_TRUE(ut::answerAlert("No"));
    EXPECT_EQ(config()->getStringWithKey("IDENTITY_IMPI"), "01005");
    EXPECT_EQ(config()->getStringWithKey("NETWORK_REALM"), "sip.example.com");
    EXPECT_EQ(config()->getStringWithKey("CallAfterLogin"), "");
    EXPECT_EQ(NgnEngine::getInstance()->profile(), before);
    EXPECT_FALSE(zavrel::foundation::Keychain::password("zavrel", "01001@127.0.0.1:5099/IDENTITY_PASSWORD"));
}

TEST_F(LinksAndPush, YesSignsInWithTheLinksAccountAndKeepsThePasswordUnlessUnticked) {
    for (bool remember : {false, true}) {
        SCOPED_TRACE(remember);
        const std::string user = remember ? "01003" : "01002";
        ASSERT_TRUE(d->openURL("zavrel://" + user + ":pa%20ss@DEFAULT/call?id=1004&m=9"));
        ASSERT_NE(d->linkRememberSwitch(), nullptr);
        if (!remember) ut::tap(*d->linkRememberSwitch());
        EXPECT_EQ(d->linkRememberSwitch()->isOn(), remember);
        ASSERT_TRUE(ut::answerAlert("Yes"));
        const std::string realm = config()->getDefaultStringWithKey("NETWORK_REALM");
        const std::string profile = user + "@" + realm;
        EXPECT_EQ(NgnEngine::getInstance()->profile(), profile);
        EXPECT_EQ(config()->getStringWithKey("IDENTITY_IMPI"), user);
        EXPECT_EQ(config()->getStringWithKey("NETWORK_REALM"), realm);
        EXPECT_EQ(config()->getStringWithKey("IDENTITY_PASSWORD"), "pa ss")
            << "this sign-in has the password";
        EXPECT_EQ(config()->getBoolWithKey("REMEMBER_IDENTITY_PASSWORD"), remember);
        EXPECT_EQ(
            zavrel::foundation::Keychain::password("zavrel", profile + "/IDENTITY_PASSWORD").has_value(),
            remember);
        EXPECT_EQ(config()->getStringWithKey("CallAfterLogin"), "id=1004&m=9");
        NgnEngine::getInstance()->getSipService()->unRegisterIdentity();
    }
}

// Every link is checked whole before anything is offered: a malformed one signs nobody in and says
// why in the window; a good one asks, naming what it does. Nothing changes before an answer, and
// "No" changes nothing. Another scheme's link is left to its client.
TEST_F(LinksAndPush, EachLinkIsRefusedWithItsReasonOrAskedAboutAndNoChangesNothing) {
    EXPECT_FALSE(d->openURL("dropbox://oauth?code=1"));
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    struct Case {
        std::string link, message;
    };
    const std::string refused = "This link cannot be opened: ";
    const std::string server = config()->getStringWithKey("NETWORK_SERVER");
    const Case cases[] = {
        {"zavrel://garbage", refused + "the link names a server but no user"},
        {"zavrel://01001:secret@127.0.0.1:99999/call?id=", refused + "the port \"99999\" is outside 1-65535"},
        {"zavrel:///call?id=01002%00x",
         refused + "the party to call is malformed (a bad escape or a control character)"},
        {"zavrel://a@b@c/call?id=%0a",
         refused + "the account part has more than one \"@\" (an \"@\" of the user is written %40)"},
        {"zavrel://01001:p%zz@127.0.0.1/call?id=1", refused + "the user or the password is malformed"},
        // Nobody is signed in to call from.
        {"zavrel:///call?id=01002", "Sign in first, then open the link again to call 01002."},
        {"zavrel://01001:s%40cret@127.0.0.1:5099/call?id=1002&m=7",
         "Sign in as 01001 on 127.0.0.1:5099 and call 1002?"},
        {"zavrel://01001:secret@sip.other.example", "Sign in as 01001 on sip.other.example?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_TRUE(d->openURL(c.link));
        const auto shown = ui::AlertView::visibleAlerts();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0]->title(), "Open link");
        EXPECT_EQ(shown[0]->message(), c.message);
        const bool asks = c.message.rfind("Sign in as", 0) == 0;
        EXPECT_EQ(shown[0]->numberOfButtons(), asks ? 2 : 1);
        ASSERT_TRUE(ut::answerAlert(asks ? "No" : "OK"));
        EXPECT_EQ(config()->getStringWithKey("IDENTITY_IMPI"), "01005");
        EXPECT_EQ(config()->getStringWithKey("NETWORK_REALM"), "sip.example.com");
        EXPECT_EQ(config()->getStringWithKey("NETWORK_SERVER"), server);
        EXPECT_EQ(config()->getStringWithKey("CallAfterLogin"), "");
    }
}

// Links clicked one after another: the latest is the one asked about, never a stack of questions, and
// the earlier question, gone unanswered, does nothing.
TEST_F(LinksAndPush, ALaterLinkReplacesTheQuestionOfAnEarlierOne) {
    EXPECT_TRUE(d->openURL("zavrel://01001:secret@127.0.0.1:5099/call?id=1002"));
    EXPECT_TRUE(d->openURL("zavrel://garbage"));
    EXPECT_TRUE(d->openURL("zavrel://01003:secret@127.0.0.1:5099/call?id=01004"));
    const auto shown = ui::AlertView::visibleAlerts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->message(), "Sign in as 01003 on 127.0.0.1:5099 and call 01004?");
    ASSERT_TRUE(ut::answerAlert("No"));
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(config()->getStringWithKey("IDENTITY_IMPI"), "01005");
}

TEST_F(LinksAndPush, PayloadsSelectTheChatsTabMarkMeetingsAndAKickOutDoesNothing) {
    auto* tabs = d->tabBarController();
    ASSERT_TRUE(tabs);
    int meetingNotices = 0;
    d->onMeetingNotice = [&](bool) { ++meetingNotices; };
    struct Case {
        std::string json;
        int selected;
        int notices;
    };
    const Case cases[] = {
        {R"({"aps":{"alert":{"loc-key":"zavrel_kickout"}},"type":"message"})", 1, 0},
        {R"({"type":"message"})", 1, 0},
        {R"({"aps":{"alert":"New message"}})", 1, 0},
        {R"({"aps":{"alert":{"loc-key":"zavrel_msg"}}})", 0, 0},
        {R"({"aps":{"alert":{"loc-key":"zavrel_mcc_duration"}}})", 1, 0},
        {R"({"aps":{"alert":{"loc-key":"zavrel_mcc"}}})", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        tabs->setSelectedIndex(1);
        meetingNotices = 0;
        ui::Application::sharedApplication().setApplicationState(ui::ApplicationState::Active);
        EXPECT_TRUE(d->processRemoteNotificationJson(c.json, false));
        EXPECT_EQ(tabs->selectedIndex(), c.selected);
        EXPECT_EQ(meetingNotices, c.notices);
    }
    EXPECT_EQ(tabs->viewControllers()[3]->tabBarItem().badgeValue(), "M");
    EXPECT_FALSE(d->processRemoteNotificationJson("{not json", false));
    // A meeting notice while the window is in the background opens the meetings tab.
    ui::Application::sharedApplication().setApplicationState(ui::ApplicationState::Background);
    EXPECT_TRUE(d->processRemoteNotificationJson(R"({"aps":{"alert":{"loc-key":"zavrel_mcc"}}})", false));
    EXPECT_EQ(tabs->selectedIndex(), 3);
}

TEST_F(LinksAndPush, ACallNoticeRemembersItsCallIdForAutoAnswer) {
    auto* engine = NgnEngine::getInstance();
    EXPECT_FALSE(engine->shouldAutoAcceptCallForCallId("push-call-1@127.0.0.1"));
    EXPECT_TRUE(d->processRemoteNotificationJson(
        R"({"aps":{"alert":{"loc-key":"zavrel_call"}},"callid":"push-call-1@127.0.0.1"})", false));
    EXPECT_TRUE(engine->shouldAutoAcceptCallForCallId("push-call-1@127.0.0.1"));
    // Without a call id: logged, nothing remembered.
    EXPECT_TRUE(d->processRemoteNotificationJson(R"({"aps":{"alert":{"loc-key":"zavrel_call"}}})", false));
    EXPECT_FALSE(engine->shouldAutoAcceptCallForCallId(""));
}

TEST_F(LinksAndPush, AnOpenedMessageNotificationOpensItsChatOnlyFromTheBackgroundAndLowersTheBadge) {
    auto& app = ui::Application::sharedApplication();
    auto* tabs = d->tabBarController();
    ui::LocalNotification n;
    n.userInfo = {{"key", "imsg"}, {"sid", "01002"}};
    n.applicationIconBadgeNumber = 2;
    app.setApplicationIconBadgeNumber(5);
    app.setApplicationState(ui::ApplicationState::Active);
    tabs->setSelectedIndex(1);
    d->didReceiveLocalNotification(n);
    EXPECT_EQ(tabs->selectedIndex(), 1) << "already active: the chat is not opened";
    EXPECT_EQ(app.applicationIconBadgeNumber(), 3);
    app.setApplicationState(ui::ApplicationState::Inactive);
    // Delivered to a window that is only out of focus: its screen stays as the person left it.
    d->didReceiveLocalNotification(n);
    EXPECT_EQ(tabs->selectedIndex(), 1) << "a delivery is no person's choice";
    app.setApplicationIconBadgeNumber(3);
    n.opened = true;
    d->didReceiveLocalNotification(n);
    EXPECT_EQ(tabs->selectedIndex(), 0);
    auto* nav = dynamic_cast<ui::NavigationController*>(tabs->selectedViewController());
    ASSERT_TRUE(nav);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 1);
}

} // namespace
