// ICE candidates (RFC 8445): local ones carry their socket; their SDP attribute text (RFC 8839) is
// "foundation component transport priority address port typ type [raddr a rport p]".
#pragma once

#include "kit/base/tsk_object.h"
#include "kit/net/tnet_socket.h"
#include "kit/net/tnet_types.h"

typedef enum tnet_ice_cand_type_e {
    tnet_ice_cand_type_unknown,
    tnet_ice_cand_type_host,
    tnet_ice_cand_type_srflx,
    tnet_ice_cand_type_prflx,
    tnet_ice_cand_type_relay,
} tnet_ice_cand_type_t;

#define TNET_ICE_CANDIDATE_COMPID_RTP 1
#define TNET_ICE_CANDIDATE_COMPID_RTCP 2

typedef struct tnet_ice_candidate_s {
    TSK_DECLARE_OBJECT;
    tnet_ice_cand_type_t type_e;
    char* foundation;
    uint32_t comp_id;
    char* transport_str;            // "UDP"
    tnet_socket_type_t transport_e; // UDP over the address's family
    uint32_t priority;
    char* connection_addr;
    tnet_port_t port;
    char* related_addr; // srflx, prflx, relay: the base
    tnet_port_t related_port;
    tnet_socket_t* socket; // local candidates: the socket the candidate is sent and received on
    char* ufrag;
    char* pwd;
    tsk_bool_t is_ice_jingle;
    tsk_bool_t is_rtp;
    tsk_bool_t is_video;
    char* tostring; // cache of the attribute text
} tnet_ice_candidate_t;

// A local candidate on `socket` (a reference is taken). For host candidates the address is the socket's.
tnet_ice_candidate_t* tnet_ice_candidate_create(tnet_ice_cand_type_t type, tnet_socket_t* socket,
                                                tsk_bool_t is_ice_jingle, tsk_bool_t is_rtp,
                                                tsk_bool_t is_video, const char* ufrag, const char* pwd,
                                                const char* foundation);
// Parses one attribute value (with or without a leading "a=" and "candidate:"). Null (logged) when malformed.
tnet_ice_candidate_t* tnet_ice_candidate_parse(const char* str);
// The attribute value (without "candidate:"); owned by the candidate.
const char* tnet_ice_candidate_tostring(tnet_ice_candidate_t* self);
// RFC 8445 section 5.1.2.1 priority.
uint32_t tnet_ice_candidate_compute_priority(tnet_ice_cand_type_t type, uint16_t local_pref,
                                             uint32_t comp_id);
const char* tnet_ice_cand_type_tostring(tnet_ice_cand_type_t type);
int tnet_ice_candidate_set_address(tnet_ice_candidate_t* self, const char* addr, tnet_port_t port);
int tnet_ice_candidate_set_related(tnet_ice_candidate_t* self, const char* addr, tnet_port_t port);

extern const tsk_object_def_t* tnet_ice_candidate_def_t;
