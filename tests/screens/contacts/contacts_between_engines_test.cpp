// The contacts tab between two engines registered at kamailio: this process is 01001, and a second
// engine (this same test program, started as a peer process running ContactsPeer.SecondEngine) is
// 01002. kamailio plays the operator's registrar and presence relay: its REGISTER answer names the
// web API (the fake) and the account's id, an "X-Status" OPTIONS to the realm goes to the other user
// while he is registered, and is answered for him as offline ("255") when he is not. The web-API fake
// serves the operator's directory and keeps the users' friend lists, as scripts/local-operator does.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <mutex>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFriendPresence.h"
#include "engine/services/NgnFriendService.h"
#include "engine/services/NgnPresenceEventArgs.h"
#include "engine/services/NgnPresenceService.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "engine/sip/NgnOptionEventArgs.h"
#include "engine/sip/NgnRegistrationEventArgs.h"
#include "messaging/iZavrelMessageManagerEngineContext.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/contacts/AddContactViewController.h"
#include "screens/contacts/BuddyCells.h"
#include "screens/contacts/BuddyListContact.h"
#include "screens/contacts/EngineContactsHost.h"
#include "tests/engine/services/web_test_util.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/fixtures/operator_directory.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

namespace zavrel::contacts {
namespace {

namespace ut = ui::testing;
using engine::NgnEngine;
using test::PeerProcess;

constexpr const char* kPeerEnv = "ZAVREL_CONTACTS_PEER_PORT";

void startEngineOnce() {
    static const bool started = [] {
        setenv("ZAVREL_KEYCHAIN", "file", 1);
        NgnEngine::initialize();
        return NgnEngine::getInstance()->start();
    }();
    ASSERT_TRUE(started);
}

std::shared_ptr<engine::NgnSipService> sip() {
    return NgnEngine::getInstance()->getSipService();
}
std::shared_ptr<engine::NgnPresenceService> presence() {
    return NgnEngine::getInstance()->getPresenceService();
}

// kamailio as the operator's registrar and presence relay between 01001 and 01002; 01001's REGISTER
// answer names the web API at webBase.
test::PeerOptions operatorKamailio(const std::string& webBase) {
    auto options = test::peers::kamailio();
    std::string& cfg = options.files["kamailio.cfg"];
    const std::string route = "request_route {\n";
    cfg.insert(cfg.find(route) + route.size(),
               "    if (is_method(\"OPTIONS\") && $hdr(X-Status)==\"1\" && $rU==$null) {\n"
               "        if ($fU==\"01001\") { $var(other) = \"01002\"; } else { $var(other) = \"01001\"; }\n"
               "        if (!registered(\"location\", \"sip:$var(other)@127.0.0.1\")) {\n"
               "            append_to_reply(\"X-Status: 1\\r\\n\");\n"
               "            set_reply_body(\"<?xml version=\\\"1.0\\\" encoding=\\\"UTF-8\\\"?><root><e "
               "uid=\\\"$var(other)\\\" status=\\\"255\\\" status_string=\\\"\\\"/></root>\", "
               "\"text/xml\");\n"
               "            sl_send_reply(\"200\", \"OK\"); exit;\n"
               "        }\n"
               "        $rU = $var(other);\n"
               "    }\n"
               "    if (is_method(\"REGISTER\") && $fU==\"01001\") {\n"
               "        append_to_reply(\"X-Web: " +
                   webBase +
                   "\\r\\nX-ID: 01001\\r\\n\");\n"
                   "    }\n");
    return options;
}

class ContactsBetweenEngines : public ::testing::Test {
protected:
    void SetUp() override {
        startEngineOnce();
        ui::setTestMode(true);
        ui::clearAlertLog();
        web_ = std::make_unique<web_test::FakeOperatorSetup>(); // own id 01001
        directory_ = std::make_unique<test::OperatorDirectory>(
            web_->fake(), std::vector<test::DirectoryUser>{{"01001", "Alice Adams", "", "alice"},
                                                           {"01002", "Bob Brown", "bob@example.com", "bob"}});
        std::string error;
        // On 127.0.0.1, which the engine reads as the realm's host (here 127.0.0.1 with kamailio's port,
        // which stays out of the web address).
        webBase_ = web_->fake().base();
        kamailio_ = PeerProcess::start(operatorKamailio(webBase_), &error);
        ASSERT_TRUE(kamailio_) << error;
        sip_test::configureAccount("01001", kamailio_->port());
        ASSERT_TRUE(presence()->start());
        messaging::installEngineMessageContext(*NgnEngine::getInstance(), nullptr);

        host_ = std::make_shared<EngineContactsHost>();
        list_ = std::make_shared<BuddyListContact>(host_);
        list_->setCoalesceSeconds(0.05);
        window_ = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        nav_ = std::make_shared<ui::NavigationController>(list_);
        window_->setRootViewController(nav_);
        window_->makeKeyAndVisible();
        ut::ensureShown(*window_);
        QApplication::processEvents();
    }
    void TearDown() override {
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        for (const auto& sheet : ui::ActionSheet::visibleSheets())
            sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
        test::waitUntil([] { return !ui::ProgressHUD::isVisible(); }, 10000);
        if (bob_) bob_->stop();
        sip()->unRegisterIdentity();
        EXPECT_TRUE(test::waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
        presence()->stop();
        NgnEngine::getInstance()->getFriendService()->DeleteContact("01002");
        if (window_) window_->setRootViewController(nullptr);
        list_.reset();
        nav_.reset();
        window_.reset();
        web_->fake().server().stop(); // before the directory it answers from
        directory_.reset();
        web_.reset();
        QApplication::processEvents();
    }

    // The presence icon of the row whose number line starts with that text, if a row shows it.
    std::optional<std::string> shownIcon(const std::string& number) {
        auto& table = *list_->privateTable();
        for (int s = 0; s < table.numberOfSections(); ++s)
            for (int r = 0; r < table.numberOfRowsInSection(s); ++r) {
                const auto ip = ui::IndexPath::forRow(r, s);
                table.scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Middle, false);
                QApplication::processEvents();
                auto* cell = dynamic_cast<SubCell*>(table.cellForRowAtIndexPath(ip));
                if (cell && cell->numberLabel()->text().rfind(number, 0) == 0) return cell->presenceIcon();
            }
        return std::nullopt;
    }
    ::testing::AssertionResult rowShows(const std::string& number, const std::string& icon) {
        if (test::waitUntil([&] { return shownIcon(number) == std::optional<std::string>(icon); }, 20000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the row of " << number << " shows "
                                             << shownIcon(number).value_or("no row") << ", not " << icon;
    }

    std::unique_ptr<web_test::FakeOperatorSetup> web_;
    std::unique_ptr<test::OperatorDirectory> directory_;
    std::string webBase_;
    std::unique_ptr<PeerProcess> kamailio_;
    std::unique_ptr<PeerProcess> bob_;
    sip_test::SipEvents events_;
    std::shared_ptr<EngineContactsHost> host_;
    std::shared_ptr<BuddyListContact> list_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::NavigationController> nav_;
};

} // namespace

TEST_F(ContactsBetweenEngines, AnAddedFriendGetsTheRequestAndHisPresenceShowsInHisRow) {
    ASSERT_TRUE(sip_test::registerAndWait(events_)) << kamailio_->output();
    // The registration named the web API; the application then syncs the friend list from it (no
    // Bob yet).
    ASSERT_EQ(sip()->getXWebUrl(""), webBase_);
    NgnEngine::getInstance()->registerOK();
    ASSERT_TRUE(test::waitUntil([&] { return !web_->fake().forms(3040).empty(); }, 15000));
    QApplication::processEvents();
    EXPECT_EQ(shownIcon("01002"), std::nullopt);

    bob_ = sip_test::startSecondEngine("ContactsPeer.SecondEngine", kPeerEnv, kamailio_->port());
    ASSERT_TRUE(bob_);

    // "+" → "Add Zavrel Friend": search his number, "Add" into "My Contacts".
    auto add = std::make_shared<AddContactViewController>(host_);
    add->setPageDelaySeconds(0);
    nav_->pushViewController(add, false);
    QApplication::processEvents();
    ut::tap(*add->searchBar()->textField());
    ut::typeText(*add->searchBar()->textField(), "1002");
    ut::pressReturn(*add->searchBar()->textField());
    ASSERT_TRUE(test::waitUntil([&] { return !add->isLoading() && add->records().size() == 1; }, 15000));
    QApplication::processEvents();
    auto* addButton = add->addButtonOfRow(0);
    ASSERT_NE(addButton, nullptr);
    ut::tap(*addButton);
    QApplication::processEvents();
    auto sheets = ui::ActionSheet::visibleSheets();
    ASSERT_EQ(sheets.size(), 1u);
    // The group the person is put in unless another is chosen is ticked.
    EXPECT_EQ(sheets[0]->buttonTitleAtIndex(0), "\u2713 " + ui::localized("My Contacts"));
    ut::tap(*sheets[0]->buttonView(0));
    ASSERT_TRUE(test::waitUntil([&] { return nav_->topViewController() == list_.get(); }, 15000));
    add.reset();

    // The server got the add, and Bob's engine the friend request as a SIP MESSAGE.
    const auto adds = web_->fake().forms(3050);
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].at("contact"), "01002");
    EXPECT_EQ(directory_->friendsOf("01001"),
              (std::vector<std::pair<std::string, std::string>>{{"01002", ""}}));
    EXPECT_TRUE(bob_->waitForOutput("friend request application/cmd+xml", 15000)) << bob_->output();
    EXPECT_TRUE(bob_->waitForOutput(R"(<command cmd="friend" value="invite" mid="01001" />)", 15000))
        << bob_->output();

    // His row: online (he signed in before he was added); busy once he says so, which he does when he
    // sees us away.
    EXPECT_TRUE(rowShows("01002 (bob)", "contact_status_online.png")) << bob_->output();
    presence()->setMyPresence(3, "back soon");
    EXPECT_TRUE(bob_->waitForOutput("peer busy", 15000)) << bob_->output();
    EXPECT_TRUE(rowShows("01002 (bob)", "contact_status_busy.png")) << bob_->output();

    // He signs out: the next status query (every five minutes; run now) finds him offline.
    ASSERT_TRUE(bob_->waitForOutput("peer signed out", 20000)) << bob_->output();
    presence()->queryAllContactsPresence();
    EXPECT_TRUE(rowShows("01002 (bob)", "contact_status_invisible.png")) << kamailio_->output();
    EXPECT_TRUE(events_.allOnMainThread());
}

// The second engine of the test above; it runs only when started by it.
TEST(ContactsPeer, SecondEngine) {
    const char* port = std::getenv(kPeerEnv);
    if (!port) GTEST_SKIP() << "runs only as 01002, started by ContactsBetweenEngines";
    startEngineOnce();
    sip_test::configureAccount("01002", std::atoi(port));
    ASSERT_TRUE(presence()->start());

    auto& center = foundation::NotificationCenter::defaultCenter();
    bool requested = false;
    center.addObserver(&requested, engine::kNgnMessagingEventArgs_Name,
                       [&](const foundation::Notification& n) {
                           auto args = n.objectAs<engine::NgnMessagingEventArgs>();
                           if (!args || args->eventType() != engine::MESSAGING_EVENT_INCOMING) return;
                           std::string body(args->payload().begin(), args->payload().end());
                           for (auto& c : body)
                               if (c == '\r' || c == '\n') c = ' ';
                           std::cout << "friend request " << args->getExtraStringWithKey("contentType") << " "
                                     << body << std::endl;
                           requested = true;
                       });
    bool peerAway = false;
    center.addObserver(&peerAway, engine::kNgnPresenceEventArgs_Name, [&](const foundation::Notification& n) {
        auto args = n.objectAs<engine::NgnPresenceEventArgs>();
        if (args && args->presence() && args->presence()->user() == "01001" &&
            args->presence()->presenceStatus() == 3)
            peerAway = true;
    });
    // A status is out once its OPTIONS is answered.
    int answered = 0;
    center.addObserver(&answered, engine::kNgnOptionEventArgs_Name, [&](const foundation::Notification& n) {
        auto args = n.objectAs<engine::NgnOptionEventArgs>();
        if (args && !args->input()) ++answered;
    });

    ASSERT_EQ(sip()->registerIdentity(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return sip()->isRegistered() && answered > 0; }, 15000));
    std::cout << "peer registered" << std::endl;

    ASSERT_TRUE(test::waitUntil([&] { return requested; }, 60000));
    ASSERT_TRUE(test::waitUntil([&] { return peerAway; }, 60000));
    const int before = answered;
    presence()->setMyPresence(2, "in a meeting");
    ASSERT_TRUE(test::waitUntil([&] { return answered > before; }, 15000));
    std::cout << "peer busy" << std::endl;

    // Signed out at once: 01001 keeps the busy status until its next query.
    sip()->unRegisterIdentity();
    ASSERT_TRUE(test::waitUntil([] { return !sip()->isRegistered(); }, 15000));
    std::cout << "peer signed out" << std::endl;
    test::waitUntil([] { return false; }, 60000);
    center.removeObserver(&requested);
    center.removeObserver(&answered);
    center.removeObserver(&peerAway);
}

} // namespace zavrel::contacts
