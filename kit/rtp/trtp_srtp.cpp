/*
 * Protects and checks RTP and RTCP packets through libsrtp, and makes and reads the SDES crypto
 * lines that carry the keys. A generated key goes into a line for the peer, while a parsed line
 * yields the suite and key from which a context is created. A context works in one direction, so
 * two-way media needs two of them. The protect and unprotect calls share one helper that checks
 * the sizes, holds the context's mutex around the library call and turns the library's status into
 * this module's error codes.
 */
#include "kit/rtp/trtp_srtp.h"

#include <openssl/rand.h>
#include <srtp2/srtp.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "kit/base/tsk_base64.h"
#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"

// The 4 extra bytes are the SRTCP index word, which follows the packet in addition to the tag and
// MKI. A libsrtp with a larger limit stops the build here instead of letting protect write beyond
// the room callers reserve.
static_assert(TRTP_SRTP_MAX_TRAILER_SIZE >= SRTP_MAX_TRAILER_LEN + 4, "SRTCP trailer does not fit");

// Callers see just a forward declaration. The mutex is held by pointer because the object is set
// up by trtp_srtp_ctx_ctor and not by a C++ constructor.
struct trtp_srtp_ctx_s {
    TSK_DECLARE_OBJECT;
    srtp_t session;
    std::mutex* lock; // libsrtp sessions are not thread-safe
};

// Runs srtp_init once per process; threads that arrive during the first call wait for its result.
// A failure is remembered, so later calls return false without another attempt.
static bool trtp_srtp_init_library() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        const srtp_err_status_t status = srtp_init();
        ok = status == srtp_err_status_ok;
        if (!ok) TSK_DEBUG_ERROR("srtp_init failed with error %d", (int)status);
    });
    return ok;
}

// A null return reports that the mutex could not be allocated; nothrow keeps an exception from
// passing through the object code.
static void* trtp_srtp_ctx_ctor(void* self, va_list* /*app*/) {
    auto* ctx = static_cast<trtp_srtp_ctx_t*>(self);
    ctx->lock = new (std::nothrow) std::mutex();
    return ctx->lock ? self : nullptr;
}

// The session is null when srtp_create failed or was not reached. The lock is not taken here, so
// no thread may still be inside a protect or unprotect call when the last reference goes.
static void* trtp_srtp_ctx_dtor(void* self) {
    auto* ctx = static_cast<trtp_srtp_ctx_t*>(self);
    if (ctx->session) srtp_dealloc(ctx->session);
    ctx->session = nullptr;
    delete ctx->lock;
    ctx->lock = nullptr;
    return self;
}

static const tsk_object_def_t trtp_srtp_ctx_def_s = {sizeof(trtp_srtp_ctx_t), trtp_srtp_ctx_ctor,
                                                     trtp_srtp_ctx_dtor, nullptr};
const tsk_object_def_t* trtp_srtp_ctx_def_t = &trtp_srtp_ctx_def_s;

trtp_srtp_mode_t trtp_srtp_mode_from_int(int value) {
    switch (value) {
    case 1:
        return trtp_srtp_mode_optional;
    case 2:
        return trtp_srtp_mode_mandatory;
    default:
        return trtp_srtp_mode_none;
    }
}

// Both name lookups read this table, so an entry added here is accepted by the crypto line
// functions and by trtp_srtp_ctx_create. The latter gives the _80 policy to whatever is not _32,
// so a new suite also needs its own branch there.
static const struct {
    trtp_srtp_crypto_type_t type;
    const char* name;
} kSuites[] = {
    {trtp_srtp_crypto_type_aes_cm_128_hmac_sha1_80, "AES_CM_128_HMAC_SHA1_80"},
    {trtp_srtp_crypto_type_aes_cm_128_hmac_sha1_32, "AES_CM_128_HMAC_SHA1_32"},
};

const char* trtp_srtp_crypto_type_name(trtp_srtp_crypto_type_t type) {
    for (const auto& suite : kSuites) {
        if (suite.type == type) return suite.name;
    }
    return nullptr;
}

// The match is exact and case-sensitive; a null name gives none.
trtp_srtp_crypto_type_t trtp_srtp_crypto_type_from_name(const char* name) {
    for (const auto& suite : kSuites) {
        if (name && strcmp(suite.name, name) == 0) return suite.type;
    }
    return trtp_srtp_crypto_type_none;
}

int trtp_srtp_generate_key_salt(uint8_t key_salt[TRTP_SRTP_KEY_SALT_SIZE]) {
    if (!key_salt || RAND_bytes(key_salt, TRTP_SRTP_KEY_SALT_SIZE) != 1) {
        TSK_DEBUG_ERROR("Failed to generate SRTP key");
        return -1;
    }
    return 0;
}

int trtp_srtp_crypto_line_make(int tag, trtp_srtp_crypto_type_t type,
                               const uint8_t key_salt[TRTP_SRTP_KEY_SALT_SIZE], char** line) {
    const char* name = trtp_srtp_crypto_type_name(type);
    if (!name || !key_salt || !line || tag < 0) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    char* key = nullptr;
    // 30 bytes encode to exactly 40 base64 characters, without '=' padding.
    if (!tsk_base64_encode(key_salt, TRTP_SRTP_KEY_SALT_SIZE, &key)) return -1;
    // *line must be null or a heap string on entry, as the old value is freed. This happens after
    // the encoding, so a failed encoding leaves it as it was.
    TSK_FREE(*line);
    const int n = tsk_sprintf(line, "%d %s inline:%s", tag, name, key);
    TSK_FREE(key);
    return n > 0 ? 0 : -1;
}

// The outputs are written after the last check that can fail, so a return of -1 leaves tag, type
// and key_salt as they were.
int trtp_srtp_crypto_line_parse(const char* line, int* tag, trtp_srtp_crypto_type_t* type,
                                uint8_t key_salt[TRTP_SRTP_KEY_SALT_SIZE]) {
    if (!line || !tag || !type || !key_salt) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // tag SP suite SP "inline:" key-salt ["|" lifetime] ["|" MKI:length] [SP session-params]
    const std::string text(line);
    const size_t sp1 = text.find(' ');
    const size_t sp2 = sp1 == std::string::npos ? std::string::npos : text.find(' ', sp1 + 1);
    // Refuses a leading space, a missing second space and an empty suite. For a line starting "1
    // AES_CM_128_HMAC_SHA1_80 inline:", sp1 is 1 and sp2 is 25.
    if (sp1 == 0 || sp2 == std::string::npos || sp2 == sp1 + 1) {
        TSK_DEBUG_ERROR("Malformed crypto line \"%s\"", line);
        return -1;
    }
    const std::string tag_text = text.substr(0, sp1);
    char* end = nullptr;
    const long tag_value = strtol(tag_text.c_str(), &end, 10);
    // *end is non-zero when something follows the digits, as in "1a". The upper bound makes the
    // later cast to int exact and also refuses the clamped value strtol returns on overflow.
    if (*end || tag_value < 0 || tag_value > 999999999) {
        TSK_DEBUG_ERROR("Malformed crypto tag \"%s\"", tag_text.c_str());
        return -1;
    }
    const trtp_srtp_crypto_type_t suite =
        trtp_srtp_crypto_type_from_name(text.substr(sp1 + 1, sp2 - sp1 - 1).c_str());
    if (suite == trtp_srtp_crypto_type_none) {
        TSK_DEBUG_ERROR("Unsupported crypto suite in \"%s\"", line);
        return -1;
    }
    static const char kInline[] = "inline:";
    if (text.compare(sp2 + 1, sizeof(kInline) - 1, kInline) != 0) {
        TSK_DEBUG_ERROR("Crypto line without inline key: \"%s\"", line);
        return -1;
    }
    // sizeof counts the terminating zero, so 8 covers the space and the 7 characters of "inline:".
    // With sp2 at 25 the key starts at 33.
    const size_t key_start = sp2 + sizeof(kInline);
    // Stopping at '|' or a space cuts off lifetime, MKI and session parameters; without either,
    // the key runs to the end of the line.
    const size_t key_end = text.find_first_of("| ", key_start);
    const std::string key =
        text.substr(key_start, key_end == std::string::npos ? std::string::npos : key_end - key_start);
    char* decoded = nullptr;
    const tsk_size_t size =
        tsk_base64_decode(reinterpret_cast<const uint8_t*>(key.data()), key.size(), &decoded);
    const bool ok = size == TRTP_SRTP_KEY_SALT_SIZE;
    if (ok) memcpy(key_salt, decoded, TRTP_SRTP_KEY_SALT_SIZE);
    TSK_FREE(decoded);
    if (!ok) {
        TSK_DEBUG_ERROR("SRTP key of %zu bytes instead of %d", (size_t)size, TRTP_SRTP_KEY_SALT_SIZE);
        return -1;
    }
    *tag = (int)tag_value;
    *type = suite;
    return 0;
}

trtp_srtp_ctx_t* trtp_srtp_ctx_create(trtp_srtp_crypto_type_t type,
                                      const uint8_t key_salt[TRTP_SRTP_KEY_SALT_SIZE], tsk_bool_t outbound) {
    if (!key_salt || !trtp_srtp_crypto_type_name(type)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    if (!trtp_srtp_init_library()) return nullptr;
    srtp_policy_t policy;
    memset(&policy, 0, sizeof(policy));
    if (type == trtp_srtp_crypto_type_aes_cm_128_hmac_sha1_32) {
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy.rtp);
    } else {
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
    }
    // RFC 4568: the _32 suite shortens the SRTP tag only; SRTCP keeps 80 bits.
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
    // A wildcard SSRC lets one session serve whatever streams appear in this direction; libsrtp
    // sets up the state for a new SSRC when it first meets it.
    policy.ssrc.type = outbound ? ssrc_any_outbound : ssrc_any_inbound;
    uint8_t key[TRTP_SRTP_KEY_SALT_SIZE];
    memcpy(key, key_salt, sizeof(key));
    policy.key = key;
    // The replay window in packets: a packet that lags further behind the newest one is refused as
    // too old, so this bounds how much reordering is tolerated.
    policy.window_size = 1024;
    policy.allow_repeat_tx = outbound ? 1 : 0; // retransmissions resend packets unchanged
    policy.next = nullptr;

    auto* ctx = static_cast<trtp_srtp_ctx_t*>(tsk_object_new(trtp_srtp_ctx_def_t));
    if (!ctx) return nullptr;
    const srtp_err_status_t status = srtp_create(&ctx->session, &policy);
    memset(key, 0, sizeof(key));
    if (status != srtp_err_status_ok) {
        TSK_DEBUG_ERROR("srtp_create failed with error %d", (int)status);
        // Keeps the destructor from passing the session of a failed srtp_create to srtp_dealloc.
        ctx->session = nullptr;
        TSK_OBJECT_SAFE_FREE(ctx);
    }
    return ctx;
}

// Separates packets that failed authentication or the replay check, which a receiver can drop and
// go on, from other library errors.
static int trtp_srtp_result(srtp_err_status_t status, const char* what) {
    switch (status) {
    case srtp_err_status_ok:
        return 0;
    case srtp_err_status_auth_fail:
    case srtp_err_status_replay_fail:
    case srtp_err_status_replay_old:
        TSK_DEBUG_ERROR("%s rejected (libsrtp error %d)", what, (int)status);
        return TRTP_SRTP_ERR_REJECTED;
    default:
        TSK_DEBUG_ERROR("%s failed (libsrtp error %d)", what, (int)status);
        return TRTP_SRTP_ERR_LIBRARY;
    }
}

// The four libsrtp operations share this signature: they work in place, and the int holds the
// length on entry and the new length on return.
typedef srtp_err_status_t (*trtp_srtp_op_f)(srtp_t, void*, int*);

static int trtp_srtp_apply(trtp_srtp_ctx_t* self, void* data, tsk_size_t* size, tsk_size_t capacity,
                           trtp_srtp_op_f op, tsk_size_t min_size, const char* what) {
    // *size <= capacity <= INT_MAX makes the cast to int below exact. The null tests come first
    // because the later ones read *size.
    if (!self || !self->session || !data || !size || *size < min_size || *size > capacity ||
        capacity > (tsk_size_t)INT_MAX) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TRTP_SRTP_ERR_INVALID;
    }
    int length = (int)*size;
    srtp_err_status_t status;
    {
        // Held for the library call alone, so logging a failure does not block other threads using
        // the context.
        std::lock_guard<std::mutex> lock(*self->lock);
        status = op(self->session, data, &length);
    }
    const int rc = trtp_srtp_result(status, what);
    if (rc == 0) *size = (tsk_size_t)length;
    return rc;
}

// The trailer is written behind the packet, so a 172-byte packet needs a capacity of 172 + 148 =
// 320. A null size skips this test and is refused by the helper. The minimum of 12 is the fixed
// RTP header.
int trtp_srtp_protect_rtp(trtp_srtp_ctx_t* self, void* data, tsk_size_t* size, tsk_size_t capacity) {
    if (size && capacity < *size + TRTP_SRTP_MAX_TRAILER_SIZE) {
        TSK_DEBUG_ERROR("No room for the SRTP trailer");
        return TRTP_SRTP_ERR_INVALID;
    }
    return trtp_srtp_apply(self, data, size, capacity, srtp_protect, 12, "SRTP protect");
}

// The minimum of 8 is the first RTCP header word plus the sender's SSRC.
int trtp_srtp_protect_rtcp(trtp_srtp_ctx_t* self, void* data, tsk_size_t* size, tsk_size_t capacity) {
    if (size && capacity < *size + TRTP_SRTP_MAX_TRAILER_SIZE) {
        TSK_DEBUG_ERROR("No room for the SRTCP trailer");
        return TRTP_SRTP_ERR_INVALID;
    }
    return trtp_srtp_apply(self, data, size, capacity, srtp_protect_rtcp, 8, "SRTCP protect");
}

// Unprotecting shrinks the packet, so its current size serves as the capacity. A null size is
// passed on as 0 and refused by the helper.
int trtp_srtp_unprotect_rtp(trtp_srtp_ctx_t* self, void* data, tsk_size_t* size) {
    return trtp_srtp_apply(self, data, size, size ? *size : 0, srtp_unprotect, 12, "SRTP unprotect");
}

int trtp_srtp_unprotect_rtcp(trtp_srtp_ctx_t* self, void* data, tsk_size_t* size) {
    return trtp_srtp_apply(self, data, size, size ? *size : 0, srtp_unprotect_rtcp, 8, "SRTCP unprotect");
}
