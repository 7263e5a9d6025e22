/*
 * Runs posted work on one thread, and wraps main-loop timers in handles. post() and the destructor
 * change the queue and flags under the mutex, then wake run(), which takes one item at a time;
 * drain() waits on a second condition for the worker to fall idle.
 */
#include "whiteboard/transport/WbStrand.h"

#include "platform/foundation/Timer.h"

namespace zavrel::whiteboard {

WbStrand::WbStrand() : thread_([this] { run(); }) {}

WbStrand::~WbStrand() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    cv_.notify_all();
    if (thread_.joinable()) {
        if (isCurrent())
            thread_.detach();
        else
            thread_.join();
    }
}

void WbStrand::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (stop_) return;
        queue_.push_back(std::move(work));
    }
    cv_.notify_one();
}

void WbStrand::drain() {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough, since run() removes an item before running it; busy_ covers
    // that gap. A stop also ends the wait.
    idle_.wait(lock, [&] { return stop_ || (queue_.empty() && !busy_); });
}

void WbStrand::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) break;
        auto work = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        // Unlocked while the work runs, so that it can itself call post() without deadlock.
        lock.unlock();
        work();
        lock.lock();
        busy_ = false;
        if (queue_.empty()) idle_.notify_all();
    }
    idle_.notify_all();
}

namespace {

// Dropping the last handle cancels the timer, so whoever wants it to fire must keep the handle.
class MainLoopTimer : public WbTimer {
public:
    explicit MainLoopTimer(std::shared_ptr<foundation::Timer> timer) : timer_(std::move(timer)) {}
    ~MainLoopTimer() override { cancel(); }
    void cancel() override {
        if (timer_) timer_->invalidate();
    }

private:
    std::shared_ptr<foundation::Timer> timer_;
};

} // namespace

std::shared_ptr<WbTimer> WbMainLoopTimers::after(double seconds, std::function<void()> fn) {
    return std::make_shared<MainLoopTimer>(foundation::Timer::scheduledTimer(
        seconds, false, [fn = std::move(fn)](foundation::Timer&) { fn(); }));
}

std::shared_ptr<WbTimer> WbMainLoopTimers::every(double seconds, std::function<void()> fn) {
    return std::make_shared<MainLoopTimer>(
        foundation::Timer::scheduledTimer(seconds, true, [fn = std::move(fn)](foundation::Timer&) { fn(); }));
}

} // namespace zavrel::whiteboard
