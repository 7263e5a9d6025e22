#include "bench/engine/sip/event_loop_wait.h"

#include <QElapsedTimer>
#include <QEventLoop>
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
        if (cond() || elapsed.elapsed() >= timeoutMs) loop.quit();
    });
    check.start(checkMs);
    loop.exec();
    return cond();
}

} // namespace zavrel::bench
