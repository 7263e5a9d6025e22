#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/services/NgnWorkPoolThread.h"

using namespace zavrel::engine;

namespace {

bool waitFor(const std::function<bool()>& cond, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A one-way gate: work items wait on it until the test opens it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    void wait() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return open; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    }
};

struct Target {
    std::atomic<int> plain{0};
    std::shared_ptr<int> lastArgument;
    std::atomic<int> withArgument{0};
    void run() { ++plain; }
    void runWith(std::shared_ptr<int> arg) {
        lastArgument = arg;
        ++withArgument;
    }
};

} // namespace

TEST(NgnWorkPoolThread, ItemsFromSeveralThreadsRunInQueueOrderOneAtATime) {
    NgnWorkPoolThread pool;
    pool.start();
    std::mutex orderMutex;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> queued{0};
    std::mutex queueMutex; // makes the queueing order known across the producer threads
    std::vector<int> queueOrder;
    std::vector<std::thread> producers;
    for (int t = 0; t < 3; ++t)
        producers.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                const int id = t * 100 + i;
                std::lock_guard<std::mutex> lock(queueMutex);
                pool.addWork([&, id] {
                    if (running.fetch_add(1) != 0) overlapped = true;
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    {
                        std::lock_guard<std::mutex> l(orderMutex);
                        order.push_back(id);
                    }
                    running.fetch_sub(1);
                });
                queueOrder.push_back(id);
                ++queued;
            }
        });
    for (auto& p : producers)
        p.join();
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> l(orderMutex);
        return order.size() == 60;
    }));
    EXPECT_FALSE(overlapped);
    std::lock_guard<std::mutex> l(orderMutex);
    EXPECT_EQ(order, queueOrder);
    pool.stop();
    EXPECT_TRUE(waitFor([&] { return pool.isFinished(); }));
}

TEST(NgnWorkPoolThread, StopLetsTheRunningItemFinishAndDropsTheRest) {
    NgnWorkPoolThread pool;
    pool.start();
    Gate gate;
    std::atomic<bool> firstStarted{false}, firstDone{false};
    std::atomic<int> laterRan{0};
    pool.addWork([&] {
        firstStarted = true;
        gate.wait();
        firstDone = true;
    });
    for (int i = 0; i < 5; ++i)
        pool.addWork([&] { ++laterRan; });
    ASSERT_TRUE(waitFor([&] { return firstStarted.load(); }));
    pool.stop();
    EXPECT_TRUE(pool.isCancelled());
    EXPECT_FALSE(pool.isFinished()); // the first item still runs
    gate.release();
    ASSERT_TRUE(waitFor([&] { return pool.isFinished(); }));
    EXPECT_TRUE(firstDone);
    EXPECT_EQ(laterRan, 0);
    // Queued after stop: appended, never run; and the worker does not come back.
    pool.addWork([&] { ++laterRan; });
    pool.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(laterRan, 0);
}

TEST(NgnWorkPoolThread, SelectorItemsCallWithOrWithoutArgumentAndHoldTheirObjects) {
    NgnWorkPoolThread pool;
    auto target = std::make_shared<Target>();
    std::weak_ptr<Target> weakTarget = target;
    auto argument = std::make_shared<int>(41);
    pool.addWork(&Target::run, target);
    pool.addWork(&Target::runWith, target, argument);
    pool.addWork(&Target::runWith, target, std::shared_ptr<int>());
    target.reset();
    argument.reset();
    EXPECT_FALSE(weakTarget.expired()); // the queued items keep it
    pool.start();
    ASSERT_TRUE(waitFor([&] {
        auto t = weakTarget.lock();
        return !t || t->withArgument == 2;
    }));
    // Nothing is queued any more, so nothing holds the target.
    EXPECT_TRUE(waitFor([&] { return weakTarget.expired(); }));
    pool.stop();
}

TEST(NgnWorkPoolThread, ArgumentReachesTheOperation) {
    NgnWorkPoolThread pool;
    auto target = std::make_shared<Target>();
    pool.addWork(&Target::run, target);
    pool.addWork(&Target::runWith, target, std::make_shared<int>(7));
    pool.start();
    ASSERT_TRUE(waitFor([&] { return target->withArgument == 1; }));
    EXPECT_EQ(target->plain, 1);
    ASSERT_TRUE(target->lastArgument);
    EXPECT_EQ(*target->lastArgument, 7);
    pool.stop();
    EXPECT_TRUE(waitFor([&] { return pool.isFinished(); }));
}

TEST(NgnWorkPoolThread, DestroyingWhileAnItemRunsDoesNotWait) {
    auto gate = std::make_shared<Gate>();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto started = std::make_shared<std::atomic<bool>>(false);
    {
        NgnWorkPoolThread pool;
        pool.start();
        pool.addWork([gate, finished, started] {
            *started = true;
            gate->wait();
            *finished = true;
        });
        ASSERT_TRUE(waitFor([&] { return started->load(); }));
    } // must return although the item is blocked
    EXPECT_FALSE(*finished);
    gate->release();
    EXPECT_TRUE(waitFor([&] { return finished->load(); }));
}

// An owner that must never wait still releases a stopped worker's thread when no item is under way,
// and leaves a busy worker alone.
TEST(NgnWorkPoolThread, JoinIfIdleReleasesOnlyAStoppedIdleWorker) {
    NgnWorkPoolThread idle;
    EXPECT_FALSE(idle.joinIfIdle()); // not stopped: never joined
    idle.start();
    std::atomic<bool> ran{false};
    idle.addWork([&] { ran = true; });
    ASSERT_TRUE(waitFor([&] { return ran && !idle.isRunningItem(); }));
    EXPECT_FALSE(idle.joinIfIdle());
    idle.stop();
    EXPECT_TRUE(idle.joinIfIdle());
    EXPECT_TRUE(idle.isFinished()); // joined, not merely cancelled

    NgnWorkPoolThread busy;
    busy.start();
    Gate gate;
    std::atomic<bool> started{false};
    busy.addWork([&] {
        started = true;
        gate.wait();
    });
    ASSERT_TRUE(waitFor([&] { return started.load(); }));
    busy.stop();
    EXPECT_TRUE(busy.isRunningItem());
    EXPECT_FALSE(busy.joinIfIdle());
    gate.release();
    ASSERT_TRUE(waitFor([&] { return !busy.isRunningItem(); }));
    EXPECT_TRUE(busy.joinIfIdle());
    EXPECT_TRUE(busy.isFinished());
}

// The engine keeps a worker stopped during a long item until exit and may never wait for it: the worker
// still ends on its own (under ThreadSanitizer an unjoined finished thread fails the run at exit).
TEST(NgnWorkPoolThread, AWorkerStoppedDuringAnItemEndsOnItsOwnWhileItsOwnerLives) {
    static auto* kept = new NgnWorkPoolThread; // like the engine's, never destroyed
    kept->start();
    Gate gate;
    std::atomic<bool> started{false};
    kept->addWork([&] {
        started = true;
        gate.wait();
    });
    ASSERT_TRUE(waitFor([&] { return started.load(); }));
    kept->stop();
    EXPECT_FALSE(kept->joinIfIdle());
    gate.release();
    EXPECT_TRUE(waitFor([&] { return kept->isFinished(); }));
}

// An owner going away waits for the item under way, and no longer once the worker has ended.
TEST(NgnWorkPoolThread, JoinWaitsForTheItemUnderWay) {
    NgnWorkPoolThread pool;
    pool.join(); // never started: at once
    pool.start();
    Gate gate;
    std::atomic<bool> started{false}, finished{false};
    pool.addWork([&] {
        started = true;
        gate.wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        finished = true;
    });
    ASSERT_TRUE(waitFor([&] { return started.load(); }));
    pool.stop();
    std::thread releaser([&] { gate.release(); });
    pool.join();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(pool.isFinished());
    releaser.join();
    pool.join();
}
