/*
 * Waits on the calling thread while Qt events are still handled: two functions sleep in a nested
 * event loop ended by a timer, the third alternates short turns with short sleeps.
 */
#include "bench/engine/sip/event_loop_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace zavrel::bench {

void runEventLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

bool runEventLoopUntil(const std::function<bool()>& cond, int timeoutMs, int checkMs) {
    if (cond()) return true;
    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        // The timeout is noticed only on a tick, so it can overrun by about checkMs.
        if (cond() || elapsed.elapsed() >= timeoutMs) loop.quit();
    });
    check.start(checkMs);
    loop.exec();
    // Asked once more, because the loop also ends on a timeout.
    return cond();
}

bool spinEventLoopUntil(const std::function<bool()>& cond, int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!cond()) {
        if (elapsed.elapsed() >= timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(100);
    }
    return true;
}

} // namespace zavrel::bench
