#include "platform/foundation/Timer.h"

#include <QTimer>
#include <atomic>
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

void Timer::schedule() {
    if (!impl_->valid) return;
    auto* qt = new QTimer();
    impl_->qtimer = qt;
    qt->setTimerType(Qt::PreciseTimer);
    qt->setSingleShot(!impl_->repeats);
    std::weak_ptr<Timer> weak = weak_from_this();
    QObject::connect(qt, &QTimer::timeout, [weak] {
        // Hold the timer while its callback runs: the callback may invalidate it.
        if (std::shared_ptr<Timer> self = weak.lock()) {
            if (!self->impl_->valid) return;
            self->fire();
        }
    });
    qt->start(int(impl_->interval * 1000 + 0.5));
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

bool Timer::isValid() const { return impl_->valid; }
double Timer::timeInterval() const { return impl_->interval; }
bool Timer::repeats() const { return impl_->repeats; }

} // namespace zavrel::foundation
