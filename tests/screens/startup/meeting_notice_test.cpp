// The application's meeting screens over the web-API fake: a meeting notice shows the running
// meeting's pop-up (or a banner when none runs), and the buddy list's meeting actions submit a
// meeting or open its creation screen.
#include <QApplication>
#include <ctime>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFriendService.h"
#include "engine/services/NgnNotificationCenter.h"
#include "engine/services/NgnSoundService.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "platform/av/AudioPlayer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/PickerSheets.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/CallHost.h"
#include "screens/chat/ChatCallController.h"
#include "screens/chat/ChatViewController.h"
#include "screens/contacts/BuddyListContact.h"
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
#include "tests/fixtures/past_meeting.h"
#include "tests/screens/call/fake_call.h"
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
        if (auto tabs = d->tabBarControllerPtr(); tabs && tabs->presentedViewController())
            tabs->dismissViewController(false);
        zavrel::call::CallHost::setShared(nullptr);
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

    // The window shown, calls placed on a scripted engine.
    void showWindowAndRecordCalls() {
        calls = std::make_shared<calltest::FakeHost>();
        zavrel::call::CallHost::setShared(calls);
        ASSERT_NE(d->window(), nullptr);
        d->window()->makeKeyAndVisible();
        ut::ensureShown(*d->window());
    }
    // The top screen of what is presented over the tabs (and over that, and so on).
    ui::ViewController* topPresented() const {
        ui::ViewController* top = d->tabBarController();
        while (top && top->presentedViewController())
            top = top->presentedViewController();
        auto* nav = dynamic_cast<ui::NavigationController*>(top);
        return nav ? nav->topViewController() : top;
    }
    // Contacts, "+" on the service segment, "Create Video Conference": the participant selector.
    zavrel::meetings::Pelvora* openSelectorFromContacts() {
        d->selectTabContacts();
        auto* nav =
            dynamic_cast<ui::NavigationController*>(d->tabBarController()->viewControllers()[1].get());
        auto* buddies =
            nav ? dynamic_cast<zavrel::contacts::BuddyListContact*>(nav->topViewController()) : nullptr;
        if (!buddies) return nullptr;
        QApplication::processEvents();
        buddies->segmentedControl()->setSelectedSegmentIndex(1);
        buddies->navigationItem().rightBarButtonItems()[0]->trigger();
        if (!ut::answerActionSheet("Create Video Conference")) return nullptr;
        QApplication::processEvents();
        return dynamic_cast<zavrel::meetings::Pelvora*>(topPresented());
    }
    // A number typed into the selector's field and taken with Return.
    static void typeParticipant(zavrel::meetings::Pelvora& selector, const std::string& number) {
        auto* entry = selector.contactPickerView()->entry();
        ut::tap(*entry);
        ut::typeText(*entry, number);
        ut::pressReturn(*entry);
        QApplication::processEvents();
    }
    // The selector's Settings: the creation screen over it.
    zavrel::meetings::CreateMeeting* openSettings(zavrel::meetings::Pelvora& selector) {
        ut::tap(*selector.settingButton());
        QApplication::processEvents();
        return dynamic_cast<zavrel::meetings::CreateMeeting*>(topPresented());
    }

    // From the creation screen counting two: its Participants button back to the selector, where the
    // last person is removed; the creation screen then counts one, and Create sends 0200 alone.
    void removeTheLastThenCreate(zavrel::meetings::CreateMeeting* create,
                                 zavrel::meetings::Pelvora& selector) {
        ASSERT_NE(create, nullptr);
        EXPECT_EQ(create->userCountLabel()->text(), "2");
        ut::tap(*create->inviteesButton());
        QApplication::processEvents();
        ASSERT_EQ(topPresented(), &selector) << "Participants leads to the selector";
        // Backspace in the empty field marks the last person, a second one removes them.
        auto* entry = selector.contactPickerView()->entry();
        ut::tap(*entry);
        ut::pressKey(*entry, Qt::Key_Backspace);
        ut::pressKey(*entry, Qt::Key_Backspace);
        QApplication::processEvents();
        EXPECT_EQ(selector.chosenIds(), std::vector<std::string>{"0200"});
        create = openSettings(selector);
        ASSERT_NE(create, nullptr);
        EXPECT_EQ(create->userCountLabel()->text(), "1");
        create->createItem()->trigger();
        ASSERT_TRUE(zavrel::test::waitUntil([&] { return meetings->createForms().size() == 1; }, 15000));
        EXPECT_EQ(meetings->createForms()[0].at("xtarnid_list"), "0200,0");
    }

    web_test::FakeOperatorSetup setup;
    std::unique_ptr<zavrel::test::FakeMeetings> meetings;
    std::shared_ptr<iZavrelAppDelegate> d;
    std::shared_ptr<calltest::FakeHost> calls;
};

// From Contacts to the MCU: the selector, its Settings and back (Cancel, Escape), then Create on the
// creation screen: the meeting that starts now is joined at once, though no meeting list appears.
TEST_F(MeetingNotice, AStartNowMeetingMadeFromContactsIsJoinedAtOnce) {
    ASSERT_NO_FATAL_FAILURE(showWindowAndRecordCalls());
    auto* selector = openSelectorFromContacts();
    ASSERT_NE(selector, nullptr) << "Create Video Conference opens the participant selector";
    typeParticipant(*selector, "0200");
    EXPECT_EQ(selector->chosenIds(), std::vector<std::string>{"0200"});

    auto* create = openSettings(*selector);
    ASSERT_NE(create, nullptr);
    ASSERT_TRUE(create->navigationItem().leftBarButtonItem());
    create->navigationItem().leftBarButtonItem()->trigger(); // Cancel
    QApplication::processEvents();
    EXPECT_EQ(topPresented(), selector) << "Cancel goes back to the selector";
    create = openSettings(*selector);
    ASSERT_NE(create, nullptr);
    ut::pressEscape(*create->topicField());
    QApplication::processEvents();
    EXPECT_EQ(topPresented(), selector) << "so does Escape";
    EXPECT_TRUE(meetings->createForms().empty());

    create = openSettings(*selector);
    ASSERT_NE(create, nullptr);
    ut::tap(*create->topicField());
    ut::typeText(*create->topicField(), "Standup");
    create->createItem()->trigger();
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !calls->placed.empty(); }, 15000))
        << "the new meeting is joined at once";
    EXPECT_EQ(calls->placed[0].rfind("8001#901#", 0), 0u) << calls->placed[0];
    ASSERT_EQ(meetings->createForms().size(), 1u);
    EXPECT_EQ(meetings->createForms()[0].at("xtarnid_list"), "0200,0");
    EXPECT_EQ(meetings->createForms()[0].at("topic"), "Standup");
    EXPECT_TRUE(
        zavrel::test::waitUntil([&] { return !d->tabBarController()->presentedViewController(); }, 5000))
        << "the selector closed behind the creation screen";
    EXPECT_FALSE(zavrel::meetings::MCUdata::getInstance()->isCallMCUNow) << "no second join later";
    EXPECT_EQ(calls->placed.size(), 1u);
}

// The engine's check for a meeting under way: the Meetings tab is marked only when the operator says
// one runs, not when it answers that there is none.
TEST_F(MeetingNotice, TheMeetingMarkShowsOnlyForAMeetingUnderWay) {
    auto badge = [&] { return d->tabBarController()->viewControllers()[3]->tabBarItem().badgeValue(); };
    auto check = [&](size_t asked) {
        zavrel::engine::NgnEngine::getInstance()->queryMeetings();
        EXPECT_TRUE(
            zavrel::test::waitUntil([&] { return setup.fake().rawBodies(770).size() == asked; }, 15000));
        zavrel::test::processEventsFor(300);
    };
    check(1);
    EXPECT_EQ(badge(), "");
    add("55", 1);
    check(2);
    EXPECT_EQ(badge(), "M");
}

// The creation screen shows who takes part; its Participants goes back to the selector, where a
// person is removed, and Create sends the rest.
TEST_F(MeetingNotice, ParticipantsAreChangedFromTheCreationScreen) {
    ASSERT_NO_FATAL_FAILURE(showWindowAndRecordCalls());
    ASSERT_TRUE(d->showParticipantSelectorWith({{"Bob", "0200"}, {"Cleo", "0300"}}, *d->tabBarController()));
    QApplication::processEvents();
    auto* selector = dynamic_cast<zavrel::meetings::Pelvora*>(topPresented());
    ASSERT_NE(selector, nullptr);
    auto* create = openSettings(*selector);
    ASSERT_NE(create, nullptr);
    ASSERT_FALSE(create->inviteesButton()->isHidden());
    ASSERT_NO_FATAL_FAILURE(removeTheLastThenCreate(create, *selector));
}

// The company tree in the selector comes from the operator's directory as the engine stores it: a
// colleague is added from the "Sales" group (the user is not listed there), shows on the creation
// screen, and is removed again through its Participants button before the meeting is created.
TEST_F(MeetingNotice, AColleagueAddedFromTheCompanyTreeIsRemovedFromTheCreationScreen) {
    const std::string me = setup.fake().accountId;
    setup.fake().setReply(3100,
                          R"({"code":1,"group":[{"group_id":"10","group_name":"Sales","sub_group":[]}]})");
    setup.fake().setReplyHandler(3105, [me](const zavrel::test::Form& form) -> std::string {
        if (form.at("group_id") != "10") return R"({"code":1,"group_users":[]})";
        return R"({"code":1,"group_users":[{"user_id":"500","user_name":"Dora Dunn"},{"user_id":")" + me +
               R"(","user_name":"Me Myself"}]})";
    });
    auto friends = zavrel::engine::NgnEngine::getInstance()->getFriendService();
    web_test::offMain([&] {
        friends->getCUGUserGroupTree();
        return true;
    });
    ASSERT_NO_FATAL_FAILURE(showWindowAndRecordCalls());
    auto* selector = openSelectorFromContacts();
    ASSERT_NE(selector, nullptr);
    typeParticipant(*selector, "0200");
    ui::TableView& table = *selector->tableView();
    auto tapRow = [&](int section, int row) {
        auto* cell = table.cellForRowAtIndexPath(ui::IndexPath::forRow(row, section));
        ASSERT_NE(cell, nullptr) << section << "/" << row;
        ut::tap(*cell);
        QApplication::processEvents();
    };
    ASSERT_EQ(selector->titleForHeaderInSection(table, 0), "Company Groups");
    ASSERT_EQ(table.numberOfRowsInSection(0), 1);
    EXPECT_EQ(table.cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0))->textLabel()->text(), "Sales   (2)");
    ASSERT_NO_FATAL_FAILURE(tapRow(0, 0));
    ASSERT_EQ(selector->levelId(), "10");
    ASSERT_EQ(table.numberOfRowsInSection(0), 1) << "the user is not offered";
    ASSERT_NO_FATAL_FAILURE(tapRow(0, 0));
    EXPECT_EQ(selector->chosenIds(), (std::vector<std::string>{"0200", "0500"}));

    auto* create = openSettings(*selector);
    ASSERT_NO_FATAL_FAILURE(removeTheLastThenCreate(create, *selector));
}

// The chat's send time is picked on the same sheet as a meeting's start: from a chat the application
// opens, More Options, "Schedule", "Today", Done. The sheet has Cancel and no "At time of creation",
// and its Done leaves the start-now choice of a meeting record alone (only the meeting's sheet sets it).
TEST_F(MeetingNotice, TheChatsSendTimeSheetIsThePickerSheetAndLeavesTheMeetingRecordAlone) {
    ASSERT_NO_FATAL_FAILURE(showWindowAndRecordCalls());
    zavrel::meetings::MCUdata::getInstance()->isStartNow = "1";
    auto chat = d->showChatWindow("01002", false);
    ASSERT_NE(chat, nullptr);
    QApplication::processEvents();
    auto more = chat->calls()->moreItem();
    ASSERT_TRUE(more && more->shownView()) << "More Options is on the bar";
    ut::tap(*more->shownView());
    QApplication::processEvents();
    ASSERT_TRUE(ut::answerActionSheet("Schedule"));
    QApplication::processEvents();
    auto sheet = ui::AbstractSarnel::shownSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet.get(), static_cast<ui::AbstractSarnel*>(chat->schedulePicker()));
    EXPECT_NE(sheet->itemTitled("Cancel"), nullptr);
    EXPECT_EQ(sheet->itemTitled("At time of creation"), nullptr);
    auto tapItem = [&](const std::string& title) {
        auto item = sheet->itemTitled(title);
        ASSERT_TRUE(item && item->shownView()) << title;
        ut::tap(*item->shownView());
        QApplication::processEvents();
    };
    ASSERT_NO_FATAL_FAILURE(tapItem("Today"));
    EXPECT_TRUE(sheet->isShowingPicker()) << "a shortcut leaves the sheet open";
    ASSERT_NO_FATAL_FAILURE(tapItem("Done"));
    EXPECT_FALSE(sheet->isShowingPicker());
    EXPECT_TRUE(chat->scheduleMode());
    EXPECT_EQ(zavrel::meetings::MCUdata::getInstance()->isStartNow, "1");
}

// A meeting notice while a scheduled meeting is being set up: the pop-up shows, and Create still
// sends the participants and the start chosen.
TEST_F(MeetingNotice, APopUpDuringCreationKeepsTheMeetingBeingCreated) {
    ASSERT_NO_FATAL_FAILURE(showWindowAndRecordCalls());
    auto* selector = openSelectorFromContacts();
    ASSERT_NE(selector, nullptr);
    typeParticipant(*selector, "0200");
    auto* create = openSettings(*selector);
    ASSERT_NE(create, nullptr);
    QApplication::processEvents();
    auto* start = create->startControl();
    start->setSelectedSegmentIndex(1); // Scheduled, as a touch on it does
    start->sendActionsForControlEvents(ui::ValueChanged);
    ASSERT_EQ(zavrel::meetings::MCUdata::getInstance()->isStartNow, "0");
    const std::string startDate = zavrel::meetings::MCUdata::getInstance()->strStartDate.value_or("");

    add("55", 1);
    EXPECT_TRUE(d->processRemoteNotificationJson(kMeetingNotice, false));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return d->meetingPopUp()->popup() != nullptr; }, 15000));
    d->DismissPopUpMCU();
    QApplication::processEvents();

    create->createItem()->trigger();
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return meetings->createForms().size() == 1; }, 15000));
    const auto form = meetings->createForms()[0];
    EXPECT_EQ(form.at("xtarnid_list"), "0200,0");
    EXPECT_EQ(form.at("start_now"), "0");
    EXPECT_EQ(form.at("start_time").substr(0, 10), startDate);
}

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

// Escape closes the meeting's pop-up as a touch outside it does, and its tone stops with it.
TEST_F(MeetingNotice, EscapeClosesTheMeetingPopUpAndStopsItsTone) {
    add("55", 1);
    EXPECT_TRUE(d->processRemoteNotificationJson(kMeetingNotice, false));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return d->meetingPopUp()->popup() != nullptr; }, 15000));
    auto sound = zavrel::engine::NgnEngine::getInstance()->getSoundService();
    const auto ringing = [&] {
        return sound->playerMeetingNotifyTone() && sound->playerMeetingNotifyTone()->isPlaying();
    };
    ASSERT_TRUE(zavrel::test::waitUntil(ringing, 15000)) << "no tone to stop";
    ut::pressEscape(*d->meetingPopUp()->popup());
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return d->meetingPopUp()->popup() == nullptr; }, 5000))
        << "Escape leaves the pop-up";
    EXPECT_FALSE(ringing());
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

TEST_F(MeetingNotice, TheBuddyListsMeetingActionsSubmitAMeetingOrOpenTheSelector) {
    ASSERT_TRUE(d->submitMeetingWith({{"Bob", "0200"}, {"Cleo", "0300"}}));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !setup.fake().rawBodies(750).empty(); }, 15000))
        << "the new meeting is joined through its MCU number";
    ASSERT_EQ(meetings->createForms().size(), 1u);
    EXPECT_EQ(meetings->createForms()[0].at("xtarnid_list"), "0200,0,0300,0");
    EXPECT_EQ(setup.fake().rawBodies(750).back(), "x=750&meeting_id=901");

    ASSERT_NO_FATAL_FAILURE(showWindowAndRecordCalls());
    ASSERT_TRUE(d->showParticipantSelectorWith({{"Dan", "0400"}}, *d->tabBarController()));
    QApplication::processEvents();
    auto* selector = dynamic_cast<zavrel::meetings::Pelvora*>(topPresented());
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->chosenIds(), std::vector<std::string>{"0400"}) << "the person held comes listed";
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

// A meeting held before is in the list's History; its detail button opens its people as recent
// meetings over the list, and Back returns to the list.
TEST_F(MeetingNotice, AHistoryRowsDetailButtonOpensRecentMeetingsAndBackReturns) {
    ASSERT_TRUE(zavrel::test::keepPastMeeting("77", "Last week", "0200,0,0300,0"));
    ASSERT_NO_FATAL_FAILURE(showWindowAndRecordCalls());
    d->selectMeetingRoomsView();
    auto* nav = dynamic_cast<ui::NavigationController*>(d->tabBarController()->viewControllers()[3].get());
    ASSERT_NE(nav, nullptr);
    auto* rooms = dynamic_cast<zavrel::meetings::MeetingRoomsController*>(nav->topViewController());
    ASSERT_NE(rooms, nullptr);
    QApplication::processEvents();
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return rooms->section(2).size() == 1; }, 15000));
    ui::TableView& table = *rooms->tableView();
    auto* cell = table.cellForRowAtIndexPath(ui::IndexPath::forRow(0, 2));
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->accessoryButton(), nullptr);
    ut::tap(*cell->accessoryButton());
    QApplication::processEvents();
    auto* recent = dynamic_cast<zavrel::meetings::RecentMCU*>(nav->topViewController());
    ASSERT_NE(recent, nullptr) << "recent meetings over the list";
    EXPECT_EQ(recent->tableView()->numberOfRowsInSection(0), 2);
    nav->popViewController(false); // the bar's Back
    QApplication::processEvents();
    EXPECT_EQ(nav->topViewController(), rooms);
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
