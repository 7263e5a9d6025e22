// Parser of the SDP "imageattr" attribute value (RFC 6236 section 3.1).
#pragma once

#include "kit/base/tsk_common.h"

#define TMEDIA_imageattr_ARRAY_MAX_SIZE 16

typedef int32_t tmedia_imageattr_int_xt;
typedef double tmedia_imageattr_float_xt;

// x or y: a range (start, step, end; step 0 when not given) or a list of values.
typedef struct tmedia_imageattr_xyrange_xs {
    tsk_bool_t is_range;
    union {
        struct {
            tmedia_imageattr_int_xt start;
            tmedia_imageattr_int_xt step;
            tmedia_imageattr_int_xt end;
        } range;
        struct {
            tmedia_imageattr_int_xt values[TMEDIA_imageattr_ARRAY_MAX_SIZE];
            tsk_size_t count;
        } array;
    };
} tmedia_imageattr_xyrange_xt;

typedef struct tmedia_imageattr_srange_xs {
    tsk_bool_t is_range;
    union {
        struct {
            tmedia_imageattr_float_xt start;
            tmedia_imageattr_float_xt end;
        } range;
        struct {
            tmedia_imageattr_float_xt values[TMEDIA_imageattr_ARRAY_MAX_SIZE];
            tsk_size_t count;
        } array;
    };
} tmedia_imageattr_srange_xt;

typedef struct tmedia_imageattr_prange_xs {
    tsk_bool_t is_present;
    tmedia_imageattr_float_xt start;
    tmedia_imageattr_float_xt end;
} tmedia_imageattr_prange_xt;

typedef struct tmedia_imageattr_set_xs {
    tmedia_imageattr_xyrange_xt xrange;
    tmedia_imageattr_xyrange_xt yrange;
    tmedia_imageattr_srange_xt srange; // sar
    tmedia_imageattr_prange_xt prange; // par
    tmedia_imageattr_float_xt qvalue;  // 0.5 unless given
} tmedia_imageattr_set_xt;

typedef struct tmedia_imageattr_sets_xs {
    tmedia_imageattr_set_xt sets[TMEDIA_imageattr_ARRAY_MAX_SIZE + 1];
    tsk_size_t count; // at most TMEDIA_imageattr_ARRAY_MAX_SIZE
} tmedia_imageattr_sets_xt;

typedef struct tmedia_imageattr_s {
    tmedia_imageattr_sets_xt send;
    tmedia_imageattr_sets_xt recv;
} tmedia_imageattr_t;

// Zeroes the structure and sets q to 0.5 in the first 16 sets of both directions. 0 or -1.
int tmedia_imageattr_reset(tmedia_imageattr_t* self);
// Resets, then parses `size` bytes of `in`. 0 when the whole text matches, -1 otherwise.
int tmedia_imageattr_parse(tmedia_imageattr_t* self, const void* in, tsk_size_t size);
