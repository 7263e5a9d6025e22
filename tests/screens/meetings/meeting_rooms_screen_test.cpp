// The meeting tab driven as a person would, over the engine's host against the web-API fake: the
// three sections from a reload (History from the meetings database), the "M" badge, search, Join,
// joining by a typed id ("Notice" for an unknown one), cancelling and removing rows, editing.
#include <QApplication>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/ui/Alert.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/meetings/EngineMeetingsHost.h"
#include "screens/meetings/MeetingCell.h"
#include "screens/meetings/MeetingDatabase.h"
#include "screens/meetings/MeetingRoomsController.h"
#include "tests/engine/services/web_test_util.h"
#include "tests/fixtures/meetings_fake.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"
#include "tests/support/time_zone_scope.h"
#include "tests/support/wait_until.h"

namespace {

using namespace zavrel::meetings;
using zavrel::test::FakeMeetings;
namespace ut = ui::testing;

// 2026-12-13 10:00 UTC.
constexpr int64_t kShownNow = 1797156000;

// The engine's web requests; calls and the badge recorded instead of placed.
class RecordingHost : public EngineMeetingsHost {
public:
    // The party strings given to callMeeting, in order. Join tests read them as proof of both what
    // was called and that nothing else was.
    std::vector<std::string> calls;
    // Starts with a text no test expects, so a badge of "M" proves that a reload really set it.
    std::string badge = "(unset)";
    // Only "0200" has a contact name. Every other id gets an empty one, which makes the past
    // meeting's people fall back to the id itself, as in "0999,0999".
    std::string displayNameOf(const std::string& id) override { return id == "0200" ? "Bob" : ""; }
    // Answers true as for a placed call, so the screen goes on along its success path while
    // nothing is dialled.
    bool callMeeting(const std::string& party) override {
        calls.push_back(party);
        return true;
    }
    void setMeetingBadge(const std::string& b) override { badge = b; }
};

// Today's date in the form MeetingRow::startDate takes, such as 2026-12-13. It reads the real
// clock, and localtime_r follows the process's time zone, which the fixture's zone member has set
// to UTC before SetUp calls this.
std::string localDateToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// Each test gets three meetings on the fake service and one kept meeting in the database file.
// SetUp builds no screen, so that a test can first arrange a failure or fill the shared record and
// then call show(), whose first reload already meets that state.
class MeetingRoomsScreenTest : public testing::Test {
protected:
    void SetUp() override {
        ui::setTestMode(true);
        ::unlink(MeetingDatabase::path().c_str());
        // Has to come before the add() calls below, which go through this pointer to the fake
        // operator's server.
        meetings = std::make_unique<FakeMeetings>(setup.fake());
        // Fixed instants, so that the pictures do not change with the day the test runs.
        const int64_t now = kShownNow;
        // Started ten minutes before the shown time, at 09:50 UTC, and has status 1, so it is the
        // one ongoing meeting. Participant 1001 is the user, whom the stored record must leave
        // out.
        add("55", "8001", "Weekly planning", 1, now - 600, "01001", {{"1001", "Me"}, {"1002", "Bob"}});
        // Its chairman is 01009, not the user's 01001, so the service refuses to cancel it. The
        // accent in its topic is there for the search test.
        add("56", "8002", "Wéekend review", 0, now + 86400, "01009", {});
        // The user is chairman here, so this one can be cancelled. It is the third one added,
        // which the cancelling test relies on when it reads meetings()[2].
        add("57", "8003", "Design sync", 0, now + 2 * 86400, "01001", {});
        MeetingRow kept;
        kept.meeting_id = "40";
        kept.topic = "Retro";
        kept.duration = "3600";
        kept.startDate = localDateToday(); // the History window is the real last three days
        kept.startTime = "08:00:00";
        kept.chairman = "01001";
        // Two hours before the shown 10:00 is 08:00 UTC, in step with startTime above. Only
        // startDate follows the real clock.
        kept.timeInterval = std::to_string(now - 7200);
        // Each id is followed by a "0", so these are two people: 0200, who has a contact name, and
        // 0999, who has none.
        kept.xtarnidList = "0200,0,0999,0";
        ASSERT_TRUE(MeetingDatabase().insertToDatabase(kept));
        // The record is one instance shared by the whole process. Without the reset, a meeting id
        // or a join request left by an earlier test would reach this one's screen.
        MCUdata::resetInstance();
        host = std::make_shared<RecordingHost>();
    }
    // Runs after failed tests too, so it copes with a missing screen or window. The steps go from
    // the outside in: let requests finish, close what lies over the window, take the screen out of
    // it, then release both.
    void TearDown() override {
        // SetUp may have stopped at its assertion, and a test may have failed before making its
        // screen, hence the check for null. Waiting here keeps a late answer from arriving in the
        // middle of the next test.
        if (screen) zavrel::test::waitUntil([&] { return screen->pendingRequests() == 0; }, 15000);
        // An alert left open would be counted by the next test's onlyAlert(), which accepts
        // exactly one.
        for (const auto& a : ut::shownAlerts())
            a->dismissWithClickedButtonIndex(0, false);
        ui::ProgressHUD::dismissAll();
        // The window's navigation controller shares ownership of the screen. Taking it out first
        // means the two resets below really let go of it.
        if (window) window->setRootViewController(nullptr);
        window.reset();
        screen.reset();
        // Lets Qt events queued by the teardown run while the host and the fake service, which are
        // members, still exist.
        QApplication::processEvents();
        ::unlink(MeetingDatabase::path().c_str());
    }
    // All meetings made here last 3600 seconds; a test that needs another length has to fill a
    // FakeMeetings::Meeting itself. The order of the calls is the order of meetings->meetings().
    void add(const std::string& id, const std::string& mcu, const std::string& topic, int status,
             int64_t start, const std::string& chairman,
             std::vector<std::pair<std::string, std::string>> people) {
        FakeMeetings::Meeting m;
        m.id = id;
        m.mcu = mcu;
        m.topic = topic;
        m.status = status;
        m.startTime = start;
        m.duration = 3600;
        m.chairman = chairman;
        m.participants = std::move(people);
        meetings->add(m);
    }
    // The tab as the shell shows it, after its first reload.
    void show() {
        // The screen is made here rather than in SetUp, so what a test has put into the shared
        // record or the fake by now is already in place when it first appears.
        screen = std::make_shared<MeetingRoomsController>(host);
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        window->setRootViewController(std::make_shared<ui::NavigationController>(screen));
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        // The first reload must be over before a test reads sections or counts requests, otherwise
        // its numbers would depend on timing.
        settle();
    }
    // Waits for the reload and for single requests, since a reload can lead to further requests
    // (an information download for a new ongoing meeting) and a join or cancel is no reload at
    // all. The assertion needs a void function, and a timeout ends only this helper, not the
    // calling test.
    void settle() {
        ASSERT_TRUE(zavrel::test::waitUntil(
            [&] { return !screen->isReloading() && screen->pendingRequests() == 0; }, 15000));
        // Gives events queued by the last answer, such as layout and painting, a turn before the
        // test looks at the table.
        QApplication::processEvents();
    }
    // Takes the section first, while IndexPath::forRow takes the row first. The row is scrolled to
    // the middle and events run before its cell is asked for, so rows below the visible part can
    // be read as well. Gives null if the row has no cell or one of another type.
    MeetingCell* cell(int section, int row) {
        const auto ip = ui::IndexPath::forRow(row, section);
        screen->tableView()->scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Middle, false);
        QApplication::processEvents();
        return dynamic_cast<MeetingCell*>(screen->tableView()->cellForRowAtIndexPath(ip));
    }
    // A row without a meeting cell is left out, so it shows up as a list that is too short in the
    // comparison. Reading the rows scrolls the table and leaves it at the last one.
    std::vector<std::string> topics(int section) {
        std::vector<std::string> out;
        for (int row = 0; row < screen->tableView()->numberOfRowsInSection(section); ++row)
            if (auto* c = cell(section, row)) out.push_back(c->topicLabel()->text());
        return out;
    }
    // Sets the text and then calls the screen's own change handler with it, the two things typing
    // would bring about.
    void typeSearch(const std::string& text) {
        screen->searchBar()->setText(text);
        screen->textDidChange(*screen->searchBar(), text);
        QApplication::processEvents();
    }
    // Pictures must not depend on what the test did before: the indicator is taken away and the
    // table, which cell() and topics() leave scrolled, goes back to the top. Section 0 needs at
    // least one row for this.
    void expectSnapshot(const std::string& name) {
        ui::ProgressHUD::dismissAll();
        screen->tableView()->scrollToRowAtIndexPath(ui::IndexPath::forRow(0, 0),
                                                    ui::TableViewScrollPosition::Top, false);
        expectSnapshotOf(*window, name);
    }
    // Alerts are drawn over the window: their box is pictured alone.
    static void expectSnapshotOf(ui::View& view, const std::string& name) {
        // Static, so the directory is made once and shared by all tests in the process. Snapshot
        // names therefore have to differ between tests, or a later picture would overwrite an
        // earlier one.
        static const std::string dir = zavrel::test::makeTempDir("meetings-snapshots");
        QApplication::processEvents();
        // The "@2x" goes with the scale of 2 passed to the snapshot call below.
        const std::string path = dir + "/" + name + "@2x.png";
        ASSERT_TRUE(ui::snapshot(view, path, 2));
        EXPECT_TRUE(zavrel::test::matchesReference(path, name));
    }
    // Null for no alert and also for several, so asserting the result checks that exactly one is
    // open.
    std::shared_ptr<ui::AlertView> onlyAlert() {
        const auto alerts = ut::shownAlerts();
        return alerts.size() == 1 ? alerts[0] : nullptr;
    }

    // Declared first, so it is set before the other members are built and restored after they are
    // gone. Dates and labels such as "09:50" hold only in UTC.
    zavrel::test::TimeZoneScope zone{"UTC"};
    web_test::FakeOperatorSetup setup;
    // Built on setup's fake, so it must stay declared after setup: members are destroyed in
    // reverse order, and this one has to go first.
    std::unique_ptr<FakeMeetings> meetings;
    std::shared_ptr<RecordingHost> host;
    std::shared_ptr<MeetingRoomsController> screen;
    std::shared_ptr<ui::Window> window;
};

TEST_F(MeetingRoomsScreenTest, AReloadListsTheSectionsAndBadgesTheTabForAnOngoingMeeting) {
    // The service may send its numbers as JSON texts. Turning that on here takes the whole reload,
    // from list to badge, through that form.
    meetings->setNumbersAsText(true);
    show();
    auto& table = *screen->tableView();
    ASSERT_EQ(table.numberOfSections(), 3);
    EXPECT_EQ(screen->titleForHeaderInSection(table, 0), "Ongoing");
    EXPECT_EQ(screen->titleForHeaderInSection(table, 1), "Upcoming");
    EXPECT_EQ(screen->titleForHeaderInSection(table, 2), "History");
    EXPECT_EQ(topics(0), std::vector<std::string>{"Weekly planning"});
    EXPECT_EQ(topics(1), (std::vector<std::string>{"Wéekend review", "Design sync"}));
    // The ongoing meeting got its row from its own information reply; it is not repeated under History.
    EXPECT_EQ(topics(2), std::vector<std::string>{"Retro"});
    // A separate record, filled from the database, so that reading the row does not disturb the
    // shared one checked below.
    MCUdata record;
    ASSERT_TRUE(MeetingDatabase().getDataforMeetingid("55", record));
    EXPECT_EQ(record.strTopic, "Weekly planning");
    // The meeting had 1001 and 1002. The user is dropped, and the other is kept as 01002 with the
    // "0" that follows each id in this list.
    EXPECT_EQ(record.str_xtarnid_list, "01002,0");
    EXPECT_FALSE(MCUdata::getInstance()->meeting_id); // the shared record is untouched
    EXPECT_EQ(host->badge, "M");
    MeetingCell* ongoing = cell(0, 0);
    ASSERT_NE(ongoing, nullptr);
    EXPECT_EQ(ongoing->statusIcon(), "meeting_state_inprogress.png");
    EXPECT_FALSE(ongoing->joinButton()->isHidden());
    // 600 seconds before 10:00 UTC gives 09:50. The label has two spaces between date and time.
    EXPECT_EQ(ongoing->startLabel()->text(), "2026-12-13  09:50");
    MeetingCell* later = cell(1, 0);
    EXPECT_EQ(later->statusIcon(), "meeting_state_pending.png");
    EXPECT_TRUE(later->joinButton()->isHidden());
    EXPECT_EQ(cell(2, 0)->statusIcon(), "meeting_state_started.png");
    expectSnapshot("meetings_list");
}

TEST_F(MeetingRoomsScreenTest, AFailedInformationDownloadAddsNoRowAndAFailedListKeepsTheSections) {
    // Only the next 760 request, the information download, fails. It is set before show() because
    // the first reload sends that request. The list itself (740) still succeeds, which is why the
    // ongoing section has its row while the database has none.
    meetings->failNext(760, 5000);
    show();
    EXPECT_EQ(screen->section(0).size(), 1u);
    EXPECT_FALSE(MeetingDatabase().checkMeetingExists("55"));
    // The next reload downloads it.
    screen->startTheBackgroundJob();
    settle();
    EXPECT_TRUE(MeetingDatabase().checkMeetingExists("55"));
    // Now the list request fails instead. The sections checked at the end are those of the
    // previous successful reload, not an empty result.
    meetings->failNext(740, 5000);
    screen->startTheBackgroundJob();
    settle();
    EXPECT_EQ(ui::ProgressHUD::kind(), ui::ProgressHUD::Kind::Error);
    EXPECT_EQ(ui::ProgressHUD::status(), "Occur error to get meetings");
    EXPECT_EQ(screen->section(0).size(), 1u);
    EXPECT_EQ(screen->section(1).size(), 2u);
}

// Builds the screen by hand instead of through show(), which would make its window the key one.
TEST_F(MeetingRoomsScreenTest, BehindAnotherWindowAReloadShowsNoIndicatorButStillBadgesTheTab) {
    screen = std::make_shared<MeetingRoomsController>(host);
    window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    window->setRootViewController(std::make_shared<ui::NavigationController>(screen));
    auto front = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    front->makeKeyAndVisible();
    ui::ProgressHUD::dismissAll();
    // Asking for the view loads it although its window is never brought to the front, so the
    // reload runs on a complete screen.
    ASSERT_NE(screen->view(), nullptr);
    ASSERT_FALSE(window->isKeyWindow());
    screen->startTheBackgroundJob();
    // Checked at once, with no events run since the start, so the reload is still under way. The
    // check after settle() covers its end.
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    settle();
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    EXPECT_EQ(host->badge, "M");
    EXPECT_EQ(screen->section(0).size(), 1u);
}

TEST_F(MeetingRoomsScreenTest, ASecondRefreshWhileAReloadRunsDoesNothing) {
    show();
    // Counted after the reload that show() has made, so the difference is only what the two calls
    // below send.
    const size_t before = setup.fake().rawBodies(740).size();
    screen->startTheBackgroundJob();
    // No events run between the two calls, so the first reload cannot have finished and this call
    // must be dropped. A second list request would make the count rise by two.
    screen->startTheBackgroundJob();
    settle();
    EXPECT_EQ(setup.fake().rawBodies(740).size(), before + 1);
}

TEST_F(MeetingRoomsScreenTest, SearchFindsTopicsByTheirBeginningIgnoringCaseAndAccents) {
    show();
    struct Case {
        const char* text;
        std::vector<std::string> found;
    };
    // "we" finds the accented topic because é counts as e, and "weeke" tells the two apart at the
    // fifth letter. "retro" shows that History is searched too, and a text longer than the topic
    // finds nothing although it begins with it.
    const Case cases[] = {
        {"we", {"Weekly planning", "Wéekend review"}},
        {"WEEK", {"Weekly planning", "Wéekend review"}},
        {"weeke", {"Wéekend review"}},
        {"retro", {"Retro"}},
        {"Retrospective of the year", {}},
        {"planning", {}}, // the beginning only
    };
    for (const Case& c : cases) {
        typeSearch(c.text);
        // The results take the place of the three sections, and their single section stays even
        // when nothing is found.
        ASSERT_EQ(screen->tableView()->numberOfSections(), 1) << c.text;
        EXPECT_EQ(screen->titleForHeaderInSection(*screen->tableView(), 0), "Result");
        EXPECT_EQ(topics(0), c.found) << c.text;
    }
    typeSearch("we");
    expectSnapshot("meetings_search");
    screen->cancelButtonClicked(*screen->searchBar());
    EXPECT_EQ(screen->tableView()->numberOfSections(), 3);
    EXPECT_EQ(screen->searchBar()->text(), "");
}

TEST_F(MeetingRoomsScreenTest, JoinCallsTheMeetingsOwnMcuAndJoiningByIdLooksItUp) {
    show();
    MeetingCell* ongoing = cell(0, 0);
    ASSERT_NE(ongoing, nullptr);
    ut::tap(*ongoing->joinButton());
    // The parts are the meeting's MCU number, the meeting's id and the user's own id.
    EXPECT_EQ(host->calls, std::vector<std::string>{"8001#55#01001"});
    // The list reply already carried the MCU number, so joining from a row needs no 750 request.
    EXPECT_EQ(setup.fake().rawBodies(750).size(), 0u); // no lookup

    ut::tap(*screen->joinByIdButton());
    auto dialog = onlyAlert();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title(), "Join Meeting");
    EXPECT_EQ(dialog->textFieldAtIndex(0)->placeholder(), "Meeting ID");
    EXPECT_EQ(dialog->textFieldAtIndex(1)->placeholder(), "Password");
    ut::typeText(*dialog->textFieldAtIndex(0), "56");
    ut::typeText(*dialog->textFieldAtIndex(1), "pw");
    expectSnapshotOf(*dialog->boxView(), "meetings_join_by_id");
    ASSERT_TRUE(ut::answerAlert("Join now"));
    settle();
    // Meeting 56 has the chairman 01009, yet the party ends in 01001: the last part is the user's
    // id, not the chairman's. Its MCU number 8002 came from the lookup.
    EXPECT_EQ(host->calls.back(), "8002#56#01001");
    // Only the id is sent to find the MCU; the typed password is not part of this request.
    EXPECT_EQ(setup.fake().rawBodies(750).back(), "x=750&meeting_id=56");
    EXPECT_TRUE(ut::shownAlerts().empty());

    ut::tap(*screen->joinByIdButton());
    ASSERT_TRUE(onlyAlert());
    ut::typeText(*onlyAlert()->textFieldAtIndex(0), "4711");
    ASSERT_TRUE(ut::answerAlert("Join now"));
    settle();
    auto notice = onlyAlert();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title(), "Notice");
    EXPECT_EQ(notice->message(), kNoSuchMeeting);
    expectSnapshotOf(*notice->boxView(), "meetings_notice");
    // Still the two calls from before, so the unknown id placed none.
    EXPECT_EQ(host->calls.size(), 2u);
    EXPECT_TRUE(ut::answerAlert("OK"));
}

TEST_F(MeetingRoomsScreenTest, AMeetingToJoinOnceTheListShowsIsJoined) {
    // Filled before show(), after SetUp has reset the record, as another screen would leave it
    // when it asks for a meeting to be joined.
    auto record = MCUdata::getInstance();
    record->meeting_id = "57";
    record->isCallMCUNow = true;
    show();
    // Called by hand once the list is there, since the join is made when the screen appears.
    // settle() then waits for whatever requests it needs.
    screen->viewDidAppear(false);
    settle();
    // The request is used up, so appearing again does not call the meeting a second time.
    EXPECT_FALSE(record->isCallMCUNow);
    EXPECT_EQ(host->calls, std::vector<std::string>{"8003#57#01001"});
}

TEST_F(MeetingRoomsScreenTest, CancellingByTheServicesAnswerAndRemovingFromHistory) {
    show();
    // Not the chairman: the alert, the list unchanged.
    screen->commitEditingStyle(*screen->tableView(), ui::TableViewCellEditingStyle::Delete,
                               ui::IndexPath::forRow(0, 1));
    // Row 0 of section 1 is "Wéekend review", and only the service knows the user may not cancel
    // it. The alert therefore appears after the answer, not at once.
    settle();
    auto refused = onlyAlert();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(),
              "You can not cancel this conference because you are not the chairman of this conference!");
    EXPECT_TRUE(ut::answerAlert("OK"));
    EXPECT_EQ(screen->section(1).size(), 2u);
    // The chairman's cancel: success, then the reload drops it.
    MeetingCell* design = cell(1, 1);
    ASSERT_NE(design, nullptr);
    // A swipe of 160 points to the left, nearly level, brings out the row's delete button; the tap
    // on it is what sends the cancel.
    ut::drag(*design, ui::Point{280, 30}, ui::Point{120, 32});
    ASSERT_TRUE(design->showingDeleteConfirmation());
    ut::tap(*design->deleteConfirmationButton());
    // Waits for the row to go rather than only for quiet, because the reload that drops it starts
    // after the cancel has been answered.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return screen->section(1).size() == 1; }, 15000));
    settle();
    // Index 2 is "Design sync" by the order of the add() calls. Status 2 on the service shows that
    // the meeting itself was cancelled, not just hidden here.
    EXPECT_EQ(meetings->meetings()[2].status, 2);
    // Closed already (6080): a success too.
    meetings->failNext(190, 6080);
    // The row left in this section is the one with another chairman. The forced 6080 replaces the
    // refusal it would get, so the same row now takes the success path.
    screen->commitEditingStyle(*screen->tableView(), ui::TableViewCellEditingStyle::Delete,
                               ui::IndexPath::forRow(0, 1));
    ASSERT_TRUE(zavrel::test::waitUntil(
        [&] {
            // The reload follows the message closely and may replace it between two looks, so
            // either one is accepted as the sign of success.
            return ui::ProgressHUD::status() == "This conference has been closed!" || screen->isReloading();
        },
        15000));
    settle();
    EXPECT_TRUE(ut::shownAlerts().empty());
    // A history row: marked removed in the database, gone from the list.
    ASSERT_EQ(topics(2), std::vector<std::string>{"Retro"});
    // Removing a history row sends no request, so the section is checked right away without
    // settling. The reload after it shows that the mark in the database keeps the row away.
    screen->commitEditingStyle(*screen->tableView(), ui::TableViewCellEditingStyle::Delete,
                               ui::IndexPath::forRow(0, 2));
    EXPECT_TRUE(screen->section(2).empty());
    screen->startTheBackgroundJob();
    settle();
    EXPECT_TRUE(screen->section(2).empty());
    // A call into it connects: back in the history; the call's end reloads the list.
    screen->meetingCallConnected("40");
    // Taken after the call has connected and before it ends, so the one extra list request can
    // only come from the end of the call.
    const size_t lists = setup.fake().rawBodies(740).size();
    screen->meetingCallEnded();
    settle();
    EXPECT_EQ(setup.fake().rawBodies(740).size(), lists + 1);
    EXPECT_EQ(topics(2), std::vector<std::string>{"Retro"});
}

TEST_F(MeetingRoomsScreenTest, DeletingTheSecondSearchResultActsOnThatResult) {
    show();
    typeSearch("we");
    // The second result is the upcoming "Wéekend review", whose chairman is someone else.
    screen->commitEditingStyle(*screen->tableView(), ui::TableViewCellEditingStyle::Delete,
                               ui::IndexPath::forRow(1, 0));
    // With the search on, section 0 holds the results, "Weekly planning" in row 0 and this one in
    // row 1. The normal section 0 has a single row, so an index read against it could not lead to
    // meeting 56.
    settle();
    EXPECT_EQ(setup.fake().forms(190).back().at("meeting_id"), "56");
    // The service refuses, as the user is not its chairman. Answering the alert also proves that
    // the refusal was shown.
    EXPECT_TRUE(ut::answerAlert("OK"));
}

TEST_F(MeetingRoomsScreenTest, EditTogglesTheTablesEditingAndItsTitle) {
    show();
    ASSERT_TRUE(screen->editItem());
    EXPECT_EQ(screen->editItem()->title(), "Edit");
    // Despite its name this only switches the table's editing mode on and off; no meeting is
    // touched, and the button's title follows the mode.
    screen->deleteMeeting();
    EXPECT_TRUE(screen->tableView()->isEditing());
    EXPECT_EQ(screen->editItem()->title(), "Done");
    expectSnapshot("meetings_editing");
    screen->deleteMeeting();
    EXPECT_FALSE(screen->tableView()->isEditing());
    EXPECT_EQ(screen->editItem()->title(), "Edit");
}

TEST_F(MeetingRoomsScreenTest, ChoosingARowOrAddingResetsTheRecordAndOpensTheCreationScreen) {
    show();
    int opened = 0;
    screen->openCreateMeeting = [&] { ++opened; };
    // Section, expected id, then the flags for history, ongoing and upcoming. Exactly one flag is
    // true in each row, so a flag left set by the previous choice would fail the next one.
    const std::tuple<int, const char*, bool, bool, bool> rows[] = {
        {0, "55", false, true, false}, {1, "56", false, false, true}, {2, "40", true, false, false}};
    for (const auto& [section, id, history, ongoing, upcoming] : rows) {
        // Planted before every choice to show that the record starts fresh: the topic has to be
        // gone while the id and flags are those of the chosen row.
        MCUdata::getInstance()->strTopic = "left over";
        screen->didSelectRowAtIndexPath(*screen->tableView(), ui::IndexPath::forRow(0, section));
        // Fetched again after the choice, because the reset may have put a new instance in place
        // of the one written to above.
        auto record = MCUdata::getInstance();
        EXPECT_EQ(record->meeting_id, id);
        EXPECT_FALSE(record->strTopic) << id;
        EXPECT_EQ(record->isHistory, history) << id;
        EXPECT_EQ(record->isOngoing, ongoing) << id;
        EXPECT_EQ(record->isUpcoming, upcoming) << id;
    }
    screen->showCreateMeeting();
    EXPECT_FALSE(MCUdata::getInstance()->meeting_id);
    // Three chosen rows and one new meeting each open the creation screen once.
    EXPECT_EQ(opened, 4);
}

// A past meeting's detail button opens its kept people as a recent meeting (names from the contacts,
// else the id); the other rows have none, and the row itself still opens the past meeting.
TEST_F(MeetingRoomsScreenTest, APastMeetingsDetailButtonOpensItsPeopleAsARecentMeeting) {
    show();
    std::vector<std::string> opened;
    screen->openRecentMeetings = [&](const std::string& people) { opened.push_back(people); };
    const std::pair<int, ui::TableViewCellAccessoryType> accessories[] = {
        {0, ui::TableViewCellAccessoryType::None},
        {1, ui::TableViewCellAccessoryType::DisclosureIndicator},
        {2, ui::TableViewCellAccessoryType::DetailDisclosureButton}};
    for (const auto& [section, type] : accessories) {
        auto* c = cell(section, 0);
        ASSERT_NE(c, nullptr) << section;
        EXPECT_EQ(c->accessoryType(), type) << section;
    }
    auto* past = cell(2, 0);
    ASSERT_NE(past, nullptr);
    ASSERT_NE(past->accessoryButton(), nullptr);
    ut::tap(*past->accessoryButton());
    // People are separated by ";" and each is written as id and name. Bob's name comes from the
    // host; 0999 has none there and repeats its id.
    EXPECT_EQ(opened, std::vector<std::string>{"0200,Bob;0999,0999"});
    // Other sections' rows open nothing.
    screen->showRecentMeeting(screen->section(0)[0]);
    // The count stays at the one opening from the past meeting, so the call with an ongoing
    // meeting was ignored.
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(MeetingRoomsScreenTest, ChoosingASegmentRecordsItsStatusAndClearsTheSearchText) {
    show();
    typeSearch("we");
    // The statuses are not the segment numbers: segments 0, 1 and 2 stand for "1", "0" and "2".
    // Segment 0 comes last so that it is reached by a change from another one.
    const std::pair<int, const char*> segments[] = {{1, "0"}, {2, "2"}, {0, "1"}};
    for (const auto& [index, status] : segments) {
        screen->segmentedControl()->setSelectedSegmentIndex(index);
        screen->segmentedControlIndexChanged();
        EXPECT_EQ(screen->segmentValue(), status);
        EXPECT_EQ(screen->searchBar()->text(), "");
        // The search stays on and lists every meeting.
        EXPECT_EQ(screen->tableView()->numberOfSections(), 1);
        // One ongoing, two upcoming and one past meeting make four. An empty search text matches
        // every topic, whichever segment is chosen.
        EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 4);
    }
}

} // namespace
