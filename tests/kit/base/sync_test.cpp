// Mutexes, conditions, semaphores, threads and clocks.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "kit/base/tsk_condwait.h"
#include "kit/base/tsk_mutex.h"
#include "kit/base/tsk_semaphore.h"
#include "kit/base/tsk_thread.h"
#include "kit/base/tsk_time.h"
#include "tests/kit/base/log_capture.h"

namespace {

using kitbase_test::LogCapture;
using namespace std::chrono_literals;

// One thread takes the lock twice, so two unlocks are needed before another thread can get in.
// Then four threads add 1 to a plain long 10000 times each. The increment is a read, an add and a
// write, so without exclusion two threads could store the same value and the sum would fall short
// of 4 * 10000 = 40000.
TEST(TskMutex, RecursiveLockAndExclusion) {
    tsk_mutex_handle_t* mutex = tsk_mutex_create();
    ASSERT_NE(mutex, nullptr);
    ASSERT_EQ(tsk_mutex_lock(mutex), 0);
    ASSERT_EQ(tsk_mutex_lock(mutex), 0); // recursive: no self-deadlock
    EXPECT_EQ(tsk_mutex_unlock(mutex), 0);
    EXPECT_EQ(tsk_mutex_unlock(mutex), 0);
    long counter = 0; // guarded by mutex
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                tsk_mutex_lock(mutex);
                ++counter;
                tsk_mutex_unlock(mutex);
            }
        });
    }
    // The joins come first because counter is then read without the mutex.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);
    tsk_mutex_destroy(&mutex);
    EXPECT_EQ(mutex, nullptr);
}

TEST(TskMutex, BadInputIsRefused) {
    LogCapture capture;
    EXPECT_EQ(tsk_mutex_lock(nullptr), -1);
    EXPECT_EQ(tsk_mutex_unlock(nullptr), -1);
    EXPECT_TRUE(capture.errorLogged("Invalid parameter"));
    tsk_mutex_destroy(nullptr);
    // A mutex made with tsk_false gets one lock and one unlock here, not the nested locks tried on
    // the default kind.
    tsk_mutex_handle_t* plain = tsk_mutex_create_2(tsk_false);
    ASSERT_EQ(tsk_mutex_lock(plain), 0);
    EXPECT_EQ(tsk_mutex_unlock(plain), 0);
    tsk_mutex_destroy(&plain);
}

// Each test gets a fresh condition, so a signal left pending by one test cannot satisfy a wait in
// the next.
class CondwaitTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp makes the framework skip the test body, which is why the tests use
    // cond without checking it.
    void SetUp() override { ASSERT_NE(cond = tsk_condwait_create(), nullptr); }
    void TearDown() override { tsk_condwait_destroy(&cond); }
    tsk_condwait_handle_t* cond = nullptr;
};

TEST_F(CondwaitTest, TimedWaitTimesOutAfterTheDelay) {
    // A delay of 0 must also end as a time-out, not as an endless wait. Just the lower bound is
    // checked, since a busy machine may return late.
    for (uint64_t ms : {0u, 1u, 30u}) {
        uint64_t before = tsk_time_now();
        EXPECT_NE(tsk_condwait_timedwait(cond, ms), 0) << ms;
        EXPECT_GE(tsk_time_now() - before, ms);
    }
}

TEST_F(CondwaitTest, SignalWakesAWaiterBeforeTheTimeOut) {
    // The pause normally lets the main thread enter its wait first. If it is slower than that, the
    // signal is held for it and the wait still returns 0.
    std::thread signaller([this] {
        std::this_thread::sleep_for(20ms);
        tsk_condwait_signal(cond);
    });
    uint64_t before = tsk_time_now();
    EXPECT_EQ(tsk_condwait_timedwait(cond, 5000), 0);
    // The limit lies between the signal at about 20 ms and the time-out at 5000 ms, so it tells a
    // real wake-up from an expired wait.
    EXPECT_LT(tsk_time_now() - before, 4000u);
    signaller.join();
    // The signal was consumed: the next wait times out.
    EXPECT_NE(tsk_condwait_timedwait(cond, 10), 0);
}

// Two signals with no waiter leave one pending: the first wait takes it and returns 0, the second
// finds nothing and times out.
TEST_F(CondwaitTest, SignalSentBeforeTheWaitIsNotLost) {
    ASSERT_EQ(tsk_condwait_signal(cond), 0);
    ASSERT_EQ(tsk_condwait_signal(cond), 0); // signals with nobody waiting do not pile up
    EXPECT_EQ(tsk_condwait_timedwait(cond, 10), 0);
    EXPECT_NE(tsk_condwait_timedwait(cond, 10), 0);
    // A broadcast with nobody waiting is held too. The wait after it has no time-out, so a lost
    // broadcast would show as a hang.
    ASSERT_EQ(tsk_condwait_broadcast(cond), 0);
    EXPECT_EQ(tsk_condwait_wait(cond), 0);
}

TEST_F(CondwaitTest, BroadcastWakesEveryWaiterSignalWakesOne) {
    constexpr int kWaiters = 4;
    // ready counts threads about to wait; woken counts waits that ended with 0, so a time-out does
    // not add to it.
    std::atomic<int> ready{0}, woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            ++ready;
            if (tsk_condwait_timedwait(cond, 5000) == 0) ++woken;
        });
    }
    // ready goes up before the wait call, so reaching 4 does not yet prove that all four threads
    // are waiting.
    while (ready < kWaiters)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(30ms); // let them all enter the wait
    ASSERT_EQ(tsk_condwait_signal(cond), 0);
    // Polls for at most 500 * 10 ms = 5 s and leaves as soon as one waiter reports.
    for (int i = 0; i < 500 && woken == 0; ++i)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(30ms); // room for a wrong second wake-up to show
    EXPECT_EQ(woken, 1);
    // The broadcast has to release the three threads still waiting: 1 + 3 = 4.
    ASSERT_EQ(tsk_condwait_broadcast(cond), 0);
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken, kWaiters);
}

TEST(TskCondwait, NullHandleIsRefused) {
    LogCapture capture;
    EXPECT_EQ(tsk_condwait_wait(nullptr), -1);
    EXPECT_EQ(tsk_condwait_timedwait(nullptr, 1), -1);
    EXPECT_EQ(tsk_condwait_signal(nullptr), -1);
    EXPECT_EQ(tsk_condwait_broadcast(nullptr), -1);
    EXPECT_TRUE(capture.errorLogged("Invalid parameter"));
    tsk_condwait_destroy(nullptr);
}

// The two decrements bring the count from 2 to 0, so the consumer blocks in its first one. A
// hundred increments then match its hundred decrements in whatever order the threads run.
TEST(TskSemaphore, CountsAcrossThreads) {
    tsk_semaphore_handle_t* sem = tsk_semaphore_create_2(2);
    ASSERT_NE(sem, nullptr);
    EXPECT_EQ(tsk_semaphore_decrement(sem), 0);
    EXPECT_EQ(tsk_semaphore_decrement(sem), 0); // the initial count, without blocking
    std::atomic<int> consumed{0};
    std::thread consumer([&] {
        for (int i = 0; i < 100; ++i) {
            tsk_semaphore_decrement(sem);
            ++consumed;
        }
    });
    // Gives the consumer time to reach its decrement; if it starts later, the check for 0 still
    // holds.
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(consumed, 0); // blocked at zero
    for (int i = 0; i < 100; ++i)
        tsk_semaphore_increment(sem);
    consumer.join();
    EXPECT_EQ(consumed, 100);
    tsk_semaphore_destroy(&sem);
    EXPECT_EQ(sem, nullptr);
}

TEST(TskSemaphore, BadInputIsRefused) {
    LogCapture capture;
    EXPECT_EQ(tsk_semaphore_create_2(-1), nullptr);
    EXPECT_EQ(tsk_semaphore_increment(nullptr), -1);
    EXPECT_EQ(tsk_semaphore_decrement(nullptr), -1);
    EXPECT_TRUE(capture.errorLogged("Invalid parameter"));
    tsk_semaphore_destroy(nullptr);
}

// Carries results from a thread back to the test. id and nice_after are plain fields, so the test
// reads them only after joining the thread.
struct ThreadArg {
    std::atomic<int> runs{0};
    tsk_thread_id_t id = 0;
    int nice_after = 0;
};

void* thread_body(void* arg) {
    auto* a = static_cast<ThreadArg*>(arg);
    a->id = tsk_thread_get_id();
    ++a->runs;
    return nullptr;
}

TEST(TskThread, CreateRunsAndJoinWaits) {
    ThreadArg arg;
    tsk_thread_handle_t* thread = nullptr;
    ASSERT_EQ(tsk_thread_create(&thread, thread_body, &arg), 0);
    ASSERT_NE(thread, nullptr);
    // Taken before the join, which sets the handle to null.
    tsk_thread_id_t of_handle = tsk_thread_get_id_of(thread);
    ASSERT_EQ(tsk_thread_join(&thread), 0);
    EXPECT_EQ(thread, nullptr);
    EXPECT_EQ(arg.runs, 1);
    tsk_thread_id_t self = tsk_thread_get_id();
    EXPECT_FALSE(tsk_thread_id_equals(&arg.id, &self));
    EXPECT_TRUE(tsk_thread_id_equals(&arg.id, &of_handle));
    EXPECT_FALSE(tsk_thread_id_equals(&arg.id, nullptr));
}

// Runs on the new thread, lowers its own priority and reads the nice value back by thread id,
// because on Linux that value belongs to a thread.
void* lower_and_report(void* arg) {
    auto* a = static_cast<ThreadArg*>(arg);
    tsk_thread_set_priority_2(TSK_THREAD_PRIORITY_LOW);
    a->nice_after = getpriority(PRIO_PROCESS, static_cast<id_t>(tsk_thread_get_id()));
    return nullptr;
}

// Keeps a thread alive until the test increments the semaphore, so its priority can be changed and
// read from outside.
void* wait_on_semaphore(void* sem) {
    tsk_semaphore_decrement(static_cast<tsk_semaphore_handle_t*>(sem));
    return nullptr;
}

TEST(TskThread, PriorityChangesTheThreadNotTheProcess) {
    int before = getpriority(PRIO_PROCESS, 0);
    ThreadArg arg;
    tsk_thread_handle_t* thread = nullptr;
    ASSERT_EQ(tsk_thread_create(&thread, lower_and_report, &arg), 0);
    ASSERT_EQ(tsk_thread_join(&thread), 0);
    // Low priority is expected as nice 10, but a process already above that keeps its value: from
    // 0 the result is 10, from 15 it is max(10, 15) = 15.
    EXPECT_EQ(arg.nice_after, std::max(10, before));
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), before);
    // On a running thread; raising needs privileges: best effort, not an error.
    tsk_semaphore_handle_t* hold = tsk_semaphore_create();
    ASSERT_EQ(tsk_thread_create(&thread, wait_on_semaphore, hold), 0);
    EXPECT_EQ(tsk_thread_set_priority(thread, TSK_THREAD_PRIORITY_LOW), 0);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(tsk_thread_get_id_of(thread))),
              std::max(10, before));
    EXPECT_EQ(tsk_thread_set_priority(thread, TSK_THREAD_PRIORITY_TIME_CRITICAL), 0);
    // Releases the thread only after the last priority call. The semaphore is destroyed after the
    // join, as the thread uses it until then.
    tsk_semaphore_increment(hold);
    tsk_thread_join(&thread);
    tsk_semaphore_destroy(&hold);
}

TEST(TskThread, BadInputIsRefused) {
    LogCapture capture;
    tsk_thread_handle_t* thread = nullptr;
    EXPECT_EQ(tsk_thread_create(&thread, nullptr, nullptr), -1);
    EXPECT_EQ(tsk_thread_create(nullptr, thread_body, nullptr), -1);
    // The refused creations left thread null, so this joins a null handle, while the next call
    // passes no handle address at all.
    EXPECT_EQ(tsk_thread_join(&thread), -1);
    EXPECT_EQ(tsk_thread_join(nullptr), -1);
    EXPECT_EQ(tsk_thread_set_priority(nullptr, TSK_THREAD_PRIORITY_LOW), -1);
    EXPECT_EQ(tsk_thread_set_priority_2(99), -1);
    EXPECT_TRUE(capture.errorLogged("Invalid parameter"));
}

TEST(TskTime, ClocksAgreeWithTheSystem) {
    uint64_t a = tsk_time_now();
    std::this_thread::sleep_for(20ms);
    uint64_t b = tsk_time_now();
    EXPECT_GE(b - a, 20u);
    EXPECT_LT(b - a, 5000u);
    auto system_ms = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::system_clock::now().time_since_epoch())
                                               .count());
    uint64_t epoch = tsk_time_epoch();
    // The values are unsigned, so the smaller is taken from the larger; the other way round would
    // wrap to a huge number.
    EXPECT_LE(epoch > system_ms ? epoch - system_ms : system_ms - epoch, 1000u);
    // The NTP epoch is 2208988800 s before the Unix one.
    uint64_t ntp = tsk_time_get_ntp_ms();
    // A second reading after the NTP one closes a window: with epoch readings of 1000 and 1001,
    // ntp must lie from 2208988801000 to 2208988801001.
    uint64_t epoch_after = tsk_time_epoch();
    EXPECT_GE(ntp, epoch + 2208988800000ULL);
    EXPECT_LE(ntp, epoch_after + 2208988800000ULL);
    struct timeval tv {};
    ASSERT_EQ(tsk_gettimeofday(&tv, nullptr), 0);
    EXPECT_LE(tsk_time_get_ms(&tv) > epoch ? tsk_time_get_ms(&tv) - epoch : epoch - tsk_time_get_ms(&tv),
              1000u);
    EXPECT_EQ(tsk_gettimeofday(nullptr, nullptr), -1);
    EXPECT_EQ(tsk_time_get_ms(nullptr), 0u);
}

} // namespace
