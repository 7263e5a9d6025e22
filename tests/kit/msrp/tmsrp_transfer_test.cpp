#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kit/base/tsk_memory.h"
#include "kit/msrp/tmsrp.h"
#include "kit/net/tnet_transport.h"
#include "kit/net/tnet_utils.h"
#include "tests/kit/msrp/msrp_samples.h"
#include "tests/kit/msrp/msrp_test_util.h"

using msrp_test::ErrorLog;
using msrp_test::EventRecorder;
using msrp_test::Ref;
using msrp_test::SeenEvent;

namespace {

tmsrp_header_Path_t* path(const std::string& uri_text) {
    Ref<tmsrp_uri_t> uri(tmsrp_uri_parse(uri_text.data(), uri_text.size()));
    return uri ? tmsrp_header_Path_create(uri.get()) : nullptr;
}

std::string random_bytes(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = (char)(rng() & 0xff);
    return out;
}

std::string write_file(const std::string& name, const std::string& bytes) {
    const char* home = std::getenv("ZAVREL_HOME");
    std::string file = std::string(home ? home : "/tmp") + "/" + name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
}

bool last_progress_is(const std::vector<SeenEvent>& events, tmsrp_event_type_t type, int64_t total,
                      size_t count) {
    size_t done = 0;
    for (const SeenEvent& e : events) {
        if (e.type == type && e.bytes == total && e.total == total) ++done;
    }
    return done >= count;
}

// A sender writing into one end of a socket pair, the test reading the chunks on the other.
class SenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        config_.reset(tmsrp_config_create());
        config_->To_Path = path("msrp://127.0.0.1:2001/peer0001;tcp");
        config_->From_Path = path("msrp://127.0.0.1:2000/self0001;tcp");
        // The receiver on the same configuration carries the sender's progress events.
        receiver_.reset(tmsrp_receiver_create(config_.get(), fds_[0]));
        tmsrp_receiver_start(receiver_.get(), &recorder_, EventRecorder::callback);
        sender_.reset(tmsrp_sender_create(config_.get(), TNET_INVALID_FD));
        ASSERT_TRUE(sender_);
        parser_.reset(tmsrp_parser_create(0));
    }
    void TearDown() override {
        tmsrp_sender_stop(sender_.get());
        tmsrp_receiver_stop(receiver_.get());
        close(fds_[0]);
        close(fds_[1]);
    }
    // Reads chunks from the peer end until `count` arrived or a time-out.
    std::vector<std::unique_ptr<Ref<tmsrp_message_t>>> read(size_t count, int timeout_ms = 5000) {
        std::vector<std::unique_ptr<Ref<tmsrp_message_t>>> out;
        char buf[8192];
        while (out.size() < count) {
            tmsrp_message_t* msg = nullptr;
            if (tmsrp_parser_pull(parser_.get(), &msg) == 0) {
                out.emplace_back(new Ref<tmsrp_message_t>(msg));
                continue;
            }
            pollfd p{fds_[1], POLLIN, 0};
            if (poll(&p, 1, timeout_ms) <= 0) break;
            ssize_t n = ::read(fds_[1], buf, sizeof(buf));
            if (n <= 0) break;
            tmsrp_parser_push(parser_.get(), buf, (tsk_size_t)n);
        }
        return out;
    }

    int fds_[2] = {-1, -1};
    Ref<tmsrp_config_t> config_;
    Ref<tmsrp_receiver_t> receiver_;
    Ref<tmsrp_sender_t> sender_;
    Ref<tmsrp_parser_t> parser_;
    EventRecorder recorder_;
};

TEST_F(SenderTest, CutsDataIntoChunks) {
    struct Case {
        size_t size;
        size_t chunk_size;
        std::vector<int64_t> ends; // Byte-Range end of each chunk
    };
    const Case kCases[] = {
        {10, 2048, {10}}, {2048, 2048, {2048}}, {2049, 2048, {2048, 2049}}, {10, 4, {4, 8, 10}}, {1, 1, {1}},
    };
    config_->Success_Report = tsk_true;
    config_->Failure_Report = tsk_false;
    ASSERT_EQ(tmsrp_sender_start(sender_.get()), 0);
    ASSERT_EQ(tmsrp_sender_set_fd(sender_.get(), fds_[0]), 0);
    unsigned seed = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.size << " in " << c.chunk_size);
        sender_->chunk_size = c.chunk_size;
        const std::string data = random_bytes(c.size, ++seed);
        ASSERT_EQ(
            tmsrp_sender_send_data(sender_.get(), data.data(), data.size(), "application/x-test", nullptr),
            0);
        auto chunks = read(c.ends.size());
        ASSERT_EQ(chunks.size(), c.ends.size());
        std::string joined;
        std::string message_id;
        int64_t start = 1;
        for (size_t i = 0; i < chunks.size(); ++i) {
            tmsrp_message_t* m = chunks[i]->get();
            ASSERT_TRUE(TMSRP_REQUEST_IS_SEND(m));
            ASSERT_TRUE(m->ByteRange && m->MessageID && m->SuccessReport && m->FailureReport);
            EXPECT_EQ(m->ByteRange->start, start);
            EXPECT_EQ(m->ByteRange->end, c.ends[i]);
            EXPECT_EQ(m->ByteRange->total, (int64_t)c.size);
            EXPECT_EQ(m->end_line_flag, i + 1 == chunks.size() ? '$' : '+');
            EXPECT_TRUE(m->SuccessReport->yes);
            EXPECT_EQ(m->FailureReport->type, tmsrp_freport_no);
            EXPECT_STREQ(tmsrp_message_get_content_type(m), "application/x-test");
            char* to = tmsrp_uri_tostring(m->To->uri);
            EXPECT_STREQ(to, "msrp://127.0.0.1:2001/peer0001;tcp");
            tsk_free((void**)&to);
            if (i == 0) message_id = m->MessageID->value;
            EXPECT_EQ(message_id, m->MessageID->value);
            joined.append((const char*)m->Content->data, m->Content->size);
            start = c.ends[i] + 1;
        }
        EXPECT_EQ(joined, data);
    }
    EXPECT_TRUE(recorder_.waitFor(
        [](const auto& ev) { return last_progress_is(ev, tmsrp_event_type_bytes_sent, 1, 1); }));
}

TEST_F(SenderTest, WaitsForItsSocket) {
    ASSERT_EQ(tmsrp_sender_start(sender_.get()), 0);
    ASSERT_EQ(tmsrp_sender_send_data(sender_.get(), "hello", 5, nullptr, nullptr), 0);
    pollfd p{fds_[1], POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 100), 0); // nothing before the socket is known
    ASSERT_EQ(tmsrp_sender_set_fd(sender_.get(), fds_[0]), 0);
    auto chunks = read(1);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_STREQ(tmsrp_message_get_content_type(chunks[0]->get()), "text/plain");
    EXPECT_EQ(std::string((const char*)(*chunks[0])->Content->data, (*chunks[0])->Content->size), "hello");
}

TEST_F(SenderTest, LabelsDataWithAConcreteType) {
    ASSERT_EQ(tmsrp_sender_start(sender_.get()), 0);
    tmsrp_sender_set_fd(sender_.get(), fds_[0]);
    struct Case {
        const char* given;
        const char* sent;
    };
    const Case kCases[] = {{nullptr, "text/plain"},
                           {"", "text/plain"},
                           {"*", "text/plain"},
                           {"text/html", "text/html"},
                           {"message/CPIM", "message/CPIM"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.given ? c.given : "null");
        ASSERT_EQ(tmsrp_sender_send_data(sender_.get(), "x", 1, c.given, nullptr), 0);
        auto chunks = read(1);
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_STREQ(tmsrp_message_get_content_type(chunks[0]->get()), c.sent);
    }
}

TEST_F(SenderTest, WrapsDataInCpim) {
    ASSERT_EQ(tmsrp_sender_start(sender_.get()), 0);
    tmsrp_sender_set_fd(sender_.get(), fds_[0]);
    ASSERT_EQ(tmsrp_sender_send_data(sender_.get(), "hi there", 8, "message/CPIM", "text/plain"), 0);
    auto chunks = read(1);
    ASSERT_EQ(chunks.size(), 1u);
    const std::string body((const char*)(*chunks[0])->Content->data, (*chunks[0])->Content->size);
    EXPECT_STREQ(tmsrp_message_get_content_type(chunks[0]->get()), "message/CPIM");
    EXPECT_EQ(body.rfind("\r\n\r\nContent-Type: text/plain\r\n\r\nhi there"), body.find("\r\n\r\n"));
    EXPECT_EQ(body.substr(0, 10), "DateTime: ");
}

TEST_F(SenderTest, StopEndsTheMessageWithHash) {
    sender_->chunk_size = 100;
    sender_->chunck_duration = 20;
    ASSERT_EQ(tmsrp_sender_start(sender_.get()), 0);
    tmsrp_sender_set_fd(sender_.get(), fds_[0]);
    const std::string data = random_bytes(100 * 1000, 7);
    ASSERT_EQ(tmsrp_sender_send_data(sender_.get(), data.data(), data.size(), nullptr, nullptr), 0);
    ASSERT_EQ(read(2).size(), 2u);
    ASSERT_EQ(tmsrp_sender_stop(sender_.get()), 0);
    // Whatever was in flight, the last chunk ends the message with '#'.
    std::vector<std::unique_ptr<Ref<tmsrp_message_t>>> all;
    while (true) {
        auto more = read(1, 300);
        if (more.empty()) break;
        all.push_back(std::move(more[0]));
    }
    ASSERT_FALSE(all.empty());
    EXPECT_EQ((*all.back())->end_line_flag, '#');
    EXPECT_EQ(recorder_.count(tmsrp_event_type_aborted), 1u);
}

// An event delivered on the receiving thread stops the sender while the sender's thread has a chunk's
// progress to report: the stop must not wait for a delivery that waits for the stop.
TEST_F(SenderTest, StoppedFromAnEventOfTheReceiver) {
    struct Session {
        tmsrp_sender_t* sender;
        int peer_fd;
        std::string first_chunk{};
        int stop_result = -99;
        static int callback(tmsrp_event_t* e) {
            auto* self = static_cast<Session*>(const_cast<void*>(e->callback_data));
            // Events of the sender's thread come here too; only the receiver's message event acts.
            if (e->type != tmsrp_event_type_message || e->outgoing) return 0;
            const std::string data(4000, 'x');
            tmsrp_sender_send_data(self->sender, data.data(), data.size(), nullptr, nullptr);
            pollfd p{self->peer_fd, POLLIN, 0};
            char buf[512];
            if (poll(&p, 1, 10000) == 1) { // a chunk went out: its progress event follows
                const ssize_t n = ::read(self->peer_fd, buf, sizeof(buf));
                if (n > 0) self->first_chunk.assign(buf, (size_t)n);
            }
            self->stop_result = tmsrp_sender_stop(self->sender);
            return 0;
        }
    } session{sender_.get(), fds_[1]};
    sender_->chunk_size = 100;
    ASSERT_EQ(tmsrp_sender_start(sender_.get()), 0);
    ASSERT_EQ(tmsrp_sender_set_fd(sender_.get(), fds_[0]), 0);
    ASSERT_EQ(tmsrp_receiver_start(receiver_.get(), &session, Session::callback), 0);

    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    std::thread transport([&] {
        tmsrp_receiver_recv(receiver_.get(), msrp_samples::k200, sizeof(msrp_samples::k200) - 1);
        finished.set_value();
    });
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "The sender's stop and its progress event wait for each other";
        std::abort(); // both threads are stuck for good
    }
    transport.join();
    EXPECT_EQ(session.stop_result, 0);
    EXPECT_EQ(session.first_chunk.rfind("MSRP ", 0), 0u);
}

// Events on both threads at once, each callback stopping something: neither stop may wait for the
// other's delivery, which is itself in a stop. Either both callbacks stop the receiver, or the
// receiver's event stops the sender while the sender's event stops the receiver (the sender's stop must
// then not wait for its thread). Each thread's stop goes first once.
TEST_F(SenderTest, StoppedFromEventsOfBothThreadsAtOnce) {
    struct Session {
        tmsrp_sender_t* sender = nullptr;
        tmsrp_receiver_t* receiver = nullptr;
        bool receiver_stops_sender = false;
        bool receiver_first = false;
        std::mutex mutex;
        std::condition_variable changed;
        int inside = 0; // callbacks that reached the meeting point
        int stopped = 0;
        std::atomic<bool> receiver_event{false}, sender_event{false};
        static int callback(tmsrp_event_t* e) {
            auto* self = static_cast<Session*>(const_cast<void*>(e->callback_data));
            const bool mine =
                e->outgoing ? (e->type == tmsrp_event_type_bytes_sent && !self->sender_event.exchange(true))
                            : (e->type == tmsrp_event_type_message && !self->receiver_event.exchange(true));
            if (!mine) return 0;
            {
                std::unique_lock<std::mutex> lock(self->mutex);
                ++self->inside;
                self->changed.notify_all();
                self->changed.wait_for(lock, std::chrono::seconds(10), [self] { return self->inside == 2; });
            }
            // Only orders the two stops (either order must work): the other side goes a little later.
            if (self->receiver_first == (bool)e->outgoing)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!e->outgoing && self->receiver_stops_sender)
                tmsrp_sender_stop(self->sender);
            else
                tmsrp_receiver_stop(self->receiver);
            std::lock_guard<std::mutex> lock(self->mutex);
            ++self->stopped;
            self->changed.notify_all();
            return 0;
        }
    };
    ASSERT_EQ(tmsrp_sender_set_fd(sender_.get(), fds_[0]), 0);
    for (bool receiver_stops_sender : {false, true}) {
        for (bool receiver_first : {true, false}) {
            SCOPED_TRACE(std::string(receiver_stops_sender ? "cross stops" : "both stop the receiver") +
                         (receiver_first ? ", receiver first" : ", sender first"));
            receiver_.reset(tmsrp_receiver_create(config_.get(), fds_[0]));
            Session session;
            session.sender = sender_.get();
            session.receiver = receiver_.get();
            session.receiver_stops_sender = receiver_stops_sender;
            session.receiver_first = receiver_first;
            ASSERT_EQ(tmsrp_receiver_start(receiver_.get(), &session, Session::callback), 0);
            ASSERT_EQ(tmsrp_sender_start(sender_.get()), 0);
            ASSERT_EQ(tmsrp_sender_send_data(sender_.get(), "x", 1, nullptr, nullptr), 0);
            std::thread transport([&] {
                tmsrp_receiver_recv(receiver_.get(), msrp_samples::k200, sizeof(msrp_samples::k200) - 1);
            });
            {
                std::unique_lock<std::mutex> lock(session.mutex);
                if (!session.changed.wait_for(lock, std::chrono::seconds(30),
                                              [&] { return session.stopped == 2; })) {
                    ADD_FAILURE() << "The stops from the two threads' events wait for each other";
                    std::abort(); // both threads are stuck for good
                }
                EXPECT_EQ(session.inside, 2);
            }
            transport.join();
            // From outside any event, a stop waits for every delivery (and joins a sender thread left to
            // end by itself): the session may go after it.
            tmsrp_receiver_stop(receiver_.get());
            tmsrp_sender_stop(sender_.get());
        }
    }
}

// The owner drops its sender, last reference included, from one of the sender's own events.
TEST_F(SenderTest, ReleasedInsideItsOwnEvent) {
    struct Session {
        tmsrp_sender_t* sender = nullptr; // the only reference
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false, aborted = false;
        static int callback(tmsrp_event_t* e) {
            auto* self = static_cast<Session*>(const_cast<void*>(e->callback_data));
            if (!e->outgoing) return 0;
            std::lock_guard<std::mutex> lock(self->mutex);
            if (e->type == tmsrp_event_type_bytes_sent && !self->released) {
                tmsrp_sender_stop(self->sender);
                tsk_object_unref(self->sender);
                self->released = true;
            }
            if (e->type == tmsrp_event_type_aborted) self->aborted = true;
            self->changed.notify_all();
            return 0;
        }
    } session;
    session.sender = sender_.release();
    ASSERT_EQ(tmsrp_receiver_start(receiver_.get(), &session, Session::callback), 0);
    session.sender->chunk_size = 100;
    ASSERT_EQ(tmsrp_sender_start(session.sender), 0);
    ASSERT_EQ(tmsrp_sender_set_fd(session.sender, fds_[0]), 0);
    const std::string data(4000, 'x');
    ASSERT_EQ(tmsrp_sender_send_data(session.sender, data.data(), data.size(), nullptr, nullptr), 0);
    std::unique_lock<std::mutex> lock(session.mutex);
    // The cut-short message still ends with its '#' chunk and an aborted event.
    EXPECT_TRUE(session.changed.wait_for(lock, std::chrono::seconds(10), [&] { return session.aborted; }));
    EXPECT_TRUE(session.released);
}

TEST_F(SenderTest, AnUnansweredChunkFailsAfterTheTimeout) {
    ErrorLog log;
    config_->transaction_timeout = 100;
    sender_->chunk_size = 1000;
    sender_->chunck_duration = 30;
    ASSERT_EQ(tmsrp_sender_start(sender_.get()), 0);
    tmsrp_sender_set_fd(sender_.get(), fds_[0]);
    const std::string data = random_bytes(100 * 1000, 9);
    ASSERT_EQ(tmsrp_sender_send_data(sender_.get(), data.data(), data.size(), nullptr, nullptr), 0);
    // The peer reads but never answers.
    ASSERT_TRUE(recorder_.waitFor([](const auto& ev) {
        for (const SeenEvent& e : ev) {
            if (e.type == tmsrp_event_type_failure_report) return e.status == 408 && e.outgoing;
        }
        return false;
    }));
    // Sending that message stopped long before its end.
    const size_t chunks_then = read(1000, 300).size();
    EXPECT_LT(chunks_then, 20u);
    EXPECT_TRUE(log.contains("No response to a chunk"));
}

TEST_F(SenderTest, RefusesBadArguments) {
    ErrorLog log;
    EXPECT_EQ(tmsrp_sender_send_data(sender_.get(), nullptr, 3, nullptr, nullptr), -1);
    EXPECT_EQ(tmsrp_sender_send_data(sender_.get(), "x", 0, nullptr, nullptr), -1);
    EXPECT_EQ(tmsrp_sender_send_data(sender_.get(), "x", 1, "no-slash", nullptr), -1);
    EXPECT_EQ(tmsrp_sender_send_file(sender_.get(), "/nonexistent/file.bin"), -2);
    EXPECT_EQ(tmsrp_sender_send_file(sender_.get(), write_file("empty.bin", "").c_str()), -2);
    EXPECT_EQ(tmsrp_sender_create(nullptr, fds_[0]), nullptr);

    // Without the peer's path nothing can be addressed: the message is dropped, not sent half-formed.
    TSK_OBJECT_SAFE_FREE(config_->To_Path);
    ASSERT_EQ(tmsrp_sender_start(sender_.get()), 0);
    tmsrp_sender_set_fd(sender_.get(), fds_[0]);
    ASSERT_EQ(tmsrp_sender_send_data(sender_.get(), "x", 1, nullptr, nullptr), 0);
    EXPECT_TRUE(recorder_.waitFor(
        [](const auto& ev) { return !ev.empty() && ev[0].type == tmsrp_event_type_aborted; }));
    EXPECT_TRUE(read(1, 100).empty());
    EXPECT_TRUE(log.contains("No To-Path or From-Path"));
    EXPECT_TRUE(log.contains("Cannot open /nonexistent/file.bin"));
}

// Two MSRP endpoints over real TCP on loopback, each with a kit transport, a sender and a receiver,
// wired as the message session wires them: its transport handler adopts an accepted socket, sends the
// bodiless SEND once connected, hands data to the receiver, reports connection and disconnection as
// MSRP events, and an offerer with a file starts the file transfer once, when connected.
struct Endpoint {
    tnet_transport_t* transport = nullptr;
    tnet_port_t port = 0;
    Ref<tmsrp_config_t> config{tmsrp_config_create()};
    Ref<tmsrp_receiver_t> receiver;
    Ref<tmsrp_sender_t> sender;
    std::atomic<tnet_fd_t> fd{TNET_INVALID_FD};
    EventRecorder recorder; // the application behind the session's event callback
    bool offerer = false;
    std::string file_path;
    bool file_sent = false;
    bool send_bodiless_when_connected = false;
    // Held by start() until the socket, receiver and sender are known, since the transport may report
    // the connection before tnet_transport_connectto returns; the handler takes it too.
    std::mutex starting;

    // The session's event proxy: the application's data replaces the event's callback data.
    static int proxy(tmsrp_event_t* e) {
        auto* self = const_cast<Endpoint*>(static_cast<const Endpoint*>(e->callback_data));
        e->callback_data = &self->recorder;
        return EventRecorder::callback(e);
    }
    void proxy_new_event(tmsrp_event_type_t type) {
        tmsrp_event_t* e = tmsrp_event_create(this, tsk_false, type, nullptr);
        proxy(e);
        tsk_object_unref(e);
    }

    static int onTransportEvent(const tnet_transport_event_t* e) {
        auto* self = const_cast<Endpoint*>(static_cast<const Endpoint*>(e->callback_data));
        std::lock_guard<std::mutex> lock(self->starting);
        int ret = 0;
        bool connected_just_now = false;
        switch (e->type) {
        case event_closed:
            if (e->local_fd == self->fd) self->proxy_new_event(tmsrp_event_type_disconnected);
            return 0;
        case event_accepted:
        case event_connected:
            if (e->type == event_accepted && self->fd == TNET_INVALID_FD) {
                self->fd = e->local_fd;
                tmsrp_sender_set_fd(self->sender.get(), e->local_fd);
                tmsrp_receiver_set_fd(self->receiver.get(), e->local_fd);
            }
            if (e->local_fd != self->fd) return 0;
            connected_just_now = true;
            if (self->send_bodiless_when_connected) {
                Ref<tmsrp_message_t> bodiless(
                    tmsrp_create_bodiless(self->config->To_Path->uri, self->config->From_Path->uri));
                if (tmsrp_send_message(self->config.get(), self->fd, bodiless.get()) != 0) {
                    ADD_FAILURE() << "Failed to send bodiless request.";
                }
                self->send_bodiless_when_connected = false;
            }
            self->proxy_new_event(tmsrp_event_type_connected);
            [[fallthrough]];
        case event_data:
            ret = e->data && e->size && self->receiver
                      ? tmsrp_receiver_recv(self->receiver.get(), e->data, e->size)
                      : -1;
            break;
        default:
            return 0;
        }
        if (connected_just_now && self->offerer && !self->file_path.empty() && !self->file_sent) {
            self->file_sent = true;
            EXPECT_EQ(tmsrp_sender_send_file(self->sender.get(), self->file_path.c_str()), 0);
        }
        return ret;
    }

    void open(const char* session_id) {
        transport = tnet_transport_create("127.0.0.1", 0, tnet_socket_type_tcp_ipv4, "MSRP/MSRPS transport");
        ASSERT_NE(transport, nullptr);
        tnet_ip_t ip;
        ASSERT_EQ(tnet_transport_get_ip_n_port(transport, TNET_INVALID_FD, &ip, &port), 0);
        config->From_Path = path("msrp://127.0.0.1:" + std::to_string(port) + "/" + session_id + ";tcp");
        ASSERT_TRUE(config->From_Path);
        ASSERT_EQ(tnet_transport_set_callback(transport, onTransportEvent, this), 0);
        ASSERT_EQ(tnet_transport_start(transport), 0);
    }
    // Active: connects to the peer first; passive: waits to accept.
    void start(tnet_port_t connect_to) {
        std::lock_guard<std::mutex> lock(starting);
        if (connect_to) {
            fd = tnet_transport_connectto(transport, "127.0.0.1", connect_to,
                                          tnet_transport_get_type(transport));
            ASSERT_NE(fd, TNET_INVALID_FD);
            send_bodiless_when_connected = true;
        }
        receiver.reset(tmsrp_receiver_create(config.get(), fd));
        ASSERT_EQ(tmsrp_receiver_start(receiver.get(), this, proxy), 0);
        sender.reset(tmsrp_sender_create(config.get(), fd));
        ASSERT_EQ(tmsrp_sender_start(sender.get()), 0);
    }
    void stop() {
        if (sender) tmsrp_sender_stop(sender.get());
        if (receiver) tmsrp_receiver_stop(receiver.get());
        if (transport) {
            tnet_transport_shutdown(transport);
            TSK_OBJECT_SAFE_FREE(transport);
        }
    }
};

bool has_event(const std::vector<SeenEvent>& events, tmsrp_event_type_t type) {
    for (const SeenEvent& e : events) {
        if (e.type == type) return true;
    }
    return false;
}

class LoopbackTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        tnet_startup();
        alice_.open("alice0001");
        bob_.open("bob00001");
        alice_.config->To_Path = tmsrp_header_Path_clone(bob_.config->From_Path);
        bob_.config->To_Path = tmsrp_header_Path_clone(alice_.config->From_Path);
        alice_.config->Success_Report = tsk_true;
        alice_.offerer = true;
    }
    // Bob answers passive, Alice offered and connects.
    void connect() {
        bob_.start(0);
        alice_.start(bob_.port);
        ASSERT_TRUE(alice_.recorder.waitFor(
            [](const auto& ev) { return has_event(ev, tmsrp_event_type_connected); }));
        ASSERT_TRUE(
            bob_.recorder.waitFor([](const auto& ev) { return has_event(ev, tmsrp_event_type_connected); }));
    }
    void TearDown() override {
        alice_.stop();
        bob_.stop();
        tnet_cleanup();
    }

    Endpoint alice_;
    Endpoint bob_;
};

TEST_F(LoopbackTransferTest, FileAndMessagesWithReports) {
    ErrorLog log;
    const std::string file_bytes = random_bytes(300 * 1024 + 17, 42);
    alice_.file_path = write_file("transfer.bin", file_bytes);
    connect(); // the file goes out on its own once connected
    const std::string text = "Hello Bob \xe2\x98\x83, the file is on its way.";
    ASSERT_EQ(tmsrp_sender_send_data(alice_.sender.get(), text.data(), text.size(), "text/plain", nullptr),
              0);

    // Bob gets both whole, and the file once (the text may overtake it: the file starts on the
    // transport's thread).
    ASSERT_TRUE(bob_.recorder.waitFor([](const auto& ev) {
        size_t n = 0;
        for (const SeenEvent& e : ev)
            n += e.type == tmsrp_event_type_data;
        return n >= 2;
    }));
    auto received = bob_.recorder.of(tmsrp_event_type_data);
    ASSERT_EQ(received.size(), 2u);
    if (received[0].content_type != "application/octet-stream") std::swap(received[0], received[1]);
    EXPECT_EQ(received[0].content_type, "application/octet-stream");
    EXPECT_EQ(received[0].data.size(), file_bytes.size());
    EXPECT_TRUE(received[0].data == file_bytes);
    EXPECT_EQ(received[1].data, text);
    EXPECT_EQ(received[1].content_type, "text/plain");

    // Alice sees her progress to the last byte and a success report for each message. A report may
    // overtake the progress event of its own chunk (they come on different threads): wait for both.
    const int64_t file_size = (int64_t)file_bytes.size();
    const size_t chunks_sent =
        1u + (size_t)((file_size + TMSRP_CHUNK_SIZE_DEFAULT - 1) / TMSRP_CHUNK_SIZE_DEFAULT);
    EXPECT_TRUE(alice_.recorder.waitFor([&](const auto& ev) {
        size_t reports = 0, progress = 0;
        for (const SeenEvent& e : ev) {
            reports += e.type == tmsrp_event_type_success_report;
            progress += e.type == tmsrp_event_type_bytes_sent;
        }
        return reports >= 2 && progress >= chunks_sent &&
               last_progress_is(ev, tmsrp_event_type_bytes_sent, file_size, 1);
    }));
    auto reports = alice_.recorder.of(tmsrp_event_type_success_report);
    ASSERT_EQ(reports.size(), 2u);
    if (reports[0].message_id != received[0].message_id) std::swap(reports[0], reports[1]);
    EXPECT_EQ(reports[0].message_id, received[0].message_id);
    EXPECT_EQ(reports[1].message_id, received[1].message_id);
    EXPECT_EQ(reports[0].bytes, file_size);
    EXPECT_EQ(reports[0].total, file_size);
    EXPECT_EQ(alice_.recorder.count(tmsrp_event_type_failure_report), 0u);
    const auto sent = alice_.recorder.of(tmsrp_event_type_bytes_sent);
    EXPECT_EQ(sent.size(), chunks_sent);
    for (size_t i = 1; i < sent.size(); ++i) {
        if (sent[i].message_id == sent[i - 1].message_id) {
            EXPECT_GT(sent[i].bytes, sent[i - 1].bytes);
        }
    }

    // And Bob answers on the same connection.
    ASSERT_EQ(tmsrp_sender_send_data(bob_.sender.get(), "got it", 6, nullptr, nullptr), 0);
    ASSERT_TRUE(alice_.recorder.waitFor([](const auto& ev) {
        for (const SeenEvent& e : ev) {
            if (e.type == tmsrp_event_type_data) return e.data == "got it";
        }
        return false;
    }));
    EXPECT_EQ(bob_.recorder.count(tmsrp_event_type_error), 0u);
    EXPECT_EQ(alice_.recorder.count(tmsrp_event_type_error), 0u);
    EXPECT_FALSE(log.contains("Malformed"));
}

TEST_F(LoopbackTransferTest, ARefusedMessageStopsBeingSent) {
    bob_.config->max_message_size = 64 * 1024;
    connect();
    const std::string big = random_bytes(1024 * 1024, 3);
    // 512 chunks at 5 ms or more each: the 413 has seconds to come back before the last chunk, even on a
    // loaded machine (the sender stops at the refusal, so the test does not take that long).
    alice_.sender->chunck_duration = 5;
    ASSERT_EQ(tmsrp_sender_send_data(alice_.sender.get(), big.data(), big.size(), "application/octet-stream",
                                     nullptr),
              0);
    ASSERT_TRUE(alice_.recorder.waitFor([](const auto& ev) {
        for (const SeenEvent& e : ev) {
            if (e.type == tmsrp_event_type_failure_report) return e.status == 413;
        }
        return false;
    }));
    EXPECT_EQ(bob_.recorder.count(tmsrp_event_type_data), 0u);
    // The sender gives up on the message well before its end.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int64_t furthest = 0;
    for (const SeenEvent& e : alice_.recorder.of(tmsrp_event_type_bytes_sent))
        furthest = std::max(furthest, e.bytes);
    EXPECT_LT(furthest, (int64_t)big.size());
}

TEST_F(LoopbackTransferTest, TheSessionLearnsOfTheClosedConnection) {
    connect();
    // The bodiless SEND arrived and was answered.
    ASSERT_TRUE(
        bob_.recorder.waitFor([](const auto& ev) { return has_event(ev, tmsrp_event_type_message); }));
    ASSERT_TRUE(
        alice_.recorder.waitFor([](const auto& ev) { return has_event(ev, tmsrp_event_type_message); }));
    EXPECT_EQ(bob_.recorder.count(tmsrp_event_type_data), 0u);
    tnet_fd_t fd = alice_.fd;
    ASSERT_EQ(tnet_transport_remove_socket(alice_.transport, &fd), 0);
    EXPECT_TRUE(
        bob_.recorder.waitFor([](const auto& ev) { return has_event(ev, tmsrp_event_type_disconnected); }));
}

} // namespace
