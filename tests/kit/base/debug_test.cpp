// The kit's log: the four layouts byte for byte, per-level sinks and the file names it shows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kit/base/tsk_debug.h"
#include "tests/kit/base/log_capture.h"

namespace {

using kitbase_test::LogCapture;

// Bridges the variadic call of a test to tsk_debug_format, which takes a va_list. The result is
// held in a string so that va_end runs before the return.
std::string format(int level, const char* func, const char* file, unsigned line, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string out = tsk_debug_format(level, func, file, line, fmt, ap);
    va_end(ap);
    return out;
}

// Info prints the message alone, while the other three levels add function, file and line ahead of
// it. The trailing blanks before each line break belong to the expected text.
TEST(TskDebug, LayoutsOfTheFourLevels) {
    struct Case {
        int level;
        const char* expected;
    } cases[] = {
        {TSK_DEBUG_LEVEL_INFO, "*INFO: text 7\n"},
        {TSK_DEBUG_LEVEL_WARN,
         "**WARN: function: \"f()\" \nfile: \"kit/base/x\" \nline: \"12\" \nMSG: text 7\n"},
        {TSK_DEBUG_LEVEL_ERROR,
         "***ERROR: function: \"f()\" \nfile: \"kit/base/x\" \nline: \"12\" \nMSG: text 7\n"},
        {TSK_DEBUG_LEVEL_FATAL,
         "****FATAL: function: \"f()\" \nfile: \"kit/base/x\" \nline: \"12\" \nMSG: text 7\n"},
    };
    for (const Case& c : cases) {
        // The long path must come out as "kit/base/x", and "text %d" with 7 as "text 7". The level
        // in the failure message tells which case broke.
        EXPECT_EQ(format(c.level, "f", "/home/dev/build/zavrel/kit/base/x.cpp", 12, "text %d", 7), c.expected)
            << "level " << c.level;
    }
}

TEST(TskDebug, EachLevelReachesItsOwnSink) {
    // The capture also sets the level to info, so all four macros get through. They share a source
    // line with __LINE__ because the expected text holds that number; splitting the line would
    // break the three longer layouts.
    LogCapture capture;
    // clang-format off
    const unsigned line = __LINE__; TSK_DEBUG_ERROR("Invalid parameter"); TSK_DEBUG_WARN("w %s", "x"); TSK_DEBUG_FATAL("dead"); TSK_DEBUG_INFO("hello %d", 3);
    // clang-format on
    const std::string where = "function: \"TestBody()\" \nfile: \"tests/kit/base/debug_test\" \nline: \"" +
                              std::to_string(line) + "\" \n";
    // Each comparison is with a whole vector of one element, so a line that strayed into another
    // level's sink would fail the test too.
    EXPECT_EQ(capture.lines(TSK_DEBUG_LEVEL_ERROR),
              std::vector<std::string>{"***ERROR: " + where + "MSG: Invalid parameter\n"});
    EXPECT_EQ(capture.lines(TSK_DEBUG_LEVEL_WARN),
              std::vector<std::string>{"**WARN: " + where + "MSG: w x\n"});
    EXPECT_EQ(capture.lines(TSK_DEBUG_LEVEL_FATAL),
              std::vector<std::string>{"****FATAL: " + where + "MSG: dead\n"});
    EXPECT_EQ(capture.lines(TSK_DEBUG_LEVEL_INFO), std::vector<std::string>{"*INFO: hello 3\n"});
    EXPECT_TRUE(capture.errorLogged("Invalid parameter"));
}

TEST(TskDebug, LinesAboveTheLevelAreDropped) {
    LogCapture capture;
    // This has to follow the capture, whose constructor sets the level to info. Its destructor
    // brings the earlier level back.
    tsk_debug_set_level(TSK_DEBUG_LEVEL_ERROR);
    TSK_DEBUG_INFO("info");
    TSK_DEBUG_WARN("warn");
    TSK_DEBUG_ERROR("error");
    TSK_DEBUG_FATAL("fatal");
    EXPECT_TRUE(capture.lines(TSK_DEBUG_LEVEL_INFO).empty());
    EXPECT_TRUE(capture.lines(TSK_DEBUG_LEVEL_WARN).empty());
    EXPECT_EQ(capture.lines(TSK_DEBUG_LEVEL_ERROR).size(), 1u);
    EXPECT_EQ(capture.lines(TSK_DEBUG_LEVEL_FATAL).size(), 1u);
}

// The application's own lines follow the level too: its debug lines (a service started) only at info,
// what went wrong from the warning level up.
TEST(TskDebug, TheApplicationsLinesFollowTheLevel) {
    // Used here only to restore the level afterwards: the application's lines go to the separate
    // sink set below, not into the capture.
    LogCapture capture;
    std::vector<std::string> lines;
    tsk_system_log_set_sink([&](const std::string& line) { lines.push_back(line); });
    // Info lets both lines through, warn only the second and error neither, which makes 2 + 1 + 0
    // = 3 expected lines.
    for (const int level : {TSK_DEBUG_LEVEL_INFO, TSK_DEBUG_LEVEL_WARN, TSK_DEBUG_LEVEL_ERROR}) {
        tsk_debug_set_level(level);
        tsk_system_log("Service///: Start()");
        tsk_system_warn("Service///: Failed to open database from: %s", "/x");
    }
    // The sink refers to the local vector, so it is taken off before that vector goes out of
    // scope.
    tsk_system_log_set_sink(nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"Service///: Start()\n",
                                               "Service///: Failed to open database from: /x\n",
                                               "Service///: Failed to open database from: /x\n"}));
}

// A sink whose owner goes away: once the hook is taken off, no thread is still inside it (a stack
// stopping on its own thread logs while the application destroys the stack's owner).
std::atomic<int> gInsideSink{0};
// Set once the setter has returned. A sink call that finds it set has outlived its owner and is
// counted in gCallsAfterGone.
std::atomic<bool> gSinkOwnerGone{false};
std::atomic<int> gCallsAfterGone{0};

// The sleep widens the window in which the hook can be taken off during a call, and the flag is
// read after it to catch a late finish. Counting up first and down last makes gInsideSink cover
// the whole body.
int slowSink(const void*, const char*, ...) {
    ++gInsideSink;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (gSinkOwnerGone) ++gCallsAfterGone;
    --gInsideSink;
    return 0;
}

TEST(TskDebug, ASinkTakenOffIsNoLongerRunningWhenTheSetterReturns) {
    LogCapture capture; // restores the sinks afterwards
    for (int round = 0; round < 20; ++round) {
        // Cleared before the sink goes in; left over from the previous round, it would make valid
        // calls count as late ones.
        gSinkOwnerGone = false;
        tsk_debug_set_warn_cb(slowSink);
        std::atomic<bool> stop{false};
        std::thread logger([&] {
            while (!stop)
                TSK_DEBUG_WARN("stopping transport");
        });
        // Waits until the logger is inside the sink, so that the setter below is likely to meet a
        // running call.
        while (gInsideSink == 0)
            std::this_thread::yield();
        tsk_debug_set_warn_cb(nullptr);
        EXPECT_EQ(gInsideSink.load(), 0) << "round " << round;
        // The logger is still running here, so a call that slipped past the setter would see the
        // flag. Only then is the thread stopped and joined.
        gSinkOwnerGone = true;
        stop = true;
        logger.join();
    }
    // The counter is not reset between rounds, so this one check covers all twenty, after the last
    // logger has been joined.
    EXPECT_EQ(gCallsAfterGone.load(), 0);
}

// Logs at the same level it is installed for; without a guard in the kit it would call itself
// without end.
int reenteringSink(const void*, const char*, ...) {
    TSK_DEBUG_INFO("logged from inside the sink");
    return 0;
}

TEST(TskDebug, ASinkThatLogsAgainDoesNotReenterItself) {
    LogCapture capture;
    tsk_debug_set_info_cb(reenteringSink);
    testing::internal::CaptureStderr();
    TSK_DEBUG_INFO("outer");
    // The inner line is expected on stderr: it is neither lost nor handed to the sink a second
    // time.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("logged from inside the sink"), std::string::npos);
}

// What precedes a source folder is dropped, and the outermost one counts: "tests/kit/..." keeps
// its "tests". Without such a folder only the extension goes, as in "/usr/include/stdio". A dot in
// a folder name, as in "first.last", does not start an extension.
TEST(TskDebug, FileNameStripsUserAndBuildFoldersAndTheExtension) {
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/home/dev/src/zavrel/kit/base/tsk_list.cpp", "kit/base/tsk_list"},
        {"/work/main/build/kitbase/../../kit/sdp/tsdp_message.cpp", "kit/sdp/tsdp_message"},
        {"kit/base/tsk_timer.h", "kit/base/tsk_timer"},
        {"/home/first.last/zavrel/engine/sip/SipService.mm", "engine/sip/SipService"},
        {"/opt/x/app/main.cpp", "app/main"},
        {"/home/dev/zavrel/tests/kit/base/debug_test.cpp", "tests/kit/base/debug_test"},
        {"kit/base/Makefile", "kit/base/Makefile"},
        {"/usr/include/stdio.h", "/usr/include/stdio"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tsk_debug_file_name(c.path), c.expected) << c.path;
    EXPECT_EQ(tsk_debug_file_name(nullptr), "");
}

TEST(TskDebug, FileNameUnderACheckoutWhosePathHoldsSourceFolderNames) {
    // A checkout in /home/x/app/zavrel must not show "app/zavrel/..." in its lines.
    const std::string root = "/home/x/app/zavrel/";
    // The root is cut off first, so the "app" inside it is not taken for a source folder. The
    // third path lies outside the root and falls back to the search by folder name.
    EXPECT_EQ(tsk_debug_file_name_from_root("/home/x/app/zavrel/kit/base/f.cpp", root), "kit/base/f");
    EXPECT_EQ(tsk_debug_file_name_from_root("/home/x/app/zavrel/tests/kit/t.cpp", root), "tests/kit/t");
    EXPECT_EQ(tsk_debug_file_name_from_root("/elsewhere/engine/a.cpp", root), "engine/a");
    // This test file lies in the checkout the kit was built from.
    EXPECT_EQ(tsk_debug_file_name(__FILE__), "tests/kit/base/debug_test");
}

} // namespace
