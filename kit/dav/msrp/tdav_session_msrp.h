// The message session: the media session for SDP media "message". It negotiates an MSRP connection
// over TCP in the offer and answer (path, setup, accept-types, file-transfer attributes), opens or
// accepts it at start, and sends text and files over it; received MSRP traffic, progress and reports
// reach the application through the session's MSRP callback.
#pragma once

#include "kit/media/tmedia_session.h"
#include "kit/msrp/tmsrp_config.h"
#include "kit/msrp/tmsrp_event.h"
#include "kit/net/tnet_transport.h"

#include <atomic>

struct tmsrp_sender_s;
struct tmsrp_receiver_s;

typedef enum tdav_msrp_setup_e {
    msrp_setup_active = 0,
    msrp_setup_passive = 1,
    msrp_setup_actpass = 2,
    msrp_setup_holdconn = 3,
} tdav_msrp_setup_t;

typedef enum tdav_msrp_dir_e {
    tdav_msrp_dir_none = 0,
    tdav_msrp_dir_sendonly = 1,
    tdav_msrp_dir_recvonly = 2,
    tdav_msrp_dir_sendrecv = 3,
} tdav_msrp_dir_t;

typedef struct tdav_session_msrp_s {
    tmedia_session_msrp_t base;

    tmsrp_config_t* config;
    tdav_msrp_setup_t setup;
    tnet_transport_t* transport;
    std::atomic<tnet_fd_t> fd;
    struct tmsrp_receiver_s* receiver;
    struct tmsrp_sender_s* sender;
    struct tnet_nat_context_s* natt_ctx;

    char* local_ip;
    char* remote_ip;
    uint16_t remote_port;
    tsk_bool_t useIPv6;
    tdav_msrp_dir_t dir;

    char* neg_accept_type;
    char* neg_accept_w_type;
    char* accept_types;
    char* accept_w_types;
    int64_t chunck_duration;

    struct {
        char* path;
        char* selector;
        char* disposition;
        char* date;
        char* icon;
        char* transfer_id;
        tsk_bool_t sent;
    } file;

    tsk_bool_t offerer;
    std::atomic<bool> send_bodiless;
} tdav_session_msrp_t;

// Texts of the direction and setup values as the SDP carries them.
const char* tdav_msrp_dir_text(tdav_msrp_dir_t dir);
const char* tdav_msrp_setup_text(tdav_msrp_setup_t setup);

// Delivers a kit MSRP event to the application's callback with the application's data. The
// callback's result, 0 without callback, -1 without event or session.
int tdav_msrp_event_proxy_cb(tmsrp_event_t* event);

extern const tmedia_session_plugin_def_t* tdav_session_msrp_plugin_def_t;
