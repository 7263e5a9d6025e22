// What reaches the user of the launched application while a call runs or ends: a meeting call's end
// before the Meetings tab was ever opened.
#include <QApplication>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSoundService.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "platform/av/SystemSound.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "screens/call/CallInvitations.h"
#include "screens/call/CallViewController.h"
#include "screens/call/CallWhiteboardScreen.h"
#include "screens/call/ConferencePageViewManager.h"
#include "screens/meetings/MeetingRoomsController.h"
#include "screens/sharing/DocumentFileManagerViewController.h"
#include "screens/wiring/iZavrelAppDelegate.h"
#include "tests/fixtures/whiteboard_relay.h"
#include "tests/screens/call/fake_call.h"
#include "tests/support/wait_until.h"

using namespace zavrel;
using zavrel::test::waitUntil;

namespace {

void postMessage(const std::string& from, const std::string& body, const std::string& time = {}) {
    auto e = std::make_shared<engine::NgnMessagingEventArgs>(100, engine::MESSAGING_EVENT_INCOMING,
                                                             "Incoming Request.",
                                                             foundation::Data(body.begin(), body.end()));
    e->putExtraWithKey("contentType", "text/plain");
    e->putExtraWithKey("username", from);
    e->putExtraWithKey("from", from);
    if (!time.empty()) e->putExtraWithKey("time", time);
    foundation::NotificationCenter::defaultCenter().postNotificationName(engine::kNgnMessagingEventArgs_Name,
                                                                         e);
    QApplication::processEvents();
}

void post(const calltest::FakeCall& call, int eventType) {
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        engine::kNgnInviteEventArgs_Name,
        std::make_shared<engine::NgnInviteEventArgs>(static_cast<int32_t>(call.id), eventType, call.mediaType,
                                                     call.phrase, static_cast<int16_t>(call.code)));
    QApplication::processEvents();
}

class CallRoute : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setTestMode(true);
        ui::Application::sharedApplication().resetForTesting();
        foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_5.0.0", true);
        engine::NgnEngine::getInstance()->getConfigurationService()->setBoolWithKey("AutoLogin", false);
        delegate = std::make_shared<screens::iZavrelAppDelegate>();
        delegate->setApplicationVersion("5.0.0");
        delegate->setUsesChatService(false);
        delegate->setFreeDiskSpaceSource([] { return 1e12; });
        ASSERT_TRUE(delegate->didFinishLaunching());
        ui::Application::sharedApplication().setApplicationState(ui::ApplicationState::Active);
        // Calls come from a scripted engine; messages go through the delegate's own router.
        host = std::make_shared<calltest::FakeHost>();
        call::CallHost::setShared(host);
        call::ConferencePageViewManager::shareInstance().reset();
    }
    void TearDown() override {
        if (auto tabs = delegate->tabBarControllerPtr(); tabs && tabs->presentedViewController())
            tabs->dismissViewController(false);
        call::ConferencePageViewManager::shareInstance().reset();
        call::CallHost::setShared(nullptr);
        call::CallSharingScreen::setFactory(nullptr);
        for (auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        ui::ProgressHUD::dismiss();
        ui::Banner::dismiss();
        delegate.reset();
        QApplication::processEvents();
    }

    meetings::MeetingRoomsController* meetingsList() const {
        for (auto& vc : delegate->tabBarControllerPtr()->viewControllers()) {
            auto* nav = dynamic_cast<ui::NavigationController*>(vc.get());
            auto* root =
                nav && !nav->viewControllers().empty() ? nav->viewControllers().front().get() : vc.get();
            if (auto* rooms = dynamic_cast<meetings::MeetingRoomsController*>(root)) return rooms;
        }
        return nullptr;
    }

    // A connected call from 01002, its conference page made as an incoming call makes it.
    std::shared_ptr<calltest::FakeCall> callFrom01002(const std::optional<std::string>& meetingId = {}) {
        auto c = std::make_shared<calltest::FakeCall>();
        c->id = 1;
        c->state = call::kCallIncoming;
        c->remoteUri = "sip:01002@127.0.0.1";
        c->meetingId = meetingId;
        host->calls[1] = c;
        EXPECT_TRUE(call::CallViewController::receiveIncomingCall(c));
        c->state = call::kCallInCall;
        c->connected = true;
        post(*c, engine::INVITE_EVENT_CONNECTED);
        return c;
    }

    std::shared_ptr<screens::iZavrelAppDelegate> delegate;
    std::shared_ptr<calltest::FakeHost> host;
};

TEST_F(CallRoute, AMeetingCallEndingBeforeTheMeetingsTabWasOpenedWaitsForTheTab) {
    auto* rooms = meetingsList();
    ASSERT_NE(rooms, nullptr);
    ASSERT_FALSE(rooms->isViewLoaded());
    // A push-to-talk or meeting call into meeting 34 ends, the list never shown.
    auto c = std::make_shared<calltest::FakeCall>();
    c->id = 7;
    c->meetingId = "34";
    c->state = call::kCallTerminated;
    host->calls[7] = c;
    post(*c, engine::INVITE_EVENT_TERMINATED);

    EXPECT_FALSE(rooms->isViewLoaded());
    EXPECT_FALSE(rooms->isReloading()) << "nothing to reload into before the tab is shown";
    EXPECT_TRUE(rooms->needRefresh()) << "the tab reloads when it is first shown";
}

} // namespace
