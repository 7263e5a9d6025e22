// Alice's session in this process, Bob in a process of his own (`zavrel --whiteboard-log`, started
// without a display), both through the relay fake: what Alice draws, undoes and navigates reaches
// Bob's process decoded.
#include <gtest/gtest.h>

#include "tests/fixtures/whiteboard_relay.h"
#include "tests/support/peer_process.h"
#include "tests/support/wait_until.h"
#include "tests/whiteboard/recording_target.h"
#include "whiteboard/command/WhiteBoardCommands.h"
#include "whiteboard/transport/WhiteBoardSession.h"

using namespace zavrel::whiteboard;

namespace {

class QuietHost : public WbSessionHost {
public:
    void showProgress(const std::string&) override {}
    void hideProgress() override {}
    void setInviteEnabled(bool) override {}
    void setConnectTitle(const std::string&) override {}
    void showAlert(const std::string&, const std::string&) override {}
    void returnToCall() override {}
};

TEST(WbTwoProcesses, BobInHisOwnProcessSeesAlicesCommands) {
    zavrel::test::WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    zavrel::test::PeerOptions bob;
    bob.program = ZAVREL_BINARY;
    bob.args = {"--whiteboard-log", "127.0.0.1:" + std::to_string(relay.port()), "g1", "gpw"};
    // No display and no platform chosen, as on a server: the log shows no window and needs none.
    bob.env = {{"ZAVREL_HOME", "{dir}"}, {"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    bob.readyText = "whiteboard: joined";
    bob.readyTimeoutMs = 30000;
    std::string error;
    auto process = zavrel::test::PeerProcess::start(bob, &error);
    ASSERT_TRUE(process) << error;

    wbtest::RecordingTarget target;
    QuietHost host;
    WbSessionConfig c;
    c.server = "127.0.0.1";
    c.port = relay.port();
    c.group = "g1";
    c.groupPass = "gpw";
    c.user = c.identity = "alice";
    c.webBase = relay.webBase();
    WhiteBoardSession alice(c, target, &host);
    target.onDocumentInformation = [&](const std::string&) { alice.documentsSynchronised(); };
    alice.appear();
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return alice.wbStatus() == 6 && alice.isConnected(); }, 20000));
    WhiteBoardCommands commands(alice, [] { return WbPageRef{"base", 1}; });
    commands.synDrawLine({"10.0", "20.0", "30.0", "40.0"}, WbColor::rgb(1, 0, 0), 2.0, 0);
    EXPECT_TRUE(process->waitForOutput("line (10.0, 20.0) to (30.0, 40.0)", 20000)) << process->output();
    EXPECT_NE(process->output().find("style: colour #FFFF0000"), std::string::npos);
    commands.synUndoControl();
    commands.navigate("base", 2);
    EXPECT_TRUE(process->waitForOutput("undo", 20000)) << process->output();
    EXPECT_TRUE(process->waitForOutput("show page 2 of base", 20000)) << process->output();
    // Alice's own undo came back to her too.
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return target.has("undo"); }));
    alice.detachHost();
    process->stop();
}

} // namespace
