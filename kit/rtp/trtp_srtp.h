// Secure RTP (RFC 3711) through libsrtp2, keyed the SDES way (RFC 4568 "a=crypto" lines).
// One context protects what we send (outbound) or checks what we receive (inbound), RTP and RTCP alike.
#pragma once

#include <cstdint>

#include "kit/base/tsk_object.h"

// The "SECURITY_SRTP_MODE" setting.
typedef enum trtp_srtp_mode_e {
    trtp_srtp_mode_none = 0,
    trtp_srtp_mode_optional = 1,
    trtp_srtp_mode_mandatory = 2,
} trtp_srtp_mode_t;

typedef enum trtp_srtp_crypto_type_e {
    trtp_srtp_crypto_type_none = 0,
    trtp_srtp_crypto_type_aes_cm_128_hmac_sha1_80 = 1,
    trtp_srtp_crypto_type_aes_cm_128_hmac_sha1_32 = 2,
} trtp_srtp_crypto_type_t;

#define TRTP_SRTP_KEY_SALT_SIZE 30 // 128-bit master key followed by the 112-bit master salt
// Room protect needs after the packet (authentication tag, MKI, SRTCP index).
#define TRTP_SRTP_MAX_TRAILER_SIZE 148

// Errors of protect and unprotect.
#define TRTP_SRTP_ERR_INVALID (-1)  // missing or too small argument
#define TRTP_SRTP_ERR_REJECTED (-2) // authentication or replay check failed
#define TRTP_SRTP_ERR_LIBRARY (-3)  // any other libsrtp failure

typedef struct trtp_srtp_ctx_s trtp_srtp_ctx_t;
extern const tsk_object_def_t* trtp_srtp_ctx_def_t;

// Values other than 1 and 2 mean none.
trtp_srtp_mode_t trtp_srtp_mode_from_int(int value);

// "AES_CM_128_HMAC_SHA1_80", "AES_CM_128_HMAC_SHA1_32"; null for none.
const char* trtp_srtp_crypto_type_name(trtp_srtp_crypto_type_t type);
trtp_srtp_crypto_type_t trtp_srtp_crypto_type_from_name(const char* name);

// Fills key_salt with fresh random bytes. 0 or -1.
int trtp_srtp_generate_key_salt(uint8_t key_salt[TRTP_SRTP_KEY_SALT_SIZE]);
// "<tag> <suite> inline:<base64 of key_salt>" into *line (the caller frees it). 0 or -1.
int trtp_srtp_crypto_line_make(int tag, trtp_srtp_crypto_type_t type,
                               const uint8_t key_salt[TRTP_SRTP_KEY_SALT_SIZE], char** line);
// Reads such a line (lifetime and MKI parameters after "|" and session parameters are ignored).
// 0, or -1 with an error line for an unknown suite or a key that is not 30 bytes.
int trtp_srtp_crypto_line_parse(const char* line, int* tag, trtp_srtp_crypto_type_t* type,
                                uint8_t key_salt[TRTP_SRTP_KEY_SALT_SIZE]);

// A context for any SSRC in one direction. Null on a bad suite or a library failure.
trtp_srtp_ctx_t* trtp_srtp_ctx_create(trtp_srtp_crypto_type_t type,
                                      const uint8_t key_salt[TRTP_SRTP_KEY_SALT_SIZE], tsk_bool_t outbound);

// Protects the *size bytes at data in place; data must have room for *size + TRTP_SRTP_MAX_TRAILER_SIZE
// (capacity). *size becomes the protected size. 0 or a TRTP_SRTP_ERR_* code.
int trtp_srtp_protect_rtp(trtp_srtp_ctx_t* self, void* data, tsk_size_t* size, tsk_size_t capacity);
int trtp_srtp_protect_rtcp(trtp_srtp_ctx_t* self, void* data, tsk_size_t* size, tsk_size_t capacity);
// Checks and decrypts in place; *size becomes the plain size. Tampered or replayed packets give
// TRTP_SRTP_ERR_REJECTED and an error line.
int trtp_srtp_unprotect_rtp(trtp_srtp_ctx_t* self, void* data, tsk_size_t* size);
int trtp_srtp_unprotect_rtcp(trtp_srtp_ctx_t* self, void* data, tsk_size_t* size);
