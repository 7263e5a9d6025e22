#include "tests/support/quiet_log.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#define ZAVREL_TEST_SANITIZER 1
#endif

namespace zavrel::test {
namespace {

// The end of a failing test's log is shown; its beginning is rarely what explains the failure.
constexpr off_t kShownTail = 96 * 1024;

// What a sanitizer, or the runtime, writes when it finds a fault without ending the process (TSan
// without halt_on_error, UBSan's recoverable checks): such a log is shown even when the test passed.
const char* const kReportMarkers[] = {"WARNING: ThreadSanitizer", "ERROR: AddressSanitizer",
                                      "ERROR: LeakSanitizer", "runtime error: "};

// The running test's log, where a dying process finds it. Written only by the main thread between
// tests; read by the death paths below, which use only async-signal-safe calls.
int g_log = -1;
int g_saved = -1;
char g_header[512];
volatile sig_atomic_t g_dumped = 0;

void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) return;
        data += n;
        size -= size_t(n);
    }
}

// Copies the tail of the log to the standard error saved at the test's start.
void copyTail(int log, int to, const char* header) {
    const off_t size = ::lseek(log, 0, SEEK_END);
    const off_t from = size > kShownTail ? size - kShownTail : 0;
    writeAll(to, header, std::strlen(header));
    if (from > 0) {
        const char cut[] = "(its last 96 KiB)\n";
        writeAll(to, cut, sizeof cut - 1);
    }
    char buffer[16 * 1024];
    ::lseek(log, from, SEEK_SET);
    for (ssize_t n; (n = ::read(log, buffer, sizeof buffer)) > 0;)
        writeAll(to, buffer, size_t(n));
    const char footer[] = "----- end of log -----\n";
    writeAll(to, footer, sizeof footer - 1);
}

// The process ends in the middle of a test (a sanitizer's report, abort, a fatal signal, exit()):
// what the test wrote, the report included, goes to the real standard error before it is lost.
void dumpOnDeath() {
    if (g_log < 0 || g_saved < 0 || g_dumped) return;
    g_dumped = 1;
    copyTail(g_log, g_saved, g_header);
    ::dup2(g_saved, STDERR_FILENO);
}

void onFatalSignal(int sig) {
    dumpOnDeath();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

bool hasReport(int log) {
    const off_t size = ::lseek(log, 0, SEEK_END);
    std::string text(size_t(size > 0 ? size : 0), '\0');
    ::lseek(log, 0, SEEK_SET);
    size_t got = 0;
    for (ssize_t n; got < text.size() && (n = ::read(log, text.data() + got, text.size() - got)) > 0;)
        got += size_t(n);
    for (const char* marker : kReportMarkers)
        if (text.find(marker) != std::string::npos) return true;
    return false;
}

class QuietLog : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo& info) override {
        std::fflush(stderr);
        char path[] = "/tmp/zavrel-test-log-XXXXXX";
        const int log = ::mkstemp(path);
        if (log < 0) return;
        ::unlink(path);
        std::snprintf(g_header, sizeof g_header, "----- log of %s.%s -----\n", info.test_suite_name(),
                      info.name());
        const int saved = ::dup(STDERR_FILENO);
        if (saved < 0 || ::dup2(log, STDERR_FILENO) < 0) {
            ::close(log);
            if (saved >= 0) ::close(saved);
            return;
        }
        g_saved = saved;
        g_log = log;
    }

    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.failed()) return;
        failures_.push_back(std::string(result.file_name() ? result.file_name() : "?") + ":" +
                            std::to_string(result.line_number()) + ": " + result.summary());
    }

    void OnTestEnd(const ::testing::TestInfo& info) override {
        if (g_log < 0) return;
        std::fflush(stderr);
        const int log = g_log, saved = g_saved;
        g_log = g_saved = -1;
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        if (info.result()->Failed() || hasReport(log)) copyTail(log, STDERR_FILENO, g_header);
        ::close(log);
    }

    // The failed assertions again at the very end, where a shortened test output still shows them.
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        if (failures_.empty()) return;
        std::fflush(stdout);
        std::string text = "Failed assertions:\n";
        for (const std::string& f : failures_)
            text += "  " + f + "\n";
        writeAll(STDOUT_FILENO, text.data(), text.size());
    }

private:
    std::vector<std::string> failures_;
};

} // namespace

void installQuietLog() {
    const char* mode = std::getenv("ZAVREL_TEST_LOG");
    if (mode && std::strcmp(mode, "all") == 0) return;
    ::testing::UnitTest::GetInstance()->listeners().Append(new QuietLog);
#ifdef ZAVREL_TEST_SANITIZER
    // A sanitizer prints its report, then calls this before it ends the process.
    __sanitizer_set_death_callback(dumpOnDeath);
    // The sanitizer handles the faulting signals itself and reports through the callback above.
    const int signals[] = {SIGABRT, SIGTERM};
#else
    const int signals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTERM};
#endif
    for (int sig : signals) {
        struct sigaction action {};
        action.sa_handler = onFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        ::sigaction(sig, &action, nullptr);
    }
    std::atexit(dumpOnDeath);
}

} // namespace zavrel::test
