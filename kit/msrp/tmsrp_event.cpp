/*
 * Builds MSRP events and carries the traffic of a link that sender and receiver share. Messages go
 * out under a write lock, chunks without a timely response turn into failure events, and events
 * reach the application through one replaceable callback. Callbacks run with no lock held, while
 * the link records which threads are delivering, so that replacing the callback can wait for calls
 * in progress.
 */
#include "kit/msrp/tmsrp_event.h"

#include <vector>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/base/tsk_time.h"
#include "kit/msrp/tmsrp_link_p.h"
#include "kit/msrp/tmsrp_object_p.h"
#include "kit/net/tnet_utils.h"

// callback_data is not released, because the event only borrows it.
void tmsrp_destroy(tmsrp_event_t* self) {
    TSK_OBJECT_SAFE_FREE(self->message);
    TSK_FREE(self->message_id);
    TSK_FREE(self->content_type);
    TSK_OBJECT_SAFE_FREE(self->data);
}

tmsrp_event_t* tmsrp_event_create(const void* callback_data, tsk_bool_t outgoing, tmsrp_event_type_t type,
                                  tmsrp_message_t* message) {
    tmsrp_event_t* self = tmsrp_object_new<tmsrp_event_t>();
    if (!self) return nullptr;
    self->callback_data = callback_data;
    self->outgoing = outgoing;
    self->type = type;
    self->message = (tmsrp_message_t*)tsk_object_ref(message);
    // Stands for an unknown total until a caller fills in the real one.
    self->total = -1;
    return self;
}

namespace tmsrp_link {

int write(tmsrp_link_s* link, tnet_fd_t fd, const tmsrp_message_t* message) {
    if (!link || fd == TNET_INVALID_FD || !message) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tsk_buffer_t* buffer = tmsrp_message_tobuffer(message);
    if (!buffer) return -1;
    int ret;
    {
        // Keeps messages from different threads from mixing on the socket; the serialization above
        // needs no lock.
        std::lock_guard<std::mutex> lock(link->write_mutex);
        ret = tnet_sockfd_send(fd, buffer->data, buffer->size, 0);
    }
    // A partial send counts as failure: 300 of 500 bytes gives -2.
    const bool whole = ret >= 0 && (tsk_size_t)ret == buffer->size;
    if (!whole) TSK_DEBUG_ERROR("Failed to send MSRP message %s on fd %d", message->tid, fd);
    TSK_OBJECT_SAFE_FREE(buffer);
    return whole ? 0 : -2;
}

void expire_transactions(tmsrp_link_s* link) {
    std::vector<tmsrp_link_s::Chunk> overdue;
    const uint64_t now = tsk_time_now();
    {
        std::lock_guard<std::mutex> lock(link->mutex);
        for (auto it = link->transactions.begin(); it != link->transactions.end();) {
            // A deadline equal to now has expired: at 40000, 40000 goes and 40001 stays.
            if (it->second.deadline > now) {
                ++it;
                continue;
            }
            overdue.push_back(it->second);
            link->refuse(it->second.message_id);
            it = link->transactions.erase(it);
        }
    }
    // Reported from copies after unlocking, so a callback can use the link without deadlock.
    for (const tmsrp_link_s::Chunk& chunk : overdue) {
        TSK_DEBUG_WARN("No response to a chunk of MSRP message %s", chunk.message_id.c_str());
        emit(link, tsk_true, tmsrp_event_type_failure_report, nullptr, chunk.message_id.c_str(), chunk.end,
             chunk.total, 408);
    }
}

void set_callback(tmsrp_link_s* link, tmsrp_event_cb_f callback, const void* callback_data) {
    std::unique_lock<std::mutex> lock(link->callback_mutex);
    link->callback = callback;
    link->callback_data = callback_data;
    const std::thread::id self = std::this_thread::get_id();
    const bool inside = link->delivering.count(self) > 0;
    // Two callbacks that replace the callback at the same time would wait for each other forever.
    // Each therefore announces itself and is skipped by the other; a caller outside any callback
    // still waits for both.
    if (inside && link->replacing.insert(self).second) link->delivered.notify_all();
    link->delivered.wait(lock, [&] {
        for (const std::thread::id& id : link->delivering) {
            if (id != self && !(inside && link->replacing.count(id))) return false;
        }
        return true;
    });
}

bool delivering_here(tmsrp_link_s* link) {
    std::lock_guard<std::mutex> lock(link->callback_mutex);
    return link->delivering.count(std::this_thread::get_id()) > 0;
}

void emit(tmsrp_link_s* link, tmsrp_event_t* event) {
    if (!link || !event) return;
    const std::thread::id self = std::this_thread::get_id();
    tmsrp_event_cb_f callback;
    std::multiset<std::thread::id>::iterator delivery;
    {
        std::lock_guard<std::mutex> lock(link->callback_mutex);
        if (!(callback = link->callback)) return;
        event->callback_data = link->callback_data;
        // A multiset, since a callback can emit again on the same thread. Erasing by iterator
        // later removes just this entry, not the outer delivery's.
        delivery = link->delivering.insert(self);
    }
    callback(event);
    {
        std::lock_guard<std::mutex> lock(link->callback_mutex);
        link->delivering.erase(delivery);
        if (!link->delivering.count(self)) link->replacing.erase(self);
    }
    link->delivered.notify_all();
}

void emit(tmsrp_link_s* link, tsk_bool_t outgoing, tmsrp_event_type_t type, tmsrp_message_t* message,
          const char* message_id, int64_t bytes, int64_t total, short status) {
    tmsrp_event_t* event = tmsrp_event_create(nullptr, outgoing, type, message);
    if (!event) return;
    event->message_id = tsk_strdup(message_id);
    event->bytes = bytes;
    event->total = total;
    event->status = status;
    emit(link, event);
    // Drops the creator's reference, so a callback that keeps the event needs its own.
    TSK_OBJECT_SAFE_FREE(event);
}

} // namespace tmsrp_link
