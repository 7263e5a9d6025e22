// libFuzzer target: bytes from the media proxy's TCP stream, arriving in pieces whose sizes the input
// chooses (first byte), reassembled into "RTP_TCP" frames. Nothing may crash; every frame handed on is
// within the frame limit, and what the reader stores stays within its capacity.
#include <cstdint>
#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/rtp/trtp_manager.h"
#include "kit/rtp/trtp_tcp_reader.h"

static int quiet(const void*, const char*, ...) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool init = [] {
        tsk_debug_set_error_cb(quiet);
        tsk_debug_set_warn_cb(quiet);
        tsk_debug_set_info_cb(quiet);
        return true;
    }();
    (void)init;
    if (size < 1) return 0;
    const size_t piece = 1 + data[0] % 97;
    ++data;
    --size;
    trtp_tcp_reader reader(2000);
    uint64_t delivered = 0;
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = piece < size - at ? piece : size - at;
        reader.push(data + at, n, [&](const uint8_t* body, size_t length) {
            if (length > TRTP_TCP_FRAME_MAX || !body) __builtin_trap();
            delivered += length + 4;
            return (int)(length & 1); // refusals must not stop the frames after them
        });
        if (reader.stored() > reader.capacity()) __builtin_trap();
    }
    if (delivered > size) __builtin_trap();
    return 0;
}
