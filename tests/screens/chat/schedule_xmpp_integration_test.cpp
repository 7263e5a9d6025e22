// Schedules live at the service: a client schedules a text, a photo and a third message for Bob and
// is killed with SIGKILL; the client started again lists all three with time and receiver, the
// person swipes the third away, and Bob's engine gets the text and the photo once each at their time
// and never the third.
#include <gtest/gtest.h>

#include <QApplication>
#include <csignal>
#include <ctime>
#include <iostream>
#include <sys/wait.h>
#include <unistd.h>

#include "messaging/XMPPMessageManager.h"
#include "messaging/XMPPService.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "screens/chat/EngineScheduleHost.h"
#include "screens/chat/ManageScheduleViewController.h"
#include "tests/fixtures/xmpp_operator.h"
#include "tests/messaging/xmpp_engine.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/time_zone_scope.h"
#include "tests/support/wait_until.h"

using namespace zavrel;
using zavrel::test::XmppEngine;
namespace chat = zavrel::screens::chat;

namespace {

constexpr int kScheduleWait = 15000;
constexpr const char* kPortVariable = "ZAVREL_SCHEDULE_CLIENT_PORT";
constexpr const char* kAtVariable = "ZAVREL_SCHEDULE_CLIENT_AT";

std::string bodyOf(const engine::NgnMessagingEventArgs& e) {
    return std::string(e.payload().begin(), e.payload().end());
}

} // namespace

// The client that is killed: run only as the child process of the test below.
TEST(ScheduleClientProcess, SchedulesForBobThenWaitsToBeKilled) {
    const char* port = std::getenv(kPortVariable);
    const char* at = std::getenv(kAtVariable);
    if (!port || !at) GTEST_SKIP() << "the client process of ScheduleOverXmpp";
    XmppEngine alice("schedule_client");
    alice.login(std::atoi(port), "1001");
    ASSERT_TRUE(test::waitUntil([&] { return alice.xmpp.connected(); }, kScheduleWait));
    const double when = std::atof(at);
    struct Scheduled {
        const char* text;
        const char* url;
        const char* type;
    } messages[] = {
        {"see you at five", "", ""}, {"", "http://127.0.0.1:9/beach.png", "photo"}, {"never mind", "", ""}};
    for (size_t i = 0; i < 3; ++i) {
        // As any client of the service schedules: the stanza goes to the service with its time.
        auto stanza = messaging::XMPPMessageManager::packedMessage(
            messages[i].text, messages[i].url, messages[i].type, false, "1002@sip",
            "client-" + std::to_string(i), "", when + double(i));
        ASSERT_TRUE(alice.xmpp.sendElement(*stanza));
    }
    std::cout << "SCHEDULED" << std::endl;
    // Killed from here on; not for ever, should the parent be gone.
    test::processEventsFor(120000);
    FAIL() << "not killed";
}

class ScheduleOverXmpp : public uitest::UiTest {};

TEST_F(ScheduleOverXmpp, SchedulesSurviveAKilledClientAndReachTheReceiverOnceAtTheirTime) {
    zavrel::test::TimeZoneScope utc("UTC");
    std::string error;
    auto server = test::fixtures::startXmppOperator({"1001", "1002"}, &error);
    ASSERT_TRUE(server) << error;
    XmppEngine bob("schedule_bob");
    bob.login(server->port(), "1002");
    ASSERT_TRUE(test::waitUntil([&] { return bob.xmpp.connected(); }, kScheduleWait));

    // The client schedules and is killed.
    const double at = double(std::time(nullptr) + 14);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv(kPortVariable, std::to_string(server->port()).c_str(), 1);
        ::setenv(kAtVariable, std::to_string(int64_t(at)).c_str(), 1);
        ::execl("/proc/self/exe", "schedule_client", "--gtest_filter=ScheduleClientProcess.*", nullptr);
        ::_exit(127);
    }
    bool scheduled = true;
    for (int i = 0; i < 3; ++i)
        scheduled = scheduled && test::fixtures::waitForOperatorLine(
                                     *server, "for 1001@sip at " + std::to_string(int64_t(at + i) * 1000000),
                                     kScheduleWait);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(scheduled) << "the client did not schedule all three";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // Started again, the client lists the three with their times and receiver.
    XmppEngine alice("schedule_restarted");
    chat::EngineScheduleHost host(alice.xmpp, alice.center, [](const std::string& party) {
        return party == "1002" ? std::optional<chat::ScheduleReceiver>(chat::ScheduleReceiver{"Bob", ""})
                               : std::nullopt;
    });
    alice.onManagerNote = [&host](const std::string& name, foundation::ObjectPtr object) {
        host.notify({name, std::move(object), {}});
    };
    alice.login(server->port(), "1001");
    ASSERT_TRUE(test::waitUntil([&] { return alice.xmpp.connected(); }, kScheduleWait));
    auto screen = std::make_shared<chat::ManageScheduleViewController>(host);
    auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    window->setRootViewController(std::make_shared<ui::NavigationController>(screen));
    window->makeKeyAndVisible();
    ut::ensureShown(*window);
    ASSERT_TRUE(test::waitUntil([&] { return screen->listScheduleAvaible().size() == 3; }, kScheduleWait));
    ui::TableView& table = *screen->schTable();
    std::vector<std::string> titles, details;
    int never = -1;
    for (int row = 0; row < 3; ++row) {
        ui::TableViewCell* cell = table.cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0));
        ASSERT_NE(cell, nullptr);
        titles.push_back(cell->textLabel()->text());
        details.push_back(cell->detailTextLabel()->text());
        if (titles.back() == "never mind") never = row;
    }
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "see you at five"), 1);
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Photo"), 1);
    ASSERT_GE(never, 0);
    char first[32];
    const std::time_t t = std::time_t(at);
    std::strftime(first, sizeof first, "%y/%m/%d %H:%M", std::gmtime(&t));
    for (const std::string& detail : details)
        EXPECT_EQ(detail.substr(detail.find('\n')), "\nto:Bob") << detail;
    EXPECT_EQ(details[0].substr(0, details[0].find('\n')).substr(0, 9), std::string(first).substr(0, 9));

    // The third is swiped away before its time.
    const std::string neverId = screen->listScheduleAvaible()[size_t(never)].id;
    ui::TableViewCell* row = table.cellForRowAtIndexPath(ui::IndexPath::forRow(never, 0));
    ut::drag(*row, ui::Point{280, 30}, ui::Point{120, 32});
    ASSERT_TRUE(row->showingDeleteConfirmation());
    ut::tap(*row->deleteConfirmationButton());
    EXPECT_TRUE(test::fixtures::waitForOperatorLine(
        *server, "zavrel schedule delete " + neverId + " by 1001@sip", kScheduleWait));
    ASSERT_LT(double(std::time(nullptr)), at) << "the swipe came after the third's time";

    // At their time Bob's engine gets the text and the photo, once each, and never the third.
    const int late = int((at + 2 - double(std::time(nullptr))) * 1000) + kScheduleWait;
    ASSERT_TRUE(test::waitUntil([&] { return !bob.chats.empty(); }, late));
    const double firstSeen = double(std::time(nullptr));
    EXPECT_GE(firstSeen, at - 1) << "delivered before its time";
    ASSERT_TRUE(test::waitUntil([&] { return bob.chats.size() >= 2; }, late)) << bob.chats.size();
    ASSERT_TRUE(test::fixtures::waitForOperatorLine(*server, "zavrel schedule dropped " + neverId, late));
    test::processEventsFor(500);
    ASSERT_EQ(bob.chats.size(), 2u);
    std::vector<std::string> bodies{bodyOf(*bob.chats[0]), bodyOf(*bob.chats[1])};
    std::sort(bodies.begin(), bodies.end());
    EXPECT_NE(bodies[0].find("<img src=\"http://127.0.0.1:9/beach.png\""), std::string::npos) << bodies[0];
    EXPECT_EQ(bodies[1], "see you at five");
    window.reset();
    screen.reset();
}
