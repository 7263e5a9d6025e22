/*
 * Common ground of the SIP dialogs: it builds requests from stack, session and action settings,
 * sends them in client transactions, answers through the server transaction and ends the dialog
 * with one event. A request goes from build_request to send_request; its answer returns through
 * handlers that take the dialog's mutex, try a 401 or 407 again with credentials, and hand the
 * rest to on_response. The Call-ID, the tags and the CSeq counter live in the dialog and carry
 * over from request to request. Timers and transactions hold the dialog weakly, so a pending one
 * does not keep it alive.
 */
#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_token.h"
#include "kit/sip/tsip_bbqcomp.h"
#include "kit/sip/tsip_stack_p.h"
#include "kit/sip/tsip_text_p.h"

// Gives two hex digits per random byte, high half first: the byte 0x3f becomes "3f", so 12 bytes
// make 24 characters and 0 bytes an empty string.
std::string tsip_random_token(size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    tsk_random_bytes(raw.data(), raw.size());
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : raw) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

tsip_dialog::tsip_dialog(tsip_ssession_t* ss, tsip_dialog_type_t type) : ss_(ss), type_(type) {}

tsip_dialog::~tsip_dialog() = default;

// An atomic read, so the state can be asked without taking the dialog's mutex.
tsip_dialog::state_t tsip_dialog::state() const {
    return state_.load();
}

void tsip_dialog::set_state(state_t state) {
    // A dialog that starts again (a new registration on the same session) will end again.
    if ((state_ == state_initial || state_ == state_terminated) && state != state_terminated)
        end_signaled_ = false;
    state_ = state;
}

void tsip_dialog::signal(tsip_event_type_t type, int subtype, short code, const std::string& phrase,
                         const tsip_message_t* msg) {
    tsip_stack_internal::signal(stack(), ss_, type, subtype, code, phrase, msg);
}

void tsip_dialog::signal_dialog(short code, const std::string& phrase, const tsip_message_t* msg) {
    signal(tsip_event_dialog, 0, code, phrase, msg);
}

// Files the dialog under "call_id|local_tag", making whichever of the two is still empty. Calling
// it again with both unchanged does nothing; after a change the old entry goes before the new one
// is added. It needs a dialog already owned by a shared_ptr, so it cannot run from a constructor.
void tsip_dialog::register_key() {
    if (call_id.empty()) call_id = tsip_random_token(12);
    if (local_tag.empty()) local_tag = tsip_random_token(6);
    std::string key = call_id + "|" + local_tag;
    if (key == key_) return;
    if (!key_.empty()) tsip_stack_internal::remove_dialog(stack(), key_);
    key_ = key;
    tsip_stack_internal::add_dialog(stack(), key_, shared_from_this());
}

// Ends the dialog once: the state is set first, so a nested or later call returns at the top. The
// end event is raised only if announce_stopped has not raised it already.
void tsip_dialog::terminate(const std::string& phrase, const tsip_message_t* msg) {
    if (state_ == state_terminated) return;
    set_state(state_terminated);
    // Handlers are taken off before the transaction is let go, so an answer still on its way no
    // longer reaches this dialog.
    if (client_) client_->set_user({});
    client_.reset();
    server_.reset();
    server_request_.reset();
    if (!end_signaled_.exchange(true)) signal_dialog(tsip_event_code_dialog_terminated, phrase, msg);
    if (!key_.empty()) {
        tsip_stack_internal::remove_dialog(stack(), key_);
        key_.clear();
    }
    hold_.reset(); // the session may go now; the caller keeps this dialog for the rest of its call
}

// Raises the end event ahead of the real end and leaves the state alone. The flag set here keeps a
// following terminate from raising it a second time.
void tsip_dialog::announce_stopped() {
    auto self = shared_from_this();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (state_ != state_terminated && !end_signaled_.exchange(true))
        signal_dialog(tsip_event_code_dialog_terminated, "Stack stopped");
}

void tsip_dialog::abort() {
    // Declared before the lock on purpose: locals are destroyed in reverse, so the mutex is
    // released before what may be the last reference to the dialog goes.
    auto self = shared_from_this();
    // The mutex is recursive because overrides call this while they already hold it.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (client_) client_->cancel();
    terminate("Stack stopped", nullptr);
}

// Runs fn after ms milliseconds under the dialog's mutex, or not at all if the dialog is gone by
// then. Returns 0 when the stack has no timers; cancel_timer takes 0 to mean that nothing is
// pending.
uint64_t tsip_dialog::schedule(uint64_t ms, std::function<void(tsip_dialog*)> fn) {
    auto timers = stack()->timers;
    if (!timers) return 0;
    timers_ = timers;
    std::weak_ptr<tsip_dialog> weak = weak_from_this();
    return timers->schedule(ms, [weak, fn] {
        if (auto self = weak.lock()) {
            std::lock_guard<std::recursive_mutex> lock(self->mutex_);
            fn(self.get());
        }
    });
}

void tsip_dialog::cancel_timer(uint64_t& id) {
    if (id)
        if (auto timers = timers_.lock()) timers->cancel(id);
    // The caller's variable is cleared through the reference, so cancelling twice is harmless and
    // a test such as "if (ice_timer_)" stays true to what is pending.
    id = 0;
}

static void add_named_header(tsip_message_t* msg, const std::string& name, const std::string& value) {
    if (tsip_message_add_header_2(msg, name.c_str(), value.c_str()) != 0) {
        // Keep what the application asked for even when it does not parse as that header's grammar.
        tsip_ref<tsip_header_t> raw(tsip_header_Dummy_create(name.c_str(), value.c_str()));
        if (raw) tsip_message_add_header(msg, raw.get());
    }
}

// Builds a complete request but does not send it. Headers go in from general to specific: user
// agent, stack, session, then action. Returns an empty reference when the request cannot be
// created, which callers check.
tsip_ref<tsip_message_t> tsip_dialog::build_request(const char* method, const tsip_action_t* action,
                                                    bool with_contact) {
    tsip_stack_t* st = stack();
    std::vector<std::pair<std::string, std::string>> stack_headers, session_headers;
    std::vector<tsip_param_t> caps;
    tsip_ref<tsip_uri_t> impu, realm;
    std::string user_agent;
    {
        // The settings are copied under their own lock, which is released before the session's is
        // taken, so the two are not held together here.
        std::lock_guard<std::mutex> lock(st->settings_mutex);
        stack_headers = st->headers;
        impu = tsip_ref<tsip_uri_t>::share(st->impu.get());
        realm = tsip_ref<tsip_uri_t>::share(st->realm.get());
        user_agent = st->user_agent;
    }
    {
        std::lock_guard<std::mutex> lock(ss_->mutex);
        session_headers = ss_->headers;
        caps = ss_->caps;
        // Filled only while empty: the identities chosen for the first request stay for the
        // dialog's life, even if the session's from or to changes later.
        if (!local_uri) local_uri = ss_->from ? ss_->from : impu;
        if (!remote_uri) remote_uri = ss_->to ? ss_->to : local_uri;
    }
    if (call_id.empty()) call_id = tsip_random_token(12);
    if (local_tag.empty()) local_tag = tsip_random_token(6);

    // Without a remote party the request goes to the realm, from and to the user's own identity.
    const tsip_uri_t* request_uri =
        remote_target ? remote_target.get() : (ss_->to ? remote_uri.get() : realm.get());
    tsip_ref<tsip_message_t> msg(tsip_request_create(method, request_uri));
    if (!msg) return msg;
    const std::string transport = tsip_transport_name(st->transport->type());
    msg->firstVia.reset(tsip_header_Via_create(transport.c_str(), st->contact_ip.c_str(), st->contact_port,
                                               tsip_transac_new_branch().c_str()));
    tsip_params_set(&msg->firstVia->params, "rport", nullptr);
    msg->From.reset(
        tsip_header_NameAddr_create(tsip_htype_From, local_uri->display_name.c_str(), local_uri.get()));
    tsip_params_set(&msg->From->params, "tag", local_tag.c_str());
    msg->To.reset(
        tsip_header_NameAddr_create(tsip_htype_To, remote_uri->display_name.c_str(), remote_uri.get()));
    if (!remote_tag.empty()) tsip_params_set(&msg->To->params, "tag", remote_tag.c_str());
    msg->Call_ID.reset(tsip_header_Value_create(tsip_htype_Call_ID, call_id.c_str()));
    // Every build uses up a CSeq number. Callers that build an ACK, or a message only to borrow
    // its Contact, take it back with --local_cseq: from 5, the build raises it to 6 and the caller
    // returns it to 5.
    msg->CSeq.reset(tsip_header_CSeq_create(++local_cseq, method));
    tsip_message_add_header(
        msg.get(), tsip_ref<tsip_header_t>(tsip_header_Int_create(tsip_htype_Max_Forwards, 70)).get());
    for (const auto& r : route_set) {
        if (r->type != tsip_htype_Record_Route) {
            tsip_message_add_header(msg.get(), r.get());
            continue;
        }
        // The route set is learnt from Record-Route headers; requests carry it as Route headers.
        const auto* rr = static_cast<const tsip_header_NameAddr_t*>(r.get());
        tsip_ref<tsip_header_t> route(
            tsip_header_NameAddr_create(tsip_htype_Route, rr->display_name.c_str(), rr->uri.get()));
        if (!route) continue;
        // The new header was made from display name and URI alone, so the parameters are carried
        // over separately.
        route->params = rr->params;
        tsip_message_add_header(msg.get(), route.get());
    }
    if (with_contact) {
        tsip_ref<tsip_uri_t> contact(tsip_uri_create(uri_sip));
        contact->user_name = impu ? impu->user_name : "";
        contact->host = st->contact_ip;
        contact->host_type = strchr(st->contact_ip.c_str(), ':') ? host_ipv6 : host_ipv4;
        contact->port = st->contact_port;
        // Over a datagram transport the Contact names no transport; otherwise the name is added in
        // lower case, TCP as "transport=tcp".
        if (!TNET_SOCKET_TYPE_IS_DGRAM(st->transport->type())) {
            std::string t = transport;
            for (auto& c : t)
                c = (char)tolower((unsigned char)c);
            tsip_params_set(&contact->params, "transport", t.c_str());
        }
        msg->Contact.reset(tsip_header_NameAddr_create(tsip_htype_Contact, nullptr, contact.get()));
        for (const auto& c : caps)
            msg->Contact->params.push_back(c);
    }
    if (!user_agent.empty()) add_named_header(msg.get(), "User-Agent", user_agent);
    for (const auto& h : stack_headers)
        add_named_header(msg.get(), h.first, h.second);
    for (const auto& h : session_headers)
        add_named_header(msg.get(), h.first, h.second);
    if (action) {
        // The removal runs before each header is added, so if an action lists one name twice, the
        // last value stays. Content-Type and Expires are fields of their own in the message and
        // are reset there.
        for (const auto& h : action->headers) {
            // An action's header replaces the session's header of the same name.
            if (tsip_header_type_from_name(h.first) == tsip_htype_Content_Type)
                msg->Content_Type.reset();
            else if (tsip_header_type_from_name(h.first) == tsip_htype_Expires)
                msg->Expires.reset();
            else
                tsip_message_remove_headers(msg.get(), h.first.c_str());
            add_named_header(msg.get(), h.first, h.second);
        }
        if (action->has_payload) msg->content = action->payload;
    }
    {
        std::lock_guard<std::mutex> lock(ss_->mutex);
        msg->sigcomp_id = ss_->sigcomp_id;
    }
    tsip_bbqcomp_add_markers(msg.get(), TNET_SOCKET_TYPE_IS_DGRAM(st->transport->type()));
    return msg;
}

// Returns -2 when the stack is not started, -1 when no transaction can be made, else the result of
// starting it. With make_user the caller supplies the handlers and must deal with challenges and
// clear client_ itself, as the INVITE dialog does.
int tsip_dialog::send_request(
    tsip_ref<tsip_message_t> request, bool retry,
    const std::function<tsip_transac_user(std::weak_ptr<tsip_transac>)>& make_user) {
    tsip_stack_t* st = stack();
    if (!st->started || !st->transac) return -2;
    std::string impi, password;
    {
        std::lock_guard<std::mutex> lock(st->settings_mutex);
        impi = st->impi.empty() && st->impu ? st->impu->user_name : st->impi;
        password = st->password;
    }
    // A retry skips this, so that it works with what tsip_auth_update has just taken from the
    // challenge.
    if (!retry) tsip_auth_new_request(&auth);
    if (!auth.challenges.empty()) tsip_auth_add_headers(&auth, request.get(), impi, password);
    tsip_bbqcomp_add_markers(request.get(), TNET_SOCKET_TYPE_IS_DGRAM(st->transport->type()));
    // Only one client transaction is current. The old one loses its handlers before it is
    // cancelled, so its end is not taken for a failure of the new request. On a retry it is the
    // transaction whose 401 or 407 is being handled.
    if (client_) {
        client_->set_user({});
        client_->cancel();
    }
    auto t = st->transac->create_client(request.get(), st->transport->reliable());
    if (!t) return -1;
    // Kept so that a challenge can be answered with a clone of exactly this request.
    last_request_ = request;
    client_ = t;
    if (make_user) {
        t->set_user(make_user(t));
        return t->start();
    }
    std::weak_ptr<tsip_dialog> weak = weak_from_this();
    std::weak_ptr<tsip_transac> weak_t = t;
    t->set_user({[weak, weak_t](const tsip_message_t* response) {
                     auto self = weak.lock();
                     if (!self) return;
                     std::lock_guard<std::recursive_mutex> lock(self->mutex_);
                     if (self->client_ != weak_t.lock()) return; // an older request of this dialog
                     // If the retry cannot be sent, the challenge falls through and reaches
                     // on_response as an ordinary final answer.
                     if ((response->status_code == 401 || response->status_code == 407) &&
                         self->retry_with_credentials(response))
                         return;
                     // Cleared before the call below, so that on_response may send the next
                     // request without cancelling this finished one. A provisional answer leaves
                     // it in place.
                     if (response->status_code >= 200) self->client_.reset();
                     self->on_response(response);
                 },
                 [weak, weak_t](bool timeout) {
                     auto self = weak.lock();
                     if (!self) return;
                     std::lock_guard<std::recursive_mutex> lock(self->mutex_);
                     if (self->client_ != weak_t.lock()) return;
                     self->client_.reset();
                     self->on_request_failed(timeout);
                 },
                 {}});
    // Started outside the dialog's lock would let the answer overtake us; the transaction reports through
    // deferred calls, so holding the lock here is safe.
    return t->start();
}

// Returns true only when the new request was started. False means no request to repeat, a
// challenge tsip_auth_update did not accept, or a failed send; the caller then passes the response
// on.
bool tsip_dialog::retry_with_credentials(const tsip_message_t* response) {
    if (!last_request_ || !tsip_auth_update(&auth, response)) return false;
    // The same request again, with a new branch and CSeq.
    tsip_ref<tsip_message_t> again(tsip_message_clone(last_request_.get()));
    if (!again) return false;
    again->firstVia.reset(tsip_header_Via_create(
        last_request_->firstVia->transport.c_str(), last_request_->firstVia->host.c_str(),
        last_request_->firstVia->port, tsip_transac_new_branch().c_str()));
    tsip_params_set(&again->firstVia->params, "rport", nullptr);
    // Call-ID and tags come with the clone; only the number moves on, 5 becoming 6, since a
    // request with credentials is a new transaction of the same dialog.
    again->CSeq.reset(tsip_header_CSeq_create(++local_cseq, last_request_->method.c_str()));
    return send_request(again, true) == 0;
}

// Answers the pending request, or the one given, always through server_; returns -3 when there is
// none. An action's line code overrides the code passed in: a call refused for failed ICE checks
// asks for 603 with line code 488, and 488 goes out.
int tsip_dialog::respond(short code, const char* phrase, const tsip_action_t* action,
                         const tsip_message_t* request) {
    // A copy of its own, because a final code clears server_ below while the transaction is still
    // needed to send.
    std::shared_ptr<tsip_transac> st = server_;
    const tsip_message_t* req = request ? request : server_request_.get();
    if (!st || !req) return -3;
    if (action && action->line_code) {
        code = action->line_code;
        phrase = action->line_phrase.c_str();
    }
    tsip_ref<tsip_message_t> response(tsip_response_create(req, code, phrase));
    if (!response) return -1;
    // A 100 goes out without our tag; later answers carry it, which is how the peer learns our
    // side of the dialog.
    if (code > 100) tsip_params_set(&response->To->params, "tag", local_tag.c_str());
    if (action) {
        for (const auto& h : action->headers)
            add_named_header(response.get(), h.first, h.second);
        if (action->has_payload) response->content = action->payload;
    }
    // What we handle, whoever answers: the OPTIONS answer and a 405 list every method (RFC 3261 11.2, 8.2.1).
    if (((code / 100 == 2 && req->request_type == tsip_OPTIONS) || code == 405) &&
        !tsip_message_get_header(response.get(), tsip_htype_Allow))
        tsip_message_add_header_2(response.get(), "Allow", TSIP_ALLOW_METHODS);
    // A final answer closes the exchange: after 180 a 200 can still follow, but another call after
    // the 200 gets -3. The response is built by now, so req is no longer needed when
    // server_request_ goes.
    if (code >= 200) {
        server_.reset();
        server_request_.reset();
    }
    return st->respond(response.get());
}

// The default for dialog kinds that do not override it. The request is stored only for the length
// of respond, since 405 is final and clears both members again.
void tsip_dialog::on_request(const tsip_message_t* request, std::shared_ptr<tsip_transac> transac) {
    // Requests that a dialog kind does not expect are refused.
    server_ = transac;
    server_request_ = tsip_ref<tsip_message_t>::share(const_cast<tsip_message_t*>(request));
    respond(405, "Method Not Allowed", nullptr);
}
