/*
 * Wraps the C allocator so that zero sizes yield null and failed allocations are logged. A null
 * result therefore means failure only when the requested size was not 0.
 */
#include "kit/base/tsk_memory.h"

#include <cstdint>
#include <cstdlib>

#include "kit/base/tsk_debug.h"

void* tsk_malloc(tsk_size_t size) {
    if (size == 0) return nullptr;
    void* p = std::malloc(size);
    if (!p) TSK_DEBUG_ERROR("Memory allocation failed");
    return p;
}

void* tsk_calloc(tsk_size_t num, tsk_size_t size) {
    if (num == 0 || size == 0) return nullptr;
    // Dividing avoids the overflow that num * size could hit: with num 2, a size above SIZE_MAX /
    // 2 is refused.
    if (size > SIZE_MAX / num) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    void* p = std::calloc(num, size);
    if (!p) TSK_DEBUG_ERROR("Memory allocation failed");
    return p;
}

void* tsk_realloc(void* ptr, tsk_size_t size) {
    if (size == 0) {
        std::free(ptr);
        return nullptr;
    }
    void* p = std::realloc(ptr, size);
    if (!p) TSK_DEBUG_ERROR("Memory reallocation failed");
    return p;
}

void tsk_free(void** ptr) {
    if (ptr && *ptr) {
        std::free(*ptr);
        *ptr = nullptr;
    }
}
