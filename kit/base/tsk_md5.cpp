// MD5 (RFC 1321) and HMAC-MD5 (RFC 2104) written here rather than taken from libcrypto: SIP digest
// authentication runs on every registration and call, and libcrypto's first digest initialises its
// providers and reads its configuration, some 2 MiB of code and data in a process that otherwise never
// needs it (TLS and SRTP still use it, from their first use).
#include "kit/base/tsk_md5.h"

#include <algorithm>
#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_string.h"

namespace {

// One additive constant per round, in the order MD5 fixes. A changed or moved entry still compiles
// but gives wrong digests.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// Left-rotation amount per round. All lie between 4 and 23, so rotl never shifts by 0 or by 32,
// which would be undefined.
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr size_t kBlock = 64;

// Streaming state: call update any number of times, then finish once. finish pads through update
// and nothing resets the state, so each message needs a fresh object. Between calls used_ stays
// below kBlock, because a full buffer is hashed at once.
class Md5 {
public:
    void update(const uint8_t* data, size_t size) {
        // Lets null with size 0 through, as the public functions allow, without handing null to
        // memcpy.
        if (size == 0) return;
        length_ += size;
        // A partly filled buffer goes first so that bytes are hashed in order. With used_ 60 and
        // size 10, 4 bytes complete the block, it is hashed, and the other 6 end up buffered.
        if (used_) {
            const size_t n = std::min(size, kBlock - used_);
            std::memcpy(buffer_ + used_, data, n);
            used_ += n;
            data += n;
            size -= n;
            if (used_ < kBlock) return;
            block(buffer_);
            used_ = 0;
        }
        for (; size >= kBlock; data += kBlock, size -= kBlock)
            block(data);
        std::memcpy(buffer_, data, size);
        used_ = size;
    }
    void finish(uint8_t out[TSK_MD5_DIGEST_SIZE]) {
        // Taken before padding, since the update calls below also add to length_.
        const uint64_t bits = length_ * 8;
        static const uint8_t pad[kBlock] = {0x80};
        // Pads with 0x80 and zeros until 56 bytes of a block are used, leaving 8 for the length.
        // used_ 3 adds 53 bytes; used_ 56 has no room for the marker, so it adds 64 and spills
        // into another block.
        update(pad, used_ < 56 ? 56 - used_ : kBlock + 56 - used_);
        uint8_t size[8];
        for (int i = 0; i < 8; ++i)
            size[i] = uint8_t(bits >> (8 * i));
        // These 8 bytes complete the block, so update hashes it and state_ is final before it is
        // read out.
        update(size, 8);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                out[4 * i + j] = uint8_t(state_[i] >> (8 * j));
    }

private:
    static uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
    void block(const uint8_t* p) {
        uint32_t m[16];
        // Builds little-endian words byte by byte, so neither host byte order nor the alignment of
        // p matters.
        for (int i = 0; i < 16; ++i)
            m[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
                   uint32_t(p[4 * i + 3]) << 24;
        uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            // Each group of sixteen rounds has its own mixing function and order of message words;
            // in the second, i = 16 gives g = 81 % 16 = 1.
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            // The order matters: c and d take the old values before b is overwritten, and the sum
            // still needs the old a.
            const uint32_t next = d;
            d = c;
            c = b;
            b = b + rotl(a + f + kSine[i] + m[g], kShift[i]);
            a = next;
        }
        state_[0] += a;
        state_[1] += b;
        state_[2] += c;
        state_[3] += d;
    }

    uint32_t state_[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    uint8_t buffer_[kBlock] = {};
    size_t used_ = 0;
    uint64_t length_ = 0;
};

} // namespace

int tsk_md5digest_compute(const void* input, tsk_size_t size, tsk_md5digest_t out) {
    if ((!input && size) || !out) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    Md5 md5;
    md5.update(static_cast<const uint8_t*>(input), size);
    md5.finish(out);
    return 0;
}

int tsk_md5compute(const char* input, tsk_size_t size, tsk_md5string_t* result) {
    tsk_md5digest_t d;
    if (!result) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (tsk_md5digest_compute(input, size, d) != 0) return -1;
    tsk_str_from_hex(d, TSK_MD5_DIGEST_SIZE, *result);
    return 0;
}

int tsk_hmac_md5digest_compute(const uint8_t* input, tsk_size_t input_size, const char* key,
                               tsk_size_t key_size, tsk_md5digest_t out) {
    if ((!input && input_size) || (!key && key_size) || !out) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // A key longer than a block is replaced by its digest.
    uint8_t k[kBlock] = {};
    // A shorter key, or the 16-byte digest of a longer one, leaves the rest of k zero, which is
    // the padding HMAC asks for. A key of exactly 64 bytes is used as it is.
    if (key_size > kBlock)
        tsk_md5digest_compute(key, key_size, k);
    else if (key_size)
        std::memcpy(k, key, key_size);
    uint8_t inner[kBlock], outer[kBlock];
    for (size_t i = 0; i < kBlock; ++i) {
        inner[i] = k[i] ^ 0x36;
        outer[i] = k[i] ^ 0x5c;
    }
    Md5 first;
    first.update(inner, kBlock);
    first.update(input, input_size);
    tsk_md5digest_t d;
    first.finish(d);
    Md5 second;
    second.update(outer, kBlock);
    second.update(d, sizeof d);
    second.finish(out);
    return 0;
}

int tsk_hmac_md5compute(const uint8_t* input, tsk_size_t input_size, const char* key, tsk_size_t key_size,
                        tsk_md5string_t* result) {
    tsk_md5digest_t d;
    if (!result) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (tsk_hmac_md5digest_compute(input, input_size, key, key_size, d) != 0) return -1;
    tsk_str_from_hex(d, TSK_MD5_DIGEST_SIZE, *result);
    return 0;
}
