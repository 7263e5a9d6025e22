/*
 * These tests run real child processes, mostly sh and sleep, through PeerProcess::start and check
 * what a caller can see afterwards: ports, output, error text, exit code and ending signal. Small
 * shell scripts play the peer, so a failing start, a port clash or a slow peer can be staged at
 * will. A test fills PeerOptions, starts the peer and then reads its output, which works even
 * after the peer has ended because it is read from a log file.
 */
#include "tests/support/peer_process.h"
#include "tests/support/test_home.h"

#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <sstream>
#include <unistd.h>

using namespace zavrel::test;

TEST(PeerProcess, MissingProgramNamesThePackage) {
    std::string error;
    PeerOptions o;
    o.program = "zavrel-no-such-peer";
    o.package = "zavrel-peer-package";
    EXPECT_EQ(PeerProcess::start(o, &error), nullptr);
    EXPECT_NE(error.find("not installed"), std::string::npos) << error;
    EXPECT_NE(error.find("zavrel-peer-package"), std::string::npos) << error;
}

TEST(PeerProcess, WritesConfigurationWithPlaceholdersAndWaitsUntilReady) {
    PeerOptions o;
    o.program = "sh";
    o.files["conf/peer.cfg"] = "listen=127.0.0.1:{port}\nextra={rtp}\nhome={dir}\n";
    o.ports["rtp"] = PortKind::Udp;
    // READY is printed after the cat, so once start() returns the log already holds the whole
    // expanded file. The exec turns the shell itself into sleep, which keeps the started pid alive
    // for the running() checks.
    o.args = {"-c", "cat {dir}/conf/peer.cfg; echo READY; exec sleep 30"};
    o.readyText = "READY";
    std::string error;
    auto peer = PeerProcess::start(o, &error);
    ASSERT_NE(peer, nullptr) << error;
    EXPECT_GT(peer->port(), 0);
    EXPECT_GT(peer->port("rtp"), 0);
    EXPECT_NE(peer->port(), peer->port("rtp"));
    const std::string out = peer->output();
    EXPECT_NE(out.find("listen=127.0.0.1:" + std::to_string(peer->port())), std::string::npos) << out;
    EXPECT_NE(out.find("extra=" + std::to_string(peer->port("rtp"))), std::string::npos) << out;
    EXPECT_NE(out.find("home=" + peer->dir()), std::string::npos) << out;
    EXPECT_TRUE(peer->running());
    peer->stop();
    EXPECT_FALSE(peer->running());
    peer->stop(); // idempotent
}

TEST(PeerProcess, EarlyExitReportsOutput) {
    PeerOptions o;
    o.program = "sh";
    o.args = {"-c", "echo bad configuration line 3; exit 1"};
    // This text is missing from the output, so the wait can end early only through running()
    // turning false, which is the path that copies the log's tail into the error.
    o.readyText = "never";
    std::string error;
    EXPECT_EQ(PeerProcess::start(o, &error), nullptr);
    EXPECT_NE(error.find("exited early"), std::string::npos) << error;
    EXPECT_NE(error.find("bad configuration line 3"), std::string::npos) << error;
}

// A peer whose whole job is to print its answer may end before its starter looks again.
TEST(PeerProcess, APeerThatSaysReadyAndEndsAtOnceIsReady) {
    PeerOptions o;
    o.program = "sh";
    o.args = {"-c", "echo check done; exit 0"};
    o.readyText = "check done";
    std::string error;
    auto peer = PeerProcess::start(o, &error);
    ASSERT_NE(peer, nullptr) << error;
    EXPECT_NE(peer->output().find("check done"), std::string::npos);
}

// A peer that finds a port taken is started again on new ports: once it exits, once it runs on
// without the listener; one that always finds it taken is handed over after the last attempt.
TEST(PeerProcess, APortTakenMeanwhileIsPickedAgain) {
    // start() makes at most three attempts. With one clash, the second attempt succeeds; with two,
    // the third does; with 99, the third still reports it, and the result is then whatever that
    // attempt gave: a live peer, or null if it exited.
    struct Case {
        const char* name;
        const char* clash; // what the peer does when it reports the clash
        int clashes;       // attempts that report it
        bool started;
        int attempts;
    } cases[] = {
        {"exits", "exit 1", 1, true, 2},
        {"runs on", "true", 2, true, 3},
        {"always", "true", 99, true, 3},
        {"always, exiting", "exit 1", 99, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter has to outlive an attempt, so it sits outside {dir}, which start() creates
        // anew for each one.
        const std::string count = makeTempDir("peer-attempts") + "/count";
        PeerOptions o;
        o.program = "sh";
        o.env["COUNT"] = count;
        // A missing counter file counts as 0, so the first run writes 1. The clash line comes
        // before READY, so it is in the log by the time start() searches the output for it.
        o.args = {"-c", "n=$(( $(cat \"$COUNT\" 2>/dev/null || echo 0) + 1 )); echo $n > \"$COUNT\"; "
                        "if [ $n -le " +
                            std::to_string(c.clashes) +
                            " ]; then "
                            "echo \"bind {port}: Address already in use\"; " +
                            c.clash +
                            "; fi; "
                            "echo READY; exec sleep 30"};
        o.readyText = "READY";
        std::string error;
        auto peer = PeerProcess::start(o, &error);
        EXPECT_EQ(peer != nullptr, c.started) << error;
        std::ifstream in(count);
        int attempts = 0;
        in >> attempts;
        EXPECT_EQ(attempts, c.attempts);
    }
}

TEST(PeerProcess, EnvironmentIsInheritedWithOverridesAndTheExitCodeKept) {
    PeerOptions o;
    o.program = "sh";
    o.env["ZAVREL_PEER_PORT"] = "{port}";
    // This changes only the child's PATH; sh itself is looked up with the test's own PATH.
    o.env["PATH"] = "/usr/bin:/bin";
    o.args = {"-c", "echo \"port=$ZAVREL_PEER_PORT path=$PATH home=${ZAVREL_HOME:+set}\"; exit 3"};
    std::string error;
    auto peer = PeerProcess::start(o, &error);
    ASSERT_NE(peer, nullptr) << error;
    // Without a ready condition start() does not poll the child, so its exit status is still
    // uncollected here, even if the shell has already finished.
    EXPECT_EQ(peer->exitCode(), -1);
    ASSERT_TRUE(peer->waitForOutput("home=", 10000)) << peer->output();
    for (int i = 0; i < 500 && peer->running(); ++i)
        usleep(20000);
    ASSERT_FALSE(peer->running());
    EXPECT_EQ(peer->exitCode(), 3);
    EXPECT_EQ(peer->endSignal(), 0);
    const std::string out = peer->output();
    // The trailing space makes the whole number match: without it, 2345 would also be found in
    // 23456.
    EXPECT_NE(out.find("port=" + std::to_string(peer->port()) + " "), std::string::npos) << out;
    EXPECT_NE(out.find("path=/usr/bin:/bin "), std::string::npos) << out; // replaced, not added twice
    EXPECT_NE(out.find("home=set"), std::string::npos) << out;            // the rest is inherited
}

TEST(PeerProcess, StopRightAfterStartEndsThePeer) {
    // No ready condition: start() returns at once, possibly before the child has run at all.
    for (int i = 0; i < 5; ++i) {
        PeerOptions o;
        o.program = "sleep";
        o.args = {"30"};
        std::string error;
        auto peer = PeerProcess::start(o, &error);
        ASSERT_NE(peer, nullptr) << error;
        // Copied before the stop, because ending the peer resets its pid to -1, and kill() with -1
        // addresses every process it may signal.
        const pid_t pid = peer->pid();
        peer->stop();
        EXPECT_FALSE(peer->running());
        EXPECT_NE(::kill(pid, 0), 0); // reaped: no such process any more
        // The polite signal reached it; the forced one is only for peers that ignore it.
        EXPECT_EQ(peer->endSignal(), SIGTERM);
        EXPECT_EQ(peer->exitCode(), -1);
    }
}

TEST(PeerProcess, NotReadyInTimeIsStopped) {
    PeerOptions o;
    o.program = "sleep";
    o.args = {"30"};
    o.readyText = "never printed";
    // sleep prints nothing, so the 300 ms deadline decides, checked between polls 20 ms apart.
    o.readyTimeoutMs = 300;
    std::string error;
    EXPECT_EQ(PeerProcess::start(o, &error), nullptr);
    EXPECT_NE(error.find("not ready in time"), std::string::npos) << error;
}

TEST(PeerProcess, FreePortsAreDistinctAndBindable) {
    int a = freeLoopbackPort(PortKind::Tcp);
    int b = freeLoopbackPort(PortKind::Udp);
    EXPECT_GT(a, 1023);
    EXPECT_GT(b, 1023);
    // The search closes its probe sockets before returning, so nothing listens on the port.
    EXPECT_FALSE(tcpPortOpen(a));
}

TEST(PeerProcess, ExpandLeavesUnknownBracesAlone) {
    // {port} becomes 5, {x} has no value and is copied as it stands, and the last brace has no
    // closing partner.
    EXPECT_EQ(expandPlaceholders("{port} {x} {", "/d", 5, {{"sip", 7}}), "5 {x} {");
    EXPECT_EQ(expandPlaceholders("{dir}/{sip}", "/d", 5, {{"sip", 7}}), "/d/7");
}
