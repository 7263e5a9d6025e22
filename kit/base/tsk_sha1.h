// SHA-1 (RFC 3174) and HMAC-SHA1 (RFC 2104), over OpenSSL's libcrypto.
#pragma once

#include <cstdint>

#include "kit/base/tsk_common.h"

#define TSK_SHA1_DIGEST_SIZE 20
#define TSK_SHA1_STRING_SIZE (TSK_SHA1_DIGEST_SIZE * 2)

typedef uint8_t tsk_sha1digest_t[TSK_SHA1_DIGEST_SIZE];
typedef char tsk_sha1string_t[TSK_SHA1_STRING_SIZE + 1]; // lowercase hex plus the terminator

// 0 or -1 (input may be null only when size is 0).
int tsk_sha1compute(const char* input, tsk_size_t size, tsk_sha1string_t* result);
int tsk_sha1digest_compute(const void* input, tsk_size_t size, tsk_sha1digest_t digest);
int tsk_hmac_sha1compute(const uint8_t* input, tsk_size_t input_size, const char* key, tsk_size_t key_size,
                         tsk_sha1string_t* result);
int tsk_hmac_sha1digest_compute(const uint8_t* input, tsk_size_t input_size, const char* key,
                                tsk_size_t key_size, tsk_sha1digest_t digest);
