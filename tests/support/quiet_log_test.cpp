// The test harness itself: a test process that dies leaves what it wrote, a sanitizer's report
// included, in the output; and the peers it started do not outlive it. Each case runs this binary
// again as a child, which runs one of the Child tests below and dies in it.
#include "tests/support/peer_process.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_for.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

using namespace zavrel::test;

namespace {

// Null in an ordinary run, which makes the HarnessChild tests skip themselves; runChild sets it
// for the child.
const char* childMode() {
    return std::getenv("ZAVREL_HARNESS_CHILD");
}

// Runs this binary's test `filter` with ZAVREL_HARNESS_CHILD=mode and returns all it printed.
std::string runChild(const std::string& filter, const std::string& mode) {
    PeerOptions o;
    o.program = "/proc/self/exe";
    o.args = {"--gtest_filter=" + filter};
    o.env["ZAVREL_HARNESS_CHILD"] = mode;
    // Set outright so that an "all" from the outer environment does not reach the child:
    // installQuietLog would then return before installing the listener and the death handlers that
    // these tests exercise.
    o.env["ZAVREL_TEST_LOG"] = "quiet";
    // The caller's options are kept and halt_on_error=1 comes last, so it wins. Without it
    // ThreadSanitizer would report the race and let the child run on.
    o.env["TSAN_OPTIONS"] =
        std::string(std::getenv("TSAN_OPTIONS") ? std::getenv("TSAN_OPTIONS") : "") + " halt_on_error=1";
    std::string error;
    auto child = PeerProcess::start(o, &error);
    // Failures are returned as text too: the caller's searches then miss what they expect and
    // print this reason.
    if (!child) return "could not start the child: " + error;
    const bool ended = zavrel_test::waitFor([&] { return !child->running(); }, std::chrono::seconds(60));
    if (!ended) return "the child did not end";
    return child->output();
}

bool processGone(pid_t pid) {
    // Signal 0 delivers nothing and only asks whether the pid exists. A killed process that nobody
    // has reaped yet still exists, so its state is read below.
    if (::kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name in parentheses may itself hold spaces or parentheses, so the last one counts. In
    // "123 (sleep) Z 1" it is at index 10 and the state letter at 12; Z, a zombie, counts as gone.
    // An unreadable or empty stat file counts as gone too.
    const size_t close = text.rfind(')');
    return close == std::string::npos || (close + 2 < text.size() && text[close + 2] == 'Z');
}

#if defined(__SANITIZE_THREAD__)
// Deliberately neither atomic nor locked: the two unsynchronised writes in DiesWithinATest are the
// race to be reported.
int g_racy = 0;
#endif

} // namespace

TEST(HarnessChild, DiesWithinATest) {
    const char* mode = childMode();
    if (!mode) GTEST_SKIP() << "runs only as the child of a harness test";
    std::fprintf(stderr, "the last words of the test\n");
    std::fflush(stderr);
    // Each mode leaves by another path of the quiet log: abort through the signal handler, exit
    // through the atexit handler, and fault through the sanitizer's callback or, in a plain build,
    // the SIGSEGV handler.
    if (std::strcmp(mode, "abort") == 0) std::abort();
    if (std::strcmp(mode, "exit") == 0) std::exit(3);
    if (std::strcmp(mode, "fault") == 0) {
#if defined(__SANITIZE_ADDRESS__)
        // volatile keeps the compiler from dropping a write whose result is never read.
        volatile char* freed = new char[16];
        delete[] freed;
        freed[3] = 1;
#elif defined(__SANITIZE_THREAD__)
        std::thread other([] { g_racy = 1; });
        g_racy = 2;
        other.join();
#else
        std::raise(SIGSEGV);
#endif
    }
    // Reached only if the chosen mode did not end the process; the parent test looks for these
    // words.
    ADD_FAILURE() << "still alive";
}

TEST(HarnessChild, StartsPeersAndIsKilled) {
    if (!childMode()) GTEST_SKIP() << "runs only as the child of a harness test";
    PeerOptions o;
    o.program = "sh";
    // The shell prints its own pid and that of the background sleep before READY, so the output up
    // to READY holds both. The wait keeps the shell alive alongside its child.
    o.args = {"-c", "sleep 300 & echo \"peer-pids: $$ $!\"; echo READY; wait"};
    o.readyText = "READY";
    std::string error;
    auto peer = PeerProcess::start(o, &error);
    ASSERT_NE(peer, nullptr) << error;
    const std::string out = peer->output();
    std::printf("%s", out.substr(out.find("peer-pids:"), out.find("READY") - out.find("peer-pids:")).c_str());
    // SIGKILL runs no handlers and flushes no buffers, so the pids would be lost without this.
    std::fflush(stdout);
    // As the test runner ends a test that ran out of time.
    std::raise(SIGKILL);
}

TEST(Harness, ATestThatDiesLeavesItsLogInTheOutput) {
    struct Case {
        const char* mode;
        const char* report; // what must show besides the test's own words
    };
    const Case cases[] = {
        {"abort", ""},
        {"exit", ""},
#if defined(__SANITIZE_ADDRESS__)
        {"fault", "AddressSanitizer: heap-use-after-free"},
#elif defined(__SANITIZE_THREAD__)
        {"fault", "ThreadSanitizer: data race"},
#else
        {"fault", ""},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string out = runChild("HarnessChild.DiesWithinATest", c.mode);
        EXPECT_NE(out.find("----- log of HarnessChild.DiesWithinATest"), std::string::npos) << out;
        EXPECT_NE(out.find("the last words of the test"), std::string::npos) << out;
        // An empty report is found in any text, so those cases check only the log's header and the
        // test's own words.
        EXPECT_NE(out.find(c.report), std::string::npos) << out;
        EXPECT_EQ(out.find("still alive"), std::string::npos) << out;
    }
}

TEST(Harness, PeersDoNotOutliveAKilledTest) {
    const std::string out = runChild("HarnessChild.StartsPeersAndIsKilled", "peers");
    std::istringstream in(out.substr(std::min(out.size(), out.find("peer-pids:") + 10)));
    pid_t shell = 0, sleeper = 0;
    ASSERT_TRUE(in >> shell >> sleeper) << out;
    // Both are awaited, since ending the shell alone would leave its sleep running.
    const bool gone = zavrel_test::waitFor([&] { return processGone(shell) && processGone(sleeper); },
                                           std::chrono::seconds(20));
    // Keeps a failed run from leaving the peers behind for up to 300 seconds.
    if (!gone) {
        ::kill(shell, SIGKILL);
        ::kill(sleeper, SIGKILL);
    }
    EXPECT_TRUE(gone) << "a peer outlived the test that started it";
}

// A test binary whose fresh data folder would land in the user's own one refuses to run.
TEST(Harness, ATestRefusesTheUsersOwnDataFolder) {
    const std::string fakeHome = zavrel::test::makeTempDir("home");
    // With XDG_DATA_HOME empty, the data folder falls back to .local/share under HOME, so a TMPDIR
    // in here lies within the pretended user's own data.
    const std::string inside = fakeHome + "/.local/share/zavrel/tmp";
    std::filesystem::create_directories(inside);
    PeerOptions o;
    o.program = "/proc/self/exe";
    // No test matches this filter, so the exit code 2 expected below must come from the check at
    // start-up and not from a failing test.
    o.args = {"--gtest_filter=Harness.NoSuchTest"};
    o.env["HOME"] = fakeHome;
    o.env["XDG_DATA_HOME"] = "";
    o.env["TMPDIR"] = inside;
    std::string error;
    auto child = PeerProcess::start(o, &error);
    ASSERT_TRUE(child) << error;
    ASSERT_TRUE(zavrel_test::waitFor([&] { return !child->running(); }, std::chrono::seconds(60)));
    EXPECT_EQ(child->exitCode(), 2) << child->output();
    EXPECT_NE(child->output().find("refusing to run a test in the user's own data folder"), std::string::npos)
        << child->output();
    // The refusal has to come before any folder is made, so even an empty leftover fails the test.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(inside))
        ++entries;
    EXPECT_EQ(entries, 0u) << "nothing was left in the user's folder";
}
