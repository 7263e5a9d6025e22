// Counting semaphores.
#pragma once

#include "kit/base/tsk_common.h"

typedef struct tsk_semaphore_s tsk_semaphore_handle_t;

// Starts at 0.
tsk_semaphore_handle_t* tsk_semaphore_create();
tsk_semaphore_handle_t* tsk_semaphore_create_2(int initial_val);
// Adds one and wakes a waiter. 0 or -1.
int tsk_semaphore_increment(tsk_semaphore_handle_t* handle);
// Waits for a positive count and takes one. 0 or -1.
int tsk_semaphore_decrement(tsk_semaphore_handle_t* handle);
void tsk_semaphore_destroy(tsk_semaphore_handle_t** handle);
