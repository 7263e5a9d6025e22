// The engine's single background worker: one thread that runs queued work one item at a time,
// oldest first. stop() drops what is still queued and lets the running item finish; it never waits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zavrel::engine {

// One queued call: an operation on a target, with an optional argument. The item holds target and
// argument until it is destroyed.
class NgnWorkPool {
public:
    // Work with its target already bound.
    explicit NgnWorkPool(std::function<void()> work) : mRun(std::move(work)) {}

    // selector on target, without argument.
    template <class T>
    NgnWorkPool(void (T::*selector)(), std::shared_ptr<T> target)
        : mTarget(target), mRun([selector, t = target.get()] { (t->*selector)(); }) {}

    // selector on target with the argument (null when absent).
    template <class T, class A>
    NgnWorkPool(void (T::*selector)(std::shared_ptr<A>), std::shared_ptr<T> target,
                std::shared_ptr<A> argument)
        : mTarget(target), mArgument(argument),
          mRun([selector, t = target.get(), argument] { (t->*selector)(argument); }) {}

    void run() {
        if (mRun) mRun();
    }

private:
    std::shared_ptr<const void> mTarget;
    std::shared_ptr<const void> mArgument;
    std::function<void()> mRun;
};

class NgnWorkPoolThread {
public:
    // Creates the worker thread's state; the thread itself starts with start().
    NgnWorkPoolThread();
    // Stops the worker without waiting for it; a running item finishes on its own.
    ~NgnWorkPoolThread();
    NgnWorkPoolThread(const NgnWorkPoolThread&) = delete;
    NgnWorkPoolThread& operator=(const NgnWorkPoolThread&) = delete;

    // Starts the worker unless it is already running. A stopped worker is not restarted.
    void start();
    // Cancels the worker and drops the queued items without running them.
    void stop();
    // Waits until the worker has left its loop (after stop(), once the item under way finished): nothing
    // it runs touches its owner afterwards. From the worker itself it returns at once. For owners whose
    // items use them and that are going away.
    void join();
    // After stop(): joins the worker when no item is under way, since it then ends at once; returns
    // whether it did. Lets an owner that must not wait still release an idle worker's thread.
    bool joinIfIdle();
    // Queues one item (any thread). Items queued after stop() are never run.
    void addWork(std::shared_ptr<NgnWorkPool> work);
    void addWork(std::function<void()> work);
    template <class T> void addWork(void (T::*selector)(), std::shared_ptr<T> target) {
        addWork(std::make_shared<NgnWorkPool>(selector, std::move(target)));
    }
    template <class T, class A>
    void addWork(void (T::*selector)(std::shared_ptr<A>), std::shared_ptr<T> target,
                 std::shared_ptr<A> argument) {
        addWork(std::make_shared<NgnWorkPool>(selector, std::move(target), std::move(argument)));
    }

    bool isExecuting() const;
    bool isCancelled() const;
    // True from the moment the worker takes an item until the item and what it holds are released.
    bool isRunningItem() const;
    // True once the worker thread has left its loop (tests).
    bool isFinished() const;

private:
    // Shared with the thread so that the object may go away while an item still runs.
    struct State {
        std::mutex mQueueDataLock; // guards mPoolBuffer
        std::condition_variable mCondition;
        std::deque<std::shared_ptr<NgnWorkPool>> mPoolBuffer;
        std::atomic<bool> mCancelled{false};
        std::atomic<bool> mExecuting{false};
        std::atomic<bool> mFinished{false};
        std::atomic<bool> mRunningItem{false}; // set under mQueueDataLock when an item is taken
        std::mutex mFinishLock;                // guards the setting of mFinished, for join()
        std::condition_variable mFinishedCondition;
    };
    static void main(const std::shared_ptr<State>& state);

    std::shared_ptr<State> mState;
    std::mutex mThreadLock; // guards mStarted and mThreadId
    bool mStarted = false;
    std::thread::id mThreadId;
};

} // namespace zavrel::engine
