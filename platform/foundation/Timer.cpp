#include "platform/foundation/Timer.h"

#include <QTimer>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <mutex>
#include <set>

#include "platform/foundation/RunLoop.h"

namespace zavrel::foundation {

struct Timer::Impl {
    std::atomic<bool> valid{true};
    double interval = 0;
    bool repeats = false;
    Callback callback;
    QTimer* qtimer = nullptr; // touched on the main thread only (and by the last owner's destructor)
    std::chrono::steady_clock::time_point due; // next firing (main thread)

    double secondsLeft() const {
        return std::chrono::duration<double>(due - std::chrono::steady_clock::now()).count();
    }
};

namespace {
// The run loop's hold on scheduled timers, as NSRunLoop retains its timers until they are invalidated.
std::mutex gScheduledMutex; // guards gScheduled
std::set<std::shared_ptr<Timer>> gScheduled;
} // namespace

Timer::Timer(double seconds, bool repeats, Callback callback) : impl_(std::make_unique<Impl>()) {
    impl_->interval = seconds > 0 ? seconds : 0;
    impl_->repeats = repeats;
    impl_->callback = std::move(callback);
}

Timer::~Timer() {
    if (impl_->qtimer) impl_->qtimer->deleteLater();
}

std::shared_ptr<Timer> Timer::scheduledTimer(double seconds, bool repeats, Callback callback) {
    std::shared_ptr<Timer> timer(new Timer(seconds, repeats, std::move(callback)));
    {
        std::lock_guard<std::mutex> lock(gScheduledMutex);
        gScheduled.insert(timer);
    }
    if (isMainThread())
        timer->schedule();
    else
        dispatchMain([timer] { timer->schedule(); });
    return timer;
}

int Timer::nextWaitMilliseconds(double secondsLeft) {
    if (!(secondsLeft > 0)) return 0;
    const double ms = std::ceil(secondsLeft * 1000.0);
    return ms >= double(INT_MAX) ? INT_MAX : int(ms);
}

void Timer::schedule() {
    if (!impl_->valid) return;
    auto* qt = new QTimer();
    impl_->qtimer = qt;
    qt->setTimerType(Qt::PreciseTimer);
    // Armed one wait at a time: Qt takes at most about 24.8 days, and a repeating timer keeps its rhythm.
    qt->setSingleShot(true);
    const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(impl_->interval));
    impl_->due = std::chrono::steady_clock::now() + interval;
    std::weak_ptr<Timer> weak = weak_from_this();
    QObject::connect(qt, &QTimer::timeout, [weak, qt, interval] {
        // Hold the timer while its callback runs: the callback may invalidate it.
        std::shared_ptr<Timer> self = weak.lock();
        if (!self || !self->impl_->valid) return;
        if (self->impl_->secondsLeft() > 0) { // a long wait in several parts: not yet
            qt->start(nextWaitMilliseconds(self->impl_->secondsLeft()));
            return;
        }
        if (self->impl_->repeats) {
            self->impl_->due += interval;
            if (self->impl_->secondsLeft() < 0)
                self->impl_->due = std::chrono::steady_clock::now() + interval;
            qt->start(nextWaitMilliseconds(self->impl_->secondsLeft()));
        }
        self->fire();
    });
    qt->start(nextWaitMilliseconds(impl_->interval));
}

void Timer::fire() {
    if (!impl_->valid) return;
    std::shared_ptr<Timer> keep = weak_from_this().lock();
    if (impl_->callback) impl_->callback(*this);
    if (!impl_->repeats) invalidate();
}

void Timer::invalidate() {
    if (!impl_->valid.exchange(false)) return;
    std::shared_ptr<Timer> self = weak_from_this().lock();
    auto stop = [self] {
        if (self && self->impl_->qtimer) self->impl_->qtimer->stop();
        std::lock_guard<std::mutex> lock(gScheduledMutex);
        gScheduled.erase(self);
    };
    if (isMainThread())
        stop();
    else
        dispatchMain(std::move(stop));
}

bool Timer::isValid() const {
    return impl_->valid;
}
double Timer::timeInterval() const {
    return impl_->interval;
}
bool Timer::repeats() const {
    return impl_->repeats;
}

} // namespace zavrel::foundation
