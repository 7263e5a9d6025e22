/*
 * Runs one receive thread per transport, which polls the watched sockets and hands what happens to
 * a single callback while other threads send, connect, add and remove sockets. The thread copies
 * the list under `mutex`, polls without it, turns each ready descriptor into events and delivers
 * them with no lock held, so the callback may call the transport again. Changes made by other
 * threads write an eventfd that ends the poll. Transport object and thread share the state, so a
 * transport released from its own callback leaves the thread something valid to finish on.
 */
#include "kit/net/tnet_transport.h"

#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_thread.h"
#include "kit/net/tnet_nat.h"
#include "kit/net/tnet_tls.h"
#include "kit/net/tnet_utils.h"

namespace {

// Applies to the TCP connection and again to the TLS handshake, so tnet_transport_connectto can
// wait up to about 20 s for a TLS peer.
constexpr int kConnectTimeoutMs = 10000;
// 65536 bytes is more than the largest ordinary UDP payload (65507 over IPv4), so a datagram is
// not cut. On a stream it only bounds one data event.
constexpr tsk_size_t kRecvBufferSize = 64 * 1024;
// Datagrams read from one socket per wake-up before the others get their turn.
constexpr int kMaxDatagramsPerTurn = 32;

// One hook for the whole process, shared by every transport's thread; atomic because it can be
// changed while those threads read it.
std::atomic<tnet_transport_wait_hook_f> g_wait_hook{nullptr};

// "RTP/RTCP Manager" receives on "rtp-receive": the description's first word, as top -H shows it.
std::string thread_name(const std::string& description) {
    // "RTP/RTCP Manager" stops at the slash and gives "rtp"; a description that starts with a
    // space or a sign gives an empty word and so "net-receive".
    std::string word;
    for (char c : description) {
        if (!isalnum(static_cast<unsigned char>(c))) break;
        word += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    // Seven characters plus the eight of "-receive" make 15, the longest thread name Linux takes
    // (16 bytes with the terminator).
    return (word.empty() ? std::string("net") : word.substr(0, 7)) + "-receive";
}

// The first id is 1, which leaves 0 free to mean "none" in PendingEvent::close_after.
uint64_t next_watch_id() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

// One entry of the poll list. A copy keeps the id and shares the TLS session, so pushing a local
// WatchedSocket into the vector does not make a new connection of it.
struct WatchedSocket {
    uint64_t id = next_watch_id(); // tells this connection from a later one on the same descriptor number
    tnet_fd_t fd = TNET_INVALID_FD;
    tnet_socket_type_t type = tnet_socket_type_invalid;
    // Decides whether close_watched closes the descriptor. It is false for the master socket and
    // for added sockets whose caller kept ownership.
    bool owned = false;
    // Readiness then means connections to accept, not bytes to read.
    bool listening = false;
    bool connected_pending = false;       // a connected event is owed before any data
    bool accepted_pending = false;        // an accepted event is owed before any data
    bool broken = false;                  // reported as broken pipe; not polled any more
    std::shared_ptr<tnet_tls_conn_t> tls; // TLS sockets: the session over the descriptor
};

// What the transport object and its receive thread share. Locks are taken in the order send_mutex,
// mutex, then a TLS session's own mutex (close_watched takes that one with `mutex` held). The TLS
// functions take neither of the first two, and a change here must keep it so or threads can block
// each other.
struct TransportState {
    // Whole messages on a stream must not interleave when several threads send; separate from `mutex` so
    // a sender waiting for room never holds up the receive thread.
    std::mutex send_mutex;
    std::mutex mutex; // guards everything below except `running` and `run`
    std::string description;
    tnet_socket_t* master = nullptr;
    tnet_socket_type_t type = tnet_socket_type_invalid;
    tnet_transport_cb_f callback = nullptr;
    const void* callback_data = nullptr;
    tnet_nat_context_t* natt_ctx = nullptr;
    std::vector<WatchedSocket> sockets;
    int wake_fd = -1;
    std::string tls_ca, tls_cert, tls_key;
    bool tls_verify = false;
    SSL_CTX* tls_client_ctx = nullptr; // made on first use
    SSL_CTX* tls_server_ctx = nullptr;
    std::thread thread;
    std::atomic<bool> running{false};
    // Which start the receive thread belongs to: a thread restarted from its own callback leaves once the
    // callback returns, while the new run's thread takes over.
    std::atomic<uint64_t> run{0};

    // Both tests are needed. When the callback of run 1 stops and restarts the transport,
    // `running` is true again but `run` is 2: runs(1) is false and the old thread leaves, while
    // runs(2) is true.
    bool runs(uint64_t r) const { return running.load() && run.load() == r; }

    // Runs when the last shared_ptr goes, which may be on a detached receive thread; until then
    // that thread can still use wake_fd.
    ~TransportState() {
        if (wake_fd >= 0) {
            ::close(wake_fd);
        }
        tnet_tls_ctx_free(&tls_client_ctx);
        tnet_tls_ctx_free(&tls_server_ctx);
    }

    // Call with `mutex` held. The result is borrowed. A failure leaves the member null, so the
    // next TLS connection tries again, for example after the certificate paths were corrected.
    SSL_CTX* tls_ctx(bool server) {
        // A reference to the pointer, so that the assignment below fills the member and not a
        // local copy.
        SSL_CTX*& ctx = server ? tls_server_ctx : tls_client_ctx;
        if (!ctx) {
            ctx = tnet_tls_ctx_create(server, tls_ca, tls_cert, tls_key, tls_verify);
        }
        return ctx;
    }

    // The pointer leads into the vector: use it only with `mutex` held, and look it up again after
    // anything is added or erased.
    WatchedSocket* find(tnet_fd_t fd) {
        for (auto& s : sockets) {
            if (s.fd == fd) {
                return &s;
            }
        }
        return nullptr;
    }

    // Adds one to the eventfd's counter. Several wakes before the thread reads it merge into one,
    // which is enough because the thread rebuilds its whole list. A write refused because the
    // counter is full does no harm: the descriptor is readable then anyway.
    void wake() {
        if (wake_fd >= 0) {
            const uint64_t one = 1;
            ssize_t n = ::write(wake_fd, &one, sizeof(one));
            (void)n;
        }
    }
};

} // namespace

struct tnet_transport_s {
    TSK_DECLARE_OBJECT;
    // Held through a pointer because the object is set up by the functions in tnet_transport_def_s
    // and not by C++ constructors: the ctor allocates the shared_ptr and the dtor deletes it.
    std::shared_ptr<TransportState>* state; // shared with the receive thread
};

namespace {

// Null for a null or already destroyed transport. It gives mutable state even from a const
// transport, which lets functions such as tnet_transport_send take the locks.
TransportState* S(const tnet_transport_t* self) {
    return (self && self->state) ? self->state->get() : nullptr;
}

// An event waiting to be delivered, with its own copy of the bytes. event.data stays null until
// deliver, so the struct can be moved while events are collected.
struct PendingEvent {
    tnet_transport_event_t event;
    std::vector<uint8_t> data;
    // The connection to close once the event was delivered (0: none). A descriptor closed before its
    // owner heard of it could be reused by a new socket that the owner would then take for the old one.
    uint64_t close_after = 0;
};

// Copies the callback and its data together under the lock, then calls without it: the callback
// may send, remove sockets or shut the transport down, and those take the same mutex. A delivery
// already past the copy still uses the old pair when the callback is replaced meanwhile.
void deliver(TransportState* st, PendingEvent& pe) {
    tnet_transport_cb_f cb;
    {
        std::lock_guard<std::mutex> lock(st->mutex);
        cb = st->callback;
        pe.event.callback_data = st->callback_data;
    }
    if (!cb) {
        return;
    }
    // The callback borrows these bytes for the length of the call; an owner that needs them later
    // must copy them.
    if (!pe.data.empty()) {
        pe.event.data = pe.data.data();
        pe.event.size = pe.data.size();
    }
    cb(&pe.event);
}

PendingEvent make_event(tnet_transport_event_type_t type, tnet_fd_t fd) {
    PendingEvent pe;
    // Clears the plain event only, never the whole PendingEvent, whose vector must not be
    // overwritten. Fields a caller does not fill, such as remote_addr on a closed event, therefore
    // read as zero.
    memset(&pe.event, 0, sizeof(pe.event));
    pe.event.type = type;
    pe.event.local_fd = fd;
    return pe;
}

// Call with st->mutex held. Ends the session and closes the descriptor if it is owned, but leaves
// the entry in the list for the caller to erase.
void close_watched(WatchedSocket& ws) {
    if (ws.tls) {
        // An unowned descriptor is withheld, so tnet_tls_close ends the session and leaves the
        // socket open for its owner.
        tnet_fd_t fd = ws.owned ? ws.fd : TNET_INVALID_FD;
        tnet_tls_close(ws.tls.get(), &fd);
        // Drops the list's reference only. A thread in the middle of a read or write holds its
        // own, finds `closed` set and stops.
        ws.tls.reset();
        if (ws.owned) {
            // tnet_tls_close worked on a local copy of the number. Without this the branch below
            // would close the same number again, which may belong to another socket by then.
            ws.fd = TNET_INVALID_FD;
        }
    }
    if (ws.owned && ws.fd >= 0) {
        tnet_sockfd_close(&ws.fd);
    }
}

// Drops a connection the transport watches (only if it is still the same TLS session).
void forget_tls(TransportState* st, tnet_fd_t fd, const std::shared_ptr<tnet_tls_conn_t>& conn) {
    std::lock_guard<std::mutex> lock(st->mutex);
    for (auto it = st->sockets.begin(); it != st->sockets.end(); ++it) {
        // Both must match: once the lock was released, the connection may have been removed and
        // its number given to a new one.
        if (it->fd == fd && it->tls == conn) {
            close_watched(*it);
            st->sockets.erase(it);
            st->wake();
            return;
        }
    }
}

// Call with st->mutex held: a closed connection stops being polled and is reported before its
// descriptor is closed (by close_reported, once the event was delivered).
PendingEvent closed_event(WatchedSocket& ws) {
    // Keeps the entry out of the next poll and makes service_socket ignore it, so the end is
    // reported once.
    ws.broken = true;
    PendingEvent pe = make_event(event_closed, ws.fd);
    pe.close_after = ws.id;
    return pe;
}

void close_reported(TransportState* st, uint64_t id) {
    std::lock_guard<std::mutex> lock(st->mutex);
    for (auto it = st->sockets.begin(); it != st->sockets.end(); ++it) {
        // Matched by id because the callback may have removed the connection itself and a new one
        // may hold the same number. In that case nothing matches and nothing is closed.
        if (it->id == id) {
            close_watched(*it);
            st->sockets.erase(it);
            return;
        }
    }
}

// A TLS connection: finishes the server handshake (then reports it accepted), then reads what is there.
void service_tls(TransportState* st, tnet_fd_t fd, const std::shared_ptr<tnet_tls_conn_t>& conn,
                 std::vector<PendingEvent>& out) {
    // Sessions that start in this state are created on this thread, and tnet_tls_handshake_step,
    // called from here, is what ends it.
    if (conn->handshaking) {
        const int hs = tnet_tls_handshake_step(conn.get());
        if (hs == 0) {
            return;
        }
        if (hs < 0) {
            forget_tls(st, fd, conn); // never accepted, so nothing to report
            return;
        }
        // Pushed before any data, so the owner learns of the connection before it gets bytes from
        // it.
        PendingEvent pe = make_event(event_accepted, fd);
        socklen_t len = sizeof(pe.event.remote_addr);
        getpeername(fd, reinterpret_cast<struct sockaddr*>(&pe.event.remote_addr), &len);
        out.push_back(std::move(pe));
    }
    // Goes on to read in the same turn: the first application data may have come in with the last
    // handshake bytes, and what OpenSSL already holds does not make poll return again.
    PendingEvent pe = make_event(event_data, fd);
    const int ret = tnet_tls_read_available(conn.get(), &pe.data);
    // Checked before the result, because the read can return -1 and still have collected bytes
    // that came ahead of the close. Those go out first, then the closed event.
    if (!pe.data.empty()) {
        socklen_t len = sizeof(pe.event.remote_addr);
        getpeername(fd, reinterpret_cast<struct sockaddr*>(&pe.event.remote_addr), &len);
        out.push_back(std::move(pe));
    }
    if (ret < 0) {
        TSK_DEBUG_INFO("TLS socket %d closed", fd);
        std::lock_guard<std::mutex> lock(st->mutex);
        // Looked up again, since the lock was not held during the read and another thread may have
        // removed the connection; then there is nothing left to report.
        for (auto& ws : st->sockets) {
            if (ws.fd == fd && ws.tls == conn) {
                out.push_back(closed_event(ws));
                break;
            }
        }
    }
}

// Reads what is waiting on one socket; collects the events in the order things happened.
void service_socket(TransportState* st, tnet_fd_t fd, short revents, std::vector<uint8_t>& buffer,
                    std::vector<PendingEvent>& out) {
    // A unique_lock, because the TLS path must release it early. The other paths hold it
    // throughout and only collect events; delivering from here would lock `mutex` twice.
    std::unique_lock<std::mutex> lock(st->mutex);
    WatchedSocket* ws = st->find(fd);
    if (!ws || ws->broken) {
        return; // removed while we were polling
    }
    if (ws->tls && !ws->listening) {
        // TLS calls take the session's own lock, never under the transport's.
        std::shared_ptr<tnet_tls_conn_t> conn = ws->tls;
        // The local shared_ptr keeps the session alive from here on, even if another thread
        // removes the socket.
        lock.unlock();
        service_tls(st, fd, conn, out);
        return;
    }
    if (ws->listening) {
        // Accepts until the queue is empty. After EINTR the connections still waiting make the
        // next poll return at once.
        for (;;) {
            tnet_sockaddr_t remote;
            socklen_t len = sizeof(remote);
            memset(&remote, 0, sizeof(remote));
            const tnet_fd_t nfd =
                ::accept4(fd, reinterpret_cast<struct sockaddr*>(&remote), &len, SOCK_CLOEXEC);
            if (nfd < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    tnet_print_last_error("accept");
                }
                break;
            }
            // On Linux an accepted socket does not inherit the listener's non-blocking flag, and a
            // read that blocked in this function would hold st->mutex.
            tnet_sockfd_set_nonblocking(nfd);
            WatchedSocket accepted;
            accepted.fd = nfd;
            accepted.type = ws->type;
            accepted.owned = true;
            if (TNET_SOCKET_TYPE_IS_TLS(ws->type)) {
                // Reported as accepted once its handshake is done.
                accepted.tls = tnet_tls_accept_begin(st->tls_ctx(true), nfd);
                // No server context (a missing certificate, for instance) or no session: the
                // connection is dropped unreported. It is not in the list yet, so it is closed
                // directly.
                if (!accepted.tls) {
                    ::close(nfd);
                    continue;
                }
                st->sockets.push_back(accepted);
                // push_back may have moved the vector, and the next turn of the loop reads
                // ws->type.
                ws = st->find(fd);
                continue;
            }
            st->sockets.push_back(accepted);
            ws = st->find(fd); // the vector may have moved
            PendingEvent pe = make_event(event_accepted, nfd);
            pe.event.remote_addr = remote;
            out.push_back(std::move(pe));
        }
        return;
    }
    if (TNET_SOCKET_TYPE_IS_STREAM(ws->type)) {
        // One read per wake-up, so a busy stream does not keep the others waiting; poll reports
        // what is left. Events do not follow message borders: with 100000 bytes waiting, one event
        // carries at most 65536 and the rest comes later, so the owner has to put messages
        // together.
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n > 0) {
            PendingEvent pe = make_event(event_data, fd);
            pe.data.assign(buffer.begin(), buffer.begin() + n);
            socklen_t len = sizeof(pe.event.remote_addr);
            getpeername(fd, reinterpret_cast<struct sockaddr*>(&pe.event.remote_addr), &len);
            out.push_back(std::move(pe));
            return;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return;
        }
        // Orderly close (0) or reset: report once, then forget the connection.
        TSK_DEBUG_INFO("Socket %d closed (%s)", fd, n == 0 ? "by the peer" : strerror(errno));
        out.push_back(closed_event(*ws));
        return;
    }
    // Every pass counts, including empty datagrams and ICMP errors, so the turn ends after 32
    // reads whatever arrives. What remains makes the next poll return at once.
    for (int i = 0; i < kMaxDatagramsPerTurn; ++i) {
        tnet_sockaddr_t remote;
        socklen_t len = sizeof(remote);
        memset(&remote, 0, sizeof(remote));
        const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<struct sockaddr*>(&remote), &len);
        if (n > 0) {
            PendingEvent pe = make_event(event_data, fd);
            // Copied because the next datagram overwrites the buffer before this event is
            // delivered.
            pe.data.assign(buffer.begin(), buffer.begin() + n);
            pe.event.remote_addr = remote;
            out.push_back(std::move(pe));
            continue;
        }
        // Shut down under us: the socket stays readable while reads find nothing (or the end) for ever,
        // and sends fail with EPIPE.
        const bool shut_down =
            (revents & (POLLHUP | POLLRDHUP)) && (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK);
        // Tested before the empty-datagram case: with the hang-up bits set, 0 means the end, and
        // going on would report nothing while poll keeps returning. Datagrams queued before the
        // shutdown were already taken by the branch above.
        if (shut_down) {
            TSK_DEBUG_ERROR("Datagram socket %d shut down", fd);
            // The entry stays in the list with its descriptor open. The owner hears of it and can
            // remove it, or add the same descriptor again, which clears the mark.
            ws->broken = true;
            out.push_back(make_event(event_brokenpipe, fd));
            break;
        }
        if (n == 0) {
            continue; // empty datagram: nothing to report
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            break;
        }
        // Reading the error clears it, so the next recvfrom goes on to the datagrams behind it.
        if (errno == ECONNREFUSED || errno == EHOSTUNREACH || errno == ENETUNREACH) {
            continue; // an ICMP error for an earlier send; the socket itself is fine
        }
        TSK_DEBUG_ERROR("recvfrom(fd=%d) failed: %s", fd, strerror(errno));
        ws->broken = true;
        out.push_back(make_event(event_brokenpipe, fd));
        break;
    }
}

// Takes the shared_ptr by value, which keeps the state alive after the transport object is gone.
// Each pass rebuilds the poll list, delivers owed connected events, waits, then serves the ready
// sockets one by one and delivers each one's events before the next.
void receive_loop(std::shared_ptr<TransportState> st, uint64_t run) {
    std::vector<uint8_t> buffer(kRecvBufferSize);
    std::vector<struct pollfd> fds;
    std::vector<PendingEvent> events;
    tsk_thread_set_name(thread_name(st->description).c_str());
    TSK_DEBUG_INFO("Transport [%s] receive thread started", st->description.c_str());
    while (st->runs(run)) {
        fds.clear();
        events.clear();
        {
            std::lock_guard<std::mutex> lock(st->mutex);
            // Index 0 is the wake-up descriptor; the loop over sockets below therefore starts at
            // 1.
            fds.push_back({st->wake_fd, POLLIN, 0});
            for (auto& s : st->sockets) {
                if (s.connected_pending) {
                    // Cleared under the lock before delivery, so the event is made once. It goes
                    // out before this pass polls, hence ahead of any data.
                    s.connected_pending = false;
                    events.push_back(make_event(event_connected, s.fd));
                    socklen_t len = sizeof(events.back().event.remote_addr);
                    getpeername(s.fd, reinterpret_cast<struct sockaddr*>(&events.back().event.remote_addr),
                                &len);
                }
                // poll reports a hang-up or a closed descriptor whether asked or not, so a broken
                // socket left in the list would make it return at once for ever.
                if (!s.broken) {
                    // A datagram socket shut down for reading only shows it through POLLRDHUP.
                    const short wanted = TNET_SOCKET_TYPE_IS_STREAM(s.type) ? POLLIN : POLLIN | POLLRDHUP;
                    fds.push_back({s.fd, wanted, 0});
                }
            }
        }
        for (auto& e : events) {
            deliver(st.get(), e);
        }
        events.clear();
        // A callback above may have stopped or restarted the transport. After a restart both
        // threads share wake_fd and the new one may take the wake meant for this one, so this
        // thread must not enter poll again.
        if (!st->runs(run)) {
            break;
        }
        // No time-out: every change to the sockets or the run writes wake_fd, so an idle call or
        // registration costs the thread no wake-up at all.
        if (tnet_transport_wait_hook_f hook = g_wait_hook.load()) hook(-1);
        // A wake written after the list was built is not lost: the eventfd stays readable until it
        // is read, so poll returns at once.
        const int ret = ::poll(fds.data(), fds.size(), -1);
        if (ret < 0) {
            if (errno != EINTR) {
                tnet_print_last_error("poll");
            }
            // Back to the top, which checks the run and rebuilds the list before waiting again.
            continue;
        }
        if (ret == 0) {
            continue;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t v;
            // Reading sets the counter back to zero; left unread, it would make each poll return
            // immediately.
            ssize_t n = ::read(st->wake_fd, &v, sizeof(v));
            (void)n;
        }
        // The list is a snapshot, and callbacks run between its entries. A socket removed by one
        // of them is caught by the lookup in service_socket, and a shutdown by the test in this
        // loop.
        for (size_t i = 1; i < fds.size() && st->runs(run); ++i) {
            if (!fds[i].revents) {
                continue;
            }
            if (fds[i].revents & POLLNVAL) {
                // Closed under us: datagram owners get a chance to re-create it.
                std::lock_guard<std::mutex> lock(st->mutex);
                WatchedSocket* ws = st->find(fds[i].fd);
                if (ws && !ws->broken) {
                    // Marked and not erased, so the owner can still remove or re-add it. No close
                    // follows the event, as the number no longer refers to an open socket.
                    ws->broken = true;
                    events.push_back(make_event(
                        TNET_SOCKET_TYPE_IS_STREAM(ws->type) ? event_error : event_brokenpipe, fds[i].fd));
                }
            } else {
                service_socket(st.get(), fds[i].fd, fds[i].revents, buffer, events);
            }
            for (auto& e : events) {
                if (st->runs(run)) {
                    deliver(st.get(), e);
                }
                // Done even when the run ended and the event was withheld, so the descriptor is
                // not left open.
                if (e.close_after) {
                    close_reported(st.get(), e.close_after);
                }
            }
            events.clear();
        }
    }
    TSK_DEBUG_INFO("Transport [%s] receive thread stopped", st->description.c_str());
}

void* tnet_transport_ctor(void* self, va_list* app) {
    auto* t = static_cast<tnet_transport_t*>(self);
    (void)app;
    // A failed eventfd leaves wake_fd negative; transport_with_master checks for that and gives
    // up.
    t->state = new std::shared_ptr<TransportState>(std::make_shared<TransportState>());
    (*t->state)->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return self;
}

void* tnet_transport_dtor(void* self) {
    auto* t = static_cast<tnet_transport_t*>(self);
    if (!t->state) {
        return self;
    }
    // Comes first: it joins the receive thread unless this is that thread, so that usually nothing
    // else uses the state below. It leaves only the master's entry in the list.
    tnet_transport_shutdown(t);
    TransportState* st = t->state->get();
    {
        std::lock_guard<std::mutex> lock(st->mutex);
        if (st->thread.joinable()) {
            st->thread.detach(); // released from its own callback: the thread keeps the state alive
        }
        for (auto& s : st->sockets) {
            close_watched(s);
        }
        st->sockets.clear();
        TSK_OBJECT_SAFE_FREE(st->master);
        TSK_OBJECT_SAFE_FREE(st->natt_ctx);
    }
    // Outside the block above on purpose: this may destroy the state, and the lock on its mutex
    // must be released by then.
    delete t->state;
    t->state = nullptr;
    return self;
}

const tsk_object_def_t tnet_transport_def_s = {sizeof(tnet_transport_t), tnet_transport_ctor,
                                               tnet_transport_dtor, nullptr};

// Takes over the caller's reference to `master` in every case, releasing it on failure, so neither
// create function frees it afterwards.
tnet_transport_t* transport_with_master(tnet_socket_t* master, const char* description) {
    auto* t = static_cast<tnet_transport_t*>(tsk_object_new(&tnet_transport_def_s));
    if (!t || !S(t) || S(t)->wake_fd < 0) {
        TSK_DEBUG_ERROR("Failed to create the transport");
        TSK_OBJECT_SAFE_FREE(t);
        TSK_OBJECT_SAFE_FREE(master);
        return nullptr;
    }
    TransportState* st = S(t);
    st->description = description ? description : "";
    st->master = master; // takes the given reference
    st->type = master->type;
    WatchedSocket ws;
    ws.fd = master->fd;
    ws.type = master->type;
    ws.owned = false; // the socket object closes it
    st->sockets.push_back(ws);
    return t;
}

} // namespace

const tsk_object_def_t* tnet_transport_def_t = &tnet_transport_def_s;

// A null hook turns the call off. A thread already waiting in poll sees the change on its next
// pass.
void tnet_transport_set_wait_hook(tnet_transport_wait_hook_f hook) {
    g_wait_hook.store(hook);
}

tnet_transport_t* tnet_transport_create(const char* host, tnet_port_t port, tnet_socket_type_t type,
                                        const char* description) {
    tnet_socket_t* master = tnet_socket_create(host, port, type);
    if (!master) {
        TSK_DEBUG_ERROR("Failed to create the master socket of [%s] on %s:%u", description ? description : "",
                        host ? host : "(any)", (unsigned)port);
        return nullptr;
    }
    return transport_with_master(master, description);
}

// Takes its own reference, so the caller still has to release the one it holds.
tnet_transport_t* tnet_transport_create_2(tnet_socket_t* master, const char* description) {
    if (!TNET_SOCKET_IS_VALID(master)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    return transport_with_master(static_cast<tnet_socket_t*>(tsk_object_ref(master)), description);
}

int tnet_transport_set_callback(tnet_transport_t* self, tnet_transport_cb_f callback,
                                const void* callback_data) {
    TransportState* st = S(self);
    if (!st) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    // Both fields change under one lock, so deliver cannot pair a new function with old data. With
    // a null callback events are dropped, but closed connections are still cleaned up.
    std::lock_guard<std::mutex> lock(st->mutex);
    st->callback = callback;
    st->callback_data = callback_data;
    return 0;
}

// The transport keeps its own reference until the context is replaced or the transport destroyed.
// Only tnet_transport_get_public_ip_n_port uses it.
int tnet_transport_set_natt_ctx(tnet_transport_t* self, tnet_nat_context_t* natt_ctx) {
    TransportState* st = S(self);
    if (!st) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(st->mutex);
    TSK_OBJECT_SAFE_FREE(st->natt_ctx);
    st->natt_ctx = static_cast<tnet_nat_context_t*>(tsk_object_ref(natt_ctx));
    return 0;
}

int tnet_transport_tls_set_certs(tnet_transport_t* self, const char* ca, const char* pbk, const char* pvk,
                                 tsk_bool_t verify) {
    TransportState* st = S(self);
    if (!st) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(st->mutex);
    // A null path becomes an empty one, which tnet_tls_ctx_create takes as not given. No file is
    // read here, so a wrong path shows at the first TLS connection that needs it.
    st->tls_ca = ca ? ca : "";
    st->tls_cert = pbk ? pbk : "";
    st->tls_key = pvk ? pvk : "";
    st->tls_verify = verify;
    // New connections use the new files; live sessions keep theirs.
    tnet_tls_ctx_free(&st->tls_client_ctx);
    tnet_tls_ctx_free(&st->tls_server_ctx);
    return 0;
}

namespace {
// Puts a stream master socket into the listening state (once). Holds st->mutex.
int listen_locked(TransportState* st) {
    // Nothing to do for a datagram master, and that counts as success, so tnet_transport_start can
    // call this for any type.
    if (!st->master || !TNET_SOCKET_TYPE_IS_STREAM(st->master->type)) return 0;
    WatchedSocket* ws = st->find(st->master->fd);
    if (!ws || ws->listening) return 0;
    if (::listen(st->master->fd, SOMAXCONN) != 0) {
        tnet_print_last_error("listen");
        return TNET_ERROR_SYSTEM;
    }
    // From here service_socket accepts on the master instead of reading from it. The flag also
    // makes tnet_transport_start after tnet_transport_listen harmless.
    ws->listening = true;
    return 0;
}
} // namespace

// Can be called ahead of tnet_transport_start: peers can then connect and wait in the kernel's
// queue until the receive thread accepts them.
int tnet_transport_listen(tnet_transport_t* self) {
    TransportState* st = S(self);
    if (!st) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(st->mutex);
    return listen_locked(st);
}

int tnet_transport_start(tnet_transport_t* self) {
    TransportState* st = S(self);
    if (!st) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(st->mutex);
    if (st->running.load()) {
        return 0;
    }
    // Assigning a new thread over a joinable std::thread ends the process, so the old handle has
    // to be let go before the assignment below.
    if (st->thread.joinable()) {
        // A previous run stopped from its own callback: joined, or left to finish when this is that callback.
        if (st->thread.get_id() == std::this_thread::get_id()) {
            st->thread.detach();
        } else {
            st->thread.join();
        }
    }
    // Before `running` is set, so a failed listen leaves the transport stopped.
    if (const int ret = listen_locked(st); ret != 0) return ret;
    // The number must change before `running` becomes true. In the other order a thread left from
    // run 1 could find running true and run still 1, and carry on beside the new one.
    const uint64_t run = st->run.fetch_add(1) + 1;
    st->running.store(true);
    st->thread = std::thread(receive_loop, *self->state, run);
    return 0;
}

int tnet_transport_shutdown(tnet_transport_t* self) {
    TransportState* st = S(self);
    if (!st) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    // Moved out under the lock and joined after it: the thread needs `mutex` to finish its pass,
    // so joining with it held would block both.
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(st->mutex);
        const bool was_running = st->running.exchange(false);
        st->wake();
        // A thread cannot join itself. When called from the callback the handle stays where it is,
        // for the next start or the dtor to deal with.
        if (st->thread.joinable() && st->thread.get_id() != std::this_thread::get_id()) {
            thread = std::move(st->thread);
        }
        if (was_running) {
            TSK_DEBUG_INFO("Stopping transport [%s]", st->description.c_str());
        }
    }
    if (thread.joinable()) {
        thread.join();
    }
    // Connections we accepted or opened end with the run; the master socket stays for a restart.
    std::lock_guard<std::mutex> lock(st->mutex);
    // Sockets given to tnet_transport_add_socket go as well: owned ones are closed, the others
    // only leave the list and must be added again after a restart.
    for (auto it = st->sockets.begin(); it != st->sockets.end();) {
        if (st->master && it->fd == st->master->fd) {
            ++it;
            continue;
        }
        close_watched(*it);
        it = st->sockets.erase(it);
    }
    return 0;
}

// Turns false as soon as a shutdown begins, while the receive thread may still be finishing a
// callback.
tsk_bool_t tnet_transport_is_started(const tnet_transport_t* self) {
    TransportState* st = S(self);
    return st && st->running.load();
}

// All or nothing for the caller: the result is `size` or 0, never a part.
tsk_size_t tnet_transport_send(const tnet_transport_t* self, tnet_fd_t fd, const void* buf, tsk_size_t size) {
    TransportState* st = S(self);
    if (!st || fd < 0 || !buf || !size) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    // One lock for all of the transport's connections: a sender waiting for room on one makes the
    // others wait too, up to 5 s behind a TLS write.
    std::lock_guard<std::mutex> lock(st->send_mutex);
    std::shared_ptr<tnet_tls_conn_t> conn;
    {
        std::lock_guard<std::mutex> state_lock(st->mutex);
        // The copied pointer keeps the session alive once the lock is gone. A descriptor that is
        // not in the list is sent to as a plain socket.
        if (const WatchedSocket* ws = st->find(fd)) {
            conn = ws->tls;
        }
    }
    if (conn) {
        return tnet_tls_write(conn.get(), fd, buf, size) == size ? size : 0;
    }
    return tnet_sockfd_send(fd, buf, size, 0) == (int)size ? size : 0;
}

// Takes no send lock: datagrams keep their own borders, so those of several threads cannot mix. A
// failed send returns 0.
tsk_size_t tnet_transport_sendto(const tnet_transport_t* self, tnet_fd_t fd, const struct sockaddr* to,
                                 const void* buf, tsk_size_t size) {
    if (!S(self) || fd < 0 || !to || !buf || !size) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    const int n = tnet_sockfd_sendto(fd, to, buf, size);
    return n > 0 ? (tsk_size_t)n : 0;
}

// Works on the calling thread and waits there: resolve, bind, connect, then the TLS handshake if
// the type asks for it. The descriptor joins the poll list only once all of this succeeded; every
// failure after its creation closes it.
tnet_fd_t tnet_transport_connectto(tnet_transport_t* self, const char* host, tnet_port_t port,
                                   tnet_socket_type_t type) {
    TransportState* st = S(self);
    if (!st || !host || !*host || !port || !TNET_SOCKET_TYPE_IS_VALID(type)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_INVALID_FD;
    }
    tnet_sockaddr_t to;
    if (tnet_sockaddr_init(host, port, type, &to) != 0) {
        TSK_DEBUG_ERROR("Cannot resolve %s:%u", host, (unsigned)port);
        return TNET_INVALID_FD;
    }
    // Bind on the transport's own address when it is of the destination's family.
    tnet_ip_t local_ip = {0};
    {
        std::lock_guard<std::mutex> lock(st->mutex);
        // An IPv4 address cannot be bound for an IPv6 destination. Without a match local_ip stays
        // empty and no address is passed on.
        if (st->master && tnet_get_fd_family(st->master->fd) == to.ss_family) {
            memcpy(local_ip, st->master->ip, sizeof(local_ip));
        }
    }
    // The family asked for gives way to that of the resolved address, and the other bits stay: a
    // TLS type for either family becomes TLS over IPv6 if the host resolved to IPv6.
    const tnet_socket_type_t sock_type =
        (tnet_socket_type_t)((type & ~TNET_SOCKET_TYPE_IPV46) |
                             (to.ss_family == AF_INET6 ? TNET_SOCKET_TYPE_IPV6 : TNET_SOCKET_TYPE_IPV4));
    tnet_socket_t* sock = tnet_socket_create(local_ip[0] ? local_ip : nullptr, 0, sock_type);
    if (!sock) {
        TSK_DEBUG_ERROR("Failed to create a client socket");
        return TNET_INVALID_FD;
    }
    // The transport owns the descriptor from here; the socket object must not close it.
    tnet_fd_t fd = sock->fd;
    sock->fd = TNET_INVALID_FD;
    TSK_OBJECT_SAFE_FREE(sock);

    const auto* sa = reinterpret_cast<const struct sockaddr*>(&to);
    // EINPROGRESS is the normal start of a non-blocking connect, finished below for streams. For a
    // datagram socket connect only sets the peer and completes at once.
    if (::connect(fd, sa, tnet_get_sockaddr_size(sa)) != 0 && errno != EINPROGRESS) {
        TSK_DEBUG_ERROR("connect(%s:%u) failed", host, (unsigned)port);
        tnet_print_last_error("connect");
        tnet_sockfd_close(&fd);
        return TNET_INVALID_FD;
    }
    if (TNET_SOCKET_TYPE_IS_STREAM(sock_type)) {
        // Writable means the attempt ended, not that it worked; SO_ERROR holds the outcome. After
        // a time-out it is never asked, err stays 0 and the log says "timed out".
        int err = 0;
        socklen_t len = sizeof(err);
        if (tnet_sockfd_waitUntilWritable(fd, kConnectTimeoutMs) != 0 ||
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            // The far end's answer, not a fault here: each caller says what the failure means to it.
            TSK_DEBUG_WARN("Connection to %s:%u failed: %s", host, (unsigned)port,
                           err ? strerror(err) : "timed out");
            tnet_sockfd_close(&fd);
            return TNET_INVALID_FD;
        }
    }
    // The socket is not in the list yet, so the receive thread cannot take handshake bytes away
    // from tnet_tls_connect.
    std::shared_ptr<tnet_tls_conn_t> tls;
    if (TNET_SOCKET_TYPE_IS_TLS(sock_type)) {
        SSL_CTX* ctx;
        bool verify;
        {
            std::lock_guard<std::mutex> lock(st->mutex);
            ctx = st->tls_ctx(false);
            verify = st->tls_verify;
        }
        tls = ctx ? tnet_tls_connect(ctx, fd, host, verify, kConnectTimeoutMs) : nullptr;
        if (!tls) {
            TSK_DEBUG_ERROR("TLS connection to %s:%u failed", host, (unsigned)port);
            tnet_sockfd_close(&fd);
            return TNET_INVALID_FD;
        }
    }
    WatchedSocket ws;
    ws.fd = fd;
    ws.type = sock_type;
    ws.owned = true;
    ws.tls = tls;
    // Only streams owe a connected event; a datagram socket just starts to be read.
    ws.connected_pending = TNET_SOCKET_TYPE_IS_STREAM(sock_type);
    {
        // Once the lock is released the receive thread may deliver the connected event, possibly
        // before the caller has the returned descriptor.
        std::lock_guard<std::mutex> lock(st->mutex);
        st->sockets.push_back(ws);
        st->wake();
    }
    return fd;
}

int tnet_transport_add_socket(tnet_transport_t* self, tnet_fd_t fd, tnet_socket_type_t type,
                              tsk_bool_t take_ownership, tsk_bool_t is_client) {
    TransportState* st = S(self);
    if (!st || fd < 0 || !TNET_SOCKET_TYPE_IS_VALID(type)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    // Done for unowned sockets too, since service_socket reads with `mutex` held and must not
    // block. The caller's descriptor stays non-blocking afterwards.
    tnet_sockfd_set_nonblocking(fd);
    std::lock_guard<std::mutex> lock(st->mutex);
    // Adding a known descriptor revives it after a broken pipe. Ownership can be gained this way
    // but not given back, and the type it was first added with stays.
    if (WatchedSocket* existing = st->find(fd)) {
        existing->broken = false;
        existing->owned = existing->owned || take_ownership;
        st->wake();
        return 0;
    }
    WatchedSocket ws;
    ws.fd = fd;
    ws.type = type;
    ws.owned = take_ownership;
    (void)is_client; // accepted/connected events are only made for connections the transport itself set up
    st->sockets.push_back(ws);
    st->wake();
    return 0;
}

// Makes no event, as the caller already knows. It may be called from the callback for a closed
// connection: close_reported then finds no such id and does nothing.
int tnet_transport_remove_socket(tnet_transport_t* self, tnet_fd_t* fd) {
    TransportState* st = S(self);
    if (!st || !fd || *fd < 0) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(st->mutex);
    for (auto it = st->sockets.begin(); it != st->sockets.end(); ++it) {
        if (it->fd == *fd) {
            // Read before the erase, which destroys the entry. The caller's variable is reset only
            // if the descriptor was closed; an unowned one is still the caller's to close.
            const bool owned = it->owned;
            close_watched(*it);
            st->sockets.erase(it);
            st->wake();
            if (owned) {
                *fd = TNET_INVALID_FD;
            }
            return 0;
        }
    }
    TSK_DEBUG_WARN("Socket %d is not watched by [%s]", *fd, st->description.c_str());
    return TNET_ERROR_NOT_FOUND;
}

// A broken socket still counts until it is removed, and so does a closed one while its event is
// being delivered.
tsk_bool_t tnet_transport_have_socket(const tnet_transport_t* self, tnet_fd_t fd) {
    TransportState* st = S(self);
    if (!st || fd < 0) {
        return tsk_false;
    }
    std::lock_guard<std::mutex> lock(st->mutex);
    return st->find(fd) != nullptr;
}

int tnet_transport_get_ip_n_port(const tnet_transport_t* self, tnet_fd_t fd, tnet_ip_t* ip,
                                 tnet_port_t* port) {
    if (!S(self)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    // Any negative descriptor stands for the master socket.
    if (fd < 0) {
        fd = tnet_transport_get_master_fd(self);
    }
    return tnet_get_ip_n_port(fd, tsk_true, ip, port);
}

int tnet_transport_get_public_ip_n_port(const tnet_transport_t* self, tnet_fd_t fd, tnet_ip_t* ip,
                                        tnet_port_t* port) {
    TransportState* st = S(self);
    if (!st) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    if (fd < 0) {
        fd = tnet_transport_get_master_fd(self);
    }
    tnet_nat_context_t* natt = nullptr;
    tnet_socket_type_t type;
    {
        std::lock_guard<std::mutex> lock(st->mutex);
        // The extra reference, taken under the lock, keeps the context alive through the STUN
        // exchange, which runs without the lock.
        natt = static_cast<tnet_nat_context_t*>(tsk_object_ref(st->natt_ctx));
        const WatchedSocket* ws = st->find(fd);
        type = ws ? ws->type : st->type;
    }
    // Starts as not found, so the local address below is used whenever STUN is not tried as well
    // as when it fails.
    int ret = TNET_ERROR_NOT_FOUND;
    if (natt && TNET_SOCKET_TYPE_IS_DGRAM(type)) {
        // The binding reads the answer on fd itself, so it needs the receive thread not to be running.
        if (tnet_transport_is_started(self)) {
            TSK_DEBUG_WARN("Transport [%s] running: public address from the socket", st->description.c_str());
        } else {
            ret = tnet_nat_stun_get_public_address(natt, fd, ip, port);
        }
    }
    TSK_OBJECT_SAFE_FREE(natt);
    // Success from here on means a local address, so a result of 0 alone does not tell the caller
    // that the address is public.
    if (ret != 0) {
        tnet_ip_t local;
        ret = tnet_get_ip_n_port(fd, tsk_true, &local, port);
        // A wildcard is no address to give a peer: use the one the routing table would send from.
        if (ret == 0 && (strcmp(local, "0.0.0.0") == 0 || strcmp(local, "::") == 0)) {
            tnet_ip_t best;
            // If no source is found the wildcard is kept and the call still succeeds.
            if (tnet_getbestsource(nullptr, 0, type, &best) == 0) {
                memcpy(local, best, sizeof(local));
            }
        }
        if (ret == 0 && ip) {
            memcpy(*ip, local, sizeof(local));
        }
    }
    return ret;
}

tnet_socket_type_t tnet_transport_get_type(const tnet_transport_t* self) {
    TransportState* st = S(self);
    return st ? st->type : tnet_socket_type_invalid;
}

// Borrowed: no reference is added, so the socket may go when the transport is destroyed.
tnet_socket_t* tnet_transport_get_master(const tnet_transport_t* self) {
    TransportState* st = S(self);
    return st ? st->master : nullptr;
}

tnet_fd_t tnet_transport_get_master_fd(const tnet_transport_t* self) {
    TransportState* st = S(self);
    return (st && st->master) ? st->master->fd : TNET_INVALID_FD;
}

// Points into the transport's own string, which is set at creation and not changed later; it ends
// with the transport.
const char* tnet_transport_get_description(const tnet_transport_t* self) {
    TransportState* st = S(self);
    return st ? st->description.c_str() : nullptr;
}
