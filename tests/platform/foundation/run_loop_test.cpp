#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "tests/support/wait_until.h"

using namespace zavrel::foundation;
using zavrel::test::processEventsFor;
using zavrel::test::waitUntil;

TEST(RunLoop, DispatchMainNeverRunsInsideTheCall) {
    ASSERT_TRUE(isMainThread());
    bool ran = false;
    dispatchMain([&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(waitUntil([&] { return ran; }));
}

TEST(RunLoop, CallsFromAnotherThreadRunOnTheMainThreadInOrder) {
    std::vector<int> seen;
    std::atomic<bool> allOnMain{true};
    std::thread worker([&] {
        EXPECT_FALSE(isMainThread());
        for (int i = 0; i < 200; ++i)
            dispatchMain([&, i] {
                if (!isMainThread()) allOnMain = false;
                seen.push_back(i);
            });
    });
    worker.join();
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 200; }));
    EXPECT_TRUE(allOnMain);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(seen[i], i);
}

TEST(RunLoop, AnAwaitedAnswerCountsUntilItHasRunOnTheMainThread) {
    const int before = answersAwaited();
    bool answered = false;
    std::atomic<bool> posted{false};
    std::thread worker([&, awaited = awaitAnswer()]() mutable {
        dispatchMain([&, awaited = std::move(awaited)] { answered = true; });
        posted = true;
    });
    worker.join();
    // The work is over and its answer posted, but the main thread has not run it: still awaited.
    ASSERT_TRUE(posted);
    EXPECT_FALSE(answered);
    EXPECT_EQ(answersAwaited(), before + 1);
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_EQ(answersAwaited(), before);
}

TEST(RunLoop, PerformOnMainThreadWaitsForTheResult) {
    // The worker blocks until the main thread has run the call, so the main thread must keep
    // delivering events meanwhile.
    std::atomic<int> result{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        performOnMainThread([&] { result = isMainThread() ? 42 : -1; }, true);
        EXPECT_EQ(result.load(), 42); // already set when the call returns
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done.load(); }));
    worker.join();
    // From the main thread, waiting means running at once.
    bool inline_ran = false;
    performOnMainThread([&] { inline_ran = true; }, true);
    EXPECT_TRUE(inline_ran);
}

TEST(RunLoop, PerformAfterDelayWaitsAtLeastTheDelay) {
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point firedAt;
    bool fired = false;
    performAfterDelay(0.15, [&] {
        firedAt = std::chrono::steady_clock::now();
        fired = true;
    });
    ASSERT_TRUE(waitUntil([&] { return fired; }, 3000));
    EXPECT_GE(firedAt - start, std::chrono::milliseconds(140));
}

// Qt waits at most 2^31 - 1 ms: a timer of weeks waits in parts instead of overflowing into a
// negative wait (which Qt refuses, so the timer would never fire).
TEST(Timer, LongIntervalsWaitInParts) {
    const struct {
        double seconds;
        int ms;
    } cases[] = {
        {0, 0},
        {-3, 0},
        {0.0004, 1},
        {1.5, 1500},
        {24 * 86400.0, 2073600000},
        {25 * 86400.0, INT_MAX},
        {400 * 86400.0, INT_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Timer::nextWaitMilliseconds(c.seconds), c.ms) << c.seconds;

    bool fired = false;
    auto timer = Timer::scheduledTimer(30 * 86400.0, false, [&](Timer&) { fired = true; });
    processEventsFor(100);
    EXPECT_FALSE(fired);
    EXPECT_TRUE(timer->isValid());
    timer->invalidate();
}

TEST(Timer, OneShotFiresOnceAndInvalidatesItself) {
    int count = 0;
    auto timer = Timer::scheduledTimer(0.02, false, [&](Timer& t) {
        EXPECT_TRUE(isMainThread());
        EXPECT_TRUE(t.isValid());
        ++count;
    });
    ASSERT_TRUE(waitUntil([&] { return count == 1; }));
    processEventsFor(100);
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(timer->isValid());
}

TEST(Timer, RepeatingFiresUntilInvalidatedFromItsCallback) {
    int count = 0;
    std::weak_ptr<Timer> weak;
    {
        // The handle is dropped at once: the run loop keeps the timer alive.
        auto timer = Timer::scheduledTimer(0.01, true, [&](Timer& t) {
            if (++count == 3) t.invalidate();
        });
        weak = timer;
        EXPECT_TRUE(timer->repeats());
    }
    ASSERT_TRUE(waitUntil([&] { return count >= 3; }));
    processEventsFor(100);
    EXPECT_EQ(count, 3);
    // Invalidated and released by the run loop.
    EXPECT_TRUE(waitUntil([&] { return weak.expired(); }));
}

TEST(Timer, InvalidateFromAnotherThreadStopsIt) {
    std::atomic<int> count{0};
    auto timer = Timer::scheduledTimer(0.01, true, [&](Timer&) { ++count; });
    ASSERT_TRUE(waitUntil([&] { return count >= 2; }));
    std::thread([&] { timer->invalidate(); }).join();
    // The stop was queued to the main thread before this marker; once the marker ran, so did the stop.
    bool stopReached = false;
    dispatchMain([&] { stopReached = true; });
    ASSERT_TRUE(waitUntil([&] { return stopReached; }));
    const int after = count;
    processEventsFor(100);
    EXPECT_EQ(count, after);
    EXPECT_FALSE(timer->isValid());
}

TEST(Timer, ScheduledFromAWorkerThreadFiresOnTheMainThread) {
    std::atomic<bool> fired{false}, onMain{false};
    std::thread([&] {
        Timer::scheduledTimer(0.01, false, [&](Timer&) {
            onMain = isMainThread();
            fired = true;
        });
    }).join();
    ASSERT_TRUE(waitUntil([&] { return fired.load(); }));
    EXPECT_TRUE(onMain);
}

TEST(Timer, InvalidatedBeforeItsTimeNeverFires) {
    bool fired = false;
    auto timer = Timer::scheduledTimer(0.05, false, [&](Timer&) { fired = true; });
    timer->invalidate();
    timer->invalidate(); // idempotent
    processEventsFor(150);
    EXPECT_FALSE(fired);
}

TEST(Timer, FireRunsNowAndEndsAOneShot) {
    int count = 0;
    auto timer = Timer::scheduledTimer(10, false, [&](Timer&) { ++count; });
    timer->fire();
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(timer->isValid());
    timer->fire(); // invalid: nothing
    EXPECT_EQ(count, 1);
}
