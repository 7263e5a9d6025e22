// X-Web: the registrar's answer names the web API's address in it. A typed header so that it travels in
// the message's header list and is found by its name.
#pragma once

#include "kit/sip/tsip_header.h"

typedef struct tsip_header_X_Web_s : tsip_header_t {
    char* value = nullptr; // owned (tsk_free); null when the line had an empty value
} tsip_header_X_Web_t;

// Parses a whole header line, from the name through the final CRLF. A new header, or null (logged) when
// the line is not exactly "X-Web" [blanks] ":" [blanks] value CRLF.
tsip_header_X_Web_t* tsip_header_X_Web_parse(const char* data, tsk_size_t size);
// A new header holding a copy of value (which may be null).
tsip_header_X_Web_t* tsip_header_X_Web_create(const char* value);

extern const tsk_object_def_t* tsip_header_X_Web_def_t;
