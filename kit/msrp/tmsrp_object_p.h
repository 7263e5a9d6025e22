// Private: object definitions for the MSRP types without a page of boilerplate per type.
// Each type T provides `void tmsrp_destroy(T*)`, which releases what T owns.
#pragma once

#include <cstdarg>

#include "kit/base/tsk_object.h"

template <typename T> struct tmsrp_object_def {
    static void* ctor(void* self, va_list*) { return self; }
    static void* dtor(void* self) {
        tmsrp_destroy(static_cast<T*>(self));
        return self;
    }
    static constexpr tsk_object_def_t def = {sizeof(T), ctor, dtor, nullptr};
};

template <typename T> T* tmsrp_object_new() {
    return static_cast<T*>(tsk_object_new(&tmsrp_object_def<T>::def));
}
