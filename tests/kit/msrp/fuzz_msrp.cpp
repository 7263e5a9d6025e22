// Feeds arbitrary bytes to the MSRP parsers: as one message, as a stream cut at a boundary the input
// chooses, and as a URI. Whatever comes back must serialise and parse again.
#include <cstddef>
#include <cstdint>

#include "kit/base/tsk_debug.h"
#include "kit/msrp/tmsrp_parser.h"

namespace {

int quiet(const void*, const char*, ...) { return 0; }

void check_round_trip(const tmsrp_message_t* msg) {
    tsk_buffer_t* wire = tmsrp_message_tobuffer(msg);
    if (!wire) return; // e.g. content that holds its own end line
    tmsrp_message_t* again = tmsrp_message_parse(wire->data, wire->size);
    if (!again) __builtin_trap();
    tsk_object_unref(again);
    tsk_object_unref(wire);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tsk_debug_set_error_cb(quiet);
    tsk_debug_set_warn_cb(quiet);

    tmsrp_message_t* msg = tmsrp_message_parse(data, size);
    if (msg) check_round_trip(msg);
    tsk_object_unref(msg);

    tmsrp_uri_t* uri = tmsrp_uri_parse((const char*)data, size);
    tsk_object_unref(uri);

    tmsrp_parser_t* parser = tmsrp_parser_create(64 * 1024);
    const size_t cut = size ? data[0] % (size + 1) : 0;
    tmsrp_parser_push(parser, data, cut);
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 10000; ++i) {
            tmsrp_message_t* next = nullptr;
            int ret = tmsrp_parser_pull(parser, &next);
            if (ret == TMSRP_ERR_INCOMPLETE) break;
            if (next) check_round_trip(next);
            tsk_object_unref(next);
        }
        if (round == 0) tmsrp_parser_push(parser, data + cut, size - cut);
    }
    tsk_object_unref(parser);
    return 0;
}
