// One serial worker thread: posted work runs one at a time, in the order it was posted. The session
// runs every received text on one strand, so the group's commands are replayed in arrival order and
// never overlap.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zavrel::whiteboard {

class WbStrand {
public:
    WbStrand();
    // Stops the thread; work not yet started is dropped.
    ~WbStrand();
    WbStrand(const WbStrand&) = delete;
    WbStrand& operator=(const WbStrand&) = delete;

    void post(std::function<void()> work);
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }
    // Waits until everything posted before this call has run (not from the strand itself).
    void drain();

private:
    void run();
    std::mutex mutex_; // guards queue_, stop_, busy_
    std::condition_variable cv_, idle_;
    std::deque<std::function<void()>> queue_;
    bool stop_ = false;
    bool busy_ = false;
    std::thread thread_;
};

// Timers of the session. The screen's are main-loop timers; tests fire them by hand.
class WbTimer {
public:
    virtual ~WbTimer() = default;
    virtual void cancel() = 0;
};

class WbTimers {
public:
    virtual ~WbTimers() = default;
    // Runs fn once after the delay (or every interval); the handle cancels it.
    virtual std::shared_ptr<WbTimer> after(double seconds, std::function<void()> fn) = 0;
    virtual std::shared_ptr<WbTimer> every(double seconds, std::function<void()> fn) = 0;
};

// Timers on the main run loop.
class WbMainLoopTimers : public WbTimers {
public:
    std::shared_ptr<WbTimer> after(double seconds, std::function<void()> fn) override;
    std::shared_ptr<WbTimer> every(double seconds, std::function<void()> fn) override;
};

} // namespace zavrel::whiteboard
