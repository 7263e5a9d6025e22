// The recents page driven as a person does: the filter, a group's detail page, the "Choice actions"
// sheet, swiping rows away and clearing, over a small history of the cases that matter.
#include <QApplication>
#include <cmath>
#include <gtest/gtest.h>

#include "platform/ui/Alert.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/dialer/NumpadViewController.h"
#include "screens/dialer/RecentCell.h"
#include "screens/dialer/RecentsViewController.h"
#include "tests/screens/dialer/fake_dialer_host.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"

namespace zavrel::dialer {
namespace {

namespace ut = ui::testing;
using testing::FakeDialerHost;
using testing::makeCall;

// 2026-12-10 15:00 UTC: "today" of the fixed clock.
constexpr double kNow = 1796914800;

// Runs the whole dialer in a window, with a fake host as its history, contacts and record of
// actions. Tests act through taps and drags, then read the cells or the host's lists. The clock
// and date formats are fixed, so row texts and snapshots do not depend on the day or the locale.
class RecentsScreenTest : public ::testing::Test {
protected:
    // The order matters: test mode and scale come before any view exists, the host is filled
    // before the dialer reads it, and formats and clock are set before the tap that opens the
    // recents page, so that page is opened with fixed dates.
    void SetUp() override {
        ui::setTestMode(true);
        ui::setScale(2);
        ui::clearAlertLog();
        host = std::make_shared<FakeDialerHost>();
        // Bob: three missed and two answered calls; Carol: one outgoing video call yesterday; a failed
        // call to 1005 last week; a room's call, a call without party and a chat that never show.
        host->events = {makeCall(1, "1002", 4, kNow - 7200),     makeCall(2, "1002", 2, kNow - 6000, 65),
                        makeCall(3, "1002", 4, kNow - 5000),     makeCall(4, "1003", 1, kNow - 86400, 125, 3),
                        makeCall(5, "1002", 2, kNow - 3000, 10), makeCall(6, "1002", 4, kNow - 600),
                        makeCall(7, "group-1", 4, kNow - 100),   makeCall(8, "1005", 8, kNow - 7 * 86400),
                        makeCall(9, "1006", 16, kNow - 50, 0, 4)};
        host->events.push_back(makeCall(10, "", 4, kNow - 10));
        // Resetting the party makes it absent, which is a different case from the empty string
        // passed to makeCall.
        host->events.back().remoteParty.reset();
        host->contacts = {{"1002", "Bob Baresip"}};
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        dialer = std::make_shared<NumpadViewController>(host);
        nav = std::make_shared<ui::NavigationController>(dialer);
        nav->tabBarItem().setTitle("Keypad");
        tabs = std::make_shared<ui::TabBarController>();
        tabs->setViewControllers({nav});
        window->setRootViewController(tabs);
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        RecentDateFormats formats;
        formats.shortDate = [](double t) {
            // Counts days from midnight of the fixed day, which is the 10th. Seven days back gives
            // -6.375, floored to -7, hence "12/3/26"; plain truncation would give -6 and the wrong
            // day. The month is fixed, so this works only for days within December.
            return "12/" + std::to_string(long(std::floor((t - (kNow - 15 * 3600)) / 86400)) + 10) + "/26";
        };
        formats.shortTime = [](double t) {
            const long s = long(t - (kNow - 15 * 3600));
            char text[8];
            // In C++ the remainder of a negative number is negative, so a day or an hour is added
            // before the second remainder. The same time yesterday gives -32400, which becomes
            // 54000 and prints as "15:00".
            std::snprintf(text, sizeof text, "%02ld:%02ld", (s % 86400 + 86400) % 86400 / 3600,
                          (s % 3600 + 3600) % 3600 / 60);
            return std::string(text);
        };
        recents()->setDateFormats(formats);
        recents()->setClock([] { return kNow; });
        ut::tap(*dialer->btnRecent());
        QApplication::processEvents();
    }
    // Closes sheets a failed test may have left open, then takes the controllers out of the window
    // before releasing them. The scale is global and must go back to 1 for the tests that follow.
    void TearDown() override {
        for (const auto& sheet : ui::ActionSheet::visibleSheets())
            sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
        window->setRootViewController(nullptr);
        dialer.reset();
        nav.reset();
        tabs.reset();
        window.reset();
        QApplication::processEvents();
        ui::setScale(1);
    }

    RecentsView* recents() { return dialer->recentsView(); }
    ui::TableView& table() { return *recents()->tableView(); }
    // Null when the table has no cell for the row, or one of another type, so callers check before
    // using it.
    RecentCell* cell(int row) {
        return dynamic_cast<RecentCell*>(table().cellForRowAtIndexPath(ui::IndexPath{0, row}));
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        // A row without a cell still takes its place as "(hidden)", so the list keeps its length
        // and a comparison shows which row is missing.
        for (int row = 0; row < table().numberOfRowsInSection(0); ++row)
            out.push_back(cell(row) ? cell(row)->scrollLabel()->text() : "(hidden)");
        return out;
    }
    // Taps the table at the middle of the row, away from the accessory, so the row's own action
    // runs and not the detail page of openDetail.
    void tapRow(int row) {
        ut::tap(table(), table().rectForRowAtIndexPath(ui::IndexPath{0, row}).center());
        QApplication::processEvents();
    }
    void openDetail(int row) {
        // A failed ASSERT leaves only this helper, not the test that called it, so the checks
        // after the call still run.
        ASSERT_TRUE(cell(row));
        ut::tap(*cell(row)->accessoryView());
        QApplication::processEvents();
    }
    void chooseFilter(int segment) {
        ui::SegmentedControl& filter = *dialer->contactSegmentedControl();
        ut::tap(filter, filter.segmentRect(size_t(segment)).center());
        QApplication::processEvents();
    }
    void swipeDelete(int row) {
        ASSERT_TRUE(cell(row));
        // A drag of 160 points to the left with 2 points of vertical drift, as a finger would
        // make, has to count as a swipe. It only uncovers the confirmation button; the deletion
        // needs the tap on it.
        ut::drag(*cell(row), {200, 24}, {40, 26});
        QApplication::processEvents();
        ASSERT_TRUE(cell(row)->showingDeleteConfirmation());
        ut::tap(*cell(row)->deleteConfirmationButton());
        QApplication::processEvents();
    }
    // With overlays: what the desktop window shows, sheets included.
    void expectSnapshot(const std::string& name, bool withOverlays = false) {
        // Created once and shared by the tests of this run, so each snapshot needs a name of its
        // own or it overwrites another.
        static const std::string dir = zavrel::test::makeTempDir("recents-snapshots");
        QApplication::processEvents();
        const std::string path = dir + "/" + name + "@2x.png";
        if (withOverlays)
            ASSERT_TRUE(ut::grabHost(*window).save(QString::fromStdString(path)));
        else
            ASSERT_TRUE(ui::snapshot(*window, path, 2));
        EXPECT_TRUE(zavrel::test::matchesReference(path, name));
    }

    std::shared_ptr<FakeDialerHost> host;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<NumpadViewController> dialer;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<ui::TabBarController> tabs;
};

TEST_F(RecentsScreenTest, GroupsByPartyAndStatusWithCountColourAndDate) {
    // A group is a party together with a status, so Bob has two rows. Rows are ordered by their
    // newest call: 600, 3000 and 86400 seconds ago, then seven days. Parties without a contact
    // show their number.
    EXPECT_EQ(names(),
              (std::vector<std::string>{"Bob Baresip (3)", "Bob Baresip (2)", "1003 (1)", "1005 (1)"}));
    struct Expected {
        std::string icon;
        bool red;
        std::string duration, date;
    };
    // Icon and colour are independent: the failed call to 1005 keeps the outgoing icon but is red
    // like a missed one. Duration and date come from the group's newest call, so Bob's answered
    // row shows 10 seconds and not the older 65. The date is a time for today, a word for
    // yesterday and a short date before that.
    const Expected rows[] = {{"missed_call", true, "00:00", "14:50"},
                             {"call_incoming", false, "00:10", "14:10"},
                             {"call_outgoing", false, "02:05", "Yesterday"},
                             {"call_outgoing", true, "00:00", "12/3/26"}};
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(cell(row));
        EXPECT_EQ(cell(row)->iconName(), rows[row].icon);
        EXPECT_EQ(cell(row)->scrollLabel()->mainLabel()->textColor(),
                  rows[row].red ? ui::Color::red() : ui::Color::black());
        EXPECT_EQ(cell(row)->labelType()->text(), rows[row].duration);
        EXPECT_EQ(cell(row)->labelDate()->text(), rows[row].date);
    }
    expectSnapshot("recents_all");
}

TEST_F(RecentsScreenTest, MissedShowsOnlyMissedAndFailedCallsAndNewCallsJoinAtTheTop) {
    chooseFilter(1);
    EXPECT_EQ(recents()->statusFilter(), kFilterMissed);
    EXPECT_EQ(names(), (std::vector<std::string>{"Bob Baresip (3)", "1005 (1)"}));
    expectSnapshot("recents_missed");
    // The new call joins the existing 1005 group, raising its count to 2, and moves it above Bob
    // because its newest call is now 5 seconds old. The names are read without processing events,
    // so the list must update within addCall.
    host->addCall(makeCall(20, "1005", 8, kNow - 5));
    EXPECT_EQ(names(), (std::vector<std::string>{"1005 (2)", "Bob Baresip (3)"}));
    host->addCall(makeCall(21, "1007", 2, kNow - 1, 3));
    EXPECT_EQ(names().size(), 2u) << "an answered call does not join the Missed list";
    // The answered call was held back by the filter, not lost: with all calls shown it is the
    // newest row.
    chooseFilter(0);
    EXPECT_EQ(names().front(), "1007 (1)");
}

TEST_F(RecentsScreenTest, ADetailPageListsAGroupsCallsAndDeletingItsLastCallReturns) {
    openDetail(0);
    ASSERT_TRUE(recents()->isDetail());
    EXPECT_FALSE(dialer->backBtn()->isHidden());
    EXPECT_TRUE(dialer->backNumpadBtn()->isHidden());
    EXPECT_TRUE(dialer->contactSegmentedControl()->isHidden());
    // Only the three missed calls of the tapped group are listed; Bob's two answered ones belong
    // to the other row.
    ASSERT_EQ(table().numberOfRowsInSection(0), 3);
    EXPECT_EQ(cell(0)->scrollLabel()->text(), "Bob Baresip");
    // A detail row shows date and time together and drops the count from the name. The comparison
    // is exact, including the two spaces between and the one at the end.
    EXPECT_EQ(cell(0)->labelDate()->text(), "12/10/26  14:50 ");
    // Newest first here too: the last row is the call from 7200 seconds before 15:00.
    EXPECT_EQ(cell(2)->labelDate()->text(), "12/10/26  13:00 ");
    // A single call has no further detail page to open, so no accessory, or a hidden one, is
    // right.
    EXPECT_TRUE(!cell(0)->accessoryView() || cell(0)->accessoryView()->isHidden());
    expectSnapshot("recents_detail");
    ut::tap(*dialer->backBtn());
    EXPECT_FALSE(recents()->isDetail());
    EXPECT_FALSE(dialer->contactSegmentedControl()->isHidden());

    openDetail(2); // Carol's single call
    // The group has one call, so deleting it empties the page, which must return to the list
    // without a tap on Back.
    swipeDelete(0);
    EXPECT_FALSE(recents()->isDetail());
    EXPECT_TRUE(dialer->backBtn()->isHidden());
    EXPECT_EQ(names(), (std::vector<std::string>{"Bob Baresip (3)", "Bob Baresip (2)", "1005 (1)"}));
}

TEST_F(RecentsScreenTest, ADetailPageWhoseGroupVanishedReturnsToTheList) {
    openDetail(3); // 1005
    ASSERT_TRUE(recents()->isDetail());
    // The deletion goes straight to the host, so the page learns of it only through the host's
    // change and must leave by itself, restoring the filter and hiding Back.
    host->deleteEvent(8); // deleted elsewhere
    EXPECT_FALSE(recents()->isDetail());
    EXPECT_TRUE(dialer->backBtn()->isHidden());
    EXPECT_FALSE(dialer->contactSegmentedControl()->isHidden());
    EXPECT_EQ(table().numberOfRowsInSection(0), 3);
}

TEST_F(RecentsScreenTest, ChoiceActionsCallChatOrOpenTheContact) {
    struct Case {
        int row;
        std::string button;
        // A pointer to member lets each case name the host list that must receive the party, so
        // one loop covers all the actions.
        std::vector<std::string> FakeDialerHost::*list;
        std::string party;
    };
    // Rows 1 and 2 differ in the contact button: 1002 has a contact and offers its information,
    // while 1003 has none and offers to add one. Both end in contactsOpened.
    const Case cases[] = {{0, "Voice call", &FakeDialerHost::audioCalls, "1002"},
                          {2, "Video call", &FakeDialerHost::videoCalls, "1003"},
                          {3, "Messages", &FakeDialerHost::chats, "1005"},
                          {1, "Contact Information", &FakeDialerHost::contactsOpened, "1002"},
                          {2, "Add Contact", &FakeDialerHost::contactsOpened, "1003"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        tapRow(c.row);
        auto sheets = ui::ActionSheet::visibleSheets();
        ASSERT_EQ(sheets.size(), 1u);
        EXPECT_EQ(sheets[0]->title(), "Choice actions");
        // Taken before the answer, since answering closes the sheet.
        if (c.button == "Voice call") expectSnapshot("recents_choice_actions", true);
        ASSERT_TRUE(ut::answerActionSheet(c.button));
        // Only the newest entry is compared, because two cases of the loop add to contactsOpened.
        EXPECT_EQ(((*host).*(c.list)).back(), c.party);
    }
    tapRow(0);
    ASSERT_TRUE(ut::answerActionSheet("Cancel"));
    // The one call is from the "Voice call" case above; Cancel must not add a second.
    EXPECT_EQ(host->audioCalls.size(), 1u);
}

TEST_F(RecentsScreenTest, SwipingAGroupDeletesAllItsCalls) {
    swipeDelete(0);
    EXPECT_EQ(names(), (std::vector<std::string>{"Bob Baresip (2)", "1003 (1)", "1005 (1)"}));
    // Looks at the stored events and not just the rows: 1, 3 and 6 must be gone. An event without
    // party compares unequal to "1002", so event 10 does not disturb the check.
    for (const auto& e : host->events)
        EXPECT_FALSE(e.remoteParty == "1002" && e.status == 4);
}

TEST_F(RecentsScreenTest, EditThenFinishAndClearAllRecentsWhateverTheFilter) {
    ut::tap(*dialer->clearBtn());
    ASSERT_TRUE(ut::answerActionSheet("Edit"));
    EXPECT_TRUE(table().isEditing());
    EXPECT_EQ(dialer->clearBtn()->currentTitle(), "Finish");
    expectSnapshot("recents_editing");
    // While editing, the same button ends it directly instead of opening the sheet, so no answer
    // is needed here.
    ut::tap(*dialer->clearBtn());
    EXPECT_FALSE(table().isEditing());
    EXPECT_EQ(dialer->clearBtn()->currentTitle(), "Clear");

    // The Missed filter hides the answered calls, yet clearing must delete them as well.
    chooseFilter(1);
    ut::tap(*dialer->clearBtn());
    ASSERT_TRUE(ut::answerActionSheet("Clear All Recents"));
    EXPECT_EQ(table().numberOfRowsInSection(0), 0);
    // The room's call and the call without party go too, although they never had a row. Event 9 is
    // kept.
    ASSERT_EQ(host->events.size(), 1u) << "only the chat stays";
    EXPECT_EQ(host->events[0].id, 9);
    // Back to all calls, to show that the list is empty because the calls are deleted and not
    // because the filter hides them.
    chooseFilter(0);
    EXPECT_EQ(table().numberOfRowsInSection(0), 0);
}

} // namespace
} // namespace zavrel::dialer

namespace zavrel::dialer {
namespace {

// The history as a screen of its own: one row per party, nothing marked seen.
class RecentsControllerTest : public ::testing::Test {
protected:
    // No clock or date formats are set here, so tests on this fixture should not compare dates.
    // There are no contacts either, so rows show plain numbers.
    void SetUp() override {
        ui::setTestMode(true);
        ui::setScale(2);
        host = std::make_shared<FakeDialerHost>();
        // The calls of 1002 mix missed and answered, which grouping by status would split into two
        // rows.
        host->events = {makeCall(1, "1002", 4, kNow - 7200), makeCall(2, "1002", 2, kNow - 6000, 65),
                        makeCall(3, "1002", 4, kNow - 5000), makeCall(5, "1002", 2, kNow - 3000, 10),
                        makeCall(6, "1002", 4, kNow - 600),  makeCall(4, "1003", 1, kNow - 86400, 125, 3)};
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        screen = std::make_shared<RecentsViewController>(host);
        // An empty controller lies at the bottom of the stack, so the screen under test can be
        // popped as well as pushed.
        nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        nav->pushViewController(screen, false);
        QApplication::processEvents();
    }
    void TearDown() override {
        for (const auto& sheet : ui::ActionSheet::visibleSheets())
            sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
        window->setRootViewController(nullptr);
        screen.reset();
        nav.reset();
        window.reset();
        QApplication::processEvents();
        ui::setScale(1);
    }
    ui::TableView& table() { return *screen->recentsView()->tableView(); }
    RecentCell* cell(int row) {
        return dynamic_cast<RecentCell*>(table().cellForRowAtIndexPath(ui::IndexPath{0, row}));
    }

    std::shared_ptr<FakeDialerHost> host;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<RecentsViewController> screen;
    std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(RecentsControllerTest, OneRowPerPartyDrawnFromItsNewestCallAndNothingMarkedSeen) {
    // Two rows for six calls: here the party alone makes the group, unlike in the dialer's page.
    ASSERT_EQ(table().numberOfRowsInSection(0), 2);
    ASSERT_TRUE(cell(0));
    // All five calls count whatever their status, while the icon follows the newest, the missed
    // call from 600 seconds ago.
    EXPECT_EQ(cell(0)->scrollLabel()->text(), "1002 (5)");
    EXPECT_EQ(cell(0)->iconName(), "missed_call");
    EXPECT_EQ(screen->navigationItem().titleView().get(), screen->contactSegmentedControl());
    EXPECT_EQ(screen->navigationItem().rightBarButtonItems(),
              (std::vector<ui::BarButtonItemPtr>{screen->barButtonItemClear()}));

    // A party's calls: Back on the left, no filter; Back returns.
    ut::tap(*cell(0)->accessoryView());
    EXPECT_TRUE(screen->recentsView()->isDetail());
    // The detail page follows the same grouping, so missed and answered calls are listed together.
    EXPECT_EQ(table().numberOfRowsInSection(0), 5);
    EXPECT_EQ(screen->navigationItem().leftBarButtonItems(),
              (std::vector<ui::BarButtonItemPtr>{screen->barButtonItemBack()}));
    EXPECT_EQ(screen->navigationItem().titleView(), nullptr);
    screen->barButtonItemBack()->trigger();
    EXPECT_FALSE(screen->recentsView()->isDetail());
    EXPECT_TRUE(screen->navigationItem().leftBarButtonItems().empty());
    EXPECT_NE(screen->navigationItem().titleView(), nullptr);

    // Clear offers clearing only.
    screen->barButtonItemClear()->trigger();
    auto sheets = ui::ActionSheet::visibleSheets();
    ASSERT_EQ(sheets.size(), 1u);
    // One button for clearing and one for Cancel; an Edit button, as the dialer's sheet has, would
    // make three.
    EXPECT_EQ(sheets[0]->numberOfButtons(), 2);
    ASSERT_TRUE(ut::answerActionSheet("Cancel"));

    // Popping is what makes the screen disappear. Events are processed before the counter is read,
    // so a late mark would be counted too.
    nav->popViewController(false);
    QApplication::processEvents();
    EXPECT_EQ(host->seenMarks, 0) << "leaving the screen marks nothing seen";
}

} // namespace
} // namespace zavrel::dialer
