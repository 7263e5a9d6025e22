// Private: kit object definitions for SIP types that hold C++ members. tsk_object_new hands the
// constructor zeroed memory; it is turned into a real T with placement new, and the destructor runs
// ~T, so the members (strings, vectors, smart pointers) live and die as C++ objects do.
#pragma once

#include <cstdarg>
#include <cstdlib>
#include <new>
#include <utility>

#include "kit/base/tsk_object.h"

template <typename T> struct tsip_object_def {
    static void* ctor(void* self, va_list*) {
        // The kit header (definition and count) is set before the constructor; keep it.
        const tsk_object_def_t* def = TSK_OBJECT_HEADER(self)->__def__;
        long count = TSK_OBJECT_HEADER(self)->__refcount__.load();
        new (self) T();
        TSK_OBJECT_HEADER(self)->__def__ = def;
        TSK_OBJECT_HEADER(self)->__refcount__.store(count);
        return self;
    }
    static void* dtor(void* self) {
        static_cast<T*>(self)->~T();
        return self;
    }
    static constexpr tsk_object_def_t def = {sizeof(T), ctor, dtor, nullptr};
};

// T built in place as tsk_object_new would, but from malloc: value-initialising T zeroes it already, and
// calloc, which cannot take the allocator's per-thread cache, costs a parser a good part of its time. The
// kit releases it as any object: the definition's destructor, then free().
template <typename T> T* tsip_object_new() {
    void* mem = std::malloc(sizeof(T));
    if (!mem) return nullptr;
    T* obj = new (mem) T();
    TSK_OBJECT_HEADER(obj)->__def__ = &tsip_object_def<T>::def;
    TSK_OBJECT_HEADER(obj)->__refcount__.store(1, std::memory_order_relaxed);
    return obj;
}

// Holds one reference to a kit object and drops it when it goes.
template <typename T> class tsip_ref {
public:
    tsip_ref() = default;
    // Adopts a reference the caller owns.
    explicit tsip_ref(T* adopted) : p_(adopted) {}
    tsip_ref(const tsip_ref& o) : p_(o.p_) { tsk_object_ref(TSK_OBJECT(p_)); }
    tsip_ref(tsip_ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    tsip_ref& operator=(tsip_ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~tsip_ref() { tsk_object_unref(TSK_OBJECT(p_)); }
    // A new reference to p.
    static tsip_ref share(T* p) {
        tsk_object_ref(TSK_OBJECT(p));
        return tsip_ref(p);
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Gives the reference to the caller.
    T* release() { return std::exchange(p_, nullptr); }
    void reset(T* adopted = nullptr) { *this = tsip_ref(adopted); }

private:
    T* p_ = nullptr;
};
