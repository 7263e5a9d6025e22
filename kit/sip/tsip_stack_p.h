// Private: the stack's and sessions' structures and the dialog base that every kind of session uses.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/sip/tsip_action.h"
#include "kit/sip/tsip_auth.h"
#include "kit/sip/tsip_event.h"
#include "kit/sip/tsip_ssession.h"
#include "kit/sip/tsip_stack.h"
#include "kit/sip/tsip_transac.h"
#include "kit/sip/tsip_transport.h"

class tsip_dialog;

typedef enum tsip_dialog_type_e {
    tsip_dialog_none,
    tsip_dialog_register,
    tsip_dialog_message, // MESSAGE, and the other one-shot requests below
    tsip_dialog_options,
    tsip_dialog_info,
    tsip_dialog_publish,
    tsip_dialog_subscribe,
    tsip_dialog_invite,
} tsip_dialog_type_t;

struct tsip_ssession_s {
    TSK_DECLARE_OBJECT;
    tsip_ssession_id_t id = TSIP_SSESSION_INVALID_ID;
    tsip_stack_t* stack = nullptr; // a reference
    std::atomic<const void*> userdata{nullptr};
    std::mutex mutex; // guards the settings below
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<tsip_param_t> caps;
    tsip_ref<tsip_uri_t> from, to;
    int64_t expires = -1; // seconds; -1 for the dialog's default
    bool silent_hangup = false;
    std::string sigcomp_id;
    unsigned media_type = tsip_media_none;
    tsip_ssession_msrp_cb_f msrp_cb = nullptr; // installed in the media of the session's calls
    const void* msrp_cb_data = nullptr;
    int64_t session_expires = 0;   // calls: the session timer asked, in seconds (0 none)
    std::string session_refresher; // calls: "uac", "uas", or empty to let the answerer choose
    bool use_100rel = true;        // calls: reliable provisional responses offered and accepted
    // Sessions opened by the network belong to the stack until the application takes them.
    bool incoming = false;
    std::atomic<bool> owned{false};
    std::shared_ptr<tsip_dialog> dialog; // guarded by mutex
};

struct tsip_stack_s {
    TSK_DECLARE_OBJECT;
    tsip_stack_callback_f callback = nullptr;
    std::atomic<const void*> userdata{nullptr};

    std::mutex settings_mutex; // guards the settings
    tsip_ref<tsip_uri_t> realm, impu, preferred_identity;
    std::string impi, password, operator_id, user_agent;
    unsigned amf = 0;
    std::string proxy_host, proxy_transport = "udp", proxy_ipversion = "ipv4";
    unsigned proxy_port = 0;
    std::string local_ip;
    unsigned local_port = 0;
    bool early_ims = false, naptr_discovery = false;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string aor_ip;
    unsigned aor_port = 0;
    std::string stun_ip, stun_login, stun_password;
    unsigned stun_port = 0;
    std::string tls_ca, tls_pbk, tls_pvk;
    std::vector<std::string> compartments;
    tnet_dns_ctx_t* dns = nullptr;      // created with the stack
    std::shared_ptr<tsip_timers> clock; // set before start to run the stack on another clock (tests)

    // Running state.
    std::mutex run_mutex; // serialises start and stop
    std::atomic<bool> started{false};
    // Stopped for the application, still on the wire: requests that end registrations and subscriptions
    // wait for their answers in the background (answers and in-dialog requests are still read).
    std::atomic<bool> winding_down{false};
    uint64_t stop_generation = 0; // with run_mutex: which stop a background wind-down belongs to
    std::unique_ptr<tsip_transport_layer> transport;
    std::unique_ptr<tsip_transac_layer> transac;
    std::shared_ptr<tsip_timers> timers;
    tsip_destination_t proxy; // the resolved outbound proxy
    std::string contact_ip;   // what Via and Contact say
    tnet_port_t contact_port = 0;

    // Dialogs that incoming requests may belong to: Call-ID + "|" + local tag.
    std::mutex dialogs_mutex; // guards dialogs
    std::map<std::string, std::shared_ptr<tsip_dialog>> dialogs;
    std::condition_variable dialogs_changed; // with dialogs_mutex

    // Events: one queue, one thread, in order.
    std::mutex events_mutex; // guards the queue and the flags
    std::condition_variable events_cv;
    std::deque<std::function<void()>> events;
    bool events_stop = false;
    bool events_closed = false;     // the stop was announced: nothing more reaches the application
    uint64_t events_generation = 0; // a thread left behind by a stop from its own callback ends on a change
    std::thread events_thread;
    std::atomic<std::thread::id> events_thread_id;
};

// Internal entry points used by the dialogs.
namespace tsip_stack_internal {
// Queues an event (type, subtype, code, phrase, message) for the session; `after` runs on the event thread
// once the callback returned (may be empty).
void signal(tsip_stack_t* stack, tsip_ssession_t* ss, tsip_event_type_t type, int subtype, short code,
            const std::string& phrase, const tsip_message_t* message, std::function<void()> after = {});
void add_dialog(tsip_stack_t* stack, const std::string& key, std::shared_ptr<tsip_dialog> dialog);
void remove_dialog(tsip_stack_t* stack, const std::string& key);
tsip_ssession_t* session_create(tsip_stack_t* stack, bool incoming);
// Runs an application action on the session's dialog (created of `type` when missing); `prepare` may add
// to the action before the dialog sees it.
int perform(const tsip_ssession_handle_t* ss, tsip_dialog_type_t type, tsip_action_type_t action_type,
            va_list* ap, const std::function<void(tsip_action_t*)>& prepare = {});
} // namespace tsip_stack_internal

// A dialog (or dialog-like usage) of one session: builds its requests, keeps Call-ID, tags, CSeq, route set
// and credentials, runs its client and server transactions and raises its events.
class tsip_dialog : public std::enable_shared_from_this<tsip_dialog> {
public:
    enum state_t { state_initial, state_connecting, state_connected, state_terminating, state_terminated };

    tsip_dialog(tsip_ssession_t* ss, tsip_dialog_type_t type);
    virtual ~tsip_dialog();

    tsip_dialog_type_t type() const { return type_; }
    state_t state() const;
    tsip_ssession_t* session() const { return ss_; }
    // An application action. 0 or a negative code (see tsip_api.h).
    virtual int on_action(tsip_action_type_t type, const tsip_action_t* action) = 0;
    // A request for this dialog (the first one of an incoming session too) with its new server transaction.
    virtual void on_request(const tsip_message_t* request, std::shared_ptr<tsip_transac> transac);
    // The stack is stopping: end gracefully (unregister...). Returns true when something was sent and the
    // stack should wait for this dialog to terminate.
    virtual bool on_shutdown() { return false; }
    // The transport's stream failed.
    virtual void on_transport_error() {}
    // A request could not go out on the stream transport (no connection, or it failed under the send).
    virtual void on_stream_send_failed() {}
    // The stream connection to the outbound proxy ended (closed by the peer, reset, or unreadable).
    virtual void on_connection_lost() {}
    // Ends without sending anything (stack stopped).
    virtual void abort();
    // The stack stopped while this dialog still waits for answers on the wire: the application hears
    // the end now (903), the dialog ends in the background without a second word.
    void announce_stopped();

protected:
    // A request of this dialog: Request-URI, From, To, Call-ID, CSeq, Via, Max-Forwards, Contact (when
    // with_contact), route set, stack and session headers, and the action's headers and payload.
    tsip_ref<tsip_message_t> build_request(const char* method, const tsip_action_t* action,
                                           bool with_contact);
    // Sends it in a new client transaction; on_response gets the answers, unless make_user gives the
    // transaction its own handlers (installed before it starts, so that no early answer is missed).
    // Credentials from earlier challenges are added. 0 or a negative code.
    int send_request(tsip_ref<tsip_message_t> request, bool retry = false,
                     const std::function<tsip_transac_user(std::weak_ptr<tsip_transac>)>& make_user = {});
    // Answers a pending server request. action gives the response line (else code/phrase) and headers.
    int respond(short code, const char* phrase, const tsip_action_t* action,
                const tsip_message_t* request = nullptr);
    // Answers to requests of this dialog.
    virtual void on_response(const tsip_message_t* response) = 0;
    // No answer (timeout) or the request could not be sent.
    virtual void on_request_failed(bool timeout) = 0;
    // Tries credentials for a 401/407; true when the request went out again.
    bool retry_with_credentials(const tsip_message_t* response);
    void set_state(state_t state);
    void signal(tsip_event_type_t type, int subtype, short code, const std::string& phrase,
                const tsip_message_t* msg);
    void signal_dialog(short code, const std::string& phrase, const tsip_message_t* msg = nullptr);
    // Leaves the stack's dialog table and the session, raising 903 with the message (may be null).
    void terminate(const std::string& phrase, const tsip_message_t* msg);
    void register_key();
    tsip_stack_t* stack() const { return ss_->stack; }
    uint64_t schedule(uint64_t ms, std::function<void(tsip_dialog*)> fn);
    void cancel_timer(uint64_t& id);

    mutable std::recursive_mutex mutex_; // guards the dialog's state
    tsip_ssession_t* ss_;                // the session keeps the dialog; the stack's table keeps both
    // The timers this dialog's timers run on, for cancelling them: a timer's callback may hold the last
    // reference to the dialog after its session and stack are gone, and the destructor cancels.
    std::weak_ptr<tsip_timers> timers_;
    tsip_ref<tsip_ssession_t> hold_; // while the dialog lives, it keeps its session
    const tsip_dialog_type_t type_;
    // Written under mutex_, read without it (the stack's stop waits on it while holding the dialog table).
    std::atomic<state_t> state_{state_initial};
    std::atomic<bool> end_signaled_{false}; // 903 was raised (by the end, or by the stop for it)
    std::string call_id, local_tag, remote_tag, key_;
    uint32_t local_cseq = 0;
    tsip_ref<tsip_uri_t> local_uri, remote_uri, remote_target;
    std::vector<tsip_ref<tsip_header_t>> route_set;
    tsip_auth_t auth;
    std::shared_ptr<tsip_transac> client_; // the request in progress
    tsip_ref<tsip_message_t> last_request_;
    std::shared_ptr<tsip_transac> server_; // the request waiting for the application's answer
    tsip_ref<tsip_message_t> server_request_;
};

std::shared_ptr<tsip_dialog> tsip_dialog_register_create(tsip_ssession_t* ss);
std::shared_ptr<tsip_dialog> tsip_dialog_oneshot_create(tsip_ssession_t* ss, tsip_dialog_type_t type);
std::shared_ptr<tsip_dialog> tsip_dialog_publish_create(tsip_ssession_t* ss);
std::shared_ptr<tsip_dialog> tsip_dialog_subscribe_create(tsip_ssession_t* ss);
std::shared_ptr<tsip_dialog> tsip_dialog_invite_create(tsip_ssession_t* ss);
// True when `cancel` cancels the INVITE that this (INVITE) dialog has not answered yet.
bool tsip_dialog_invite_matches_cancel(const std::shared_ptr<tsip_dialog>& dialog,
                                       const tsip_message_t* cancel);

// A 2xx to an INVITE of this (INVITE) dialog that no transaction took: acknowledged when the dialog
// still has the call (another fork's answer to its INVITE is acknowledged and ended); false when it is
// not the dialog's or the dialog has ended.
bool tsip_dialog_invite_take_late_2xx(const std::shared_ptr<tsip_dialog>& dialog,
                                      const tsip_message_t* response);
// Acknowledges a 2xx to an INVITE whose dialog is gone here and, with `bye`, ends that dialog with a BYE,
// both built from the response alone.
void tsip_dialog_invite_end_late_2xx(tsip_stack_t* stack, const tsip_message_t* response, bool bye = true);

// New random text for tags and Call-IDs.
std::string tsip_random_token(size_t bytes = 8);
// Every method this stack handles: the Allow of the OPTIONS answer and of the 405 and 501 answers.
extern const char* const TSIP_ALLOW_METHODS;
