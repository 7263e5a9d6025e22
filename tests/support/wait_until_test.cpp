#include "tests/support/wait_until.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace zavrel::test;

TEST(WaitUntil, DeliversTimersWhileWaiting) {
    bool fired = false;
    QTimer::singleShot(30, [&] { fired = true; });
    EXPECT_TRUE(waitUntil([&] { return fired; }, 2000));
}

TEST(WaitUntil, ReturnsFalseOnTimeout) {
    bool fired = false;
    QTimer::singleShot(5000, [&] { fired = true; });
    EXPECT_FALSE(waitUntil([&] { return fired; }, 50));
}

// Another thread's change that posts no event still ends the wait: the loop wakes by itself to look.
TEST(WaitUntil, SeesAConditionAnotherThreadMakesTrueWithoutAnEvent) {
    std::atomic<bool> done{false};
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        done = true;
    });
    const bool seen = waitUntil([&] { return done.load(); }, 20000);
    other.join();
    EXPECT_TRUE(seen);
}

// Objects handed to deleteLater go while a test waits, as they do in the application's loop.
TEST(WaitUntil, DeletesLaterWhileWaiting) {
    QPointer<QObject> object = new QObject;
    object->deleteLater();
    EXPECT_TRUE(waitUntil([&] { return object.isNull(); }, 2000));
}

// With nothing to deliver the thread sleeps between looks instead of spinning: a wait of 300 ms looks
// some 60 times (a look every 5 ms), where half a millisecond's sleep between looks made it 450. A loaded
// machine only looks less often.
TEST(WaitUntil, SleepsBetweenLooksWhenNothingHappens) {
    int looks = 0;
    EXPECT_FALSE(waitUntil(
        [&] {
            ++looks;
            return false;
        },
        300));
    EXPECT_LE(looks, 200);
    EXPECT_GE(looks, 2);
}
