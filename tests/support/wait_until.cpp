#include "tests/support/wait_until.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace zavrel::test {

namespace {

// How often a waiting thread wakes to look again when no event came: a condition that another thread
// makes true without posting anything (an atomic, a file, a peer's socket) is seen within this time.
constexpr int kLookAgainMs = 5;

} // namespace

bool waitUntil(const std::function<bool()>& cond, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    // The thread sleeps in the event loop between events and ticks, where it slept half a millisecond
    // between polls and spun through the loop some 1,500 times a second, all of every wait.
    QTimer tick;
    tick.start(kLookAgainMs);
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
