// Reading SIP messages from bytes: whole messages (a datagram, or one framed stream message) and the
// framing of a stream (where the next message ends).
#pragma once

#include <cstddef>
#include <string>

#include "kit/sip/tsip_message.h"

// Bounds that keep a hostile peer from making the parser hold or walk unbounded input.
#define TSIP_PARSER_MAX_HEADERS 256
#define TSIP_PARSER_MAX_HEAD_SIZE 65536
#define TSIP_PARSER_MAX_CONTENT_LENGTH (4 * 1024 * 1024)

typedef struct tsip_parse_result_s {
    tsip_ref<tsip_message_t> message; // the message, or null on failure
    // On failure: what was wrong ("line 3: bad CSeq header") and the status a request deserves (400,
    // 416, 505, 513); 0 when the bytes are not a request worth answering (a response, or no start line).
    std::string error;
    short status = 0;
    // On failure, what could be read of the message, so that a request can still be answered: every
    // header that parsed (reading goes on past a bad line), and a damaged Via, From, To, Call-ID or CSeq as
    // an untyped header of that name holding the text as it came; null when not even the start line was
    // readable.
    tsip_ref<tsip_message_t> partial;
} tsip_parse_result_t;

// Parses one message. datagram: the body is what follows the headers, cut to Content-Length when that is
// smaller (a larger one is an error); otherwise Content-Length must match the bytes given exactly.
tsip_parse_result_t tsip_message_parse(const char* data, size_t size, bool datagram);

// Stream framing: the size of the first whole message at the start of data; 0 when more bytes are
// needed; -1 when the stream cannot be read (no end of headers within the bound, a missing or bad
// Content-Length, two that disagree, a body over the bound), with the reason in *error. Content-Length is
// read as tsip_message_parse reads it (continuation lines joined). Leading CRLFs (keep-alives) are
// reported by tsip_stream_skip_keepalives, not here.
ptrdiff_t tsip_stream_frame(const char* data, size_t size, std::string* error);
// Number of CR and LF bytes at the start of data (keep-alive pings between messages).
size_t tsip_stream_skip_keepalives(const char* data, size_t size);
