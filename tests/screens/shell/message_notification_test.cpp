// Message and call notifications of the launched application on the desktop, caught by a fake
// notification service on a private session bus: none while the window is active; while it is minimised,
// what the notification says; choosing it brings the window back on the chat it announced, read; a
// call's notification is withdrawn once the call no longer waits for the user.
#include <QApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFriendService.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "engine/sip/NgnRegistrationEventArgs.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "screens/call/CallHost.h"
#include "screens/call/ConferencePageViewManager.h"
#include "screens/chat/BaloonCell.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/HistoryChats.h"
#include "screens/wiring/iZavrelAppDelegate.h"
#include "tests/fixtures/fake_desktop.h"
#include "tests/screens/call/fake_call.h"
#include "tests/screens/engine_events.h"
#include "tests/support/wait_until.h"

using namespace zavrel;
using zavrel::screens::iZavrelAppDelegate;

namespace {

constexpr int kWait = 10000;

void postIncoming(const std::string& from, const std::string& text) {
    calltest::postIncomingText(from, text);
}

// A member's text in a group room, as the chat service posts it.
void postRoomText(const std::string& room, const std::string& member, const std::string& text) {
    auto e = std::make_shared<engine::NgnMessagingEventArgs>(100, engine::MESSAGING_EVENT_INCOMING,
                                                             "Incoming Request.",
                                                             foundation::Data(text.begin(), text.end()));
    e->putExtraWithKey("contentType", "text/plain");
    e->putExtraWithKey("username", room);
    e->putExtraWithKey("from", member);
    foundation::NotificationCenter::defaultCenter().postNotificationName(engine::kNgnMessagingEventArgs_Name,
                                                                         e);
}

// The session bus is read once per process: the fake desktop starts before the application does.
class MessageNotifications : public ::testing::Test {
protected:
    static void SetUpTestSuite() { desktop_ = test::FakeDesktop::start(&error_).release(); }
    static void TearDownTestSuite() {
        delete desktop_;
        desktop_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(desktop_, nullptr) << error_;
        ui::setTestMode(true);
        auto& app = ui::Application::sharedApplication();
        app.resetForTesting();
        foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_5.0.0", true);
        engine::NgnEngine::getInstance()->getConfigurationService()->setBoolWithKey("AutoLogin", false);
        delegate_ = std::make_shared<iZavrelAppDelegate>();
        delegate_->setApplicationVersion("5.0.0");
        delegate_->setUsesChatService(false);
        delegate_->setFreeDiskSpaceSource([] { return 1e12; });
        ASSERT_TRUE(delegate_->didFinishLaunching());
        // Signed in: the tabs are shown.
        foundation::NotificationCenter::defaultCenter().postNotificationName(
            engine::kNgnRegistrationEventArgs_Name,
            std::make_shared<engine::NgnRegistrationEventArgs>(0, engine::REGISTRATION_OK, 200, "OK"));
        QApplication::processEvents();
        app.setApplicationState(ui::ApplicationState::Active);
    }
    void TearDown() override {
        ui::Application::sharedApplication().setApplicationState(ui::ApplicationState::Active);
        for (auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        ui::ProgressHUD::dismissAll();
        ui::Banner::dismiss();
        delegate_.reset();
        QApplication::processEvents();
    }

    std::string messagesBadge() {
        for (auto& vc : delegate_->tabBarControllerPtr()->viewControllers())
            if (vc->tabBarItem().title() == ui::localized("Messages")) return vc->tabBarItem().badgeValue();
        return "no Messages tab";
    }
    screens::chat::ChatViewController* chatOnTop() {
        auto* nav = dynamic_cast<ui::NavigationController*>(
            delegate_->tabBarControllerPtr()->selectedViewController());
        return nav ? dynamic_cast<screens::chat::ChatViewController*>(nav->topViewController()) : nullptr;
    }

    static test::FakeDesktop* desktop_;
    static std::string error_;
    std::shared_ptr<iZavrelAppDelegate> delegate_;
};

test::FakeDesktop* MessageNotifications::desktop_ = nullptr;
std::string MessageNotifications::error_;

TEST_F(MessageNotifications, OnlyAMinimisedWindowNotifiesAndChoosingTheNotificationOpensItsChat) {
    auto& app = ui::Application::sharedApplication();
    auto history = engine::NgnEngine::getInstance()->getHistoryService();
    const size_t before = desktop_->notifications().size();

    // The window in front: the message is stored and counted, the desktop is not asked.
    postIncoming("1002", "are you there?");
    // (Stored and announced in the same turn of the main thread.)
    ASSERT_TRUE(test::waitUntil([&] { return history->partyEvents("1002").size() == 1; }, kWait));
    EXPECT_EQ(desktop_->notifications().size(), before);

    // Minimised: the desktop shows who wrote what, with a default action.
    app.setApplicationState(ui::ApplicationState::Background);
    delegate_->selectTabContacts();
    postIncoming("1002", "still there?");
    ASSERT_TRUE(test::waitUntil([&] { return desktop_->notifications().size() == before + 1; }, kWait));
    const auto shown = desktop_->notifications().back();
    EXPECT_EQ(shown.app, "zavrel");
    EXPECT_EQ(shown.summary, "zavrel");
    EXPECT_EQ(shown.body, "1002: still there?");
    EXPECT_NE(std::find(shown.actions.begin(), shown.actions.end(), "default"), shown.actions.end());
    EXPECT_TRUE(test::waitUntil([&] { return messagesBadge() == "2"; }, kWait)) << messagesBadge();
    EXPECT_EQ(chatOnTop(), nullptr);

    // Chosen on the desktop: the window comes back on the Messages tab with that chat open and read.
    desktop_->choose(shown.id);
    ASSERT_TRUE(test::waitUntil([&] { return chatOnTop() != nullptr; }, kWait));
    EXPECT_EQ(app.applicationState(), ui::ApplicationState::Active);
    EXPECT_EQ(chatOnTop()->remoteParty(), "1002");
    EXPECT_EQ(chatOnTop()->list().visible().size(), 2u);
    EXPECT_TRUE(test::waitUntil([&] { return messagesBadge().empty(); }, kWait)) << messagesBadge();
    EXPECT_EQ(history->getUnSeenCount(screens::chat::chatMediaMask, std::string("1002")), 0u);

    // Another party's message while minimised again: its notification opens that party's chat.
    app.setApplicationState(ui::ApplicationState::Background);
    postIncoming("1003", "hello from carol");
    ASSERT_TRUE(test::waitUntil([&] { return desktop_->notifications().size() == before + 2; }, kWait));
    EXPECT_EQ(desktop_->notifications().back().body, "1003: hello from carol");
    desktop_->choose(desktop_->notifications().back().id);
    EXPECT_TRUE(test::waitUntil([&] { return chatOnTop() && chatOnTop()->remoteParty() == "1003"; }, kWait));
}

// The notification's title names who wrote, as the call's notification does: the contact's name when
// the sender is one, else the application; its text stays "<party>: <text>".
TEST_F(MessageNotifications, TheTitleNamesAKnownSenderByTheContactsName) {
    auto& app = ui::Application::sharedApplication();
    auto engine = engine::NgnEngine::getInstance();
    engine->getFriendService()->AddContact({"01005", "", "Erin", "", "", "My Contacts"});
    ASSERT_TRUE(test::waitUntil([&] { return engine->getContactByPhoneNumber("01005") != nullptr; }, kWait));
    app.setApplicationState(ui::ApplicationState::Background);
    delegate_->selectTabContacts();

    struct Row {
        const char* room; // empty: one to one
        const char* from;
        const char* text;
        const char* summary;
        const char* body;
    };
    const Row rows[] = {
        {"", "01005", "lunch?", "Erin", "01005: lunch?"},
        {"", "01006", "who is this?", "zavrel", "01006: who is this?"},
        // A room message names its member by the contact's name in the text too.
        {"team_1@conference.sip", "01005", "in the room", "Erin", "Erin: in the room"},
        {"team_1@conference.sip", "01007", "me too", "zavrel", "01007: me too"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const size_t before = desktop_->notifications().size();
        if (*row.room)
            postRoomText(row.room, row.from, row.text);
        else
            postIncoming(row.from, row.text);
        ASSERT_TRUE(test::waitUntil([&] { return desktop_->notifications().size() == before + 1; }, kWait));
        EXPECT_EQ(desktop_->notifications().back().summary, row.summary);
        EXPECT_EQ(desktop_->notifications().back().body, row.body);
    }
    engine->getFriendService()->DeleteContact("01005");
}

// A call announced while minimised: whichever way it stops waiting for the user, its notification
// leaves the desktop with it.
TEST_F(MessageNotifications, ACallsNotificationIsWithdrawnWhenTheCallNoLongerWaits) {
    auto& app = ui::Application::sharedApplication();
    auto host = std::make_shared<calltest::FakeHost>();
    call::CallHost::setShared(host);
    struct Road {
        const char* name;
        std::function<void(calltest::FakeCall&)> act;
        bool rings; // afterwards: only the call's page on screen rings on
    };
    const Road roads[] = {
        {"answered",
         [](calltest::FakeCall& c) {
             c.state = call::kCallInCall;
             c.connected = true;
             calltest::postInviteEvent(c, engine::INVITE_EVENT_CONNECTED);
         },
         false},
        {"refused or missed: the caller gave up",
         [](calltest::FakeCall& c) {
             c.state = call::kCallTerminated;
             calltest::postInviteEvent(c, engine::INVITE_EVENT_TERMINATED);
         },
         false},
        {"ending",
         [](calltest::FakeCall& c) {
             c.state = call::kCallTerminating;
             calltest::postInviteEvent(c, engine::INVITE_EVENT_TERMINATING);
         },
         false},
        {"the window came back and shows the call",
         [&](calltest::FakeCall&) {
             app.setApplicationState(ui::ApplicationState::Active);
             ASSERT_NE(call::ConferencePageViewManager::registeredPageView(41), nullptr);
         },
         true},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        call::ConferencePageViewManager::shareInstance().reset();
        app.setApplicationState(ui::ApplicationState::Background);
        auto c = std::make_shared<calltest::FakeCall>();
        c->id = 41;
        c->state = call::kCallIncoming;
        c->remoteUri = "sip:01002@127.0.0.1";
        host->calls = {{41, c}};
        const size_t before = desktop_->notifications().size();
        calltest::postInviteEvent(*c, engine::INVITE_EVENT_INCOMING);
        ASSERT_TRUE(test::waitUntil([&] { return desktop_->notifications().size() == before + 1; }, kWait));
        const unsigned id = desktop_->notifications().back().id;
        EXPECT_TRUE(host->ringing);

        road.act(*c);
        EXPECT_TRUE(test::waitUntil(
            [&] {
                const auto closed = desktop_->closedNotifications();
                return std::find(closed.begin(), closed.end(), id) != closed.end();
            },
            kWait));
        EXPECT_EQ(host->ringing, road.rings);
        host->calls.clear();
    }
    call::ConferencePageViewManager::shareInstance().reset();
    call::CallHost::setShared(nullptr);
}

} // namespace
