// Base64 (RFC 4648, standard alphabet with padding).
#pragma once

#include <cstdint>

#include "kit/base/tsk_common.h"

// Encodes size bytes into new text *output (the caller frees it; any previous *output is freed).
// Returns the encoded length, 0 on bad input.
tsk_size_t tsk_base64_encode(const uint8_t* input, tsk_size_t input_size, char** output);
// Decodes; blanks and line breaks are skipped, padding may be missing. *output receives the bytes plus
// a zero terminator. Returns the decoded size, 0 on malformed input (then *output is null).
tsk_size_t tsk_base64_decode(const uint8_t* input, tsk_size_t input_size, char** output);

#define TSK_BASE64_ENCODE_LEN(IN_LEN) ((((IN_LEN) + 2) / 3) * 4)
#define TSK_BASE64_DECODE_LEN(IN_LEN) ((((IN_LEN) + 3) / 4) * 3)
