// The application's meeting screens over the web-API fake: a meeting notice shows the running
// meeting's pop-up (or a banner when none runs), and the buddy list's meeting actions submit a
// meeting or open its creation screen.
#include <QApplication>

#include "engine/services/NgnNotificationCenter.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/meetings/CreateMeeting.h"
#include "screens/meetings/MeetingDatabase.h"
#include "screens/meetings/MeetingPopUp.h"
#include "screens/meetings/MeetingRoomsController.h"
#include "screens/meetings/Pelvora.h"
#include "screens/meetings/RecentMCU.h"
#include "screens/shell/LoginViewController.h"
#include "screens/wiring/iZavrelAppDelegate.h"
#include "tests/engine/services/web_test_util.h"
#include "tests/fixtures/meetings_fake.h"
#include "tests/screens/startup/shell_fixture.h"

using namespace zavrel::screens;
namespace ut = ui::testing;

namespace {

constexpr const char* kMeetingNotice = R"({"aps":{"alert":{"loc-key":"zavrel_mcc"}}})";

class MeetingNotice : public shelltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ::unlink(zavrel::meetings::MeetingDatabase::path().c_str());
        meetings = std::make_unique<zavrel::test::FakeMeetings>(setup.fake());
        d = std::make_shared<iZavrelAppDelegate>();
        d->setApplicationVersion("7.9.2");
        d->setUsesChatService(false);
        d->setFreeDiskSpaceSource([] { return 1e12; });
        zavrel::foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_7.9.2", true);
        ASSERT_TRUE(d->didFinishLaunching());
        ui::Application::sharedApplication().setDelegate(d.get());
        d->loginViewController()->hide();
        ui::Application::sharedApplication().setApplicationState(ui::ApplicationState::Active);
    }
    void TearDown() override {
        if (auto* popUp = d->meetingPopUp())
            zavrel::test::waitUntil([&] { return popUp->pendingRequests() == 0; }, 15000);
        ui::Banner::dismiss();
        ShellTest::TearDown();
        ui::Application::sharedApplication().setDelegate(nullptr);
        d.reset();
        QApplication::processEvents();
        zavrel::meetings::MCUdata::resetInstance();
    }
    void add(const std::string& id, int status) {
        zavrel::test::FakeMeetings::Meeting m;
        m.id = id;
        m.mcu = "8001";
        m.topic = "Weekly planning";
        m.status = status;
        m.startTime = 1797155400;
        m.chairman = "01001";
        m.participants = {{"1002", "Bob"}};
        meetings->add(m);
    }

    web_test::FakeOperatorSetup setup;
    std::unique_ptr<zavrel::test::FakeMeetings> meetings;
    std::shared_ptr<iZavrelAppDelegate> d;
};

TEST_F(MeetingNotice, ARunningMeetingShowsItsPopUpAndOtherwiseABannerTellsOfIt) {
    d->tabBarController()->setSelectedIndex(1);
    EXPECT_TRUE(d->processRemoteNotificationJson(kMeetingNotice, false));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return ui::Banner::isVisible(); }, 15000)) << "nothing runs";
    EXPECT_EQ(ui::Banner::title(), "You have a conference now.");
    EXPECT_EQ(ui::Banner::message(), "Click here to view the details.");
    EXPECT_EQ(d->meetingPopUp()->popup(), nullptr);
    ui::Banner::dismiss();

    add("55", 1);
    EXPECT_TRUE(d->processRemoteNotificationJson(kMeetingNotice, false));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return d->meetingPopUp()->popup() != nullptr; }, 15000));
    EXPECT_EQ(d->meetingPopUp()->content().topicLabel()->text(), "Weekly planning");
    EXPECT_FALSE(ui::Banner::isVisible());
    d->DismissPopUpMCU();
    EXPECT_EQ(d->meetingPopUp()->popup(), nullptr);
}

// The engine's "meeting" event after sign-in: the Meetings tab on screen asks the server again at
// once and lists the running meeting; on another tab the list waits for its next showing.
TEST_F(MeetingNotice, TheMeetingEventReloadsTheListOnScreen) {
    auto* rooms = dynamic_cast<zavrel::meetings::MeetingRoomsController*>(
        dynamic_cast<ui::NavigationController*>(d->tabBarController()->viewControllers()[3].get())
            ->viewControllers()
            .front()
            .get());
    ASSERT_NE(rooms, nullptr);
    d->tabBarController()->setSelectedIndex(3);
    rooms->view();
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !rooms->isReloading(); }, 15000));
    const size_t asked = setup.fake().rawBodies(740).size();
    auto listed = [&](const std::string& id) {
        for (int section = 0; section < 3; ++section)
            for (const auto& m : rooms->section(section))
                if (m.meeting_id == id) return true;
        return false;
    };
    ASSERT_FALSE(listed("55"));

    add("55", 1);
    zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(
        zavrel::engine::kNgnAppEventArgs_Name, nullptr, {{"key", "meeting"}, {"have_meeting", "1"}});
    QApplication::processEvents();
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return listed("55") && !rooms->isReloading(); }, 15000))
        << "the list on screen shows the running meeting";
    EXPECT_GT(setup.fake().rawBodies(740).size(), asked);
    EXPECT_EQ(d->tabBarController()->viewControllers()[3]->tabBarItem().badgeValue(), "M");

    // On another tab: no request now, the list reloads when its tab is shown again.
    d->tabBarController()->setSelectedIndex(1);
    const size_t before = setup.fake().rawBodies(740).size();
    zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(
        zavrel::engine::kNgnAppEventArgs_Name, nullptr, {{"key", "meeting"}, {"have_meeting", "0"}});
    QApplication::processEvents();
    EXPECT_TRUE(rooms->needRefresh());
    EXPECT_FALSE(rooms->isReloading());
    EXPECT_EQ(setup.fake().rawBodies(740).size(), before);
    EXPECT_EQ(d->tabBarController()->viewControllers()[3]->tabBarItem().badgeValue(), "");
}

// The engine tells of a call that starts the same way whether it comes in or goes out.
TEST_F(MeetingNotice, ACallThatStartsClosesTheShowingPopUp) {
    add("55", 1);
    for (const int event : {zavrel::engine::INVITE_EVENT_INPROGRESS, zavrel::engine::INVITE_EVENT_INCOMING}) {
        EXPECT_TRUE(d->processRemoteNotificationJson(kMeetingNotice, false));
        ASSERT_TRUE(zavrel::test::waitUntil([&] { return d->meetingPopUp()->popup() != nullptr; }, 15000))
            << event;
        zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(
            zavrel::engine::kNgnInviteEventArgs_Name,
            std::make_shared<zavrel::engine::NgnInviteEventArgs>(77, event, 1, "Call in progress"));
        QApplication::processEvents();
        EXPECT_EQ(d->meetingPopUp()->popup(), nullptr) << event;
    }
}

TEST_F(MeetingNotice, TheBuddyListsMeetingActionsSubmitAMeetingOrOpenItsScreen) {
    ASSERT_TRUE(d->submitMeetingWith({{"Bob", "0200"}, {"Cleo", "0300"}}));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !setup.fake().rawBodies(750).empty(); }, 15000))
        << "the new meeting is joined through its MCU number";
    ASSERT_EQ(meetings->createForms().size(), 1u);
    EXPECT_EQ(meetings->createForms()[0].at("xtarnid_list"), "0200,0,0300,0");
    EXPECT_EQ(setup.fake().rawBodies(750).back(), "x=750&meeting_id=901");

    auto over = std::make_shared<ui::ViewController>();
    auto nav = std::make_shared<ui::NavigationController>(over);
    ASSERT_TRUE(d->showCreateMeetingWith({{"Dan", "0400"}}, *over));
    auto* create = dynamic_cast<zavrel::meetings::CreateMeeting*>(nav->topViewController());
    ASSERT_NE(create, nullptr);
    create->view();
    create->viewWillAppear(false);
    EXPECT_EQ(create->userCountLabel()->text(), "1");
}

// The contacts tab's grid: its meeting goes out in the order chosen and the new meeting is joined
// through the meeting list (its MCU number asked for).
TEST_F(MeetingNotice, TheContactGridsMeetingIsSubmittedAndJoinedThroughTheMeetingList) {
    ASSERT_TRUE(d->callMCUWith({{"Cleo", "0300"}, {"Bob", "0200"}}));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !setup.fake().rawBodies(750).empty(); }, 15000));
    ASSERT_EQ(meetings->createForms().size(), 1u);
    EXPECT_EQ(meetings->createForms()[0].at("xtarnid_list"), "0300,0,0200,0");
    EXPECT_EQ(setup.fake().rawBodies(750).back(), "x=750&meeting_id=901");
}

// A past meeting's people open as recent meetings over the list; its Start Meeting submits a meeting
// with them and joins it.
TEST_F(MeetingNotice, RecentMeetingsOpenOverTheListAndStartTheMeeting) {
    d->selectMeetingRoomsView();
    auto* nav = dynamic_cast<ui::NavigationController*>(d->tabBarController()->viewControllers()[3].get());
    ASSERT_NE(nav, nullptr);
    auto* rooms = dynamic_cast<zavrel::meetings::MeetingRoomsController*>(nav->topViewController());
    ASSERT_NE(rooms, nullptr);
    ASSERT_TRUE(rooms->openRecentMeetings);
    ASSERT_NE(d->window(), nullptr);
    d->window()->makeKeyAndVisible();
    ut::ensureShown(*d->window());
    rooms->openRecentMeetings("0200,Bob;0300,Cleo");
    QApplication::processEvents();
    auto* recent = dynamic_cast<zavrel::meetings::RecentMCU*>(nav->topViewController());
    ASSERT_NE(recent, nullptr) << "pushed over the list";
    EXPECT_EQ(recent->tableView()->numberOfRowsInSection(0), 2);
    recent->callMCUNow();
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !setup.fake().rawBodies(750).empty(); }, 15000));
    ASSERT_EQ(meetings->createForms().size(), 1u);
    EXPECT_EQ(meetings->createForms()[0].at("xtarnid_list"), "0200,0,0300,0");
    EXPECT_EQ(setup.fake().rawBodies(750).back(), "x=750&meeting_id=901");
}

TEST_F(MeetingNotice, PlusOnTheMeetingListOpensTheParticipantSelector) {
    d->selectMeetingRoomsView();
    auto* nav = dynamic_cast<ui::NavigationController*>(d->tabBarController()->viewControllers()[3].get());
    ASSERT_NE(nav, nullptr);
    auto* rooms = dynamic_cast<zavrel::meetings::MeetingRoomsController*>(nav->topViewController());
    ASSERT_NE(rooms, nullptr);
    ASSERT_NE(d->window(), nullptr);
    d->window()->makeKeyAndVisible();
    ut::ensureShown(*d->window());
    QApplication::processEvents();
    ASSERT_TRUE(rooms->isViewLoaded());
    ASSERT_TRUE(rooms->openCreateMeeting);
    rooms->showCreateMeeting();
    auto* presented =
        dynamic_cast<ui::NavigationController*>(d->tabBarController()->presentedViewController());
    ASSERT_NE(presented, nullptr) << "presented over the tabs";
    EXPECT_NE(dynamic_cast<zavrel::meetings::Pelvora*>(presented->topViewController()), nullptr);
    presented->dismissViewController(false);
}

} // namespace
