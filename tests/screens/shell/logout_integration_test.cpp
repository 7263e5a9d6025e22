// Logout from the settings tab while registered at a real registrar (kamailio with digest
// authentication): the registration ends, automatic login is off, the presence goes offline.
#include <QApplication>
#include <gtest/gtest.h>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnPresenceService.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnRegistrationEventArgs.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/shell/SettingsView.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

using namespace zavrel::engine;
using zavrel::test::PeerProcess;

// Runs the whole path once: a fresh registrar, a registration as alice, a tap on the logout
// header, then a wait for the stack's own event before the settings are read.
TEST(SettingsLogout, EndsARealRegistration) {
    ui::setTestMode(true);
    NgnEngine::initialize();
    auto engine = NgnEngine::getInstance();
    ASSERT_TRUE(engine->start());
    std::string error;
    auto kamailio = PeerProcess::start(zavrel::test::peers::kamailioWithDigestAuth(), &error);
    ASSERT_TRUE(kamailio) << error;
    engine->setProfile("alice@127.0.0.1");
    sip_test::configureAccount("alice", kamailio->port());
    auto config = engine->getConfigurationService();
    sip_test::SipEvents events;
    ASSERT_TRUE(sip_test::registerAndWait(events)) << kamailio->output();
    // Switched on first, so that finding it off at the end shows the logout did it.
    config->setBoolWithKey("AutoLogin", true);

    int chatLogouts = 0;
    zavrel::screens::SettingsHost host;
    // Stands in for the chat service's logout and counts the calls; one tap must give exactly one.
    host.xmppLogout = [&] { ++chatLogouts; };
    auto settings = std::make_shared<zavrel::screens::SettingsView>(host);
    auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    window->setRootViewController(std::make_shared<ui::NavigationController>(settings));
    window->makeKeyAndVisible();
    ui::testing::ensureShown(*window);
    ui::TableView& table = *settings->tableView();
    // The header of section 4 is brought into view and events are run before its view is fetched.
    // Its first subview is what gets tapped, so a missing or empty header stops the test here.
    table.scrollRectToVisible(table.rectForHeaderInSection(4), false);
    QApplication::processEvents();
    ui::View* header = table.headerViewForSection(4);
    ASSERT_TRUE(header && !header->subviews().empty());
    ui::testing::tap(*header->subviews().front());

    // The stack stops off the main thread: the screen stays live while the registrar answers.
    auto unregistered = events.waitFor<NgnRegistrationEventArgs>(
        kNgnRegistrationEventArgs_Name, [](const auto& e) { return e.eventType() == UNREGISTRATION_OK; });
    ASSERT_TRUE(unregistered) << kamailio->output();
    // Polled, not read once, because the event and the service's own state need not change at the
    // same moment.
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return !engine->getSipService()->isRegistered(); }));
    EXPECT_EQ(chatLogouts, 1);
    EXPECT_FALSE(config->getBoolWithKey("AutoLogin"));
    EXPECT_EQ(engine->getPresenceService()->getMyPresence(), 0);
    // The account stays for the login screen.
    EXPECT_EQ(config->getStringWithKey("IDENTITY_IMPI"), "alice");
    EXPECT_EQ(config->getStringWithKey("IDENTITY_PASSWORD"), "secret");
    // Takes the settings screen off the window, then holds the test open until the sip registries
    // are empty, so its calls leave nothing there for a later test.
    window->setRootViewController(nullptr);
    EXPECT_TRUE(zavrel::test::waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
}
