// Timers on the main run loop, one-shot or repeating (over QTimer).
#pragma once

#include <functional>
#include <memory>

namespace zavrel::foundation {

class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Callback = std::function<void(Timer&)>;

    // Schedules a timer on the main run loop. The run loop keeps the timer alive until it is
    // invalidated (a one-shot timer invalidates itself after firing), so the returned handle may be
    // dropped. Callable from any thread; the callback always runs on the main thread.
    static std::shared_ptr<Timer> scheduledTimer(double seconds, bool repeats, Callback callback);

    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Stops the timer for good; the callback is not called after this returns on the main thread
    // (from another thread a tick already under way may still finish). Idempotent.
    void invalidate();
    bool isValid() const;
    // Runs the callback now on the calling thread; a one-shot timer is then invalidated.
    void fire();
    double timeInterval() const;
    bool repeats() const;

    // What a timer asks Qt to wait for with `secondsLeft` to go: whole milliseconds, never more than the
    // longest wait Qt takes (2^31 - 1 ms, about 24.8 days); a longer timer then waits again for the rest.
    static int nextWaitMilliseconds(double secondsLeft);

private:
    struct Impl;
    explicit Timer(double seconds, bool repeats, Callback callback);
    void schedule();
    std::unique_ptr<Impl> impl_;
};

} // namespace zavrel::foundation
