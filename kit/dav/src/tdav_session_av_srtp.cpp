/*
 * Negotiates SRTP keys for a session through "a=crypto" lines and turns the result into contexts
 * on the RTP manager. The state lives in self->srtp: accepting a remote line stores its tag, suite
 * and key and raises remote_set, which then decides what the other two steps do. When answering,
 * accept_remote has to run before add_crypto, or the answer cannot echo the peer's tag and suite.
 * Install comes last, because it uses the local key that was advertised and the remote key that
 * was accepted.
 */
#include "kit/dav/src/tdav_session_av_srtp.h"

#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/sdp/tsdp_header_M.h"

namespace {
// The suites we offer, strongest first; the tag of each is its position + 1.
constexpr trtp_srtp_crypto_type_t kOfferedSuites[] = {trtp_srtp_crypto_type_aes_cm_128_hmac_sha1_80,
                                                      trtp_srtp_crypto_type_aes_cm_128_hmac_sha1_32};

// The key is generated once and then kept: add_crypto writes it into the description and install
// encrypts with it later, so a fresh key on the second call would leave the peer unable to decrypt
// what we send.
void ensure_local_key(tdav_session_av_t* self) {
    static const uint8_t kZero[TRTP_SRTP_KEY_SALT_SIZE] = {};
    if (std::memcmp(self->srtp.local_key, kZero, sizeof(kZero)) == 0)
        trtp_srtp_generate_key_salt(self->srtp.local_key);
}

int add_crypto_line(tsdp_header_M_t* m, int tag, trtp_srtp_crypto_type_t type, const uint8_t* key) {
    char* line = nullptr;
    if (trtp_srtp_crypto_line_make(tag, type, key, &line) != 0) return -1;
    // The result is held in ret so that the allocated line is freed whether or not the header
    // could be added.
    const int ret = tsdp_header_M_add_headers(m, TSDP_HEADER_A_VA_ARGS("crypto", line), nullptr);
    tsk_free((void**)&line);
    return ret;
}
} // namespace

// Compares the whole profile string, so a longer profile that merely ends in a known one, such as
// "UDP/TLS/RTP/SAVPF", matches nothing and is refused.
tdav_profile_verdict_t tdav_session_av_profile_verdict(const char* proto) {
    if (tsk_striequals(proto, "RTP/AVP") || tsk_striequals(proto, "RTP/AVPF") ||
        tsk_striequals(proto, "tcp/proxy")) {
        return tdav_profile_plain;
    }
    if (tsk_striequals(proto, "RTP/SAVP") || tsk_striequals(proto, "RTP/SAVPF")) return tdav_profile_secure;
    return tdav_profile_refused;
}

tsk_bool_t tdav_session_av_srtp_accept_remote(tdav_session_av_t* self, const tsdp_header_M_t* m) {
    // Cleared before any early return, so that a new description without a usable line does not
    // leave the previous one's key in force. The tag, suite and key fields keep their old values
    // and count only while remote_set is true.
    self->srtp.remote_set = tsk_false;
    if (self->srtp.mode == trtp_srtp_mode_none || !m) return tsk_false;
    const tsdp_header_A_t* A;
    for (tsk_size_t i = 0; (A = tsdp_header_M_findA_at(m, "crypto", i)); ++i) {
        int tag = 0;
        trtp_srtp_crypto_type_t type = trtp_srtp_crypto_type_none;
        uint8_t key[TRTP_SRTP_KEY_SALT_SIZE];
        // Parsing goes into locals, so a line that fails leaves the session's fields untouched and
        // the loop moves on. With an unsupported suite under tag 1 and a supported one under tag
        // 2, tag 2 is stored.
        if (!A->value || trtp_srtp_crypto_line_parse(A->value, &tag, &type, key) != 0) continue;
        self->srtp.tag = tag;
        self->srtp.crypto_type = type; // both directions use the suite the peer chose or offered first
        self->srtp.remote_type = type;
        std::memcpy(self->srtp.remote_key, key, sizeof(key));
        self->srtp.remote_set = tsk_true;
        return tsk_true;
    }
    TSK_DEBUG_WARN("No usable a=crypto line in the remote description");
    return tsk_false;
}

int tdav_session_av_srtp_add_crypto(tdav_session_av_t* self, tsdp_header_M_t* m, tsk_bool_t has_remote) {
    if (self->srtp.mode == trtp_srtp_mode_none) return 0;
    ensure_local_key(self);
    // With a remote line accepted, exactly one line is written, under the peer's own tag: if its
    // tag 2 was taken, ours also says 2 with the same suite, which is how the peer knows which of
    // its lines was chosen.
    if (self->srtp.remote_set)
        return add_crypto_line(m, self->srtp.tag, self->srtp.crypto_type, self->srtp.local_key);
    if (has_remote) return 0; // the peer offered or answered plain RTP, which the mode allows
    // An offer numbers the suites in table order: tag 1 for the SHA1_80 suite, tag 2 for SHA1_32,
    // both carrying the same local key. If the second fails, the first has already been added to m
    // although -1 is returned.
    int tag = 1;
    for (trtp_srtp_crypto_type_t type : kOfferedSuites) {
        if (add_crypto_line(m, tag++, type, self->srtp.local_key) != 0) return -1;
    }
    return 0;
}

int tdav_session_av_srtp_install(tdav_session_av_t* self) {
    if (!self->rtp_manager) return -1;
    // Two null contexts take SRTP off the manager, so a session that renegotiates to plain RTP
    // does not go on with its old keys.
    if (!self->use_srtp || !self->srtp.remote_set)
        return trtp_manager_set_srtp_ctx(self->rtp_manager, nullptr, nullptr);
    ensure_local_key(self);
    trtp_srtp_ctx_t* out = trtp_srtp_ctx_create(self->srtp.crypto_type, self->srtp.local_key, tsk_true);
    trtp_srtp_ctx_t* in = trtp_srtp_ctx_create(self->srtp.remote_type, self->srtp.remote_key, tsk_false);
    int ret = -1;
    // Both directions are installed together or not at all: if either context is missing, the
    // manager is not called and -1 is returned.
    if (out && in) {
        ret = trtp_manager_set_srtp_ctx(self->rtp_manager, out, in);
    } else {
        TSK_DEBUG_ERROR("Failed to create the SRTP contexts");
    }
    // Reached on success and on failure alike, so the references created here are dropped on both
    // paths, including that of a lone context whose partner could not be created.
    tsk_object_unref(out);
    tsk_object_unref(in);
    return ret;
}
