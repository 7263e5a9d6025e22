// Timer managers: firing order, cancelling (also from callbacks), stopping with timers pending,
// scheduling from many threads, and the reference-counted global manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/base/tsk_time.h"
#include "kit/base/tsk_timer.h"
#include "tests/kit/base/log_capture.h"

namespace {

using kitbase_test::LogCapture;
using namespace std::chrono_literals;

// What the callbacks saw, in firing order.
struct Recorder {
    // Guards fired and ids, which the timer thread fills while the test reads them.
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<int> fired; // the tags of the callbacks' args
    // Runs parallel to fired: the same index in both belongs to the same callback.
    std::vector<tsk_timer_id_t> ids;

    void record(int tag, tsk_timer_id_t id) {
        // Notified under the lock: once a waiter holds it, this callback no longer touches the recorder.
        std::lock_guard lock(mutex);
        fired.push_back(tag);
        ids.push_back(id);
        cond.notify_all();
    }
    // Waits until `count` callbacks fired; false after 5 s.
    bool waitFor(size_t count) {
        // The predicate is tested before blocking, so callbacks that ran before this call count
        // too, and spurious wake-ups are ignored. It asks for at least count entries, since more
        // may arrive meanwhile.
        std::unique_lock lock(mutex);
        return cond.wait_for(lock, 5s, [&] { return fired.size() >= count; });
    }
    // Returns a copy, so a test can compare it without holding the lock.
    std::vector<int> snapshot() {
        std::lock_guard lock(mutex);
        return fired;
    }
};

// A callback argument: a tag plus whatever the callback should do to other timers.
struct Action {
    // Borrowed: the recorder and the Action itself must live until the callback has run or its
    // timer is gone.
    Recorder* recorder;
    int tag;
    // Used by record_cb only; the callback for the global manager goes through the global
    // functions.
    tsk_timer_manager_handle_t* manager = nullptr;
    tsk_timer_id_t cancel_id = TSK_INVALID_TIMER_ID;
    bool cancel_self = false;
    // Starts non-zero, so a 0 found later can only have come from a cancel call.
    int cancel_result = 42;
    const Action* schedule_next = nullptr;
    bool stop_manager = false;
    bool destroy_manager = false;
    uint64_t scheduled_at = 0;
    uint64_t timeout = 0;
    // Written on the timer thread. The atomic also makes Action impossible to copy or move, so
    // vectors of Action are created at full size; their addresses, which the timers hold, then
    // stay valid.
    std::atomic<uint64_t> fired_at{0};
};

// Carries out what the Action asks for and then records it. The timer passes its argument as
// const, but the results are written back into it, hence the cast. Recording comes last because it
// wakes the test, which may then read the results or end and take the Action with it.
int record_cb(const void* arg, tsk_timer_id_t id) {
    auto* action = const_cast<Action*>(static_cast<const Action*>(arg));
    action->fired_at = tsk_time_now();
    if (TSK_TIMER_ID_IS_VALID(action->cancel_id))
        action->cancel_result = tsk_timer_manager_cancel(action->manager, action->cancel_id);
    if (action->cancel_self) action->cancel_result = tsk_timer_manager_cancel(action->manager, id);
    if (action->schedule_next)
        tsk_timer_manager_schedule(action->manager, 1, record_cb, action->schedule_next);
    if (action->stop_manager) tsk_timer_manager_stop(action->manager);
    // Clears action->manager as well, so nothing after this point may use the manager.
    if (action->destroy_manager) tsk_timer_manager_destroy(&action->manager);
    action->recorder->record(action->tag, id);
    return 0;
}

// Gives each test a running manager. Actions are locals of the test body and are gone before
// TearDown, so a test must see its timers fire, be cancelled or be dropped before it ends.
class TimerManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = tsk_timer_manager_create();
        ASSERT_NE(manager, nullptr);
        ASSERT_EQ(tsk_timer_manager_start(manager), 0);
    }
    void TearDown() override { tsk_timer_manager_destroy(&manager); }
    // Fills in the Action before scheduling, because the callback may run before the call returns.
    // Taking the time first also makes scheduled_at + timeout a true lower bound for the firing
    // time.
    tsk_timer_id_t schedule(Action& action, uint64_t timeout) {
        action.manager = manager;
        action.scheduled_at = tsk_time_now();
        action.timeout = timeout;
        return tsk_timer_manager_schedule(manager, timeout, record_cb, &action);
    }
    tsk_timer_manager_handle_t* manager = nullptr;
    Recorder recorder;
};

TEST_F(TimerManagerTest, FiresInOrderOfDueTimeWithTiesInSchedulingOrder) {
    struct Case {
        int tag;
        uint64_t timeout;
    } cases[] = {{1, 300}, {2, 100}, {3, 200}, {4, 200},
                 {5, 200}, {6, 0},   {7, 100}}; // 100 ms apart: room for a slow machine
    std::vector<Action> actions(std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        actions[i].recorder = &recorder;
        actions[i].tag = cases[i].tag;
    }
    std::vector<tsk_timer_id_t> ids;
    for (size_t i = 0; i < std::size(cases); ++i)
        ids.push_back(schedule(actions[i], cases[i].timeout));
    for (tsk_timer_id_t id : ids)
        EXPECT_TRUE(TSK_TIMER_ID_IS_VALID(id));
    ASSERT_TRUE(recorder.waitFor(std::size(cases)));
    // By due time: tag 6 at 0 ms, 2 and 7 at 100, then 3, 4 and 5 at 200, and 1 at 300. Equal
    // times keep the order of scheduling.
    EXPECT_EQ(recorder.snapshot(), (std::vector<int>{6, 2, 7, 3, 4, 5, 1}));
    for (size_t i = 0; i < actions.size(); ++i) {
        EXPECT_GE(actions[i].fired_at.load(), actions[i].scheduled_at + actions[i].timeout)
            << "tag " << cases[i].tag;
    }
    // The callback receives the id that schedule returned.
    std::lock_guard lock(recorder.mutex);
    // Tag 6 fires first and was the sixth to be scheduled, so its id is at index 5.
    EXPECT_EQ(recorder.ids[0], ids[5]);
}

TEST_F(TimerManagerTest, CancelledTimerNeverFires) {
    // a is cancelled well before its 200 ms are over, while b fires after 20 ms and shows that the
    // manager still works.
    Action a{&recorder, 1}, b{&recorder, 2};
    tsk_timer_id_t ida = schedule(a, 200);
    schedule(b, 20);
    EXPECT_EQ(tsk_timer_manager_cancel(manager, ida), 0);
    ASSERT_TRUE(recorder.waitFor(1));
    std::this_thread::sleep_for(250ms); // past a's due time
    EXPECT_EQ(recorder.snapshot(), std::vector<int>{2});
    // Already fired, already cancelled, unknown and invalid ids are refused harmlessly.
    EXPECT_NE(tsk_timer_manager_cancel(manager, ida), 0);
    EXPECT_NE(tsk_timer_manager_cancel(manager, recorder.ids[0]), 0);
    EXPECT_NE(tsk_timer_manager_cancel(manager, 0xFFFFFFFFFFull), 0);
    EXPECT_NE(tsk_timer_manager_cancel(manager, TSK_INVALID_TIMER_ID), 0);
}

TEST_F(TimerManagerTest, CallbackMayCancelAndScheduleWithoutDeadlock) {
    Action later{&recorder, 2};
    Action chained{&recorder, 3};
    Action first{&recorder, 1};
    tsk_timer_id_t later_id = schedule(later, 400); // far enough after `first` for a slow machine
    first.cancel_id = later_id;
    first.schedule_next = &chained;
    // chained is scheduled by the callback and not through the fixture's helper, so its manager is
    // set by hand.
    chained.manager = manager;
    schedule(first, 10);
    ASSERT_TRUE(recorder.waitFor(2));
    std::this_thread::sleep_for(450ms); // past later's due time
    // chained is scheduled before first records its tag, so the order 1, 3 depends on callbacks
    // running one at a time.
    EXPECT_EQ(recorder.snapshot(), (std::vector<int>{1, 3}));
    EXPECT_EQ(first.cancel_result, 0);
}

// By the time its callback runs, a timer is no longer pending, so there is nothing left to cancel
// under its own id.
TEST_F(TimerManagerTest, CallbackCancellingItsOwnIdGetsNonZero) {
    Action self{&recorder, 1};
    self.cancel_self = true;
    schedule(self, 5);
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_NE(self.cancel_result, 0);
}

TEST_F(TimerManagerTest, StopDropsPendingTimersAndJoins) {
    std::vector<Action> actions(20);
    for (int i = 0; i < 20; ++i) {
        actions[i].recorder = &recorder;
        actions[i].tag = i;
        // The due times run from 1000 to 1019 ms, so none is reached before the stop, and all have
        // passed after the 1100 ms sleep below.
        ASSERT_TRUE(TSK_TIMER_ID_IS_VALID(schedule(actions[i], 1000 + i)));
    }
    uint64_t before = tsk_time_now();
    EXPECT_EQ(tsk_timer_manager_stop(manager), 0);
    // Did not wait for the timers: a second apart from the first one's due time, so that a loaded
    // machine's slow join is not taken for waiting.
    EXPECT_LT(tsk_time_now() - before, 1000u);
    EXPECT_FALSE(tsk_timer_manager_is_started(manager));
    {
        LogCapture capture;
        Action late{&recorder, 99};
        // late may live in this inner block because a stopped manager does not take the timer.
        EXPECT_EQ(schedule(late, 1), TSK_INVALID_TIMER_ID);
        EXPECT_TRUE(capture.errorLogged("Timer manager not started"));
    }
    EXPECT_EQ(tsk_timer_manager_stop(manager), 0); // stopping twice is harmless
    std::this_thread::sleep_for(1100ms);           // past the timers' due times
    EXPECT_TRUE(recorder.snapshot().empty());
    // A restarted manager works and the old ids stay dead.
    ASSERT_EQ(tsk_timer_manager_start(manager), 0);
    Action again{&recorder, 7};
    schedule(again, 1);
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(recorder.snapshot(), std::vector<int>{7});
}

// The stop comes from the timer thread itself, which cannot wait for its own end, so the call must
// return and let the callback finish. The stopper still records its tag, while the timer due at
// 100 ms is dropped.
TEST_F(TimerManagerTest, CallbackMayStopItsOwnManager) {
    Action stopper{&recorder, 1};
    stopper.stop_manager = true;
    Action dropped{&recorder, 2};
    schedule(stopper, 5);
    schedule(dropped, 100);
    ASSERT_TRUE(recorder.waitFor(1));
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(recorder.snapshot(), std::vector<int>{1});
    EXPECT_FALSE(tsk_timer_manager_is_started(manager));
    // And can start it again from the outside.
    ASSERT_EQ(tsk_timer_manager_start(manager), 0);
    Action again{&recorder, 3};
    schedule(again, 1);
    // The recorder still holds the stopper's entry, so the new timer makes the second one.
    ASSERT_TRUE(recorder.waitFor(2));
}

// Does without the fixture, whose TearDown would destroy the manager again. The callback clears
// destroyer.manager only; the local manager variable is not used after the callback has run.
TEST(TimerManager, CallbackMayDestroyItsOwnManager) {
    Recorder recorder;
    tsk_timer_manager_handle_t* manager = tsk_timer_manager_create();
    ASSERT_EQ(tsk_timer_manager_start(manager), 0);
    Action destroyer{&recorder, 1};
    destroyer.manager = manager;
    destroyer.destroy_manager = true;
    ASSERT_TRUE(TSK_TIMER_ID_IS_VALID(tsk_timer_manager_schedule(manager, 1, record_cb, &destroyer)));
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(destroyer.manager, nullptr);
    std::this_thread::sleep_for(20ms); // lets the detached thread leave before the sanitizers look
}

TEST_F(TimerManagerTest, SchedulingFromManyThreadsFiresEveryTimerOnce) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 100;
    std::vector<Action> actions(kThreads * kPerThread);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it; the rest outlives the threads, which are joined
        // below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Each thread writes only its own block of 100 slots, so filling them needs no
                // lock. The tag equals the index, which later lets seen be indexed by tag.
                Action& a = actions[t * kPerThread + i];
                a.recorder = &recorder;
                a.tag = t * kPerThread + i;
                a.manager = manager;
                a.scheduled_at = tsk_time_now();
                // Every third timer is cancelled right away by its own thread, long before it is due.
                a.timeout = i % 3 == 0 ? 10000 : static_cast<uint64_t>((i * 7 + t) % 30);
                // Timers that are not cancelled are due within 0 to 29 ms in mixed order: i = 4 in
                // thread 3 gives (28 + 3) % 30 = 1.
                tsk_timer_id_t id = tsk_timer_manager_schedule(manager, a.timeout, record_cb, &a);
                if (i % 3 == 0) tsk_timer_manager_cancel(manager, id);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // The cancelled timers are i = 0, 3, ..., 99, and the rounded-up division gives (100 + 2) / 3
    // = 34 of them. That leaves 66 per thread and 8 * 66 = 528 in all.
    const size_t expected = kThreads * (kPerThread - (kPerThread + 2) / 3);
    ASSERT_TRUE(recorder.waitFor(expected));
    // Leaves time for a timer that fires twice to show up in the count.
    std::this_thread::sleep_for(50ms);
    std::vector<int> fired = recorder.snapshot();
    ASSERT_EQ(fired.size(), expected);
    std::vector<int> seen(actions.size(), 0);
    for (int tag : fired)
        ++seen[tag];
    for (size_t i = 0; i < actions.size(); ++i) {
        // The remainder recovers i within its thread: timer 103 is i = 3 of thread 1, so it was
        // cancelled and must not have fired.
        EXPECT_EQ(seen[i], (i % kPerThread) % 3 == 0 ? 0 : 1) << "timer " << i;
        if (seen[i]) {
            EXPECT_GE(actions[i].fired_at.load(), actions[i].scheduled_at + actions[i].timeout);
        }
    }
    // The ids handed out were all different.
    std::vector<tsk_timer_id_t> ids = recorder.ids;
    // Sorting puts equal ids side by side, where adjacent_find sees them. The recorder holds the
    // ids of fired timers only.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

TEST(TimerManager, BadInputIsRefused) {
    LogCapture capture;
    EXPECT_EQ(tsk_timer_manager_start(nullptr), -1);
    EXPECT_EQ(tsk_timer_manager_stop(nullptr), -1);
    EXPECT_EQ(tsk_timer_manager_schedule(nullptr, 1, record_cb, nullptr), TSK_INVALID_TIMER_ID);
    EXPECT_EQ(tsk_timer_manager_cancel(nullptr, 1), -1);
    EXPECT_TRUE(capture.errorLogged("Invalid parameter"));
    tsk_timer_manager_handle_t* manager = tsk_timer_manager_create();
    ASSERT_EQ(tsk_timer_manager_start(manager), 0);
    // Starting a running manager succeeds and is not counted: the one destroy below ends it.
    ASSERT_EQ(tsk_timer_manager_start(manager), 0); // already running
    EXPECT_EQ(tsk_timer_manager_schedule(manager, 1, nullptr, nullptr), TSK_INVALID_TIMER_ID);
    tsk_timer_manager_destroy(&manager);
    EXPECT_EQ(manager, nullptr);
    tsk_timer_manager_destroy(&manager);
    tsk_timer_manager_destroy(nullptr);
}

// The global manager keeps state across tests; each test balances its refs and starts.
int record_global_cb(const void* arg, tsk_timer_id_t id) {
    auto* action = const_cast<Action*>(static_cast<const Action*>(arg));
    // Unlike record_cb, this goes through the global functions and does not use action->manager.
    // Recording again comes last, after the results are written.
    if (action->stop_manager) tsk_timer_mgr_global_stop();
    if (TSK_TIMER_ID_IS_VALID(action->cancel_id))
        action->cancel_result = tsk_timer_mgr_global_cancel(action->cancel_id);
    if (action->schedule_next) tsk_timer_mgr_global_schedule(1, record_global_cb, action->schedule_next);
    action->recorder->record(action->tag, id);
    return 0;
}

// References and starts are separate: a reference gives a handle to a manager that is not yet
// running, and start sets it going.
TEST(GlobalTimerManager, RefStartScheduleStopUnref) {
    Recorder recorder;
    tsk_timer_manager_handle_t* handle = tsk_timer_mgr_global_ref();
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(tsk_timer_manager_is_started(handle));
    ASSERT_EQ(tsk_timer_mgr_global_start(), 0);
    EXPECT_TRUE(tsk_timer_manager_is_started(handle));
    Action a{&recorder, 1}, b{&recorder, 2}, c{&recorder, 3};
    // b is scheduled before a because a needs b's id for its cancel; 300 ms leaves time for a to
    // run first.
    tsk_timer_id_t idb = tsk_timer_mgr_global_schedule(300, record_global_cb, &b);
    a.cancel_id = idb; // a cancels b from the timer thread
    a.schedule_next = &c;
    ASSERT_TRUE(TSK_TIMER_ID_IS_VALID(tsk_timer_mgr_global_schedule(5, record_global_cb, &a)));
    ASSERT_TRUE(recorder.waitFor(2));
    std::this_thread::sleep_for(350ms); // past b's due time
    EXPECT_EQ(recorder.snapshot(), (std::vector<int>{1, 3}));
    EXPECT_EQ(a.cancel_result, 0);
    EXPECT_NE(tsk_timer_mgr_global_cancel(idb), 0);
    // Stopping with a timer pending drops it.
    Action dropped{&recorder, 4};
    tsk_timer_mgr_global_schedule(50, record_global_cb, &dropped);
    EXPECT_EQ(tsk_timer_mgr_global_stop(), 0);
    EXPECT_FALSE(tsk_timer_manager_is_started(handle));
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(recorder.snapshot().size(), 2u);
    {
        LogCapture capture;
        // A copy is passed, so handle stays usable whatever the call does to its argument. The
        // refusal must leave the copy unchanged and log exactly one error.
        tsk_timer_manager_handle_t* copy = handle;
        tsk_timer_manager_destroy(&copy); // refused: the global manager is not destroyed by hand
        EXPECT_EQ(copy, handle);
        EXPECT_EQ(capture.lines(TSK_DEBUG_LEVEL_ERROR).size(), 1u);
    }
    EXPECT_EQ(tsk_timer_mgr_global_unref(&handle), 0);
    EXPECT_EQ(handle, nullptr);
    // The last reference is gone, so the global manager accepts no more timers.
    EXPECT_EQ(tsk_timer_mgr_global_schedule(1, record_global_cb, &dropped), TSK_INVALID_TIMER_ID);
}

TEST(GlobalTimerManager, ThreadRunsUntilTheLastUserStops) {
    Recorder recorder;
    // Two users, as two audio sessions would be.
    tsk_timer_manager_handle_t* first = tsk_timer_mgr_global_ref();
    tsk_timer_manager_handle_t* second = tsk_timer_mgr_global_ref();
    // Both users share one manager, so a timer does not belong to either of them. With two starts,
    // the thread must run until the second stop.
    ASSERT_EQ(first, second);
    ASSERT_EQ(tsk_timer_mgr_global_start(), 0);
    ASSERT_EQ(tsk_timer_mgr_global_start(), 0);
    Action pending{&recorder, 1};
    ASSERT_TRUE(TSK_TIMER_ID_IS_VALID(tsk_timer_mgr_global_schedule(40, record_global_cb, &pending)));
    // The first user leaves; the second user's timer still fires.
    EXPECT_EQ(tsk_timer_mgr_global_stop(), 0);
    EXPECT_EQ(tsk_timer_mgr_global_unref(&first), 0);
    EXPECT_TRUE(tsk_timer_manager_is_started(second));
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(tsk_timer_mgr_global_stop(), 0);
    EXPECT_FALSE(tsk_timer_manager_is_started(second));
    EXPECT_EQ(tsk_timer_mgr_global_unref(&second), 0);
    // Unbalanced calls are refused or harmless.
    LogCapture capture;
    // Both starts are already matched, so one more stop has nothing to do and returns 0. An unref
    // without a valid handle is refused instead.
    EXPECT_EQ(tsk_timer_mgr_global_stop(), 0);
    EXPECT_EQ(tsk_timer_mgr_global_unref(&second), -1);
    // Points at the recorder and not at a manager, so it cannot match the global handle.
    tsk_timer_manager_handle_t* stale = reinterpret_cast<tsk_timer_manager_handle_t*>(&recorder);
    EXPECT_EQ(tsk_timer_mgr_global_unref(&stale), -1);
}

// This stop matches the only start, so it ends the timer thread from within that thread. It must
// not wait for itself, and the timer due at 60 ms must be dropped.
TEST(GlobalTimerManager, LastStopFromATimerCallbackDoesNotDeadlock) {
    Recorder recorder;
    tsk_timer_manager_handle_t* handle = tsk_timer_mgr_global_ref();
    ASSERT_EQ(tsk_timer_mgr_global_start(), 0);
    Action stopper{&recorder, 1};
    stopper.stop_manager = true;
    Action dropped{&recorder, 2};
    tsk_timer_mgr_global_schedule(5, record_global_cb, &stopper);
    tsk_timer_mgr_global_schedule(60, record_global_cb, &dropped);
    ASSERT_TRUE(recorder.waitFor(1));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(recorder.snapshot(), std::vector<int>{1});
    EXPECT_FALSE(tsk_timer_manager_is_started(handle));
    // Usable again afterwards.
    ASSERT_EQ(tsk_timer_mgr_global_start(), 0);
    Action again{&recorder, 3};
    tsk_timer_mgr_global_schedule(1, record_global_cb, &again);
    ASSERT_TRUE(recorder.waitFor(2));
    // Matches the second start; the first was matched by the stop in the callback.
    EXPECT_EQ(tsk_timer_mgr_global_stop(), 0);
    EXPECT_EQ(tsk_timer_mgr_global_unref(&handle), 0);
}

TEST(GlobalTimerManager, ManyThreadsStartScheduleAndStop) {
    Recorder recorder;
    constexpr int kThreads = 6;
    std::vector<Action> actions(kThreads * 20);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread brings its own reference and start and gives both back. The manager may stop
        // and start again between threads, but must keep running while one of them is still a
        // user.
        threads.emplace_back([&, t] {
            tsk_timer_manager_handle_t* handle = tsk_timer_mgr_global_ref();
            tsk_timer_mgr_global_start();
            for (int i = 0; i < 20; ++i) {
                Action& a = actions[t * 20 + i];
                a.recorder = &recorder;
                a.tag = t * 20 + i;
                // The timeouts cycle through 0 to 3 ms, so timers of several threads fall due
                // together.
                tsk_timer_mgr_global_schedule(static_cast<uint64_t>(i % 4), record_global_cb, &a);
            }
            // Each user waits for its own timers before leaving.
            for (int i = 0; i < 20; ++i) {
                // Looks for one tag of this thread, where waitFor would count the timers of all
                // threads. Without this wait, the last user to stop could drop its own pending
                // timers.
                std::unique_lock lock(recorder.mutex);
                recorder.cond.wait_for(lock, 5s, [&] {
                    return std::find(recorder.fired.begin(), recorder.fired.end(), t * 20 + i) !=
                           recorder.fired.end();
                });
            }
            tsk_timer_mgr_global_stop();
            tsk_timer_mgr_global_unref(&handle);
        });
    }
    for (auto& t : threads)
        t.join();
    // A wait above that ran out is not reported there; the lost timer shows here, where 6 * 20 =
    // 120 entries are expected.
    EXPECT_EQ(recorder.snapshot().size(), actions.size());
    // Takes a new reference just to ask whether the manager runs; after matched starts and stops
    // it must not.
    tsk_timer_manager_handle_t* handle = tsk_timer_mgr_global_ref();
    EXPECT_FALSE(tsk_timer_manager_is_started(handle));
    tsk_timer_mgr_global_unref(&handle);
}

} // namespace
