// Transactions (RFC 3261 section 17): the INVITE and non-INVITE client and server state machines with
// their timers, and the layer that matches messages to them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/net/tnet_types.h"
#include "kit/sip/tsip_message.h"
#include "kit/sip/tsip_timers.h"

typedef enum tsip_transac_type_e {
    tsip_transac_type_ict,  // INVITE client
    tsip_transac_type_nict, // non-INVITE client
    tsip_transac_type_ist,  // INVITE server
    tsip_transac_type_nist, // non-INVITE server
} tsip_transac_type_t;

typedef enum tsip_transac_state_e {
    tsip_transac_state_calling,    // ICT
    tsip_transac_state_trying,     // NICT, NIST
    tsip_transac_state_proceeding, // all
    tsip_transac_state_completed,  // all
    tsip_transac_state_accepted,   // ICT and IST after a 2xx (RFC 6026)
    tsip_transac_state_confirmed,  // IST
    tsip_transac_state_terminated,
} tsip_transac_state_t;

// What a transaction reports to its user (a dialog). Called without the transaction's lock held.
struct tsip_transac_user {
    // Client: a response; server: a retransmission is absorbed, so only the first request and, for an
    // IST, the ACK of a 2xx... are reported. The message is borrowed for the call.
    std::function<void(const tsip_message_t* message)> on_message;
    // Timer B/F/H expiry (timeout = true) or a transport failure (timeout = false).
    std::function<void(bool timeout)> on_error;
    // The transaction reached Terminated and left the layer.
    std::function<void()> on_terminated;
};

// Sends a message for a transaction: 0 or a negative code. Set by the stack (transport layer). When
// connection is given and the message went on a stream, *connection is set to that stream's descriptor.
using tsip_transac_send_f = std::function<int(const tsip_message_t* message, tnet_fd_t* connection)>;

class tsip_transac_layer;

class tsip_transac : public std::enable_shared_from_this<tsip_transac> {
public:
    tsip_transac_type_t type() const { return type_; }
    tsip_transac_state_t state() const;
    const std::string& branch() const { return branch_; }
    const std::string& key() const { return key_; }
    bool reliable() const { return reliable_; }
    // The request that started the transaction.
    const tsip_message_t* request() const { return request_.get(); }
    void set_user(tsip_transac_user user);

    // Client: sends the request and starts the timers. 0 or a negative code.
    int start();
    // Server: sends a response from the user (provisional or final). 0 or a negative code.
    int respond(const tsip_message_t* response);
    // Stops every timer and leaves the layer without reporting (stack shutdown, dialog gone).
    void cancel();

private:
    friend class tsip_transac_layer;
    tsip_transac(tsip_transac_layer* layer, tsip_transac_type_t type, bool reliable,
                 const tsip_message_t* request);

    // Each handler runs under the lock and queues what to tell the user in `out`.
    using deferred_t = std::vector<std::function<void()>>;
    void handle_message(const tsip_message_t* message); // from the layer
    void on_timer(char name);
    void arm(char name, uint64_t ms);
    void disarm(char name);
    void terminate(deferred_t* out);
    void send_ack(const tsip_message_t* response);
    // The stream the request went on ended (from the layer).
    void on_connection_closed(tnet_fd_t fd);
    void report_error(bool timeout, deferred_t* out);
    static void run(deferred_t& out);

    tsip_transac_layer* layer_;
    const tsip_transac_type_t type_;
    const bool reliable_;
    tsip_ref<tsip_message_t> request_;
    tsip_ref<tsip_message_t> last_response_; // server: what a retransmitted request gets again
    tsip_ref<tsip_message_t> ack_;           // ICT: the ACK of a failure response
    std::string branch_;
    std::string key_;
    mutable std::recursive_mutex mutex_; // guards everything below
    tsip_transac_state_t state_;
    tsip_transac_user user_;
    std::map<char, uint64_t> timers_; // timer name -> id
    uint64_t interval_a_e_g_ = TSIP_TIMER_T1;
    tnet_fd_t connection_ = TNET_INVALID_FD; // client: the stream the request went on
};

class tsip_transac_layer {
public:
    tsip_transac_layer(std::shared_ptr<tsip_timers> timers, tsip_transac_send_f send);
    ~tsip_transac_layer();

    // A client transaction for a request (its top Via must carry a branch). reliable: over a stream.
    std::shared_ptr<tsip_transac> create_client(const tsip_message_t* request, bool reliable);
    // Offers a received message. A response goes to its client transaction (a stray one is dropped with a
    // log line and false returned, and so is a 2xx to an INVITE whose transaction failed); a request to the
    // server transaction it retransmits (absorbed, true returned with *created null). A new request (or an
    // ACK to a 2xx) returns false: the caller decides whether to create a server transaction with
    // create_server.
    bool handle_incoming(const tsip_message_t* message);
    std::shared_ptr<tsip_transac> create_server(const tsip_message_t* request, bool reliable);
    // Cancels every transaction (stack stop).
    void cancel_all();
    // A stream connection ended: each client transaction whose request went on it and still waits for its
    // final answer fails at once with a transport error (it can be answered on no other connection).
    void fail_connection(tnet_fd_t fd);
    size_t count() const;
    tsip_timers& timers() { return *timers_; }
    int send(const tsip_message_t* message, tnet_fd_t* connection = nullptr) {
        return send_(message, connection);
    }

private:
    friend class tsip_transac;
    void remove(const std::string& key);
    std::shared_ptr<tsip_timers> timers_;
    tsip_transac_send_f send_;
    mutable std::mutex mutex_; // guards transacs_
    std::map<std::string, std::shared_ptr<tsip_transac>> transacs_;
};

// The key a message matches transactions by (RFC 3261 17.1.3 and 17.2.3, with the RFC 2543 fallback for
// branches without the magic cookie). server: the key of the server transaction a request belongs to.
std::string tsip_transac_key(const tsip_message_t* message, bool server);
// A new branch with the magic cookie.
std::string tsip_transac_new_branch();
