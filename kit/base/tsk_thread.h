// Threads.
#pragma once

#include <cstdint>

#include "kit/base/tsk_common.h"

typedef struct tsk_thread_s tsk_thread_handle_t;
typedef uint64_t tsk_thread_id_t;

#define TSK_THREAD_PRIORITY_LOW 1
#define TSK_THREAD_PRIORITY_MEDIUM 2
#define TSK_THREAD_PRIORITY_HIGH 3
#define TSK_THREAD_PRIORITY_TIME_CRITICAL 4

// Starts start(arg) on a new thread; *handle receives it. 0 or -1.
int tsk_thread_create(tsk_thread_handle_t** handle, void* (*start)(void*), void* arg);
// Waits for the thread to end and frees *handle (set null). Joining from the thread itself detaches it.
int tsk_thread_join(tsk_thread_handle_t** handle);
// Best effort: without the privilege to raise priority the call still succeeds at normal priority.
int tsk_thread_set_priority(tsk_thread_handle_t* handle, int32_t priority);
// The calling thread's priority.
int tsk_thread_set_priority_2(int32_t priority);
tsk_thread_id_t tsk_thread_get_id();
tsk_bool_t tsk_thread_id_equals(const tsk_thread_id_t* id_1, const tsk_thread_id_t* id_2);
// The id of the thread behind handle, 0 for null.
tsk_thread_id_t tsk_thread_get_id_of(const tsk_thread_handle_t* handle);
void tsk_thread_sleep(uint64_t ms);
// Names the calling thread as tools (top -H, /proc/PID/task/*/comm) show it; cut to 15 characters.
void tsk_thread_set_name(const char* name);
