/*
 * Allocates objects as zeroed C memory, starts their reference count at 1 and leaves type-specific
 * work to the callbacks of the definition kept in the header. The release that takes the count
 * from 1 to 0 runs the destructor and frees the memory. The count is atomic, but an object's own
 * fields get no locking here.
 */
#include "kit/base/tsk_object.h"

#include <cstdlib>
#include <new>

#include "kit/base/tsk_debug.h"

namespace {

// Ends the atomic's lifetime by hand, as the counterpart of the placement new in tsk_object_new_2;
// free runs no C++ destructors.
void free_object(tsk_object_header_t* header) {
    header->__refcount__.~atomic();
    std::free(header);
}

} // namespace

tsk_object_t* tsk_object_new(const tsk_object_def_t* def, ...) {
    va_list ap;
    va_start(ap, def);
    tsk_object_t* obj = tsk_object_new_2(def, &ap);
    va_end(ap);
    return obj;
}

tsk_object_t* tsk_object_new_2(const tsk_object_def_t* def, va_list* ap) {
    if (!def || def->size < sizeof(tsk_object_header_t)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    void* mem = std::calloc(1, def->size);
    if (!mem) {
        TSK_DEBUG_ERROR("Failed to create new tsk_object");
        return nullptr;
    }
    auto* header = static_cast<tsk_object_header_t*>(mem);
    header->__def__ = def;
    new (&header->__refcount__) std::atomic<long>(1);
    if (def->constructor) {
        if (!def->constructor(mem, ap)) {
            // A refused construction still tidies up whatever the constructor allocated.
            if (def->destructor) def->destructor(mem);
            free_object(header);
            return nullptr;
        }
    }
    return mem;
}

tsk_size_t tsk_object_sizeof(const tsk_object_t* self) {
    if (!self) return 0;
    const auto* header = static_cast<const tsk_object_header_t*>(self);
    return header->__def__ ? header->__def__->size : 0;
}

tsk_object_t* tsk_object_ref(tsk_object_t* self) {
    if (!self) return nullptr;
    // Relaxed is enough because the caller already holds a reference, so the count cannot reach
    // zero meanwhile.
    static_cast<tsk_object_header_t*>(self)->__refcount__.fetch_add(1, std::memory_order_relaxed);
    return self;
}

tsk_object_t* tsk_object_unref(tsk_object_t* self) {
    if (!self) return nullptr;
    auto* header = static_cast<tsk_object_header_t*>(self);
    // Release publishes this thread's writes and acquire lets the last owner see them before
    // destroying the object. fetch_sub returns the old count, so 1 means this was the last
    // reference.
    long before = header->__refcount__.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 1) {
        if (header->__def__ && header->__def__->destructor) header->__def__->destructor(self);
        free_object(header);
        return nullptr;
    }
    if (before <= 0) {
        // Released more often than referenced: keep the count at zero and say so loudly.
        header->__refcount__.store(0);
        TSK_DEBUG_ERROR("Object released too many times");
        return nullptr;
    }
    return self;
}

tsk_object_t* tsk_object_ref_if_alive(tsk_object_t* self) {
    if (!self) return nullptr;
    auto& count = static_cast<tsk_object_header_t*>(self)->__refcount__;
    long seen = count.load(std::memory_order_relaxed);
    // A plain increment could revive an object whose count is already 0. A failed exchange reloads
    // seen, so the loop retries with the current count.
    while (seen > 0) {
        if (count.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel)) return self;
    }
    return nullptr;
}

long tsk_object_get_refcount(const tsk_object_t* self) {
    if (!self) return 0;
    return static_cast<const tsk_object_header_t*>(self)->__refcount__.load(std::memory_order_acquire);
}

int tsk_object_cmp(const tsk_object_t* o1, const tsk_object_t* o2) {
    const auto* h1 = static_cast<const tsk_object_header_t*>(o1);
    // Only o1's definition is consulted, so its comparator must accept both objects. A null on
    // either side falls through to address order.
    if (o1 && o2 && h1->__def__ && h1->__def__->comparator) return h1->__def__->comparator(o1, o2);
    if (o1 == o2) return 0;
    return o1 < o2 ? -1 : 1;
}

void tsk_object_delete(tsk_object_t* self) {
    if (!self) return;
    auto* header = static_cast<tsk_object_header_t*>(self);
    if (header->__def__ && header->__def__->destructor) header->__def__->destructor(self);
    free_object(header);
}
