// RFC 3312 preconditions: the status-type line ("curr", "des", "conf") of one media line, end-to-end
// or segmented. No resources are reserved here; the status is exchanged and confirmed at once.
#pragma once

#include "kit/base/tsk_object.h"

// Declared but not defined: the functions below only pass pointers to it, which keeps the SDP
// headers out of this one.
struct tsdp_header_M_s;

typedef enum tmedia_qos_stype_e {
    tmedia_qos_stype_none = 0,
    tmedia_qos_stype_segmented = 1,
    tmedia_qos_stype_e2e = 2,
} tmedia_qos_stype_t;

// The strength tags of RFC 3312. Zero is none, so a zeroed strength field asks for nothing.
typedef enum tmedia_qos_strength_e {
    tmedia_qos_strength_none = 0,
    tmedia_qos_strength_failure = 1,
    tmedia_qos_strength_unknown = 2,
    tmedia_qos_strength_optional = 3,
    tmedia_qos_strength_mandatory = 4,
} tmedia_qos_strength_t;

// Send and receive are separate bits, so sendrecv is 0x02 | 0x04 = 0x06 and a test with either bit
// matches it. None has a bit of its own, 0x01, so comparing a direction with zero does not detect
// it.
typedef enum tmedia_qos_direction_e {
    tmedia_qos_direction_none = 0x01,
    tmedia_qos_direction_send = 0x02,
    tmedia_qos_direction_recv = 0x04,
    tmedia_qos_direction_sendrecv = (tmedia_qos_direction_send | tmedia_qos_direction_recv),
} tmedia_qos_direction_t;

// One-bit fields keep only the lowest bit of what is assigned: 1 stays 1, but 2 becomes 0. Store a
// plain 0 or 1, not the result of a mask. They are unsigned so that a set flag reads as 1 and not
// -1.
typedef struct tmedia_qos_status_s {
    unsigned current : 1;
    unsigned confirm : 1;
} tmedia_qos_status_t;

// The common head of both line kinds. Code holding only this base pointer must look at type before
// it casts to the end-to-end or the segmented structure.
typedef struct tmedia_qos_tline_s {
    TSK_DECLARE_OBJECT;
    tmedia_qos_stype_t type;
} tmedia_qos_tline_t;
#define TMEDIA_DECLARE_QOS_TLINE tmedia_qos_tline_t __tline__
#define TMEDIA_QOS_TLINE(self) ((tmedia_qos_tline_t*)(self))

// End-to-end status has one state and one strength for each direction, with no split between the
// two access networks.
typedef struct tmedia_qos_tline_e2e_s {
    TMEDIA_DECLARE_QOS_TLINE;
    tmedia_qos_status_t send;
    tmedia_qos_strength_t send_strength;
    tmedia_qos_status_t recv;
    tmedia_qos_strength_t recv_strength;
} tmedia_qos_tline_e2e_t;

// Segmented status follows the local and the remote access network separately, which gives four
// state and strength pairs where the end-to-end form has two.
typedef struct tmedia_qos_tline_segmented_s {
    TMEDIA_DECLARE_QOS_TLINE;
    tmedia_qos_status_t local_send;
    tmedia_qos_strength_t local_send_strength;
    tmedia_qos_status_t local_recv;
    tmedia_qos_strength_t local_recv_strength;
    tmedia_qos_status_t remote_send;
    tmedia_qos_strength_t remote_send_strength;
    tmedia_qos_status_t remote_recv;
    tmedia_qos_strength_t remote_recv_strength;
} tmedia_qos_tline_segmented_t;

extern const tsk_object_def_t* tmedia_qos_tline_e2e_def_t;
extern const tsk_object_def_t* tmedia_qos_tline_segmented_def_t;

// Returns the base type for either kind, while the two functions after it return the concrete
// structure directly.
tmedia_qos_tline_t* tmedia_qos_tline_create(tmedia_qos_stype_t type, tmedia_qos_strength_t strength);
tmedia_qos_tline_e2e_t* tmedia_qos_tline_e2e_create(tmedia_qos_strength_t strength);
tmedia_qos_tline_segmented_t* tmedia_qos_tline_segmented_create(tmedia_qos_strength_t strength);

tmedia_qos_stype_t tmedia_qos_get_type(const struct tsdp_header_M_s* m);
tmedia_qos_tline_t* tmedia_qos_tline_from_sdp(const struct tsdp_header_M_s* m);
tmedia_qos_tline_e2e_t* tmedia_qos_tline_e2e_from_sdp(const struct tsdp_header_M_s* m);
tmedia_qos_tline_segmented_t* tmedia_qos_tline_segmented_from_sdp(const struct tsdp_header_M_s* m);

int tmedia_qos_tline_to_sdp(const tmedia_qos_tline_t* self, struct tsdp_header_M_s* m);
int tmedia_qos_tline_e2e_to_sdp(const tmedia_qos_tline_e2e_t* self, struct tsdp_header_M_s* m);
int tmedia_qos_tline_segmented_to_sdp(const tmedia_qos_tline_segmented_t* self, struct tsdp_header_M_s* m);

// The remote line is const: the answer is worked into self and the peer's line stays as received.
int tmedia_qos_tline_set_ro(tmedia_qos_tline_t* self, const tmedia_qos_tline_t* ro);
int tmedia_qos_tline_e2e_set_ro(tmedia_qos_tline_e2e_t* self, const tmedia_qos_tline_e2e_t* ro);
int tmedia_qos_tline_segmented_set_ro(tmedia_qos_tline_segmented_t* self,
                                      const tmedia_qos_tline_segmented_t* ro);

tsk_bool_t tmedia_qos_tline_canresume(const tmedia_qos_tline_t* self);
tsk_bool_t tmedia_qos_tline_e2e_canresume(const tmedia_qos_tline_e2e_t* self);
tsk_bool_t tmedia_qos_tline_segmented_canresume(const tmedia_qos_tline_segmented_t* self);
