// An SDP session description: an ordered list of session-level headers followed by its m= lines
// (each m= line owns the lines of its media description).
#pragma once

#include "kit/sdp/tsdp_header.h"
#include "kit/sdp/tsdp_header_M.h"

typedef struct tsdp_message_s {
    TSK_DECLARE_OBJECT;
    tsdp_headers_L_t* headers; // sorted by rank; m= lines last
} tsdp_message_t;

extern const tsk_object_def_t* tsdp_message_def_t;

// A message without any header.
tsdp_message_t* tsdp_message_create();
// v=0, o=zavrel 2012 <version> IN IP4|IP6 <addr>, s=-, t=0 0. Null without an address.
tsdp_message_t* tsdp_message_create_empty(const char* addr, tsk_bool_t ipv6, uint64_t version);

// Parses a session description (CRLF or LF line ends). Null, after an error log, when the text is
// not a well-formed SDP description or exceeds the TSDP_MAX_* bounds.
tsdp_message_t* tsdp_message_parse(const void* data, tsk_size_t size);
// Appends the message's lines, each ending with CRLF. 0 or -1.
int tsdp_message_serialize(const tsdp_message_t* self, tsk_buffer_t* output);
// The serialised message as new text; null on failure.
char* tsdp_message_tostring(const tsdp_message_t* self);
// A deep copy; null on failure.
tsdp_message_t* tsdp_message_clone(const tsdp_message_t* self);

// Adds a reference to the header at its rank. A second v=, o=, s=, i=, u=, c=, z= or k= is refused;
// an r= goes to the last t=. 0 or -1.
int tsdp_message_add_header(tsdp_message_t* self, const tsdp_header_t* header);
// Creates and adds headers given as definition-and-arguments groups (TSDP_HEADER_*_VA_ARGS), ended
// by null. 0, or -1 at the first group that could not be added.
int tsdp_message_add_headers(tsdp_message_t* self, ...);
// Removes every session-level header of that type. Number removed, -1 on bad input.
int tsdp_message_remove_header(tsdp_message_t* self, tsdp_header_type_t type);

// The index-th (0-based) session-level header of the type, borrowed; null when absent.
const tsdp_header_t* tsdp_message_get_headerAt(const tsdp_message_t* self, tsdp_header_type_t type,
                                               tsk_size_t index);
#define tsdp_message_get_header(self, type) tsdp_message_get_headerAt((self), (type), 0)
// Number of session-level headers of the type (m= lines included).
tsk_size_t tsdp_message_get_header_count(const tsdp_message_t* self, tsdp_header_type_t type);
// The first session-level attribute named field (ignoring case), borrowed.
const tsdp_header_A_t* tsdp_message_get_headerA(const tsdp_message_t* self, const char* field);
// The first m= line whose media equals `media` (ignoring case), borrowed.
const tsdp_header_M_t* tsdp_message_find_media(const tsdp_message_t* self, const char* media);
