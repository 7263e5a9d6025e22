// Reference-counted objects. An object type is a struct whose first member is TSK_DECLARE_OBJECT and a
// static tsk_object_def_t describing its size, constructor, destructor and comparator.
#pragma once

#include <atomic>
#include <cstdarg>

#include "kit/base/tsk_common.h"

typedef void tsk_object_t;

typedef struct tsk_object_def_s {
    size_t size; // full size of the object struct
    // Called with zeroed memory and the arguments of tsk_object_new; returns self, or null to refuse.
    void* (*constructor)(void* self, va_list* app);
    // Releases what the object owns (not the object itself); returns self.
    void* (*destructor)(void* self);
    // Orders two objects of this type: <0, 0 or >0. May be null.
    int (*comparator)(const void* o1, const void* o2);
} tsk_object_def_t;

// The header every object starts with.
typedef struct tsk_object_header_s {
    const tsk_object_def_t* __def__;
    std::atomic<long> __refcount__;
} tsk_object_header_t;

#define TSK_DECLARE_OBJECT tsk_object_header_t __header__
#define TSK_OBJECT_HEADER(obj) ((tsk_object_header_t*)(obj))

// New object of `def`: zeroed memory, refcount 1, then the constructor with the variadic arguments.
// Null when def is null or the constructor refuses; a refused object still goes through the destructor
// (so destructors must accept a partly built object) before its memory is freed.
tsk_object_t* tsk_object_new(const tsk_object_def_t* def, ...);
tsk_object_t* tsk_object_new_2(const tsk_object_def_t* def, va_list* ap);
// Size of the object's struct (0 for null).
tsk_size_t tsk_object_sizeof(const tsk_object_t* self);
// Adds a reference; returns self (null for null).
tsk_object_t* tsk_object_ref(tsk_object_t* self);
// Drops a reference; when it was the last the destructor runs, memory is freed and null is returned.
// Otherwise returns self.
tsk_object_t* tsk_object_unref(tsk_object_t* self);
long tsk_object_get_refcount(const tsk_object_t* self);
// Adds a reference unless the count already reached zero (the object is being destroyed on another
// thread); returns self, or null when it did not. For a thread that reaches an object it holds no
// reference to, e.g. the object's own worker.
tsk_object_t* tsk_object_ref_if_alive(tsk_object_t* self);
// Compares with the definition's comparator; without one, by address.
int tsk_object_cmp(const tsk_object_t* o1, const tsk_object_t* o2);
// Runs the destructor and frees the object whatever its reference count.
void tsk_object_delete(tsk_object_t* self);

#define TSK_OBJECT_SAFE_FREE(self)                                                                           \
    do {                                                                                                     \
        tsk_object_unref(self);                                                                              \
        (self) = nullptr;                                                                                    \
    } while (0)
#define TSK_OBJECT(self) ((tsk_object_t*)(self))
