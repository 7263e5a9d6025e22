// Feeds arbitrary bytes to the SIP transport layer's receive path, as a stream cut into arbitrary pieces
// and as one datagram (SIGBBQ frames included). What a stream delivers must not depend on how its bytes
// were cut: the messages of the whole stream come first, in the same order, when it arrives piecemeal.
// Every message delivered must write itself out and read back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/base/tsk_debug.h"
#include "kit/sip/tsip_parser.h"
#include "kit/sip/tsip_transport.h"

namespace {

int quiet(const void*, const char*, ...) {
    return 0;
}

// Receives through a transport layer that is not started (nothing goes on the wire) and keeps what it
// delivers, written out.
struct receiver {
    std::vector<std::string> delivered;
    tsip_transport_layer layer{tsip_transport_callbacks_t{[this](tsip_message_t* m) {
                                                              std::string text;
                                                              if (tsip_message_serialize(m, &text) != 0)
                                                                  __builtin_trap();
                                                              delivered.push_back(std::move(text));
                                                          },
                                                          {},
                                                          {},
                                                          {}}};
};

void check_reads_back(const std::string& text) {
    tsip_parse_result_t again = tsip_message_parse(text.data(), text.size(), false);
    if (!again.message) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool init = [] {
        tsk_debug_set_info_cb(quiet);
        tsk_debug_set_warn_cb(quiet);
        tsk_debug_set_error_cb(quiet);
        return true;
    }();
    (void)init;
    if (size < 1) return 0;
    // The first byte seeds the cuts; the rest is the stream.
    uint32_t seed = data[0] | 1u;
    const char* bytes = (const char*)data + 1;
    const size_t length = size - 1;

    receiver whole;
    whole.layer.receive(7, bytes, length, nullptr, true);

    receiver pieces;
    for (size_t pos = 0; pos < length;) {
        seed = seed * 1103515245u + 12345u;
        const size_t piece = std::min<size_t>(length - pos, 1 + (seed >> 16) % 64);
        pieces.layer.receive(7, bytes + pos, piece, nullptr, true);
        pos += piece;
    }
    // A stream that turned unreadable is dropped where it broke: the whole stream's messages are the first
    // ones of the pieces (which may read on past the break as if a new connection had begun).
    if (pieces.delivered.size() < whole.delivered.size()) __builtin_trap();
    for (size_t i = 0; i < whole.delivered.size(); ++i)
        if (whole.delivered[i] != pieces.delivered[i]) __builtin_trap();
    for (const std::string& text : whole.delivered)
        check_reads_back(text);

    receiver datagram;
    datagram.layer.receive(7, bytes, length, nullptr, false);
    for (const std::string& text : datagram.delivered)
        check_reads_back(text);
    return 0;
}
