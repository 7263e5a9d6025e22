/*
 * Runs an MSRP session as a tmedia plugin, carrying messages and files over TCP. Prepare opens a
 * listening transport, get_lo describes it in the local SDP, and set_ro takes the peer's path,
 * address, port and role. Start creates receiver and sender, and connects if this side is the
 * active one. After that transport_cb, on the transport's thread, adopts the connection's
 * descriptor and feeds received bytes to the receiver, and events reach the application through
 * tdav_msrp_event_proxy_cb. The descriptor and the pending bodiless flag are atomic because both
 * threads use them.
 */
#include "kit/dav/msrp/tdav_session_msrp.h"

#include <cstring>
#include <string>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/base/tsk_token.h"
#include "kit/msrp/tmsrp_message.h"
#include "kit/msrp/tmsrp_receiver.h"
#include "kit/msrp/tmsrp_sender.h"
#include "kit/msrp/tmsrp_uri.h"
#include "kit/net/tnet_nat.h"
#include "kit/net/tnet_utils.h"
#include "kit/sdp/tsdp_header_M.h"

namespace {

// A null session stays null, which the checks in the callers rely on.
tdav_session_msrp_t* MSRP(tmedia_session_t* self) {
    return reinterpret_cast<tdav_session_msrp_t*>(self);
}

// Remote "setup" decides ours: the active side connects.
void apply_remote_setup(tdav_session_msrp_t* msrp, const tsdp_header_M_t* m) {
    const tsdp_header_A_t* A = tsdp_header_M_findA(m, "setup");
    const char* value = A ? A->value : nullptr;
    // A peer that sends no setup attribute is treated as the active side, so this side waits for
    // its connection. For "actpass", where the peer leaves the choice to us, this side connects.
    if (!value || tsk_striequals(value, "active")) {
        msrp->setup = msrp_setup_passive;
    } else if (tsk_striequals(value, "passive") || tsk_striequals(value, "actpass")) {
        msrp->setup = msrp_setup_active;
    }
    // "holdconn" (or anything else) keeps the current value.
}

std::string random_token() {
    tsk_istr_t token;
    tsk_strrandom(&token);
    return token;
}

// Looks for a backslash first and for a slash only when there is none: "/tmp/a.txt" gives "a.txt".
// A path without either is returned whole.
std::string file_name_of(const char* path) {
    const char* slash = std::strrchr(path, '\\');
    if (!slash) slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Addresses the request with the last URI of each path, so set_ro must have stored To_Path and
// get_lo From_Path before the connection comes up. Returns -1 when no request could be created.
int send_bodiless(tdav_session_msrp_t* msrp) {
    const tmsrp_uri_t* to = msrp->config->To_Path ? tmsrp_header_Path_last(msrp->config->To_Path) : nullptr;
    const tmsrp_uri_t* from =
        msrp->config->From_Path ? tmsrp_header_Path_last(msrp->config->From_Path) : nullptr;
    tmsrp_message_t* request = tmsrp_create_bodiless(to, from);
    const int ret = request ? tmsrp_send_message(msrp->config, msrp->fd, request) : -1;
    tsk_object_unref(request);
    if (ret != 0) TSK_DEBUG_WARN("Failed to send bodiless request.");
    return ret;
}

// Puts the session in as the event's callback data, because that is where tdav_msrp_event_proxy_cb
// looks for it before it passes the event on.
int proxy_event(tdav_session_msrp_t* msrp, tmsrp_event_type_t type) {
    tmsrp_event_t* event = tmsrp_event_create(msrp, tsk_false, type, nullptr);
    const int ret = tdav_msrp_event_proxy_cb(event);
    tsk_object_unref(event);
    return ret;
}

// Transport events of the session's connection, on the transport's thread.
int transport_cb(const tnet_transport_event_t* e) {
    // The event may arrive while the session is being destroyed: the reference is then refused and
    // the event dropped. Otherwise it keeps the session alive until the unref at the end, even if
    // a callback releases the application's own reference, so the function must not return in
    // between.
    tdav_session_msrp_t* msrp =
        (tdav_session_msrp_t*)tsk_object_ref_if_alive((tsk_object_t*)e->callback_data);
    if (!msrp) return 0;
    int ret = -1;
    // Remembers the new connection until the event's data has been handled; the file is sent only
    // after that.
    bool connected_now = false;
    bool handled = true;
    switch (e->type) {
    case event_closed:
        // The listening transport can carry other connections, and closing one of those must not
        // be reported as the end of this session.
        if (e->local_fd == msrp->fd) {
            TSK_DEBUG_INFO("MSRP Socket closed");
            proxy_event(msrp, tmsrp_event_type_disconnected);
        }
        ret = 0;
        handled = false;
        break;
    case event_connected:
    case event_accepted:
        // Our own connection may report itself before tnet_transport_connectto has returned its
        // descriptor; an accepted one is adopted while the session has none.
        if (msrp->fd == TNET_INVALID_FD || (e->type == event_connected && e->local_fd == msrp->fd)) {
            if (msrp->fd != e->local_fd) {
                msrp->fd = e->local_fd;
                // Sender and receiver were created with the descriptor known at start, which may
                // have been the invalid one, so they are given the real one here.
                if (msrp->sender) tmsrp_sender_set_fd(msrp->sender, e->local_fd);
                if (msrp->receiver) tmsrp_receiver_set_fd(msrp->receiver, e->local_fd);
            }
            connected_now = true;
            // The exchange lets the request go out once, even if another connection event follows.
            // It is sent before the application hears of the connection, so it precedes whatever
            // the application sends from its connected callback.
            if (msrp->send_bodiless.exchange(false)) send_bodiless(msrp);
            proxy_event(msrp, tmsrp_event_type_connected);
        }
        break;
    case event_data:
        break;
    default:
        ret = 0;
        handled = false;
        break;
    }
    if (handled) {
        // Connection events come through here as well as data events, so bytes delivered together
        // with a connection still reach the receiver.
        if (e->data && e->size && msrp->receiver) {
            ret = tmsrp_receiver_recv(msrp->receiver, e->data, e->size);
        } else {
            ret = -1;
        }
    }
    // The file goes from the offerer to the peer, once per session: the flag is set before the
    // send, so a later connection does not start it again.
    if (connected_now && msrp->offerer && msrp->file.path && !msrp->file.sent && msrp->sender) {
        msrp->file.sent = tsk_true;
        tmsrp_sender_send_file(msrp->sender, msrp->file.path);
    }
    tsk_object_unref(msrp);
    return ret;
}

// Stores settings for later use. Keys and value types that are not known are ignored and still
// return 0. What shapes the transport, namely "natt-ctx", "local-ip" and "local-ipver", has to be
// set before prepare creates it.
int tdav_session_msrp_set(tmedia_session_t* self, const tmedia_param_t* param) {
    tdav_session_msrp_t* msrp = MSRP(self);
    if (!msrp || !param || !param->key) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    const char* key = param->key;
    if (param->value_type == tmedia_pvt_pobject) {
        if (tsk_striequals(key, "natt-ctx")) {
            // The session holds its own reference to the context and gives it up here or in the
            // destructor.
            TSK_OBJECT_SAFE_FREE(msrp->natt_ctx);
            msrp->natt_ctx = (struct tnet_nat_context_s*)tsk_object_ref((tsk_object_t*)param->value);
        }
    } else if (param->value_type == tmedia_pvt_pchar) {
        const char* value = (const char*)param->value;
        if (tsk_striequals(key, "remote-ip")) {
            // The first address wins: once it is set, here or from the peer's SDP, later values
            // are ignored.
            if (value && !msrp->remote_ip) msrp->remote_ip = tsk_strdup(value);
        } else if (tsk_striequals(key, "local-ip")) {
            tsk_strupdate(&msrp->local_ip, value);
        } else if (tsk_striequals(key, "local-ipver")) {
            msrp->useIPv6 = tsk_striequals(value, "ipv6") ? tsk_true : tsk_false;
        } else if (tsk_striequals(key, "accept-types")) {
            tsk_strupdate(&msrp->accept_types, value);
        } else if (tsk_striequals(key, "accept-wrapped-types")) {
            tsk_strupdate(&msrp->accept_w_types, value);
        } else if (tsk_striequals(key, "Failure-Report")) {
            // Any value other than "yes" turns the report off; the same holds for
            // "Success-Report".
            msrp->config->Failure_Report = tsk_striequals(value, "yes") ? tsk_true : tsk_false;
        } else if (tsk_striequals(key, "Success-Report")) {
            msrp->config->Success_Report = tsk_striequals(value, "yes") ? tsk_true : tsk_false;
        } else if (tsk_striequals(key, "file-path")) {
            // An empty path is ignored, so a file that was set once cannot be removed this way.
            // The path also decides the default direction and whether the offer carries file
            // attributes.
            if (!tsk_strnullORempty(value)) tsk_strupdate(&msrp->file.path, value);
        } else if (tsk_striequals(key, "file-selector")) {
            tsk_strupdate(&msrp->file.selector, value);
        } else if (tsk_striequals(key, "file-disposition")) {
            tsk_strupdate(&msrp->file.disposition, value);
        } else if (tsk_striequals(key, "file-date")) {
            tsk_strupdate(&msrp->file.date, value);
        } else if (tsk_striequals(key, "file-icon")) {
            tsk_strupdate(&msrp->file.icon, value);
        } else if (tsk_striequals(key, "file-transfer-id")) {
            tsk_strupdate(&msrp->file.transfer_id, value);
        }
    } else if ((param->value_type == tmedia_pvt_int32 || param->value_type == tmedia_pvt_int64) &&
               param->value) {
        if (tsk_striequals(key, "chunck-duration")) {
            int32_t value;
            std::memcpy(&value, param->value, sizeof(value));
            // The value is kept for a sender that does not exist yet, and start applies it then. A
            // running sender gets it at once, with negative values turned into 0.
            msrp->chunck_duration = value;
            if (msrp->sender) msrp->sender->chunck_duration = (uint64_t)(value < 0 ? 0 : value);
        }
    }
    return 0;
}

int tdav_session_msrp_get(tmedia_session_t*, tmedia_param_t*) {
    return -1;
}

// A second call keeps the existing transport, and with it the port that may already stand in the
// local SDP. Port 0 lets the system choose a free one, which get_lo reads back.
int tdav_session_msrp_prepare(tmedia_session_t* self) {
    tdav_session_msrp_t* msrp = MSRP(self);
    if (!msrp->transport) {
        // Without a local address the transport binds to all interfaces of the chosen IP version.
        const char* host = msrp->local_ip ? msrp->local_ip : (msrp->useIPv6 ? "::" : "0.0.0.0");
        msrp->transport = tnet_transport_create(
            host, 0, msrp->useIPv6 ? tnet_socket_type_tcp_ipv6 : tnet_socket_type_tcp_ipv4,
            "MSRP/MSRPS transport");
        if (!msrp->transport) {
            TSK_DEBUG_ERROR("Failed to create the MSRP transport");
            return -1;
        }
        if (msrp->natt_ctx) tnet_transport_set_natt_ctx(msrp->transport, msrp->natt_ctx);
        // The peer may connect as soon as it has our SDP, before our side of the call starts the
        // transport (an answerer connects when it answers): it waits in the backlog meanwhile.
        if (tnet_transport_listen(msrp->transport) != 0) TSK_DEBUG_WARN("The MSRP port does not listen yet");
    }
    return 0;
}

// Shuts the transport down before dropping the reference. The descriptor is reset because
// transport_cb adopts an accepted connection only while the session has none.
void release_transport(tdav_session_msrp_t* msrp) {
    if (!msrp->transport) return;
    tnet_transport_shutdown(msrp->transport);
    TSK_OBJECT_SAFE_FREE(msrp->transport);
    msrp->fd = TNET_INVALID_FD;
}

int tdav_session_msrp_unprepare(tmedia_session_t* self) {
    release_transport(MSRP(self));
    return 0;
}

// Needs a prepared transport and, to connect, the address and port that set_ro stored. Receiver
// and sender are created once and kept if they already exist.
int tdav_session_msrp_start(tmedia_session_t* self) {
    tdav_session_msrp_t* msrp = MSRP(self);
    if (!msrp || !msrp->transport) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // Receiver and sender exist before the transport can report a connection or its first bytes.
    int ret;
    if (!msrp->receiver) {
        // The descriptor may still be invalid at this point; the connect below or transport_cb
        // passes on the real one.
        msrp->receiver = tmsrp_receiver_create(msrp->config, msrp->fd);
        if ((ret = tmsrp_receiver_start(msrp->receiver, msrp, tdav_msrp_event_proxy_cb)) != 0) {
            TSK_DEBUG_ERROR("Failed to start the MSRP receiver");
            return ret;
        }
    }
    if (!msrp->sender) {
        msrp->sender = tmsrp_sender_create(msrp->config, msrp->fd);
        // Applies a duration that was set before the sender existed, with a negative one turned
        // into 0.
        msrp->sender->chunck_duration = (uint64_t)(msrp->chunck_duration < 0 ? 0 : msrp->chunck_duration);
        if ((ret = tmsrp_sender_start(msrp->sender)) != 0) {
            TSK_DEBUG_ERROR("Failed to start the MSRP sender");
            return ret;
        }
    }

    // Set before the transport starts, so that no early event is missed.
    tnet_transport_set_callback(msrp->transport, transport_cb, msrp);
    if ((ret = tnet_transport_start(msrp->transport)) != 0) return ret;

    // The active side connects; the connected event then sends the bodiless request that binds the
    // connection to our path (RFC 4975 section 5.4).
    if (msrp->setup == msrp_setup_active || msrp->setup == msrp_setup_actpass) {
        TSK_DEBUG_INFO("connectto(%s:%d)", msrp->remote_ip ? msrp->remote_ip : "", (int)msrp->remote_port);
        // Raised before connecting, because the connected event can run on the transport's thread
        // before the call below returns. Raised afterwards, the flag could miss that event and the
        // request would not be sent.
        msrp->send_bodiless = true;
        const tnet_fd_t fd = tnet_transport_connectto(msrp->transport, msrp->remote_ip, msrp->remote_port,
                                                      tnet_transport_get_type(msrp->transport));
        if (fd == TNET_INVALID_FD) {
            // Withdrawn, or a connection accepted later would send the request meant for this one.
            msrp->send_bodiless = false;
            TSK_DEBUG_ERROR("Failed to connect to the remote party");
            return -2;
        }
        // Sets the same descriptor that the connected event reports, so it does not matter which
        // of the two comes first.
        msrp->fd = fd;
        tmsrp_sender_set_fd(msrp->sender, fd);
        tmsrp_receiver_set_fd(msrp->receiver, fd);
    }
    return 0;
}

int tdav_session_msrp_pause(tmedia_session_t*) {
    TSK_DEBUG_ERROR("Not Implemented");
    return -1;
}

// Stops all three parts even when one of them fails; failures are logged and the result is still
// 0. The objects themselves are released in the destructor.
int tdav_session_msrp_stop(tmedia_session_t* self) {
    tdav_session_msrp_t* msrp = MSRP(self);
    if (msrp->sender && tmsrp_sender_stop(msrp->sender) != 0)
        TSK_DEBUG_ERROR("Failed to stop the MSRP sender");
    if (msrp->receiver && tmsrp_receiver_stop(msrp->receiver) != 0)
        TSK_DEBUG_ERROR("Failed to stop the MSRP receiver");
    if (msrp->transport && tnet_transport_shutdown(msrp->transport) != 0)
        TSK_DEBUG_ERROR("Failed to stop the MSRP transport");
    return 0;
}

// A null value makes an attribute that is just a name, as get_lo needs for the direction, such as
// "a=sendonly".
void add_attribute(tsdp_header_M_t* m, const char* field, const char* value) {
    tsdp_header_A_t* A = tsdp_header_A_create(field, value);
    if (A) tsdp_header_M_add_header(m, (const tsdp_header_t*)A);
    tsk_object_unref(A);
}

const tsdp_header_M_t* tdav_session_msrp_get_lo(tmedia_session_t* self) {
    tdav_session_msrp_t* msrp = MSRP(self);
    if (!msrp || !self->plugin) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    if (!msrp->transport) {
        TSK_DEBUG_ERROR("Not prepared");
        return nullptr;
    }
    // The description is built once. Later calls return the same one, so the random path that the
    // peer knows stays valid.
    if (self->M.lo) {
        // After a change of the remote description, the format, QoS and conference attributes are
        // dropped from the local one, while path, setup and direction stay.
        if (self->ro_changed && self->M.lo->Attributes) {
            for (const char* field : {"fmtp", "rtpmap", "curr", "des", "conf"})
                tsdp_header_A_removeAll_by_field(self->M.lo->Attributes, field);
            tsdp_header_M_clear_fmts(self->M.lo);
            tsdp_header_M_add_fmt(self->M.lo, "*"); // an m= line needs a format: MSRP's is "*"
        }
        return self->M.lo;
    }

    tnet_ip_t ip = "0.0.0.0";
    tnet_port_t port = 0;
    tnet_transport_get_public_ip_n_port(msrp->transport, TNET_INVALID_FD, &ip, &port);
    // An IPv6 host goes in brackets, since its own colons would otherwise run into the one before
    // the port. The random token tells this session's path apart from others at the same address.
    const std::string path = std::string("msrp://") + (msrp->useIPv6 ? "[" : "") + ip +
                             (msrp->useIPv6 ? "]" : "") + ":" + std::to_string(port) + "/" + random_token() +
                             ";tcp";

    tsdp_header_M_t* m = tsdp_header_M_create(self->plugin->media, port, "TCP/MSRP");
    if (!m) return nullptr;
    tsdp_header_M_add_fmt(m, "*");
    tsdp_header_C_t* C = tsdp_header_C_create("IN", msrp->useIPv6 ? "IP6" : "IP4", ip);
    if (C) tsdp_header_M_add_header(m, (const tsdp_header_t*)C);
    tsk_object_unref(C);
    add_attribute(m, "path", path.c_str());
    // The path just advertised is also stored as the sending path, so that requests carry the URI
    // the peer has seen in the SDP.
    if (tmsrp_uri_t* uri = tmsrp_uri_parse(path.c_str(), path.size())) {
        TSK_OBJECT_SAFE_FREE(msrp->config->From_Path);
        msrp->config->From_Path = tmsrp_header_From_Path_create(uri);
        tsk_object_unref(uri);
    }

    // A remote description that is already there makes this an answer: our role follows from the
    // peer's, and the peer as offerer is the one that may send a file. In an offer the role stays
    // as it was, which is actpass from the constructor unless something has changed it.
    if (self->M.ro) {
        apply_remote_setup(msrp, self->M.ro);
        add_attribute(m, "connection", "new");
        msrp->offerer = tsk_false;
    } else {
        add_attribute(m, "connection", "new");
        msrp->offerer = tsk_true;
    }
    // Reached with no direction when neither an earlier call nor the peer's SDP has set one.
    // Having a file to send then means sendonly.
    if (msrp->dir == tdav_msrp_dir_none)
        msrp->dir = msrp->file.path ? tdav_msrp_dir_sendonly : tdav_msrp_dir_sendrecv;

    add_attribute(m, "setup", tdav_msrp_setup_text(msrp->setup));
    // The list set by the application goes before the type taken from the peer; with neither, the
    // attribute is left out.
    if (const char* types = msrp->accept_types ? msrp->accept_types : msrp->neg_accept_type)
        add_attribute(m, "accept-types", types);
    if (const char* types = msrp->accept_w_types ? msrp->accept_w_types : msrp->neg_accept_w_type)
        add_attribute(m, "accept-wrapped-types", types);
    add_attribute(m, tdav_msrp_dir_text(msrp->dir), nullptr);

    // Only an offer invents a selector and a transfer id. For "/tmp/a.txt" the selector is
    // name:"a.txt" type:application/octet-stream. An answer carries just the values that were set
    // as parameters.
    if (msrp->file.path && !self->M.ro) {
        if (!msrp->file.selector) {
            const std::string selector =
                "name:\"" + file_name_of(msrp->file.path) + "\" type:application/octet-stream";
            msrp->file.selector = tsk_strdup(selector.c_str());
        }
        if (!msrp->file.transfer_id) msrp->file.transfer_id = tsk_strdup(random_token().c_str());
    }
    const std::pair<const char*, const char*> file_attributes[] = {
        {"file-selector", msrp->file.selector},
        {"file-transfer-id", msrp->file.transfer_id},
        {"file-disposition", msrp->file.disposition},
        {"file-date", msrp->file.date},
        {"file-icon", msrp->file.icon},
    };
    for (const auto& [field, value] : file_attributes)
        if (value) add_attribute(m, field, value);

    self->M.lo = m;
    return self->M.lo;
}

int tdav_session_msrp_set_ro(tmedia_session_t* self, const tsdp_header_M_t* m) {
    tdav_session_msrp_t* msrp = MSRP(self);
    if (!msrp || !m) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // The new reference is taken before the old one is dropped: if m is the description already
    // held, dropping first could destroy it.
    tsk_object_ref((tsk_object_t*)m);
    TSK_OBJECT_SAFE_FREE(self->M.ro);
    self->M.ro = (tsdp_header_M_t*)m;

    if (self->M.lo && self->qos) {
        if (tmedia_qos_tline_t* ro_qos = tmedia_qos_tline_from_sdp(m)) {
            tmedia_qos_tline_set_ro(self->qos, ro_qos);
            tsk_object_unref(ro_qos);
        }
    }
    if (const tsdp_header_A_t* A = tsdp_header_M_findA(m, "path"); A && A->value) {
        // The old To_Path is replaced only once the new one has been parsed, so a path that cannot
        // be read leaves the previous one in use.
        if (tmsrp_uri_t* uri = tmsrp_uri_parse(A->value, std::strlen(A->value))) {
            TSK_OBJECT_SAFE_FREE(msrp->config->To_Path);
            msrp->config->To_Path = tmsrp_header_To_Path_create(uri);
            tsk_object_unref(uri);
        }
    }
    // For an offerer this settles the open role: an answer with "passive" makes this side active,
    // so start connects; "active" makes it wait.
    apply_remote_setup(msrp, m);
    // The direction is mirrored: a peer that only sends makes this side receive only. A direction
    // that is already set is kept, and if the peer names none, get_lo chooses.
    if (msrp->dir == tdav_msrp_dir_none) {
        if (tsdp_header_M_findA(m, "sendonly")) {
            msrp->dir = tdav_msrp_dir_recvonly;
        } else if (tsdp_header_M_findA(m, "sendrecv")) {
            msrp->dir = tdav_msrp_dir_sendrecv;
        } else if (tsdp_header_M_findA(m, "recvonly")) {
            msrp->dir = tdav_msrp_dir_sendonly;
        }
    }
    if (const tsdp_header_A_t* A = tsdp_header_M_findA(m, "accept-types"); A && A->value) {
        // strtok_r writes into the text it splits, so it works on a copy. first points into that
        // copy, which therefore must not be freed before the type has been stored.
        char* types = tsk_strdup(A->value);
        char* saveptr = nullptr;
        const char* first = nullptr;
        bool cpim = false;
        for (char* token = strtok_r(types, " ", &saveptr); token; token = strtok_r(nullptr, " ", &saveptr)) {
            if (!first) first = token;
            if (tsk_striequals(token, "message/CPIM")) cpim = true;
        }
        // CPIM wins wherever it stands in the list: "text/plain message/CPIM" selects
        // message/CPIM, while "text/plain text/html" selects the first entry, text/plain.
        if (cpim) {
            tsk_strupdate(&msrp->neg_accept_type, "message/CPIM");
            const tsdp_header_A_t* W = tsdp_header_M_findA(m, "accept-wrapped-types");
            if (W && W->value) {
                std::string wrapped(W->value);
                // Takes the first wrapped type. Without a space, find returns npos and substr
                // gives the whole value.
                tsk_strupdate(&msrp->neg_accept_w_type, wrapped.substr(0, wrapped.find(' ')).c_str());
            }
        } else if (first) {
            tsk_strupdate(&msrp->neg_accept_type, first);
        }
        tsk_free((void**)&types);
    }
    // The peer's address is used only if none is set yet, and the IP version follows it. The port
    // below is taken from each new description.
    if (m->C && m->C->addr && !msrp->remote_ip) {
        msrp->remote_ip = tsk_strdup(m->C->addr);
        msrp->useIPv6 = tsk_striequals(m->C->addrtype, "IP6") ? tsk_true : tsk_false;
    }
    msrp->remote_port = (uint16_t)m->port;
    return 0;
}

int tdav_session_msrp_send_file(tmedia_session_msrp_t* self, const char* path, va_list*) {
    tdav_session_msrp_t* msrp = (tdav_session_msrp_t*)self;
    // The sender exists only after start, so sending before that fails.
    if (!msrp || !msrp->sender || !path) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    return tmsrp_sender_send_file(msrp->sender, path);
}

// Returns the first text parameter with this key that is meant for sessions and whose media type
// includes MSRP, or null. The text still belongs to the parameter and must not be used once that
// is gone.
const char* param_string(const tmedia_param_list* params, const char* key) {
    tsk_list_foreach(item, params) {
        const tmedia_param_t* param = (const tmedia_param_t*)item->data;
        if (param->plugin_type == tmedia_ppt_session && TMEDIA_TYPE_IN_MASK(param->media_type, tmedia_msrp) &&
            param->value_type == tmedia_pvt_pchar && tsk_striequals(param->key, key))
            return (const char*)param->value;
    }
    return nullptr;
}

int tdav_session_msrp_send_message(tmedia_session_msrp_t* self, const void* data, tsk_size_t size,
                                   const tmedia_param_list* params) {
    tdav_session_msrp_t* msrp = (tdav_session_msrp_t*)self;
    if (!msrp || !data || !size || !msrp->sender) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    const char* content_type = param_string(params, "content-type");
    const char* w_content_type = param_string(params, "w-content-type");
    // The negotiated types are used only when the caller names neither. If the caller gives just a
    // content type, the wrapped type stays null and is not mixed with a negotiated one.
    if (!content_type && !w_content_type) {
        content_type = msrp->neg_accept_type;
        w_content_type = msrp->neg_accept_w_type;
    }
    return tmsrp_sender_send_data(msrp->sender, data, size, content_type, w_content_type);
}

void* tdav_session_msrp_ctor(void* self, va_list*) {
    tdav_session_msrp_t* msrp = (tdav_session_msrp_t*)self;
    tmedia_session_init(TMEDIA_SESSION(self), tmedia_msrp);
    msrp->base.send_file = tdav_session_msrp_send_file;
    msrp->base.send_message = tdav_session_msrp_send_message;
    msrp->config = tmsrp_config_create();
    msrp->setup = msrp_setup_actpass;
    msrp->dir = tdav_msrp_dir_none;
    // The object system allocates this object by size and runs no C++ constructor for it, so the
    // atomics have to be constructed in place before first use.
    new (&msrp->fd) std::atomic<tnet_fd_t>(TNET_INVALID_FD);
    new (&msrp->send_bodiless) std::atomic<bool>(false);
    return self;
}

// Stops everything and releases the transport first, because transport_cb uses the sender and the
// receiver. Those are dropped next, and then the session's reference to the config they were
// created with.
void* tdav_session_msrp_dtor(void* self) {
    tdav_session_msrp_t* msrp = (tdav_session_msrp_t*)self;
    tdav_session_msrp_stop(TMEDIA_SESSION(self));
    release_transport(msrp);
    TSK_OBJECT_SAFE_FREE(msrp->sender);
    TSK_OBJECT_SAFE_FREE(msrp->receiver);
    TSK_OBJECT_SAFE_FREE(msrp->config);
    TSK_OBJECT_SAFE_FREE(msrp->natt_ctx);
    for (char** text : {&msrp->local_ip, &msrp->remote_ip, &msrp->neg_accept_type, &msrp->neg_accept_w_type,
                        &msrp->accept_types, &msrp->accept_w_types, &msrp->file.path, &msrp->file.selector,
                        &msrp->file.disposition, &msrp->file.date, &msrp->file.icon, &msrp->file.transfer_id})
        tsk_free((void**)text);
    tmedia_session_deinit(TMEDIA_SESSION(self));
    return self;
}

const tsk_object_def_t kSessionDef = {sizeof(tdav_session_msrp_t), tdav_session_msrp_ctor,
                                      tdav_session_msrp_dtor, tmedia_session_cmp};

const tmedia_session_plugin_def_t kSessionPlugin = {
    &kSessionDef,
    tmedia_msrp,
    "message",
    tdav_session_msrp_set,
    tdav_session_msrp_get,
    tdav_session_msrp_prepare,
    tdav_session_msrp_unprepare,
    tdav_session_msrp_start,
    tdav_session_msrp_pause,
    tdav_session_msrp_stop,
    nullptr,
    tdav_session_msrp_get_lo,
    tdav_session_msrp_set_ro,
};

} // namespace

// A direction that has not been chosen yet reads as "sendrecv", like the two-way case.
const char* tdav_msrp_dir_text(tdav_msrp_dir_t dir) {
    switch (dir) {
    case tdav_msrp_dir_sendonly:
        return "sendonly";
    case tdav_msrp_dir_recvonly:
        return "recvonly";
    default:
        return "sendrecv";
    }
}

const char* tdav_msrp_setup_text(tdav_msrp_setup_t setup) {
    switch (setup) {
    case msrp_setup_passive:
        return "passive";
    case msrp_setup_actpass:
        return "actpass";
    case msrp_setup_holdconn:
        return "holdconn";
    default:
        return "active";
    }
}

// The receiver and proxy_event deliver their events here with the session as callback data. That
// is replaced by the application's own data before the event goes on, so the same event must not
// pass through here twice. Without a registered callback the event is dropped and counts as
// handled.
int tdav_msrp_event_proxy_cb(tmsrp_event_t* event) {
    tdav_session_msrp_t* msrp = event ? (tdav_session_msrp_t*)event->callback_data : nullptr;
    if (!msrp) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    const void* usrdata = nullptr;
    tmedia_session_msrp_cb_f callback = tmedia_session_msrp_get_callback(&msrp->base, &usrdata);
    if (!callback) return 0;
    event->callback_data = usrdata;
    return callback(event);
}

const tmedia_session_plugin_def_t* tdav_session_msrp_plugin_def_t = &kSessionPlugin;
