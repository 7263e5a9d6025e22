// Media sessions (one per media line of a call), their plugin registry, and the per-call session
// manager that owns them, keeps the call's local and remote SDP and runs the offer/answer.
#pragma once

#include <cstdarg>

#include "kit/base/tsk_list.h"
#include "kit/base/tsk_mutex.h"
#include "kit/media/tmedia_codec.h"
#include "kit/media/tmedia_params.h"
#include "kit/media/tmedia_qos.h"

// Only pointers to these types appear below, so forward declarations are enough and users of this
// header do not pull in the SDP, MSRP and network headers.
struct tsdp_header_M_s;
struct tsdp_message_s;
struct tmsrp_event_s;
struct tnet_ice_ctx_s;
struct tnet_nat_context_s;

#define TMEDIA_SESSION_MAX_PLUGINS 0x0F

// The size is signed here, unlike the lengths in the producer callbacks, so a receiver should not
// convert it to an unsigned type before looking at its sign.
typedef int (*tmedia_session_info_cb_f)(const void* usrdata, const void* message, tsk_ssize_t size);
typedef int (*tmedia_session_response_cb_f)(const void* usrdata, const struct tmedia_session_s* session,
                                            const char* name, const char* detail, int code);

// Direction of the remote m= line.
typedef enum tmedia_session_direction_e {
    // Zero is sendrecv, so a zeroed session starts with the direction that SDP assumes for a line
    // without a direction attribute.
    tmedia_session_direction_sendrecv = 0,
    tmedia_session_direction_sendonly = 1,
    tmedia_session_direction_recvonly = 2,
    tmedia_session_direction_inactive = 3,
} tmedia_session_direction_t;

// The base part of every session: its codecs, its two media lines, its hold and transport state,
// and the callbacks towards the application. A concrete session places this first and adds its own
// fields behind it.
typedef struct tmedia_session_s {
    TSK_DECLARE_OBJECT;
    uint64_t id;
    tmedia_type_t type;
    tmedia_codecs_L_t* codecs;     // local candidates, registry order
    tmedia_codecs_L_t* neg_codecs; // negotiated
    tsk_bool_t ro_changed;
    tsk_bool_t initialized;
    tsk_bool_t prepared;
    // Hold is stored once for each side. Both ends can hold the same line, and ending one hold
    // must leave the other in force.
    tsk_bool_t lo_held;
    tsk_bool_t ro_held;
    tmedia_session_direction_t ro_direction;
    // Base pointer to an end-to-end or a segmented line; its type field tells which.
    tmedia_qos_tline_t* qos;
    tmedia_bandwidth_level_t bl;
    // The m= lines of the two sides: lo is what we describe, ro is what the peer sent. Together
    // they are the input of the offer/answer for this one line.
    struct {
        struct tsdp_header_M_s* lo;
        struct tsdp_header_M_s* ro;
    } M;
    struct {
        tmedia_session_info_cb_f func;
        const void* usrdata;
    } info_cb;
    // None of these strings belongs to the session, so it must not free them. The manager in turn
    // has them on loan from the SIP dialog, so they are usable only while that dialog keeps them.
    struct {
        const char* call_id; // borrowed from the manager
        const char* from;
        const char* to;
    } sip;
    const struct tmedia_session_plugin_def_s* plugin;
    // The wish and the transport in place are separate fields, because the wish can change after a
    // prepare. When the two differ, the existing transport no longer matches what is wanted.
    tsk_bool_t use_tcp;      // wanted: RTP over the TCP media proxy
    tsk_bool_t prepared_tcp; // the transport of the last prepare
    struct {
        tmedia_session_response_cb_f func;
        const void* usrdata;
    } response_cb;
    // Guards info_cb and response_cb: a re-INVITE sets them on the SIP thread while the media
    // threads may be calling them.
    tsk_mutex_handle_t* callbacks_mutex;
} tmedia_session_t;
typedef tsk_list_t tmedia_sessions_L_t;

// The first member of every concrete session. TMEDIA_SESSION works on any of them only because the
// base shares the object's address.
#define TMEDIA_DECLARE_SESSION tmedia_session_t __session__
#define TMEDIA_SESSION(self) ((tmedia_session_t*)(self))

// The function table behind a session. The offer/answer uses get_local_offer and set_remote_offer,
// the transport life cycle uses prepare and unprepare, and media flow uses start, pause and stop.
typedef struct tmedia_session_plugin_def_s {
    const tsk_object_def_t* objdef; // comparator: tmedia_session_cmp (identity)
    tmedia_type_t type;
    const char* media;
    int (*set)(tmedia_session_t*, const tmedia_param_t*);
    // The parameter is not const, unlike in set: its value is the caller's out-pointer, through
    // which the answer is written.
    int (*get)(tmedia_session_t*, tmedia_param_t*);
    int (*prepare)(tmedia_session_t*);
    int (*unprepare)(tmedia_session_t*);
    int (*start)(tmedia_session_t*);
    int (*pause)(tmedia_session_t*);
    int (*stop)(tmedia_session_t*);
    int (*send_dtmf)(tmedia_session_t*, uint8_t event);
    // The line comes back const, so the caller may read it but neither change nor release it.
    const struct tsdp_header_M_s* (*get_local_offer)(tmedia_session_t*);
    int (*set_remote_offer)(tmedia_session_t*, const struct tsdp_header_M_s* m);
} tmedia_session_plugin_def_t;

// The MSRP session's extra fields that the manager uses.
typedef int (*tmedia_session_msrp_cb_f)(const struct tmsrp_event_s* event);
// TMEDIA_SESSION_MSRP checks nothing at run time. Use it only on a session whose structure begins
// with these fields, otherwise the callback and the two function pointers are read from unrelated
// memory.
typedef struct tmedia_session_msrp_s {
    TMEDIA_DECLARE_SESSION;
    struct {
        tmedia_session_msrp_cb_f func;
        const void* usrdata;
    } callback;
    // Takes the argument list by pointer, so the caller's list moves forward as the callee reads
    // from it.
    int (*send_file)(struct tmedia_session_msrp_s*, const char* path, va_list* app);
    int (*send_message)(struct tmedia_session_msrp_s*, const void* data, tsk_size_t size,
                        const tmedia_param_list* params);
} tmedia_session_msrp_t;
#define TMEDIA_SESSION_MSRP(self) ((tmedia_session_msrp_t*)(self))
// The MSRP event callback and its data, written and read as one pair under a lock: the call interface
// sets them while the MSRP transport thread delivers events. Set: 0, -1 without session. Get: the
// callback (null when none) with its data in *usrdata.
int tmedia_session_msrp_set_callback(tmedia_session_msrp_t* self, tmedia_session_msrp_cb_f func,
                                     const void* usrdata);
// Both halves come from one call because two separate reads could return an old callback with new
// data if a setter ran in between.
tmedia_session_msrp_cb_f tmedia_session_msrp_get_callback(tmedia_session_msrp_t* self, const void** usrdata);

// ---- sessions ------------------------------------------------------------------------------------------
int tmedia_session_cmp(const tsk_object_t* s1, const tsk_object_t* s2);
// The result has the same width as the id field of a session and the session_id of a producer.
uint64_t tmedia_session_get_unique_id();
int tmedia_session_init(tmedia_session_t* self, tmedia_type_t type);
int tmedia_session_deinit(tmedia_session_t* self);
int tmedia_session_plugin_register(const tmedia_session_plugin_def_t* plugin);
int tmedia_session_plugin_unregister(const tmedia_session_plugin_def_t* plugin);
const tmedia_session_plugin_def_t* tmedia_session_plugin_find_by_media(const char* media);
// Registry access by position, for walking the plugins. The registry has
// TMEDIA_SESSION_MAX_PLUGINS slots, so the usable indexes run from 0 to 14.
const tmedia_session_plugin_def_t* tmedia_session_plugin_at(tsk_size_t index);
tmedia_session_t* tmedia_session_create(tmedia_type_t type);
const char* tmedia_session_get_media(const tmedia_session_t* self);
const struct tsdp_header_M_s* tmedia_session_get_lo(tmedia_session_t* self);
tmedia_codecs_L_t* tmedia_session_match_codec(tmedia_session_t* self, const struct tsdp_header_M_s* M);
int tmedia_session_audio_send_dtmf(tmedia_session_t* self, uint8_t event);
int tmedia_session_set_info_cb(tmedia_session_t* self, tmedia_session_info_cb_f func, const void* usrdata);
int tmedia_session_set_response_cb(tmedia_session_t* self, tmedia_session_response_cb_f func,
                                   const void* usrdata);
// The session may be const and its callbacks_mutex still be locked, because constness covers the
// pointer in the session and not the mutex it points to.
int tmedia_session_info(const tmedia_session_t* self, const void* message, tsk_ssize_t size);
int tmedia_session_response(const tmedia_session_t* self, const char* name, const char* detail, int code);
tmedia_session_direction_t tmedia_header_M_get_direction(const struct tsdp_header_M_s* M);

// Framework-internal (used by the manager).
int _tmedia_session_load_codecs(tmedia_session_t* self);
int _tmedia_session_prepare_lo(tmedia_session_t* self);
int _tmedia_session_prepare(tmedia_session_t* self);
int _tmedia_session_unprepare(tmedia_session_t* self);
int _tmedia_session_set_ro(tmedia_session_t* self, const struct tsdp_header_M_s* m);

// ---- session manager -----------------------------------------------------------------------------------
typedef struct tmedia_session_mgr_s {
    TSK_DECLARE_OBJECT;
    tsk_bool_t offerer;
    char* addr;        // local address
    char* public_addr; // from the NAT context
    tsk_bool_t ipv6;
    struct {
        // The local version is 32 bits wide, while the remote one below is a signed 64-bit value.
        // That leaves -1 free as a marker even if the peer sends 4294967295, which in 32 bits
        // would look the same as -1.
        uint32_t lo_ver; // version of the next local SDP
        struct tsdp_message_s* lo;
        int64_t ro_ver; // -1 until a remote SDP was applied
        struct tsdp_message_s* ro;
    } sdp;
    tsk_bool_t started;
    // Kept apart from type, which can be given a new value while sessions are running. Comparing
    // the two shows which media still have to be started or stopped.
    tmedia_type_t started_type; // the media the running sessions were started for
    tsk_bool_t ro_changed;
    tsk_bool_t ro_provisional;
    tsk_bool_t state_changed;
    tsk_bool_t mediaType_changed;
    tmedia_type_t type;
    // The preconditions wanted for the call as a whole; the exchanged state of each media line is
    // in the qos field of its session.
    struct {
        tmedia_qos_stype_t type;
        tmedia_qos_strength_t strength;
    } qos;
    tmedia_bandwidth_level_t bl;
    struct tnet_nat_context_s* natt_ctx;
    // Audio and video each have their own ICE context, so one can be present while the other is
    // null.
    struct tnet_ice_ctx_s* ice_ctx_audio;
    struct tnet_ice_ctx_s* ice_ctx_video;
    tmedia_sessions_L_t* sessions;
    tmedia_param_list* params; // pending
    struct {
        const char* call_id; // lent by the SIP dialog before each start
        const char* from;
        const char* to;
    } sip;
    // A thread that already holds the lock can enter another manager function without blocking
    // itself. A plain mutex here would deadlock on such nested calls.
    tsk_mutex_handle_t* mutex; // recursive
} tmedia_session_mgr_t;

tmedia_session_mgr_t* tmedia_session_mgr_create(tmedia_type_t type, const char* addr, tsk_bool_t ipv6,
                                                tsk_bool_t offerer);
int tmedia_session_mgr_set_media_type(tmedia_session_mgr_t* self, tmedia_type_t type);
tmedia_session_t* tmedia_session_mgr_find_session(tmedia_session_mgr_t* self, tmedia_type_t type);
int tmedia_session_mgr_set_natt_ctx(tmedia_session_mgr_t* self, struct tnet_nat_context_s* natt_ctx,
                                    const char* public_addr);
int tmedia_session_mgr_set_ice_ctx(tmedia_session_mgr_t* self, struct tnet_ice_ctx_s* ctx_audio,
                                   struct tnet_ice_ctx_s* ctx_video);
// Two settings make 2 x 6 + 1 = 13 words after self, the last being TMEDIA_PARAM_NULL. The
// compiler cannot check them: without the terminator the reader runs past the arguments, and an
// int32 passed by value would be used as an address.
int tmedia_session_mgr_set(tmedia_session_mgr_t* self, ...);
// For callers that are variadic themselves: they pass on the address of their own list. The next
// function takes a parameter list that is already built.
int tmedia_session_mgr_set_2(tmedia_session_mgr_t* self, va_list* app);
int tmedia_session_mgr_set_3(tmedia_session_mgr_t* self, const tmedia_param_list* params);
// Uses the same groups with the GET marker. Each value is the address that receives the result, so
// it must point to a variable of the stated value type.
int tmedia_session_mgr_get(tmedia_session_mgr_t* self, ...);
int tmedia_session_mgr_start(tmedia_session_mgr_t* self);
int tmedia_session_mgr_stop(tmedia_session_mgr_t* self);
const struct tsdp_message_s* tmedia_session_mgr_get_lo(tmedia_session_mgr_t* self);
int tmedia_session_mgr_set_ro(tmedia_session_mgr_t* self, const struct tsdp_message_s* sdp,
                              tmedia_ro_type_t ro_type);
int tmedia_session_mgr_hold(tmedia_session_mgr_t* self, tmedia_type_t type);
int tmedia_session_mgr_resume(tmedia_session_mgr_t* self, tmedia_type_t type, tsk_bool_t local);
// The local flag picks which side's hold is meant, matching lo_held and ro_held in the sessions.
tsk_bool_t tmedia_session_mgr_is_held(tmedia_session_mgr_t* self, tmedia_type_t type, tsk_bool_t local);
int tmedia_session_mgr_set_qos(tmedia_session_mgr_t* self, tmedia_qos_stype_t qos_type,
                               tmedia_qos_strength_t strength);
tsk_bool_t tmedia_session_mgr_canresume(tmedia_session_mgr_t* self);
tsk_bool_t tmedia_session_mgr_has_active_session(tmedia_session_mgr_t* self);
int tmedia_session_mgr_send_dtmf(tmedia_session_mgr_t* self, uint8_t event);
// The length travels with the data, so the body may contain zero bytes and needs no terminator.
int tmedia_session_mgr_send_message(tmedia_session_mgr_t* self, const void* data, tsk_size_t size,
                                    const tmedia_param_list* params);
// The user data comes before the function here, the reverse of tmedia_session_msrp_set_callback.
int tmedia_session_mgr_set_msrp_cb(tmedia_session_mgr_t* self, const void* usrdata,
                                   tmedia_session_msrp_cb_f func);

int _tmedia_session_mgr_load_sessions(tmedia_session_mgr_t* self);
int _tmedia_session_mgr_apply_params(tmedia_session_mgr_t* self);
