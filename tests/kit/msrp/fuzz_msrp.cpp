// Feeds arbitrary bytes to the MSRP parsers: as one message, as a stream cut at a boundary the input
// chooses, and as a URI; whatever comes back must serialise and parse again. The same bytes then go
// through a receiver (no socket: its answers go nowhere), which reassembles whatever chunks they hold.
#include <cstddef>
#include <cstdint>

#include "kit/base/tsk_debug.h"
#include "kit/msrp/tmsrp_parser.h"
#include "kit/msrp/tmsrp_receiver.h"

namespace {

int quiet(const void*, const char*, ...) {
    return 0;
}
int ignore_event(tmsrp_event_t*) {
    return 0;
}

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

    tmsrp_config_t* config = tmsrp_config_create();
    config->max_message_size = 1024 * 1024;
    tmsrp_receiver_t* receiver = tmsrp_receiver_create(config, TNET_INVALID_FD);
    tmsrp_receiver_start(receiver, nullptr, ignore_event);
    if (size) {
        tmsrp_receiver_recv(receiver, data, cut ? cut : size);
        if (cut && cut < size) tmsrp_receiver_recv(receiver, data + cut, size - cut);
    }
    tmsrp_receiver_stop(receiver);
    tsk_object_unref(receiver);
    tsk_object_unref(config);
    return 0;
}
