// The launched application receives a chat message as the engine posts it: stored in the history,
// counted on the Messages tab, and announced by a notification while the window is minimised.
#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnHistoryEvent.h"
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
#include "screens/shell/iZavrelAppDelegate.h"
#include "tests/support/wait_until.h"

using namespace zavrel;
using zavrel::screens::iZavrelAppDelegate;

namespace {

// The extras are set before posting because observers receive this same object. The sender goes in
// as both username and from, and the text travels as raw bytes.
void postIncoming(const std::string& from, const std::string& text) {
    auto e = std::make_shared<engine::NgnMessagingEventArgs>(100, engine::MESSAGING_EVENT_INCOMING,
                                                             "Incoming Request.",
                                                             foundation::Data(text.begin(), text.end()));
    e->putExtraWithKey("contentType", "text/plain");
    e->putExtraWithKey("username", from);
    e->putExtraWithKey("from", from);
    foundation::NotificationCenter::defaultCenter().postNotificationName(engine::kNgnMessagingEventArgs_Name,
                                                                         e);
}

// Finds the tab by its localized title, so the order of the tabs does not matter. The fallback
// text can never equal a count, and it shows up in the failure message.
std::string messagesBadge(iZavrelAppDelegate& d) {
    for (auto& vc : d.tabBarControllerPtr()->viewControllers())
        if (vc->tabBarItem().title() == ui::localized("Messages")) return vc->tabBarItem().badgeValue();
    return "no Messages tab";
}

// Two messages from one party go through the launched delegate, the first with the application
// active and the second in the background. For each, the history is awaited before the badge, so a
// failure shows whether storing or counting broke.
TEST(AppDelegateChats, AMessageIsStoredCountedAndAnnouncedWhileMinimised) {
    ui::setTestMode(true);
    auto& app = ui::Application::sharedApplication();
    app.resetForTesting();
    // The key ends in the same version that the delegate is given below; change the two together.
    foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_5.0.0", true);
    auto engine = engine::NgnEngine::getInstance();
    // Automatic login and the chat service are switched off and the free space is a fixed number,
    // so the launch does not depend on an account, a server or this machine's disk. All of it has
    // to be in place before didFinishLaunching.
    engine->getConfigurationService()->setBoolWithKey("AutoLogin", false);
    auto d = std::make_shared<iZavrelAppDelegate>();
    d->setApplicationVersion("5.0.0");
    d->setUsesChatService(false);
    d->setFreeDiskSpaceSource([] { return 1e12; });
    ASSERT_TRUE(d->didFinishLaunching());
    // With automatic login off, the successful registration is posted by hand.
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        engine::kNgnRegistrationEventArgs_Name,
        std::make_shared<engine::NgnRegistrationEventArgs>(0, engine::REGISTRATION_OK, 200, "OK"));
    QApplication::processEvents();
    app.setApplicationState(ui::ApplicationState::Active);
    auto history = engine->getHistoryService();

    postIncoming("1002", "hello from bob");
    ASSERT_TRUE(test::waitUntil([&] { return history->partyEvents("1002").size() == 1; }, 5000));
    EXPECT_TRUE(test::waitUntil([&] { return messagesBadge(*d) == "1"; }, 5000)) << messagesBadge(*d);

    // Taken after the first message and before minimising, so the check below counts only what the
    // second message adds.
    const size_t before = app.deliveredLocalNotifications().size();
    app.setApplicationState(ui::ApplicationState::Background);
    postIncoming("1002", "still there?");
    ASSERT_TRUE(test::waitUntil([&] { return history->partyEvents("1002").size() == 2; }, 5000));
    EXPECT_TRUE(test::waitUntil([&] { return messagesBadge(*d) == "2"; }, 5000)) << messagesBadge(*d);
    // Read without a wait of its own: the notification has to be out by the time the badge shows
    // 2.
    const auto notes = app.deliveredLocalNotifications();
    ASSERT_EQ(notes.size(), before + 1);
    EXPECT_EQ(notes.back().alertBody, "1002: still there?");
    app.setApplicationState(ui::ApplicationState::Active);

    // The alerts, the progress display and the banner are reached through static calls and are not
    // owned by the delegate, so they are dismissed by hand before it goes. The last processEvents
    // then runs what is still queued, so that it does not spill into the next test.
    for (auto& alert : ui::AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(0, false);
    ui::ProgressHUD::dismiss();
    ui::Banner::dismiss();
    d.reset();
    QApplication::processEvents();
}

} // namespace
