// SHA-1 over OpenSSL's EVP interface (MD5 is our own, tsk_md5.cpp).
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_sha1.h"
#include "kit/base/tsk_string.h"

namespace {

// Writes the raw digest to out, which must have room for md's full size; the length is not handed
// back. A null input is accepted only with size 0, which gives the digest of the empty message.
int digest(const EVP_MD* md, const void* input, tsk_size_t size, uint8_t* out) {
    if ((!input && size) || !out) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // Gives OpenSSL a real address when input is null; with size 0 the byte is never read.
    static const uint8_t empty = 0;
    unsigned len = 0;
    if (EVP_Digest(input ? input : &empty, size, out, &len, md, nullptr) != 1) {
        TSK_DEBUG_ERROR("Digest failed");
        return -1;
    }
    return 0;
}

// The same contract as digest, with a key: input and key may each be null when their own size is
// 0. The key size is narrowed to int because OpenSSL's HMAC takes it so.
int hmac(const EVP_MD* md, const uint8_t* input, tsk_size_t input_size, const char* key, tsk_size_t key_size,
         uint8_t* out) {
    if ((!input && input_size) || (!key && key_size) || !out) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    static const uint8_t empty = 0;
    unsigned len = 0;
    if (!HMAC(md, key ? key : reinterpret_cast<const char*>(&empty), static_cast<int>(key_size),
              input ? input : &empty, input_size, out, &len)) {
        TSK_DEBUG_ERROR("HMAC failed");
        return -1;
    }
    return 0;
}

// The digest as lowercase hex into out (2 * digest size + 1 bytes).
int digest_hex(const EVP_MD* md, const void* input, tsk_size_t size, char* out) {
    // EVP_MAX_MD_SIZE holds the largest digest OpenSSL offers, so the buffer fits whichever md is
    // passed.
    uint8_t d[EVP_MAX_MD_SIZE];
    if (!out) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (digest(md, input, size, d) != 0) return -1;
    // SHA-1 gives 20 bytes, hence 40 hex digits and a terminator: 41 bytes in out.
    tsk_str_from_hex(d, static_cast<tsk_size_t>(EVP_MD_get_size(md)), out);
    return 0;
}

// Works like digest_hex: the raw MAC goes to a local buffer first, so out is left untouched when
// the computation fails.
int hmac_hex(const EVP_MD* md, const uint8_t* input, tsk_size_t input_size, const char* key,
             tsk_size_t key_size, char* out) {
    uint8_t d[EVP_MAX_MD_SIZE];
    if (!out) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (hmac(md, input, input_size, key, key_size, d) != 0) return -1;
    tsk_str_from_hex(d, static_cast<tsk_size_t>(EVP_MD_get_size(md)), out);
    return 0;
}

} // namespace

int tsk_sha1digest_compute(const void* input, tsk_size_t size, tsk_sha1digest_t out) {
    return digest(EVP_sha1(), input, size, out);
}

int tsk_sha1compute(const char* input, tsk_size_t size, tsk_sha1string_t* result) {
    // A null result must not be dereferenced to reach its array, so it is passed on as null and
    // digest_hex refuses it with -1.
    return digest_hex(EVP_sha1(), input, size, result ? *result : nullptr);
}

int tsk_hmac_sha1digest_compute(const uint8_t* input, tsk_size_t input_size, const char* key,
                                tsk_size_t key_size, tsk_sha1digest_t out) {
    return hmac(EVP_sha1(), input, input_size, key, key_size, out);
}

int tsk_hmac_sha1compute(const uint8_t* input, tsk_size_t input_size, const char* key, tsk_size_t key_size,
                         tsk_sha1string_t* result) {
    // A null result is passed on as null in the same way, for hmac_hex to refuse.
    return hmac_hex(EVP_sha1(), input, input_size, key, key_size, result ? *result : nullptr);
}
