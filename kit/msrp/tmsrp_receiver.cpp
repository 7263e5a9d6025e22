#include "kit/msrp/tmsrp_receiver.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_string.h"
#include "kit/msrp/tmsrp_link_p.h"
#include "kit/msrp/tmsrp_object_p.h"
#include "kit/msrp/tmsrp_parser.h"

namespace {

// One incoming message being put together from its chunks.
struct Incoming {
    std::string data;
    std::map<int64_t, int64_t> ranges; // received [start, end) byte ranges, merged
    int64_t received = 0;
    int64_t total = -1;    // from Byte-Range, once known
    int64_t last_end = -1; // end of the chunk flagged '$'
    std::string content_type;
    tmsrp_message_t* first = nullptr; // a SEND of it, to address reports (owned reference)
    bool success_report = false;

    ~Incoming() { TSK_OBJECT_SAFE_FREE(first); }

    // Adds [start, end) to the received ranges and counts the new bytes.
    void cover(int64_t start, int64_t end) {
        if (start >= end) return;
        auto it = ranges.upper_bound(start);
        if (it != ranges.begin() && std::prev(it)->second >= start) --it;
        while (it != ranges.end() && it->first <= end) {
            received -= it->second - it->first;
            start = std::min(start, it->first);
            end = std::max(end, it->second);
            it = ranges.erase(it);
        }
        ranges[start] = end;
        received += end - start;
    }

    int64_t expected() const { return total >= 0 ? total : last_end; }
    bool complete() const { return expected() >= 0 && received == expected(); }
};

} // namespace

struct tmsrp_receiver_impl_s {
    std::mutex mutex; // serialises tmsrp_receiver_recv and guards everything below
    tmsrp_parser_t* parser = nullptr;
    std::map<std::string, Incoming> incoming; // by Message-ID
    std::set<std::string> refused;            // Message-IDs answered 413: their later chunks get the same
    std::atomic<bool> started{false};
    std::atomic<std::thread::id> recv_thread{}; // the thread inside tmsrp_receiver_recv, if any
};

void tmsrp_destroy(tmsrp_receiver_t* self) {
    if (self->impl) {
        tmsrp_receiver_stop(self);
        TSK_OBJECT_SAFE_FREE(self->impl->parser);
        delete self->impl;
        self->impl = nullptr;
    }
    TSK_OBJECT_SAFE_FREE(self->config);
}

namespace {

// A peer may interleave messages, but each one in progress holds memory.
constexpr size_t kMaxConcurrentMessages = 16;
constexpr size_t kMaxRefusedRemembered = 1024;

tmsrp_freport_type_t failure_report(const tmsrp_message_t* msg) {
    return msg->FailureReport ? msg->FailureReport->type : tmsrp_freport_yes;
}

// Answers a request as its Failure-Report allows: "no" never, "partial" only on failure.
void respond(tmsrp_receiver_t* self, const tmsrp_message_t* request, short status, const char* comment) {
    const tmsrp_freport_type_t policy = failure_report(request);
    if (policy == tmsrp_freport_no || (policy == tmsrp_freport_partial && status == 200)) return;
    tmsrp_message_t* response = tmsrp_create_response(request, status, comment);
    if (!response) return;
    tmsrp_link::write(self->config->link, self->fd.load(), response);
    TSK_OBJECT_SAFE_FREE(response);
}

void emit_data(tmsrp_link_s* link, const std::string& message_id, Incoming& in) {
    tmsrp_event_t* event = tmsrp_event_create(nullptr, tsk_false, tmsrp_event_type_data, in.first);
    if (!event) return;
    const int64_t size = in.expected();
    event->message_id = tsk_strdup(message_id.c_str());
    event->content_type = in.content_type.empty() ? nullptr : tsk_strdup(in.content_type.c_str());
    event->data = tsk_buffer_create(in.data.data(), (tsk_size_t)size);
    event->bytes = size;
    event->total = size;
    tmsrp_link::emit(link, event);
    TSK_OBJECT_SAFE_FREE(event);
}

// Whether the SEND is for us: the last URI of its To-Path is our From-Path's URI (when we have one).
// With session-ids on both, they decide alone: a NAT or a wildcard address in our path changes the
// authority the peer writes, never the session-id.
bool addressed_to_us(const tmsrp_config_t* config, const tmsrp_message_t* send) {
    if (!config->From_Path || !config->From_Path->uri) return true;
    const tmsrp_uri_t* ours = config->From_Path->uri;
    const tmsrp_uri_t* theirs = tmsrp_header_Path_last(send->To);
    if (ours->session_id && theirs && theirs->session_id)
        return tsk_strequals(ours->session_id, theirs->session_id);
    return tmsrp_uri_equals(theirs, ours);
}

// Drops an incoming message for good: the answer, and an aborted event. After 413 its later chunks get
// the same answer.
void refuse(tmsrp_receiver_t* self, tmsrp_message_t* msg, const std::string& id, int64_t total, short status,
            const char* comment, const char* why) {
    tmsrp_receiver_impl_s* impl = self->impl;
    TSK_DEBUG_WARN("MSRP message %s refused: %s", id.c_str(), why);
    if (status == 413) {
        if (impl->refused.size() >= kMaxRefusedRemembered) impl->refused.clear();
        impl->refused.insert(id);
    }
    impl->incoming.erase(id);
    respond(self, msg, status, comment);
    tmsrp_link::emit(self->config->link, tsk_false, tmsrp_event_type_aborted, msg, id.c_str(), 0, total,
                     status);
}

void handle_send(tmsrp_receiver_t* self, tmsrp_message_t* msg) {
    tmsrp_receiver_impl_s* impl = self->impl;
    tmsrp_link_s* link = self->config->link;
    if (!addressed_to_us(self->config, msg)) {
        TSK_DEBUG_WARN("MSRP SEND %s is for another session", msg->tid);
        respond(self, msg, 481, "Session does not exist");
        return;
    }
    if (!msg->MessageID) {
        TSK_DEBUG_WARN("MSRP SEND %s without Message-ID", msg->tid);
        respond(self, msg, 400, "Bad Request");
        return;
    }
    const std::string id = msg->MessageID->value;
    auto found = impl->incoming.find(id);
    if (!msg->Content && found == impl->incoming.end() && msg->end_line_flag != '#') {
        respond(self, msg, 200, "OK"); // bodiless SEND: the peer checks the session is up
        return;
    }
    if (impl->refused.count(id)) {
        respond(self, msg, 413, "Message too large");
        return;
    }

    // Without a Byte-Range the chunk is the whole message (RFC 4975: 1-*/*).
    const int64_t start = msg->ByteRange ? msg->ByteRange->start : 1;
    const int64_t size = (int64_t)TSK_BUFFER_SIZE(msg->Content);
    const int64_t offset = start - 1;
    const int64_t total = msg->ByteRange ? msg->ByteRange->total : -1;
    const int64_t limit = (int64_t)self->config->max_message_size;
    if (total >= 0 && offset + size > total)
        return refuse(self, msg, id, total, 400, "Bad Request", "a chunk beyond its total");
    if (offset + size > limit || total > limit)
        return refuse(self, msg, id, total, 413, "Message too large", "too large");
    // All messages in progress together stay within the limit too: a chunk far into a message costs
    // memory up to its end.
    int64_t buffered = 0;
    for (const auto& [other_id, other] : impl->incoming)
        buffered += (int64_t)other.data.size();
    const int64_t grows = found == impl->incoming.end()
                              ? offset + size
                              : std::max<int64_t>(0, offset + size - (int64_t)found->second.data.size());
    if (buffered + grows > limit)
        return refuse(self, msg, id, total, 413, "Message too large",
                      "messages in progress too large together");
    if (found == impl->incoming.end() && impl->incoming.size() >= kMaxConcurrentMessages)
        return refuse(self, msg, id, total, 413, "Too many messages in progress",
                      "too many messages in progress");
    Incoming& in = found != impl->incoming.end() ? found->second : impl->incoming[id];
    if (!in.first) {
        in.first = (tmsrp_message_t*)tsk_object_ref(msg);
        in.success_report = msg->SuccessReport && msg->SuccessReport->yes;
    }
    if (in.content_type.empty() && msg->ContentType) in.content_type = msg->ContentType->value;
    if (total >= 0) in.total = total;
    if (size) {
        if ((int64_t)in.data.size() < offset + size) in.data.resize((size_t)(offset + size));
        in.data.replace((size_t)offset, (size_t)size, (const char*)msg->Content->data, (size_t)size);
        in.cover(offset, offset + size);
    }
    respond(self, msg, 200, "OK");

    if (msg->end_line_flag == '#') {
        tmsrp_link::emit(link, tsk_false, tmsrp_event_type_aborted, msg, id.c_str(), in.received, in.total);
        impl->incoming.erase(id);
        return;
    }
    if (msg->end_line_flag == '$') in.last_end = offset + size;
    tmsrp_link::emit(link, tsk_false, tmsrp_event_type_bytes_received, msg, id.c_str(), in.received,
                     in.expected());
    if (!in.complete()) return;

    emit_data(link, id, in);
    if (in.success_report) {
        const int64_t whole = in.expected();
        tmsrp_message_t* report = tmsrp_create_report(in.first, 200, "OK", whole, whole);
        if (report) tmsrp_link::write(link, self->fd.load(), report);
        TSK_OBJECT_SAFE_FREE(report);
    }
    impl->incoming.erase(id);
}

void handle_report(tmsrp_receiver_t* self, tmsrp_message_t* msg) {
    // REPORTs are never answered (RFC 4975 section 7.1.2).
    if (!msg->Status || !msg->MessageID) {
        TSK_DEBUG_WARN("MSRP REPORT %s without Status or Message-ID ignored", msg->tid);
        return;
    }
    const bool ok = msg->Status->code >= 200 && msg->Status->code < 300;
    const int64_t bytes = msg->ByteRange ? msg->ByteRange->end : -1;
    const int64_t total = msg->ByteRange ? msg->ByteRange->total : -1;
    tmsrp_link::emit(self->config->link, tsk_true,
                     ok ? tmsrp_event_type_success_report : tmsrp_event_type_failure_report, msg,
                     msg->MessageID->value, bytes, total, msg->Status->code);
}

void handle_response(tmsrp_receiver_t* self, tmsrp_message_t* msg) {
    tmsrp_link_s* link = self->config->link;
    tmsrp_link_s::Chunk chunk;
    {
        std::lock_guard<std::mutex> lock(link->mutex);
        auto it = link->transactions.find(msg->tid);
        if (it == link->transactions.end()) return; // e.g. the answer to our bodiless SEND
        chunk = it->second;
        link->transactions.erase(it);
        if (msg->line_response.status >= 300) link->refuse(chunk.message_id);
    }
    if (msg->line_response.status >= 300) {
        tmsrp_link::emit(link, tsk_true, tmsrp_event_type_failure_report, msg, chunk.message_id.c_str(),
                         chunk.end, chunk.total, msg->line_response.status);
    }
}

void handle(tmsrp_receiver_t* self, tmsrp_message_t* msg) {
    tmsrp_link::emit(self->config->link, tsk_false, tmsrp_event_type_message, msg,
                     msg->MessageID ? msg->MessageID->value : nullptr, 0, -1);
    if (TMSRP_MESSAGE_IS_RESPONSE(msg))
        handle_response(self, msg);
    else if (TMSRP_REQUEST_IS_SEND(msg))
        handle_send(self, msg);
    else if (TMSRP_REQUEST_IS_REPORT(msg))
        handle_report(self, msg);
    else
        respond(self, msg, 501, "Not Implemented");
}

} // namespace

tmsrp_receiver_t* tmsrp_receiver_create(tmsrp_config_t* config, tnet_fd_t fd) {
    if (!config || !config->link) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    tmsrp_receiver_t* self = tmsrp_object_new<tmsrp_receiver_t>();
    if (!self) return nullptr;
    self->config = (tmsrp_config_t*)tsk_object_ref(config);
    self->fd = fd;
    self->impl = new tmsrp_receiver_impl_s();
    // A chunk can be no larger than the message it belongs to, plus its header block.
    self->impl->parser = tmsrp_parser_create(config->max_message_size + 65536);
    if (!self->impl->parser) TSK_OBJECT_SAFE_FREE(self);
    return self;
}

int tmsrp_receiver_start(tmsrp_receiver_t* self, const void* callback_data, tmsrp_event_cb_f callback) {
    if (!self || !self->impl) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tmsrp_link::set_callback(self->config->link, callback, callback_data);
    self->impl->started = true;
    return 0;
}

int tmsrp_receiver_set_fd(tmsrp_receiver_t* self, tnet_fd_t fd) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    self->fd = fd;
    return 0;
}

namespace {

int recv_locked(tmsrp_receiver_t* self, const void* data, tsk_size_t size) {
    std::lock_guard<std::mutex> lock(self->impl->mutex);
    if (!self->impl->started) {
        TSK_DEBUG_ERROR("MSRP receiver not started");
        return -1;
    }
    if (tmsrp_parser_push(self->impl->parser, data, size) != 0) return -1;
    self->impl->recv_thread = std::this_thread::get_id();
    int result = 0;
    while (self->impl->started) {
        tmsrp_message_t* msg = nullptr;
        const int ret = tmsrp_parser_pull(self->impl->parser, &msg);
        if (ret == TMSRP_ERR_INCOMPLETE) break;
        if (ret != 0) {
            result = ret;
            tmsrp_link::emit(self->config->link, tsk_false, tmsrp_event_type_error, nullptr, nullptr, 0, -1);
            continue;
        }
        handle(self, msg);
        TSK_OBJECT_SAFE_FREE(msg);
    }
    self->impl->recv_thread = std::thread::id();
    if (!self->impl->started) { // stopped by one of the events above
        self->impl->incoming.clear();
        tmsrp_parser_reset(self->impl->parser);
    }
    return result;
}

} // namespace

int tmsrp_receiver_recv(tmsrp_receiver_t* self, const void* data, tsk_size_t size) {
    if (!self || !self->impl || !data || !size) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // An event may release the last reference its owner held: ours keeps the receiver until we return.
    tsk_object_t* keep = tsk_object_ref(self);
    const int result = recv_locked(self, data, size);
    tsk_object_unref(keep);
    return result;
}

int tmsrp_receiver_stop(tmsrp_receiver_t* self) {
    if (!self || !self->impl) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tmsrp_link::set_callback(self->config->link, nullptr, nullptr); // waits for an event being delivered
    self->impl->started = false;
    // From one of our own events: tmsrp_receiver_recv tidies up once the event returns.
    if (self->impl->recv_thread.load() == std::this_thread::get_id()) return 0;
    std::lock_guard<std::mutex> lock(self->impl->mutex);
    self->impl->incoming.clear();
    tmsrp_parser_reset(self->impl->parser);
    return 0;
}
