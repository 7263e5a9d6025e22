// The creation screen driven as a person would, from the meeting list's "+" and rows, over the
// engine's web requests against the web-API fake: the create form as the service receives it, the
// database row, the counts, joining a meeting that starts now, scheduling in a daylight-saving zone,
// the duration choices, each error reply, an instance submitting without being shown, and the
// screen of an ongoing, scheduled and past meeting.
#include <QApplication>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/foundation/FileLocations.h"
#include "platform/foundation/FileUtil.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/PickerSheets.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/meetings/CreateMeeting.h"
#include "screens/meetings/EngineMeetingsHost.h"
#include "screens/meetings/MeetingDatabase.h"
#include "screens/meetings/MeetingRoomsController.h"
#include "screens/meetings/Pelvora.h"
#include "screens/meetings/RecentMCU.h"
#include "screens/meetings/RollsViewController.h"
#include "tests/engine/services/web_test_util.h"
#include "tests/fixtures/meetings_fake.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"
#include "tests/support/time_zone_scope.h"
#include "tests/support/wait_until.h"

namespace create_meeting_screen_test {

using namespace zavrel::meetings;
using zavrel::test::FakeMeetings;
namespace ut = ui::testing;

// The screen's clock is pinned to this instant, so the start_time sent for a meeting that begins
// now is always 2026-12-13 10:00:00 in UTC. The fixture's own meetings are placed relative to it.
constexpr int64_t kShownNow = 1797156000; // 2026-12-13 10:00 UTC
const char* const kMd5OfPw = "8fe4c11451281c094a6578e6ddbf5eed";

// Stands in for the host only where a call would leave the screens: callMeeting records the party
// and reports success, and the badge is ignored. Everything else is inherited, so requests take
// the engine's own path to the fake. The name "Ann" shows up in the default topic, "Ann's
// meeting", and the profile "ann" has to match the one in files().
class RecordingHost : public EngineMeetingsHost {
public:
    // One entry per join, in order, made of the MCU, the meeting id and the number 01001 separated
    // by #, as in 8009#901#01001.
    std::vector<std::string> calls;
    bool callMeeting(const std::string& party) override {
        calls.push_back(party);
        return true;
    }
    void setMeetingBadge(const std::string&) override {}
    std::string ownName() override { return "Ann"; }
    std::string profile() override { return "ann"; }
};

// Builds an entry in the form the record's selectedListID holds. The role starts at "0"; the
// review test later changes one to "10".
Participant person(const std::string& id, const std::string& name) {
    return Participant{{"id", id}, {"name", name}, {"rollUser", "0"}};
}

// An absent key reads as "(missing)", so a field that was never sent cannot pass for one sent
// empty.
std::string field(const zavrel::test::Form& form, const char* key) {
    const auto it = form.find(key);
    return it == form.end() ? "(missing)" : it->second;
}

// The tests share one route: show() builds the list in a window, openNew() or openRow() pushes the
// creation screen, create() triggers its right-hand button, and settle() waits for the replies.
// Tests that never call show() leave rooms null, so they must wait for their own result instead.
class CreateMeetingScreenTest : public testing::Test {
protected:
    // The database file, the shared record and the count files all outlive a single test, so each
    // is cleared here. A leftover would upset the checks on stored rows and on counts of exactly
    // "1".
    void SetUp() override {
        ui::setTestMode(true);
        ::unlink(MeetingDatabase::path().c_str());
        meetings = std::make_unique<FakeMeetings>(setup.fake());
        // Newly created meetings get this MCU, which is why their join strings begin with 8009.
        meetings->setMcuForNewMeetings("8009");
        // Meeting 55 began 600 seconds before the pinned time and is the first row of section 0.
        // Its second participant is the user, so the screen counts one person, not two. Meeting 56
        // starts a day later and is the first row of section 1.
        add("55", "8001", "Weekly planning", 1, kShownNow - 600, {{"1002", "Bob"}, {"1001", "Me"}});
        add("56", "8002", "Design sync", 0, kShownNow + 86400, {{"1003", "Cleo"}});
        MCUdata::resetInstance();
        host = std::make_shared<RecordingHost>();
        for (const std::string& path : {files().nodePath, files().pairPath})
            ::unlink(path.c_str());
    }
    // Replies are awaited first, while the screens and the fake they use still exist. Alerts and
    // sheets go next, then the window with its controllers, then the list. Events are processed
    // before the database file is deleted and the record reset.
    void TearDown() override {
        settle();
        for (const auto& a : ut::shownAlerts())
            a->dismissWithClickedButtonIndex(0, false);
        if (auto sheet = ui::AbstractSarnel::shownSheet()) sheet->dismissPicker();
        ui::ProgressHUD::dismissAll();
        if (window) window->setRootViewController(nullptr);
        window.reset();
        rooms.reset();
        QApplication::processEvents();
        ::unlink(MeetingDatabase::path().c_str());
        MCUdata::resetInstance();
    }
    // Every meeting added this way lasts 5400 seconds, shown as "1 hours 30 minutes", and has
    // 01001 as its chairman.
    void add(const std::string& id, const std::string& mcu, const std::string& topic, int status,
             int64_t start, std::vector<std::pair<std::string, std::string>> people) {
        FakeMeetings::Meeting m;
        m.id = id;
        m.mcu = mcu;
        m.topic = topic;
        m.status = status;
        m.startTime = start;
        m.duration = 5400;
        m.chairman = "01001";
        m.participants = std::move(people);
        meetings->add(m);
    }
    // The profile name must equal RecordingHost::profile(), or the tests would read and delete
    // other files than the ones the screen writes.
    static CountFiles files() { return CountFiles::of(zavrel::foundation::documentsDirectory(), "ann"); }
    // The meeting list in its tab; "+" and its rows push the creation screen.
    void show() {
        rooms = std::make_shared<MeetingRoomsController>(host);
        auto nav = std::make_shared<ui::NavigationController>(rooms);
        // The navigation controller is captured as a plain pointer because it already holds the
        // list. A shared pointer stored in the list's callback would close a cycle and keep both
        // alive after the test.
        rooms->openCreateMeeting = [this, nav = nav.get()] {
            auto screen = std::make_shared<CreateMeeting>(host);
            screen->isShowInvitees = true;
            screen->clock = [] { return std::time_t(kShownNow); };
            // Counts the requests to go to the meetings tab instead of switching to it; the error
            // test reads the total.
            screen->selectMeetingRoomsView = [this] { ++tabSelected; };
            // A hidden submitter's join may come back after the list has gone with the test.
            screen->callRoom = [list = std::weak_ptr<MeetingRoomsController>(rooms)](
                                   const std::string& id, const std::string& pass) {
                if (auto shownList = list.lock()) shownList->callRoom(id, pass);
            };
            nav->pushViewController(screen, false);
        };
        // A window of 320 by 568 points, which the snapshots render at scale 2, so 640 by 1136
        // pixels.
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        // The list loads once it is shown, so settling here gives openRow() its rows and lets
        // openNew() start from an idle list.
        ut::ensureShown(*window);
        settle();
    }
    // Waits until the list is not reloading and neither it nor the creation screen on top has a
    // request pending. A screen that is not on top of this stack is not watched, so tests with
    // such a screen use waitUntil on the outcome they expect.
    void settle() {
        // The top screen is looked up again on each poll, because handling a reply can pop it and
        // a pointer kept from before would then dangle.
        auto quiet = [&] {
            if (rooms && (rooms->isReloading() || rooms->pendingRequests() > 0)) return false;
            auto* s = shown();
            return !s || s->pendingRequests() == 0;
        };
        // A timeout fails the test but returns only from this helper; the caller carries on.
        ASSERT_TRUE(zavrel::test::waitUntil(quiet, 15000));
        QApplication::processEvents();
    }
    // Gives null when there is no list, when it has no navigation controller, or when something
    // other than a creation screen is on top. The tests therefore read null as "the screen
    // closed".
    CreateMeeting* shown() const {
        if (!rooms || !rooms->navigationController()) return nullptr;
        return dynamic_cast<CreateMeeting*>(rooms->navigationController()->topViewController());
    }
    // "+" with the participants a selector would have put in the record.
    CreateMeeting& openNew(std::vector<Participant> people) {
        // The participants go into the record after the screen has been pushed, so
        // participantsChanged() has to be called at the end for the labels to follow them.
        rooms->navigationItem().rightBarButtonItems()[0]->trigger();
        MCUdata::getInstance()->selectedListID = std::move(people);
        settle();
        ui::ProgressHUD::dismissAll(); // the list's indicator takes no touches meant for the screen
        // A fatal assertion needs a function returning void, so this helper, which returns a
        // reference, uses the non-fatal form.
        EXPECT_NE(shown(), nullptr);
        shown()->participantsChanged();
        return *shown();
    }
    // Sections are 0 for ongoing, 1 for scheduled and 2 for past meetings. IndexPath::forRow takes
    // the row first, the reverse of this helper's parameters.
    CreateMeeting& openRow(int section, int row) {
        rooms->didSelectRowAtIndexPath(*rooms->tableView(), ui::IndexPath::forRow(row, section));
        settle();
        ui::ProgressHUD::dismissAll();
        EXPECT_NE(shown(), nullptr);
        return *shown();
    }
    // The tap comes first, as a person would do it, so the text goes into a field that is being
    // edited.
    void type(ui::TextField& f, const std::string& text) {
        ut::tap(f);
        ut::typeText(f, text);
    }
    // Create, then the reply handled.
    void create(CreateMeeting& screen) {
        // When this succeeds the screen leaves the navigation stack, so a test must not use its
        // reference afterwards; it checks shown() and the stored data instead. After an error
        // reply the screen stays and the reference remains good.
        screen.createItem()->trigger();
        settle();
    }
    void expectSnapshot(const std::string& name) {
        // The directory is made once per process and shared by all tests, so each snapshot needs a
        // name of its own. The same name selects the reference picture.
        static const std::string dir = zavrel::test::makeTempDir("create-meeting-snapshots");
        // An activity indicator still on screen would end up in the picture, so it is removed and
        // the events are processed before rendering.
        ui::ProgressHUD::dismissAll();
        QApplication::processEvents();
        const std::string path = dir + "/" + name + "@2x.png";
        ASSERT_TRUE(ui::snapshot(*window, path, 2));
        EXPECT_TRUE(zavrel::test::matchesReference(path, name));
    }
    // Returns the message only when exactly one alert is up. Otherwise the text is, for example,
    // "(0 alerts)" or "(2 alerts)", so a missing or doubled alert fails the comparison and says
    // why.
    std::string alertText() {
        const auto alerts = ut::shownAlerts();
        return alerts.size() == 1 ? alerts[0]->message() : "(" + std::to_string(alerts.size()) + " alerts)";
    }

    // Declared first, so the zone is in force before the other members are built and until they
    // are destroyed.
    zavrel::test::TimeZoneScope zone{"UTC"};
    // Must stay ahead of meetings, which is constructed from its fake and has to be destroyed
    // before it.
    web_test::FakeOperatorSetup setup;
    std::unique_ptr<FakeMeetings> meetings;
    std::shared_ptr<RecordingHost> host;
    std::shared_ptr<MeetingRoomsController> rooms;
    std::shared_ptr<ui::Window> window;
    // Never reset within a test, so expected values are running totals. Each test gets a new
    // fixture and starts from 0.
    int tabSelected = 0;
};

// Follows one meeting from the form to the join. The first participant's number is written with
// spaces and punctuation to show where it is cleaned: the request and the database row carry
// 01234, while the count files keep "0(12) 3-4".
TEST_F(CreateMeetingScreenTest, AMeetingThatStartsNowIsSentStoredCountedAndJoinedFromTheList) {
    show();
    CreateMeeting& screen = openNew({person("0(12) 3-4", "Bob"), person("0567", "Cleo")});
    EXPECT_EQ(screen.title(), "Create Meeting");
    EXPECT_EQ(screen.createItem()->title(), "Create");
    EXPECT_EQ(screen.cancelButton()->currentTitle(), "Invite");
    // The default of 14400 seconds, 4 times 3600, which is also what the form sends as its
    // duration.
    EXPECT_EQ(screen.durationLabel()->text(), "4 hours 0 minutes"); // the record holds the default by now
    EXPECT_EQ(screen.startsLabel()->text(), "At time of creation");
    EXPECT_EQ(screen.userCountLabel()->text(), "2");
    EXPECT_TRUE(screen.smsSwitch()->isOn());
    type(*screen.topicField(), "Budget");
    type(*screen.passwordField(), "pw");
    ut::pressReturn(*screen.passwordField());
    // Return gives up the focus, so the picture is taken with no field being edited.
    EXPECT_FALSE(screen.passwordField()->isFirstResponder());
    expectSnapshot("create_meeting_new");

    create(screen);
    const auto forms = meetings->createForms();
    // Stops the test before the form is indexed, which would be out of bounds if nothing had been
    // sent.
    ASSERT_EQ(forms.size(), 1u);
    const auto& form = forms[0];
    EXPECT_EQ(field(form, "topic"), "Budget");
    EXPECT_EQ(field(form, "description"), "");
    EXPECT_EQ(field(form, "chairman_xtarnid"), "01001");
    EXPECT_EQ(field(form, "password"), kMd5OfPw);
    EXPECT_EQ(field(form, "duration"), "14400");
    EXPECT_EQ(field(form, "timezone"), "0");
    EXPECT_EQ(field(form, "start_now"), "1");
    EXPECT_EQ(field(form, "send_sms"), "1");
    // Each number is followed by a 0, so two participants make four comma-separated parts.
    EXPECT_EQ(field(form, "xtarnid_list"), "01234,0,0567,0");
    EXPECT_EQ(field(form, "start_time"), "2026-12-13 10:00:00");

    // The row, the counts (as stored, not cleaned), and the list joins the new meeting on its MCU.
    MCUdata row;
    // The fake gives the first meeting created the id 901, which the other tests rely on too.
    ASSERT_TRUE(MeetingDatabase().getDataforMeetingid("901", row));
    EXPECT_EQ(row.strTopic, "Budget");
    EXPECT_EQ(row.str_xtarnid_list, "01234,0,0567,0");
    EXPECT_EQ(readCountFile(files().nodePath).size(), 2u);
    // A pair's key is the later participant's id followed directly by the earlier one's, with
    // nothing between them. The two literals are joined by the compiler into that single key.
    EXPECT_EQ(readCountFile(files().pairPath)
                  .at("0567"
                      "0(12) 3-4")
                  .toString(),
              "1");
    EXPECT_EQ(shown(), nullptr) << "the screen closed";
    // The join follows the closing of the screen by way of the list, so it is awaited separately
    // rather than expected at once.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !host->calls.empty(); }, 15000));
    EXPECT_EQ(host->calls, std::vector<std::string>{"8009#901#01001"});
}

TEST_F(CreateMeetingScreenTest, AMeetingScheduledInADaylightSavingZoneSendsTheWallClockTimePicked) {
    // Replaces the fixture's UTC before any screen is built. Berlin is one hour ahead of UTC in
    // December and two in July, so a mix-up of the two offsets shows in the times below.
    zavrel::test::TimeZoneScope berlin("Europe/Berlin");
    show();
    CreateMeeting& screen = openNew({person("0300", "Dan")});
    EXPECT_TRUE(screen.startDateButton()->isHidden())
        << "nothing to pick for a meeting that starts when made";
    // The point lies in the part of the control that chooses a later start; the tap clears the
    // start-now flag and brings out the date button.
    ut::tap(*screen.startControl(), ui::Point{230, 15});
    EXPECT_EQ(MCUdata::getInstance()->isStartNow, "0");
    EXPECT_FALSE(screen.startDateButton()->isHidden());
    ut::tap(*screen.startDateButton());
    auto* sheet = dynamic_cast<ui::ActionSheetDatePicker*>(screen.dateSheet());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->isShowingPicker());
    EXPECT_NE(sheet->itemTitled("At time of creation"), nullptr);
    EXPECT_EQ(sheet->itemTitled("Cancel"), nullptr);
    const std::time_t july = 1814436000; // 2027-07-01 10:00 UTC, 12:00 summer time in Berlin
    sheet->datePicker()->setDate(double(july));
    // Setting the date from code stands in for turning the wheels, so the event a person's change
    // would cause is sent by hand for the sheet to notice it.
    sheet->datePicker()->sendActionsForControlEvents(ui::ValueChanged);
    expectSnapshot("create_meeting_date_sheet");
    sheet->itemTitled("Done")->trigger();
    EXPECT_EQ(screen.startsLabel()->text(), "2027-07-01 12:00");
    // The selection is kept as an instant, independent of the zone; only the label and the form
    // turn it into local time.
    EXPECT_EQ(screen.selectedDate(), july);

    create(screen);
    const auto forms = meetings->createForms();
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(field(forms[0], "start_now"), "0");
    // 10:00 UTC plus July's two hours gives 12:00. Using the winter offset sent in the timezone
    // field would have given 11:00.
    EXPECT_EQ(field(forms[0], "start_time"), "2027-07-01 12:00:00");
    EXPECT_EQ(field(forms[0], "timezone"), "3600") << "the zone's offset at the time of creation (winter)";
    // The topic was left blank, so the name from the host fills it.
    EXPECT_EQ(field(forms[0], "topic"), "Ann's meeting");
    EXPECT_EQ(field(forms[0], "password"), "d47674ac2c7e54972b55dccb0338e717");
    MCUdata row;
    ASSERT_TRUE(MeetingDatabase().getDataforMeetingid("901", row));
    EXPECT_EQ(row.timeInterval, std::to_string(july));
    // Gives a join that should not happen the time to arrive; checking the empty list straight
    // away could pass too early.
    settle();
    EXPECT_TRUE(host->calls.empty()) << "a scheduled meeting is not joined";
    EXPECT_FALSE(MCUdata::getInstance()->isCallMCUNow);
}

// Each choice is checked in the record, which holds seconds as text, and in the label derived from
// it.
TEST_F(CreateMeetingScreenTest, TheDurationChoicesAndTheHourAndMinutePicker) {
    show();
    CreateMeeting& screen = openNew({});
    EXPECT_EQ(screen.userCountLabel()->text(), "None");
    struct Case {
        const char *button, *seconds, *label;
    };
    // The unlimited choice is stored as an ordinary number of seconds, 311040000 or 3600 days, yet
    // the label shows the word and not the hours.
    for (const Case& c : {Case{"1 hours", "3600", "1 hours"}, Case{"Unlimited", "311040000", "Unlimited"}}) {
        ut::tap(*screen.durationButton());
        ASSERT_TRUE(ut::answerAlert(c.button));
        EXPECT_EQ(MCUdata::getInstance()->secondDuration, c.seconds);
        EXPECT_EQ(screen.durationLabel()->text(), c.label);
    }
    ut::tap(*screen.durationButton());
    ASSERT_TRUE(ut::answerAlert("Other"));
    ASSERT_NE(screen.timeSheet(), nullptr);
    ui::PickerView& wheels = *screen.timeSheet()->wheels();
    // Row 1 of wheel 0 is one hour. The minute wheel is moved from code, so its selection callback
    // is called by hand for the sheet to take the 30.
    ut::tap(wheels, wheels.rectForRow(1, 0).center());
    wheels.selectRow(30, 1);
    screen.timeSheet()->didSelectRow(wheels, 30, 1);
    expectSnapshot("create_meeting_time_sheet");
    screen.timeSheet()->actionPickerDone();
    // 1 times 3600 plus 30 times 60 seconds.
    EXPECT_EQ(MCUdata::getInstance()->secondDuration, "5400");
    EXPECT_EQ(screen.durationLabel()->text(), "1 hours 30 minutes");
    // The sheets write no start-now flag of their own.
    EXPECT_EQ(MCUdata::getInstance()->isStartNow, "1");
}

// The review works on the participants in the shared record, so a role chosen in a filtered table
// must reach the right person there, and Done must submit through the creation screen that opened
// the review.
TEST_F(CreateMeetingScreenTest, TheParticipantsAreReviewedSearchedAndDoneSubmitsAndJoins) {
    show();
    CreateMeeting& screen = openNew({person("0200", "Éva"), person("0300", "Cleo"), person("0400", "Claus")});
    ut::tap(*screen.cancelButton()); // "Invite"
    settle();
    RollsViewController* rolls = screen.rollsView();
    ASSERT_NE(rolls, nullptr);
    ASSERT_NE(rolls->navigationController()->presentingViewController(), nullptr)
        << "presented over the screen";
    ui::TableView& table = *rolls->tableView();
    ASSERT_EQ(table.numberOfRowsInSection(0), 3);
    EXPECT_EQ(table.cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0))->textLabel()->text(), "Éva");
    EXPECT_EQ(table.cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0))->detailTextLabel()->text(), "0200");
    expectSnapshot("meeting_roles");

    struct Case {
        const char* text;
        std::vector<std::string> names;
    };
    // "CL" finds two names regardless of case, "eva" finds "Éva" regardless of the accent, and "x"
    // leaves the table empty.
    for (const Case& c : {Case{"CL", {"Cleo", "Claus"}}, Case{"eva", {"Éva"}}, Case{"x", {}}}) {
        SCOPED_TRACE(c.text);
        // Setting the text from code is paired with a direct call to the delegate method that
        // filters the table.
        rolls->searchBar()->setText(c.text);
        rolls->textDidChange(*rolls->searchBar(), c.text);
        std::vector<std::string> names;
        for (int row = 0; row < table.numberOfRowsInSection(0); ++row)
            names.push_back(table.cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0))->textLabel()->text());
        EXPECT_EQ(names, c.names);
    }
    rolls->searchBar()->setText("cla");
    rolls->textDidChange(*rolls->searchBar(), "cla");
    // The role menu writes the searched participant's code.
    rolls->checkButtonTapped(0);
    ASSERT_TRUE(ut::answerActionSheet("Auditor"));
    // "cla" leaves only Claus, in row 0 of the table but at index 2 of the record. Writing the
    // role at the table's row would have changed Éva instead.
    EXPECT_EQ(MCUdata::getInstance()->selectedListID[2].at("rollUser").toString(), "10");
    rolls->cancelButtonClicked(*rolls->searchBar());
    EXPECT_EQ(table.numberOfRowsInSection(0), 3);

    rolls->doneItem()->trigger();
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !host->calls.empty(); }, 15000));
    settle();
    EXPECT_EQ(shown(), nullptr) << "the creation screen closed behind the review";
    EXPECT_EQ(host->calls, std::vector<std::string>{"8009#901#01001"});
    // Claus now has role 10 in the record, yet his number is still followed by 0 in the request.
    ASSERT_EQ(meetings->createForms().size(), 1u);
    EXPECT_EQ(field(meetings->createForms()[0], "xtarnid_list"), "0200,0,0300,0,0400,0")
        << "roles are not sent";
}

// Settings of a review opened by the creation screen goes back to it and leaves nothing behind: the
// participant selector opened next shows itself, not a creation screen of its own.
TEST_F(CreateMeetingScreenTest, TheReviewWithoutParticipantsStillSubmitsAndSettingsReturns) {
    show();
    CreateMeeting& screen = openNew({});
    // Declared outside the callback so the test can inspect the selector after the tap that
    // creates it. The callback captures by reference and must not run once the test has returned.
    std::shared_ptr<Pelvora> selector;
    screen.showContacts = [&](CreateMeeting& s) {
        selector = std::make_shared<Pelvora>([] { return Pelvora::Groups{}; },
                                             [this] { return std::make_shared<CreateMeeting>(host); });
        s.presentViewController(std::make_shared<ui::NavigationController>(selector), false);
    };
    screen.invite();
    settle();
    ASSERT_NE(screen.rollsView(), nullptr);
    ut::tap(*screen.rollsView()->settingButton());
    settle();
    // A flag left set would make the selector opened next present a creation screen, which is what
    // the checks further down rule out.
    EXPECT_FALSE(MCUdata::getInstance()->isPresentSetting);
    EXPECT_EQ(screen.rollsView()->navigationController()->presentingViewController(), nullptr);
    // Compares addresses: the same screen is back on top, not a new one.
    EXPECT_EQ(shown(), &screen);
    ut::tap(*screen.inviteesButton());
    settle();
    ASSERT_NE(selector, nullptr);
    // The selector must have appeared and its events must have run before the next check,
    // otherwise a creation screen it was about to present would be missed.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return selector->isVisible(); }, 5000));
    QApplication::processEvents();
    EXPECT_EQ(selector->presentedViewController(), nullptr) << "the selector opened a creation screen";
    screen.dismissViewController(false);
    settle();
    screen.invite();
    settle();
    screen.rollsView()->doneAction();
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return meetings->createForms().size() == 1; }, 15000));
    settle();
    // Without participants the field is still sent, but empty; field() would return "(missing)" if
    // it had been left out.
    EXPECT_EQ(field(meetings->createForms()[0], "xtarnid_list"), "");
    EXPECT_EQ(shown(), nullptr);
}

// Uses a window and navigation stack of its own, without the meeting list. The joins therefore go
// to the local callback and not to the host.
TEST_F(CreateMeetingScreenTest, ARecentSetOfPeopleStartsAMeetingAtOnceOrOpensItsSettings) {
    std::vector<std::string> joined;
    auto makeCreate = [&] {
        auto create = std::make_shared<CreateMeeting>(host);
        create->isShowInvitees = true;
        create->callRoom = [&](const std::string& id, const std::string&) { joined.push_back(id); };
        return create;
    };
    auto recent = std::make_shared<RecentMCU>(makeCreate);
    // Semicolons separate people and the first comma separates number from name, so "0200,Smith,
    // Eva" is number 0200 and the name "Smith, Eva".
    recent->setStrParticipants("0200,Smith, Eva;0300,Cleo");
    window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    auto nav = std::make_shared<ui::NavigationController>(recent);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    ut::ensureShown(*window);
    ui::TableView& table = *recent->tableView();
    ASSERT_EQ(table.numberOfRowsInSection(0), 2);
    EXPECT_EQ(table.cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0))->textLabel()->text(), "Smith, Eva");
    EXPECT_EQ(table.cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0))->detailTextLabel()->text(), "0200");

    ut::tap(*recent->callButton());
    // The list is absent here, so settle() would not wait for this submission; the test waits for
    // the join itself.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !joined.empty(); }, 15000));
    EXPECT_EQ(joined, std::vector<std::string>{"901"});
    ASSERT_EQ(meetings->createForms().size(), 1u);
    EXPECT_EQ(field(meetings->createForms()[0], "xtarnid_list"), "0200,0,0300,0");
    EXPECT_EQ(field(meetings->createForms()[0], "topic"), "Ann's meeting");

    ut::tap(*recent->settingButton());
    QApplication::processEvents();
    auto* create = dynamic_cast<CreateMeeting*>(nav->topViewController());
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->userCountLabel()->text(), "2");
    // Names are joined with a comma and a space, so the comma inside "Smith, Eva" makes two people
    // look like three; the count label still says 2.
    EXPECT_EQ(create->participantsView()->text(), "Smith, Eva, Cleo");
}

TEST_F(CreateMeetingScreenTest, EachErrorReplyKeepsTheScreenStoresNothingAndARetryCountsOnce) {
    show();
    CreateMeeting& screen = openNew({person("0200", "Eve"), person("0300", "Fay")});
    // Here tabs is the running total of tabSelected after the alert is answered. It goes 0, 1, 1,
    // so only error 6050 leads to the meetings tab.
    struct Case {
        int err;
        const char* alert;
        int tabs;
    };
    const Case cases[] = {
        {200, "The current account does not exist!", 0},
        {6050, "You have conference now. Please join this meeting or try again after cancel this meeting.",
         1},
        {5000, "Failed to create meeting, please try again!", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        // The failure covers a single request, which is why the last attempt after the loop
        // succeeds without being re-enabled.
        meetings->failNext(190, c.err);
        create(screen);
        EXPECT_EQ(alertText(), c.alert);
        ASSERT_TRUE(ut::answerAlert("OK"));
        EXPECT_EQ(tabSelected, c.tabs);
        EXPECT_EQ(shown(), &screen);
        EXPECT_FALSE(MeetingDatabase().checkMeetingExists("901"));
        EXPECT_TRUE(readCountFile(files().nodePath).empty()) << "nothing counted for a meeting not made";
    }
    create(screen);
    // Three refused attempts and the one that succeeds; the fake keeps the forms of the refused
    // ones as well.
    EXPECT_EQ(meetings->createForms().size(), 4u);
    EXPECT_TRUE(MeetingDatabase().checkMeetingExists("901"));
    // One, not four: people are counted when a meeting is made, not when it is attempted.
    EXPECT_EQ(readCountFile(files().nodePath).at("0200").toString(), "1");
    EXPECT_EQ(readCountFile(files().pairPath)
                  .at("0300"
                      "0200")
                  .toString(),
              "1");
    EXPECT_TRUE(ut::shownAlerts().empty()) << "the earlier failures answer no later reply";
}

// With no window and no list, nothing but the pending request can keep the instance alive until
// the reply, and the reply must still store the row and join through callRoom.
TEST_F(CreateMeetingScreenTest, AnInstanceNeverShownSubmitsAndJoinsWhenItsMeetingStartsNow) {
    // Declared outside the block because the callback writes to it after the block has ended.
    std::vector<std::pair<std::string, std::string>> joined;
    {
        MCUdata::resetInstance();
        auto record = MCUdata::getInstance();
        record->selectedListID = {person("0400", "Gus")};
        auto hidden = std::make_shared<CreateMeeting>(host);
        hidden->callRoom = [&](const std::string& id, const std::string& pass) {
            joined.emplace_back(id, pass);
        };
        hidden->setMeetingList();
    } // nobody keeps it but its own submission
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !joined.empty(); }, 15000));
    // No password was entered, so the join receives an empty one next to the id.
    EXPECT_EQ(joined, (std::vector<std::pair<std::string, std::string>>{{"901", ""}}));
    EXPECT_FALSE(MCUdata::getInstance()->isCallMCUNow);
    EXPECT_TRUE(MeetingDatabase().checkMeetingExists("901"));
    ASSERT_EQ(meetings->createForms().size(), 1u);
    EXPECT_EQ(field(meetings->createForms()[0], "xtarnid_list"), "0400,0");
    EXPECT_EQ(field(meetings->createForms()[0], "duration"), "14400");
}

// The submission has to hold on to the record it started with. resetInstance() replaces the shared
// one while the request is under way, and the reply must neither store the new topic nor write
// into the new record.
TEST_F(CreateMeetingScreenTest, AReplyArrivingAfterAnotherMeetingWasStartedKeepsToItsOwnMeeting) {
    std::vector<std::string> joined;
    MCUdata::resetInstance();
    MCUdata::getInstance()->strTopic = "First";
    auto hidden = std::make_shared<CreateMeeting>(host);
    hidden->callRoom = [&](const std::string& id, const std::string&) { joined.push_back(id); };
    hidden->setMeetingList();
    // Before the reply: the user starts over with another meeting.
    MCUdata::resetInstance();
    MCUdata::getInstance()->strTopic = "Second";
    // Dropped only after the record has been replaced, so the reply finds neither the test's
    // reference nor the old shared record.
    hidden.reset();
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !joined.empty(); }, 15000));
    EXPECT_EQ(joined, std::vector<std::string>{"901"});
    MCUdata row;
    ASSERT_TRUE(MeetingDatabase().getDataforMeetingid("901", row));
    EXPECT_EQ(row.strTopic, "First");
    auto now = MCUdata::getInstance();
    EXPECT_EQ(now->strTopic, "Second");
    EXPECT_FALSE(now->meeting_id) << "the new meeting is not given the old one's id";
    EXPECT_FALSE(now->isCallMCUNow);
    EXPECT_FALSE(now->isDismissRoot);
}

TEST_F(CreateMeetingScreenTest, AnOngoingMeetingOffersJoinAndAScheduledOneAPastOneTheirOwnScreens) {
    MeetingRow past;
    past.meeting_id = "40";
    past.topic = "Retro";
    past.duration = "3600";
    past.description = "What went well";
    // Started today for the History window; the instant shown is fixed, for the picture.
    const PickedStart today = pickedStart(std::time(nullptr));
    past.startDate = today.startDate;
    past.startTime = "08:00:00";
    past.chairman = "01001";
    past.startNow = "0";
    past.sendSms = "0";
    // Two hours before the pinned time, so 08:00 UTC, in agreement with the startTime above.
    past.timeInterval = std::to_string(kShownNow - 7200);
    // Inserted before the list is shown so that its first load already includes the row.
    ASSERT_TRUE(MeetingDatabase().insertToDatabase(past));
    show();

    CreateMeeting& ongoing = openRow(0, 0);
    EXPECT_EQ(ongoing.createItem()->title(), "Join");
    EXPECT_EQ(ongoing.cancelButton()->currentTitle(), "Back");
    EXPECT_EQ(ongoing.topicField()->text(), "Weekly planning");
    EXPECT_EQ(ongoing.userCountLabel()->text(), "1") << "the user's own entry is left out";
    EXPECT_EQ(ongoing.durationLabel()->text(), "1 hours 30 minutes");
    EXPECT_FALSE(ongoing.topicField()->isUserInteractionEnabled());
    expectSnapshot("create_meeting_ongoing");
    // The same button reads "Join" here and creates nothing: the call goes to the existing MCU
    // 8001 and meeting 55.
    create(ongoing);
    EXPECT_EQ(shown(), nullptr);
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !host->calls.empty(); }, 15000));
    EXPECT_EQ(host->calls, std::vector<std::string>{"8001#55#01001"});

    CreateMeeting& scheduled = openRow(1, 0);
    EXPECT_EQ(scheduled.createItem()->title(), "Edit");
    // The title changes to "Edit" for a scheduled meeting, but the button cannot be used.
    EXPECT_FALSE(scheduled.createItem()->isEnabled());
    EXPECT_EQ(scheduled.topicField()->text(), "Design sync");
    expectSnapshot("create_meeting_scheduled");
    ut::tap(*scheduled.cancelButton());
    settle();
    EXPECT_EQ(shown(), nullptr);

    // A past meeting serves as a template: its values fill the fields, which stay editable, and
    // the button creates a new meeting.
    CreateMeeting& history = openRow(2, 0);
    EXPECT_EQ(history.createItem()->title(), "Create");
    EXPECT_EQ(history.cancelButton()->currentTitle(), "Back");
    EXPECT_EQ(history.topicField()->text(), "Retro");
    EXPECT_EQ(history.descriptionField()->text(), "What went well");
    EXPECT_FALSE(history.smsSwitch()->isOn());
    EXPECT_TRUE(history.topicField()->isUserInteractionEnabled());
    expectSnapshot("create_meeting_history");
}

} // namespace create_meeting_screen_test
