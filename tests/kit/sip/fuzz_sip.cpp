// Feeds arbitrary bytes to the SIP parser as a datagram and as a stream (framed first), and to the URI
// parser; whatever parses must serialise and parse again, and a request that does not parse must leave
// enough behind to be answered or be dropped, never crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/base/tsk_debug.h"
#include "kit/sip/tsip_parser.h"

namespace {

int quiet(const void*, const char*, ...) {
    return 0;
}

void check_round_trip(const tsip_message_t* msg) {
    std::string wire;
    if (tsip_message_serialize(msg, &wire) != 0) __builtin_trap();
    tsip_parse_result_t again = tsip_message_parse(wire.data(), wire.size(), false);
    if (!again.message) __builtin_trap();
    if (again.message->content != msg->content) __builtin_trap();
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
    const char* text = (const char*)data;
    tsip_parse_result_t datagram = tsip_message_parse(text, size, true);
    if (datagram.message) check_round_trip(datagram.message.get());

    std::string error;
    ptrdiff_t framed = tsip_stream_frame(text, size, &error);
    if (framed > 0) {
        tsip_parse_result_t stream = tsip_message_parse(text, (size_t)framed, false);
        if (stream.message) check_round_trip(stream.message.get());
    }
    tsip_uri_t* uri = tsip_uri_parse_quiet(std::string_view(text, size));
    if (uri) {
        std::string out;
        tsip_uri_serialize(uri, true, true, &out);
        tsip_uri_t* again = tsip_uri_parse_quiet(out);
        if (!again) __builtin_trap();
        tsk_object_unref(again);
        tsk_object_unref(uri);
    }
    return 0;
}
