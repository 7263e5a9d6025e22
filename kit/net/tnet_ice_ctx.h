// The ICE context (RFC 8445, full agent, regular nomination) of one media stream: gathers host and
// server-reflexive candidates for the RTP component (and the RTCP one), offers them with its ufrag and pwd,
// runs the connectivity checks against the remote candidates and nominates one symmetric pair per component.
#pragma once

#include "kit/base/tsk_object.h"
#include "kit/net/tnet_ice_candidate.h"
#include "kit/net/tnet_types.h"

typedef struct tnet_ice_ctx_s tnet_ice_ctx_t;

typedef enum tnet_ice_event_type_e {
    tnet_ice_event_type_gathering_completed,
    tnet_ice_event_type_conncheck_succeed, // every component has a nominated pair
    tnet_ice_event_type_conncheck_failed,  // a component has no working pair left
} tnet_ice_event_type_t;

typedef struct tnet_ice_event_s {
    tnet_ice_event_type_t type;
    const char* phrase;
    tnet_ice_ctx_t* ctx;
    const void* userdata;
} tnet_ice_event_t;

typedef int (*tnet_ice_callback_f)(const tnet_ice_event_t* e);
// Receives what arrives on the candidate sockets and is not STUN (RTP, RTCP), on the context's thread.
typedef int (*tnet_ice_rtp_callback_f)(const void* callback_data, const uint8_t* data, tsk_size_t size,
                                       tnet_fd_t local_fd, const struct sockaddr_storage* remote_addr);

tnet_ice_ctx_t* tnet_ice_ctx_create(tsk_bool_t is_ice_jingle, tsk_bool_t use_ipv6, tsk_bool_t use_rtcp,
                                    tsk_bool_t is_video, tnet_ice_callback_f callback, const void* userdata);
// STUN server for server-reflexive candidates (none by default). Username and password may be null.
int tnet_ice_ctx_set_stun(tnet_ice_ctx_t* self, const char* server_addr, tnet_port_t server_port,
                          const char* software, const char* username, const char* password);
// Local addresses to gather host candidates on, comma-separated (default: the interfaces' addresses, or the
// loopback address when there is no other).
int tnet_ice_ctx_set_host_addresses(tnet_ice_ctx_t* self, const char* addresses);
// Connectivity-check pacing (Ta, default 20 ms) and the first retransmission time-out (default 100 ms).
int tnet_ice_ctx_set_timers(tnet_ice_ctx_t* self, int ta_ms, int rto_ms);
// Interval of the Binding indications sent on the nominated pairs once connected (default 15 s).
int tnet_ice_ctx_set_keepalive(tnet_ice_ctx_t* self, int interval_ms);

// Gathers the candidates (host, then server-reflexive with the STUN server) and starts receiving. The
// gathering-completed event is raised before it returns. The context stays usable while it gathers; a
// stop meanwhile makes it return TNET_ERROR_INVALID_STATE. 0 (also when started or starting) or a
// negative code.
int tnet_ice_ctx_start(tnet_ice_ctx_t* self);
// Stops checks and receiving and forgets candidates and pairs. Sockets still referenced elsewhere stay open.
int tnet_ice_ctx_stop(tnet_ice_ctx_t* self);

// The remote side's candidates (attribute values, one per line), ufrag and pwd; starts the checks. Called
// again with the same credentials it adds candidates; with new ones (an ICE restart) the checks start over.
int tnet_ice_ctx_set_remote_candidates(tnet_ice_ctx_t* self, const char* candidates, const char* ufrag,
                                       const char* pwd, tsk_bool_t is_controlling, tsk_bool_t is_ice_jingle);

tsk_bool_t tnet_ice_ctx_is_started(const tnet_ice_ctx_t* self);
// Started and not stopped: media waits for ICE rather than being restarted directly.
tsk_bool_t tnet_ice_ctx_is_active(const tnet_ice_ctx_t* self);
// Every component has a nominated pair.
tsk_bool_t tnet_ice_ctx_is_connected(const tnet_ice_ctx_t* self);
// A component has no working pair left: the checks failed (until a restart).
tsk_bool_t tnet_ice_ctx_is_failed(const tnet_ice_ctx_t* self);
tsk_bool_t tnet_ice_ctx_is_controlling(const tnet_ice_ctx_t* self);
tsk_bool_t tnet_ice_ctx_use_ipv6(const tnet_ice_ctx_t* self);
tsk_bool_t tnet_ice_ctx_use_rtcp(const tnet_ice_ctx_t* self);

tsk_size_t tnet_ice_ctx_count_local_candidates(const tnet_ice_ctx_t* self);
// The index-th local candidate (not a new reference; valid until stop), or null.
const tnet_ice_candidate_t* tnet_ice_ctx_get_local_candidate_at(const tnet_ice_ctx_t* self, tsk_size_t index);
const char* tnet_ice_ctx_get_ufrag(const tnet_ice_ctx_t* self);
const char* tnet_ice_ctx_get_pwd(const tnet_ice_ctx_t* self);

// The nominated pair of a component: local candidate (its socket carries the media) and remote candidate
// (where media goes). Not new references; valid until stop. 0, or TNET_ERROR_NOT_FOUND before nomination.
int tnet_ice_ctx_get_nominated_symetric_candidates(const tnet_ice_ctx_t* self, uint32_t comp_id,
                                                   const tnet_ice_candidate_t** candidate_local,
                                                   const tnet_ice_candidate_t** candidate_remote);

// A STUN message that arrived on local_fd from remote_addr (from the media transport once it watches the
// candidate sockets). *role_conflict is set when the message made us change roles or refuse with 487.
// 0, or a negative code for a malformed or unexpected message (logged).
int tnet_ice_ctx_recv_stun_message(tnet_ice_ctx_t* self, const void* data, tsk_size_t size,
                                   tnet_fd_t local_fd, const struct sockaddr* remote_addr,
                                   tsk_bool_t* role_conflict);
// Where non-STUN data received by the context goes (null: dropped). Once started and given a callback, the
// context stops reading the sockets the media transport builds on (each component's nominated pair; without
// one for RTP, as when the peer answered without ICE, the first local candidate's): that transport reads
// them and hands STUN back through tnet_ice_ctx_recv_stun_message. Given null, it reads them again. Calls
// of the callback replaced have ended when it returns (unless called from one of them).
int tnet_ice_ctx_rtp_callback(tnet_ice_ctx_t* self, tnet_ice_rtp_callback_f callback,
                              const void* callback_data);

extern const tsk_object_def_t* tnet_ice_ctx_def_t;
