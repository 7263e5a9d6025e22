// Crash reports: a child process that crashes in three ways leaves a report each in its data folder,
// and the next start logs each report once.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "kit/base/tsk_debug.h"
#include "platform/crash/CrashReporter.h"
#include "tests/support/test_home.h"

// The crashes here are the reporter's to catch: a sanitizer's own handlers step aside.
extern "C" const char* __asan_default_options() {
    return "handle_segv=0:handle_abort=0:handle_sigfpe=0";
}
extern "C" const char* __tsan_default_options() {
    return "handle_segv=0:handle_abort=0:handle_sigfpe=0";
}

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs `crash` in a child that started the reporter; returns the signal that ended the child, or 0.
int crashInChild(const std::string& dataDirectory, void (*crash)()) {
    const pid_t child = fork();
    if (child == 0) {
        zavrel::crash::startCrashReporter(dataDirectory, "9.8.7");
        crash();
        _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// A real fault, not one the undefined-behaviour checks would stop first.
__attribute__((no_sanitize("undefined"))) void writeThroughNull() {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}
void abortNow() {
    std::abort();
}
void raiseFpe() {
    raise(SIGFPE);
}

} // namespace

TEST(CrashReporter, ACrashLeavesAReportThatTheNextStartLogsOnce) {
    struct Case {
        void (*crash)();
        int signal;
        const char* name;
    } cases[] = {
        {writeThroughNull, SIGSEGV, "SIGSEGV"}, {abortNow, SIGABRT, "SIGABRT"}, {raiseFpe, SIGFPE, "SIGFPE"}};
    for (const Case& c : cases) {
        const std::string home = zavrel::test::makeTempDir("crash");
        ASSERT_EQ(crashInChild(home, c.crash), c.signal) << c.name;
        const auto reports = zavrel::crash::unloggedCrashReports(home);
        ASSERT_EQ(reports.size(), 1u) << c.name;
        const std::string name = std::filesystem::path(reports[0]).filename().string();
        EXPECT_EQ(name.rfind("crash-", 0), 0u) << name;
        const std::string text = readFile(reports[0]);
        EXPECT_EQ(text.rfind("zavrel 9.8.7\nsignal " + std::to_string(c.signal) + " (" + c.name + ")\n", 0),
                  0u)
            << text;
        EXPECT_NE(text.find("stack:\n"), std::string::npos);
        EXPECT_GT(text.size(), text.find("stack:\n") + 8) << "no frames written";
    }
}

TEST(CrashReporter, AHandlerInstalledBeforeStillGetsTheSignal) {
    const std::string home = zavrel::test::makeTempDir("crash");
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGFPE, [](int) { _exit(42); });
        zavrel::crash::startCrashReporter(home, "9.8.7");
        raise(SIGFPE);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);
    EXPECT_EQ(zavrel::crash::unloggedCrashReports(home).size(), 1u);
}

TEST(CrashReporter, ReportsOfEarlierRunsAreLoggedOnceAtTheNextStart) {
    const std::string home = zavrel::test::makeTempDir("crash");
    ASSERT_EQ(crashInChild(home, abortNow), SIGABRT);
    const auto first = zavrel::crash::unloggedCrashReports(home);
    ASSERT_EQ(first.size(), 1u);
    // The second run logs the first one's report, then crashes too.
    ASSERT_EQ(crashInChild(home, writeThroughNull), SIGSEGV);
    EXPECT_TRUE(std::filesystem::exists(first[0] + ".logged"));
    const auto second = zavrel::crash::unloggedCrashReports(home);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0], first[0]);
    // Something else in the folder is no report.
    std::ofstream(zavrel::crash::crashReportsDirectory(home) + "/notes.txt") << "not a report";

    static std::mutex linesMutex;
    static std::vector<std::string> lines; // guarded by linesMutex
    tsk_system_log_set_sink([](const std::string& line) {
        std::lock_guard lock(linesMutex);
        lines.push_back(line);
    });
    // At the level the application logs at without ZAVREL_DEBUG: a report marked logged was shown.
    const int level = tsk_debug_get_level();
    tsk_debug_set_level(tsk_debug_level_for_switch(nullptr));
    const auto logged = zavrel::crash::startCrashReporter(home, "9.8.7");
    const auto again = zavrel::crash::startCrashReporter(home, "9.8.7");
    tsk_debug_set_level(level);
    tsk_system_log_set_sink(nullptr);

    EXPECT_EQ(logged, second);
    EXPECT_TRUE(again.empty());
    EXPECT_TRUE(zavrel::crash::unloggedCrashReports(home).empty());
    EXPECT_TRUE(std::filesystem::exists(second[0] + ".logged"));
    std::lock_guard lock(linesMutex);
    std::vector<std::string> mentions;
    for (const auto& line : lines)
        if (line.find("crash report of an earlier run: ") != std::string::npos) mentions.push_back(line);
    ASSERT_EQ(mentions.size(), 1u);
    EXPECT_NE(mentions[0].find(second[0]), std::string::npos) << mentions[0];
}
