// Parses arbitrary bytes as SDP. Whatever parses must serialise, and the serialised text must parse
// back to the same text; the m= line operations must hold on whatever was read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/sdp/tsdp.h"

namespace {

int quiet(const void*, const char*, ...) {
    return 0;
}

std::string take(char* text) {
    std::string s = text ? text : "";
    tsk_free(reinterpret_cast<void**>(&text));
    return s;
}

void exercise(tsdp_header_M_t* m) {
    take(tsdp_header_M_getAValue(m, "rtpmap", "0"));
    take(tsdp_header_M_getAValue(m, "fmtp", "96"));
    tsdp_header_M_findA_at(m, "candidate", 1);
    tsdp_header_M_is_held(m, tsk_true);
    if (tsdp_header_M_hold(m, tsk_true) != 0 || tsdp_header_M_resume(m, tsk_false) != 0) abort();
    if (!tsdp_header_M_is_held(m, tsk_true) && tsdp_header_M_findA(m, "inactive")) abort();
    tsdp_header_A_removeAll_by_field(m->Attributes, "rtpmap");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool init = [] {
        tsk_debug_set_error_cb(quiet);
        tsk_debug_set_warn_cb(quiet);
        tsk_debug_set_info_cb(quiet);
        return true;
    }();
    (void)init;
    tsdp_message_t* msg = tsdp_message_parse(data, size);
    if (!msg) return 0;
    const std::string first = take(tsdp_message_tostring(msg));
    if (first.empty() && tsdp_message_get_header_count(msg, tsdp_htype_V)) abort();
    tsdp_message_t* again = tsdp_message_parse(first.data(), first.size());
    if (!again || take(tsdp_message_tostring(again)) != first) abort();
    for (tsk_size_t i = 0; i < TSDP_MAX_MEDIA; ++i) {
        auto* m = const_cast<tsdp_header_M_t*>(
            reinterpret_cast<const tsdp_header_M_t*>(tsdp_message_get_headerAt(again, tsdp_htype_M, i)));
        if (!m) break;
        exercise(m);
    }
    // Whatever the operations did, the message must still serialise and parse.
    const std::string changed = take(tsdp_message_tostring(again));
    tsdp_message_t* third = tsdp_message_parse(changed.data(), changed.size());
    if (!third) abort();
    tsk_object_unref(third);
    tsk_object_unref(again);
    tsk_object_unref(msg);
    return 0;
}
