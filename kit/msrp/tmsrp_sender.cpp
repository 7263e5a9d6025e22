#include "kit/msrp/tmsrp_sender.h"

#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_string.h"
#include "kit/base/tsk_thread.h"
#include "kit/base/tsk_time.h"
#include "kit/msrp/tmsrp_link_p.h"
#include "kit/msrp/tmsrp_object_p.h"
#include "kit/msrp/tmsrp_text_p.h"

namespace {

constexpr int kIdleCheckMs = 250;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// One outgoing message: its bytes in memory or a file read chunk by chunk.
struct Outgoing {
    std::string message_id;
    std::string content_type;
    std::string data;
    std::unique_ptr<std::FILE, FileCloser> file;
    int64_t total = 0;
    int64_t sent = 0;
};

// A type to label content with: none, or the wildcard a peer accepts anything with, is plain text.
std::string concrete_type(const char* type) {
    if (tsk_strnullORempty(type) || tsk_strequals(type, "*") || tsk_strequals(type, "*/*"))
        return "text/plain";
    return type;
}

std::string cpim_wrap(const std::string& inner_type, const void* data, tsk_size_t size) {
    char date[32];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(date, sizeof(date), "%Y-%m-%dT%H:%M:%SZ", &tm);
    std::string body = std::string("DateTime: ") + date + "\r\n\r\nContent-Type: " + inner_type + "\r\n\r\n";
    body.append((const char*)data, size);
    return body;
}

} // namespace

struct tmsrp_sender_impl_s {
    std::mutex mutex; // guards everything below
    std::condition_variable wake;
    std::deque<std::unique_ptr<Outgoing>> queue;
    bool running = false;
    bool stopping = false;
    std::thread thread;
};

void tmsrp_destroy(tmsrp_sender_t* self) {
    tmsrp_sender_stop(self);
    tmsrp_sender_impl_s* impl = self->impl;
    self->impl = nullptr;
    if (impl->thread.joinable() && impl->thread.get_id() == std::this_thread::get_id()) {
        // Released by the thread's last reference, after one of its events: the thread ends right after
        // this and deletes the state on its way out.
        impl->thread.detach();
    } else {
        // Not inside any of its events (it holds a reference through them): it ends at once.
        if (impl->thread.joinable()) impl->thread.join();
        delete impl;
    }
    TSK_OBJECT_SAFE_FREE(self->config);
}

namespace {

// Sends one chunk of `msg`; false when the socket failed.
bool send_chunk(tmsrp_sender_t* self, Outgoing& msg, const std::string& content, char flag) {
    tmsrp_config_t* config = self->config;
    if (!config->To_Path || !config->From_Path) {
        TSK_DEBUG_ERROR("No To-Path or From-Path to send MSRP message %s", msg.message_id.c_str());
        return false;
    }
    tmsrp_message_t* chunk = tmsrp_request_create(nullptr, "SEND");
    if (!chunk) return false;
    // The content must not hold the end line of its own transaction.
    while (content.find(std::string("\r\n-------") + chunk->tid) != std::string::npos) {
        tsk_strupdate(&chunk->tid, tmsrp_text::random_ident(12).c_str());
    }
    chunk->To = (tmsrp_header_To_Path_t*)tsk_object_ref(config->To_Path);
    chunk->From = (tmsrp_header_From_Path_t*)tsk_object_ref(config->From_Path);
    chunk->MessageID = tmsrp_header_Message_ID_create(msg.message_id.c_str());
    if (config->Success_Report) chunk->SuccessReport = tmsrp_header_Success_Report_create(tsk_true);
    if (!config->Failure_Report) chunk->FailureReport = tmsrp_header_Failure_Report_create(tmsrp_freport_no);
    const int64_t start = msg.sent + 1;
    const int64_t end = msg.sent + (int64_t)content.size();
    chunk->ByteRange = tmsrp_header_Byte_Range_create(start, end, msg.total);
    chunk->end_line_flag = flag;
    if (flag != '#')
        tmsrp_message_add_content(chunk, msg.content_type.c_str(), content.data(), content.size());

    tmsrp_link_s* link = config->link;
    if (config->Failure_Report) {
        std::lock_guard<std::mutex> lock(link->mutex);
        link->transactions[chunk->tid] =
            tmsrp_link_s::Chunk{msg.message_id, end, msg.total, tsk_time_now() + config->transaction_timeout};
    }
    int ret = tmsrp_link::write(link, self->fd.load(), chunk);
    if (ret != 0 && config->Failure_Report) {
        std::lock_guard<std::mutex> lock(link->mutex);
        link->transactions.erase(chunk->tid);
    }
    TSK_OBJECT_SAFE_FREE(chunk);
    if (ret != 0) return false;
    msg.sent = end;
    return true;
}

bool refused(tmsrp_link_s* link, const std::string& message_id) {
    std::lock_guard<std::mutex> lock(link->mutex);
    return link->refused.count(message_id) > 0;
}

// Sends `msg` chunk by chunk until done, refused, failed or stopped.
void send_message(tmsrp_sender_t* self, Outgoing& msg) {
    tmsrp_sender_impl_s* impl = self->impl;
    tmsrp_link_s* link = self->config->link;
    std::string content;
    while (true) {
        {
            std::unique_lock<std::mutex> lock(impl->mutex);
            if (impl->stopping) break;
        }
        tmsrp_link::expire_transactions(link);
        if (refused(link, msg.message_id)) {
            TSK_DEBUG_WARN("The peer refused MSRP message %s; stopped sending it", msg.message_id.c_str());
            return;
        }
        const tsk_size_t chunk_size = TSK_MAX((tsk_size_t)1, self->chunk_size.load());
        const int64_t left = msg.total - msg.sent;
        const size_t take = (size_t)TSK_MIN((int64_t)chunk_size, left);
        if (msg.file) {
            content.resize(take);
            if (take && std::fread(content.data(), 1, take, msg.file.get()) != take) {
                TSK_DEBUG_ERROR("Failed to read the file of MSRP message %s", msg.message_id.c_str());
                break;
            }
        } else {
            content.assign(msg.data, (size_t)msg.sent, take);
        }
        const bool last = msg.sent + (int64_t)take == msg.total;
        if (!send_chunk(self, msg, content, last ? '$' : '+')) {
            tmsrp_link::emit(link, tsk_true, tmsrp_event_type_aborted, nullptr, msg.message_id.c_str(),
                             msg.sent, msg.total);
            return;
        }
        tmsrp_link::emit(link, tsk_true, tmsrp_event_type_bytes_sent, nullptr, msg.message_id.c_str(),
                         msg.sent, msg.total);
        if (last) return;
        const uint64_t pause = self->chunck_duration.load();
        if (pause) {
            std::unique_lock<std::mutex> lock(impl->mutex);
            impl->wake.wait_for(lock, std::chrono::milliseconds(pause), [impl] { return impl->stopping; });
        }
    }
    // Cut short: tell the peer the message ends here.
    send_chunk(self, msg, std::string(), '#');
    tmsrp_link::emit(link, tsk_true, tmsrp_event_type_aborted, nullptr, msg.message_id.c_str(), msg.sent,
                     msg.total);
}

void run(tmsrp_sender_t* self) {
    tsk_thread_set_name("msrp-sender");
    tmsrp_sender_impl_s* impl = self->impl;
    while (true) {
        std::unique_ptr<Outgoing> msg;
        {
            std::unique_lock<std::mutex> lock(impl->mutex);
            // Wake now and then while idle to notice responses that never came.
            impl->wake.wait_for(lock, std::chrono::milliseconds(kIdleCheckMs), [&] {
                return impl->stopping || (!impl->queue.empty() && self->fd.load() != TNET_INVALID_FD);
            });
            if (impl->stopping) return;
            if (!impl->queue.empty() && self->fd.load() != TNET_INVALID_FD) {
                msg = std::move(impl->queue.front());
                impl->queue.pop_front();
            }
        }
        // An event may release the owner's last reference: ours keeps the sender through the events.
        if (!tsk_object_ref_if_alive(self)) return; // being destroyed elsewhere: that joins us
        if (msg)
            send_message(self, *msg);
        else
            tmsrp_link::expire_transactions(self->config->link);
        msg.reset();
        if (!tsk_object_unref(self)) {
            // That was the last reference: the sender is gone and left this thread its state.
            delete impl;
            return;
        }
    }
}

int enqueue(tmsrp_sender_t* self, std::unique_ptr<Outgoing> msg) {
    msg->message_id = tmsrp_text::random_ident(16);
    std::lock_guard<std::mutex> lock(self->impl->mutex);
    self->impl->queue.push_back(std::move(msg));
    self->impl->wake.notify_all();
    return 0;
}

} // namespace

tmsrp_sender_t* tmsrp_sender_create(tmsrp_config_t* config, tnet_fd_t fd) {
    if (!config || !config->link) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    tmsrp_sender_t* self = tmsrp_object_new<tmsrp_sender_t>();
    if (!self) return nullptr;
    self->config = (tmsrp_config_t*)tsk_object_ref(config);
    self->fd = fd;
    self->chunck_duration = 0;
    self->chunk_size = TMSRP_CHUNK_SIZE_DEFAULT;
    self->impl = new tmsrp_sender_impl_s();
    return self;
}

int tmsrp_sender_start(tmsrp_sender_t* self) {
    if (!self || !self->impl) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    std::thread previous; // a thread stopped from its own event, not joined yet
    {
        std::lock_guard<std::mutex> lock(self->impl->mutex);
        if (self->impl->running) return 0;
        if (self->impl->thread.get_id() == std::this_thread::get_id()) return -1;
        previous = std::move(self->impl->thread);
    }
    if (previous.joinable()) previous.join();
    std::lock_guard<std::mutex> lock(self->impl->mutex);
    if (self->impl->running) return 0;
    self->impl->running = true;
    self->impl->stopping = false;
    self->impl->thread = std::thread(run, self);
    return 0;
}

int tmsrp_sender_set_fd(tmsrp_sender_t* self, tnet_fd_t fd) {
    if (!self || !self->impl) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    std::lock_guard<std::mutex> lock(self->impl->mutex);
    self->fd = fd;
    self->impl->wake.notify_all();
    return 0;
}

int tmsrp_sender_send_data(tmsrp_sender_t* self, const void* data, tsk_size_t size, const char* content_type,
                           const char* w_content_type) {
    if (!self || !self->impl || !data || !size) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    auto msg = std::make_unique<Outgoing>();
    msg->content_type = concrete_type(content_type);
    if (tsk_striequals(msg->content_type.c_str(), "message/CPIM") && !tsk_strnullORempty(w_content_type))
        msg->data = cpim_wrap(concrete_type(w_content_type), data, size);
    else
        msg->data.assign((const char*)data, size);
    // Refuse a type the peer could not read rather than send a message it would reject.
    tmsrp_header_Content_Type_t* check =
        tmsrp_header_Content_Type_parse(msg->content_type.c_str(), msg->content_type.size());
    if (!check) return -1;
    TSK_OBJECT_SAFE_FREE(check);
    msg->total = (int64_t)msg->data.size();
    return enqueue(self, std::move(msg));
}

int tmsrp_sender_send_file(tmsrp_sender_t* self, const char* filepath) {
    if (!self || !self->impl || tsk_strnullORempty(filepath)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    auto msg = std::make_unique<Outgoing>();
    msg->file.reset(std::fopen(filepath, "rbe")); // "e": not inherited by child processes
    if (!msg->file || std::fseek(msg->file.get(), 0, SEEK_END) != 0) {
        TSK_DEBUG_ERROR("Cannot open %s", filepath);
        return -2;
    }
    const long size = std::ftell(msg->file.get());
    if (size <= 0 || std::fseek(msg->file.get(), 0, SEEK_SET) != 0) {
        TSK_DEBUG_ERROR("%s is empty or unreadable", filepath);
        return -2;
    }
    msg->content_type = "application/octet-stream";
    msg->total = size;
    return enqueue(self, std::move(msg));
}

int tmsrp_send_message(tmsrp_config_t* config, tnet_fd_t fd, const tmsrp_message_t* message) {
    if (!config || !config->link) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    return tmsrp_link::write(config->link, fd, message);
}

int tmsrp_sender_stop(tmsrp_sender_t* self) {
    if (!self || !self->impl) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(self->impl->mutex);
        self->impl->running = false;
        self->impl->stopping = true;
        self->impl->queue.clear();
        self->impl->wake.notify_all();
        // Stopped from one of our own events: the thread ends once the event returns and is joined by
        // the next start, stop or the destruction.
        if (self->impl->thread.get_id() == std::this_thread::get_id()) return 0;
        // Stopped from an event of the receiver: our thread may be in an event of its own that waits for
        // that delivery (stopping the receiver). It ends by itself; the next start, stop or the
        // destruction joins it.
        if (tmsrp_link::delivering_here(self->config->link)) return 0;
        thread = std::move(self->impl->thread);
    }
    if (thread.joinable()) thread.join();
    return 0;
}
