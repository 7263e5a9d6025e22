/*
 * Converts STUN messages between wire bytes and tnet_stun_pkt_t, and computes their integrity and
 * fingerprint values. Reading checks the header, then walks the attributes with bounds checks and
 * copies their values into the packet. It verifies a fingerprint but not the integrity value: for
 * that, the caller passes the same raw bytes to tnet_stun_pkt_check_integrity with the key. For
 * writing, the caller sets the type and transaction id, adds attributes, then calls
 * tnet_stun_pkt_write, which appends the two computed attributes last. The id must be set before
 * an XOR-mapped address is added, because it is part of the mask.
 */
#include "kit/net/tnet_stun.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_md5.h"
#include "kit/base/tsk_token.h"

namespace {

constexpr uint32_t kFingerprintXor = 0x5354554e;
constexpr size_t kIntegritySize = 20;

// STUN fields are big-endian. Building them byte by byte works on any host order and any
// alignment; bytes 01 02 give 0x0102.
uint16_t rd16(const uint8_t* p) {
    return (uint16_t)((p[0] << 8) | p[1]);
}

uint32_t rd32(const uint8_t* p) {
    // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would overflow
    // a signed int.
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

void wr16(uint8_t* p, uint16_t v) {
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

void wr32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

// Built on first use; the language makes initialisation of a local static safe across threads.
// Each entry is the CRC remainder of one byte, low bit first: 128 shifts down to 1 in seven
// rounds, and the eighth gives 0xEDB88320.
const std::array<uint32_t, 256>& crc_table() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// The standard CRC-32, with all bits set at the start and inverted at the end. Empty input gives
// 0.
uint32_t crc32(const uint8_t* data, size_t size) {
    const auto& t = crc_table();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        c = t[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

void hmac_sha1(const std::string& key, const uint8_t* data, size_t size, uint8_t out[kIntegritySize]) {
    unsigned int len = kIntegritySize;
    HMAC(EVP_sha1(), key.data(), (int)key.size(), data, size, out, &len);
}

// Returns the error code so that a failed check can log and leave in one statement.
int malformed(const char* why) {
    TSK_DEBUG_ERROR("Malformed STUN message: %s", why);
    return TNET_ERROR_MALFORMED;
}

// Walks the attributes of a raw message whose header is already checked. Calls f(type, offset, length) for
// each; stops with an error on a bound overrun.
template <typename F> int walk_attributes(const uint8_t* p, size_t size, F&& f) {
    // off points at an attribute's header, so its value starts at off + 4. A message with no
    // attributes ends the loop at once and succeeds.
    size_t off = TNET_STUN_HEADER_SIZE;
    while (off < size) {
        if (size - off < 4) {
            return malformed("truncated attribute header");
        }
        const uint16_t type = rd16(p + off);
        const uint16_t len = rd16(p + off + 2);
        // Values are padded to a multiple of 4, but the length field does not count the padding: a
        // length of 5 takes 8 bytes, and the walk moves on by 12. The check above ensures that the
        // subtraction below cannot wrap.
        const size_t padded = ((size_t)len + 3) & ~(size_t)3;
        if (padded > size - off - 4) {
            return malformed("attribute longer than the message");
        }
        // A false from the callback ends the walk with success, so a callback that rejects
        // something must record its own error.
        if (!f(type, off, len)) {
            return 0;
        }
        off += 4 + padded;
    }
    return 0;
}

int check_header(const uint8_t* p, size_t size) {
    if (!p || size < TNET_STUN_HEADER_SIZE) {
        return malformed("shorter than a header");
    }
    if (p[0] & 0xC0) {
        return malformed("first two bits not zero");
    }
    if (rd32(p + 4) != TNET_STUN_MAGIC_COOKIE) {
        return malformed("no magic cookie");
    }
    const uint16_t len = rd16(p + 2);
    // The length field leaves out the 20-byte header, so a 32-byte message must carry 12. Trailing
    // bytes in the buffer are refused as well.
    if (len % 4 != 0 || (size_t)len + TNET_STUN_HEADER_SIZE != size) {
        return malformed("length field does not match");
    }
    return 0;
}

} // namespace

// A quick test for telling STUN from other traffic on the same socket, such as RTP, whose first
// byte has its top bit set. It logs nothing and does not check the length field, so a match may
// still fail to parse.
tsk_bool_t tnet_stun_is_stun(const void* data, tsk_size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    return p && size >= TNET_STUN_HEADER_SIZE && p[0] <= 0x3F && rd32(p + 4) == TNET_STUN_MAGIC_COOKIE;
}

int tnet_stun_pkt_read(const void* data, tsk_size_t size, tnet_stun_pkt_t* pkt) {
    if (!pkt) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    int ret = check_header(p, size);
    if (ret != 0) {
        return ret;
    }
    pkt->type = rd16(p);
    memcpy(pkt->transaction_id, p + 8, TNET_STUN_TRANSACID_SIZE);
    pkt->attrs.clear();
    bool after_integrity = false;
    bool after_fingerprint = false;
    // Carries a rejection out of the callback, since the walk itself reports 0 when stopped early.
    const char* error = nullptr;
    ret = walk_attributes(p, size, [&](uint16_t type, size_t off, uint16_t len) {
        if (after_fingerprint) {
            error = "attribute after FINGERPRINT";
            return false;
        }
        // Handled before the after_integrity test, so a fingerprint following the integrity
        // attribute is still verified. It is not stored in attrs.
        if (type == TNET_STUN_ATTR_FINGERPRINT) {
            if (len != 4) {
                error = "bad FINGERPRINT length";
                return false;
            }
            // The CRC covers the message up to the attribute, with the length field as sent.
            if ((crc32(p, off) ^ kFingerprintXor) != rd32(p + off + 4)) {
                error = "FINGERPRINT mismatch";
                return false;
            }
            after_fingerprint = true;
            return true;
        }
        if (after_integrity) {
            return true; // ignored as RFC 5389 section 15.4 says
        }
        if (type == TNET_STUN_ATTR_MESSAGE_INTEGRITY) {
            if (len != kIntegritySize) {
                error = "bad MESSAGE-INTEGRITY length";
                return false;
            }
            // The attribute itself is still stored below, so callers can see that it was present;
            // its value has not been verified at this point.
            after_integrity = true;
        }
        pkt->attrs.push_back({type, std::vector<uint8_t>(p + off + 4, p + off + 4 + len)});
        return true;
    });
    if (ret != 0) {
        return ret;
    }
    if (error) {
        pkt->attrs.clear();
        return malformed(error);
    }
    return 0;
}

int tnet_stun_pkt_write(const tnet_stun_pkt_t* pkt, const std::string* integrity_key, tsk_bool_t fingerprint,
                        std::vector<uint8_t>* out) {
    // The top two bits of a STUN type must be zero, and check_header would refuse the message
    // otherwise.
    if (!pkt || !out || (pkt->type & 0xC000)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    out->assign(TNET_STUN_HEADER_SIZE, 0);
    wr16(out->data(), pkt->type);
    wr32(out->data() + 4, TNET_STUN_MAGIC_COOKIE);
    memcpy(out->data() + 8, pkt->transaction_id, TNET_STUN_TRANSACID_SIZE);
    for (const auto& a : pkt->attrs) {
        if (a.type == TNET_STUN_ATTR_MESSAGE_INTEGRITY || a.type == TNET_STUN_ATTR_FINGERPRINT) {
            continue; // computed below
        }
        if (a.value.size() > 0xFFFF) {
            TSK_DEBUG_ERROR("STUN attribute 0x%04x too long", a.type);
            return TNET_ERROR_INVALID_PARAMETER;
        }
        const size_t off = out->size();
        const size_t padded = (a.value.size() + 3) & ~(size_t)3;
        // The resize fills with zeros, which provides the padding. It may also move the buffer, so
        // out->data() is fetched again for each write.
        out->resize(off + 4 + padded, 0);
        wr16(out->data() + off, a.type);
        wr16(out->data() + off + 2, (uint16_t)a.value.size());
        if (!a.value.empty()) {
            memcpy(out->data() + off + 4, a.value.data(), a.value.size());
        }
    }
    // Reserves room for both computed attributes, 4 + 20 and 4 + 4 bytes, whether or not they are
    // requested, so the 16-bit length field cannot overflow later.
    if (out->size() - TNET_STUN_HEADER_SIZE + 24 + 8 > 0xFFFF) {
        TSK_DEBUG_ERROR("STUN message too long");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    if (integrity_key) {
        const size_t off = out->size();
        // The HMAC covers the header, so the length must already count the integrity attribute,
        // though nothing after it. With 40 bytes written so far, the field becomes 40 - 20 + 24 =
        // 44.
        wr16(out->data() + 2, (uint16_t)(off - TNET_STUN_HEADER_SIZE + 4 + kIntegritySize));
        uint8_t mac[kIntegritySize];
        hmac_sha1(*integrity_key, out->data(), off, mac);
        out->resize(off + 4 + kIntegritySize);
        wr16(out->data() + off, TNET_STUN_ATTR_MESSAGE_INTEGRITY);
        wr16(out->data() + off + 2, kIntegritySize);
        memcpy(out->data() + off + 4, mac, kIntegritySize);
    }
    if (fingerprint) {
        const size_t off = out->size();
        // The CRC likewise needs the length with its own attribute included. Continuing the
        // example, 64 bytes give 64 - 20 + 8 = 52. It comes after the integrity step because it
        // covers that attribute too.
        wr16(out->data() + 2, (uint16_t)(off - TNET_STUN_HEADER_SIZE + 8));
        const uint32_t crc = crc32(out->data(), off) ^ kFingerprintXor;
        out->resize(off + 8);
        wr16(out->data() + off, TNET_STUN_ATTR_FINGERPRINT);
        wr16(out->data() + off + 2, 4);
        wr32(out->data() + off + 4, crc);
    }
    // Sets the length when neither computed attribute was requested; otherwise it writes the same
    // value again.
    wr16(out->data() + 2, (uint16_t)(out->size() - TNET_STUN_HEADER_SIZE));
    return 0;
}

// Works on the raw bytes because the HMAC depends on their exact form, padding included. Returns 0
// on a match, TNET_ERROR_NOT_FOUND without a usable integrity attribute and TNET_ERROR_AUTH on a
// mismatch.
int tnet_stun_pkt_check_integrity(const void* data, tsk_size_t size, const std::string& key) {
    const auto* p = static_cast<const uint8_t*>(data);
    int ret = check_header(p, size);
    if (ret != 0) {
        return ret;
    }
    // Zero can stand for "not found" because attributes start after the header.
    size_t mi_off = 0;
    ret = walk_attributes(p, size, [&](uint16_t type, size_t off, uint16_t len) {
        if (type == TNET_STUN_ATTR_MESSAGE_INTEGRITY && len == kIntegritySize) {
            mi_off = off;
            return false;
        }
        return true;
    });
    if (ret != 0) {
        return ret;
    }
    if (!mi_off) {
        return TNET_ERROR_NOT_FOUND;
    }
    // Rebuilds the bytes the sender hashed, in a copy since the length has to change. If a
    // fingerprint follows, a 72-byte message with the attribute at 40 carries 52, but was hashed
    // with 44.
    std::vector<uint8_t> copy(p, p + mi_off);
    wr16(copy.data() + 2, (uint16_t)(mi_off - TNET_STUN_HEADER_SIZE + 4 + kIntegritySize));
    uint8_t mac[kIntegritySize];
    hmac_sha1(key, copy.data(), copy.size(), mac);
    // CRYPTO_memcmp takes the same time wherever the first difference lies, so timing does not
    // reveal how much of the value matched.
    return CRYPTO_memcmp(mac, p + mi_off + 4, kIntegritySize) == 0 ? 0 : TNET_ERROR_AUTH;
}

// The result is the raw MD5 digest, not hex text, and may contain zero bytes, so it must be
// handled by size. It serves as the HMAC key for writing and checking.
std::string tnet_stun_long_term_key(const std::string& username, const std::string& realm,
                                    const std::string& password) {
    const std::string text = username + ":" + realm + ":" + password;
    tsk_md5digest_t md;
    tsk_md5digest_compute(text.data(), text.size(), md);
    return std::string(reinterpret_cast<const char*>(md), sizeof md);
}

void tnet_stun_transac_id_rand(uint8_t id[TNET_STUN_TRANSACID_SIZE]) {
    tsk_random_bytes(id, TNET_STUN_TRANSACID_SIZE);
}

// Returns the first match when a type is repeated. The pointer refers into pkt->attrs, so adding
// an attribute or reading into the packet again may invalidate it.
const tnet_stun_attr_t* tnet_stun_pkt_attr_find(const tnet_stun_pkt_t* pkt, uint16_t type) {
    if (!pkt) {
        return nullptr;
    }
    for (const auto& a : pkt->attrs) {
        if (a.type == type) {
            return &a;
        }
    }
    return nullptr;
}

void tnet_stun_pkt_attr_add(tnet_stun_pkt_t* pkt, uint16_t type, const void* value, tsk_size_t size) {
    const auto* v = static_cast<const uint8_t*>(value);
    // A null value gives an empty attribute, whatever size says.
    pkt->attrs.push_back({type, v ? std::vector<uint8_t>(v, v + size) : std::vector<uint8_t>()});
}

void tnet_stun_pkt_attr_add_string(tnet_stun_pkt_t* pkt, uint16_t type, const std::string& value) {
    tnet_stun_pkt_attr_add(pkt, type, value.data(), value.size());
}

void tnet_stun_pkt_attr_add_uint32(tnet_stun_pkt_t* pkt, uint16_t type, uint32_t value) {
    uint8_t b[4];
    wr32(b, value);
    tnet_stun_pkt_attr_add(pkt, type, b, sizeof(b));
}

void tnet_stun_pkt_attr_add_uint64(tnet_stun_pkt_t* pkt, uint16_t type, uint64_t value) {
    uint8_t b[8];
    // The high word goes first to keep the whole value big-endian.
    wr32(b, (uint32_t)(value >> 32));
    wr32(b + 4, (uint32_t)value);
    tnet_stun_pkt_attr_add(pkt, type, b, sizeof(b));
}

int tnet_stun_pkt_attr_add_address(tnet_stun_pkt_t* pkt, uint16_t type, const struct sockaddr* addr) {
    if (!pkt || !addr || (addr->sa_family != AF_INET && addr->sa_family != AF_INET6)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    const bool xored = type == TNET_STUN_ATTR_XOR_MAPPED_ADDRESS;
    uint8_t b[20] = {0};
    size_t len;
    // The mask is the magic cookie followed by the transaction id. IPv4 uses the cookie bytes
    // alone, while IPv6 uses all 16.
    uint8_t key[16];
    wr32(key, TNET_STUN_MAGIC_COOKIE);
    memcpy(key + 4, pkt->transaction_id, TNET_STUN_TRANSACID_SIZE);
    if (addr->sa_family == AF_INET) {
        const auto* a4 = reinterpret_cast<const struct sockaddr_in*>(addr);
        b[1] = 0x01;
        // Socket addresses already hold the port and address in network order, so they are copied
        // without conversion.
        memcpy(b + 2, &a4->sin_port, 2);
        memcpy(b + 4, &a4->sin_addr, 4);
        len = 8;
    } else {
        const auto* a6 = reinterpret_cast<const struct sockaddr_in6*>(addr);
        b[1] = 0x02;
        memcpy(b + 2, &a6->sin6_port, 2);
        memcpy(b + 4, &a6->sin6_addr, 16);
        len = 20;
    }
    if (xored) {
        b[2] ^= key[0];
        b[3] ^= key[1];
        for (size_t i = 4; i < len; ++i) {
            b[i] ^= key[i - 4];
        }
    }
    tnet_stun_pkt_attr_add(pkt, type, b, len);
    return 0;
}

void tnet_stun_pkt_attr_add_error_code(tnet_stun_pkt_t* pkt, int code, const std::string& reason) {
    std::vector<uint8_t> v(4 + reason.size(), 0);
    // The code is split into hundreds and remainder: 401 is stored as 4 and 1. The hundreds digit
    // has three bits, so codes from 800 up would lose part of it.
    v[2] = (uint8_t)((code / 100) & 0x07);
    v[3] = (uint8_t)(code % 100);
    memcpy(v.data() + 4, reason.data(), reason.size());
    pkt->attrs.push_back({TNET_STUN_ATTR_ERROR_CODE, std::move(v)});
}

// Only the XOR-mapped type is unmasked; other types are read as plain addresses. The output is
// zeroed before the value is checked, so a malformed attribute leaves it cleared, while a missing
// one leaves it untouched.
int tnet_stun_pkt_get_address(const tnet_stun_pkt_t* pkt, uint16_t type, tnet_sockaddr_t* addr) {
    const tnet_stun_attr_t* a = tnet_stun_pkt_attr_find(pkt, type);
    if (!a || !addr) {
        return TNET_ERROR_NOT_FOUND;
    }
    const uint8_t* v = a->value.data();
    const size_t len = a->value.size();
    const bool xored = type == TNET_STUN_ATTR_XOR_MAPPED_ADDRESS;
    uint8_t key[16];
    wr32(key, TNET_STUN_MAGIC_COOKIE);
    memcpy(key + 4, pkt->transaction_id, TNET_STUN_TRANSACID_SIZE);
    memset(addr, 0, sizeof(*addr));
    // The length is tested first, so v[1] is not read from an empty value. Length and family must
    // agree: 8 bytes with family 1, or 20 with family 2.
    if (len == 8 && v[1] == 0x01) {
        auto* a4 = reinterpret_cast<struct sockaddr_in*>(addr);
        a4->sin_family = AF_INET;
        uint8_t port[2] = {v[2], v[3]};
        uint8_t ip[4];
        memcpy(ip, v + 4, 4);
        // XOR undoes itself, so the mask used for writing restores the original: 0x32D6 becomes
        // 0x13C4, port 5060.
        if (xored) {
            port[0] ^= key[0];
            port[1] ^= key[1];
            for (int i = 0; i < 4; ++i) {
                ip[i] ^= key[i];
            }
        }
        memcpy(&a4->sin_port, port, 2);
        memcpy(&a4->sin_addr, ip, 4);
        return 0;
    }
    if (len == 20 && v[1] == 0x02) {
        auto* a6 = reinterpret_cast<struct sockaddr_in6*>(addr);
        a6->sin6_family = AF_INET6;
        uint8_t port[2] = {v[2], v[3]};
        uint8_t ip[16];
        memcpy(ip, v + 4, 16);
        if (xored) {
            port[0] ^= key[0];
            port[1] ^= key[1];
            for (int i = 0; i < 16; ++i) {
                ip[i] ^= key[i];
            }
        }
        memcpy(&a6->sin6_port, port, 2);
        memcpy(&a6->sin6_addr, ip, 16);
        return 0;
    }
    return malformed("bad address attribute");
}

int tnet_stun_pkt_get_uint32(const tnet_stun_pkt_t* pkt, uint16_t type, uint32_t* value) {
    const tnet_stun_attr_t* a = tnet_stun_pkt_attr_find(pkt, type);
    if (!a || !value) {
        return TNET_ERROR_NOT_FOUND;
    }
    if (a->value.size() != 4) {
        return malformed("bad 32-bit attribute");
    }
    *value = rd32(a->value.data());
    return 0;
}

int tnet_stun_pkt_get_uint64(const tnet_stun_pkt_t* pkt, uint16_t type, uint64_t* value) {
    const tnet_stun_attr_t* a = tnet_stun_pkt_attr_find(pkt, type);
    if (!a || !value) {
        return TNET_ERROR_NOT_FOUND;
    }
    if (a->value.size() != 8) {
        return malformed("bad 64-bit attribute");
    }
    *value = ((uint64_t)rd32(a->value.data()) << 32) | rd32(a->value.data() + 4);
    return 0;
}

int tnet_stun_pkt_get_error_code(const tnet_stun_pkt_t* pkt) {
    const tnet_stun_attr_t* a = tnet_stun_pkt_attr_find(pkt, TNET_STUN_ATTR_ERROR_CODE);
    if (!a || a->value.size() < 4) {
        return -1;
    }
    const int cls = a->value[2] & 0x07;
    const int num = a->value[3];
    // Accepts 300 to 699. Anything else gives -1, as does a missing or short attribute, so callers
    // cannot tell these cases apart.
    if (cls < 3 || cls > 6 || num > 99) {
        return -1;
    }
    return cls * 100 + num;
}

// A missing attribute and an empty one both give an empty string; use tnet_stun_pkt_attr_find
// where the difference matters.
std::string tnet_stun_pkt_get_string(const tnet_stun_pkt_t* pkt, uint16_t type) {
    const tnet_stun_attr_t* a = tnet_stun_pkt_attr_find(pkt, type);
    return a ? std::string(a->value.begin(), a->value.end()) : std::string();
}
