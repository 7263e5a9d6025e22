// Screens left while their request is out ("Creating Meeting...", the profile's "Changing...", the
// Videos page's upload), reached by taps in the application as it is built, signed in against kamailio
// with the operator's web API (or the video server) faked and its answer held back as a slow server's:
// the screen left meanwhile takes its indicator with it, the window answers its next click, and the
// late answer still counts.
#include <QApplication>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFileUtils.h"
#include "engine/services/NgnSipService.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Control.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/meetings/CreateMeeting.h"
#include "screens/meetings/MeetingDatabase.h"
#include "screens/meetings/MeetingRoomsController.h"
#include "screens/meetings/Pelvora.h"
#include "screens/sharing/PageController.h"
#include "screens/sharing/VideoFiles.h"
#include "screens/shell/MyProfileController.h"
#include "screens/shell/SettingsView.h"
#include "screens/wiring/ZavrelApplication.h"
#include "screens/wiring/iZavrelAppDelegate.h"
#include "tests/fixtures/meetings_fake.h"
#include "tests/fixtures/operator_fakes.h"
#include "tests/fixtures/video_server.h"
#include "tests/screens/wiring/signed_in_application_fixture.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

using zavrel::engine::NgnEngine;
using zavrel::test::waitUntil;
namespace ut = ui::testing;

namespace {

// Holds the answers of the requests it guards until released, as a slow server would.
class Gate {
public:
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        released_.wait(lock, [this] { return !held_; });
        --waiting_;
    }
    bool someoneWaits() {
        std::lock_guard lock(mutex_);
        return waiting_ > 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    int waiting_ = 0;
};

class SlowAnswers : public signedinapp::SignedInApplicationTest {
public:
    void SetUp() override {
        SignedInApplicationTest::SetUp();
        if (HasFatalFailure()) return;
        meetings_ = std::make_unique<zavrel::test::FakeMeetings>(*operator_);
        // A meeting is created (or refused) only once the gate opens.
        operator_->setReplyHandler(190, [this](const zavrel::test::Form&) {
            gate_.pass();
            return refuse_ ? std::string(R"({"code":0,"err":2,"info":"refused"})")
                           : std::string(R"({"code":1,"meeting_id":"4711"})");
        });
        operator_->setReplyHandler(130, [this](const zavrel::test::Form&) {
            gate_.pass();
            return std::string(R"({"code":1})");
        });
    }
    void TearDown() override {
        gate_.release();
        SignedInApplicationTest::TearDown();
    }

    void signIn() {
        ASSERT_NO_FATAL_FAILURE(launchAndLogIn());
        ASSERT_TRUE(waitUntil([&] { return !login_->isShown(); }, 20000)) << kamailio_->output();
        ASSERT_TRUE(waitUntil([] { return !ui::ProgressHUD::isVisible(); }, 10000));
    }

    ui::TabBarController& tabs() { return *app_->delegate()->tabBarController(); }
    // The tab whose stack starts with a T, selected by a tap on its item (or as More's list selects
    // it); its stack.
    template <class T> ui::NavigationController* openTab() {
        auto list = tabs().viewControllers();
        for (size_t i = 0; i < list.size(); ++i)
            if (auto* nav = dynamic_cast<ui::NavigationController*>(list[i].get()))
                if (!nav->viewControllers().empty() &&
                    dynamic_cast<T*>(nav->viewControllers().front().get())) {
                    if (ui::View* item = tabs().tabBar()->itemView(int(i)))
                        ut::tap(*item);
                    else
                        tabs().setSelectedIndex(int(i));
                    QApplication::processEvents();
                    return tabs().selectedViewController() == nav ? nav : nullptr;
                }
        return nullptr;
    }
    static void tapRow(ui::TableView& table, int section, int row) {
        table.scrollToRowAtIndexPath(ui::IndexPath::forRow(row, section), ui::TableViewScrollPosition::Middle,
                                     false);
        auto* cell = table.cellForRowAtIndexPath(ui::IndexPath::forRow(row, section));
        ASSERT_NE(cell, nullptr);
        ut::tap(*cell);
        QApplication::processEvents();
    }
    static void tapItem(const ui::BarButtonItemPtr& item) {
        ASSERT_TRUE(item && item->shownView());
        ut::tap(*item->shownView());
        QApplication::processEvents();
    }
    // The controller in front, through presentations and stacks.
    ui::ViewController* front() {
        ui::ViewController* vc = &tabs();
        for (;;) {
            if (auto* p = vc->presentedViewController())
                vc = p;
            else if (auto* n = dynamic_cast<ui::NavigationController*>(vc); n && n->topViewController())
                vc = n->topViewController();
            else if (auto* t = dynamic_cast<ui::TabBarController*>(vc); t && t->selectedViewController())
                vc = t->selectedViewController();
            else
                return vc;
        }
    }
    template <class T> T* waitForFront() {
        T* shown = nullptr;
        waitUntil([&] { return (shown = dynamic_cast<T*>(front())) != nullptr; }, 5000);
        return shown;
    }

    // The window takes a click: another tab's item opens its tab.
    bool windowAnswersAClick() {
        const int before = tabs().selectedIndex();
        const int other = before == 0 ? 1 : 0;
        ut::tap(*tabs().tabBar()->itemView(other));
        QApplication::processEvents();
        const bool answered = tabs().selectedIndex() == other;
        tabs().setSelectedIndex(before);
        return answered;
    }

    // Meetings › "+" › Settings opens the creation screen over the participant selector; a scheduled
    // meeting (nothing to join) is asked for with Create. The creation screen.
    zavrel::meetings::CreateMeeting* submitAMeeting() {
        auto* nav = openTab<zavrel::meetings::MeetingRoomsController>();
        if (!nav) return nullptr;
        auto* rooms =
            dynamic_cast<zavrel::meetings::MeetingRoomsController*>(nav->viewControllers().front().get());
        waitUntil([] { return !ui::ProgressHUD::isVisible(); }, 10000); // the list's own "Loading..."
        for (const auto& item : rooms->navigationItem().rightBarButtonItems())
            if (item->isSystemItem() && item->systemItem() == ui::BarButtonSystemItem::Add) tapItem(item);
        auto* selector = waitForFront<zavrel::meetings::Pelvora>();
        if (!selector) return nullptr;
        ut::tap(*selector->settingButton());
        auto* create = waitForFront<zavrel::meetings::CreateMeeting>();
        if (!create) return nullptr;
        auto* start = create->startControl();
        const double half = start->bounds().width() / 2;
        ut::tap(*start, ui::Point(half * 1.5, start->bounds().height() / 2)); // "Scheduled"
        tapItem(create->createItem());
        return create;
    }

    Gate gate_;
    bool refuse_ = false;
    std::unique_ptr<zavrel::test::FakeMeetings> meetings_;
};

// Left while the server takes its time, by Escape or by closing the selector under it: the indicator
// goes with the screen at once, the window takes clicks, and the late answer is stored or told.
TEST_F(SlowAnswers, ACreationScreenLeftMidRequestTakesItsIndicatorAndTheAnswerCounts) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    struct Road {
        const char* name;
        bool refused;
        // Leaves the creation screen (and, for some, the selector) while the answer is held.
        void (*leave)(SlowAnswers&, zavrel::meetings::CreateMeeting&);
    } roads[] = {
        {"Escape", false, [](SlowAnswers& t, auto&) { ut::pressEscape(t.window()); }},
        {"Participants, then the selector's Cancel", true,
         [](SlowAnswers& t, zavrel::meetings::CreateMeeting& create) {
             ut::tap(*create.inviteesButton());
             if (auto* selector = t.waitForFront<zavrel::meetings::Pelvora>())
                 for (const auto& item : selector->navigationItem().leftBarButtonItems())
                     tapItem(item);
         }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        refuse_ = road.refused;
        ui::clearAlertLog();
        gate_.hold();
        auto* create = submitAMeeting();
        ASSERT_NE(create, nullptr) << "the road was not walked";
        ASSERT_TRUE(waitUntil([&] { return gate_.someoneWaits(); }, 10000)) << "no meeting was asked for";
        EXPECT_EQ(ui::ProgressHUD::status(), ui::localized("Creating Meeting..."));
        road.leave(*this, *create);
        QApplication::processEvents();
        EXPECT_FALSE(ui::ProgressHUD::isVisible()) << "“" << ui::ProgressHUD::status() << "” stayed";

        gate_.release();
        if (road.refused) {
            ASSERT_TRUE(waitUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 10000));
            EXPECT_EQ(ui::alertLog().back().message,
                      ui::localized("Failed to create meeting, please try again!"));
            ASSERT_TRUE(ut::answerAlert(ui::localized("OK")));
        } else {
            EXPECT_TRUE(waitUntil(
                [] { return zavrel::meetings::MeetingDatabase().checkMeetingExists("4711"); }, 10000))
                << "the created meeting was not kept";
        }
        EXPECT_TRUE(waitUntil([] { return !ui::ProgressHUD::isVisible(); }, 10000));
        // The screens the user went to stay.
        while (tabs().presentedViewController())
            tabs().dismissViewController(false);
        EXPECT_TRUE(windowAnswersAClick());
    }
}

// The profile's name sent, then its screen taken away (as reopening the tab does): the blocking
// indicator goes at once, and the Settings tab still opens its pages.
TEST_F(SlowAnswers, AProfileLeftMidRequestLeavesAWorkingWindow) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    auto* nav = openTab<zavrel::screens::SettingsView>();
    ASSERT_NE(nav, nullptr);
    auto* settings = dynamic_cast<zavrel::screens::SettingsView*>(nav->viewControllers().front().get());
    ASSERT_NO_FATAL_FAILURE(tapRow(*settings->tableView(), 0, 1)); // My Profile
    auto* profile = waitForFront<zavrel::screens::MyProfileController>();
    ASSERT_NE(profile, nullptr);
    gate_.hold();
    ASSERT_NO_FATAL_FAILURE(tapRow(*profile->tableView(), 0, 1)); // Display Name
    ASSERT_FALSE(ui::AlertView::visibleAlerts().empty());
    ui::AlertView::visibleAlerts().back()->textFieldAtIndex(0)->setText("Alice A.");
    ASSERT_TRUE(ut::answerAlert(ui::localized("Submit")));
    ASSERT_TRUE(waitUntil([&] { return gate_.someoneWaits(); }, 10000)) << "the name was never sent";
    EXPECT_TRUE(ui::ProgressHUD::blocksTouches());

    nav->popToRootViewController(false);
    QApplication::processEvents();
    EXPECT_FALSE(ui::ProgressHUD::isVisible()) << "“" << ui::ProgressHUD::status() << "” stayed";
    EXPECT_TRUE(windowAnswersAClick());

    gate_.release();
    EXPECT_TRUE(waitUntil([] { return !ui::ProgressHUD::isVisible(); }, 10000));
    ASSERT_NO_FATAL_FAILURE(tapRow(*settings->tableView(), 0, 1));
    EXPECT_NE(waitForFront<zavrel::screens::MyProfileController>(), nullptr) << "Settings took no tap";
}

// The Videos page left while the video server holds its answer to a video it has whole, by Back, Escape
// or another tab: the upload goes on without the page. Answered 200, the video is among the uploaded
// ones when the page opens again and is not offered for upload twice; refused, the warning shows over
// the screen in front and the video stays to be sent again.
TEST_F(SlowAnswers, AnUploadLeftByAnyRoadEndsUploadedOrSaysItFailed) {
    using zavrel::engine::NgnFileUtils;
    using zavrel::sharing::PageController;
    zavrel::test::FakeVideoServer server;
    ASSERT_TRUE(server.ok());
    std::atomic<int> status{200};
    server.setAnswer([&](size_t, const zavrel::test::FakeVideoServer::Part&) {
        gate_.pass();
        return zavrel::test::HttpReply{status, {}, "done"};
    });
    ASSERT_NO_FATAL_FAILURE(signIn());
    NgnEngine::getInstance()->getConfigurationService()->setStringWithKey(PageController::kServerAddressKey,
                                                                          server.address());
    auto documents = [](const std::string& relative) {
        return NgnFileUtils::generateFilePathFromFileOrDirectory(relative);
    };
    zavrel::test::removeTree(documents("app"));
    zavrel::test::removeTree(documents(zavrel::sharing::kUploadedFolder));
    ASSERT_TRUE(NgnFileUtils::createDirectoryAndSubDirectory(zavrel::sharing::kVideoFolder));
    // Settings › Videos, on the upload page.
    auto openVideos = [&]() -> PageController* {
        auto* nav = openTab<zavrel::screens::SettingsView>();
        if (!nav) return nullptr;
        nav->popToRootViewController(false);
        auto* settings = dynamic_cast<zavrel::screens::SettingsView*>(nav->viewControllers().front().get());
        tapRow(*settings->tableView(), 0, 2);
        auto* page = waitForFront<PageController>();
        if (page) page->changePage(2);
        QApplication::processEvents();
        return page;
    };
    const struct Road {
        const char* name;
        int status;
        void (*leave)(SlowAnswers&, PageController&);
    } roads[] = {
        {"Back", 200,
         [](SlowAnswers&, PageController& page) {
             auto* back = page.navigationController()->navigationBar()->backButton();
             ASSERT_NE(back, nullptr);
             ut::tap(*back);
         }},
        {"Escape", 503, [](SlowAnswers& t, PageController&) { ut::pressEscape(t.window()); }},
        {"another tab", 200,
         [](SlowAnswers& t, PageController&) { ut::tap(*t.tabs().tabBar()->itemView(0)); }},
    };
    int n = 0;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        const std::string name = "12-11-2026-8301" + std::to_string(n++) + ".mov";
        ASSERT_EQ(
            std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=s=160x120:r=10 -t 1 "
                         "-c:v libx264 -pix_fmt yuv420p " +
                         documents(zavrel::sharing::kVideoFolder + name) + " 2>&1")
                            .c_str()),
            0);
        status = road.status;
        auto* page = openVideos();
        ASSERT_NE(page, nullptr);
        auto& list = page->uploadList();
        int row = -1;
        for (int i = 0; i < list.numberOfRows(); ++i)
            if (list.rowState(i).name == name) row = i;
        ASSERT_GE(row, 0);
        gate_.hold();
        ASSERT_NO_FATAL_FAILURE(tapRow(*page->uploadTableView(), 0, row));
        ASSERT_TRUE(waitUntil([&] { return gate_.someoneWaits(); }, 30000))
            << "the server never had the video";
        ui::clearAlertLog();
        road.leave(*this, *page);
        QApplication::processEvents();
        ASSERT_EQ(dynamic_cast<PageController*>(front()), nullptr) << "the page stayed";

        gate_.release();
        if (road.status == 200) {
            EXPECT_TRUE(
                waitUntil([&] { return NgnFileUtils::isFileExist(documents("uploaded/" + name)); }, 10000))
                << "the server has the video, the list does not say so";
            page = openVideos();
            ASSERT_NE(page, nullptr);
            for (int i = 0; i < page->uploadList().numberOfRows(); ++i)
                EXPECT_NE(page->uploadList().rowState(i).name, name) << "offered for upload again";
        } else {
            ASSERT_TRUE(waitUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 10000))
                << "the refusal was not said";
            EXPECT_EQ(ui::alertLog().back().message,
                      ui::localized("Error while uploading,Please check server or network connection"));
            ASSERT_TRUE(ut::answerAlert(ui::localized("Close")));
            EXPECT_TRUE(NgnFileUtils::isFileExist(documents(zavrel::sharing::kVideoFolder + name)));
        }
    }
    EXPECT_EQ(server.partCount(), 3u) << "a video went twice";
}

} // namespace
