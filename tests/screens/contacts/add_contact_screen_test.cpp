// "Add Zavrel Friend" against the web-API fake: a directory of 45 matches in pages of 20, 20 and 5,
// friends without "Add", and an add that reaches the server and the friend service.
#include <QApplication>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFriendService.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/contacts/AddContactViewController.h"
#include "tests/engine/services/web_test_util.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace zavrel::contacts {
namespace add_contact_screen_test {

namespace ut = ui::testing;
using engine::NgnEngine;

// The engine is started by the first test and shared by the others, since the static keeps the
// result. SetUp must call this before it uses the friend service.
void startEngineOnce() {
    static const bool started = [] {
        setenv("ZAVREL_KEYCHAIN", "file", 1);
        NgnEngine::initialize();
        return NgnEngine::getInstance()->start();
    }();
    ASSERT_TRUE(started);
}

// 45 people whose name holds "Test", ids 02000..02044.
std::string directoryPage(const test::Form& form) {
    // The page begins at "from" and ends after "n_return" people or at the 45th: from 40 with 20
    // wanted gives 40 to 44, five records. From 45 gives an empty list that still has code 1, so
    // the end of the directory is a success and not an error.
    const int from = std::stoi(form.at("from")), count = std::stoi(form.at("n_return"));
    const std::string search = form.count("search") ? form.at("search") : "";
    std::string json = R"({"code":1,"contacts":[)";
    int n = 0;
    for (int i = from; i < 45 && n < count; ++i, ++n) {
        const std::string name = "Test User " + std::to_string(i);
        // The page ends at the first name without the search text. "Test" is in every name, so it
        // cuts nothing off.
        if (name.find(search) == std::string::npos) break;
        // The comma goes before each record but the first, where n is still 0. The id is a zero
        // and 2000 + i, so index 3 gives 02003, and the row number in an unfiltered list tells the
        // id.
        json += std::string(n ? "," : "") + R"({"user_id":"0)" + std::to_string(2000 + i) + R"(","name":")" +
                name + R"(","email":"","avatar":"","accountName":""})";
    }
    return json + "]}";
}

// Searching, the friend check and adding go through the engine, so they reach the web fake and the
// friend service. The own id and the groups are fixed answers, and friend requests and opened
// records are only noted for the tests to read.
class EngineDirectoryHost : public DirectorySearchHost {
public:
    std::vector<std::string> friendRequests, opened;
    engine::NgnWebReply getUserList(const std::string& search, int from, int count) override {
        return engineGetUserList(search, from, count);
    }
    bool isPersonalFriend(const std::string& id) override {
        return NgnEngine::getInstance()->getFriendService()->isMyPrivateFriendByUri(id);
    }
    // The signed-in account is one of the directory's people.
    std::optional<std::string> ownId() override { return "02003"; }
    // The empty name stands for the default group; the action sheet shows it as "My Contacts",
    // ahead of "Work".
    std::vector<std::string> groupNames() override { return {"", "Work"}; }
    std::vector<std::string> groupsIncludingContact(const std::string&) override { return {}; }
    std::shared_ptr<AddContactServices> addContactServices() override {
        // The callback holds a plain pointer to this host, so the services may not be used after
        // the host is gone.
        return engineAddContactServices([this](const std::string& id) { friendRequests.push_back(id); });
    }
    bool openContactDetails(const DirectoryRecord& record) override {
        opened.push_back(record.userId);
        return true;
    }
};

// Each test gets a new fake, window and screen on top of the one engine. The friend service keeps
// its content from test to test, which is why SetUp puts a friend in and TearDown takes out the
// ids that the tests may have added.
class AddContactScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        startEngineOnce();
        ui::setTestMode(true);
        // The scale is set before the window and its views are made, and it matches the factor 2
        // of the snapshot.
        ui::setScale(2);
        ui::clearAlertLog();
        web = std::make_unique<web_test::FakeOperatorSetup>();
        web->fake().setReplyHandler(120, directoryPage);
        // Makes row 1 of the directory a friend before the screen exists, so its very first list
        // has a row without "Add".
        NgnEngine::getInstance()->getFriendService()->AddContact({"02001", "", "Test User 1", "", "", ""});
        host = std::make_shared<EngineDirectoryHost>();
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        // The plain controller at the bottom gives the screen something to go back to. The tests
        // need it to leave the screen, and to see that a successful add has left it.
        nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        screen = std::make_shared<AddContactViewController>(host);
        screen->setPageDelaySeconds(0);
        nav->pushViewController(screen, false);
        ut::ensureShown(*window);
        QApplication::processEvents();
    }
    void TearDown() override {
        // Alerts and sheets are closed, and the indicator is waited for, while the window still
        // exists, so that none of them is carried into the next test.
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        for (const auto& sheet : ui::ActionSheet::visibleSheets())
            sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
        zavrel::test::waitUntil([] { return !ui::ProgressHUD::isVisible(); }, 10000);
        auto friends = NgnEngine::getInstance()->getFriendService();
        // 02001 comes from SetUp and 02003 from the test that adds. If 02003 stayed, a later run
        // of that add would meet a friend.
        for (const char* id : {"02001", "02003"})
            friends->DeleteContact(id);
        screen.reset();
        window->setRootViewController(nullptr);
        nav.reset();
        window.reset();
        web.reset();
        QApplication::processEvents();
        ui::setScale(1);
    }
    // This is true at once when nothing is loading, so it has to be called after the step that
    // starts a load. It gives false after 15 seconds, which the callers turn into a failed
    // assertion.
    bool settled() {
        return zavrel::test::waitUntil([&] { return !screen->isLoading(); }, 15000);
    }

    std::unique_ptr<web_test::FakeOperatorSetup> web;
    std::shared_ptr<EngineDirectoryHost> host;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<AddContactViewController> screen;
};

// The search indicator masks the screen until the reply; a click on it or its mask takes it away (the
// reply still fills the list), and so does leaving the screen before the reply.
TEST_F(AddContactScreenTest, TheSearchIndicatorGoesOnAClickOrWithTheScreen) {
    // The handler below waits until the test sets `answer`, which keeps the search open as long as
    // the test needs. The flag is shared between the handler's thread and the test, so both touch
    // it only with the mutex held.
    std::mutex mutex;
    std::condition_variable changed;
    bool answer = false;
    web->fake().setReplyHandler(120, [&](const test::Form& form) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return answer; });
        return directoryPage(form);
    });
    auto reply = [&](bool on) {
        {
            std::lock_guard lock(mutex);
            answer = on;
        }
        // The lock is released before the handler is woken, so it can take the mutex straight
        // away.
        changed.notify_all();
    };
    for (const bool leave : {false, true}) {
        SCOPED_TRACE(leave ? "Back before the reply" : "a click on the indicator");
        // The first round leaves `answer` true. It must be false again before the second search,
        // or the reply could come before the screen is left.
        reply(false);
        screen->filterContactbyText("Test");
        QApplication::processEvents();
        ASSERT_TRUE(ui::ProgressHUD::isVisible());
        EXPECT_EQ(ui::ProgressHUD::status(), ui::localized("Searching \n\n Click To Cancel"));
        if (leave) {
            // This takes the screen off the stack, but the fixture's pointer keeps it alive, so
            // the late reply can still be delivered and its records read.
            nav->popViewController(false);
        } else {
            // A click anywhere takes the indicator away; the screen below does not get it.
            ut::tap(*screen->searchBar());
            QApplication::processEvents();
            EXPECT_FALSE(screen->searchBar()->isFirstResponder()) << "the mask let the click through";
        }
        QApplication::processEvents();
        EXPECT_FALSE(ui::ProgressHUD::isVisible());
        reply(true);
        ASSERT_TRUE(settled());
        QApplication::processEvents();
        // The late reply must not bring the indicator back after it was taken away.
        EXPECT_FALSE(ui::ProgressHUD::isVisible());
        // The second round searches on the same screen and also ends with 20 records, not 40: a
        // new search replaces the list, and only further pages are added to it.
        EXPECT_EQ(screen->records().size(), 20u) << "the reply still fills the list";
    }
    // The waiting handler refers to locals of this test, so it is replaced before they go out of
    // scope.
    web->fake().setReplyHandler(120, directoryPage);
}

// A record's avatar is loaded for its row and shown there; a record without one keeps the default.
TEST_F(AddContactScreenTest, RowsShowTheRecordsAvatars) {
    // The picture is one flat colour that differs from the default picture, so a single pixel is
    // enough to recognize it.
    const auto png = ui::Image::filled(ui::Size{48, 48}, ui::Color::rgb(10, 200, 30)).pngData();
    const std::string url =
        web->fake().mediaUrl(web->fake().addMedia(std::string(png.begin(), png.end())), "a.png");
    web->fake().setReplyHandler(120, [url](const test::Form&) {
        return R"({"code":1,"contacts":[{"user_id":"02100","name":"Pic Ture","avatar":")" + url +
               R"("},{"user_id":"02101","name":"No Pic","avatar":""}]})";
    });
    screen->filterContactbyText("Pic");
    ASSERT_TRUE(settled());
    QApplication::processEvents();
    // The cell is looked up anew on each call, so a row that was rebuilt in the meantime is read
    // in its present state. A row without a cell gives a null image.
    auto imageOf = [&](int row) {
        auto* cell = screen->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0));
        return cell ? cell->imageView()->image() : ui::Image();
    };
    const ui::Image noAvatar = imageOf(1);
    ASSERT_FALSE(noAvatar.isNull()) << "the default picture";
    EXPECT_TRUE(zavrel::test::waitUntil(
        [&] {
            // The picture comes after the list, in a request of its own. Events are processed in
            // each round of the wait so that the finished load can reach the row.
            QApplication::processEvents();
            const ui::Image shown = imageOf(0);
            return !shown.isNull() && shown.pixel(10, 10) == ui::Color::rgb(10, 200, 30);
        },
        10000))
        << "the record's own picture never showed";
    web->fake().setReplyHandler(120, directoryPage);
}

// The first search goes through the text field and the return key, as a user does it, and the
// second page through a drag. The last two loads are called directly.
TEST_F(AddContactScreenTest, FortyFiveMatchesComeInPagesOfTwentyTwentyAndFive) {
    ut::tap(*screen->searchBar()->textField());
    ut::typeText(*screen->searchBar()->textField(), "Test");
    ut::pressReturn(*screen->searchBar()->textField());
    ASSERT_TRUE(settled());
    QApplication::processEvents();
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 20);
    // A friend has no "Add", nor has the user's own account; the others have it.
    EXPECT_EQ(screen->addButtonOfRow(1), nullptr);
    EXPECT_NE(screen->addButtonOfRow(2), nullptr);
    EXPECT_EQ(screen->addButtonOfRow(3), nullptr);
    EXPECT_NE(screen->addButtonOfRow(4), nullptr);
    // The indicator has to be gone before the snapshot, or it would be in the picture that is
    // compared with the reference.
    zavrel::test::waitUntil([] { return !ui::ProgressHUD::isVisible(); }, 5000);
    const std::string dir = zavrel::test::makeTempDir("add-contact");
    ASSERT_TRUE(ui::snapshot(*window, dir + "/results@2x.png", 2));
    EXPECT_TRUE(zavrel::test::matchesReference(dir + "/results@2x.png", "contacts_directory_results"));

    // Dragged past the end of the list: the next page.
    auto& table = *screen->tableView();
    // Content height less visible height is the offset at which the last row touches the bottom
    // edge. The drag of 200 points upwards starts there, so it pulls past the end.
    table.setContentOffset(ui::Point{0, table.contentSize().height - table.bounds().height()});
    QApplication::processEvents();
    const double top = table.contentOffset().y; // the table's own points scroll with it
    ut::drag(table, ui::Point(160, top + 400), ui::Point(160, top + 200));
    ASSERT_TRUE(settled());
    EXPECT_EQ(screen->records().size(), 40u);
    screen->loadMore();
    ASSERT_TRUE(settled());
    EXPECT_EQ(screen->records().size(), 45u);
    screen->loadMore(); // nothing more
    ASSERT_TRUE(settled());
    EXPECT_EQ(screen->records().size(), 45u);
    EXPECT_EQ(screen->nextFrom(), 45);
    const auto forms = web->fake().forms(120);
    // The four requests start at 0, 20, 40 and 45. The last one returns no records, so the list
    // and nextFrom stay at 45.
    ASSERT_EQ(forms.size(), 4u);
    EXPECT_EQ(forms[1].at("from"), "20");
    EXPECT_EQ(forms[3].at("from"), "45");
    EXPECT_EQ(forms[3].at("search"), "Test");
}

// The position for the next page may move only when a page has arrived. Had the failed request
// moved it to 40, the retry would have left out 02020 to 02039.
TEST_F(AddContactScreenTest, AFailedPageDoesNotSkipRecords) {
    screen->filterContactbyText("Test");
    ASSERT_TRUE(settled());
    web->fake().setHttpFailure(500);
    screen->loadMore();
    ASSERT_TRUE(settled());
    EXPECT_EQ(screen->records().size(), 20u);
    EXPECT_EQ(screen->nextFrom(), 20);
    web->fake().setHttpFailure(0);
    web->fake().setReplyHandler(120, directoryPage);
    screen->loadMore();
    ASSERT_TRUE(settled());
    ASSERT_EQ(screen->records().size(), 40u);
    // The first record of the second page sits at index 20, so its id shows that the retry asked
    // for the same page again.
    EXPECT_EQ(screen->records()[20].userId, "02020");
}

TEST_F(AddContactScreenTest, AddingToAGroupReachesTheServerAndTheFriendService) {
    screen->filterContactbyText("Test");
    ASSERT_TRUE(settled());
    web->fake().setReply(3050, R"({"code":1,"contacts":[{"user_id":"02003","name":"Test User 3"}]})");
    // The row is 02003, the host's own id, which has no "Add" button to tap, so the method behind
    // it is called directly.
    screen->addFriend(3);
    QApplication::processEvents();
    auto sheets = ui::ActionSheet::visibleSheets();
    ASSERT_EQ(sheets.size(), 1u);
    // My Contacts, Work, New Group, Cancel.
    ASSERT_EQ(sheets[0]->numberOfButtons(), 4);
    EXPECT_EQ(sheets[0]->buttonTitleAtIndex(2), ui::localized("New Group"));
    // Button 0 is the default group, so 1 is "Work", the name expected in the form below.
    ut::tap(*sheets[0]->buttonView(1));
    // A successful add leaves the screen, so another controller on top is the sign that the reply
    // was handled and the checks below can be made.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return nav->topViewController() != screen.get(); }, 15000));
    const auto forms = web->fake().forms(3050);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].at("contact"), "02003");
    EXPECT_EQ(forms[0].at("group"), "Work");
    EXPECT_EQ(host->friendRequests, std::vector<std::string>{"02003"});
    EXPECT_TRUE(NgnEngine::getInstance()->getFriendService()->isMyPrivateFriendByUri("02003"));
}

TEST_F(AddContactScreenTest, TappingARowOpensTheDetails) {
    screen->filterContactbyText("Test");
    ASSERT_TRUE(settled());
    QApplication::processEvents();
    // Row 1 is the friend stored in SetUp, 02001.
    auto* cell = screen->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0));
    ASSERT_NE(cell, nullptr);
    ut::tap(*cell, ui::Point(60, 30));
    QApplication::processEvents();
    EXPECT_EQ(host->opened, std::vector<std::string>{"02001"}); // a friend can still be opened
}

} // namespace add_contact_screen_test
} // namespace zavrel::contacts
