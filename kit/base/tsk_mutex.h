// Mutexes (recursive by default, as the kit's objects lock themselves re-entrantly).
#pragma once

#include "kit/base/tsk_common.h"

typedef struct tsk_mutex_s tsk_mutex_handle_t;

// A recursive mutex; null on failure.
tsk_mutex_handle_t* tsk_mutex_create();
tsk_mutex_handle_t* tsk_mutex_create_2(tsk_bool_t recursive);
// 0 on success, -1 for a null handle.
int tsk_mutex_lock(tsk_mutex_handle_t* handle);
int tsk_mutex_unlock(tsk_mutex_handle_t* handle);
// Destroys *handle (it must be unlocked) and sets it to null.
void tsk_mutex_destroy(tsk_mutex_handle_t** handle);

// Holds a mutex for the lifetime of the guard.
class tsk_mutex_guard {
public:
    explicit tsk_mutex_guard(tsk_mutex_handle_t* handle) : handle_(handle) { tsk_mutex_lock(handle_); }
    ~tsk_mutex_guard() { tsk_mutex_unlock(handle_); }
    tsk_mutex_guard(const tsk_mutex_guard&) = delete;
    tsk_mutex_guard& operator=(const tsk_mutex_guard&) = delete;

private:
    tsk_mutex_handle_t* handle_;
};
