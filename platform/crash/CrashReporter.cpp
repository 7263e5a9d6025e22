#include "platform/crash/CrashReporter.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <unistd.h>

#include "kit/base/tsk_debug.h"

namespace zavrel::crash {

namespace fs = std::filesystem;

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Everything the handler needs is prepared here before any signal can come: the handler itself may
// only call async-signal-safe functions, so it allocates nothing and formats by hand.
char gFolder[1024];
char gVersion[64];
std::once_flag gInstalled;
char gAltStack[64 * 1024]; // the handler's own stack, so that a stack overflow is reported too
// What handled each signal before (a sanitizer's handler, say): it gets the signal after the report.
struct sigaction gPrevious[std::size(kSignals)];

void appendText(char* buffer, size_t size, size_t& at, const char* text) {
    while (*text && at + 1 < size)
        buffer[at++] = *text++;
    buffer[at] = '\0';
}

void appendNumber(char* buffer, size_t size, size_t& at, unsigned long long value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value && n < 24);
    while (n > 0 && at + 1 < size)
        buffer[at++] = digits[--n];
    buffer[at] = '\0';
}

const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

void onFatalSignal(int signal) {
    const unsigned long long now = (unsigned long long)time(nullptr);
    char path[1200];
    size_t at = 0;
    appendText(path, sizeof path, at, gFolder);
    appendText(path, sizeof path, at, "/crash-");
    appendNumber(path, sizeof path, at, now);
    appendText(path, sizeof path, at, "-");
    appendNumber(path, sizeof path, at, (unsigned long long)getpid());
    appendText(path, sizeof path, at, ".txt");
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        char text[512];
        size_t n = 0;
        appendText(text, sizeof text, n, "zavrel ");
        appendText(text, sizeof text, n, gVersion);
        appendText(text, sizeof text, n, "\nsignal ");
        appendNumber(text, sizeof text, n, (unsigned long long)signal);
        appendText(text, sizeof text, n, " (");
        appendText(text, sizeof text, n, signalName(signal));
        appendText(text, sizeof text, n, ")\ntime ");
        appendNumber(text, sizeof text, n, now);
        appendText(text, sizeof text, n, "\nstack:\n");
        ssize_t ignored = write(fd, text, n);
        (void)ignored;
        void* frames[64];
        const int count = backtrace(frames, 64);
        backtrace_symbols_fd(frames, count, fd);
        close(fd);
    }
    // The signal goes on to whoever handled it before, else ends the process as it would have (a core
    // dump included). An ignored fault would only come back: it ends the process too.
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        if (kSignals[i] != signal) continue;
        if (gPrevious[i].sa_handler == SIG_IGN) gPrevious[i].sa_handler = SIG_DFL;
        sigaction(signal, &gPrevious[i], nullptr);
    }
    raise(signal);
}

// A warning, so that the default log shows what the report is then marked as having shown.
void logReports(const std::vector<std::string>& reports) {
    for (const auto& report : reports)
        tsk_system_warn("crash report of an earlier run: %s\n", report.c_str());
}

} // namespace

std::string crashReportsDirectory(const std::string& dataDirectory) {
    return (fs::path(dataDirectory) / "CrashReports").string();
}

std::vector<std::string> unloggedCrashReports(const std::string& dataDirectory) {
    std::vector<std::string> reports;
    std::error_code error;
    for (fs::directory_iterator it(crashReportsDirectory(dataDirectory), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("crash-", 0) == 0 && it->path().extension() == ".txt")
            reports.push_back(it->path().string());
    }
    // The names hold the time: sorted by name is oldest first (the same number of digits until 2286).
    std::sort(reports.begin(), reports.end());
    return reports;
}

std::vector<std::string> startCrashReporter(const std::string& dataDirectory, const std::string& version) {
    const std::string folder = crashReportsDirectory(dataDirectory);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        tsk_system_warn("crash reports: cannot make %s: %s\n", folder.c_str(), error.message().c_str());

    std::call_once(gInstalled, [&] {
        if (folder.size() >= sizeof gFolder) {
            tsk_system_log("crash reports: the folder's path is too long, no reports are written\n");
            return;
        }
        std::strncpy(gFolder, folder.c_str(), sizeof gFolder - 1);
        std::strncpy(gVersion, version.c_str(), sizeof gVersion - 1);
        // backtrace() loads its unwinder on first use, which must not happen inside the handler.
        void* warm[1];
        backtrace(warm, 1);
        stack_t stack{};
        stack.ss_sp = gAltStack;
        stack.ss_size = sizeof gAltStack;
        sigaltstack(&stack, nullptr);
        struct sigaction action {};
        action.sa_handler = onFatalSignal;
        action.sa_flags = SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], &action, &gPrevious[i]);
    });

    // Each report is logged once: renamed once logged, so the next launch does not repeat it.
    std::vector<std::string> logged = unloggedCrashReports(dataDirectory);
    logReports(logged);
    for (auto& report : logged) {
        const std::string renamed = report + ".logged";
        fs::rename(report, renamed, error);
        if (error)
            tsk_system_warn("crash reports: cannot mark %s: %s\n", report.c_str(), error.message().c_str());
    }
    return logged;
}

} // namespace zavrel::crash
