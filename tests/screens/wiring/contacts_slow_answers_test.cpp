// The contacts screens whose request blocks the window ("Adding...", "Deleting..."), reached by taps in
// the application as it is built, signed in against kamailio with the operator's directory faked and
// its answer held back as a slow server's: Escape meanwhile, and the screen taken away meanwhile,
// leave a window that answers its next click, and the late answer still counts; a call that comes
// meanwhile is answered and ended on its own page.
#include <QApplication>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFriendService.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnAVSession.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/CallViewController.h"
#include "screens/call/ConferencePageView.h"
#include "screens/call/ConferencePageViewManager.h"
#include "screens/call/VideoCallViewController.h"
#include "screens/contacts/AddContactViewController.h"
#include "screens/contacts/AddUser.h"
#include "screens/contacts/BuddyCells.h"
#include "screens/contacts/BuddyListContact.h"
#include "screens/contacts/ContactDetailsController.h"
#include "screens/contacts/ContactsViewController.h"
#include "screens/wiring/ZavrelApplication.h"
#include "screens/wiring/iZavrelAppDelegate.h"
#include "tests/fixtures/operator_directory.h"
#include "tests/fixtures/operator_fakes.h"
#include "tests/screens/wiring/bob_peer.h"
#include "tests/screens/wiring/signed_in_application_fixture.h"
#include "tests/support/wait_until.h"

using zavrel::engine::NgnEngine;
using zavrel::test::waitUntil;
namespace ut = ui::testing;

namespace {

class ContactsSlowAnswers : public signedinapp::SignedInApplicationTest {
public:
    void SetUp() override {
        SignedInApplicationTest::SetUp();
        if (HasFatalFailure()) return;
        directory_ = std::make_unique<zavrel::test::OperatorDirectory>(
            *operator_,
            std::vector<zavrel::test::DirectoryUser>{{"01001", "Alice Adams", "alice@example.com", "alice"},
                                                     {"01002", "Bob Brown", "bob@example.com", "bob"},
                                                     {"01003", "Carol Clark", "carol@example.com", "carol"},
                                                     {"01004", "Dan Dole", "dan@example.com", "dan"},
                                                     {"01005", "Eve Ernst", "eve@example.com", "eve"},
                                                     {"01006", "Fay Fox", "fay@example.com", "fay"}});
        directory_->befriend("01001", "01002", "");
        directory_->befriend("01001", "01006", "");
    }
    void TearDown() override {
        if (directory_) directory_->holdAnswers(false);
        zavrel::engine::NgnAVSession::hangupAll();
        if (bob_) bob_->stop();
        zavrel::call::ConferencePageViewManager::shareInstance().reset();
        SignedInApplicationTest::TearDown();
    }

    void signIn() {
        ASSERT_NO_FATAL_FAILURE(launchAndLogIn());
        ASSERT_TRUE(waitUntil([&] { return !login_->isShown(); }, 20000)) << kamailio_->output();
        ASSERT_TRUE(waitUntil([] { return friends()->getContactByXtarnId("01002") != nullptr; }, 20000))
            << "the friend list never arrived from the web-API fake";
        auto& delegate = *app_->delegate();
        delegate.selectTabContacts();
        nav_ = dynamic_cast<ui::NavigationController*>(delegate.tabBarController()->selectedViewController());
        ASSERT_NE(nav_, nullptr);
        list_ = dynamic_cast<zavrel::contacts::BuddyListContact*>(nav_->viewControllers().front().get());
        ASSERT_NE(list_, nullptr);
    }

    static std::shared_ptr<zavrel::engine::NgnFriendService> friends() {
        return NgnEngine::getInstance()->getFriendService();
    }
    static void tapItem(const ui::BarButtonItemPtr& item) {
        ASSERT_TRUE(item && item->shownView());
        ut::tap(*item->shownView());
    }
    // The bar's rightmost item, once the screen shows one.
    static bool tapFirstRightItem(ui::ViewController& screen) {
        if (!waitUntil([&] { return !screen.navigationItem().rightBarButtonItems().empty(); }, 10000)) {
            ADD_FAILURE() << "the screen never showed its bar buttons";
            return false;
        }
        tapItem(screen.navigationItem().rightBarButtonItems().front());
        return true;
    }
    static void tapSheetItem(const std::string& title) {
        ASSERT_TRUE(ut::answerActionSheet(title)) << "no menu item " << title;
        QApplication::processEvents();
    }
    void chooseSegment(int segment) {
        auto* segments = list_->segmentedControl();
        const double width = segments->bounds().width() / segments->numberOfSegments();
        ut::tap(*segments, ui::Point(width * (segment + 0.5), segments->bounds().height() / 2));
    }

    // Each road to a blocking request, from the Contacts tab by taps, up to the request sent; the
    // screen that sent it.
    ui::ViewController* addFromSearch() {
        chooseSegment(1);
        if (!tapFirstRightItem(*list_)) return nullptr;
        tapSheetItem(ui::localized("Add Zavrel Friend"));
        auto* screen = dynamic_cast<zavrel::contacts::AddContactViewController*>(nav_->topViewController());
        if (!screen) return nullptr;
        ut::typeText(*screen->searchBar()->textField(), "Dan");
        ut::pressReturn(*screen->searchBar()->textField());
        if (!waitUntil([&] { return screen->records().size() == 1 && !ui::ProgressHUD::isVisible(); }, 10000))
            return nullptr;
        screen->tableView()->layoutIfNeeded();
        auto* add = screen->addButtonOfRow(0);
        if (!add) return nullptr;
        ut::tap(*add);
        tapSheetItem("\u2713 " + ui::localized("My Contacts"));
        return screen;
    }
    ui::ViewController* addCarolById() { return addById("01003"); }
    ui::ViewController* addById(const std::string& id) {
        chooseSegment(2);
        if (!tapFirstRightItem(*list_)) return nullptr;
        tapSheetItem(ui::localized("Add Zavrel Friend"));
        auto* screen = dynamic_cast<zavrel::contacts::AddUser*>(nav_->topViewController());
        if (!screen) return nullptr;
        ut::tap(*screen->idField());
        ut::typeText(*screen->idField(), id);
        ut::tap(*screen->doneButton());
        return screen;
    }
    // A friend's row in the private groups, once the friend list shows it.
    zavrel::contacts::SubCell* rowOf(const std::string& name) {
        auto& table = *list_->privateTable();
        zavrel::contacts::SubCell* found = nullptr;
        waitUntil([&] {
            for (int s = 0; !found && s < table.numberOfSections(); ++s)
                for (int r = 0; !found && r < table.numberOfRowsInSection(s); ++r) {
                    table.scrollToRowAtIndexPath(ui::IndexPath::forRow(r, s),
                                                 ui::TableViewScrollPosition::Middle, false);
                    auto* cell = dynamic_cast<zavrel::contacts::SubCell*>(
                        table.cellForRowAtIndexPath(ui::IndexPath::forRow(r, s)));
                    if (cell && cell->nameLabel()->text() == name) found = cell;
                }
            return found != nullptr;
        });
        return found;
    }
    // The list's people button, Fay chosen, the action button's "Delete" and "Yes".
    ui::ViewController* deleteFromTheList() {
        chooseSegment(1);
        tapItem(list_->navigationItem().leftBarButtonItem());
        if (list_->isSingle()) return nullptr;
        // The row is looked up once the list is in its choosing mode: a reload meanwhile (the friend
        // deleted by the road before) gives the cells other rows.
        auto* fay = rowOf("Fay Fox");
        if (!fay) return nullptr;
        ut::tap(*fay, ui::Point(120, fay->bounds().height() / 2));
        const auto& chosen = list_->selection().entries();
        if (chosen.size() != 1 || chosen.front().xtarnId != "01006") {
            ADD_FAILURE() << "the tap on Fay's row chose someone else";
            return nullptr;
        }
        tapItem(list_->callButton());
        tapSheetItem(ui::localized("Delete"));
        if (!ut::answerAlert(ui::localized("Yes"))) return nullptr;
        return list_;
    }
    ui::ViewController* deleteFromDetails() {
        chooseSegment(1);
        auto* bob = rowOf("Bob Brown");
        if (!bob) return nullptr;
        ut::tap(*bob, ui::Point(120, bob->bounds().height() / 2));
        auto* screen = dynamic_cast<zavrel::contacts::ContactDetailsController*>(nav_->topViewController());
        if (!screen) return nullptr;
        // Just signed in, the friend list may still be on its way: the details' bar follows it.
        if (!tapFirstRightItem(*screen)) return nullptr;
        if (!ut::answerAlert("OK")) return nullptr;
        return screen;
    }

    // Bob at the registrar, with video (his baresip speaks VP8, which the deployment turns on), and
    // the account signed in.
    void signInWithBob(const std::string& registrar) {
        useDefaultSettings({{"NETWORK_WEBSERVER", operator_->base()}, {"MEDIA_CODEC_USE_VP8", true}});
        std::string error;
        bob_ = wiringtest::startBob(registrar, true, &error);
        ASSERT_TRUE(bob_) << error;
        ASSERT_NO_FATAL_FAILURE(signIn());
    }
    // Bob calls: his call's page, over whatever the window shows, takes Accept and then End at once.
    void bobCallsAndIsAnsweredAndEnded(const std::string& registrar) {
        ASSERT_TRUE(wiringtest::bobDials(*bob_, registrar));
        std::shared_ptr<zavrel::call::ConferencePageView> page;
        ASSERT_TRUE(waitUntil(
            [&] {
                page = zavrel::call::ConferencePageViewManager::getActiveConferencePageView();
                return page && page->isOnScreen() && page->hasVideoCallController() &&
                       page->videoCallController().labelStatus().text() == "Would like Video Call...";
            },
            20000))
            << bob_->output();
        auto& video = page->videoCallController();
        ut::tap(video.buttonPick());
        EXPECT_TRUE(waitUntil([&] { return video.isToolbarShown(); }, 20000))
            << "Accept did nothing: " << video.labelStatus().text();
        ut::tap(video.buttonToolBarEnd());
        EXPECT_TRUE(waitUntil([&] { return !page->isOnScreen(); }, 20000)) << "End did nothing";
    }

    // The window takes a click: another tab's item opens its tab.
    bool windowAnswersAClick() {
        auto* tabs = app_->delegate()->tabBarController();
        const int before = tabs->selectedIndex();
        const int other = before == 0 ? 1 : 0;
        ut::tap(*tabs->tabBar()->itemView(other));
        const bool answered = tabs->selectedIndex() == other;
        tabs->setSelectedIndex(before);
        return answered;
    }

    std::unique_ptr<zavrel::test::OperatorDirectory> directory_;
    std::unique_ptr<zavrel::test::PeerProcess> bob_;
    ui::NavigationController* nav_ = nullptr;
    zavrel::contacts::BuddyListContact* list_ = nullptr;
};

struct Road {
    const char* name;
    ui::ViewController* (ContactsSlowAnswers::*open)();
    const char* status;
    // The friend list once the held answer came.
    const char* friendId;
    bool friendAfter;
};
const Road kRoads[] = {
    {"Add Zavrel Friend's search", &ContactsSlowAnswers::addFromSearch, "Adding...", "01004", true},
    {"the add by id", &ContactsSlowAnswers::addCarolById, "Adding...", "01003", true},
    {"the contact's details", &ContactsSlowAnswers::deleteFromDetails, "Deleting...", "01002", false},
    {"the list's delete", &ContactsSlowAnswers::deleteFromTheList, "Deleting...", "01006", false},
};

// Escape while the server takes its time: the screen waits under its indicator (the key, like a
// click, cannot take it away mid-request); the answer then closes it and the window takes clicks.
TEST_F(ContactsSlowAnswers, EscapeWaitsForTheAnswerAndTheWindowWorksAfter) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    for (const auto& road : kRoads) {
        SCOPED_TRACE(road.name);
        directory_->holdAnswers(true);
        nav_->popToRootViewController(false);
        auto* screen = (this->*road.open)();
        ASSERT_NE(screen, nullptr) << "the road was not walked";
        ASSERT_TRUE(waitUntil([&] { return ui::ProgressHUD::isVisible(); }));
        EXPECT_EQ(ui::ProgressHUD::status(), ui::localized(road.status));
        ut::pressEscape(window());
        EXPECT_EQ(nav_->topViewController(), screen) << "Escape took the screen away mid-request";
        EXPECT_TRUE(ui::ProgressHUD::isVisible());

        directory_->holdAnswers(false);
        ASSERT_TRUE(waitUntil([&] { return !ui::ProgressHUD::isVisible(); }, 10000));
        EXPECT_TRUE(waitUntil([&] { return nav_->topViewController() == list_; }, 5000)) << "done, it closes";
        EXPECT_TRUE(waitUntil(
            [&] { return (friends()->getContactByXtarnId(road.friendId) != nullptr) == road.friendAfter; },
            10000));
        EXPECT_TRUE(windowAnswersAClick());
    }
}

// The screen taken away while its request is out (as reopening the tab does): its indicator goes at
// once, the window answers, and the late answer is still applied, or told when it is a refusal.
TEST_F(ContactsSlowAnswers, AScreenLeftMidRequestLeavesAWorkingWindowAndTheAnswerCounts) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    struct Case {
        const char* id;
        bool added;
    } cases[] = {{"01005", true}, {"01009", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ui::clearAlertLog();
        directory_->holdAnswers(true);
        nav_->popToRootViewController(false);
        ASSERT_NE(addById(c.id), nullptr);
        ASSERT_TRUE(waitUntil([&] { return ui::ProgressHUD::isVisible(); }));
        nav_->popToRootViewController(false);
        EXPECT_FALSE(ui::ProgressHUD::isVisible());
        EXPECT_TRUE(windowAnswersAClick());

        directory_->holdAnswers(false);
        if (c.added) {
            EXPECT_TRUE(waitUntil([&] { return friends()->getContactByXtarnId(c.id) != nullptr; }, 10000));
        } else {
            ASSERT_TRUE(waitUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 10000));
            EXPECT_EQ(ui::alertLog().back().title, "Add Contact");
            EXPECT_NE(ui::alertLog().back().message.find(ui::localized("Failed to add contact!")),
                      std::string::npos);
            ASSERT_TRUE(ut::answerAlert("OK"));
        }
        EXPECT_EQ(nav_->topViewController(), list_) << "the late answer closed nothing else";
        EXPECT_FALSE(ui::ProgressHUD::isVisible());
        EXPECT_TRUE(windowAnswersAClick());
    }
}

// The indicator taken away while the request is out, as a call that starts or ends takes the window's
// spinner with it: Add Zavrel Friend, presented over the list by group with its own Cancel as the only
// way out, answers that Cancel at once, and the late answer still adds the friend.
TEST_F(ContactsSlowAnswers, AddByIdAnswersItsCancelOnceTheIndicatorWent) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    chooseSegment(1);
    ASSERT_NE(list_->listByGroupButton(), nullptr);
    ut::tap(*list_->listByGroupButton());
    auto* byGroup = dynamic_cast<zavrel::contacts::ContactsViewController*>(nav_->topViewController());
    ASSERT_NE(byGroup, nullptr);
    ASSERT_TRUE(waitUntil([&] { return byGroup->isVisible() && !nav_->isBeingPresented(); }));
    byGroup->view()->layoutIfNeeded();
    QApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(tapItem(byGroup->toolbar()->items().back()));
    // Presented over the whole window, the tabs' controller.
    auto* tabs = app_->delegate()->tabBarController();
    ASSERT_TRUE(waitUntil([&] { return tabs->presentedViewController() != nullptr; }));
    auto* presented = dynamic_cast<ui::NavigationController*>(tabs->presentedViewController());
    ASSERT_NE(presented, nullptr);
    auto* screen = dynamic_cast<zavrel::contacts::AddUser*>(presented->topViewController());
    ASSERT_NE(screen, nullptr);

    directory_->holdAnswers(true);
    ut::tap(*screen->idField());
    ut::typeText(*screen->idField(), "01004");
    ut::tap(*screen->doneButton());
    ASSERT_TRUE(waitUntil([&] { return ui::ProgressHUD::isVisible(); }));
    ui::ProgressHUD::dismissAll();
    ut::tap(*screen->cancelButton());
    EXPECT_TRUE(waitUntil([&] { return tabs->presentedViewController() == nullptr; }, 5000))
        << "Cancel did nothing: the screen still kept its touches";

    directory_->holdAnswers(false);
    EXPECT_TRUE(waitUntil([] { return friends()->getContactByXtarnId("01004") != nullptr; }, 10000));
    EXPECT_EQ(nav_->topViewController(), byGroup) << "the late answer closed nothing else";
    EXPECT_TRUE(windowAnswersAClick());
}

// The same in a contact's details: with "Deleting..." taken away, the footer answers again while the
// request is out, and the late answer still deletes the friend and closes the screen.
TEST_F(ContactsSlowAnswers, TheDetailsAnswerTheirButtonsOnceTheIndicatorWent) {
    using Footer = zavrel::contacts::ContactDetailsController::Footer;
    ASSERT_NO_FATAL_FAILURE(signIn());
    directory_->holdAnswers(true);
    auto* screen = dynamic_cast<zavrel::contacts::ContactDetailsController*>(deleteFromDetails());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return ui::ProgressHUD::isVisible(); }));
    ui::ProgressHUD::dismissAll();
    ui::clearAlertLog();
    ut::tap(*screen->footerButton(Footer::AddToFavorites));
    ASSERT_TRUE(waitUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 5000))
        << "the footer kept no touches";
    EXPECT_EQ(ui::alertLog().back().message, ui::localized("The favorite has been added successfully!"));
    ASSERT_TRUE(ut::answerAlert(ui::localized("OK")));

    directory_->holdAnswers(false);
    EXPECT_TRUE(waitUntil([] { return friends()->getContactByXtarnId("01002") == nullptr; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return nav_->topViewController() == list_; }, 5000));
    EXPECT_TRUE(windowAnswersAClick());
}

} // namespace

// A call that comes while the server takes its time: its page, a window over the blocked screen, takes
// Accept and End at once (the indicator blocks its own screen, not the call), and the call's end leaves
// the screen's indicator in place; the answer still counts.
TEST_F(ContactsSlowAnswers, ACallThatComesMeanwhileIsAnsweredAndEndedOnItsPage) {
    const std::string registrar = "127.0.0.1:" + std::to_string(kamailio_->port());
    ASSERT_NO_FATAL_FAILURE(signInWithBob(registrar));
    for (const auto& road : kRoads) {
        SCOPED_TRACE(road.name);
        directory_->holdAnswers(true);
        nav_->popToRootViewController(false);
        ASSERT_NE((this->*road.open)(), nullptr) << "the road was not walked";
        ASSERT_TRUE(waitUntil([&] { return ui::ProgressHUD::isVisible(); }));

        ASSERT_NO_FATAL_FAILURE(bobCallsAndIsAnsweredAndEnded(registrar));
        EXPECT_TRUE(waitUntil([] { return !zavrel::engine::NgnAVSession::hasSessions(); }, 20000));
        EXPECT_EQ(ui::ProgressHUD::status(), ui::localized(road.status))
            << "the screen's request is still out";
        EXPECT_TRUE(ui::ProgressHUD::isVisible());

        directory_->holdAnswers(false);
        ASSERT_TRUE(waitUntil([&] { return !ui::ProgressHUD::isVisible(); }, 10000));
        EXPECT_TRUE(waitUntil(
            [&] { return (friends()->getContactByXtarnId(road.friendId) != nullptr) == road.friendAfter; },
            10000));
        EXPECT_TRUE(windowAnswersAClick());
    }
}

// A call that comes while the server takes its time shows its own indicator on its page (the whiteboard
// button's "Connecting...", here refused at once: the registrar names no whiteboard server): the
// screen's indicator stays under it, its own and still blocking its screen once the call ended, until
// the screen's answer comes.
TEST_F(ContactsSlowAnswers, ACallsOwnIndicatorLeavesTheScreensIndicatorInPlace) {
    const std::string registrar = "127.0.0.1:" + std::to_string(kamailio_->port());
    ASSERT_NO_FATAL_FAILURE(signInWithBob(registrar));
    for (const auto& road : kRoads) {
        SCOPED_TRACE(road.name);
        directory_->holdAnswers(true);
        nav_->popToRootViewController(false);
        ui::ViewController* screen = (this->*road.open)();
        ASSERT_NE(screen, nullptr) << "the road was not walked";
        ASSERT_TRUE(waitUntil([&] { return ui::ProgressHUD::isShownFor(*screen); }));

        ASSERT_TRUE(wiringtest::bobDials(*bob_, registrar));
        std::shared_ptr<zavrel::call::ConferencePageView> page;
        ASSERT_TRUE(waitUntil(
            [&] {
                page = zavrel::call::ConferencePageViewManager::getActiveConferencePageView();
                return page && page->isOnScreen() && page->hasVideoCallController() &&
                       page->videoCallController().labelStatus().text() == "Would like Video Call...";
            },
            20000))
            << bob_->output();
        auto& video = page->videoCallController();
        ut::tap(video.buttonPick());
        ASSERT_TRUE(waitUntil([&] { return video.isToolbarShown(); }, 20000));
        ui::clearAlertLog();
        ut::tap(video.buttonToolBarWhiteBoard());
        ASSERT_TRUE(waitUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 20000));
        ASSERT_TRUE(ut::answerAlert(ui::localized("OK")));
        EXPECT_FALSE(ui::ProgressHUD::isShownFor(video)) << "the page's own request ended";
        if (!video.isToolbarShown()) ut::tap(*video.view(), ui::Point{160, 200});
        ASSERT_TRUE(waitUntil([&] { return video.isToolbarShown(); }));
        ut::tap(video.buttonToolBarEnd());
        ASSERT_TRUE(waitUntil([&] { return !page->isOnScreen(); }, 20000)) << "End did nothing";
        ASSERT_TRUE(waitUntil([] { return !zavrel::engine::NgnAVSession::hasSessions(); }, 20000));

        EXPECT_EQ(ui::ProgressHUD::statusFor(*screen), ui::localized(road.status))
            << "the screen's request is still out";
        EXPECT_TRUE(ui::ProgressHUD::blocksTouches());
        ut::pressEscape(window());
        EXPECT_EQ(nav_->topViewController(), screen) << "the screen was left mid-request";

        directory_->holdAnswers(false);
        ASSERT_TRUE(waitUntil([&] { return !ui::ProgressHUD::isVisible(); }, 10000));
        EXPECT_TRUE(waitUntil(
            [&] { return (friends()->getContactByXtarnId(road.friendId) != nullptr) == road.friendAfter; },
            10000));
        EXPECT_TRUE(windowAnswersAClick());
    }
}

// The directory searched for a friend to add, under its mask until the slow answer comes ("Click To
// Cancel"): a call that comes meanwhile is answered and ended on its page, its end leaves the search's
// mask in place, and the answer still takes it away.
TEST_F(ContactsSlowAnswers, ACallThatComesDuringADirectorySearchIsAnsweredOnItsPage) {
    const std::string registrar = "127.0.0.1:" + std::to_string(kamailio_->port());
    ASSERT_NO_FATAL_FAILURE(signInWithBob(registrar));
    chooseSegment(1);
    ASSERT_TRUE(tapFirstRightItem(*list_));
    tapSheetItem(ui::localized("Add Zavrel Friend"));
    auto* screen = dynamic_cast<zavrel::contacts::AddContactViewController*>(nav_->topViewController());
    ASSERT_NE(screen, nullptr);
    // The directory's search answers (with nobody) only once let go, as a slow server's does; let go
    // however the test ends.
    struct Hold {
        std::mutex mutex;
        std::condition_variable released;
        bool held = true;
        void release() {
            std::lock_guard lock(mutex);
            held = false;
            released.notify_all();
        }
    };
    auto hold = std::make_shared<Hold>();
    const std::unique_ptr<Hold, void (*)(Hold*)> letGo(hold.get(), [](Hold* h) { h->release(); });
    operator_->setReplyHandler(120, [hold](const zavrel::test::Form&) {
        std::unique_lock lock(hold->mutex);
        hold->released.wait(lock, [&] { return !hold->held; });
        return std::string(R"({"code":1,"info":[]})");
    });
    ut::typeText(*screen->searchBar()->textField(), "Dan");
    ut::pressReturn(*screen->searchBar()->textField());
    EXPECT_TRUE(ui::ProgressHUD::blocksTouches());

    bobCallsAndIsAnsweredAndEnded(registrar);
    EXPECT_TRUE(waitUntil([] { return !zavrel::engine::NgnAVSession::hasSessions(); }, 20000));
    EXPECT_EQ(ui::ProgressHUD::status(), ui::localized("Searching \n\n Click To Cancel"))
        << "the search is still out";
    EXPECT_TRUE(ui::ProgressHUD::blocksTouches());

    hold->release();
    EXPECT_TRUE(waitUntil([] { return !ui::ProgressHUD::isVisible(); }, 10000));
    EXPECT_TRUE(windowAnswersAClick());
}
