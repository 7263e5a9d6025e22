// MD5 (RFC 1321) and HMAC-MD5 (RFC 2104).
#pragma once

#include <cstdint>

#include "kit/base/tsk_common.h"

#define TSK_MD5_DIGEST_SIZE 16
#define TSK_MD5_STRING_SIZE (TSK_MD5_DIGEST_SIZE * 2)

typedef uint8_t tsk_md5digest_t[TSK_MD5_DIGEST_SIZE];
typedef char tsk_md5string_t[TSK_MD5_STRING_SIZE + 1]; // lowercase hex plus the terminator

// Digest of size bytes of input as lowercase hex. 0 or -1 (input may be null only when size is 0).
int tsk_md5compute(const char* input, tsk_size_t size, tsk_md5string_t* result);
int tsk_md5digest_compute(const void* input, tsk_size_t size, tsk_md5digest_t digest);
int tsk_hmac_md5compute(const uint8_t* input, tsk_size_t input_size, const char* key, tsk_size_t key_size,
                        tsk_md5string_t* result);
int tsk_hmac_md5digest_compute(const uint8_t* input, tsk_size_t input_size, const char* key,
                               tsk_size_t key_size, tsk_md5digest_t digest);
