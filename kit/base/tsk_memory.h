// Heap helpers. All memory they return is released with tsk_free.
#pragma once

#include "kit/base/tsk_common.h"

// Uninitialised block of `size` bytes; null when size is 0 or allocation fails.
void* tsk_malloc(tsk_size_t size);
// Zeroed block of num*size bytes; null when either is 0, on overflow or allocation failure.
void* tsk_calloc(tsk_size_t num, tsk_size_t size);
// Grows or shrinks `ptr` (which may be null). Size 0 frees it and returns null. On failure the
// original block is left untouched and null is returned.
void* tsk_realloc(void* ptr, tsk_size_t size);
// Frees *ptr (when not null) and sets it to null.
void tsk_free(void** ptr);

#define TSK_FREE(p) tsk_free((void**)&(p))
