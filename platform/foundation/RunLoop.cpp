#include "platform/foundation/RunLoop.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

#include "platform/foundation/Timer.h"

namespace zavrel::foundation {
namespace {

// The thread that ran static initialisation: the main thread when no Qt application exists.
const std::thread::id gLoaderThread = std::this_thread::get_id();

// One queue for every poster keeps the posting order of each thread. Other threads only lock it and
// write to an eventfd; they never call into Qt, whose internal locking the thread sanitizer cannot see.
// Neither is ever destroyed: a thread still running while the process exits may post one more call.
std::mutex& gQueueMutex = *new std::mutex; // guards gQueue
std::deque<std::function<void()>>& gQueue = *new std::deque<std::function<void()>>;
const int gWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

void wakeMainThread() {
    if (gWakeFd < 0) return;
    const uint64_t one = 1;
    ssize_t n = ::write(gWakeFd, &one, sizeof one);
    (void)n; // a full counter already means "wake up"
}

// Runs the calls queued when the drain began; later ones wait for the next wake-up so that a call
// that posts again cannot starve the rest of the event loop.
int drain() {
    size_t budget;
    {
        std::lock_guard<std::mutex> lock(gQueueMutex);
        budget = gQueue.size();
    }
    int ran = 0;
    while (budget-- > 0) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(gQueueMutex);
            if (gQueue.empty()) break;
            fn = std::move(gQueue.front());
            gQueue.pop_front();
        }
        fn();
        ++ran;
    }
    std::lock_guard<std::mutex> lock(gQueueMutex);
    if (!gQueue.empty()) wakeMainThread();
    return ran;
}

// Made in the application's constructor, on the main thread; lives as the application's child.
void installNotifier() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || gWakeFd < 0) return;
    auto* notifier = new QSocketNotifier(gWakeFd, QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        uint64_t count;
        ssize_t n = ::read(gWakeFd, &count, sizeof count);
        (void)n;
        drain();
    });
    // Calls queued before the application existed.
    bool pending;
    {
        std::lock_guard<std::mutex> lock(gQueueMutex);
        pending = !gQueue.empty();
    }
    if (pending) wakeMainThread();
}
Q_COREAPP_STARTUP_FUNCTION(installNotifier)

} // namespace

bool isMainThread() {
    if (QCoreApplication* app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    return std::this_thread::get_id() == gLoaderThread;
}

void dispatchMain(std::function<void()> fn) {
    if (!fn) return;
    {
        std::lock_guard<std::mutex> lock(gQueueMutex);
        gQueue.push_back(std::move(fn));
    }
    wakeMainThread();
}

int runPendingMainCalls() {
    int count = 0;
    for (int n; (n = drain()) > 0;)
        count += n;
    return count;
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
    const int ms = Timer::nextWaitMilliseconds(seconds);
    const double rest = seconds - ms / 1000.0; // beyond the longest wait Qt takes
    dispatchMain([ms, rest, fn = std::move(fn)]() mutable {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            fn();
        } else if (rest > 0.001) {
            QTimer::singleShot(
                ms, app, [rest, fn = std::move(fn)]() mutable { performAfterDelay(rest, std::move(fn)); });
        } else {
            QTimer::singleShot(ms, app, std::move(fn));
        }
    });
}

namespace {
std::atomic<int> awaited{0};
} // namespace

AwaitedAnswer awaitAnswer() {
    awaited.fetch_add(1);
    return AwaitedAnswer(nullptr, [](void*) { awaited.fetch_sub(1); });
}

int answersAwaited() {
    return awaited.load();
}

} // namespace zavrel::foundation
