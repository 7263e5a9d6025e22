// libFuzzer target: any bytes given to the RTCP compound parser and to an RTCP session; whatever
// parses is serialised again and must parse again to as many packets.
#include <cstdint>
#include <vector>

#include "kit/base/tsk_debug.h"
#include "kit/rtp/trtp_rtcp_compound.h"
#include "kit/rtp/trtp_rtcp_session.h"

// Silences the library's messages, which rejected inputs could otherwise print at every run.
static int quiet(const void*, const char*, ...) {
    return 0;
}

static int on_rtcp(const void*, const trtp_rtcp_compound_t* compound) {
    return compound->count ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One session serves every input of the process, so its state builds up and a crash may depend
    // on inputs that came before the last one.
    static trtp_rtcp_session_t* session = [] {
        tsk_debug_set_error_cb(quiet);
        tsk_debug_set_info_cb(quiet);
        tsk_debug_set_warn_cb(quiet);
        trtp_rtcp_session_t* s = trtp_rtcp_session_create(0x01020304, "fuzz");
        trtp_rtcp_session_set_callback(s, on_rtcp, nullptr);
        return s;
    }();
    trtp_rtcp_session_process_rtcp_in(session, data, size);

    trtp_rtcp_compound_t* compound = trtp_rtcp_compound_deserialize(data, size);
    // Rejecting the input is a normal outcome and ends the run.
    if (!compound) return 0;
    const tsk_size_t needed = trtp_rtcp_compound_guess_serialbuff_size(compound);
    if (needed) {
        std::vector<uint8_t> out(needed);
        const tsk_size_t written = trtp_rtcp_compound_serialize_to(compound, out.data(), out.size());
        if (written) {
            trtp_rtcp_compound_t* again = trtp_rtcp_compound_deserialize(out.data(), written);
            // Only the packet counts are compared, not the bytes: the parser skips unknown packet
            // types, so the output may rightly be shorter than the input.
            if (!again || again->count != compound->count) __builtin_trap();
            tsk_object_unref(again);
        }
    }
    tsk_object_unref(compound);
    return 0;
}
