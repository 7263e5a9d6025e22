#include "kit/base/tsk_timer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <utility>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_thread.h"

namespace {

using Clock = std::chrono::steady_clock;

// Ids are unique across managers and runs, so an id from a stopped run can never cancel a new timer.
std::atomic<tsk_timer_id_t> g_next_id{1};

struct Timer {
    tsk_timer_callback_f callback;
    const void* arg;
};

// The state a manager's thread shares with its handle; the thread keeps it alive, so a callback may
// destroy its own manager.
struct TimerCore {
    std::mutex mutex;
    std::condition_variable cond;
    // Ordered by due time, then id: ties fire in scheduling order.
    std::map<std::pair<Clock::time_point, tsk_timer_id_t>, Timer> queue;
    std::unordered_map<tsk_timer_id_t, Clock::time_point> due_of;
    bool running = false;
    uint64_t run = 0; // identifies the current thread; a stopped thread sees a newer value and leaves
    std::thread thread;
};

void timer_loop(std::shared_ptr<TimerCore> core, uint64_t run) {
    tsk_thread_set_name("timers");
    std::unique_lock lock(core->mutex);
    while (core->running && core->run == run) {
        if (core->queue.empty()) {
            core->cond.wait(lock);
            continue;
        }
        auto first = core->queue.begin();
        // A copy: the node may be cancelled while this thread waits.
        const Clock::time_point due = first->first.first;
        if (due > Clock::now()) {
            core->cond.wait_until(lock, due);
            continue;
        }
        tsk_timer_id_t id = first->first.second;
        Timer timer = first->second;
        core->queue.erase(first);
        core->due_of.erase(id);
        // Called without the lock so that the callback may schedule, cancel or stop.
        lock.unlock();
        timer.callback(timer.arg, id);
        lock.lock();
    }
}

int core_start(const std::shared_ptr<TimerCore>& core) {
    std::lock_guard lock(core->mutex);
    if (core->running) return 0;
    try {
        core->thread = std::thread(timer_loop, core, core->run + 1);
    } catch (const std::system_error& e) {
        TSK_DEBUG_ERROR("Failed to start the timer thread: %s", e.what());
        return -1;
    }
    ++core->run;
    core->running = true;
    return 0;
}

// Marks the core stopped, drops pending timers and hands back the thread to be joined.
std::thread core_request_stop(TimerCore& core) {
    std::thread thread;
    {
        std::lock_guard lock(core.mutex);
        if (!core.running) return thread;
        core.running = false;
        ++core.run;
        core.queue.clear();
        core.due_of.clear();
        thread = std::move(core.thread);
    }
    core.cond.notify_all();
    return thread;
}

void finish_thread(std::thread thread) {
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach(); // stopped from one of its callbacks: it leaves once the callback returns
    } else {
        thread.join();
    }
}

tsk_timer_id_t core_schedule(TimerCore& core, uint64_t timeout, tsk_timer_callback_f callback,
                             const void* arg) {
    // Clamp absurd time-outs so the due time cannot overflow the clock.
    constexpr uint64_t kMaxTimeoutMs = 100ULL * 365 * 24 * 3600 * 1000;
    auto due = Clock::now() + std::chrono::milliseconds(TSK_MIN(timeout, kMaxTimeoutMs));
    tsk_timer_id_t id;
    {
        std::lock_guard lock(core.mutex);
        if (!core.running) {
            TSK_DEBUG_ERROR("Timer manager not started");
            return TSK_INVALID_TIMER_ID;
        }
        id = g_next_id.fetch_add(1);
        core.queue.emplace(std::make_pair(due, id), Timer{callback, arg});
        core.due_of.emplace(id, due);
    }
    core.cond.notify_all();
    return id;
}

int core_cancel(TimerCore& core, tsk_timer_id_t id) {
    std::lock_guard lock(core.mutex);
    auto it = core.due_of.find(id);
    if (it == core.due_of.end()) return -1;
    core.queue.erase(std::make_pair(it->second, id));
    core.due_of.erase(it);
    return 0;
}

} // namespace

struct tsk_timer_manager_s {
    std::shared_ptr<TimerCore> core = std::make_shared<TimerCore>();
};

tsk_timer_manager_handle_t* tsk_timer_manager_create() {
    try {
        return new tsk_timer_manager_s();
    } catch (const std::bad_alloc&) {
        TSK_DEBUG_ERROR("Failed to create timer manager");
        return nullptr;
    }
}

int tsk_timer_manager_start(tsk_timer_manager_handle_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    return core_start(self->core);
}

int tsk_timer_manager_stop(tsk_timer_manager_handle_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    finish_thread(core_request_stop(*self->core));
    return 0;
}

tsk_bool_t tsk_timer_manager_is_started(const tsk_timer_manager_handle_t* self) {
    if (!self) return tsk_false;
    std::lock_guard lock(self->core->mutex);
    return self->core->running ? tsk_true : tsk_false;
}

tsk_timer_id_t tsk_timer_manager_schedule(tsk_timer_manager_handle_t* self, uint64_t timeout,
                                          tsk_timer_callback_f callback, const void* arg) {
    if (!self || !callback) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TSK_INVALID_TIMER_ID;
    }
    return core_schedule(*self->core, timeout, callback, arg);
}

int tsk_timer_manager_cancel(tsk_timer_manager_handle_t* self, tsk_timer_id_t id) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (!TSK_TIMER_ID_IS_VALID(id)) return -1;
    return core_cancel(*self->core, id);
}

// The global manager: alive while it has references or starters. Its state changes happen under
// g_global_mutex, but threads are joined only after releasing it, because a callback on the timer
// thread may itself call the global functions.
namespace {

std::mutex g_global_mutex;
std::shared_ptr<TimerCore> g_global_core;       // guarded by g_global_mutex
tsk_timer_manager_s* g_global_handle = nullptr; // guarded by g_global_mutex
long g_global_refs = 0;                         // guarded by g_global_mutex
long g_global_starts = 0;                       // guarded by g_global_mutex

// Called with g_global_mutex held.
bool ensure_global() {
    if (g_global_handle) return true;
    g_global_handle = tsk_timer_manager_create();
    if (!g_global_handle) return false;
    g_global_core = g_global_handle->core;
    return true;
}

// Called with g_global_mutex held: forgets the manager once nobody uses it.
void release_global_if_unused() {
    if (g_global_refs > 0 || g_global_starts > 0 || !g_global_handle) return;
    delete g_global_handle; // the core lives on in any thread still finishing
    g_global_handle = nullptr;
    g_global_core.reset();
}

std::shared_ptr<TimerCore> global_core() {
    std::lock_guard lock(g_global_mutex);
    return g_global_core;
}

} // namespace

void tsk_timer_manager_destroy(tsk_timer_manager_handle_t** self) {
    if (!self || !*self) return;
    {
        std::lock_guard lock(g_global_mutex);
        if (*self == g_global_handle) {
            TSK_DEBUG_ERROR("The global timer manager is released with tsk_timer_mgr_global_unref");
            return;
        }
    }
    tsk_timer_manager_stop(*self);
    delete *self;
    *self = nullptr;
}

tsk_timer_manager_handle_t* tsk_timer_mgr_global_ref() {
    std::lock_guard lock(g_global_mutex);
    if (!ensure_global()) return nullptr;
    ++g_global_refs;
    return g_global_handle;
}

int tsk_timer_mgr_global_start() {
    std::lock_guard lock(g_global_mutex);
    if (!ensure_global()) return -1;
    if (++g_global_starts == 1 && core_start(g_global_core) != 0) {
        --g_global_starts;
        release_global_if_unused();
        return -1;
    }
    return 0;
}

tsk_timer_id_t tsk_timer_mgr_global_schedule(uint64_t timeout, tsk_timer_callback_f callback,
                                             const void* arg) {
    if (!callback) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TSK_INVALID_TIMER_ID;
    }
    std::shared_ptr<TimerCore> core = global_core();
    if (!core) {
        TSK_DEBUG_ERROR("Timer manager not started");
        return TSK_INVALID_TIMER_ID;
    }
    return core_schedule(*core, timeout, callback, arg);
}

int tsk_timer_mgr_global_cancel(tsk_timer_id_t id) {
    std::shared_ptr<TimerCore> core = global_core();
    if (!core || !TSK_TIMER_ID_IS_VALID(id)) return -1;
    return core_cancel(*core, id);
}

int tsk_timer_mgr_global_stop() {
    std::thread thread;
    {
        std::lock_guard lock(g_global_mutex);
        if (g_global_starts == 0) return 0;
        // Each user's stop balances its start; the thread ends with the last one.
        if (--g_global_starts == 0) {
            thread = core_request_stop(*g_global_core);
            release_global_if_unused();
        }
    }
    finish_thread(std::move(thread));
    return 0;
}

int tsk_timer_mgr_global_unref(tsk_timer_manager_handle_t** handle) {
    if (!handle || !*handle) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    {
        std::lock_guard lock(g_global_mutex);
        if (*handle != g_global_handle || g_global_refs == 0) {
            TSK_DEBUG_ERROR("Not a reference to the global timer manager");
            *handle = nullptr;
            return -1;
        }
        *handle = nullptr;
        // A user still between start and stop keeps the thread running: its timers are not ours to drop.
        --g_global_refs;
        release_global_if_unused();
    }
    return 0;
}
