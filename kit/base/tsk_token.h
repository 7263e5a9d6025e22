// Random tokens (tags, branches, call ids) and UUIDs, from a cryptographic random source.
#pragma once

#include "kit/base/tsk_string.h"

typedef char tsk_uuidstring_t[37]; // "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx" plus the terminator

// A random unsigned 64-bit number in decimal. 0 or -1.
int tsk_strrandom(tsk_istr_t* result);
// A random RFC 4122 version 4 UUID in lowercase. 0 or -1.
int tsk_uuidgenerate(tsk_uuidstring_t* result);
// size random bytes. 0 or -1.
int tsk_random_bytes(void* out, tsk_size_t size);
// A random 32-bit number.
uint32_t tsk_random_u32();
