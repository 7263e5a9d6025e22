// An owning handle for a reference-counted kit object: the handle drops its reference when it goes out
// of scope, so a function with several exits releases the object once, on every path.
#pragma once

#include <memory>

#include "kit/base/tsk_object.h"

struct tsk_object_releaser {
    void operator()(tsk_object_t* object) const { tsk_object_unref(object); }
};

// Holds one reference to a T (a kit object type); empty when null.
template <typename T> using tsk_handle = std::unique_ptr<T, tsk_object_releaser>;

// Adopts the reference the caller owns (e.g. what a *_create function returned).
template <typename T> tsk_handle<T> tsk_handle_adopt(T* object) {
    return tsk_handle<T>(object);
}

// Takes a new reference to a borrowed object.
template <typename T> tsk_handle<T> tsk_handle_ref(T* object) {
    return tsk_handle<T>(static_cast<T*>(tsk_object_ref(object)));
}
