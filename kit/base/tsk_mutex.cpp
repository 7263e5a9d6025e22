/*
 * Puts one opaque handle over two kinds of standard mutex. The kind is chosen at creation and kept
 * in the handle; lock and unlock both branch on it, so they act on the same member.
 */
#include "kit/base/tsk_mutex.h"

#include <mutex>
#include <new>

#include "kit/base/tsk_debug.h"

struct tsk_mutex_s {
    // Set before the handle is handed out. Changing it while locked would make unlock release the
    // mutex that is not held.
    bool recursive;
    std::recursive_mutex rmutex;
    std::mutex mutex;
};

tsk_mutex_handle_t* tsk_mutex_create() {
    return tsk_mutex_create_2(tsk_true);
}

tsk_mutex_handle_t* tsk_mutex_create_2(tsk_bool_t recursive) {
    auto* m = new (std::nothrow) tsk_mutex_s();
    if (!m) {
        TSK_DEBUG_ERROR("Failed to create new mutex");
        return nullptr;
    }
    m->recursive = recursive != tsk_false;
    return m;
}

int tsk_mutex_lock(tsk_mutex_handle_t* handle) {
    if (!handle) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (handle->recursive) {
        handle->rmutex.lock();
    } else {
        handle->mutex.lock();
    }
    return 0;
}

int tsk_mutex_unlock(tsk_mutex_handle_t* handle) {
    if (!handle) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (handle->recursive) {
        handle->rmutex.unlock();
    } else {
        handle->mutex.unlock();
    }
    return 0;
}

void tsk_mutex_destroy(tsk_mutex_handle_t** handle) {
    if (handle && *handle) {
        delete *handle;
        *handle = nullptr;
    }
}
