/*
 * Runs SIP transactions as state machines driven by received messages, timers and calls from their
 * user. The layer maps a text key to each live transaction and computes the same key for an
 * incoming message to find its target. A transaction changes state under its own lock, queues user
 * callbacks in a local list and runs them after unlocking. Locks are taken in the order
 * transaction, then layer, so the layer copies pointers out of its map before calling a
 * transaction. The user should be set before start() or respond(), since events without a callback
 * are dropped.
 */
#include "kit/sip/tsip_transac.h"

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_token.h"

namespace {

const char kMagicCookie[] = "z9hG4bK";

// Normalises host and port so that equal senders give equal keys: Example.COM without a port and
// example.com with port 5060 both become example.com:5060.
std::string sent_by(const tsip_header_Via_t* via) {
    if (!via) return std::string();
    std::string s = via->host;
    for (auto& c : s)
        c = (char)tolower((unsigned char)c);
    s += ":" + std::to_string(via->port ? via->port : 5060);
    return s;
}

// Tells whether a message's direction suits the transaction: clients take responses, servers take
// requests. Keys normally separate the two by prefix, but a message without CSeq has an empty key,
// which carries none.
bool is_response_ok_for(tsip_transac_type_t type, bool request) {
    bool client = type == tsip_transac_type_ict || type == tsip_transac_type_nict;
    return client ? !request : request;
}

} // namespace

// Twelve random bytes become 24 hex digits, high half first (0xa5 gives a5), so with the
// 7-character cookie a branch is 31 characters long.
std::string tsip_transac_new_branch() {
    unsigned char bytes[12];
    tsk_random_bytes(bytes, sizeof(bytes));
    static const char hex[] = "0123456789abcdef";
    std::string branch = kMagicCookie;
    for (unsigned char b : bytes) {
        branch.push_back(hex[b >> 4]);
        branch.push_back(hex[b & 15]);
    }
    return branch;
}

// The S or C prefix keeps a server and a client transaction apart even when they share a branch,
// as when the stack sends a request to itself. The method is part of the key, so a CANCEL that
// reuses the INVITE's branch gets its own transaction. Without a CSeq the key is empty.
std::string tsip_transac_key(const tsip_message_t* message, bool server) {
    if (!message || !message->CSeq) return std::string();
    const std::string& branch = tsip_message_get_branch(message);
    std::string method = message->CSeq->method;
    if (server) {
        // The ACK of a failure response must find the INVITE transaction it confirms, so it is
        // keyed as INVITE.
        if (message->request_type == tsip_ACK) method = "INVITE";
        if (branch.compare(0, sizeof(kMagicCookie) - 1, kMagicCookie) == 0)
            return "S|" + branch + "|" + sent_by(message->firstVia.get()) + "|" + method;
        // RFC 2543 peers: match on the request's identity instead of a branch.
        std::string uri;
        tsip_uri_serialize(message->uri.get(), false, false, &uri);
        std::string via;
        if (message->firstVia && message->firstVia->tostring)
            message->firstVia->tostring(message->firstVia.get(), &via);
        return "S2543|" + uri + "|" + tsip_message_get_from_tag(message) + "|" +
               (message->Call_ID ? message->Call_ID->value : "") + "|" + std::to_string(message->CSeq->seq) +
               "|" + via + "|" + method;
    }
    return "C|" + branch + "|" + method;
}

// ---------------------------------------------------------------------------------------------------------
// Transaction

tsip_transac::tsip_transac(tsip_transac_layer* layer, tsip_transac_type_t type, bool reliable,
                           const tsip_message_t* request)
    : layer_(layer), type_(type), reliable_(reliable),
      request_(tsip_ref<tsip_message_t>::share(const_cast<tsip_message_t*>(request))),
      branch_(tsip_message_get_branch(request)) {
    // An INVITE server starts in Proceeding, the others in the state before any provisional
    // response. key_ is still empty here; the layer fills it in before putting the transaction in
    // its map.
    switch (type) {
    case tsip_transac_type_ict:
        state_ = tsip_transac_state_calling;
        break;
    case tsip_transac_type_nict:
    case tsip_transac_type_nist:
        state_ = tsip_transac_state_trying;
        break;
    case tsip_transac_type_ist:
        state_ = tsip_transac_state_proceeding;
        break;
    }
}

tsip_transac_state_t tsip_transac::state() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return state_;
}

void tsip_transac::set_user(tsip_transac_user user) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    user_ = std::move(user);
}

// Runs the queued callbacks in order and must be called without the lock, so that they may call
// back into the transaction. Clearing the list drops the references they captured, among them the
// one terminate() adds to keep the transaction alive.
void tsip_transac::run(deferred_t& out) {
    for (auto& f : out)
        f();
    out.clear();
}

// Replaces a running timer of the same name. The callback holds a weak pointer, so a pending timer
// does not keep the transaction alive. Callers hold the lock, so a timer that fires at once waits
// in on_timer() until its id is recorded.
void tsip_transac::arm(char name, uint64_t ms) {
    disarm(name);
    std::weak_ptr<tsip_transac> weak = weak_from_this();
    uint64_t id = layer_->timers().schedule(ms, [weak, name] {
        if (auto self = weak.lock()) self->on_timer(name);
    });
    if (id) timers_[name] = id;
}

void tsip_transac::disarm(char name) {
    auto it = timers_.find(name);
    if (it == timers_.end()) return;
    layer_->timers().cancel(it->second);
    timers_.erase(it);
}

// Called with the lock held; a second call does nothing. A caller with something to report must
// queue it first, because user_ is emptied here and later reports would find no callback.
void tsip_transac::terminate(deferred_t* out) {
    if (state_ == tsip_transac_state_terminated) return;
    state_ = tsip_transac_state_terminated;
    for (auto& [name, id] : timers_)
        layer_->timers().cancel(id);
    timers_.clear();
    // The transaction leaves the layer now, under its lock: once its user hears of the end, the stack may
    // drop the layer, so nothing that runs after the lock may touch it. The layer's lock is never held
    // while a transaction's is taken. The caller's reference is kept until the lock is released.
    auto self = shared_from_this();
    layer_->remove(key_);
    // This empty function exists for its capture: it holds the transaction until the list is
    // cleared, after the mutex has been released. Without it the map's reference could be the last
    // one, and the mutex would be destroyed while locked.
    out->push_back([self] {});
    if (user_.on_terminated) out->push_back(user_.on_terminated);
    user_ = {};
}

// Queues a copy of the callback, so the report survives the terminate() that follows it and clears
// user_.
void tsip_transac::report_error(bool timeout, deferred_t* out) {
    if (user_.on_error) {
        auto f = user_.on_error;
        out->push_back([f, timeout] { f(timeout); });
    }
}

int tsip_transac::start() {
    deferred_t out;
    int ret;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (type_ != tsip_transac_type_ict && type_ != tsip_transac_type_nict) return -1;
        // Sent under the lock, so a response arriving on another thread is handled only after the
        // timers are armed. The descriptor stored in connection_ is what on_connection_closed()
        // later compares.
        ret = layer_->send(request_.get(), &connection_);
        if (ret != 0) {
            report_error(false, &out);
            terminate(&out);
        } else if (type_ == tsip_transac_type_ict) {
            // A stream delivers by itself, so retransmission timers A and E run only on unreliable
            // transports. B and F apply to both and give up after 64 * 500 = 32000 ms.
            if (!reliable_) arm('A', interval_a_e_g_);
            arm('B', 64 * TSIP_TIMER_T1);
        } else {
            if (!reliable_) arm('E', interval_a_e_g_);
            arm('F', 64 * TSIP_TIMER_T1);
        }
    }
    run(out);
    return ret;
}

void tsip_transac::send_ack(const tsip_message_t* response) {
    // The ACK is built for the first failure response and kept, so retransmitted ones are answered
    // with the same message.
    if (!ack_) {
        tsip_message_t* ack = tsip_request_create("ACK", request_->uri.get());
        if (!ack) return;
        // The request's Via is reused with its branch, so the peer can match the ACK to its INVITE
        // transaction. To comes from the response instead, because that one carries the tag the
        // peer added.
        ack->firstVia = request_->firstVia;
        ack->From = request_->From;
        ack->To = response->To;
        ack->Call_ID = request_->Call_ID;
        ack->CSeq.reset(tsip_header_CSeq_create(request_->CSeq ? request_->CSeq->seq : 1, "ACK"));
        for (const auto& h : request_->headers)
            if (h->type == tsip_htype_Route || h->type == tsip_htype_Max_Forwards) ack->headers.push_back(h);
        ack->remote_addr = request_->remote_addr;
        ack->local_fd = request_->local_fd;
        ack->src_net_type = request_->src_net_type;
        ack_.reset(ack);
    }
    layer_->send(ack_.get());
}

int tsip_transac::respond(const tsip_message_t* response) {
    if (!TSIP_MESSAGE_IS_RESPONSE(response)) return -1;
    deferred_t out;
    int ret = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (type_ != tsip_transac_type_nist && type_ != tsip_transac_type_ist) return -1;
        const short code = response->status_code;
        const bool can_send = state_ == tsip_transac_state_trying || state_ == tsip_transac_state_proceeding;
        // A final response moves the state out of Trying and Proceeding, so a second one is
        // refused with -2 and is not sent.
        if (!can_send) return -2;
        last_response_ = tsip_ref<tsip_message_t>::share(const_cast<tsip_message_t*>(response));
        ret = layer_->send(response);
        if (code < 200) {
            state_ = tsip_transac_state_proceeding;
        } else if (type_ == tsip_transac_type_nist) {
            state_ = tsip_transac_state_completed;
            // Over a stream no retransmitted request is expected, so the transaction ends at once;
            // otherwise timer J keeps it for 32000 ms to answer repeats.
            if (reliable_)
                terminate(&out);
            else
                arm('J', 64 * TSIP_TIMER_T1);
        } else if (code < 300) {
            // No timer G here: this transaction does not repeat a 2xx. It stays until timer L so
            // that retransmitted INVITEs are absorbed rather than taken for new calls.
            state_ = tsip_transac_state_accepted;
            arm('L', 64 * TSIP_TIMER_T1);
        } else {
            state_ = tsip_transac_state_completed;
            if (!reliable_) arm('G', interval_a_e_g_);
            arm('H', 64 * TSIP_TIMER_T1);
        }
        if (ret != 0) {
            report_error(false, &out);
            terminate(&out);
        }
    }
    run(out);
    return ret;
}

void tsip_transac::cancel() {
    deferred_t out;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Emptied before terminate(), which therefore finds no on_terminated to queue.
        user_ = {};
        terminate(&out);
    }
    run(out);
}

void tsip_transac::handle_message(const tsip_message_t* message) {
    deferred_t out;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (state_ == tsip_transac_state_terminated) return;
        // The message is borrowed from the caller, and callbacks run later from the list, so each
        // queued delivery holds its own reference.
        tsip_ref<tsip_message_t> held = tsip_ref<tsip_message_t>::share(const_cast<tsip_message_t*>(message));
        auto deliver = [&] {
            if (user_.on_message) {
                auto f = user_.on_message;
                out.push_back([f, held] { f(held.get()); });
            }
        };
        const short code = message->status_code;
        switch (type_) {
        case tsip_transac_type_nict:
            // Responses that arrive in Completed are repeats of the final answer and are ignored
            // until timer K ends the wait.
            if (state_ == tsip_transac_state_trying || state_ == tsip_transac_state_proceeding) {
                // Timers E and F keep running after a provisional answer, so a non-INVITE request
                // still fails if no final answer comes within 32000 ms of the start.
                if (code < 200) {
                    state_ = tsip_transac_state_proceeding;
                    deliver();
                } else {
                    state_ = tsip_transac_state_completed;
                    disarm('E');
                    disarm('F');
                    deliver();
                    if (reliable_)
                        terminate(&out);
                    else
                        arm('K', TSIP_TIMER_T4);
                }
            }
            break;
        case tsip_transac_type_ict:
            if (state_ == tsip_transac_state_calling || state_ == tsip_transac_state_proceeding) {
                // Any response proves that the INVITE arrived, so its retransmission stops even
                // when the answer is only provisional.
                disarm('A');
                if (code < 200) {
                    // Timer B bounds the wait for a first answer only: a ringing call waits for its
                    // final answer as long as the callee takes.
                    state_ = tsip_transac_state_proceeding;
                    disarm('B');
                    deliver();
                } else if (code < 300) {
                    state_ = tsip_transac_state_accepted;
                    disarm('B');
                    deliver();
                    arm('M', 64 * TSIP_TIMER_T1);
                } else {
                    state_ = tsip_transac_state_completed;
                    disarm('B');
                    send_ack(message);
                    // Delivered before terminate(), which would otherwise have cleared the
                    // callback already.
                    deliver();
                    if (reliable_)
                        terminate(&out);
                    else
                        arm('D', 32000);
                }
            } else if (state_ == tsip_transac_state_accepted && code >= 200 && code < 300) {
                deliver(); // a retransmitted 2xx: the dialog acknowledges it again
            } else if (state_ == tsip_transac_state_completed && code >= 300) {
                send_ack(message);
            }
            break;
        case tsip_transac_type_nist:
            // A retransmitted request gets the last response again.
            if (last_response_ && state_ != tsip_transac_state_trying) layer_->send(last_response_.get());
            break;
        case tsip_transac_type_ist:
            if (message->request_type == tsip_ACK) {
                // The ACK stops the response retransmission and its timeout. Confirmed then lasts
                // 5000 ms on an unreliable transport to absorb repeated ACKs; over a stream there
                // is nothing to wait for.
                if (state_ == tsip_transac_state_completed) {
                    state_ = tsip_transac_state_confirmed;
                    disarm('G');
                    disarm('H');
                    if (reliable_)
                        terminate(&out);
                    else
                        arm('I', TSIP_TIMER_T4);
                } else if (state_ == tsip_transac_state_accepted) {
                    deliver();
                }
            } else if (last_response_ &&
                       (state_ == tsip_transac_state_proceeding || state_ == tsip_transac_state_completed)) {
                layer_->send(last_response_.get());
            }
            break;
        }
    }
    run(out);
}

void tsip_transac::on_connection_closed(tnet_fd_t fd) {
    deferred_t out;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // connection_ stays TNET_INVALID_FD when the request went on no stream, so an invalid fd
        // must be refused first or it would match all of those transactions.
        if (fd == TNET_INVALID_FD || connection_ != fd) return;
        if (type_ != tsip_transac_type_ict && type_ != tsip_transac_type_nict) return;
        // Calling, Trying, Proceeding: the final answer can only have come on that connection. After it
        // (Accepted, Completed) nothing more is awaited from the connection.
        if (state_ != tsip_transac_state_calling && state_ != tsip_transac_state_trying &&
            state_ != tsip_transac_state_proceeding)
            return;
        TSK_DEBUG_INFO("Transaction %s: its connection %d closed", branch_.c_str(), fd);
        report_error(false, &out);
        terminate(&out);
    }
    run(out);
}

void tsip_transac::on_timer(char name) {
    deferred_t out;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // A timer may fire just as another thread disarms it and then wait here for the lock. The
        // missing name shows that it was disarmed, and the expiry is ignored.
        if (timers_.erase(name) == 0 || state_ == tsip_transac_state_terminated) return;
        switch (name) {
        case 'A': // ICT retransmission
            layer_->send(request_.get());
            // Doubling has no cap: with waits of 500, 1000, 2000 ms and so on, the INVITE is
            // repeated 500, 1500, 3500, 7500, 15500 and 31500 ms after the start, before timer B
            // ends it at 32000.
            interval_a_e_g_ *= 2;
            arm('A', interval_a_e_g_);
            break;
        case 'E': // NICT retransmission
            layer_->send(request_.get());
            // Before a provisional answer the waits grow as 500, 1000, 2000, 4000 ms and then stay
            // at 4000. In Proceeding the next wait is 4000 ms at once.
            interval_a_e_g_ = state_ == tsip_transac_state_proceeding
                                  ? TSIP_TIMER_T2
                                  : std::min<uint64_t>(interval_a_e_g_ * 2, TSIP_TIMER_T2);
            arm('E', interval_a_e_g_);
            break;
        case 'G': // IST response retransmission
            if (last_response_) layer_->send(last_response_.get());
            // The failure response is repeated after 500, 1000, 2000 and then every 4000 ms, until
            // an ACK disarms G or timer H ends the transaction.
            interval_a_e_g_ = std::min<uint64_t>(interval_a_e_g_ * 2, TSIP_TIMER_T2);
            arm('G', interval_a_e_g_);
            break;
        case 'B':
        case 'F':
        case 'H': // no answer (B, F) or no ACK (H)
            TSK_DEBUG_INFO("Transaction %s timed out (timer %c)", branch_.c_str(), name);
            report_error(true, &out);
            terminate(&out);
            break;
        default: // D, I, J, K, L, M: the wait for stray retransmissions is over
            terminate(&out);
            break;
        }
    }
    run(out);
}

// ---------------------------------------------------------------------------------------------------------
// Layer

tsip_transac_layer::tsip_transac_layer(std::shared_ptr<tsip_timers> timers, tsip_transac_send_f send)
    : timers_(std::move(timers)), send_(std::move(send)) {}

// Transactions hold a plain pointer to the layer, so those still in the map are ended, and their
// timers cancelled, before it goes. Their users are not told.
tsip_transac_layer::~tsip_transac_layer() {
    cancel_all();
}

std::shared_ptr<tsip_transac> tsip_transac_layer::create_client(const tsip_message_t* request,
                                                                bool reliable) {
    if (!TSIP_MESSAGE_IS_REQUEST(request) || tsip_message_get_branch(request).empty()) return nullptr;
    tsip_transac_type_t type =
        request->request_type == tsip_INVITE ? tsip_transac_type_ict : tsip_transac_type_nict;
    // Built with new because the constructor is private and make_shared could not reach it.
    std::shared_ptr<tsip_transac> t(new tsip_transac(this, type, reliable, request));
    t->key_ = tsip_transac_key(request, false);
    std::lock_guard<std::mutex> lock(mutex_);
    // A key already in use means a live transaction with the same branch and method. The new one
    // is discarded and the existing one left untouched.
    if (transacs_.count(t->key_)) return nullptr;
    transacs_[t->key_] = t;
    return t;
}

std::shared_ptr<tsip_transac> tsip_transac_layer::create_server(const tsip_message_t* request,
                                                                bool reliable) {
    // An ACK never opens a transaction: it either confirms an existing INVITE transaction or
    // belongs to the dialog.
    if (!TSIP_MESSAGE_IS_REQUEST(request) || request->request_type == tsip_ACK) return nullptr;
    tsip_transac_type_t type =
        request->request_type == tsip_INVITE ? tsip_transac_type_ist : tsip_transac_type_nist;
    std::shared_ptr<tsip_transac> t(new tsip_transac(this, type, reliable, request));
    t->key_ = tsip_transac_key(request, true);
    std::lock_guard<std::mutex> lock(mutex_);
    if (transacs_.count(t->key_)) return nullptr;
    transacs_[t->key_] = t;
    return t;
}

bool tsip_transac_layer::handle_incoming(const tsip_message_t* message) {
    if (!message || message->type == tsip_unknown) return false;
    const bool request = message->type == tsip_request;
    std::string key = tsip_transac_key(message, request);
    std::shared_ptr<tsip_transac> t;
    {
        // The lock covers the lookup alone. Handling the message may end the transaction, which
        // calls remove() and takes this same mutex; the copied pointer keeps the transaction alive
        // meanwhile.
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = transacs_.find(key);
        if (it != transacs_.end()) t = it->second;
    }
    // A 2xx to an INVITE whose transaction ended with an error (a proxy's 408 before the peer's late
    // answer) belongs to no transaction any more: the caller's dialog rules answer it.
    if (t && !request && t->type() == tsip_transac_type_ict && message->status_code >= 200 &&
        message->status_code < 300 && t->state() == tsip_transac_state_completed)
        return false;
    if (!t || !is_response_ok_for(t->type(), request)) {
        if (!request) {
            TSK_DEBUG_INFO("Stray response %d to %s (branch %s) dropped", message->status_code,
                           tsip_message_get_cseq_method(message).c_str(),
                           tsip_message_get_branch(message).c_str());
        }
        return false;
    }
    // An ACK to a 2xx has its own branch and reaches no transaction; an ACK to an error does.
    t->handle_message(message);
    return true;
}

void tsip_transac_layer::cancel_all() {
    std::map<std::string, std::shared_ptr<tsip_transac>> all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The loop runs over a copy, since each cancel() removes its entry through remove().
        // Walking the map itself under the lock would deadlock, and without the lock the erased
        // entries would invalidate the iteration.
        all = transacs_;
    }
    for (auto& [key, t] : all)
        t->cancel();
}

void tsip_transac_layer::fail_connection(tnet_fd_t fd) {
    std::map<std::string, std::shared_ptr<tsip_transac>> all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copied for the same reason as in cancel_all(). A transaction that ends in the meantime
        // is harmless here, because its state no longer passes the check in
        // on_connection_closed().
        all = transacs_;
    }
    for (auto& [key, t] : all)
        t->on_connection_closed(fd);
}

size_t tsip_transac_layer::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return transacs_.size();
}

void tsip_transac_layer::remove(const std::string& key) {
    // Locals are destroyed in reverse order, so declaring this before the lock guard makes the
    // mutex unlock first. An unknown key leaves the map unchanged.
    std::shared_ptr<tsip_transac> keep; // released after the lock
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = transacs_.find(key);
    if (it != transacs_.end()) {
        keep = it->second;
        transacs_.erase(it);
    }
}
