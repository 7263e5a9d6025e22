/*
 * Turns a mutex and a condition variable into an event that remembers a signal sent before anyone
 * waits. Signals are counted in pending and each one counted lets one waiter through; a broadcast
 * bumps generation, which releases those waiting at that moment. The counters are read and changed
 * under the mutex, and both kinds of wait share wait_for_signal.
 */
#include "kit/base/tsk_condwait.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "kit/base/tsk_debug.h"

struct tsk_condwait_s {
    std::mutex mutex;
    std::condition_variable cond;
    unsigned pending = 0; // signals not yet consumed
    unsigned waiters = 0;
    uint64_t generation = 0; // bumped by broadcast
};

namespace {

// Waits until a signal or a broadcast reaches this waiter; pred-based so spurious wake-ups are ignored.
template <typename Wait>
bool wait_for_signal(tsk_condwait_s* h, std::unique_lock<std::mutex>& lock, Wait wait) {
    // Taken before waiting, so a thread that arrives after a broadcast is not released by it.
    uint64_t generation = h->generation;
    ++h->waiters;
    bool got = wait(lock, [h, generation] { return h->pending > 0 || h->generation != generation; });
    --h->waiters;
    // A waiter freed by a broadcast leaves pending for others. Otherwise the predicate guarantees
    // that pending is above 0, so the decrement cannot wrap.
    if (got && h->generation == generation) --h->pending;
    return got;
}

} // namespace

tsk_condwait_handle_t* tsk_condwait_create() {
    auto* h = new (std::nothrow) tsk_condwait_s();
    if (!h) TSK_DEBUG_ERROR("Failed to create new condwait");
    return h;
}

int tsk_condwait_wait(tsk_condwait_handle_t* handle) {
    if (!handle) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    std::unique_lock lock(handle->mutex);
    wait_for_signal(handle, lock, [handle](auto& l, auto pred) {
        handle->cond.wait(l, pred);
        return true;
    });
    return 0;
}

int tsk_condwait_timedwait(tsk_condwait_handle_t* handle, uint64_t ms) {
    if (!handle) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    std::unique_lock lock(handle->mutex);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The predicate decides the result even at the deadline, so a signal already pending gives 0
    // with ms = 0 too.
    bool got = wait_for_signal(handle, lock, [handle, deadline](auto& l, auto pred) {
        return handle->cond.wait_until(l, deadline, pred);
    });
    return got ? 0 : 1;
}

int tsk_condwait_signal(tsk_condwait_handle_t* handle) {
    if (!handle) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    {
        // With two waiters not yet awake, two signals raise pending to 2 and a third is dropped.
        std::lock_guard lock(handle->mutex);
        // One pending signal is remembered; repeated signals with nobody waiting do not pile up.
        if (handle->pending < TSK_MAX(handle->waiters, 1u)) ++handle->pending;
    }
    handle->cond.notify_one();
    return 0;
}

int tsk_condwait_broadcast(tsk_condwait_handle_t* handle) {
    if (!handle) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    {
        std::lock_guard lock(handle->mutex);
        if (handle->waiters > 0) {
            ++handle->generation;
            handle->pending = 0;
        } else {
            handle->pending = 1; // the next waiter returns at once
        }
    }
    handle->cond.notify_all();
    return 0;
}

// No thread may still be waiting on or signalling the handle here.
void tsk_condwait_destroy(tsk_condwait_handle_t** handle) {
    if (handle && *handle) {
        delete *handle;
        *handle = nullptr;
    }
}
