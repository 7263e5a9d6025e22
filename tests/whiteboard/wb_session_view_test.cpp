// The session's effects on a bare host view as a person meets them: the "Connecting whiteboard..."
// mask that takes every touch, the group request's alerts, and the Invite alert typed into and
// submitted; snapshots at 2x compared with reviewed references.
#include <QApplication>
#include <gtest/gtest.h>

#include "engine/services/DataApp.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Control.h"
#include "platform/ui/TextInput.h"
#include "tests/fixtures/whiteboard_relay.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"
#include "tests/whiteboard/recording_target.h"
#include "whiteboard/screens/WbSessionViewHost.h"

using namespace zavrel::whiteboard;
using zavrel::test::waitUntil;
using zavrel::test::WhiteboardRelay;
using zavrel::test::WhiteboardRelayGroupReply;
using zavrel::test::WhiteboardRelayHandshake;
using zavrel::test::WhiteboardRelayOptions;

namespace wb_session_view_test {

constexpr const char* kReferences = "tests/whiteboard/references";

// Each test starts with a bare shown view and a host on it, but no session: a session needs the
// port of a relay, which a test sets up first. Relays are locals of the test body, so a session
// still there at the end outlives its relay and is taken down in TearDown.
class SessionView : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setTestMode(true);
        // The whiteboard screen is landscape: a bare view of its size stands for it.
        screen = std::make_shared<ui::View>(ui::Rect(0, 0, 480, 320));
        screen->setBackgroundColor(ui::Color::white());
        ut::ensureShown(*screen);
        host = std::make_unique<WbSessionViewHost>(*screen);
    }
    void TearDown() override {
        // The session was built with a bare pointer to the host, so it is detached before the host
        // is destroyed. A test may already have reset the session, hence the check.
        if (session) session->detachHost();
        // The list of visible alerts is not tied to one host, so an alert left up would be counted
        // by a later test that expects exactly one.
        for (const auto& a : ui::AlertView::visibleAlerts())
            a->dismissWithClickedButtonIndex(0, false);
        // Taken down in the reverse of the order they were made: the session points at the host,
        // and the host was built on the screen.
        session.reset();
        host.reset();
        screen.reset();
        QApplication::processEvents();
    }
    // The group, its password and the outer host given here come back in the invitation text that
    // the invite test expects, and "alice" is the name that test types to invite oneself. The
    // two-second reply wait keeps a silent relay from holding a test up for long.
    void startSession(const WhiteboardRelay& relay) {
        WbSessionConfig c;
        c.server = "127.0.0.1";
        c.port = relay.port();
        c.group = "g1";
        c.groupPass = "gpw";
        c.exHost = "relay.example.com";
        c.user = c.identity = "alice";
        c.webBase = relay.webBase();
        c.replyWaitSeconds = 2;
        session = std::make_unique<WhiteBoardSession>(c, target, host.get());
    }
    // Must stay a void function for ASSERT_TRUE to compile in it. A failed assertion ends only
    // this helper, and the calling test goes on. The temporary folder is made once and shared by
    // all calls, so each name must be different or one picture overwrites another.
    static void expectSnapshot(const ui::View& view, const std::string& name) {
        static const std::string dir = zavrel::test::makeTempDir("wb-session-snapshots");
        // Events still queued are handled first, so that the picture shows the view as it stands
        // after them.
        QApplication::processEvents();
        const std::string path = dir + "/" + name + "@2x.png";
        ASSERT_TRUE(ui::snapshot(view, path, 2));
        EXPECT_TRUE(zavrel::test::matchesReference(path, name, kReferences));
    }

    std::shared_ptr<ui::View> screen;
    std::unique_ptr<WbSessionViewHost> host;
    wbtest::RecordingTarget target;
    std::unique_ptr<WhiteBoardSession> session;
};

TEST_F(SessionView, ConnectingMaskTakesEveryTouchUntilTheJoinGivesUp) {
    int taps = 0;
    auto button = std::make_shared<ui::Button>(ui::ButtonType::RoundedRect);
    button->setTitle("Connect");
    button->setFrame(ui::Rect(20, 20, 130, 35));
    button->addTarget([&] { ++taps; }, ui::TouchUpInside);
    // The button goes in before the session shows its mask, so it is an ordinary part of the
    // screen that the mask has to cover.
    screen->addSubview(button);
    bool closed = false;
    host->onReturnToCall = [&] { closed = true; };

    WhiteboardRelayOptions o;
    o.handshake = WhiteboardRelayHandshake::Silent; // the join hangs at the handshake
    WhiteboardRelay relay(o);
    ASSERT_TRUE(relay.ok());
    startSession(relay);
    session->appear();
    // The mask is waited for rather than expected at once, as appear() may return before it is up.
    ASSERT_TRUE(waitUntil([&] { return host->progressShown(); }));
    EXPECT_EQ(host->progressText(), "Connecting whiteboard...");
    // The mask has to match the whole bounds, 480 by 320, because any strip left bare would still
    // take touches.
    EXPECT_EQ(host->progressMask()->frame(), screen->bounds());
    ut::tap(*button);
    QApplication::processEvents();
    EXPECT_EQ(taps, 0); // under the mask
    expectSnapshot(*screen, "wb_connecting");

    // Called directly, so the test need not sit through the real time limit.
    session->trackTimeOut(); // the give-up: the mask goes and the screen closes
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_FALSE(host->progressShown());
    // Not without a word, and the word stays when the screen has gone.
    session->detachHost();
    host.reset();
    QApplication::processEvents();
    // Asked of AlertView itself, since the host that could have named its alert is gone by now.
    const auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Alert");
    EXPECT_EQ(alerts[0]->message(), "Can't connect to server");
    EXPECT_TRUE(ut::answerAlert("OK"));
    // The same tap that did nothing before now counts, which shows that the earlier zero came from
    // the mask and not from a button that never worked.
    ut::tap(*button);
    EXPECT_EQ(taps, 1);
}

TEST_F(SessionView, GroupRequestFailuresShowTheirAlerts) {
    struct Row {
        WhiteboardRelayGroupReply reply;
        const char* message;
        const char* snapshot;
    } rows[] = {
        {WhiteboardRelayGroupReply::Short, "Can't create group! Please check corect server.",
         "wb_alert_create_group"},
        {WhiteboardRelayGroupReply::NoHost, "Can't connect to server", "wb_alert_connect_server"},
    };
    // Each row gets its own relay and session, so the alert found belongs to that row's reply and
    // not to the one before.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        WhiteboardRelayOptions o;
        o.groupReply = row.reply;
        WhiteboardRelay relay(o);
        startSession(relay);
        // The group request goes to the relay's HTTP port, which is asked for separately from the
        // port the session was configured with.
        session->clientRequestOpenGroup("127.0.0.1:" + std::to_string(relay.http().port()));
        ASSERT_TRUE(waitUntil([&] { return host->shownAlert() != nullptr; }));
        auto alert = host->shownAlert();
        EXPECT_EQ(alert->title(), "Alert");
        EXPECT_EQ(alert->message(), row.message);
        // An assertion that stops the test, because the lines below reach for button 0.
        ASSERT_EQ(alert->numberOfButtons(), 1);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
        expectSnapshot(*alert->boxView(), row.snapshot);
        ut::tap(*alert->buttonView(0));
        EXPECT_FALSE(alert->isVisible());
        // Detached and destroyed inside the loop, before this row's relay goes out of scope and
        // before the next startSession replaces the pointer.
        session->detachHost();
        session.reset();
    }
}

TEST_F(SessionView, TheInviteAlertSendsWhatIsTypedIntoIt) {
    // DataApp is a shared instance, so this name would reach beyond the test; the logout on the
    // last line is its counterpart.
    zavrel::engine::DataApp::getInstance().getUsername("alice");
    WhiteboardRelay relay;
    startSession(relay);
    std::vector<std::string> sent;
    bool accept = true;
    // Records the recipient and the text as one string, "bob|<?xml...", and answers with the
    // current value of accept. Both variables are captured by reference, so each row can change
    // them without a new messenger.
    const WbMessenger messenger = [&](const std::string& text, const std::string& to) {
        sent.push_back(to + "|" + text);
        return accept;
    };
    const std::string invitation = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n <conference "
                                   "value=\"127.0.0.1," +
                                   std::to_string(relay.port()) + ",g1,gpw,relay.example.com\"/>";
    struct Row {
        const char* typed;
        const char* button;
        // What the messenger answers. It matters only in rows where something is sent: false in
        // the last one brings up the second alert.
        bool accept;
        std::vector<std::string> sent;
        const char* alert; // shown afterwards
    } rows[] = {
        {"bob", "Submit", true, {"bob|" + invitation}, ""},
        {"carol", "Cancel", true, {}, ""},
        {"alice", "Submit", true, {}, ""}, // oneself: nothing
        {"dave", "Submit", false, {"dave|" + invitation}, "The invitation could not be sent."},
    };
    bool first = true;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        sent.clear();
        accept = row.accept;
        host->invite(*session, messenger);
        auto alert = host->shownAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "Invite");
        ui::TextField* field = alert->textFieldAtIndex(0);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->tag(), WbSessionViewHost::kInviteFieldTag);
        EXPECT_EQ(field->placeholder(), "Zavrel id:");
        EXPECT_EQ(alert->buttonTitleAtIndex(0), "Cancel");
        EXPECT_EQ(alert->buttonTitleAtIndex(1), "Submit");
        // Pictures are taken in the first row only, before and after typing "bob", since the
        // references hold that one name.
        if (first) expectSnapshot(*alert->boxView(), "wb_invite_alert");
        ut::typeText(*field, row.typed);
        if (first) expectSnapshot(*alert->boxView(), "wb_invite_alert_typed");
        first = false;
        EXPECT_TRUE(ut::answerAlert(row.button));
        EXPECT_FALSE(alert->isVisible());
        EXPECT_EQ(sent, row.sent);
        // A refused invitation opens a new alert, also titled "Invite", so its message is what
        // tells it from the one just answered.
        if (*row.alert) {
            ASSERT_TRUE(waitUntil([&] { return host->shownAlert() != nullptr; }));
            EXPECT_EQ(host->shownAlert()->title(), "Invite");
            EXPECT_EQ(host->shownAlert()->message(), row.alert);
        } else {
            // There is no event to wait for when nothing should happen, so the queue is run once
            // before looking.
            QApplication::processEvents();
            EXPECT_EQ(host->shownAlert(), nullptr);
        }
    }
    // The alert of a host that has gone sends nothing.
    sent.clear();
    host->invite(*session, messenger);
    // Holding the pointer here lets the alert be questioned after the host has been destroyed.
    auto orphan = host->shownAlert();
    ASSERT_TRUE(orphan);
    ut::typeText(*orphan->textFieldAtIndex(0), "erin");
    session->detachHost();
    host.reset();
    EXPECT_FALSE(orphan->isVisible());
    EXPECT_TRUE(sent.empty());
    zavrel::engine::DataApp::getInstance().logout();
}

} // namespace wb_session_view_test
