// Basic types shared by every kit module.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int tsk_bool_t;
#define tsk_true 1
#define tsk_false 0

#define tsk_null nullptr

typedef size_t tsk_size_t;
typedef ptrdiff_t tsk_ssize_t;

#define TSK_MIN(a, b) (((a) < (b)) ? (a) : (b))
#define TSK_MAX(a, b) (((a) > (b)) ? (a) : (b))
#define TSK_ABS(a) (((a) < 0) ? -(a) : (a))

// Number of elements of a fixed-size array.
#define TSK_ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))

// Error codes: 0 is success, any negative value a failure.
#define TSK_OK 0
#define TSK_ERROR (-1)
