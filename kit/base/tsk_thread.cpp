#include "kit/base/tsk_thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <new>
#include <string>
#include <thread>

#include "kit/base/tsk_debug.h"

struct tsk_thread_s {
    std::thread thread;
    std::atomic<tsk_thread_id_t> tid{0}; // Linux thread id, written first thing by the thread
};

namespace {

// Linux thread id of the caller (what nice values apply to).
tsk_thread_id_t current_tid() {
    return static_cast<tsk_thread_id_t>(syscall(SYS_gettid));
}

// Maps the kit's priorities onto per-thread nice values.
int apply_priority(tsk_thread_id_t tid, int32_t priority) {
    int nice_value;
    switch (priority) {
    case TSK_THREAD_PRIORITY_LOW:
        nice_value = 10;
        break;
    case TSK_THREAD_PRIORITY_MEDIUM:
        nice_value = 0;
        break;
    case TSK_THREAD_PRIORITY_HIGH:
        nice_value = -5;
        break;
    case TSK_THREAD_PRIORITY_TIME_CRITICAL:
        nice_value = -10;
        break;
    default:
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    errno = 0;
    int current = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno != 0) {
        TSK_DEBUG_ERROR("getpriority() failed");
        return -1;
    }
    // Raising (a lower nice value) needs privileges; without them the thread keeps its priority.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice_value) != 0 && nice_value >= current) {
        TSK_DEBUG_ERROR("setpriority(%d) failed", nice_value);
        return -1;
    }
    return 0;
}

} // namespace

int tsk_thread_create(tsk_thread_handle_t** handle, void* (*start)(void*), void* arg) {
    if (!handle || !start) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    auto* h = new (std::nothrow) tsk_thread_s();
    if (!h) return -1;
    try {
        h->thread = std::thread([h, start, arg] {
            h->tid.store(current_tid(), std::memory_order_release);
            start(arg);
        });
    } catch (const std::system_error& e) {
        TSK_DEBUG_ERROR("Failed to create thread: %s", e.what());
        delete h;
        return -1;
    }
    *handle = h;
    return 0;
}

int tsk_thread_join(tsk_thread_handle_t** handle) {
    if (!handle || !*handle) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tsk_thread_s* h = *handle;
    if (h->thread.joinable()) {
        if (h->thread.get_id() == std::this_thread::get_id()) {
            h->thread.detach(); // a thread cannot wait for itself
        } else {
            h->thread.join();
        }
    }
    delete h;
    *handle = nullptr;
    return 0;
}

int tsk_thread_set_priority(tsk_thread_handle_t* handle, int32_t priority) {
    if (!handle || !handle->thread.joinable()) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    return apply_priority(tsk_thread_get_id_of(handle), priority);
}

int tsk_thread_set_priority_2(int32_t priority) {
    return apply_priority(current_tid(), priority);
}

tsk_thread_id_t tsk_thread_get_id_of(const tsk_thread_handle_t* handle) {
    if (!handle) return 0;
    // Only a joined handle is freed, so a live handle's thread writes its id very soon.
    tsk_thread_id_t tid;
    while ((tid = handle->tid.load(std::memory_order_acquire)) == 0)
        std::this_thread::yield();
    return tid;
}

tsk_thread_id_t tsk_thread_get_id() {
    return current_tid();
}

tsk_bool_t tsk_thread_id_equals(const tsk_thread_id_t* id_1, const tsk_thread_id_t* id_2) {
    if (!id_1 || !id_2) return tsk_false;
    return *id_1 == *id_2 ? tsk_true : tsk_false;
}

void tsk_thread_sleep(uint64_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void tsk_thread_set_name(const char* name) {
    if (!name) return;
    // The kernel keeps 15 characters and refuses longer names outright.
    pthread_setname_np(pthread_self(), std::string(name).substr(0, 15).c_str());
}
