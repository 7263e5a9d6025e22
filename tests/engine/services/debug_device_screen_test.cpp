/*
 * Exercises the bridge that turns debug callbacks into system log lines, the plain device-info
 * holder, and the screen geometry helpers. The logging tests capture output through SystemLogLines
 * and compare it with exact text. The geometry tests feed a made-up screen state through a
 * process-wide provider, which the fixture installs in use() and clears in TearDown. A test that
 * skips use() therefore sees the built-in default screen.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "engine/services/NgnDeviceInfo.h"
#include "engine/services/NgnScreenUtils.h"
#include "engine/sip/Ngn_Debug.h"
#include "tests/engine/services/system_log_lines.h"

using namespace zavrel::engine;

TEST(Ngn_Debug, WritesEachLevelInItsLayout) {
    SystemLogLines log;
    Ngn_Debug bridge;
    DDebugCallback& callback = bridge; // the stack sees only the base
    EXPECT_EQ(callback.OnDebugInfo("abc"), 0);
    EXPECT_EQ(callback.OnDebugWarn("ABC"), 0);
    EXPECT_EQ(callback.OnDebugError("bad"), 0);
    EXPECT_EQ(callback.OnDebugFatal("worse"), 0);
    EXPECT_EQ(callback.OnDebugInfo("100% %s done"), 0); // the text is never a format
    // A null text still produces a line, with "(null)" in place of the message, and the call still
    // returns 0.
    EXPECT_EQ(callback.OnDebugError(nullptr), 0);
    // The layouts differ on purpose here: INFO and WARN run straight into the text, while ERROR
    // and FATAL put a space before it. Each line ends with one newline.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"INFOabc\n", "WARNABC\n", "ERROR bad\n", "FATAL worse\n",
                                                     "INFO100% %s done\n", "ERROR (null)\n"}));
}

TEST(Ngn_Debug, IsSafeFromManyThreads) {
    SystemLogLines log;
    Ngn_Debug bridge;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i)
                bridge.OnDebugWarn("x");
        });
    for (auto& t : threads)
        t.join();
    // Four threads write 100 lines each, so a lost or merged line would make the count differ from
    // 400.
    EXPECT_EQ(log.lines().size(), 400u);
}

TEST(NgnDeviceInfo, StartsEmptyAndKeepsWhatIsSet) {
    NgnDeviceInfo info;
    EXPECT_EQ(info.orientation(), 0);
    EXPECT_FALSE(info.lang().has_value());
    EXPECT_FALSE(info.country().has_value());
    EXPECT_FALSE(info.date().has_value());
    info.setOrientation(3);
    info.setLang("cs");
    info.setCountry("CZ");
    info.setDate(zavrel::foundation::Date{1000});
    EXPECT_EQ(info.orientation(), 3);
    EXPECT_EQ(info.lang().value_or(""), "cs");
    EXPECT_EQ(info.country().value_or(""), "CZ");
    EXPECT_EQ(info.date()->secondsSince1970, 1000);
}

class NgnScreenUtilsTest : public ::testing::Test {
protected:
    // The provider is static state that outlives the fixture object, so it is cleared to keep one
    // test's screen out of the next.
    void TearDown() override { NgnScreenUtils::setScreenStateProvider(nullptr); }
    void use(double version, int orientation, bool hasScreen = true) {
        NgnScreenUtils::ScreenState s;
        s.systemVersion = version;
        s.statusBarOrientation = orientation;
        s.hasScreen = hasScreen;
        s.bounds = {0, 0, 320, 480};
        s.nativeBounds = {0, 0, 640, 960};
        s.applicationFrame = {0, 20, 320, 460};
        s.statusBarFrame = {0, 0, 320, 20};
        // The state is captured by value because s is gone by the time the helpers call the
        // provider.
        NgnScreenUtils::setScreenStateProvider([s] { return s; });
    }
};

// For version 7 in orientations 3 and 4, x swaps with y and width with height: the application
// frame {0, 20, 320, 460} becomes {20, 0, 460, 320}. Version 8 returns the rectangles as given.
// The native bounds come from nativeBounds at version 8, but are the unswapped 320 by 480 bounds
// at version 7.
TEST_F(NgnScreenUtilsTest, OlderSystemsSwapInLandscapeOnly) {
    struct Case {
        double version;
        int orientation;
        NgnRect screen, app, statusBar, native;
    } cases[] = {
        {7, 1, {0, 0, 320, 480}, {0, 20, 320, 460}, {0, 0, 320, 20}, {0, 0, 320, 480}},
        {7, 2, {0, 0, 320, 480}, {0, 20, 320, 460}, {0, 0, 320, 20}, {0, 0, 320, 480}},
        {7, 3, {0, 0, 480, 320}, {20, 0, 460, 320}, {0, 0, 20, 320}, {0, 0, 320, 480}},
        {7, 4, {0, 0, 480, 320}, {20, 0, 460, 320}, {0, 0, 20, 320}, {0, 0, 320, 480}},
        {8, 3, {0, 0, 320, 480}, {0, 20, 320, 460}, {0, 0, 320, 20}, {0, 0, 640, 960}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " orientation " << c.orientation);
        use(c.version, c.orientation);
        EXPECT_EQ(NgnScreenUtils::screenBounds(), c.screen);
        EXPECT_EQ(NgnScreenUtils::applicationFrame(), c.app);
        EXPECT_EQ(NgnScreenUtils::statusBarFrame(), c.statusBar);
        EXPECT_EQ(NgnScreenUtils::nativeScreenBounds(), c.native);
    }
}

TEST_F(NgnScreenUtilsTest, NoScreenGivesZeroRectangles) {
    // The rectangles are still filled in here, so the zero results come from hasScreen alone.
    use(7, 3, false);
    EXPECT_EQ(NgnScreenUtils::screenBounds(), NgnRect{});
    EXPECT_EQ(NgnScreenUtils::nativeScreenBounds(), NgnRect{});
}

TEST_F(NgnScreenUtilsTest, DefaultIsThePhoneSizedScreen) {
    EXPECT_EQ(NgnScreenUtils::screenBounds(), (NgnRect{0, 0, 320, 568}));
    EXPECT_EQ(NgnScreenUtils::statusBarFrame().height, 20);
}

TEST_F(NgnScreenUtilsTest, LogsRectanglesAndSizes) {
    SystemLogLines log;
    NgnScreenUtils::LogRect({1, 2, 3.5f, 4}, "frame");
    // The title contains a format specifier to show that it is printed as plain text.
    NgnScreenUtils::LogSize({5, 6}, "size %d");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"frame: [1.000000, 2.000000, 3.500000, 4.000000]\n",
                                                     "size %d: [5.000000, 6.000000]\n"}));
}
