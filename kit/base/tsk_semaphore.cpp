/*
 * Builds a counting semaphore from a mutex, a condition variable and a count that increment and
 * decrement touch only under the mutex. Decrement sleeps until the count is positive before taking
 * one, so the count never drops below zero.
 */
#include "kit/base/tsk_semaphore.h"

#include <condition_variable>
#include <mutex>
#include <new>

#include "kit/base/tsk_debug.h"

struct tsk_semaphore_s {
    std::mutex mutex;
    std::condition_variable cond;
    long count = 0;
};

tsk_semaphore_handle_t* tsk_semaphore_create() {
    return tsk_semaphore_create_2(0);
}

tsk_semaphore_handle_t* tsk_semaphore_create_2(int initial_val) {
    if (initial_val < 0) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    auto* h = new (std::nothrow) tsk_semaphore_s();
    if (!h) {
        TSK_DEBUG_ERROR("Failed to create new semaphore");
        return nullptr;
    }
    h->count = initial_val;
    return h;
}

int tsk_semaphore_increment(tsk_semaphore_handle_t* handle) {
    if (!handle) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    {
        std::lock_guard lock(handle->mutex);
        ++handle->count;
    }
    // Signalled after unlocking, so the woken thread need not block on the mutex at once.
    handle->cond.notify_one();
    return 0;
}

int tsk_semaphore_decrement(tsk_semaphore_handle_t* handle) {
    if (!handle) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    std::unique_lock lock(handle->mutex);
    // The predicate is rechecked under the lock after each wake-up, so a spurious one just sends
    // the thread back to sleep.
    handle->cond.wait(lock, [handle] { return handle->count > 0; });
    --handle->count;
    return 0;
}

void tsk_semaphore_destroy(tsk_semaphore_handle_t** handle) {
    if (handle && *handle) {
        delete *handle;
        *handle = nullptr;
    }
}
