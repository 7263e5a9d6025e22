/*
 * Runs a SIP endpoint: keeps its settings, starts and stops its transport and transactions, routes
 * incoming messages and hands events to the application. Messages flow from the transport through
 * on_message to a transaction, a known dialog or a new session. Events go the other way, queued by
 * signal and run by events_loop on a thread of the stack's own. A stop may leave dialogs waiting
 * for answers, which finish_waiting then ends. run_mutex puts starts and stops in order, while
 * settings, dialogs and events are guarded by separate mutexes.
 */
#include "kit/sip/tsip_stack.h"

#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_thread.h"
#include "kit/net/tnet_utils.h"
#include "kit/sip/tsip_invite_ext.h"
#include "kit/sip/tsip_object_p.h"
#include "kit/sip/tsip_stack_p.h"
#include "kit/sip/tsip_text_p.h"

tsip_event_t* tsip_event_create_internal(tsip_stack_t* stack, tsip_ssession_t* ss, tsip_event_type_t type,
                                         int subtype, short code, const std::string& phrase,
                                         const tsip_message_t* message);

namespace {

// How long a stop waits for registrations to end.
constexpr int kShutdownWaitMs = 5000;

// Stops whose requests still wait for answers end on threads of their own; the process waits for them
// (each bounded by kShutdownWaitMs) before its statics go.
class stack_finishers {
public:
    void begin() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++running_;
    }
    void end() {
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;
        // Notified with the mutex held: the destructor cannot leave its wait, and destroy the
        // condition variable, until this call has let go of it.
        done_.notify_all();
    }
    // Gives up after twice kShutdownWaitMs, 10 seconds, so a finisher that hangs delays the exit
    // but cannot block it for good.
    ~stack_finishers() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait_for(lock, std::chrono::milliseconds(2 * kShutdownWaitMs), [&] { return running_ == 0; });
    }

private:
    std::mutex mutex_; // guards running_
    std::condition_variable done_;
    int running_ = 0;
};

stack_finishers& tsip_stack_finishers() {
    (void)tsip_timers_global(); // built first, so that it outlives the wait at exit
    static stack_finishers finishers;
    return finishers;
}

// The concrete type that tsip_stack_create allocates. Its destructor stops a stack released while
// running; no new reference can be taken by then, so the stop waits for answers on this thread,
// for up to kShutdownWaitMs.
struct tsip_stack_holder : tsip_stack_s {
    ~tsip_stack_holder() {
        tsip_stack_stop(this);
        if (events_thread.joinable()) events_thread.detach(); // stopped from its own callback
        if (std::this_thread::get_id() == events_thread_id.load()) deliver_left_events();
        tsk_object_unref(TSK_OBJECT(dns));
    }

    // Released on its own event thread (the application let go while a callback ran): that loop ends
    // with this stack, so what the stop announced is delivered here.
    void deliver_left_events() {
        // Items are run one at a time with the mutex released, since a callback may signal or stop
        // and would need events_mutex itself.
        for (;;) {
            std::function<void()> item;
            {
                std::lock_guard<std::mutex> lock(events_mutex);
                if (events.empty()) return;
                item = std::move(events.front());
                events.pop_front();
            }
            item();
        }
    }
};

// Compares by text across the whole process, so a second stack, or the other SigComp setting, adds
// no further line for the same feature.
void log_not_supported_once(const char* what) {
    static std::mutex mutex;
    static std::vector<std::string> logged;
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& l : logged)
        if (l == what) return;
    logged.emplace_back(what);
    TSK_DEBUG_WARN("%s is not supported by this stack; the setting is kept but has no effect", what);
}

// Null or empty text clears the field. Text that does not parse, or parses to an unknown URI type,
// leaves the old value in place, and the rejected object is released here because the field did
// not take it.
bool set_uri(tsip_ref<tsip_uri_t>* field, const char* text, const char* what) {
    if (!text || !*text) {
        field->reset();
        return true;
    }
    tsip_uri_t* uri = tsip_uri_parse(text, strlen(text));
    if (!uri || uri->type == uri_unknown) {
        TSK_DEBUG_ERROR("Invalid %s \"%s\"", what, text);
        tsk_object_unref(uri);
        return false;
    }
    field->reset(uri);
    return true;
}

// Applies settings as they come, so those before a bad one stay changed when it returns -1.
// Callers must pass values in the order and width read here and end the list with tsip_pname_null.
int set_2(tsip_stack_t* self, va_list* app) {
    std::lock_guard<std::mutex> lock(self->settings_mutex);
    for (;;) {
        auto type = (tsip_stack_param_type_t)va_arg(*app, int);
        switch (type) {
        case tsip_pname_null:
            return 0;
        case tsip_pname_realm: {
            const char* text = va_arg(*app, const char*);
            // A bare domain is accepted as the realm's host.
            std::string uri = text ? text : "";
            // "example.org" becomes "sip:example.org", while text with a colon, such as
            // "sips:example.org", is passed on as it stands. An empty string stays empty and
            // clears the realm, without which a start fails.
            if (!uri.empty() && uri.find(':') == std::string::npos) uri = "sip:" + uri;
            if (!set_uri(&self->realm, uri.c_str(), "realm")) return -1;
            break;
        }
        case tsip_pname_impi: {
            const char* text = va_arg(*app, const char*);
            self->impi = text ? text : "";
            break;
        }
        case tsip_pname_impu:
            if (!set_uri(&self->impu, va_arg(*app, const char*), "IMPU")) return -1;
            break;
        case tsip_pname_password: {
            const char* text = va_arg(*app, const char*);
            self->password = text ? text : "";
            break;
        }
        case tsip_pname_amf:
            self->amf = va_arg(*app, unsigned) & 0xFFFF;
            log_not_supported_once("IMS AKA (AMF)");
            break;
        case tsip_pname_operator_id: {
            const char* text = va_arg(*app, const char*);
            self->operator_id = text ? text : "";
            log_not_supported_once("IMS AKA (operator id)");
            break;
        }
        case tsip_pname_proxy_cscf: {
            const char* host = va_arg(*app, const char*);
            unsigned port = va_arg(*app, unsigned);
            const char* transport = va_arg(*app, const char*);
            const char* version = va_arg(*app, const char*);
            // The whole group is checked before a field changes, so a bad transport or a port such
            // as 70000 leaves the previous proxy in place. Once accepted, a null transport is
            // stored as "udp" and a null version as "ipv4".
            if (tsip_transport_type_from_names(transport, version) == tnet_socket_type_invalid ||
                port > 65535) {
                TSK_DEBUG_ERROR("Invalid proxy-CSCF transport %s/%s", transport ? transport : "(null)",
                                version ? version : "(null)");
                return -1;
            }
            self->proxy_host = host ? host : "";
            self->proxy_port = port;
            self->proxy_transport = transport ? transport : "udp";
            self->proxy_ipversion = version ? version : "ipv4";
            break;
        }
        case tsip_pname_local_ip: {
            const char* ip = va_arg(*app, const char*);
            self->local_ip = ip ? ip : "";
            break;
        }
        case tsip_pname_local_port:
            self->local_port = va_arg(*app, unsigned) & 0xFFFF;
            break;
        case tsip_pname_early_ims:
            self->early_ims = va_arg(*app, int) != 0;
            break;
        case tsip_pname_header: {
            const char* name = va_arg(*app, const char*);
            const char* value = va_arg(*app, const char*);
            if (!name || !*name) return -1;
            if (value)
                tsip_headers_set(&self->headers, name, value);
            else
                tsip_headers_unset(&self->headers, name);
            break;
        }
        case tsip_pname_dnsserver: {
            const char* ip = va_arg(*app, const char*);
            if (!ip || tnet_dns_add_server(self->dns, ip) != 0) return -1;
            break;
        }
        case tsip_pname_discovery_naptr:
            self->naptr_discovery = va_arg(*app, int) != 0;
            break;
        case tsip_pname_aor: {
            const char* ip = va_arg(*app, const char*);
            self->aor_ip = ip ? ip : "";
            self->aor_port = va_arg(*app, unsigned) & 0xFFFF;
            break;
        }
        // The four values are read and dropped to keep the list in step: left unread, the first of
        // them would be taken for the next setting's type.
        case tsip_pname_sigcomp:
            (void)va_arg(*app, unsigned);
            (void)va_arg(*app, unsigned);
            (void)va_arg(*app, unsigned);
            (void)va_arg(*app, int);
            log_not_supported_once("SigComp (RFC 3320)");
            break;
        case tsip_pname_sigcomp_comp: {
            const char* id = va_arg(*app, const char*);
            if (id) self->compartments.emplace_back(id);
            if (id && strcmp(id, "SIGBBQ") != 0) log_not_supported_once("SigComp (RFC 3320)");
            break;
        }
        case tsip_pname_stun_server: {
            const char* ip = va_arg(*app, const char*);
            self->stun_ip = ip ? ip : "";
            self->stun_port = va_arg(*app, unsigned) & 0xFFFF;
            break;
        }
        case tsip_pname_stun_cred: {
            const char* login = va_arg(*app, const char*);
            const char* password = va_arg(*app, const char*);
            self->stun_login = login ? login : "";
            self->stun_password = password ? password : "";
            break;
        }
        case tsip_pname_tls_certs: {
            const char* ca = va_arg(*app, const char*);
            const char* pbk = va_arg(*app, const char*);
            const char* pvk = va_arg(*app, const char*);
            self->tls_ca = ca ? ca : "";
            self->tls_pbk = pbk ? pbk : "";
            self->tls_pvk = pvk ? pvk : "";
            break;
        }
        case tsip_pname_userdata:
            self->userdata = va_arg(*app, const void*);
            break;
        case tsip_pname_ipsec:
            if (va_arg(*app, int)) log_not_supported_once("IPsec");
            break;
        case tsip_pname_ims_aka:
            if (va_arg(*app, int)) log_not_supported_once("IMS AKA");
            break;
        case tsip_pname_user_agent: {
            const char* ua = va_arg(*app, const char*);
            self->user_agent = ua ? ua : "";
            break;
        }
        default:
            TSK_DEBUG_ERROR("%d is not a stack setting", (int)type);
            return -1;
        }
    }
}

// Delivers queued events one at a time. events_stop lets the loop end once the queue is empty, so
// events queued before a stop still go out. A changed generation ends it at once and leaves the
// queue to the newer loop: if a start makes generation 2 while loop 1 is in a callback, loop 1
// returns after that callback.
void events_loop(tsip_stack_t* stack, uint64_t generation) {
    tsk_thread_set_name("sip-events");
    // The stop, a failed start and the destructor compare this id with their own thread to tell
    // whether they run inside a callback, where a join would wait for itself.
    stack->events_thread_id = std::this_thread::get_id();
    for (;;) {
        std::function<void()> item;
        {
            std::unique_lock<std::mutex> lock(stack->events_mutex);
            stack->events_cv.wait(lock, [&] {
                return !stack->events.empty() || stack->events_stop || stack->events_generation != generation;
            });
            if (stack->events.empty() || stack->events_generation != generation) return;
            item = std::move(stack->events.front());
            stack->events.pop_front();
        }
        // The callback may release the application's last reference; keep the stack for the call. A
        // stack whose last reference is already gone is stopping in its destructor, which waits for
        // this thread: it stays whole until the loop ends, and must not be taken back to life.
        const bool held = tsk_object_ref_if_alive(TSK_OBJECT(stack)) != nullptr;
        item();
        // Drops the event that the item captured while the stack is still held, before the
        // reference below is given back.
        item = nullptr;
        bool done;
        {
            std::lock_guard<std::mutex> lock(stack->events_mutex);
            done = (stack->events_stop && stack->events.empty()) || stack->events_generation != generation;
        }
        // The unref stands first so that it runs even when done is true. A zero result means the
        // stack went with it, which is why done was worked out beforehand: the stack's mutex can
        // no longer be used here.
        if ((held && !tsk_object_unref(TSK_OBJECT(stack))) || done) return;
    }
}

// Answers a request that gets no session or dialog. A server transaction still carries the
// response, so nothing is sent when none can be created. A To tag is added when the request had
// none, as SIP asks of a final response.
void respond_stateless(tsip_stack_t* stack, const tsip_message_t* request, short code, const char* phrase,
                       const char* allow = nullptr, const char* header = nullptr,
                       const char* value = nullptr) {
    auto st = stack->transac->create_server(request, stack->transport->reliable());
    if (!st) return;
    tsip_ref<tsip_message_t> response(tsip_response_create(request, code, phrase));
    if (!response) return;
    if (response->To && !tsip_params_have(response->To->params, "tag"))
        tsip_params_set(&response->To->params, "tag", tsip_random_token().c_str());
    if (allow) tsip_message_add_header_2(response.get(), "Allow", allow);
    if (header) tsip_message_add_header_2(response.get(), header, value);
    st->respond(response.get());
}

const char* const kAllow = TSIP_ALLOW_METHODS;

// The option tags this stack knows in a Require (RFC 3261 8.2.2.3).
const std::vector<std::string> kKnownRequires = {"100rel", "timer", "precondition"};

// True when the Accept headers of the request leave out SDP: present and none names application/sdp,
// application/* or */* (an empty Accept accepts no body at all).
bool refuses_sdp(const tsip_message_t* request) {
    bool present = false;
    for (const auto& h : request->headers) {
        if (h->type != tsip_htype_Accept) continue;
        present = true;
        for (const std::string& range : static_cast<const tsip_header_Tokens_t*>(h.get())->values) {
            std::string_view type = tsip_trim(std::string_view(range).substr(0, range.find(';')));
            if (tsip_iequals(type, "application/sdp") || tsip_iequals(type, "application/*") || type == "*/*")
                return false;
        }
    }
    return present;
}

// Requests this stack cannot serve whatever their dialog: an unknown required extension (420, every method
// but ACK and CANCEL), an INVITE that refuses SDP (406). True when answered here.
bool refused_up_front(tsip_stack_t* stack, const tsip_message_t* request) {
    const std::vector<std::string> unknown = tsip_message_unknown_requires(request, kKnownRequires);
    if (!unknown.empty()) {
        std::string list;
        for (const auto& tag : unknown)
            list += (list.empty() ? "" : ",") + tag;
        respond_stateless(stack, request, 420, "Bad Extension", nullptr, "Unsupported", list.c_str());
        return true;
    }
    if (request->request_type == tsip_INVITE && refuses_sdp(request)) {
        respond_stateless(stack, request, 406, "Not Acceptable", nullptr, "Accept", "application/sdp");
        return true;
    }
    return false;
}

// Routes a request by method and To tag. The table's key is the Call-ID, a bar and this side's
// tag, so a request with Call-ID c1 and To tag t9 looks up "c1|t9". Lookups copy the shared_ptr
// and release dialogs_mutex before calling the dialog, which may need that mutex itself.
void on_request(tsip_stack_t* stack, tsip_message_t* request) {
    const std::string to_tag = tsip_message_get_to_tag(request);
    if (request->request_type == tsip_ACK) {
        // The ACK of a 2xx has no transaction: its dialog takes it; any other is dropped.
        std::shared_ptr<tsip_dialog> dialog;
        {
            std::lock_guard<std::mutex> lock(stack->dialogs_mutex);
            auto it = stack->dialogs.find((request->Call_ID ? request->Call_ID->value : "") + "|" + to_tag);
            if (it != stack->dialogs.end()) dialog = it->second;
        }
        if (dialog) dialog->on_request(request, nullptr);
        return;
    }
    if (request->request_type == tsip_CANCEL) {
        // Matched outside the registry's lock: a dialog registers itself while holding its own.
        std::vector<std::shared_ptr<tsip_dialog>> candidates;
        {
            std::lock_guard<std::mutex> lock(stack->dialogs_mutex);
            // The CANCEL of a first INVITE carries no To tag, so the full key is unknown and the
            // search takes the keys that share the Call-ID. The bar closes the prefix: "c1|" finds
            // "c1|t9" but not "c12|t9".
            const std::string prefix = (request->Call_ID ? request->Call_ID->value : "") + "|";
            for (auto it = stack->dialogs.lower_bound(prefix);
                 it != stack->dialogs.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
                candidates.push_back(it->second);
        }
        std::shared_ptr<tsip_dialog> dialog;
        for (const auto& candidate : candidates)
            if (tsip_dialog_invite_matches_cancel(candidate, request)) {
                dialog = candidate;
                break;
            }
        if (!dialog) {
            respond_stateless(stack, request, 481, "Call/Transaction Does Not Exist");
            return;
        }
        auto st = stack->transac->create_server(request, stack->transport->reliable());
        if (st) dialog->on_request(request, st);
        return;
    }
    // Runs before the dialog lookup, so a refused request reaches neither an existing dialog nor a
    // new session.
    if (refused_up_front(stack, request)) return;
    if (!to_tag.empty()) {
        std::shared_ptr<tsip_dialog> dialog;
        {
            std::lock_guard<std::mutex> lock(stack->dialogs_mutex);
            auto it = stack->dialogs.find((request->Call_ID ? request->Call_ID->value : "") + "|" + to_tag);
            if (it != stack->dialogs.end()) dialog = it->second;
        }
        if (!dialog) {
            respond_stateless(stack, request, 481, "Call/Transaction Does Not Exist");
            return;
        }
        auto st = stack->transac->create_server(request, stack->transport->reliable());
        if (st) dialog->on_request(request, st);
        return;
    }
    tsip_dialog_type_t type;
    // Without a To tag the method decides. SUBSCRIBE and NOTIFY share a type here but part again
    // below, where SUBSCRIBE gets a subscription dialog and NOTIFY a one-shot one. BYE has no
    // meaning outside a dialog and gets 481.
    switch (request->request_type) {
    case tsip_MESSAGE:
        type = tsip_dialog_message;
        break;
    case tsip_OPTIONS:
        type = tsip_dialog_options;
        break;
    case tsip_INFO:
        type = tsip_dialog_info;
        break;
    case tsip_PUBLISH:
        type = tsip_dialog_publish;
        break;
    case tsip_SUBSCRIBE:
    case tsip_NOTIFY:
        type = tsip_dialog_subscribe;
        break;
    case tsip_INVITE:
        type = tsip_dialog_invite;
        break;
    case tsip_REGISTER:
        respond_stateless(stack, request, 405, "Method Not Allowed", kAllow);
        return;
    case tsip_BYE:
    case tsip_CANCEL:
        respond_stateless(stack, request, 481, "Call/Transaction Does Not Exist");
        return;
    default:
        respond_stateless(stack, request, 501, "Not Implemented", kAllow);
        return;
    }
    // This local reference keeps the session alive until its dialog has handled the first request,
    // as the application holds none yet.
    tsip_ref<tsip_ssession_t> ss(tsip_stack_internal::session_create(stack, true));
    if (!ss) return;
    std::shared_ptr<tsip_dialog> dialog;
    if (type == tsip_dialog_subscribe && request->request_type == tsip_SUBSCRIBE)
        dialog = tsip_dialog_subscribe_create(ss.get());
    else if (type == tsip_dialog_invite)
        dialog = tsip_dialog_invite_create(ss.get());
    else
        dialog = tsip_dialog_oneshot_create(ss.get(), type);
    {
        std::lock_guard<std::mutex> lock(ss->mutex);
        ss->dialog = dialog;
    }
    auto st = stack->transac->create_server(request, stack->transport->reliable());
    if (st) dialog->on_request(request, st);
}

// A 2xx to an INVITE that no transaction waits for: the peer answered late (after a proxy's error, or
// after the call ended here). Its dialog acknowledges it; one this side no longer has (or another
// fork's) is acknowledged and ended with a BYE, or the peer would keep a call nobody is in.
void on_stray_invite_2xx(tsip_stack_t* stack, const tsip_message_t* response) {
    if (response->status_code < 200 || response->status_code >= 300 ||
        tsip_message_get_cseq_method(response) != "INVITE" || !response->Call_ID)
        return;
    std::shared_ptr<tsip_dialog> dialog;
    {
        std::lock_guard<std::mutex> lock(stack->dialogs_mutex);
        // This side sent the INVITE, so its tag is in From here, where requests from the peer
        // carry it in To.
        auto it = stack->dialogs.find(response->Call_ID->value + "|" + tsip_message_get_from_tag(response));
        if (it != stack->dialogs.end()) dialog = it->second;
    }
    if (dialog && tsip_dialog_invite_take_late_2xx(dialog, response)) return;
    tsip_dialog_invite_end_late_2xx(stack, response);
}

void on_message(tsip_stack_t* stack, tsip_message_t* message) {
    // Not before the start has published the contact address that answers and dialogs use.
    const bool winding_down = !stack->started && stack->winding_down;
    if ((!stack->started && !winding_down) || !stack->transac) return;
    // Transactions come first. A response they do not take matters only as a late 2xx to an
    // INVITE; a request they do not take goes on to on_request.
    if (stack->transac->handle_incoming(message)) return;
    if (message->type == tsip_response) {
        on_stray_invite_2xx(stack, message);
        return;
    }
    // Winding down, only the dialogs that are ending hear more (a subscription's last NOTIFY).
    if (winding_down && tsip_message_get_to_tag(message).empty()) return;
    if (message->type == tsip_request) on_request(stack, message);
}

// Returns the first registration in key order, or null. The copied shared_ptr outlives the lock,
// so callers use the dialog without holding dialogs_mutex, which a dialog needs to add or remove
// itself.
std::shared_ptr<tsip_dialog> registration(tsip_stack_t* stack) {
    std::lock_guard<std::mutex> lock(stack->dialogs_mutex);
    for (auto& [key, d] : stack->dialogs)
        if (d->type() == tsip_dialog_register) return d;
    return nullptr;
}

void on_stream_error(tsip_stack_t* stack) {
    if (auto reg = registration(stack)) reg->on_transport_error();
}

// A connection to the outbound proxy ended: the registration that rode on it is gone with it.
void on_stream_lost(tsip_stack_t* stack, const std::string& ip, tnet_port_t port) {
    // Address and port must both match, so the end of some other peer's connection leaves the
    // registration alone. started is tested first because proxy is filled in during the start.
    if (!stack->started || ip != stack->proxy.ip || port != stack->proxy.port) return;
    if (auto reg = registration(stack)) reg->on_connection_lost();
}

void on_stream_send_failed(tsip_stack_t* stack) {
    if (auto reg = registration(stack)) reg->on_stream_send_failed();
}

} // namespace

// Sent in Allow with the 405 and 501 answers above. It leaves REGISTER out, in step with
// on_request, which refuses that method; a change to one needs the other.
const char* const TSIP_ALLOW_METHODS =
    "INVITE,ACK,CANCEL,BYE,PRACK,UPDATE,MESSAGE,OPTIONS,INFO,SUBSCRIBE,NOTIFY,PUBLISH";

// Queues the event, so the caller does not run application code itself. The event is dropped once
// the queue is closed, or before a first start. after runs on the event thread when the callback
// has returned, and also when no callback was set.
void tsip_stack_internal::signal(tsip_stack_t* stack, tsip_ssession_t* ss, tsip_event_type_t type,
                                 int subtype, short code, const std::string& phrase,
                                 const tsip_message_t* message, std::function<void()> after) {
    if (!stack) return;
    tsip_ref<tsip_event_t> e(tsip_event_create_internal(stack, ss, type, subtype, code, phrase, message));
    if (!e) return;
    std::lock_guard<std::mutex> lock(stack->events_mutex);
    if (stack->events_closed || (!stack->events_thread.joinable() && !stack->events_stop)) return;
    // The stack is captured as a bare pointer: a counted one, sitting in the stack's own queue,
    // would keep the stack alive.
    stack->events.push_back([stack, e, after] {
        if (stack->callback) stack->callback(e.get());
        if (after) after();
    });
    stack->events_cv.notify_one();
}

void tsip_stack_internal::add_dialog(tsip_stack_t* stack, const std::string& key,
                                     std::shared_ptr<tsip_dialog> dialog) {
    std::lock_guard<std::mutex> lock(stack->dialogs_mutex);
    stack->dialogs[key] = std::move(dialog);
    stack->dialogs_changed.notify_all();
}

// An unknown key removes nothing. keep is declared before the lock and so destroyed after it,
// which lets a dialog's destructor run with dialogs_mutex free. The notify wakes finish_waiting to
// look at its dialogs' states again.
void tsip_stack_internal::remove_dialog(tsip_stack_t* stack, const std::string& key) {
    std::shared_ptr<tsip_dialog> keep; // released after the lock
    std::lock_guard<std::mutex> lock(stack->dialogs_mutex);
    auto it = stack->dialogs.find(key);
    if (it != stack->dialogs.end()) {
        keep = std::move(it->second);
        stack->dialogs.erase(it);
    }
    stack->dialogs_changed.notify_all();
}

// Applies realm, IMPI and IMPU before the variadic list, so the list can override them. The DNS
// context is made first because a DNS server setting writes into it. If a setting fails, the stack
// is released and the caller gets null.
tsip_stack_handle_t* tsip_stack_create(tsip_stack_callback_f callback, const char* realm_uri,
                                       const char* impi_uri, const char* impu_uri, ...) {
    tnet_startup();
    tsip_stack_t* stack = tsip_object_new<tsip_stack_holder>();
    if (!stack) return nullptr;
    stack->callback = callback;
    stack->dns = tnet_dns_ctx_create();
    int ret = tsip_stack_set(stack, TSIP_STACK_SET_REALM(realm_uri), TSIP_STACK_SET_IMPI(impi_uri),
                             TSIP_STACK_SET_IMPU(impu_uri), TSIP_STACK_SET_NULL());
    if (ret == 0) {
        va_list ap;
        va_start(ap, impu_uri);
        ret = set_2(stack, &ap);
        va_end(ap);
    }
    if (ret != 0) TSK_OBJECT_SAFE_FREE(stack);
    return stack;
}

int tsip_stack_set(tsip_stack_handle_t* self, ...) {
    if (!self) return -1;
    va_list ap;
    va_start(ap, self);
    int ret = set_2(self, &ap);
    va_end(ap);
    return ret;
}

bool tsip_stack_is_started(const tsip_stack_handle_t* self) {
    return self && self->started;
}

const void* tsip_stack_get_userdata(const tsip_stack_handle_t* self) {
    return self ? self->userdata.load() : nullptr;
}

// Prefers preferred_identity over the configured IMPU. The clone is made under settings_mutex, so
// a later tsip_stack_set cannot change the URI under the caller.
tsip_uri_t* tsip_stack_get_preferred_id(tsip_stack_handle_t* self) {
    if (!self) return nullptr;
    std::lock_guard<std::mutex> lock(self->settings_mutex);
    return tsip_uri_clone(self->preferred_identity ? self->preferred_identity.get() : self->impu.get());
}

// Adds a reference, which the caller must release.
struct tnet_dns_ctx_s* tsip_stack_get_dnsctx(tsip_stack_handle_t* self) {
    return self ? (tnet_dns_ctx_t*)tsk_object_ref(TSK_OBJECT(self->dns)) : nullptr;
}

// Gives the contact address that the start published, which the AOR setting can make different
// from the bound one.
int tsip_stack_get_local_ip_n_port(const tsip_stack_handle_t* self, char ip[64], unsigned* port) {
    if (!self || !self->started || !ip || !port) return -1;
    snprintf(ip, 64, "%s", self->contact_ip.c_str());
    *port = self->contact_port;
    return 0;
}

// Needs a started stack and a message with a recorded source address. With the proxy on port 5060,
// a datagram from port 5062 of the same host gives false and a stream message from there gives
// true.
bool tsip_stack_message_from_proxy(const tsip_stack_handle_t* self, const tsip_message_t* message) {
    if (!self || !self->started || !message || !message->remote_addr.ss_family) return false;
    tnet_ip_t ip = {};
    tnet_port_t port = 0;
    if (tnet_get_sockip_n_port((const struct sockaddr*)&message->remote_addr, &ip, &port) != 0) return false;
    // Over a stream the proxy may open a connection of its own, from another port: the connection vouches
    // for its address. A datagram must come from the proxy's port too.
    return strcmp(ip, self->proxy.ip) == 0 &&
           (port == self->proxy.port || TNET_SOCKET_TYPE_IS_STREAM(message->src_net_type));
}

namespace {

// Ends, with run_mutex held, what a stop left waiting for answers: its dialogs, transactions, transport.
void wind_down(tsip_stack_t* self) {
    self->winding_down = false;
    // Copied out so that abort runs with dialogs_mutex free: a dialog leaving the table while it
    // aborts would otherwise lock the mutex a second time.
    std::vector<std::shared_ptr<tsip_dialog>> dialogs;
    {
        std::lock_guard<std::mutex> lock(self->dialogs_mutex);
        for (auto& [key, d] : self->dialogs)
            dialogs.push_back(d);
    }
    for (auto& d : dialogs)
        d->abort();
    if (self->transac) self->transac->cancel_all();
    // The transport is stopped before the transaction layer is destroyed, since its callbacks call
    // into that layer; the timers go last, as the transactions were built on them.
    if (self->transport) self->transport->stop();
    self->transac.reset();
    self->transport.reset();
    self->timers.reset();
}

// Waits (bounded) until the dialogs a stop left waiting have ended, then winds the stack down, unless a
// start came first.
void finish_waiting(tsip_stack_t* self, const std::vector<std::shared_ptr<tsip_dialog>>& waiting,
                    uint64_t generation) {
    {
        std::unique_lock<std::mutex> lock(self->dialogs_mutex);
        self->dialogs_changed.wait_for(lock, std::chrono::milliseconds(kShutdownWaitMs), [&] {
            for (auto& d : waiting)
                if (d->state() != tsip_dialog::state_terminated) return false;
            return true;
        });
    }
    std::lock_guard<std::mutex> run(self->run_mutex);
    // Both checks are needed. If stop 1 waits, a start clears winding_down and stop 2 sets it
    // again with generation 2, then the waiter of stop 1 still holds generation 1 and leaves the
    // newer wait alone.
    if (self->winding_down && self->stop_generation == generation) wind_down(self);
}

} // namespace

int tsip_stack_start(tsip_stack_handle_t* self) {
    if (!self) return -1;
    std::lock_guard<std::mutex> run(self->run_mutex);
    if (self->started) return 0;
    // A stop still waiting for answers in the background is cut short: the new start needs the port.
    if (self->winding_down) wind_down(self);
    uint64_t generation;
    {
        // The new generation sends away a loop that a stop from its own callback left detached and
        // perhaps still running. Events left from the last run are discarded, so the application
        // does not hear of them after the restart.
        std::lock_guard<std::mutex> lock(self->events_mutex);
        self->events_stop = false;
        self->events_closed = false;
        self->events.clear();
        generation = ++self->events_generation;
        self->events_cv.notify_all();
    }
    if (self->events_thread.joinable()) self->events_thread.join();
    self->events_thread = std::thread(events_loop, self, generation);

    // Takes down what was opened and reports the reason as an event. The event is queued before
    // events_stop is set, since the loop empties its queue before it ends; the join then lets the
    // application hear of the failure before -1 is returned.
    auto fail = [&](const std::string& why) {
        TSK_DEBUG_ERROR("Failed to start the SIP stack: %s", why.c_str());
        if (self->transport) self->transport->stop();
        self->transport.reset();
        self->transac.reset();
        tsip_stack_internal::signal(self, nullptr, tsip_event_stack, 0, tsip_event_code_stack_failed_to_start,
                                    why, nullptr);
        {
            std::lock_guard<std::mutex> lock(self->events_mutex);
            self->events_stop = true;
            self->events_cv.notify_one();
        }
        if (std::this_thread::get_id() != self->events_thread_id.load()) self->events_thread.join();
        return -1;
    };

    std::string local_ip, proxy_host, tls_ca, tls_pbk, tls_pvk;
    unsigned local_port, proxy_port;
    tnet_socket_type_t type;
    bool naptr;
    {
        // Copies what the start needs, so that opening the transport and resolving the proxy run
        // without settings_mutex. With no proxy host set, the realm's host is used.
        std::lock_guard<std::mutex> lock(self->settings_mutex);
        if (!self->realm) return fail("no realm");
        if (!self->impu) return fail("no public identity (IMPU)");
        type = tsip_transport_type_from_names(self->proxy_transport.c_str(), self->proxy_ipversion.c_str());
        proxy_host = self->proxy_host.empty() ? self->realm->host : self->proxy_host;
        proxy_port = self->proxy_port;
        local_ip = self->local_ip;
        local_port = self->local_port;
        tls_ca = self->tls_ca;
        tls_pbk = self->tls_pbk;
        tls_pvk = self->tls_pvk;
        naptr = self->naptr_discovery;
    }
    tsip_stack_t* stack = self;
    // The transaction layer is ready before the transport can deliver anything to it.
    self->timers = self->clock ? self->clock : tsip_timers_global();
    // Requests go out with the stack's proxy as destination, read at the time of sending because
    // it is resolved further down; responses are sent without one. While there is no transport a
    // send fails with -ENOTCONN.
    self->transac = std::make_unique<tsip_transac_layer>(
        self->timers, [stack](const tsip_message_t* m, tnet_fd_t* connection) {
            if (!stack->transport) return -ENOTCONN;
            return m->type == tsip_request ? stack->transport->send_request(m, stack->proxy, connection)
                                           : stack->transport->send_response(m);
        });
    self->transport = std::make_unique<tsip_transport_layer>(tsip_transport_callbacks_t{
        [stack](tsip_message_t* m) { on_message(stack, m); }, [stack](tnet_fd_t) { on_stream_error(stack); },
        [stack] { on_stream_send_failed(stack); },
        [stack](const std::string& ip, tnet_port_t port) { on_stream_lost(stack, ip, port); },
        [stack](tnet_fd_t fd) {
            if (stack->transac) stack->transac->fail_connection(fd);
        }});
    const char* bind_ip = local_ip.empty() ? nullptr : local_ip.c_str();
    if (int ret = self->transport->start(bind_ip, (tnet_port_t)local_port, type, tls_ca, tls_pbk, tls_pvk);
        ret != 0)
        return fail("cannot open the " + std::string(tsip_transport_name(type)) + " transport on " +
                    (bind_ip ? bind_ip : "*") + ":" + std::to_string(local_port) + " (" + strerror(-ret) +
                    ")");
    tsip_destination_t proxy;
    if (self->transport->resolve(self->dns, naptr, proxy_host, (tnet_port_t)proxy_port, &proxy) != 0)
        return fail("cannot resolve the proxy " + proxy_host);
    self->proxy = proxy;

    tnet_ip_t best = {};
    // A wildcard address tells a peer nothing it could send to, so the contact then takes the
    // address tnet_getbestsource finds for the proxy, or loopback when it finds none.
    if (!local_ip.empty() && local_ip != "0.0.0.0" && local_ip != "::")
        snprintf(best, sizeof(best), "%s", local_ip.c_str());
    else if (tnet_getbestsource(proxy.ip, proxy.port, type, &best) != 0)
        snprintf(best, sizeof(best), "%s", "127.0.0.1");
    self->contact_ip = best;
    self->contact_port = self->transport->local_port();
    {
        // Address and port are overridden separately: with an AOR port of 40000 and no AOR
        // address, the contact keeps the address found above and announces port 40000.
        std::lock_guard<std::mutex> lock(self->settings_mutex);
        if (!self->aor_ip.empty()) self->contact_ip = self->aor_ip;
        if (self->aor_port) self->contact_port = (tnet_port_t)self->aor_port;
    }
    // Set once proxy and contact are in place: on_message and the address getter take started as
    // the sign that those fields can be read.
    self->started = true;
    TSK_DEBUG_INFO("SIP stack started on %s:%u over %s, proxy %s:%u", self->contact_ip.c_str(),
                   self->contact_port, tsip_transport_name(type), proxy.ip, proxy.port);
    tsip_stack_internal::signal(self, nullptr, tsip_event_stack, 0, tsip_event_code_stack_started,
                                "Stack started", nullptr);
    return 0;
}

// Works in two stages: under run_mutex it shuts the dialogs down and closes the event queue, then,
// with the mutex free, it joins the event thread and sees to the waiting dialogs. A stack that is
// not started returns 0, also while an earlier stop still waits.
int tsip_stack_stop(tsip_stack_handle_t* self) {
    if (!self) return -1;
    std::thread events_thread; // joined once the lock is given up: a callback may be stopping us too
    std::vector<std::shared_ptr<tsip_dialog>> waiting;
    std::vector<tsip_ref<tsip_ssession_t>> sessions; // of the waiting dialogs
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> run(self->run_mutex);
        if (!self->started) return 0;
        // What must be ended on the wire (registrations, subscriptions) is ended now: the requests leave
        // before the stop returns, and their answers are awaited in the background.
        // Each with its session, taken while the dialog is in the table (so before it can end and let its
        // session go): a dialog reaches its stack through its session, also as it goes.
        std::vector<std::shared_ptr<tsip_dialog>> dialogs;
        std::vector<tsip_ref<tsip_ssession_t>> dialog_sessions;
        {
            std::lock_guard<std::mutex> lock(self->dialogs_mutex);
            for (auto& [key, d] : self->dialogs) {
                dialogs.push_back(d);
                // A session already being destroyed yields null, which is stored all the same to
                // keep dialog_sessions and dialogs at matching indexes.
                dialog_sessions.emplace_back(
                    (tsip_ssession_t*)tsk_object_ref_if_alive(TSK_OBJECT(d->session())));
            }
        }
        for (size_t i = 0; i < dialogs.size(); ++i)
            if (dialogs[i]->on_shutdown()) {
                waiting.push_back(dialogs[i]);
                sessions.push_back(std::move(dialog_sessions[i]));
            }
        dialog_sessions.clear();
        // Nothing new may start; whatever does not wait ends here, without a word on the wire.
        self->started = false;
        self->winding_down = !waiting.empty();
        generation = ++self->stop_generation;
        // The table is read a second time now that started is cleared, so a dialog added since the
        // first pass is ended too.
        dialogs.clear();
        {
            std::lock_guard<std::mutex> lock(self->dialogs_mutex);
            for (auto& [key, d] : self->dialogs)
                dialogs.push_back(d);
        }
        for (auto& d : dialogs)
            if (std::find(waiting.begin(), waiting.end(), d) == waiting.end()) d->abort();
        // Must come before events_closed is set below, or signal would drop what these dialogs
        // announce.
        for (auto& d : waiting)
            d->announce_stopped();
        // With dialogs waiting, transactions and transport stay up to carry the answers, and
        // wind_down ends them later.
        if (waiting.empty()) {
            self->transac->cancel_all();
            self->transport->stop();
        }
        tsip_stack_internal::signal(self, nullptr, tsip_event_stack, 0, tsip_event_code_stack_stopped,
                                    "Stack stopped", nullptr);
        {
            // events_closed makes signal refuse new events, while events_stop lets the loop finish
            // those already queued, the stopped event included, and then end.
            std::lock_guard<std::mutex> lock(self->events_mutex);
            self->events_closed = true;
            self->events_stop = true;
            self->events_cv.notify_one();
        }
        if (std::this_thread::get_id() == self->events_thread_id.load()) {
            self->events_thread.detach(); // called from a callback: the loop ends when it returns
        } else {
            events_thread = std::move(self->events_thread);
        }
        if (waiting.empty()) {
            self->transac.reset();
            self->transport.reset();
            self->timers.reset();
        }
    }
    if (events_thread.joinable()) events_thread.join();
    if (waiting.empty()) return 0;
    TSK_DEBUG_INFO("SIP stack stopping: waiting up to %d ms for the answers to %zu requests", kShutdownWaitMs,
                   waiting.size());
    // The caller is not held while a registrar or a notifier takes its time: the answers are awaited on a
    // thread of the stop's own. A stack already on its way out (released without a stop) waits here.
    if (!tsk_object_ref_if_alive(TSK_OBJECT(self))) {
        finish_waiting(self, waiting, generation);
        // Locals are destroyed in reverse order of declaration, which would let sessions go before
        // waiting; clearing by hand turns that round.
        waiting.clear(); // before their sessions
        return 0;
    }
    stack_finishers& finishers = tsip_stack_finishers();
    // Counted before the thread exists, so a process that exits at this point still waits for it.
    finishers.begin();
    // The thread owns the reference taken above, so the stack outlives the wait even if the
    // application releases it meanwhile. Dialogs, sessions and stack are let go in that order, as
    // the dialogs need their sessions and the sessions lead to the stack.
    std::thread([self, waiting = std::move(waiting), sessions = std::move(sessions), generation,
                 &finishers]() mutable {
        finish_waiting(self, waiting, generation);
        waiting.clear();
        sessions.clear();
        tsk_object_unref(TSK_OBJECT(self));
        // Comes last, since the process may go on with its exit as soon as the count reaches zero.
        finishers.end();
    }).detach();
    return 0;
}
