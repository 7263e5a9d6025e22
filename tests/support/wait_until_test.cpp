#include "tests/support/wait_until.h"

#include <QTimer>
#include <gtest/gtest.h>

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
