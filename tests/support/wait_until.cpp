#include "tests/support/wait_until.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace zavrel::test {

namespace {

// How often a waiting thread wakes to look again when no event came: a condition that another thread
// makes true without posting anything (an atomic, a file, a peer's socket) is seen within this time.
constexpr std::chrono::milliseconds kLookAgain(5);

// Wakes a thread's event loop every kLookAgain while it lives. Not a timer of the loop's own: a test
// may ask the loop how long it would sleep with nothing to do, and a waiting test's timer would answer.
class Waker {
public:
    explicit Waker(QAbstractEventDispatcher* dispatcher) : thread_([this, dispatcher] { run(dispatcher); }) {}
    ~Waker() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_one();
        thread_.join();
    }

private:
    void run(QAbstractEventDispatcher* dispatcher) {
        pthread_setname_np(pthread_self(), "test-waker");
        std::unique_lock lock(mutex_);
        while (!changed_.wait_for(lock, kLookAgain, [this] { return stop_; }))
            dispatcher->wakeUp();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;  // guarded by mutex_
    std::thread thread_; // last: it starts once the rest is made
};

} // namespace

bool waitUntil(const std::function<bool()>& cond, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    if (cond()) return true;
    // The thread sleeps in its event loop until an event or the waker comes, where it slept half a
    // millisecond between polls and spun through the loop some 1,500 times a second, all of every wait.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) {
        while (!cond()) {
            if (timer.elapsed() >= timeoutMs) return cond();
            QThread::msleep(kLookAgain.count());
        }
        return true;
    }
    Waker waker(dispatcher);
    while (!cond()) {
        if (timer.elapsed() >= timeoutMs) return cond();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void processEventsFor(int ms) {
    waitUntil([] { return false; }, ms);
}

} // namespace zavrel::test
