// The m= line and the lines of its media description (i=, c=, b=*, k=, a=*), with the operations the
// media framework uses: formats, attributes by name and index, per-format attribute values and the
// direction (hold/resume) attributes.
#pragma once

#include "kit/base/tsk_string.h"
#include "kit/sdp/tsdp_header.h"

typedef tsk_string_t tsdp_fmt_t;
typedef tsk_list_t tsdp_fmts_L_t;

typedef struct tsdp_header_M_s {
    TSDP_DECLARE_HEADER;
    char* media; // "audio", "video", "message", "application", ...
    uint32_t port;
    uint32_t nports; // the "/n" after the port; 0 when absent
    char* proto;     // "RTP/AVP", "UDP/TLS/RTP/SAVPF", "TCP/MSRP", ...
    tsdp_fmts_L_t* FMTs;

    tsdp_header_I_t* I;
    tsdp_header_C_t* C;
    tsdp_headers_B_L_t* Bandwidths;
    tsdp_header_K_t* K;
    tsdp_headers_A_L_t* Attributes;
} tsdp_header_M_t;
typedef tsk_list_t tsdp_headers_M_L_t;

extern const tsk_object_def_t* tsdp_header_M_def_t;
#define TSDP_HEADER_M_VA_ARGS(media, port, proto)                                                            \
    tsdp_header_M_def_t, (const char*)(media), (uint32_t)(port), (const char*)(proto)

// media and proto are tokens; port 0..65535. Null on bad input.
tsdp_header_M_t* tsdp_header_M_create(const char* media, uint32_t port, const char* proto);

// Adds a reference to an i=, c=, b=, k= or a= header (c=, i= and k= replace the current one). 0 or -1.
int tsdp_header_M_add_header(tsdp_header_M_t* self, const tsdp_header_t* header);
// Creates and appends headers given as definition-and-arguments groups, ended by null:
//   tsdp_header_M_add_headers(m, TSDP_HEADER_A_VA_ARGS("rtcp-mux", tsk_null),
//                             TSDP_HEADER_A_VA_ARGS("ptime", "20"), tsk_null);
// 0, or -1 at the first group that could not be added (the groups before it stay).
int tsdp_header_M_add_headers(tsdp_header_M_t* self, ...);

// Appends a format (a token of at most TSDP_MAX_FMT_SIZE bytes). 0, -1 on failure.
int tsdp_header_M_add_fmt(tsdp_header_M_t* self, const char* fmt);
// Removes every occurrence of fmt (ignoring case). 0 when one was removed, -1 otherwise.
int tsdp_header_M_remove_fmt(tsdp_header_M_t* self, const char* fmt);
tsk_bool_t tsdp_header_M_have_fmt(const tsdp_header_M_t* self, const char* fmt);
int tsdp_header_M_clear_fmts(tsdp_header_M_t* self);

// The first attribute named `field` (ignoring case), borrowed; null when absent.
const tsdp_header_A_t* tsdp_header_M_findA(const tsdp_header_M_t* self, const char* field);
// The index-th (0-based) attribute named `field`, borrowed; null when absent.
const tsdp_header_A_t* tsdp_header_M_findA_at(const tsdp_header_M_t* self, const char* field,
                                              tsk_size_t index);
// The value of the first attribute `field` whose value starts with the format followed by a space
// ("a=fmtp:96 profile-level-id=42e01f" -> "profile-level-id=42e01f" for ("fmtp", "96")), as new text
// the caller frees. Formats of 1 to 3 characters only; null otherwise or when absent.
char* tsdp_header_M_getAValue(const tsdp_header_M_t* self, const char* field, const char* fmt);

// The first of "sendrecv", "recvonly", "sendonly", "inactive" (checked in that order) that the line
// carries; "sendrecv" when none (and for a null line).
const char* tsdp_header_M_get_holdresume_att(const tsdp_header_M_t* self);
// Replaces the direction attributes by the one for (held here, held by the peer):
// sendrecv (no, no), sendonly (yes, no), recvonly (no, yes), inactive (yes, yes). 0 or -1.
int tsdp_header_M_set_holdresume_att(tsdp_header_M_t* self, tsk_bool_t lo_held, tsk_bool_t ro_held);
// Held when the line carries "inactive", "recvonly" (asked about a local line) or "sendonly" (asked
// about a remote line).
tsk_bool_t tsdp_header_M_is_held(const tsdp_header_M_t* self, tsk_bool_t local);
// Holds one side: local turns "recvonly" into "inactive" and "sendrecv" (or no direction) into
// "sendonly"; remote turns "sendonly" into "inactive" and "sendrecv" (or none) into "recvonly".
// An already held side stays. 0 or -1.
int tsdp_header_M_hold(tsdp_header_M_t* self, tsk_bool_t local);
// Resumes one side: "inactive" becomes "recvonly" (local) or "sendonly" (remote); "sendonly" (local)
// or "recvonly" (remote) becomes "sendrecv". Lines without that side held are left as they are. 0 or -1.
int tsdp_header_M_resume(tsdp_header_M_t* self, tsk_bool_t local);
