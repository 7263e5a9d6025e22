// Feeds arbitrary bytes to the SIP parser as a datagram and as a stream (framed first), and to the URI
// parser; whatever parses must serialise and parse again, and a request that does not parse must leave
// enough behind to be answered or be dropped, never crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

    // As the transport does: keep-alive CRLFs first, then the framer, then the parser on what it framed.
    std::string error;
    const size_t pings = tsip_stream_skip_keepalives(text, size);
    ptrdiff_t framed = tsip_stream_frame(text + pings, size - pings, &error);
    if (framed > 0) {
        tsip_parse_result_t stream = tsip_message_parse(text + pings, (size_t)framed, false);
        if (stream.message) check_round_trip(stream.message.get());
        // The framer and the parser read the same Content-Length: whatever the parser read of it is what
        // the framer cut the body to.
        const tsip_message_t* read = stream.message ? stream.message.get() : stream.partial.get();
        if (read && read->Content_Length) {
            const std::string_view head(text + pings, (size_t)framed);
            const size_t end = head.find("\r\n\r\n");
            const size_t lf_end = head.find("\n\n");
            const size_t crlf_lf_end = head.find("\n\r\n");
            size_t head_end = std::string_view::npos;
            if (end != std::string_view::npos) head_end = end + 4;
            if (lf_end != std::string_view::npos && lf_end + 2 < head_end) head_end = lf_end + 2;
            if (crlf_lf_end != std::string_view::npos && crlf_lf_end + 3 < head_end)
                head_end = crlf_lf_end + 3;
            if (head_end != std::string_view::npos &&
                (size_t)read->Content_Length->value != (size_t)framed - head_end)
                __builtin_trap();
        }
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
