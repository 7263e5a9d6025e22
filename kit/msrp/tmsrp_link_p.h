// Private: what a sender and a receiver built on the same configuration share. The receiver sees the
// peer's answers to what the sender sent; both write to one socket.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "kit/msrp/tmsrp_config.h"
#include "kit/msrp/tmsrp_event.h"
#include "kit/net/tnet_types.h"

struct tmsrp_link_s {
    std::mutex write_mutex; // one whole message at a time on the socket

    // Events are delivered without a lock held: a callback on the receiving thread may stop the sender
    // while the sender's thread has an event of its own to deliver (and the other way round).
    std::mutex callback_mutex; // guards the four below
    tmsrp_event_cb_f callback = nullptr;
    const void* callback_data = nullptr;
    std::multiset<std::thread::id> delivering; // threads inside the callback
    std::set<std::thread::id> replacing;       // delivering threads that called set_callback
    std::condition_variable delivered;         // a delivery ended, or a thread joined `replacing`

    std::mutex mutex; // guards the two below
    struct Chunk {
        std::string message_id;
        int64_t end = 0;
        int64_t total = 0;
        uint64_t deadline = 0; // monotonic ms
    };
    std::map<std::string, Chunk> transactions; // tid of each SEND we await a response to
    std::set<std::string> refused;             // Message-IDs of ours the peer refused

    // Call with `mutex` held. Old entries go when there are many: they are only needed while sending.
    void refuse(const std::string& message_id) {
        if (refused.size() >= 1024) refused.clear();
        refused.insert(message_id);
    }
};

namespace tmsrp_link {

// Serialises `message` and writes it whole to fd. 0 or a negative code.
int write(tmsrp_link_s* link, tnet_fd_t fd, const tmsrp_message_t* message);
// Replaces the callback; waits while other threads are delivering events. Called from inside a
// delivery, it does not wait for deliveries whose callback called it too (each would wait for the
// other for good); a delivery on the calling thread goes on.
void set_callback(tmsrp_link_s* link, tmsrp_event_cb_f callback, const void* callback_data);
// Ends the SEND transactions whose response is overdue: their messages count as refused (408) and
// a failure event goes out for each.
void expire_transactions(tmsrp_link_s* link);
// True while the calling thread is inside one of the link's event deliveries.
bool delivering_here(tmsrp_link_s* link);
// Hands an event to the callback, when one is set.
void emit(tmsrp_link_s* link, tmsrp_event_t* event);
// Creates, fills and emits an event in one go.
void emit(tmsrp_link_s* link, tsk_bool_t outgoing, tmsrp_event_type_t type, tmsrp_message_t* message,
          const char* message_id, int64_t bytes, int64_t total, short status = 0);

} // namespace tmsrp_link
