// A clock the test moves by hand: timers fire, in order of due time, only inside advance().
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "kit/sip/tsip_timers.h"

class manual_timers final : public tsip_timers {
public:
    uint64_t schedule(uint64_t ms, std::function<void()> fn) override {
        if (const int delay = schedule_delay_ms.load(); delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        uint64_t id = ++next_id_;
        pending_[{now_ + ms, id}] = std::move(fn);
        return id;
    }
    void cancel(uint64_t id) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        for (auto it = pending_.begin(); it != pending_.end(); ++it)
            if (it->first.second == id) {
                pending_.erase(it);
                return;
            }
    }
    // Moves the clock forward by ms, firing every timer that falls due on the way at its own time.
    void advance(uint64_t ms) {
        const uint64_t target = now() + ms;
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard<std::recursive_mutex> lock(mutex_);
                auto it = pending_.begin();
                if (it == pending_.end() || it->first.first > target) break;
                now_ = it->first.first;
                fn = std::move(it->second);
                pending_.erase(it);
            }
            fn();
        }
        std::lock_guard<std::recursive_mutex> lock(mutex_); // the stack's threads schedule from it
        now_ = target;
    }
    uint64_t now() const {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return now_;
    }
    size_t pending() const {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return pending_.size();
    }

    // Each timer is set only after this long. A stack that announces something before setting the
    // timers that go with it is then caught by a test that moves the clock as soon as it hears of it.
    std::atomic<int> schedule_delay_ms{0};

private:
    mutable std::recursive_mutex mutex_;
    std::map<std::pair<uint64_t, uint64_t>, std::function<void()>> pending_; // (due, id) -> fn
    uint64_t now_ = 0;
    uint64_t next_id_ = 0;
};
