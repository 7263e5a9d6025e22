// libFuzzer target: any bytes given to the RTP parser; whatever parses must serialise back to as many
// bytes and parse again to the same header.
#include <cstdint>
#include <cstring>
#include <vector>

#include "kit/base/tsk_debug.h"
#include "kit/rtp/trtp_rtp_packet.h"

static int quiet(const void*, const char*, ...) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool init = [] {
        tsk_debug_set_error_cb(quiet);
        tsk_debug_set_info_cb(quiet);
        return true;
    }();
    (void)init;
    trtp_rtp_packet_t* packet = trtp_rtp_packet_deserialize(data, size);
    if (!packet) return 0;
    const tsk_size_t needed = trtp_rtp_packet_guess_serialbuff_size(packet);
    if (needed != size) __builtin_trap();
    std::vector<uint8_t> out(needed);
    if (trtp_rtp_packet_serialize_to(packet, out.data(), out.size()) != size) __builtin_trap();
    trtp_rtp_packet_t* again = trtp_rtp_packet_deserialize(out.data(), out.size());
    if (!again || again->header->seq_num != packet->header->seq_num ||
        again->payload.size != packet->payload.size || again->extension.size != packet->extension.size) {
        __builtin_trap();
    }
    tsk_object_unref(again);
    tsk_object_unref(packet);
    return 0;
}
