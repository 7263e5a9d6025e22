// MSRP parsing: one message from bytes, and a stream parser that takes TCP data as it comes (split
// anywhere, several messages at once) and hands out whole messages.
#pragma once

#include "kit/base/tsk_object.h"
#include "kit/msrp/tmsrp_message.h"

// Parses exactly one whole message; null (with a log line) when the bytes are not exactly one.
tmsrp_message_t* tmsrp_message_parse(const void* data, tsk_size_t size);

// Parses the message at the start of data. Returns 0 with *message (the caller's) and *consumed (its
// size); TMSRP_ERR_INCOMPLETE when more bytes are needed (*consumed 0); TMSRP_ERR_MALFORMED, with a log
// line, when the bytes are not MSRP: *consumed then tells how many to drop to reach the next message start.
int tmsrp_message_parse_2(const void* data, tsk_size_t size, tsk_size_t* consumed, tmsrp_message_t** message);

#define TMSRP_PARSER_MAX_BUFFERED_DEFAULT ((tsk_size_t)8 * 1024 * 1024)

typedef struct tmsrp_parser_s {
    TSK_DECLARE_OBJECT;
    struct tmsrp_parser_impl_s* impl;
} tmsrp_parser_t;

// max_buffered: the most bytes one message may span (0: the default).
tmsrp_parser_t* tmsrp_parser_create(tsk_size_t max_buffered);
// Adds received bytes. 0 or -1.
int tmsrp_parser_push(tmsrp_parser_t* self, const void* data, tsk_size_t size);
// Takes the next whole message out: 0 with *message; TMSRP_ERR_INCOMPLETE when none is complete yet;
// TMSRP_ERR_MALFORMED when bytes were dropped as not MSRP, or TMSRP_ERR_TOO_BIG when an unfinished
// message passed the limit and was dropped (both logged; call again for what follows).
int tmsrp_parser_pull(tmsrp_parser_t* self, tmsrp_message_t** message);
// Bytes held and not yet handed out.
tsk_size_t tmsrp_parser_buffered(const tmsrp_parser_t* self);
// Forgets every byte held.
void tmsrp_parser_reset(tmsrp_parser_t* self);
