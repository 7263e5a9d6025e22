#include "tests/support/quiet_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zavrel::test {
namespace {

// The end of a failing test's log is shown; its beginning is rarely what explains the failure.
constexpr off_t kShownTail = 96 * 1024;

void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) return;
        data += n;
        size -= size_t(n);
    }
}

class QuietLog : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        std::fflush(stderr);
        char path[] = "/tmp/zavrel-test-log-XXXXXX";
        log_ = ::mkstemp(path);
        if (log_ < 0) return;
        ::unlink(path);
        saved_ = ::dup(STDERR_FILENO);
        if (saved_ < 0 || ::dup2(log_, STDERR_FILENO) < 0) {
            close(log_);
            log_ = -1;
        }
    }

    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.failed()) return;
        failures_.push_back(std::string(result.file_name() ? result.file_name() : "?") + ":" +
                            std::to_string(result.line_number()) + ": " + result.summary());
    }

    void OnTestEnd(const ::testing::TestInfo& info) override {
        if (log_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        if (info.result()->Failed()) {
            const off_t size = ::lseek(log_, 0, SEEK_END);
            const off_t from = size > kShownTail ? size - kShownTail : 0;
            std::string header = "----- log of " + std::string(info.test_suite_name()) + "." + info.name();
            header +=
                from > 0 ? " (its last " + std::to_string(kShownTail / 1024) + " KiB) -----\n" : " -----\n";
            writeAll(STDERR_FILENO, header.data(), header.size());
            std::vector<char> buffer(64 * 1024);
            ::lseek(log_, from, SEEK_SET);
            for (ssize_t n; (n = ::read(log_, buffer.data(), buffer.size())) > 0;)
                writeAll(STDERR_FILENO, buffer.data(), size_t(n));
            const char footer[] = "----- end of log -----\n";
            writeAll(STDERR_FILENO, footer, sizeof footer - 1);
        }
        ::close(log_);
        log_ = -1;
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
    int log_ = -1, saved_ = -1;
    std::vector<std::string> failures_;
};

} // namespace

void installQuietLog() {
    const char* mode = std::getenv("ZAVREL_TEST_LOG");
    if (mode && std::strcmp(mode, "all") == 0) return;
    ::testing::UnitTest::GetInstance()->listeners().Append(new QuietLog);
}

} // namespace zavrel::test
