#include "platform/foundation/RunLoop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zavrel::foundation {
namespace {

// The thread that ran static initialisation: the main thread when no Qt application exists.
const std::thread::id gLoaderThread = std::this_thread::get_id();

std::mutex gPendingMutex; // guards gPending
std::deque<std::function<void()>> gPending;

} // namespace

bool isMainThread() {
    if (QCoreApplication* app = QCoreApplication::instance()) return QThread::currentThread() == app->thread();
    return std::this_thread::get_id() == gLoaderThread;
}

void dispatchMain(std::function<void()> fn) {
    if (!fn) return;
    // Posted events to one receiver keep their posting order, which gives the per-thread order.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
        return;
    }
    std::lock_guard<std::mutex> lock(gPendingMutex);
    gPending.push_back(std::move(fn));
}

int runPendingMainCalls() {
    int count = 0;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(gPendingMutex);
            if (gPending.empty()) return count;
            fn = std::move(gPending.front());
            gPending.pop_front();
        }
        fn();
        ++count;
    }
}

void performOnMainThread(std::function<void()> fn, bool waitUntilDone) {
    if (!fn) return;
    if (!waitUntilDone) {
        dispatchMain(std::move(fn));
        return;
    }
    if (isMainThread()) {
        fn();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    dispatchMain([&] {
        fn();
        std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_one();
    });
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return done; });
}

void performAfterDelay(double seconds, std::function<void()> fn) {
    if (!fn) return;
    const int ms = seconds > 0 ? int(seconds * 1000 + 0.5) : 0;
    dispatchMain([ms, fn = std::move(fn)]() mutable {
        if (QCoreApplication* app = QCoreApplication::instance())
            QTimer::singleShot(ms, app, std::move(fn));
        else
            fn();
    });
}

} // namespace zavrel::foundation
