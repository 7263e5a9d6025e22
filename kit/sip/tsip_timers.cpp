/*
 * Runs one-shot callbacks on the kit's global timer manager. schedule() stores the function under
 * an id of its own and gives the manager a small heap argument with that id and a weak owner;
 * fire() uses them to find the function again. The argument has one owner at a time: whoever
 * cancels successfully deletes it, otherwise fire() does.
 */
#include "kit/sip/tsip_timers.h"

#include <map>
#include <mutex>

#include "kit/base/tsk_timer.h"

namespace {

// The kit's manager takes a plain argument; the pending functions are kept here by timer id and
// looked up when one fires, so a cancelled or destroyed entry is never touched.
class global_timers final : public tsip_timers, public std::enable_shared_from_this<global_timers> {
public:
    global_timers() { tsk_timer_mgr_global_start(); }
    ~global_timers() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A zero result is taken to mean that fire() will not run for this entry, so its
            // argument is deleted here.
            for (auto& [id, entry] : pending_)
                if (tsk_timer_mgr_global_cancel(entry.kit_id) == 0) delete entry.arg;
            pending_.clear();
        }
        tsk_timer_mgr_global_stop();
    }

    uint64_t schedule(uint64_t ms, std::function<void()> fn) override {
        // The lock is held until the entry is stored, so a timer that expires at once waits in
        // fire() and still finds it.
        std::lock_guard<std::mutex> lock(mutex_);
        uint64_t id = ++next_id_;
        auto* key = new fire_arg{weak_from_this(), id};
        tsk_timer_id_t kit_id = tsk_timer_mgr_global_schedule(ms, &global_timers::fire, key);
        if (!TSK_TIMER_ID_IS_VALID(kit_id)) {
            delete key;
            return 0;
        }
        pending_[id] = {kit_id, std::move(fn), key};
        return id;
    }

    void cancel(uint64_t id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = pending_.find(id);
        if (it == pending_.end()) return;
        if (tsk_timer_mgr_global_cancel(it->second.kit_id) == 0) delete it->second.arg;
        pending_.erase(it);
    }

private:
    struct fire_arg {
        std::weak_ptr<global_timers> owner;
        uint64_t id;
    };
    struct entry_t {
        tsk_timer_id_t kit_id;
        std::function<void()> fn;
        fire_arg* arg;
    };

    static int fire(const void* arg, tsk_timer_id_t) {
        auto* key = static_cast<const fire_arg*>(arg);
        std::shared_ptr<global_timers> self = key->owner.lock();
        uint64_t id = key->id;
        delete key;
        if (!self) return 0;
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            auto it = self->pending_.find(id);
            if (it == self->pending_.end()) return 0;
            // The function is moved out and called after the lock is released, so it may itself
            // schedule or cancel without deadlocking on this non-recursive mutex.
            fn = std::move(it->second.fn);
            self->pending_.erase(it);
        }
        fn();
        return 0;
    }

    std::mutex mutex_; // guards pending_ and next_id_
    std::map<uint64_t, entry_t> pending_;
    uint64_t next_id_ = 0;
};

} // namespace

// Each call makes a separate object; shared ownership is required because schedule() relies on
// weak_from_this().
std::shared_ptr<tsip_timers> tsip_timers_global() {
    return std::make_shared<global_timers>();
}
