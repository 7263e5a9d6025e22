// The dialer over the engine against real peers: kamailio as registrar and baresip registered as 1002.
// The keypad is tapped as a person does; the call pages, the recents page, the Keypad badge and the
// favourites are read back.
#include <QApplication>
#include <gtest/gtest.h>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFavorite.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnStorageService.h"
#include "engine/sip/NgnAVSession.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/AudioCallViewController.h"
#include "screens/call/CallEventRouter.h"
#include "screens/call/ConferencePageViewManager.h"
#include "screens/call/EngineCallHost.h"
#include "screens/dialer/EngineDialerHost.h"
#include "screens/dialer/EngineFavoritesHost.h"
#include "screens/dialer/FavoritesViewController.h"
#include "screens/dialer/KeypadBadge.h"
#include "screens/dialer/NumpadViewController.h"
#include "screens/dialer/RecentCell.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/platform/ui/picture_checks.h"
#include "tests/support/peers.h"

namespace {

using namespace zavrel::engine;
using namespace zavrel::call;
using namespace zavrel::dialer;
using zavrel::test::PeerProcess;
namespace peers = zavrel::test::peers;
namespace ut = ui::testing;

// Drives the dialer through real SIP calls and reads the outcome from its screens. The fixture
// starts the registrar, registers the engine and then baresip, and puts the dialer into a tab bar
// with its badge. Call states, history entries and badge changes arrive some time after the tap or
// command that causes them, so the tests poll with a time limit before they read a label or a row.
// Calls go both ways: keypad and favourites call baresip, and baresip's control port lets it call
// the engine.
bool waitText(const ui::Label& label, const std::string& text, int ms = 15000) {
    return uitest::waitFor([&] { return label.text() == text; }, ms);
}

// Each test gets its own peers, window and dialer, while the engine, the call page manager and the
// shared call host are process-wide. SetUp and TearDown therefore have to bring those back to a
// known state, or one test's calls and pages would show up in the next.
class DialerWithPeers : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setTestMode(true);
        ui::Application::sharedApplication().setApplicationState(ui::ApplicationState::Active);
        // The call host and the empty page manager are in place before the router exists and
        // before the engine registers, so an incoming call finds both ready.
        CallHost::setShared(std::make_shared<EngineCallHost>());
        ConferencePageViewManager::shareInstance().reset();
        zavrel::screens::CallEventRouter::Hooks hooks;
        // Asks the engine at the time of the call, so the router sees the current registration and
        // not the one at set-up.
        hooks.isRegistered = [] { return NgnEngine::getInstance()->getSipService()->isRegistered(); };
        router_ = std::make_unique<zavrel::screens::CallEventRouter>(hooks);
        sip_test::startHistory();

        std::string error;
        // The registrar comes first because its port goes into the domain, the engine's account
        // and baresip's account.
        kamailio_ = PeerProcess::start(peers::kamailio(), &error);
        ASSERT_TRUE(kamailio_) << error;
        domain_ = "127.0.0.1:" + std::to_string(kamailio_->port());
        sip_test::configureAccount("1001", kamailio_->port());
        ASSERT_TRUE(
            sip_test::useFileAudio(1000, sip_test::homeFile("in.wav"), sip_test::homeFile("out.wav")));
        ASSERT_TRUE(sip_test::registerAndWait(events_)) << kamailio_->output();
        // baresip as 1002, answering by itself unless told otherwise.
        auto b = peers::baresip("1002");
        // The accounts file is replaced as a whole, while the config below is appended to, which
        // keeps the settings that peers::baresip has already put there.
        b.files["accounts"] = "<sip:1002@" + domain_ + ">;auth_pass=secret;regint=300;answermode=auto\n";
        b.files["config"] += "ausrc_srate 48000\nauplay_srate 48000\nausrc_channels 2\nauplay_channels 2\n";
        baresip_ = PeerProcess::start(b, &error);
        ASSERT_TRUE(baresip_) << error;
        // Waits until baresip reports an accepted request. Without this a test could dial 1002
        // before the registrar knows where to reach it.
        ASSERT_TRUE(baresip_->waitForOutput("200 OK", 15000)) << baresip_->output();

        window_ = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        host_ = std::make_shared<EngineDialerHost>();
        dialer_ = std::make_shared<NumpadViewController>(host_);
        nav_ = std::make_shared<ui::NavigationController>(dialer_);
        auto other = std::make_shared<ui::ViewController>();
        tabs_ = std::make_shared<ui::TabBarController>();
        // The dialer's navigation controller is second, so index 1 is the Keypad tab and index 0
        // is the neutral tab that tests use to be elsewhere.
        tabs_->setViewControllers({other, nav_});
        // The Keypad badge as the application keeps it.
        auto history = NgnEngine::getInstance()->getHistoryService();
        // The setter reaches nav_ through this, so the badge must be gone before nav_ is released;
        // TearDown resets it first.
        badge_ = std::make_unique<KeypadBadge>(
            [history] { return history->getUnSeenCount(kCallMediaMask); },
            [this](const std::string& v) { nav_->tabBarItem().setBadgeValue(v); });
        badge_->update();
        tabs_->setSelectedIndex(1);
        window_->setRootViewController(tabs_);
        window_->makeKeyAndVisible();
        ut::ensureShown(*window_);
    }
    // Runs even when an ASSERT in SetUp has failed, hence the checks on baresip_ and window_,
    // which may not exist yet. Peer and calls are ended first, then the screens go, and the engine
    // unregisters last.
    void TearDown() override {
        if (baresip_) baresip_->stop();
        NgnAVSession::hangupAll();
        ConferencePageViewManager::shareInstance().reset();
        ui::ProgressHUD::dismissAll();
        badge_.reset();
        if (window_) window_->setRootViewController(nullptr);
        tabs_.reset();
        nav_.reset();
        dialer_.reset();
        window_.reset();
        router_.reset();
        NgnEngine::getInstance()->getSipService()->unRegisterIdentity();
        // Ended sessions are released with a delay. The shared call host stays set until the
        // registries are empty, or the ten seconds are over.
        EXPECT_TRUE(uitest::waitFor([] { return sip_test::registriesEmpty(); }, 10000));
        CallHost::setShared(nullptr);
    }
    bool bob(const std::string& command, const std::string& params = "") {
        return peers::baresipCommand(baresip_->port("ctrl"), command, params);
    }
    // Polls for up to 15 seconds and returns what the last poll found, which may be null, so
    // callers assert the result. The shared pointer keeps the page alive after it has left the
    // screen, and tests can still ask it isOnScreen.
    std::shared_ptr<ConferencePageView> waitPage() {
        std::shared_ptr<ConferencePageView> page;
        uitest::waitFor(
            [&] {
                page = ConferencePageViewManager::getActiveConferencePageView();
                return page && page->isOnScreen();
            },
            15000);
        return page;
    }
    // Takes digits alone: a digit's key tag is its value, so '7' - '0' gives key 7.
    void typeKeys(const std::string& keys) {
        for (char c : keys)
            ut::tap(*dialer_->key(c - '0'));
    }
    // Null while the table has no such row or the cell is of another type. The pointer is not
    // owned, and the tests fetch the cell anew for each check instead of keeping it across table
    // updates.
    RecentCell* recentCell(int row) {
        return dynamic_cast<RecentCell*>(
            dialer_->recentsView()->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, row}));
    }

    std::unique_ptr<zavrel::screens::CallEventRouter> router_;
    // Members are destroyed in reverse order, so baresip_ goes before the registrar it is
    // registered with.
    std::unique_ptr<PeerProcess> kamailio_, baresip_;
    std::string domain_;
    sip_test::SipEvents events_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<EngineDialerHost> host_;
    std::shared_ptr<NumpadViewController> dialer_;
    std::shared_ptr<ui::NavigationController> nav_;
    std::shared_ptr<ui::TabBarController> tabs_;
    std::unique_ptr<KeypadBadge> badge_;
};

TEST_F(DialerWithPeers, DialBaresipFromTheKeypadAndHangUp) {
    EXPECT_TRUE(dialer_->loginStatus()->isOn());
    EXPECT_EQ(dialer_->labelStatus()->text(), "1001");
    typeKeys("1002");
    EXPECT_EQ(dialer_->labelNumber()->text(), "1002");
    ut::tap(*dialer_->key(kKeyAudioCall));
    auto page = waitPage();
    ASSERT_TRUE(page) << baresip_->output();
    auto& audio = page->audioCallController();
    // The field is read after the call is established, since it is emptied by a started call and
    // not by the tap itself.
    ASSERT_TRUE(waitText(audio.labelStatus(), "In Call")) << baresip_->output();
    EXPECT_EQ(dialer_->labelNumber()->text(), "") << "the call started: the field is empty";
    ut::tap(audio.buttonHangup());
    EXPECT_TRUE(uitest::waitFor([&] { return !page->isOnScreen(); }, 10000));
    // The call is on the recents page, outgoing.
    ut::tap(*dialer_->btnRecent());
    ASSERT_TRUE(uitest::waitFor([&] { return recentCell(0) != nullptr; }, 5000));
    EXPECT_EQ(recentCell(0)->scrollLabel()->text(), "1002 (1)");
    EXPECT_EQ(recentCell(0)->iconName(), "call_outgoing");
}

TEST_F(DialerWithPeers, AnUnansweredCallFromBaresipIsARedMissedRowAndABadgeUntilTheRecentsPageIsLeft) {
    // Away from the Keypad tab, so that the missed call stays unseen and entering the tab later
    // has something to react to.
    tabs_->setSelectedIndex(0);
    ASSERT_TRUE(bob("dial", "sip:1001@" + domain_));
    auto page = waitPage();
    ASSERT_TRUE(page) << baresip_->output();
    EXPECT_TRUE(waitText(page->audioCallController().labelStatus(), "Incoming call..."));
    // The caller gives up before anyone answers, which is what makes the call a missed one.
    ASSERT_TRUE(bob("hangup"));
    EXPECT_TRUE(uitest::waitFor([&] { return !page->isOnScreen(); }, 10000));
    ASSERT_TRUE(uitest::waitFor([&] { return nav_->tabBarItem().badgeValue() == "1"; }, 10000));

    // Entering the Keypad tab opens the recents page on the red missed row.
    tabs_->setSelectedIndex(1);
    QApplication::processEvents();
    EXPECT_EQ(dialer_->pageController()->currentPage(), 1);
    ASSERT_TRUE(uitest::waitFor([&] { return recentCell(0) != nullptr; }, 5000));
    EXPECT_EQ(recentCell(0)->scrollLabel()->text(), "1002 (1)");
    EXPECT_EQ(recentCell(0)->iconName(), "missed_call");
    EXPECT_EQ(recentCell(0)->scrollLabel()->mainLabel()->textColor(), ui::Color::red());
    EXPECT_EQ(nav_->tabBarItem().badgeValue(), "1") << "seen only once the page is left";
    ut::tap(*dialer_->backNumpadBtn());
    // The drag covers 230 points to the right, more than half of the 320 point page. The badge is
    // expected to be empty after the tap and this drag together.
    ut::drag(*dialer_->view(), {20, 16}, {250, 16});
    EXPECT_TRUE(uitest::waitFor([&] { return nav_->tabBarItem().badgeValue().empty(); }, 5000));
    // The badge is just a text, so the history itself is asked too: its calls must be marked as
    // seen.
    EXPECT_EQ(NgnEngine::getInstance()->getHistoryService()->getUnSeenCount(kCallMediaMask), 0u);
}

TEST_F(DialerWithPeers, AFavouriteCallsBaresipWithOneTap) {
    auto storage = NgnEngine::getInstance()->getStorageService();
    // Favourites left by a test that stopped at an ASSERT would break the check for the empty
    // page, as the clearing at the end is then skipped.
    storage->clearFavorites();
    auto favorites =
        std::make_shared<FavoritesViewController>(std::make_shared<EngineFavoritesHost>(nullptr));
    nav_->pushViewController(favorites, false);
    QApplication::processEvents();
    EXPECT_FALSE(favorites->viewNoFavorites()->isHidden());
    // Added while the list is already on screen: the controller has to follow the storage by
    // itself, as nothing here reloads it.
    ASSERT_TRUE(storage->addFavorite(std::make_shared<NgnFavorite>("1002", 1)));
    ASSERT_TRUE(uitest::waitFor([&] { return favorites->favorites().size() == 1; }, 5000));
    auto& table = *favorites->tableView();
    ut::tap(table, table.rectForRowAtIndexPath(ui::IndexPath{0, 0}).center());
    auto page = waitPage();
    ASSERT_TRUE(page) << baresip_->output();
    ASSERT_TRUE(waitText(page->audioCallController().labelStatus(), "In Call")) << baresip_->output();
    ut::tap(page->audioCallController().buttonHangup());
    EXPECT_TRUE(uitest::waitFor([&] { return !page->isOnScreen(); }, 10000));
    storage->clearFavorites();
}

} // namespace
