// The scheduled messages list driven as a person would over a recording host: asked for on every
// appearance, listed by id with time and receiver, swiped away one at a time.
#include <QApplication>

#include "platform/ui/Label.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "screens/chat/ManageScheduleViewController.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"
#include "tests/support/time_zone_scope.h"

namespace chat = zavrel::screens::chat;
using chat::ScheduleItem;

namespace {

// Stands in for the server side: it counts list requests, records deletions and keeps the observer
// through which tests send answers. It never answers by itself, so a test decides when a reply
// arrives.
struct RecordingScheduleHost : chat::ScheduleHost {
    int asked = 0;
    std::vector<std::string> deleted;
    chat::ScheduleEvents* observer = nullptr;
    void getScheduleList() override { ++asked; }
    void deleteScheduleSms(const std::string& id) override { deleted.push_back(id); }
    // Only 1002 has a contact, so other receivers show how a row looks without one.
    std::optional<chat::ScheduleReceiver> contactFor(const std::string& party) override {
        if (party == "1002") return chat::ScheduleReceiver{"Bob", ""};
        return std::nullopt;
    }
    void setObserver(chat::ScheduleEvents* o) override { observer = o; }
};

// 2015-01-27 08:30 UTC and a day later, in microseconds.
constexpr double kAt = 1422347400.0 * 1000000;
// Added to kAt to give a row a different date at the same time of day.
constexpr double kDay = 86400.0 * 1000000;

// Fixture for the schedule list inside a real window. The order is show(), then answer(), then
// checks through cell() or titles().
class ManageScheduleTest : public uitest::UiTest {
protected:
    // The screen sits in a navigation controller as the window's root, so its appearance comes
    // from the window being shown, and with it the first request for the list.
    void show() {
        screen = std::make_shared<chat::ManageScheduleViewController>(host);
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        window->setRootViewController(std::make_shared<ui::NavigationController>(screen));
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        QApplication::processEvents();
    }
    void TearDown() override {
        // The progress indicator is not owned by the window or the screen, so it is dismissed
        // separately and cannot carry over into the next test.
        ui::ProgressHUD::dismissAll();
        window.reset();
        screen.reset();
        uitest::UiTest::TearDown();
    }
    // Plays the server's reply. The observer is null until the screen has registered itself, so
    // show() must come first.
    void answer(std::vector<ScheduleItem> items) {
        host.observer->dataComed(items);
        QApplication::processEvents();
    }
    // Scrolls first because a table has cells only for visible rows; without it a row further down
    // could give null.
    ui::TableViewCell* cell(int row) {
        const auto ip = ui::IndexPath::forRow(row, 0);
        screen->schTable()->scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Middle, false);
        QApplication::processEvents();
        return screen->schTable()->cellForRowAtIndexPath(ip);
    }
    // Reads the titles from the drawn cells rather than from the data, so it also checks their
    // order and reuse.
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (int row = 0; row < screen->schTable()->numberOfRowsInSection(0); ++row)
            out.push_back(cell(row)->textLabel()->text());
        return out;
    }

    // Fixes the time zone so the formatted dates do not depend on the machine.
    zavrel::test::TimeZoneScope utc{"UTC"};
    RecordingScheduleHost host;
    std::shared_ptr<chat::ManageScheduleViewController> screen;
    std::shared_ptr<ui::Window> window;
};

} // namespace

TEST_F(ManageScheduleTest, EachAppearanceAsksAndTheAnswerIsListedById) {
    show();
    EXPECT_EQ(screen->title(), "Schedule message manager");
    // Appearing sends one request, and the screen counts as waiting until a reply comes.
    EXPECT_EQ(host.asked, 1);
    EXPECT_TRUE(screen->isGettingList());
    // A delivery notice while the first answer is awaited asks nothing more.
    host.observer->refeshList();
    EXPECT_EQ(host.asked, 1);

    // The items arrive as 5, 2, 9 to show that the screen sorts them by id itself.
    answer({{"5", 5, "message", "five", kAt, "1002@sip"},
            {"2", 2, "photo", "", kAt + kDay, "1003@sip"},
            {"9", 9, "video", "", kAt, "1002@sip"}});
    EXPECT_FALSE(screen->isGettingList());
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    // A message shows its own text, a photo or video a fixed title. Sorted by id, 2, 5, 9 gives
    // "Photo", "five", "video".
    EXPECT_EQ(titles(), (std::vector<std::string>{"Photo", "five", "video"}));
    // The date is year/month/day, and the party is cut at "@": "1003@sip" becomes "1003". A
    // contact's name replaces it on the next row.
    EXPECT_EQ(cell(0)->detailTextLabel()->text(), "15/01/28 08:30\nto:1003") << "no contact: the party";
    EXPECT_EQ(cell(1)->detailTextLabel()->text(), "15/01/27 08:30\nto:Bob");
    // Fixed titles of media are a translucent gray, while real message text is black.
    EXPECT_EQ(cell(0)->textLabel()->textColor(), ui::Color::gray().withAlpha(0.6));
    EXPECT_EQ(cell(1)->textLabel()->textColor(), ui::Color::black());

    // A reply without a list changes nothing; a delivery notice now asks again.
    host.observer->dataComed(std::nullopt);
    // No list is different from an empty list: the three rows stay.
    EXPECT_EQ(screen->listScheduleAvaible().size(), 3u);
    host.observer->refeshList();
    EXPECT_EQ(host.asked, 2);
}

TEST_F(ManageScheduleTest, SwipingARowDeletesThatScheduleOnly) {
    show();
    answer({{"5", 5, "message", "five", kAt, "1002@sip"},
            {"2", 2, "message", "two", kAt, "1002@sip"},
            {"9", 9, "message", "nine", kAt, "1002@sip"}});
    // Row 1 after sorting is the schedule with id "5", although it came first in the answer.
    ui::TableViewCell* middle = cell(1);
    // The drag goes 160 points left and only 2 down, so it is taken as a swipe on the row and not
    // as scrolling.
    ut::drag(*middle, ui::Point{280, 30}, ui::Point{120, 32});
    ASSERT_TRUE(middle->showingDeleteConfirmation());
    ut::tap(*middle->deleteConfirmationButton());
    QApplication::processEvents();
    EXPECT_EQ(host.deleted, std::vector<std::string>{"5"});
    EXPECT_EQ(titles(), (std::vector<std::string>{"two", "nine"}));
    // The row is removed locally, so the deletion needs no second request.
    EXPECT_EQ(host.asked, 1) << "the list is not asked again";
}

TEST_F(ManageScheduleTest, AnUnknownKindShowsNoTitleEvenInAReusedRow) {
    show();
    answer({{"1", 1, "message", "first", kAt, "1002@sip"}});
    ASSERT_EQ(titles(), std::vector<std::string>{"first"});
    // The second answer puts an unknown kind in the same row. An empty title shows that the
    // earlier "first" was cleared and not left in a reused cell.
    answer({{"1", 1, "sticker", "", kAt, "1002@sip"}});
    EXPECT_EQ(titles(), std::vector<std::string>{""});
}

TEST_F(ManageScheduleTest, AnEmptyListDismissesTheIndicatorAndLeavingEmptiesTheList) {
    show();
    // An empty list is still an answer: it ends the wait and leaves no rows.
    answer({});
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    EXPECT_EQ(screen->schTable()->numberOfRowsInSection(0), 0);
    answer({{"1", 1, "message", "first", kAt, "1002@sip"}});
    // Calls the disappearance directly; the list is emptied, so a later appearance starts from a
    // fresh answer.
    screen->viewWillDisappear(false);
    EXPECT_TRUE(screen->listScheduleAvaible().empty());
}

TEST_F(ManageScheduleTest, LooksLikeItsReference) {
    show();
    // Covers a text too long for the row along with both media titles, so one picture shows
    // cutting, color and dates.
    answer({{"5", 5, "message", "Don't forget the tickets for tonight's concert, they are on the desk", kAt,
             "1002@sip"},
            {"2", 2, "photo", "", kAt + kDay, "1003@sip"},
            {"9", 9, "video", "", kAt, "1002@sip"}});
    static const std::string dir = zavrel::test::makeTempDir("schedule");
    const std::string path = dir + "/schedule_list@2x.png";
    // Drawn at scale 2, matching the "@2x" in the file name, and taken of the whole window so the
    // navigation bar is included.
    ASSERT_TRUE(ui::snapshot(*window, path, 2));
    EXPECT_TRUE(zavrel::test::matchesReference(path, "schedule_list"));
}
