// Random RTP payloads, payload types, sequence numbers and timestamps into the NETEQ jitter buffer,
// with pulls of every size the consumer may ask for: nothing may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kit/base/tsk_debug.h"
#include "kit/dav/audio/tdav_neteq_jitterbuffer.h"
#include "kit/rtp/trtp_rtp_header.h"

// Each input is read as a run of four-byte steps that drive one new jitter buffer opened at 8 kHz.
// A step whose first byte is odd builds a packet from the bytes that follow and puts it; an even
// one advances a simulated clock and pulls audio. Sequence number, timestamp and clock carry over
// between steps, so the order of puts and pulls is itself part of the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint8_t kTypes[] = {0, 8, 3, 9, 18, 97, 98, 99, 120, 124, 101};
    static const size_t kPulls[] = {320, 640, 1280, 2, 0, 1000};
    tsk_debug_set_level(TSK_DEBUG_LEVEL_FATAL);
    tmedia_jitterbuffer_t* jb =
        (tmedia_jitterbuffer_t*)tsk_object_new(tdav_neteq_jitterbuffer_plugin_def_t->objdef);
    jb->plugin = tdav_neteq_jitterbuffer_plugin_def_t;
    int64_t now = 0;
    tdav_neteq_jitterbuffer_set_clock(jb, [&now] { return now; });
    tmedia_jitterbuffer_open(jb, 20, 8000);
    uint16_t seq = 0;
    uint32_t ts = 0;
    std::vector<uint8_t> out(1280);
    size_t at = 0;
    while (at + 4 <= size) {
        const uint8_t op = data[at], pt = kTypes[data[at + 1] % sizeof kTypes];
        const size_t length = data[at + 2] % 200 + 1;
        const int8_t step = int8_t(data[at + 3]);
        at += 4;
        if (op & 1) {
            // The remainder keeps the sign, giving -3 to 3: zero repeats a sequence number and a
            // negative value goes back.
            seq = uint16_t(seq + (step % 4));
            ts += uint32_t(int32_t(step) * 40);
            std::vector<uint8_t> payload(length);
            for (size_t i = 0; i < length; ++i)
                payload[i] = at + i < size ? data[at + i] : uint8_t(i);
            at += length;
            trtp_rtp_header_t* header = trtp_rtp_header_create(op & 2 ? 1 : 2, seq, ts, pt, tsk_false);
            tmedia_jitterbuffer_put(jb, payload.data(), payload.size(), header);
            tsk_object_unref(header);
        } else {
            // For op 0x32 the clock gains 3 * 10 = 30 ms, and 25 % 6 = 1 selects a pull of 640
            // bytes.
            now += 10 * (op >> 4);
            const size_t pull = kPulls[(op >> 1) % 6];
            tmedia_jitterbuffer_get(jb, out.data(), pull);
        }
    }
    tsk_object_unref(jb);
    return 0;
}
