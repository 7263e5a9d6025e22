// STUN messages (RFC 5389): the model, the reader and the writer, with MESSAGE-INTEGRITY (HMAC-SHA1) and
// FINGERPRINT (CRC-32). Malformed bytes are refused with TNET_ERROR_MALFORMED and a log line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/net/tnet_types.h"

#define TNET_STUN_MAGIC_COOKIE 0x2112A442u
#define TNET_STUN_HEADER_SIZE 20
#define TNET_STUN_TRANSACID_SIZE 12

// Methods and classes (the class bits are spread over the type as RFC 5389 section 6 says).
#define TNET_STUN_METHOD_BINDING 0x0001
#define TNET_STUN_CLASS_REQUEST 0x0000
#define TNET_STUN_CLASS_INDICATION 0x0010
#define TNET_STUN_CLASS_SUCCESS 0x0100
#define TNET_STUN_CLASS_ERROR 0x0110
#define TNET_STUN_BINDING_REQUEST (TNET_STUN_METHOD_BINDING | TNET_STUN_CLASS_REQUEST)
#define TNET_STUN_BINDING_INDICATION (TNET_STUN_METHOD_BINDING | TNET_STUN_CLASS_INDICATION)
#define TNET_STUN_BINDING_SUCCESS (TNET_STUN_METHOD_BINDING | TNET_STUN_CLASS_SUCCESS)
#define TNET_STUN_BINDING_ERROR (TNET_STUN_METHOD_BINDING | TNET_STUN_CLASS_ERROR)

// Attribute types.
#define TNET_STUN_ATTR_MAPPED_ADDRESS 0x0001
#define TNET_STUN_ATTR_USERNAME 0x0006
#define TNET_STUN_ATTR_MESSAGE_INTEGRITY 0x0008
#define TNET_STUN_ATTR_ERROR_CODE 0x0009
#define TNET_STUN_ATTR_UNKNOWN_ATTRIBUTES 0x000A
#define TNET_STUN_ATTR_REALM 0x0014
#define TNET_STUN_ATTR_NONCE 0x0015
#define TNET_STUN_ATTR_XOR_MAPPED_ADDRESS 0x0020
#define TNET_STUN_ATTR_PRIORITY 0x0024
#define TNET_STUN_ATTR_USE_CANDIDATE 0x0025
#define TNET_STUN_ATTR_SOFTWARE 0x8022
#define TNET_STUN_ATTR_FINGERPRINT 0x8028
#define TNET_STUN_ATTR_ICE_CONTROLLED 0x8029
#define TNET_STUN_ATTR_ICE_CONTROLLING 0x802A

typedef struct tnet_stun_attr_s {
    uint16_t type;
    std::vector<uint8_t> value;
} tnet_stun_attr_t;

typedef struct tnet_stun_pkt_s {
    uint16_t type = 0;
    uint8_t transaction_id[TNET_STUN_TRANSACID_SIZE] = {0};
    std::vector<tnet_stun_attr_t>
        attrs; // in wire order; MESSAGE-INTEGRITY and FINGERPRINT are added by the writer
} tnet_stun_pkt_t;

// True when the bytes look like a STUN message: at least 20 bytes, first two bits zero and the magic cookie.
tsk_bool_t tnet_stun_is_stun(const void* data, tsk_size_t size);

// Parses a message. Checks the header, the length, each attribute's bounds and, when present, the
// FINGERPRINT (which must be last) and that MESSAGE-INTEGRITY is followed by nothing but FINGERPRINT.
// 0 or TNET_ERROR_MALFORMED (logged).
int tnet_stun_pkt_read(const void* data, tsk_size_t size, tnet_stun_pkt_t* pkt);
// Serialises; with a key, adds MESSAGE-INTEGRITY computed with it; with fingerprint, adds FINGERPRINT.
int tnet_stun_pkt_write(const tnet_stun_pkt_t* pkt, const std::string* integrity_key, tsk_bool_t fingerprint,
                        std::vector<uint8_t>* out);
// Checks MESSAGE-INTEGRITY of a raw message with the key. 0 when it matches, TNET_ERROR_AUTH when it does
// not, TNET_ERROR_NOT_FOUND without the attribute, TNET_ERROR_MALFORMED for bad bytes.
int tnet_stun_pkt_check_integrity(const void* data, tsk_size_t size, const std::string& key);
// Long-term credential key: MD5(username ":" realm ":" password).
std::string tnet_stun_long_term_key(const std::string& username, const std::string& realm,
                                    const std::string& password);

// A new random transaction id.
void tnet_stun_transac_id_rand(uint8_t id[TNET_STUN_TRANSACID_SIZE]);

// Attribute helpers.
const tnet_stun_attr_t* tnet_stun_pkt_attr_find(const tnet_stun_pkt_t* pkt, uint16_t type);
void tnet_stun_pkt_attr_add(tnet_stun_pkt_t* pkt, uint16_t type, const void* value, tsk_size_t size);
void tnet_stun_pkt_attr_add_string(tnet_stun_pkt_t* pkt, uint16_t type, const std::string& value);
void tnet_stun_pkt_attr_add_uint32(tnet_stun_pkt_t* pkt, uint16_t type, uint32_t value);
void tnet_stun_pkt_attr_add_uint64(tnet_stun_pkt_t* pkt, uint16_t type, uint64_t value);
int tnet_stun_pkt_attr_add_address(tnet_stun_pkt_t* pkt, uint16_t type, const struct sockaddr* addr);
void tnet_stun_pkt_attr_add_error_code(tnet_stun_pkt_t* pkt, int code, const std::string& reason);
// Reads (XOR-)MAPPED-ADDRESS into addr; 0, TNET_ERROR_NOT_FOUND or TNET_ERROR_MALFORMED.
int tnet_stun_pkt_get_address(const tnet_stun_pkt_t* pkt, uint16_t type, tnet_sockaddr_t* addr);
int tnet_stun_pkt_get_uint32(const tnet_stun_pkt_t* pkt, uint16_t type, uint32_t* value);
int tnet_stun_pkt_get_uint64(const tnet_stun_pkt_t* pkt, uint16_t type, uint64_t* value);
// ERROR-CODE as class * 100 + number; -1 when absent or malformed.
int tnet_stun_pkt_get_error_code(const tnet_stun_pkt_t* pkt);
std::string tnet_stun_pkt_get_string(const tnet_stun_pkt_t* pkt, uint16_t type);

#define TNET_STUN_PKT_IS_REQUEST(pkt) (((pkt)->type & 0x0110) == TNET_STUN_CLASS_REQUEST)
#define TNET_STUN_PKT_IS_INDICATION(pkt) (((pkt)->type & 0x0110) == TNET_STUN_CLASS_INDICATION)
#define TNET_STUN_PKT_IS_SUCCESS(pkt) (((pkt)->type & 0x0110) == TNET_STUN_CLASS_SUCCESS)
#define TNET_STUN_PKT_IS_ERROR(pkt) (((pkt)->type & 0x0110) == TNET_STUN_CLASS_ERROR)
#define TNET_STUN_PKT_METHOD(pkt) ((pkt)->type & 0x3EEF)
