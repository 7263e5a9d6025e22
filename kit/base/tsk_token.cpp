#include "kit/base/tsk_token.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <random>
#include <sys/random.h>

#include "kit/base/tsk_debug.h"

int tsk_random_bytes(void* out, tsk_size_t size) {
    if (!out || size == 0) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // The kernel's generator, not libcrypto's: tokens are made from the first REGISTER on, and
    // libcrypto's generator would set up its providers and read its configuration for them.
    auto* bytes = static_cast<uint8_t*>(out);
    tsk_size_t done = 0;
    while (done < size) {
        const ssize_t n = getrandom(bytes + done, size - done, 0);
        if (n > 0) {
            done += static_cast<tsk_size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            break;
        }
    }
    // A kernel without getrandom: the system device is still a good source.
    if (done < size) {
        std::random_device device;
        for (; done < size; ++done)
            bytes[done] = static_cast<uint8_t>(device());
    }
    return 0;
}

uint32_t tsk_random_u32() {
    uint32_t value = 0;
    tsk_random_bytes(&value, sizeof value);
    return value;
}

int tsk_strrandom(tsk_istr_t* result) {
    if (!result) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    uint64_t value = 0;
    if (tsk_random_bytes(&value, sizeof value) != 0) return -1;
    std::snprintf(*result, sizeof(tsk_istr_t), "%" PRIu64, value);
    return 0;
}

int tsk_uuidgenerate(tsk_uuidstring_t* result) {
    if (!result) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    uint8_t b[16];
    if (tsk_random_bytes(b, sizeof b) != 0) return -1;
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    std::snprintf(*result, sizeof(tsk_uuidstring_t),
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2],
                  b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return 0;
}
