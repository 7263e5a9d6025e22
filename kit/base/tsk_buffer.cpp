/*
 * Keeps a byte buffer around one central step, resize, which reallocates the storage, zeroes new
 * bytes and rewrites the terminator. Creation and append go through insert; copy, remove and
 * formatted append move or write their bytes around a resize. Storage is requested as size + 1
 * bytes with no spare capacity, so a pointer into data may be stale after a call that changes the
 * size. Resizing to 0 gives up the storage, terminator included.
 */
#include "kit/base/tsk_buffer.h"

#include <cstdio>
#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"

namespace {

// The variable arguments are read as const void* and tsk_size_t, so tsk_object_new must be given
// exactly these types. Append builds on the current data and size, so both must be zero on entry.
void* buffer_ctor(void* self, va_list* app) {
    auto* buffer = static_cast<tsk_buffer_t*>(self);
    const void* data = va_arg(*app, const void*);
    tsk_size_t size = va_arg(*app, tsk_size_t);
    if (size && tsk_buffer_append(buffer, data, size) != 0) return nullptr;
    return self;
}

void* buffer_dtor(void* self) {
    TSK_FREE(static_cast<tsk_buffer_t*>(self)->data);
    return self;
}

const tsk_object_def_t buffer_def = {sizeof(tsk_buffer_t), buffer_ctor, buffer_dtor, nullptr};

// Resizes the storage to size bytes plus the zero terminator; new bytes are zero.
int resize(tsk_buffer_t* self, tsk_size_t size) {
    if (size == 0) {
        TSK_FREE(self->data);
        self->size = 0;
        return 0;
    }
    // The result goes into a local first, so on failure data and size keep their old values.
    auto* grown = static_cast<uint8_t*>(tsk_realloc(self->data, size + 1));
    if (!grown) return -1;
    if (size > self->size) std::memset(grown + self->size, 0, size - self->size);
    grown[size] = 0;
    self->data = grown;
    self->size = size;
    return 0;
}

} // namespace

const tsk_object_def_t* tsk_buffer_def_t = &buffer_def;

tsk_buffer_t* tsk_buffer_create(const void* data, tsk_size_t size) {
    return static_cast<tsk_buffer_t*>(tsk_object_new(tsk_buffer_def_t, data, size));
}

tsk_buffer_t* tsk_buffer_create_null() {
    return tsk_buffer_create(nullptr, 0);
}

int tsk_buffer_append(tsk_buffer_t* self, const void* data, tsk_size_t size) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    return tsk_buffer_insert(self, self->size, data, size);
}

int tsk_buffer_append_2(tsk_buffer_t* self, const char* format, ...) {
    if (!self || !format) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    va_list ap, copy;
    va_start(ap, format);
    va_copy(copy, ap);
    // This pass only measures, on a copy, because a va_list cannot be walked twice. Pointer
    // arguments must not refer to this buffer's own text, since resize may move it before the
    // second pass.
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    int ret = -1;
    if (n >= 0) {
        tsk_size_t old = self->size;
        if ((ret = resize(self, old + static_cast<tsk_size_t>(n))) == 0) {
            // vsnprintf writes n bytes and the terminator, which resize reserved.
            std::vsnprintf(static_cast<char*>(self->data) + old, static_cast<size_t>(n) + 1, format, ap);
        }
    }
    va_end(ap);
    return ret;
}

int tsk_buffer_realloc(tsk_buffer_t* self, tsk_size_t size) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    return resize(self, size);
}

int tsk_buffer_remove(tsk_buffer_t* self, tsk_size_t position, tsk_size_t size) {
    if (!self || position > self->size) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    size = TSK_MIN(size, self->size - position);
    if (size == 0) return 0;
    auto* bytes = static_cast<uint8_t*>(self->data);
    // Closes the gap before shrinking, as resize cuts from the end: removing 3 bytes at 2 from 10
    // moves the last 5 from 5 to 2, then leaves 7.
    std::memmove(bytes + position, bytes + position + size, self->size - position - size);
    return resize(self, self->size - size);
}

int tsk_buffer_insert(tsk_buffer_t* self, tsk_size_t position, const void* data, tsk_size_t size) {
    if (!self || position > self->size) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (size == 0) return 0;
    tsk_size_t old = self->size;
    // data may point into this buffer; copy it aside before the storage moves.
    uint8_t* copy = nullptr;
    if (data) {
        copy = static_cast<uint8_t*>(tsk_malloc(size));
        if (!copy) return -1;
        std::memcpy(copy, data, size);
    }
    int ret = resize(self, old + size);
    if (ret == 0) {
        auto* bytes = static_cast<uint8_t*>(self->data);
        // Opens the gap: 3 bytes inserted at 2 into a buffer of 5 shift old bytes 2 to 4 up to 5
        // to 7. Source and target can overlap, hence memmove.
        std::memmove(bytes + position + size, bytes + position, old - position);
        if (copy) {
            std::memcpy(bytes + position, copy, size);
        } else {
            // The gap can still hold bytes of the shifted tail, so it is zeroed explicitly.
            std::memset(bytes + position, 0, size);
        }
    }
    tsk_free(reinterpret_cast<void**>(&copy));
    return ret;
}

int tsk_buffer_copy(tsk_buffer_t* self, tsk_size_t start, const void* data, tsk_size_t size) {
    if (!self || !data || start > self->size) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (size == 0) return 0;
    // Only a write past the end changes the size: 4 bytes at 3 in a buffer of 5 make it 7, while 2
    // bytes at 0 leave it at 5.
    if (start + size > self->size) {
        // Keep data valid if it points into the buffer being grown.
        uint8_t* copy = static_cast<uint8_t*>(tsk_malloc(size));
        if (!copy) return -1;
        std::memcpy(copy, data, size);
        int ret = resize(self, start + size);
        if (ret == 0) std::memcpy(static_cast<uint8_t*>(self->data) + start, copy, size);
        tsk_free(reinterpret_cast<void**>(&copy));
        return ret;
    }
    std::memmove(static_cast<uint8_t*>(self->data) + start, data, size);
    return 0;
}

int tsk_buffer_cleanup(tsk_buffer_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    return resize(self, 0);
}

int tsk_buffer_takeownership(tsk_buffer_t* self, void** data, tsk_size_t size) {
    if (!self || !data || !*data || size == 0) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // Room for the terminator that every buffer carries.
    void* grown = tsk_realloc(*data, size + 1);
    // Until this succeeds the caller still owns *data and self keeps its old bytes.
    if (!grown) return -1;
    static_cast<uint8_t*>(grown)[size] = 0;
    TSK_FREE(self->data);
    self->data = grown;
    self->size = size;
    *data = nullptr;
    return 0;
}
