/*
 * Carries the RTP and RTCP of one media stream between its sockets and the application. Preparing
 * binds an even UDP port and the next one, or ICE supplies sockets already nominated; starting
 * resolves the peer, sends the opening datagrams and runs the RTCP session. Received data comes
 * from the transport or from ICE into _trtp_manager_recv_data, which sorts STUN, RTCP and RTP;
 * outgoing packets are serialized, protected and sent under the manager's lock. The receive path
 * shares the peer addresses, callbacks and SRTP contexts through the separate rx mutex. Where both
 * are needed, the manager's lock is taken first.
 */
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/base/tsk_time.h"
#include "kit/net/tnet_utils.h"
#include "kit/rtp/src/trtp_manager_private.h"

namespace {

// Asked for both directions of the RTP socket. The system may grant a different size.
constexpr int kUdpBufferSize = 65534;
constexpr int kBindAttempts = 5;
constexpr uint64_t kLogIntervalMs = 1000;

// Shared by the managers of the process and mixed into each random port, so that two managers
// preparing at the same moment are unlikely to choose the same one.
std::atomic<unsigned> g_udp_port_counter{0};

// Returns from the calling function, so it must stand before a lock is taken or anything is
// allocated by hand. The do/while form lets it be used as one statement with its semicolon, also
// under an if.
#define CHECK_SELF(self, fail)                                                                               \
    do {                                                                                                     \
        if (!(self)) {                                                                                       \
            TSK_DEBUG_ERROR("Invalid parameter");                                                            \
            return fail;                                                                                     \
        }                                                                                                    \
    } while (0)

tnet_socket_type_t udp_type(const trtp_manager_t* self) {
    return self->use_ipv6 ? tnet_socket_type_udp_ipv6 : tnet_socket_type_udp_ipv4;
}

void log_setsockopt_failure(const char* what) {
    const int err = tnet_geterrno();
    TSK_DEBUG_ERROR("setsockopt(SOL_SOCKET, %s) has failed with error code %d", what, err);
    char text[256];
    tnet_getlasterror(text, sizeof(text));
    TSK_DEBUG_ERROR("(SYSTEM)NETWORK ERROR ==>%s", text);
}

// Buffer sizes and the traffic class of the RTP socket; failures are logged, not fatal.
void tune_master(const trtp_manager_t* self, const tnet_socket_t* master) {
    const int bufsize = kUdpBufferSize;
    if (setsockopt(master->fd, SOL_SOCKET, SO_RCVBUF, &bufsize, sizeof(bufsize)) != 0)
        log_setsockopt_failure("SO_RCVBUF");
    if (setsockopt(master->fd, SOL_SOCKET, SO_SNDBUF, &bufsize, sizeof(bufsize)) != 0)
        log_setsockopt_failure("SO_RCVBUF");
    // DSCP fills the upper six bits of the traffic class byte and the lower two belong to
    // congestion notification, hence the shift: the constructor's value 46 becomes 184. IPv4 and
    // IPv6 take the same byte through different options.
    const int tos = self->rtp.dscp << 2;
    if (setsockopt(master->fd, TNET_SOCKET_TYPE_IS_IPV6(master->type) ? IPPROTO_IPV6 : IPPROTO_IP,
                   TNET_SOCKET_TYPE_IS_IPV6(master->type) ? IPV6_TCLASS : IP_TOS, &tos, sizeof(tos)) != 0) {
        log_setsockopt_failure("SO_RCVBUF");
    }
}

// The descriptor of a kit socket for comparisons (invalid without socket).
tnet_fd_t socket_fd(const tnet_socket_t* socket) {
    return socket ? socket->fd : TNET_INVALID_FD;
}

// The RTCP session is created by start while the receive thread may already run: it is published and
// read with acquire/release so that the thread sees it whole or not at all.
trtp_rtcp_session_t* rtcp_session(const trtp_manager_t* self) {
    return __atomic_load_n(&self->rtcp.session, __ATOMIC_ACQUIRE);
}

// Tests the second byte of a packet, where RTCP has its packet type and RTP has the marker bit
// followed by the payload type. The ranges overlap: 200 is also a marked RTP packet of payload
// type 72 and 192 one of type 64. Payload types 64, 65 and 72 to 79 would therefore be taken for
// RTCP when marked.
bool is_rtcp_byte(uint8_t b) {
    return b == 192 || b == 193 || (b >= 200 && b <= 207);
}

// A STUN message has a 20-byte header, two zero bits at its start and the magic cookie 0x2112A442
// in bytes 4 to 7. RTP and RTCP of version 2 begin with 0x80 to 0xBF, so the first-byte test
// already keeps them out.
bool is_stun(const uint8_t* data, tsk_size_t size) {
    return size >= 20 && data[0] <= 0x3F && data[4] == 0x21 && data[5] == 0x12 && data[6] == 0xA4 &&
           data[7] == 0x42;
}

// The IP part of two socket addresses is equal (ports may differ).
bool same_host(const tnet_sockaddr_t& a, const tnet_sockaddr_t& b) {
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET) {
        return ((const sockaddr_in&)a).sin_addr.s_addr == ((const sockaddr_in&)b).sin_addr.s_addr;
    }
    if (a.ss_family == AF_INET6) {
        return std::memcmp(&((const sockaddr_in6&)a).sin6_addr, &((const sockaddr_in6&)b).sin6_addr,
                           sizeof(in6_addr)) == 0;
    }
    // Two unset addresses end here and do not count as the same host, so an unknown peer cannot
    // match in rtcp_source_allowed.
    return false;
}

// An unset address leaves the zeroed text and port as they are, so the first packet of a peer not
// known before logs an empty old address with port 0.
void log_address_change(const char* what, const tnet_sockaddr_t& addr) {
    tnet_ip_t ip = {0};
    tnet_port_t port = 0;
    tnet_get_sockip_n_port((const sockaddr*)&addr, &ip, &port);
    TSK_DEBUG_INFO("%s adress is %s:%d", what, ip, (int)port);
}

// RTCP accepted only from the host the media goes to: reports from a stranger would otherwise redirect
// our reports and feed false loss figures to the session.
bool rtcp_source_allowed(trtp_manager_t* self, const sockaddr_storage* from) {
    // No sender address means there is nothing to compare, and the data is let through. recv_rtcp
    // makes the same test before it stores the address.
    if (!from || from->ss_family == 0) return true;
    std::lock_guard<std::mutex> guard(self->rx->mutex);
    const tnet_sockaddr_t& rtp_peer = self->rtp.remote_addr;
    const tnet_sockaddr_t& rtcp_peer = self->rtcp.remote_addr;
    if (rtp_peer.ss_family == 0 && rtcp_peer.ss_family == 0) return true; // nobody known yet
    // Matching either known address is enough, and ports are ignored, since RTCP normally comes
    // from another port than RTP and may come from another host.
    if (same_host(*from, rtp_peer) || same_host(*from, rtcp_peer)) return true;
    self->rx->strangers++;
    const uint64_t now = tsk_time_now();
    // Strangers are counted one by one but logged at most once per interval, so that a stream of
    // them does not flood the log.
    if (now - self->rx->last_stranger_log_ms >= kLogIntervalMs) {
        self->rx->last_stranger_log_ms = now;
        tnet_ip_t ip = {0};
        tnet_port_t port = 0;
        tnet_get_sockip_n_port((const sockaddr*)from, &ip, &port);
        TSK_DEBUG_WARN("RTCP from %s:%d dropped: not the media peer", ip, (int)port);
    }
    return false;
}

// Received RTP over the cap of the current one-second window is dropped.
bool rtp_rate_allowed(trtp_manager_t* self) {
    rx_state* rx = self->rx;
    // A limit of 0 switches the cap off. Otherwise packets are counted in windows that start with
    // the first packet arriving at least 1000 ms after the previous window began. With a limit of
    // 100, packets 1 to 100 of a window pass and packet 101 is dropped.
    if (!rx->rate_limit) return true;
    const uint64_t now = tsk_time_now();
    if (now - rx->window_start_ms >= 1000) {
        // The drops of a window are reported when the next one opens, in one line with their
        // total. After a flood that ends in silence the line appears only with the next packet.
        if (rx->window_dropped) {
            TSK_DEBUG_WARN("RTP flood: %llu packets over %u per second dropped",
                           (unsigned long long)rx->window_dropped, (unsigned)rx->rate_limit.load());
        }
        rx->window_start_ms = now;
        rx->window_count = 0;
        rx->window_dropped = 0;
    }
    if (++rx->window_count <= rx->rate_limit) return true;
    rx->window_dropped++;
    rx->rate_limited++;
    return false;
}

// Handles one RTCP datagram: session present, source accepted, address noted, SRTCP removed, then
// the session parses it. Datagrams refused before the parse return 0, so they are not reported to
// the transport as errors; they show in the counters or the log.
int recv_rtcp(trtp_manager_t* self, const uint8_t* data, tsk_size_t size, const sockaddr_storage* from) {
    trtp_rtcp_session_t* session = rtcp_session(self);
    if (!session) {
        TSK_DEBUG_WARN("No RTCP session");
        return 0;
    }
    if (!rtcp_source_allowed(self, from)) return 0;
    trtp_srtp_ctx_t* srtp_in;
    {
        std::lock_guard<std::mutex> guard(self->rx->mutex);
        if (from && from->ss_family) self->rtcp.remote_addr = *from;
        srtp_in = self->rx->srtp_in;
    }
    if (from && from->ss_family) trtp_rtcp_session_set_remote_addr(session, from);
    self->rx->rtcp_packets++;
    if (srtp_in && size >= 8) { // shorter ones (opening datagrams) fail the parse below
        std::vector<uint8_t>& buffer = self->rx->unprotect_buffer;
        // Unprotecting works in place and shortens the data, while the input is const, so it runs
        // on a copy. The buffer belongs to the receive state and keeps its capacity, which spares
        // an allocation for most packets.
        buffer.assign(data, data + size);
        tsk_size_t plain = size;
        if (trtp_srtp_unprotect_rtcp(srtp_in, buffer.data(), &plain) != 0) {
            self->rx->srtcp_rejected++;
            return 0;
        }
        return trtp_rtcp_session_process_rtcp_in(session, buffer.data(), plain);
    }
    return trtp_rtcp_session_process_rtcp_in(session, data, size);
}

// Handles one RTP datagram. The cheap tests come first: without a callback nothing is done, and
// the rate cap drops excess packets before they cost a decryption. The packet then moves the
// remote address, goes to the callback and last to the RTCP session for its receive figures.
int recv_rtp(trtp_manager_t* self, const uint8_t* data, tsk_size_t size, const sockaddr_storage* from) {
    trtp_rtp_cb_f callback;
    const void* callback_data;
    trtp_srtp_ctx_t* srtp_in;
    {
        // The callback and its data are copied together, so a change made meanwhile cannot mix the
        // old one with the new. The mutex is released before the call, because it is not recursive
        // and a callback that used a setter taking it would deadlock.
        std::lock_guard<std::mutex> guard(self->rx->mutex);
        callback = self->rtp.callback;
        callback_data = self->rtp.callback_data;
        srtp_in = self->rx->srtp_in;
    }
    if (!callback) return 0;
    if (!rtp_rate_allowed(self)) return 0;

    if (srtp_in &&
        size >= TRTP_RTP_HEADER_MIN_SIZE) { // shorter ones (opening datagrams) fail the parse below
        std::vector<uint8_t>& buffer = self->rx->unprotect_buffer;
        buffer.assign(data, data + size);
        tsk_size_t plain = size;
        if (trtp_srtp_unprotect_rtp(srtp_in, buffer.data(), &plain) != 0) {
            self->rx->srtp_rejected++;
            return 0;
        }
        // From here on data and size describe the plain packet, so the parser and the RTCP session
        // see it without its SRTP trailer. The bytes live in the shared buffer, which the next
        // protected packet overwrites.
        data = buffer.data();
        size = plain;
    }
    trtp_rtp_packet_t* packet = trtp_rtp_packet_deserialize(data, size);
    if (!packet) {
        self->rx->malformed++;
        TSK_DEBUG_ERROR("RTP packet === NOK");
        return -1;
    }
    // Symmetric RTP: answer where the peer's packets come from. Only authentic packets move it.
    if (from && from->ss_family) {
        std::lock_guard<std::mutex> guard(self->rx->mutex);
        // The port is part of the comparison, so a peer that keeps its host but gets a new NAT
        // mapping is followed too. trtp_manager_send_rtp_packet reads the address under the same
        // mutex, and the next packet out goes to the new place.
        if (std::memcmp(from, &self->rtp.remote_addr, sizeof(tnet_sockaddr_t)) != 0) {
            log_address_change("Remote changed from", self->rtp.remote_addr);
            log_address_change("Remote changed to", *from);
            self->rtp.remote_addr = *from;
        }
    }
    self->rx->rtp_packets++;
    // The packet is released at the end of this function. A callback that wants to keep it must
    // take its own reference.
    callback(callback_data, packet);
    if (trtp_rtcp_session_t* session = rtcp_session(self))
        trtp_rtcp_session_process_rtp_in(session, packet, size);
    tsk_object_unref(packet);
    return 0;
}

// Replaces a socket the system has broken, on the same transport. The descriptor tells which of
// the manager's two sockets it is; an unknown one is ignored. The old descriptor is taken off the
// transport before the socket is re-created, and the new one is added only if the old one was
// watched.
int handle_brokenpipe(trtp_manager_t* self, tnet_fd_t fd) {
    trtp_manager_lock guard(self);
    tnet_socket_t* socket = nullptr;
    tnet_socket_t* master = self->transport ? tnet_transport_get_master(self->transport) : nullptr;
    if (socket_fd(master) == fd) {
        socket = master;
    } else if (socket_fd(self->rtcp.local_socket) == fd) {
        socket = self->rtcp.local_socket;
    }
    if (!socket) return 0;
    const bool watched = tnet_transport_have_socket(self->transport, fd);
    if (watched) {
        // The removal takes a pointer to the descriptor, so it gets a copy: the old number is
        // still needed below to see whether the RTCP session was using it.
        tnet_fd_t removed = fd;
        tnet_transport_remove_socket(self->transport, &removed);
    }
    if (tnet_socket_handle_brokenpipe(socket) == 0) {
        TSK_DEBUG_INFO("Socket on port %u re-created after a broken pipe", (unsigned)socket->port);
        // A re-created socket starts with the system's default options, so the buffer sizes and
        // the traffic class must be set again.
        if (socket == master) tune_master(self, master);
        if (watched)
            tnet_transport_add_socket(self->transport, socket->fd, socket->type, tsk_false, tsk_true);
        // The RTCP session holds a bare descriptor number, either its own socket's or, with RTCP
        // multiplexed, the RTP socket's. Comparing the number covers both cases; without the
        // update it would go on sending to a dead descriptor.
        if (self->rtcp.session && trtp_rtcp_session_get_local_fd(self->rtcp.session) == fd) {
            trtp_rtcp_session_set_local_fd(self->rtcp.session, socket->fd);
        }
    }
    return 0;
}

// Data that the ICE context reads itself joins the path of the transport's data here. The
// registered pointer is the manager, so it must be cleared from the context before the manager
// goes away.
int ice_rtp_cb(const void* callback_data, const uint8_t* data, tsk_size_t size, tnet_fd_t local_fd,
               const struct sockaddr_storage* remote_addr) {
    return _trtp_manager_recv_data((trtp_manager_t*)callback_data, data, size, local_fd, remote_addr);
}

void* trtp_manager_ctor(void* object, va_list* /*app*/) {
    trtp_manager_t* self = (trtp_manager_t*)object;
    self->port_range.start = 10240;
    self->port_range.stop = 65535;
    // Timestamp and sequence number start at random values, as RTP asks for, so that a new stream
    // does not continue or repeat an earlier one. The SSRC also mixes in the time, which lowers
    // the chance of two streams sharing one.
    self->rtp.timestamp = (uint32_t)_trtp_manager_random();
    self->rtp.seq_num = (uint16_t)_trtp_manager_random();
    self->rtp.ssrc = (uint32_t)_trtp_manager_random() ^ (uint32_t)tsk_time_epoch();
    self->rtp.dscp = 46;
    // This lock has to be recursive: trtp_manager_start holds it while it calls
    // trtp_manager_prepare, and trtp_manager_send_rtp while it calls trtp_manager_send_rtp_packet.
    self->lock = tsk_mutex_create_2(tsk_true);
    self->rx = new rx_state();
    self->tcp_buffer = new trtp_tcp_reader();
    self->proxy_buffer_size = 131070;
    return self->lock ? self : nullptr;
}

// Takes the manager apart from the outside in: first whatever can still call into it, then its
// texts and objects, then the receive state, and the lock last, because trtp_manager_stop needs
// both of these.
void* trtp_manager_dtor(void* object) {
    trtp_manager_t* self = (trtp_manager_t*)object;
    if (self->rx && self->rx->started) trtp_manager_stop(self);
    // A manager that was prepared but not started still owns a transport here, since the stop
    // above did not run for it.
    if (self->transport) {
        tnet_transport_shutdown(self->transport);
        TSK_OBJECT_SAFE_FREE(self->transport);
    }
    TSK_FREE(self->rtp.remote_ip);
    TSK_FREE(self->rtp.public_ip);
    TSK_FREE(self->rtp.serial_buffer);
    TSK_FREE(self->rtcp.remote_ip);
    TSK_FREE(self->rtcp.public_ip);
    TSK_FREE(self->local_ip);
    TSK_OBJECT_SAFE_FREE(self->rtcp.session);
    TSK_OBJECT_SAFE_FREE(self->rtcp.local_socket);
    if (self->ice_ctx) {
        // The context may live on through other references. Its callback is cleared before our
        // reference goes, or it would hand data to a destroyed manager.
        tnet_ice_ctx_rtp_callback(self->ice_ctx, nullptr, nullptr);
        TSK_OBJECT_SAFE_FREE(self->ice_ctx);
    }
    TSK_OBJECT_SAFE_FREE(self->natt_ctx);
    delete self->stream_peer;
    self->stream_peer = nullptr;
    delete self->tcp_buffer;
    self->tcp_buffer = nullptr;
    if (self->rx) {
        tsk_object_unref(self->rx->srtp_out);
        tsk_object_unref(self->rx->srtp_in);
        delete self->rx;
        self->rx = nullptr;
    }
    if (self->lock) {
        tsk_mutex_destroy(&self->lock);
        TSK_DEBUG_INFO("*** RTP manager destroyed ***");
    }
    return self;
}

const tsk_object_def_t trtp_manager_def_s = {sizeof(trtp_manager_t), trtp_manager_ctor, trtp_manager_dtor,
                                             nullptr};

} // namespace

const tsk_object_def_t* trtp_manager_def_t = &trtp_manager_def_s;

// ---- shared helpers

void _trtp_manager_replace_text(char** slot, const char* value) {
    // The old text is freed before the new one is copied, so the value passed must not be the
    // slot's own text or point into it. A null value just clears the slot.
    TSK_FREE(*slot);
    *slot = value ? tsk_strdup(value) : nullptr;
}

// Opens no socket, since with ICE the candidates bring theirs. The loopback address and port 0
// stand in until _trtp_manager_ice_init finds a nominated pair and writes its local address over
// them.
int _trtp_manager_prepare_ice(trtp_manager_t* self) {
    TSK_DEBUG_INFO("ICE enabled on RTP manager");
    const char* loopback = self->use_ipv6 ? "::1" : "127.0.0.1";
    _trtp_manager_replace_text(&self->rtp.public_ip, loopback);
    _trtp_manager_replace_text(&self->rtcp.public_ip, loopback);
    self->rtp.public_port = self->rtcp.public_port = 0;
    return 0;
}

// Gives the RTP socket that a start needs, creating the transport if there is none. With ICE the
// init runs even when a transport exists, because it also registers the callbacks again. On a null
// return *ret holds the reason; otherwise the caller should use the socket and not *ret.
tnet_socket_t* _trtp_manager_ready_master(trtp_manager_t* self, int (*prepare)(trtp_manager_t*), int* ret) {
    if (self->ice_ctx && (*ret = _trtp_manager_ice_init(self)) != 0) {
        TSK_DEBUG_ERROR("_trtp_manager_ice_init() failed");
        return nullptr;
    }
    if (!self->transport && (*ret = prepare(self)) != 0) {
        TSK_DEBUG_ERROR("Failed to prepare RTP/RTCP mamanger");
        return nullptr;
    }
    tnet_socket_t* master = self->transport ? tnet_transport_get_master(self->transport) : nullptr;
    // A prepare function may return 0 and still leave no transport, as trtp_manager_prepare does
    // when no port could be bound. This test turns that into -2.
    if (!master) {
        TSK_DEBUG_ERROR("RTP/RTCP manager not prepared");
        *ret = -2;
    }
    return master;
}

int _trtp_manager_set_remote_addr(trtp_manager_t* self, const tnet_socket_t* master) {
    const char* ip = self->rtp.remote_ip ? self->rtp.remote_ip : "";
    TSK_DEBUG_INFO("rtp.remote_ip=%s, rtp.remote_port=%d, rtp.type=%d", ip, (int)self->rtp.remote_port,
                   (int)master->type);
    tnet_sockaddr_t remote = {};
    // Resolved into a local variable, without the rx mutex: a name lookup can take seconds, and
    // the receive path takes that mutex for its packets.
    const int ret = tnet_sockaddr_init(self->rtp.remote_ip, self->rtp.remote_port, master->type, &remote);
    if (ret != 0) {
        // trtp_manager_start has the transport running by the time it calls this, so a bad address
        // has to shut it down again.
        tnet_transport_shutdown(self->transport);
        TSK_DEBUG_ERROR("Invalid RTP host:port [%s:%u]", ip, (unsigned)self->rtp.remote_port);
        return ret;
    }
    std::lock_guard<std::mutex> rx_guard(self->rx->mutex);
    self->rtp.remote_addr = remote;
    return 0;
}
// ------------------------------------------------------------------------------------------

unsigned _trtp_manager_random() {
    // Seeded per process: two processes (two calls on one machine) must not walk the same port sequence.
    static std::mutex mutex;
    static std::mt19937 generator{std::random_device{}()};
    // The generator is shared by the process and std::mt19937 may not be advanced by two threads
    // at once.
    std::lock_guard<std::mutex> guard(mutex);
    return (unsigned)generator();
}

// Picks an even port, leaving the odd one after it for RTCP. With the default range the span is
// 65535 - 10240 = 55295; a remainder of 101 gives 10341, which is rounded down to 10340. A range
// whose stop is not above its start gets a span of 1, which avoids a division by zero and makes
// the start value the only choice.
tnet_port_t _trtp_manager_random_port(const trtp_manager_t* self, std::atomic<unsigned>& counter) {
    const unsigned start = self->port_range.start;
    const unsigned stop = self->port_range.stop > start ? self->port_range.stop : start + 1;
    const unsigned port = start + ((_trtp_manager_random() ^ ++counter) % (stop - start));
    return (tnet_port_t)(port & ~1u);
}

// The buffer only grows, so after the first few packets sending needs no allocation. When realloc
// fails the old block is still valid and still owned, but the size is set to 0 so that the next
// call asks again.
int _trtp_manager_grow_serial_buffer(trtp_manager_t* self, tsk_size_t size) {
    if (self->rtp.serial_size >= size) return 0;
    void* grown = tsk_realloc(self->rtp.serial_buffer, size);
    if (!grown) {
        TSK_DEBUG_ERROR("Failed to allocate buffer with size = %d", (int)size);
        self->rtp.serial_size = 0;
        return -1;
    }
    self->rtp.serial_buffer = (uint8_t*)grown;
    self->rtp.serial_size = size;
    return 0;
}

// Writes the packet into the shared serial buffer from `offset` on, leaving the bytes before it
// free for a caller's prefix. Returns the length without the offset, or 0 on failure. The caller
// must hold the manager's lock until the bytes are sent, because the next packet reuses the
// buffer.
tsk_size_t _trtp_manager_serialize(trtp_manager_t* self, const trtp_rtp_packet_t* packet, tsk_size_t offset,
                                   tsk_bool_t bypass_encrypt) {
    trtp_srtp_ctx_t* srtp_out = bypass_encrypt ? nullptr : self->rx->srtp_out;
    const tsk_size_t size = trtp_rtp_packet_guess_serialbuff_size(packet);
    // SRTP appends its trailer in place, so the room for it is reserved before serializing.
    // Without that, protecting the packet could need more than the buffer holds.
    const tsk_size_t room = offset + size + (srtp_out ? TRTP_SRTP_MAX_TRAILER_SIZE : 0);
    if (_trtp_manager_grow_serial_buffer(self, room) != 0) return 0;
    tsk_size_t written = trtp_rtp_packet_serialize_to(packet, self->rtp.serial_buffer + offset, size);
    if (!written) {
        TSK_DEBUG_ERROR("Failed to serialize RTP packet");
        return 0;
    }
    if (srtp_out &&
        trtp_srtp_protect_rtp(srtp_out, self->rtp.serial_buffer + offset, &written, room - offset) != 0) {
        return 0;
    }
    return written;
}

// Common entry for data from UDP, from a stream after its framing is removed, and from ICE. The
// tests depend on their order: STUN is recognised on both sockets, then single bytes are dropped,
// and only then are RTCP and RTP told apart.
int _trtp_manager_recv_data(trtp_manager_t* self, const uint8_t* data, tsk_size_t size, tnet_fd_t local_fd,
                            const struct sockaddr_storage* remote_addr) {
    if (!self || !data || !size) return 0;
    // STUN first, on either socket: the peer's ICE checks may go on on the RTCP component after our
    // media started, and they must be answered, not parsed as RTCP.
    if (is_stun(data, size)) {
        // STUN without an ICE context has nobody to answer it and is dropped quietly, so it does
        // not count as malformed RTP.
        if (!self->ice_ctx) return 0;
        tsk_bool_t role_conflict = tsk_false;
        return tnet_ice_ctx_recv_stun_message(self->ice_ctx, data, size, local_fd,
                                              (const sockaddr*)remote_addr, &role_conflict);
    }
    const bool on_rtcp_socket = self->rtcp.local_socket && self->rtcp.local_socket->fd == local_fd;
    // A peer's opening datagram (one byte sent to open its NAT binding, as ours is, at every start of
    // media) is neither RTP nor RTCP: nothing shorter than a header is anything else, so it is no fault.
    if (size == 1) {
        self->rx->openings++;
        TSK_DEBUG_INFO("Opening datagram from the peer on the %s port dropped",
                       on_rtcp_socket ? "RTCP" : "RTP");
        return 0;
    }
    // On the RTCP socket whatever remains is RTCP. On the RTP socket the second byte decides,
    // which is how multiplexed RTCP finds its way without looking at use_rtcpmux.
    if (on_rtcp_socket || (size >= 2 && is_rtcp_byte(data[1]))) {
        return recv_rtcp(self, data, size, remote_addr);
    }
    return recv_rtp(self, data, size, remote_addr);
}

// Receives the transport's events for both sockets; the callback data is the manager itself, as
// set in trtp_manager_prepare and _trtp_manager_ice_init.
int _trtp_transport_layer_cb(const tnet_transport_event_t* e) {
    trtp_manager_t* self = (trtp_manager_t*)e->callback_data;
    if (!self) return 0;
    switch (e->type) {
    case event_data:
        if (!self->transport) return 0;
        if (TNET_SOCKET_TYPE_IS_STREAM(tnet_transport_get_type(self->transport))) {
            // A stream has no packet boundaries: one event may hold half a packet or several. The
            // reader keeps the incomplete rest between events and calls the lambda for complete
            // bodies, which then take the same path as datagrams.
            return self->tcp_buffer->push(
                (const uint8_t*)e->data, e->size, [self, e](const uint8_t* body, size_t length) {
                    return _trtp_manager_recv_data(self, body, length, e->local_fd, &e->remote_addr);
                });
        }
        return _trtp_manager_recv_data(self, (const uint8_t*)e->data, e->size, e->local_fd, &e->remote_addr);
    case event_accepted: {
        // Media go over the connection we open to the media proxy. A connection opened to us is not a
        // proxy's: two clients without a proxy would each take the other for one and half the media
        // would go nowhere. Closed at once, it tells the opener that no proxy is there.
        tnet_fd_t fd = e->local_fd;
        TSK_DEBUG_WARN("A connection to the media port is not the media proxy's: closed");
        if (self->transport) tnet_transport_remove_socket(self->transport, &fd);
        return 0;
    }
    case event_brokenpipe:
        return handle_brokenpipe(self, e->local_fd);
    case event_closed:
    case event_error:
        return _trtp_manager_stream_closed(self, e->local_fd);
    default:
        return 0;
    }
}

// Builds the transport on the sockets ICE has chosen. The transport is created only once, while
// the callbacks are registered on each call, because trtp_manager_stop clears the one in the ICE
// context.
int _trtp_manager_ice_init(trtp_manager_t* self) {
    if (!self || !self->ice_ctx) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (!self->transport) {
        const tnet_ice_candidate_t* local = nullptr;
        const tnet_ice_candidate_t* remote = nullptr;
        if (tnet_ice_ctx_get_nominated_symetric_candidates(self->ice_ctx, TNET_ICE_CANDIDATE_COMPID_RTP,
                                                           &local, &remote) != 0) {
            // Without a nominated pair the first local candidate still provides a socket to start
            // on. No remote is taken from ICE then, so the remote address stays as it was set by
            // trtp_manager_set_rtp_remote.
            local = tnet_ice_ctx_get_local_candidate_at(self->ice_ctx, 0);
            remote = nullptr;
        }
        if (!local || !local->socket) {
            TSK_DEBUG_ERROR("ICE context not ready");
            return -3;
        }
        self->transport = tnet_transport_create_2(local->socket, "RTP/RTCP Manager");
        if (!self->transport) {
            TSK_DEBUG_ERROR("Failed to create transport(%s:%u)", local->socket->ip,
                            (unsigned)local->socket->port);
            return -4;
        }
        if (remote) {
            _trtp_manager_replace_text(&self->rtp.remote_ip, remote->connection_addr);
            self->rtp.remote_port = remote->port;
            TSK_DEBUG_INFO("Remote rtp candidate address is %s:%d", remote->connection_addr,
                           (int)remote->port);
            _trtp_manager_replace_text(&self->rtp.public_ip, local->connection_addr);
            self->rtp.public_port = local->port;
        }
        const tnet_ice_candidate_t* local2 = nullptr;
        const tnet_ice_candidate_t* remote2 = nullptr;
        if (self->use_rtcp && tnet_ice_ctx_get_nominated_symetric_candidates(
                                  self->ice_ctx, TNET_ICE_CANDIDATE_COMPID_RTCP, &local2, &remote2) == 0) {
            // The RTCP component has its own nominated pair. When there is none, the RTCP
            // addresses are left alone and trtp_manager_start derives the remote ones from RTP.
            _trtp_manager_replace_text(&self->rtcp.remote_ip, remote2->connection_addr);
            self->rtcp.remote_port = remote2->port;
            _trtp_manager_replace_text(&self->rtcp.public_ip, local2->connection_addr);
            self->rtcp.public_port = local2->port;
            TSK_OBJECT_SAFE_FREE(self->rtcp.local_socket);
            // The socket belongs to the candidate, so a reference is taken here; stop and the
            // destructor release it like one the manager had created itself.
            self->rtcp.local_socket = (tnet_socket_t*)tsk_object_ref(local2->socket);
        }
    }
    tnet_transport_set_callback(self->transport, _trtp_transport_layer_cb, self);
    return tnet_ice_ctx_rtp_callback(self->ice_ctx, ice_rtp_cb, self);
}

// ---- creation and settings -------------------------------------------------------------------------------

trtp_manager_t* trtp_manager_create(tsk_bool_t use_rtcp, const char* local_ip, tsk_bool_t use_ipv6) {
    trtp_manager_t* self = (trtp_manager_t*)tsk_object_new(trtp_manager_def_t);
    if (!self) return nullptr;
    self->rtp.payload_type = 127;
    self->use_rtcp = use_rtcp;
    self->local_ip = local_ip ? tsk_strdup(local_ip) : nullptr;
    self->use_ipv6 = use_ipv6;
    return self;
}

trtp_manager_t* trtp_manager_create_2(struct tnet_ice_ctx_s* ice_ctx) {
    if (!ice_ctx) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    const tsk_bool_t ipv6 = tnet_ice_ctx_use_ipv6(ice_ctx);
    // The loopback address is only a placeholder for the local address: with an ICE context
    // trtp_manager_prepare binds nothing, and the real addresses come from the candidates.
    trtp_manager_t* self =
        trtp_manager_create(tnet_ice_ctx_use_rtcp(ice_ctx), ipv6 ? "::1" : "127.0.0.1", ipv6);
    if (self) self->ice_ctx = (tnet_ice_ctx_t*)tsk_object_ref(ice_ctx);
    return self;
}

int trtp_manager_set_ice_ctx(trtp_manager_t* self, struct tnet_ice_ctx_s* ice_ctx) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid ICE context");
        return -1;
    }
    tnet_ice_ctx_t* old = self->ice_ctx;
    // The new context is referenced before the old one is released, so setting the same context
    // again cannot destroy it in between.
    self->ice_ctx = (tnet_ice_ctx_t*)tsk_object_ref(ice_ctx);
    tsk_object_unref(old);
    return 0;
}

// Needs a prepared transport, since the NAT context is asked about its sockets. With ICE a call
// that lacks the transport or the context is accepted and does nothing.
int trtp_manager_set_natt_ctx(trtp_manager_t* self, struct tnet_nat_context_s* natt_ctx) {
    if (!self || !natt_ctx || !self->transport) {
        if (self && self->ice_ctx) return 0;
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    int ret = tnet_transport_set_natt_ctx(self->transport, natt_ctx);
    if (ret != 0) return ret;
    tsk_object_unref(self->natt_ctx);
    self->natt_ctx = (tnet_nat_context_t*)tsk_object_ref(natt_ctx);
    tnet_ip_t ip = {0};
    tnet_port_t port = 0;
    // The addresses seen from outside replace the local ones that trtp_manager_prepare stored.
    // When a lookup fails, the values already there stay.
    if (tnet_transport_get_public_ip_n_port(self->transport, TNET_INVALID_FD, &ip, &port) == 0) {
        _trtp_manager_replace_text(&self->rtp.public_ip, ip);
        self->rtp.public_port = port;
    }
    if (self->rtcp.local_socket &&
        tnet_transport_get_public_ip_n_port(self->transport, self->rtcp.local_socket->fd, &ip, &port) == 0) {
        _trtp_manager_replace_text(&self->rtcp.public_ip, ip);
        self->rtcp.public_port = port;
    }
    return 0;
}

int trtp_manager_set_error_callback(trtp_manager_t* self, trtp_manager_error_cb_f callback,
                                    const void* callback_data) {
    CHECK_SELF(self, -1);
    std::lock_guard<std::mutex> guard(self->rx->mutex);
    self->rx->error_cb = callback;
    self->rx->error_cb_data = callback_data;
    return 0;
}

int trtp_manager_set_rtp_callback(trtp_manager_t* self, trtp_rtp_cb_f callback, const void* callback_data) {
    CHECK_SELF(self, -1);
    // Uses the rx mutex, under which recv_rtp copies the pair, and not the manager's lock. A
    // packet already past that copy may still reach the old callback shortly after this returns,
    // so the old callback data must outlive it.
    std::lock_guard<std::mutex> guard(self->rx->mutex);
    self->rtp.callback = callback;
    self->rtp.callback_data = callback_data;
    return 0;
}

int trtp_manager_set_rtcp_callback(trtp_manager_t* self, trtp_rtcp_cb_f callback, const void* callback_data) {
    CHECK_SELF(self, -1);
    trtp_manager_lock guard(self);
    self->rtcp.callback = callback;
    self->rtcp.callback_data = callback_data;
    // A session that exists is told at once. One created later gets the stored pair in
    // trtp_manager_start, so the callback can be set at either time.
    if (self->rtcp.session) trtp_rtcp_session_set_callback(self->rtcp.session, callback, callback_data);
    return 0;
}

int trtp_manager_set_payload_type(trtp_manager_t* self, uint8_t payload_type) {
    CHECK_SELF(self, -1);
    trtp_manager_lock guard(self);
    self->rtp.payload_type = payload_type;
    return 0;
}

// Stores the text and port only. They are resolved into the address used for sending at the next
// trtp_manager_start; a running stream goes on sending where it did.
int trtp_manager_set_rtp_remote(trtp_manager_t* self, const char* remote_ip, tnet_port_t remote_port) {
    CHECK_SELF(self, -1);
    trtp_manager_lock guard(self);
    _trtp_manager_replace_text(&self->rtp.remote_ip, remote_ip);
    self->rtp.remote_port = remote_port;
    TSK_DEBUG_INFO("Set remote rtp address to %s:%d", remote_ip ? remote_ip : "(null)", (int)remote_port);
    return 0;
}

// Takes effect at the next port choice in trtp_manager_prepare; sockets already bound keep their
// ports. The stop value itself is not chosen, because the span excludes it.
int trtp_manager_set_port_range(trtp_manager_t* self, uint16_t start, uint16_t stop) {
    CHECK_SELF(self, -1);
    self->port_range.start = start;
    self->port_range.stop = stop;
    return 0;
}

// Read by trtp_manager_prepare to bind the second port and again by trtp_manager_start to run the
// session, so it should be set before preparing.
int trtp_manager_set_use_rtcp(trtp_manager_t* self, tsk_bool_t use_rtcp) {
    CHECK_SELF(self, -1);
    self->use_rtcp = use_rtcp;
    return 0;
}

// Matters in trtp_manager_start: without an RTCP socket of its own the session sends through the
// RTP socket, and a remote RTCP port that was not given becomes the RTP port instead of the one
// after it.
int trtp_manager_set_use_rtcpmux(trtp_manager_t* self, tsk_bool_t use_rtcpmux) {
    CHECK_SELF(self, -1);
    self->use_rtcpmux = use_rtcpmux;
    return 0;
}

int trtp_manager_set_proxy_buffer_size(trtp_manager_t* self, int32_t size) {
    CHECK_SELF(self, -1);
    self->proxy_buffer_size = size;
    return 0;
}

int trtp_manager_set_srtp_ctx(trtp_manager_t* self, trtp_srtp_ctx_t* outbound, trtp_srtp_ctx_t* inbound) {
    CHECK_SELF(self, -1);
    // Both locks are needed: senders read the outbound context under the manager's lock, and the
    // receive path reads the inbound one under the rx mutex. The order, manager first, is the same
    // as in start and in sending; reversing it could deadlock.
    trtp_manager_lock guard(self);
    std::lock_guard<std::mutex> rx_guard(self->rx->mutex);
    tsk_object_unref(self->rx->srtp_out);
    tsk_object_unref(self->rx->srtp_in);
    self->rx->srtp_out = (trtp_srtp_ctx_t*)tsk_object_ref(outbound);
    self->rx->srtp_in = (trtp_srtp_ctx_t*)tsk_object_ref(inbound);
    if (self->rtcp.session) trtp_rtcp_session_set_srtp(self->rtcp.session, outbound);
    return 0;
}

int trtp_manager_set_rtp_rate_limit(trtp_manager_t* self, uint32_t packets_per_second) {
    CHECK_SELF(self, -1);
    self->rx->rate_limit = packets_per_second;
    return 0;
}

// ---- life cycle ------------------------------------------------------------------------------------------

int trtp_manager_prepare(trtp_manager_t* self) {
    // Binds the sockets but reads nothing yet. Up to kBindAttempts ports are tried, and RTP and
    // RTCP are taken as a pair or not at all. The result is 0 even if no port was free; a public
    // port of 0 or trtp_manager_has_transport shows that case.
    CHECK_SELF(self, -1);
    trtp_manager_lock guard(self);
    if (self->transport) {
        TSK_DEBUG_ERROR("RTP/RTCP manager already prepared");
        return -2;
    }
    if (self->ice_ctx) return _trtp_manager_prepare_ice(self);
    const tnet_socket_type_t type = udp_type(self);
    for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
        tnet_port_t port;
        if (attempt == 0 && self->rtp.public_port) {
            port = self->rtp.public_port; // the port of a previous preparation: the peer knows it
        } else {
            port = _trtp_manager_random_port(self, g_udp_port_counter);
            // A new port has no NAT binding yet, so both opening datagrams must be sent again.
            // When the previous port is bound again the flags stay, and trtp_manager_start does
            // not repeat them.
            self->rtp_punched = self->rtcp_punched = tsk_false;
        }
        // Cleared so that a later attempt does not return to a port that has just failed. The
        // value is set again after the loop from the socket really bound.
        self->rtp.public_port = 0;
        // The public port may have been replaced by a NAT mapping and be odd; 40001 becomes 40000
        // here, so that RTCP can take the port after it.
        port &= ~1;
        TSK_DEBUG_INFO("RTP/RTCP manager[Begin]: Trying to bind to random ports");
        // A random port may be taken meanwhile by anyone on the machine: another one is tried.
        tnet_socket_t* rtpSocket = tnet_socket_create(self->local_ip, port, type);
        if (!rtpSocket) {
            TSK_DEBUG_WARN("RTP port %u not bound, trying another", (unsigned)port);
            continue;
        }
        tnet_transport_t* transport = tnet_transport_create_2(rtpSocket, "RTP/RTCP Manager");
        // The transport keeps the socket alive by its own reference, so the local one is dropped
        // whether or not the creation succeeded.
        tsk_object_unref(rtpSocket);
        if (!transport) {
            TSK_DEBUG_ERROR("Failed to create RTP/RTCP Transport");
            continue;
        }
        const tnet_socket_t* master = tnet_transport_get_master(transport);
        if (!TNET_SOCKET_IS_VALID(master)) {
            TSK_DEBUG_ERROR("Failed to create RTP Transport, maybe bind port error");
            tsk_object_unref(transport);
            continue;
        }
        if (self->use_rtcp) {
            tnet_socket_t* rtcp = tnet_socket_create(self->local_ip, (tnet_port_t)(port + 1), type);
            if (!rtcp) {
                TSK_DEBUG_WARN("Failed to bind to %d", port + 1);
                // Without its neighbour the RTP port is of no use. Releasing the transport gives
                // up the RTP socket too, and the next attempt begins with a fresh pair.
                tsk_object_unref(transport);
                continue;
            }
            if (!TNET_SOCKET_IS_VALID(rtcp)) {
                TSK_DEBUG_ERROR("Failed to create RCTP Transport, maybe bind port error");
                tsk_object_unref(rtcp);
                tsk_object_unref(transport);
                continue;
            }
            TSK_OBJECT_SAFE_FREE(self->rtcp.local_socket);
            self->rtcp.local_socket = rtcp;
        }
        self->transport = transport;
        TSK_DEBUG_INFO("RTP/RTCP manager[End]: Trying to bind to random ports");
        break;
    }
    if (self->transport) {
        const tnet_socket_t* master = tnet_transport_get_master(self->transport);
        // Until a NAT context or ICE says otherwise, the public address is the local one the
        // socket is bound to.
        _trtp_manager_replace_text(&self->rtp.public_ip, master->ip);
        self->rtp.public_port = master->port;
        tnet_transport_set_callback(self->transport, _trtp_transport_layer_cb, self);
    } else {
        TSK_DEBUG_ERROR("RTP/RTCP manager: no ports could be bound on %s",
                        self->local_ip ? self->local_ip : "(any)");
        _trtp_manager_replace_text(&self->rtp.public_ip, nullptr);
        self->rtp.public_port = 0;
    }
    if (self->rtcp.local_socket) {
        _trtp_manager_replace_text(&self->rtcp.public_ip, self->rtcp.local_socket->ip);
        self->rtcp.public_port = self->rtcp.local_socket->port;
    } else {
        _trtp_manager_replace_text(&self->rtcp.public_ip, nullptr);
        self->rtcp.public_port = 0;
    }
    return 0;
}

// Order matters here: the sockets are made ready and the transport runs before the peer's address
// is resolved, then come the opening datagrams and the RTCP session, and `started` is set last.
// Sending is refused until then. A second start while running returns 0 and changes nothing.
int trtp_manager_start(trtp_manager_t* self) {
    CHECK_SELF(self, -1);
    trtp_manager_lock guard(self);
    if (self->rx->started) return 0;
    int ret = 0;
    tnet_socket_t* master = _trtp_manager_ready_master(self, trtp_manager_prepare, &ret);
    if (!master) return ret;
    tune_master(self, master);
    if ((ret = tnet_transport_start(self->transport)) != 0) {
        TSK_DEBUG_ERROR("Failed to start the RTP/RTCP transport");
        return ret;
    }
    if ((ret = _trtp_manager_set_remote_addr(self, master)) != 0) return ret;
    // The receive thread runs already and may move the remote address, so a copy is taken under
    // its mutex instead of reading the field during the send.
    tnet_sockaddr_t remote;
    {
        std::lock_guard<std::mutex> rx_guard(self->rx->mutex);
        remote = self->rtp.remote_addr;
    }
    if (!self->rtp_punched) {
        // The single byte opens a NAT binding towards the peer before any media flow; a peer
        // running this code drops it by its size. The flag makes it go out once per bound port and
        // not at each restart.
        self->rtp_punched = tsk_true;
        const uint8_t opening = 0;
        tnet_sockfd_sendto(master->fd, (const sockaddr*)&remote, &opening, 1);
    }
    if (self->use_rtcp) {
        // The session sends from its own RTCP socket if there is a valid one, else from the RTP
        // socket when multiplexing is on. With neither, the descriptor stays invalid.
        int rtcp_fd = TNET_INVALID_FD;
        if (TNET_SOCKET_IS_VALID(self->rtcp.local_socket)) {
            rtcp_fd = self->rtcp.local_socket->fd;
        } else if (self->use_rtcpmux) {
            rtcp_fd = master->fd;
        }
        if (!self->rtcp.remote_ip) self->rtcp.remote_ip = tsk_strdup(self->rtp.remote_ip);
        if (!self->rtcp.remote_port) {
            // A peer that gave no RTCP port is assumed to follow the usual pairing: RTP on 40000
            // means RTCP on 40001, or 40000 as well when multiplexed.
            self->rtcp.remote_port =
                self->use_rtcpmux ? self->rtp.remote_port : (tnet_port_t)(self->rtp.remote_port + 1);
        }
        tnet_sockaddr_t rtcp_remote = {};
        bool rtcp_ok =
            tnet_sockaddr_init(self->rtcp.remote_ip, self->rtcp.remote_port, master->type, &rtcp_remote) == 0;
        // A bad RTCP address is logged and no new session is created, but the start goes on: media
        // can flow without reports.
        if (!rtcp_ok) {
            TSK_DEBUG_ERROR("Invalid RTCP host:port [%s:%u]",
                            self->rtcp.remote_ip ? self->rtcp.remote_ip : "",
                            (unsigned)self->rtcp.remote_port);
        } else {
            std::lock_guard<std::mutex> rx_guard(self->rx->mutex);
            self->rtcp.remote_addr = rtcp_remote;
        }
        if (rtcp_ok && self->rtcp.local_socket) {
            // The transport knows only its master socket so far. Without this call nothing
            // arriving on the RTCP port would be read.
            if (tnet_transport_add_socket(self->transport, self->rtcp.local_socket->fd,
                                          self->rtcp.local_socket->type, tsk_false, tsk_true) != 0) {
                TSK_DEBUG_ERROR("Failed to add RTCP socket");
                rtcp_ok = false;
            } else if (!self->rtcp_punched) {
                self->rtcp_punched = tsk_true;
                const uint8_t opening = 0;
                tnet_sockfd_sendto(self->rtcp.local_socket->fd, (const sockaddr*)&rtcp_remote, &opening, 1);
            }
        }
        if (rtcp_ok && !self->rtcp.session) {
            trtp_rtcp_session_t* session = trtp_rtcp_session_create(self->rtp.ssrc, nullptr);
            // The SRTP context is set before the session is published, so that the receive thread
            // cannot find a session that is not yet protected. The session survives a stop and is
            // used again by the next start.
            if (session && self->rx->srtp_out) trtp_rtcp_session_set_srtp(session, self->rx->srtp_out);
            __atomic_store_n(&self->rtcp.session, session, __ATOMIC_RELEASE);
        }
        if (self->rtcp.session) {
            trtp_rtcp_session_set_callback(self->rtcp.session, self->rtcp.callback, self->rtcp.callback_data);
            if ((ret = trtp_rtcp_session_start(self->rtcp.session, rtcp_fd, &rtcp_remote)) != 0) {
                TSK_DEBUG_ERROR("Failed to start RTCP session");
                return ret;
            }
        }
    }
    self->rx->started = true;
    return 0;
}

// Undoes a start in steps, so that nothing arrives while the state is taken down: the RTCP session
// while its sockets are still open, then the transport, then the feed from ICE, and last the
// objects. The public port is kept, so the next prepare tries it first. The result is that of
// stopping the RTCP session.
int trtp_manager_stop(trtp_manager_t* self) {
    CHECK_SELF(self, -1);
    int ret = 0;
    if (self->rtcp.session) ret = trtp_rtcp_session_stop(self->rtcp.session);
    // Shut down outside the lock: the receive thread may be waiting for it.
    tnet_transport_t* transport;
    {
        trtp_manager_lock guard(self);
        // The extra reference keeps the transport alive once the lock is released, even if another
        // thread stops the manager at the same time. With `started` cleared under the same lock,
        // senders refuse new packets from here on.
        transport = (tnet_transport_t*)tsk_object_ref(self->transport);
        self->rx->started = false;
    }
    if (transport) {
        tnet_transport_shutdown(transport);
        tsk_object_unref(transport);
    }
    // The ICE context is its owner's to stop: media stopped to take a changed SDP start again on its
    // nominated pairs, which the peer goes on using. Until then it reads their sockets itself, and it
    // stops handing us what it reads (its calls under way end here) before our state goes below.
    tnet_ice_ctx_t* ice_ctx;
    {
        trtp_manager_lock guard(self);
        ice_ctx = (tnet_ice_ctx_t*)tsk_object_ref(self->ice_ctx);
    }
    if (ice_ctx) {
        tnet_ice_ctx_rtp_callback(ice_ctx, nullptr, nullptr);
        tsk_object_unref(ice_ctx);
    }
    trtp_manager_lock guard(self);
    // The lock was free in between, so the transport is looked at again instead of trusting the
    // earlier copy. Clearing it makes the next start build a new one.
    if (self->transport) {
        tnet_transport_shutdown(self->transport);
        TSK_OBJECT_SAFE_FREE(self->transport);
    }
    TSK_OBJECT_SAFE_FREE(self->rtcp.local_socket);
    self->rx->started = false;
    return ret;
}

// ---- sending ---------------------------------------------------------------------------------------------

int trtp_manager_send_rtp(trtp_manager_t* self, const void* payload, tsk_size_t size, uint32_t duration,
                          tsk_bool_t marker, tsk_bool_t is_last) {
    if (!self || !payload || !size) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    trtp_manager_lock guard(self);
    if (!self->transport || !tnet_transport_get_master(self->transport)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    if (!self->rx->started) return 0;
    // The sequence number is used up even if the packet cannot be created or sent; the receiver
    // then sees a gap and counts a loss.
    trtp_rtp_packet_t* packet = trtp_rtp_packet_create(self->rtp.ssrc, self->rtp.seq_num++,
                                                       self->rtp.timestamp, self->rtp.payload_type, marker);
    // Packets of one frame share a timestamp, so it advances only with the last of them. Three
    // packets with a duration of 3000 carry T, T and T, and the next frame starts at T + 3000.
    // This happens before the creation is checked, so a failed packet does not slow the media
    // clock.
    if (is_last) self->rtp.timestamp += duration;
    if (!packet) return 0;
    trtp_rtp_packet_set_payload_ref(packet, payload, size);
    const int sent = trtp_manager_send_rtp_packet(self, packet, tsk_false);
    tsk_object_unref(packet);
    return sent;
}

// Sends a finished packet without changing its numbering. The lock is held from serializing to
// sending, because the packet lies in the manager's shared buffer. Bypassing encryption is meant
// for packets that must not pass through the outbound SRTP context.
int trtp_manager_send_rtp_packet(trtp_manager_t* self, const trtp_rtp_packet_t* packet,
                                 tsk_bool_t bypass_encrypt) {
    if (!self || !packet) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    trtp_manager_lock guard(self);
    tnet_socket_t* master = self->transport ? tnet_transport_get_master(self->transport) : nullptr;
    if (!self->rx->started || !master) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    if (TNET_SOCKET_TYPE_IS_STREAM(master->type))
        return _trtp_manager_send_stream(self, packet, bypass_encrypt);

    const tsk_size_t size = _trtp_manager_serialize(self, packet, 0, bypass_encrypt);
    if (!size) return 0;
    tnet_sockaddr_t remote;
    {
        // The copy is short and the mutex is free again before the send, which may wait for a full
        // socket; holding it would stall the receive path.
        std::lock_guard<std::mutex> rx_guard(self->rx->mutex);
        remote = self->rtp.remote_addr;
    }
    const int sent = tnet_sockfd_sendto(master->fd, (const sockaddr*)&remote, self->rtp.serial_buffer, size);
    if (sent <= 0) return 0;
    // The session's sender figures count only packets the socket has taken, with the size that
    // went on the wire, SRTP trailer included.
    if (self->rtcp.session) trtp_rtcp_session_process_rtp_out(self->rtcp.session, packet, size);
    return sent;
}

int trtp_manager_send_rtp_packet_in_sequence(trtp_manager_t* self, trtp_rtp_packet_t* packet) {
    if (!self || !packet || !packet->header) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    trtp_manager_lock guard(self);
    // Numbering and sending happen under one hold of the lock. If it were released between them,
    // another thread could send a higher number first.
    packet->header->seq_num = self->rtp.seq_num++;
    return trtp_manager_send_rtp_packet(self, packet, tsk_false);
}

int trtp_manager_signal_frame_corrupted(trtp_manager_t* self, uint32_t media_ssrc) {
    CHECK_SELF(self, -1);
    // The request for a new picture goes out through the RTCP session, so without one there is no
    // way to make it and the result is -1.
    if (!self->rtcp.session) return -1;
    return trtp_rtcp_session_signal_frame_corrupted(self->rtcp.session, media_ssrc);
}

// ---- state -----------------------------------------------------------------------------------------------

tsk_bool_t trtp_manager_is_started(const trtp_manager_t* self) {
    return self && self->rx->started;
}

tsk_bool_t trtp_manager_has_transport(const trtp_manager_t* self) {
    return self && self->transport;
}

tsk_bool_t trtp_manager_is_stream(const trtp_manager_t* self) {
    // The type is asked of the transport, so the answer is false until one exists, whatever the
    // media will use later.
    return self && self->transport && TNET_SOCKET_TYPE_IS_STREAM(tnet_transport_get_type(self->transport));
}

uint32_t trtp_manager_get_ssrc(const trtp_manager_t* self) {
    return self ? self->rtp.ssrc : 0;
}

uint16_t trtp_manager_take_seq_num(trtp_manager_t* self) {
    if (!self) return 0;
    trtp_manager_lock guard(self);
    // Hands out a number that the manager's own packets will then skip, for a caller that builds a
    // packet itself. The counter has 16 bits, so 65535 is followed by 0.
    return self->rtp.seq_num++;
}

uint16_t trtp_manager_get_seq_num(const trtp_manager_t* self) {
    if (!self) return 0;
    // The lock needs a mutable manager, hence the cast; the object itself is not changed. The
    // value is the number the next packet will get, not that of the last one sent.
    trtp_manager_lock guard((trtp_manager_t*)self);
    return self->rtp.seq_num;
}

uint32_t trtp_manager_get_timestamp(const trtp_manager_t* self) {
    if (!self) return 0;
    trtp_manager_lock guard((trtp_manager_t*)self);
    return self->rtp.timestamp;
}

uint8_t trtp_manager_get_payload_type(const trtp_manager_t* self) {
    return self ? self->rtp.payload_type : 0;
}

const char* trtp_manager_get_public_ip(const trtp_manager_t* self) {
    // The text stays the manager's. It is freed when the address is replaced, for instance by a
    // new prepare or a NAT context, so a caller that needs it longer must copy it.
    return self ? self->rtp.public_ip : nullptr;
}

tnet_port_t trtp_manager_get_public_port(const trtp_manager_t* self) {
    return self ? self->rtp.public_port : 0;
}

tnet_port_t trtp_manager_get_rtcp_public_port(const trtp_manager_t* self) {
    // Gives 0 until an RTCP socket is bound, and also after a prepare that made none.
    return self ? self->rtcp.public_port : 0;
}

trtp_rtcp_session_t* trtp_manager_get_rtcp_session(const trtp_manager_t* self) {
    // Asked from the decoder's thread while the media start may still be publishing it.
    return self ? rtcp_session(self) : nullptr;
}

int trtp_manager_get_rx_stats(const trtp_manager_t* self, trtp_manager_rx_stats_t* stats) {
    if (!self || !stats) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // The counters are read one after another while packets may still arrive, so they need not
    // describe the same instant. Nothing is reset: a rate comes from the difference between two
    // calls.
    stats->rtp_packets = self->rx->rtp_packets;
    stats->rtcp_packets = self->rx->rtcp_packets;
    stats->malformed = self->rx->malformed;
    stats->openings = self->rx->openings;
    stats->srtp_rejected = self->rx->srtp_rejected;
    stats->srtcp_rejected = self->rx->srtcp_rejected;
    stats->rate_limited = self->rx->rate_limited;
    stats->rtcp_strangers = self->rx->strangers;
    stats->tcp_framing_errors = self->tcp_buffer ? self->tcp_buffer->framing_errors() : 0;
    return 0;
}
