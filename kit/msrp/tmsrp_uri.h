// MSRP URIs (RFC 4975 section 9):
//   msrp[s]://[userinfo@]host[:port][/session-id];transport[;name[=value]]...
#pragma once

#include "kit/base/tsk_buffer.h"
#include "kit/base/tsk_list.h"
#include "kit/base/tsk_params.h"

typedef enum tmsrp_scheme_e {
    tmsrp_scheme_msrp = 0,
    tmsrp_scheme_msrps = 1,
} tmsrp_scheme_t;

typedef enum tmsrp_host_type_e {
    tmsrp_host_unknown = 0,
    tmsrp_host_hostname = 1,
    tmsrp_host_ipv4 = 2,
    tmsrp_host_ipv6 = 3, // host holds the address without brackets
} tmsrp_host_type_t;

typedef struct tmsrp_uri_s {
    TSK_DECLARE_OBJECT;
    tmsrp_scheme_t scheme;
    struct {
        char* userinfo; // null when absent
        tmsrp_host_type_t host_type;
        char* host;
        int32_t port; // -1 when absent
    } authority;
    char* session_id;       // null when absent
    char* transport;        // "tcp" in practice
    tsk_params_L_t* params; // null when none
} tmsrp_uri_t;

typedef tsk_list_t tmsrp_uris_L_t;

// New URI from its parts (session_id may be null, port -1 for none). Null on a missing host or transport.
tmsrp_uri_t* tmsrp_uri_create(tmsrp_scheme_t scheme, const char* host, tmsrp_host_type_t host_type,
                              int32_t port, const char* session_id, const char* transport);
// Parses `size` bytes of text holding exactly one URI; null (with a log line) when they are not one.
tmsrp_uri_t* tmsrp_uri_parse(const char* data, tsk_size_t size);
// Appends the URI's text to output. 0 or -1.
int tmsrp_uri_serialize(const tmsrp_uri_t* uri, tsk_buffer_t* output);
// The URI's text; the caller frees it. Null for null.
char* tmsrp_uri_tostring(const tmsrp_uri_t* uri);
// A new URI equal to `uri`.
tmsrp_uri_t* tmsrp_uri_clone(const tmsrp_uri_t* uri);
// RFC 4975 section 6.1: scheme, host and transport without regard to case, port, and session-id
// exactly; userinfo and parameters do not count.
tsk_bool_t tmsrp_uri_equals(const tmsrp_uri_t* a, const tmsrp_uri_t* b);
