// Private: the header rules of the INVITE extensions that calls use: option tags (Supported, Require),
// session timers (RFC 4028: Session-Expires, Min-SE, the refresher) and reliable provisional responses
// (RFC 3262: RSeq, RAck). Pure functions over messages; the INVITE dialog keeps the state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/sip/tsip_message.h"

// The smallest session interval this stack accepts, and asks for, in seconds (RFC 4028 4).
#define TSIP_SESSION_TIMER_MIN_SE 90

// True when a header of `type` (Supported, Require, Allow...) of the message lists `tag` (any case).
bool tsip_message_lists_option(const tsip_message_t* message, tsip_header_type_t type, const char* tag);
// The option tags of the message's Require headers that are not in `known` (any case), in order.
std::vector<std::string> tsip_message_unknown_requires(const tsip_message_t* message,
                                                       const std::vector<std::string>& known);

// A session interval and who refreshes it. The refresher is relative to the transaction that carries it:
// "uac" its sender, "uas" its answerer, empty when not chosen.
typedef struct tsip_session_timer_s {
    int64_t expires = 0; // seconds; 0: no session timer
    std::string refresher;
} tsip_session_timer_t;

// The Session-Expires of a message (expires 0 when absent or not a positive number).
tsip_session_timer_t tsip_session_timer_read(const tsip_message_t* message);
// The Min-SE of a message in seconds, 0 when absent.
int64_t tsip_session_timer_read_min_se(const tsip_message_t* message);
// True when the request asks for an interval below what this stack accepts: it gets 422 with our Min-SE.
bool tsip_session_timer_too_small(const tsip_message_t* request);
// What the answerer of a request (INVITE or UPDATE) puts in its 2xx, given its own wish `local`
// (expires 0: none wished): the request's interval, lowered to a smaller local wish but never below the
// request's Min-SE; the request's refresher, else the local one, else "uac" when the sender supports
// timers and "uas" otherwise. Expires 0 when neither side asks for a timer.
tsip_session_timer_t tsip_session_timer_answer(const tsip_message_t* request,
                                               const tsip_session_timer_t& local);
// Writes "Session-Expires: N[;refresher=R]" (replacing any) into the message. 0 or -1.
int tsip_session_timer_write(tsip_message_t* message, const tsip_session_timer_t& timer);
// When the side that does not refresh gives up on a session of `expires` seconds, in milliseconds
// (RFC 4028 10: the interval less a third of it, at most 32 s).
uint64_t tsip_session_timer_expiry_ms(int64_t expires);

// The RAck of a PRACK: "rseq cseq method". False when absent or malformed.
bool tsip_message_read_rack(const tsip_message_t* message, uint32_t* rseq, uint32_t* cseq,
                            std::string* method);
// The RSeq of a reliable provisional response; false when absent or not in 1..2^32-1.
bool tsip_message_read_rseq(const tsip_message_t* message, uint32_t* rseq);
