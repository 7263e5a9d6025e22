// Reads arbitrary bytes as a STUN message. Whatever reads must write back and read again to the same
// attributes; every attribute reader must cope with whatever sizes came in. The same bytes as text go
// through the ICE candidate parser, whose output must parse again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit/base/tsk_debug.h"
#include "kit/net/tnet_ice_candidate.h"
#include "kit/net/tnet_stun.h"

namespace {

int quiet(const void*, const char*, ...) {
    return 0;
}

void exercise_attributes(const tnet_stun_pkt_t& pkt) {
    tnet_sockaddr_t addr;
    uint32_t u32;
    uint64_t u64;
    tnet_stun_pkt_get_address(&pkt, TNET_STUN_ATTR_XOR_MAPPED_ADDRESS, &addr);
    tnet_stun_pkt_get_address(&pkt, TNET_STUN_ATTR_MAPPED_ADDRESS, &addr);
    tnet_stun_pkt_get_uint32(&pkt, TNET_STUN_ATTR_PRIORITY, &u32);
    tnet_stun_pkt_get_uint64(&pkt, TNET_STUN_ATTR_ICE_CONTROLLING, &u64);
    tnet_stun_pkt_get_uint64(&pkt, TNET_STUN_ATTR_ICE_CONTROLLED, &u64);
    const int code = tnet_stun_pkt_get_error_code(&pkt);
    if (code != -1 && (code < 300 || code > 699)) {
        abort();
    }
    tnet_stun_pkt_get_string(&pkt, TNET_STUN_ATTR_USERNAME);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool init = [] {
        tsk_debug_set_error_cb(quiet);
        tsk_debug_set_info_cb(quiet);
        tsk_debug_set_warn_cb(quiet);
        return true;
    }();
    (void)init;

    tnet_stun_pkt_t pkt;
    if (tnet_stun_pkt_read(data, size, &pkt) == 0) {
        if (!tnet_stun_is_stun(data, size)) {
            abort(); // the reader accepted what the quick test refuses
        }
        exercise_attributes(pkt);
        tnet_stun_pkt_check_integrity(data, size, "key");
        const std::string key = "fuzz";
        std::vector<uint8_t> out;
        if (tnet_stun_pkt_write(&pkt, &key, tsk_true, &out) == 0) {
            tnet_stun_pkt_t back;
            if (tnet_stun_pkt_read(out.data(), out.size(), &back) != 0 || back.type != pkt.type ||
                tnet_stun_pkt_check_integrity(out.data(), out.size(), key) != 0) {
                abort();
            }
            // The writer drops the old integrity and fingerprint and signs anew; the rest is kept in order.
            size_t j = 0;
            for (const auto& a : pkt.attrs) {
                if (a.type == TNET_STUN_ATTR_MESSAGE_INTEGRITY || a.type == TNET_STUN_ATTR_FINGERPRINT) {
                    continue;
                }
                if (j >= back.attrs.size() || back.attrs[j].type != a.type ||
                    back.attrs[j].value != a.value) {
                    abort();
                }
                ++j;
            }
        }
    }

    const std::string text(reinterpret_cast<const char*>(data), size);
    if (tnet_ice_candidate_t* c = tnet_ice_candidate_parse(text.c_str())) {
        const std::string line = tnet_ice_candidate_tostring(c);
        tnet_ice_candidate_t* again = tnet_ice_candidate_parse(line.c_str());
        if (!again || line != tnet_ice_candidate_tostring(again)) {
            abort();
        }
        tsk_object_unref(again);
        tsk_object_unref(c);
    }
    return 0;
}
