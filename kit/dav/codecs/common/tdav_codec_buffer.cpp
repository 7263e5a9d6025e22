/*
 * Reuses the caller's buffer when it is large enough and otherwise reallocates it to exactly the
 * needed size.
 */
#include "kit/dav/codecs/common/tdav_codec_buffer.h"

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"

bool tdav_codec_buffer_reserve(void** out_data, tsk_size_t* out_max_size, tsk_size_t needed) {
    if (*out_data && *out_max_size >= needed) return true;
    // Held in a separate variable so that a failure leaves *out_data as it was.
    void* grown = tsk_realloc(*out_data, needed);
    if (!grown) {
        TSK_DEBUG_ERROR("Failed to allocate new buffer");
        *out_max_size = 0;
        return false;
    }
    *out_data = grown;
    *out_max_size = needed;
    return true;
}
