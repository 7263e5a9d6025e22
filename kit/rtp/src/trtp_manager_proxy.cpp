// The media-proxy mode of the RTP manager: one TCP connection per session, introduced by a set-up message
// naming the call, then every RTP packet in a 4-byte "RTP_TCP" frame.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/base/tsk_time.h"
#include "kit/net/tnet_utils.h"
#include "kit/rtp/src/trtp_manager_private.h"

namespace {

// Applied to each of the two waits for the proxy connection, so start may block for about twice
// this long, with the manager lock held throughout.
constexpr int kConnectWaitMs = 200;
constexpr int kBindAttempts = 5;

// Shared by every manager in the process and handed to the random port choice. It is atomic
// because two managers preparing at once hold only their own locks.
std::atomic<unsigned> g_tcp_port_counter{0};

void log_system_error() {
    char text[256];
    tnet_getlasterror(text, sizeof(text));
    TSK_DEBUG_ERROR("(SYSTEM)NETWORK ERROR ==>%s", text);
}

// No option failure stops the call: each one is logged and the connection goes on with whatever
// value the system keeps for that option.
void set_proxy_socket_options(tnet_fd_t fd, int buffer_size) {
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer_size, sizeof(buffer_size)) != 0) {
        TSK_DEBUG_ERROR("setsockopt(SOL_SOCKET, SO_RCVBUF, %d) has failed with error code %d", buffer_size,
                        tnet_geterrno());
        log_system_error();
    }
    if (setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer_size, sizeof(buffer_size)) != 0) {
        TSK_DEBUG_ERROR("setsockopt(SOL_SOCKET, SO_SNDBUF, %d) has failed with error code %d", buffer_size,
                        tnet_geterrno());
        log_system_error();
    }
    // Turns off Nagle's algorithm. RTP packets are small and frequent, and would otherwise be held
    // back until earlier data is acknowledged, which adds delay to live media.
    const int on = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0) {
        TSK_DEBUG_ERROR("setsockopt(IPPROTO_TCP, TCP_NODELAY) has failed with error code %d",
                        tnet_geterrno());
        log_system_error();
    }
}

// A null address gives false, so a manager without a remote address skips the replacement in
// trtp_manager_start_2.
bool is_any_address(const char* ip) {
    return ip && (tsk_striequals(ip, "0.0.0.0") || tsk_striequals(ip, "::"));
}

} // namespace

// The length prefix counts the text only, while the return value also includes the prefix. A text
// of 300 bytes (0x012C) starts with 2C 01 00 00 and returns 304.
int trtp_manager_build_proxy_setup(const char* call_id, const char* from, const char* to, tsk_bool_t is_audio,
                                   uint8_t buffer[TRTP_PROXY_SETUP_BUFFER_SIZE]) {
    if (!call_id || !from || !to || !buffer) return -1;
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    text += "<root callID=\"";
    text += call_id;
    text += "\" from=\"";
    text += from;
    text += "\" to=\"";
    text += to;
    text += is_audio ? "\" media=\"audio\" channel=\"0\"" : "\" media=\"video\" channel=\"0\"";
    text += "></root>";
    // The check comes before the buffer is touched, so a refused text leaves it as it was. At the
    // limit, 4 + 995 = 999 bytes are used and the last of the 1000 stays zero.
    if (text.size() > TRTP_PROXY_SETUP_TEXT_MAX) {
        TSK_DEBUG_ERROR("Media proxy set-up text too long (%u > %d)", (unsigned)text.size(),
                        TRTP_PROXY_SETUP_TEXT_MAX);
        return -1;
    }
    // Clears the unused tail as well, so the caller's uninitialised stack bytes never remain
    // behind the message.
    std::memset(buffer, 0, TRTP_PROXY_SETUP_BUFFER_SIZE);
    const uint32_t n = (uint32_t)text.size();
    buffer[0] = (uint8_t)(n & 0xFF);
    buffer[1] = (uint8_t)((n >> 8) & 0xFF);
    buffer[2] = (uint8_t)((n >> 16) & 0xFF);
    buffer[3] = (uint8_t)(n >> 24);
    std::memcpy(buffer + 4, text.data(), n);
    return (int)n + 4;
}

// Works under the manager lock and refuses a second transport, since overwriting self->transport
// would lose the first one. With an ICE context the whole job goes to the ICE preparation and no
// TCP port is bound here.
int trtp_manager_prepare_2(trtp_manager_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    trtp_manager_lock guard(self);
    if (self->transport) {
        TSK_DEBUG_ERROR("RTP/RTCP manager already prepared");
        return -2;
    }
    if (self->ice_ctx) return _trtp_manager_prepare_ice(self);
    const tnet_socket_type_t type = self->use_ipv6 ? tnet_socket_type_tcp_ipv6 : tnet_socket_type_tcp_ipv4;
    // A random port may be taken (by another call, or as the ephemeral port of a connection): try a few.
    for (int attempt = 0; attempt < kBindAttempts && !self->transport; ++attempt) {
        // The first attempt reuses the port already recorded, provided it lies in the range, so a
        // manager prepared again tends to keep its port. Later attempts draw a random one, as the
        // recorded port has just failed.
        tnet_port_t port = self->rtp.public_port;
        if (attempt > 0 || port < self->port_range.start || port > self->port_range.stop) {
            port = _trtp_manager_random_port(self, g_tcp_port_counter);
        }
        // Clears the lowest bit to get an even port: 5005 becomes 5004.
        port &= ~1;
        TSK_DEBUG_INFO("RTP/RTCP manager[Begin]: Trying to bind to random ports");
        // A taken port is the socket's warning and the next attempt; only running out of them is an
        // error.
        tnet_socket_t* master = tnet_socket_create(self->local_ip, port, type);
        if (!master) continue;
        self->transport = tnet_transport_create_2(master, "RTP/RTCP Manager");
        // Drops this function's own reference on each pass, whether or not a transport was made
        // from the socket. If none was, the loop condition lets the next attempt run.
        TSK_OBJECT_SAFE_FREE(master);
    }
    if (!self->transport) {
        TSK_DEBUG_ERROR("Failed to create RTP/RTCP Transport");
        return -3;
    }
    // Only one connection exists in this mode and it carries RTP, so RTCP is switched off whatever
    // was asked at creation.
    self->use_rtcp = tsk_false;
    TSK_DEBUG_INFO("RTP/RTCP manager[End]: Trying to bind to random ports");
    // The address and port are read back from the bound socket, because the loop may have settled
    // on another port than the recorded one.
    const tnet_socket_t* master = tnet_transport_get_master(self->transport);
    _trtp_manager_replace_text(&self->rtp.public_ip, master ? master->ip : nullptr);
    self->rtp.public_port = master ? master->port : 0;
    _trtp_manager_replace_text(&self->rtcp.public_ip,
                               self->rtcp.local_socket ? self->rtcp.local_socket->ip : nullptr);
    self->rtcp.public_port = self->rtcp.local_socket ? self->rtcp.local_socket->port : 0;
    tnet_transport_set_callback(self->transport, _trtp_transport_layer_cb, self);
    return 0;
}

// The whole start runs under the manager lock: ready the master socket, settle the remote address,
// start the transport, connect, record the peer, then send the set-up message. Senders need the
// same lock, so no RTP frame can reach the proxy ahead of the set-up message.
int trtp_manager_start_2(trtp_manager_t* self, const char* call_id, const char* from, const char* to,
                         tsk_bool_t is_audio) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    trtp_manager_lock guard(self);
    if (self->rx->started) return 0;
    int ret = 0;
    tnet_socket_t* master = _trtp_manager_ready_master(self, trtp_manager_prepare_2, &ret);
    if (!master) return ret;
    if (is_any_address(self->rtp.remote_ip)) {
        tnet_ip_t source = {0};
        if (tnet_getbestsource(self->rtp.remote_ip, self->rtp.remote_port, master->type, &source) == 0 &&
            source[0]) {
            _trtp_manager_replace_text(&self->rtp.remote_ip, source);
            TSK_DEBUG_INFO("RTP remote IP contains not allowed value ...changing to '%s'", source);
        } else {
            TSK_DEBUG_INFO("RTP remote IP contains not allowed value ...changing to '%s'", "oops");
        }
    }
    if ((ret = _trtp_manager_set_remote_addr(self, master)) != 0) return ret;
    // RTCP never runs over the proxy: preparation cleared the flag.
    if ((ret = tnet_transport_start(self->transport)) != 0) {
        TSK_DEBUG_ERROR("Failed to start the RTP/RTCP transport");
        return ret;
    }
    // A datagram transport has no proxy connection to open. No descriptor is recorded here, and 0
    // tells the caller that no set-up message was sent.
    if (TNET_SOCKET_TYPE_IS_DGRAM(master->type)) {
        self->rx->started = true;
        return 0;
    }
    // Port 0 means there is nowhere to connect. The manager still counts as started, but
    // _trtp_manager_send_stream returns 0 as long as no peer descriptor is recorded.
    if (self->rtp.remote_port == 0) {
        TSK_DEBUG_INFO("remote port is zero");
        self->rx->started = true;
        return 0;
    }
    const tnet_fd_t fd =
        tnet_transport_connectto(self->transport, self->rtp.remote_ip, self->rtp.remote_port, master->type);
    if (fd == TNET_INVALID_FD) {
        // No proxy there (two clients calling each other directly, say): the caller hears of it as a
        // transport error and takes the media back to UDP.
        TSK_DEBUG_WARN("No media proxy took the connection at %s:%u: media over TCP is not available",
                       self->rtp.remote_ip ? self->rtp.remote_ip : "", (unsigned)self->rtp.remote_port);
        return -3;
    }
    tnet_ip_t local_ip = {0};
    tnet_port_t local_port = 0;
    tnet_get_ip_n_port(fd, tsk_true, &local_ip, &local_port);
    TSK_DEBUG_INFO("Media proxy fd=%d, local port: %d", fd, (int)local_port);
    TSK_DEBUG_INFO("SO_RCVBUF = %d, SO_SNDBUF = %d", self->proxy_buffer_size, self->proxy_buffer_size);
    set_proxy_socket_options(fd, self->proxy_buffer_size);

    // A connection whose set-up fails is closed: the proxy must not hold it open for a call that never
    // comes, and nothing may be sent on it.
    auto give_up = [self](tnet_fd_t connection) {
        // The descriptor is forgotten before the socket is removed. A close event for it then no
        // longer matches in _trtp_manager_stream_closed, so the failure is told once, by the
        // return value, and not again through the error callback. The first two uses come before
        // the peer is filled in, hence the test.
        if (self->stream_peer && self->stream_peer->fd == connection) self->stream_peer->fd = TNET_INVALID_FD;
        tnet_transport_remove_socket(self->transport, &connection);
        return -1;
    };
    if (!call_id || !from || !to) {
        TSK_DEBUG_ERROR("Cannot establish the setup message");
        return give_up(fd);
    }
    uint8_t setup[TRTP_PROXY_SETUP_BUFFER_SIZE];
    const int setup_size = trtp_manager_build_proxy_setup(call_id, from, to, is_audio, setup);
    if (setup_size < 0) {
        // Never cut the text: a truncated message would name another call.
        TSK_DEBUG_ERROR("Cannot establish the setup message");
        return give_up(fd);
    }
    // The peer record is kept across starts and refilled here, so it may still hold the values of
    // an earlier connection until the assignments below are done.
    if (!self->stream_peer) self->stream_peer = new trtp_stream_peer();
    trtp_stream_peer* peer = self->stream_peer;
    peer->fd = fd;
    peer->type = master->type;
    tnet_ip_t peer_ip = {0};
    // A failed lookup is only logged: the connection already exists, and the resolved address is
    // merely stored in the peer record.
    if (self->rtp.remote_ip &&
        tnet_resolve(self->rtp.remote_ip, self->rtp.remote_port, master->type, &peer_ip) != 0) {
        TSK_DEBUG_ERROR("Failed to resolve(%s/%d)", self->rtp.remote_ip, (int)self->rtp.remote_port);
    }
    peer->remote_ip = peer_ip;
    peer->remote_port = self->rtp.remote_port;
    peer->created_ms = tsk_time_now();
    // Keeps a copy of exactly the bytes to be sent, because the local array ends with this
    // function.
    peer->setup.assign(setup, setup + setup_size);

    // The connection may still be in progress. Either readiness is enough, and the second wait
    // runs only when the first fails. Running out of time is not an error by itself: the send
    // below decides.
    if (tnet_sockfd_waitUntilWritable(fd, kConnectWaitMs) != 0 &&
        tnet_sockfd_waitUntilReadable(fd, kConnectWaitMs) != 0) {
        TSK_DEBUG_INFO("%d milliseconds elapsed and the socket is still not connected.", kConnectWaitMs);
    }
    const tsk_size_t sent = tnet_transport_send(self->transport, fd, setup, (tsk_size_t)setup_size);
    if (sent == 0) {
        TSK_DEBUG_ERROR("Cannot sent the setup message to media proxy");
        return give_up(fd);
    }
    // Set only once set-up bytes have gone out. After any failure above the flag stays false, so a
    // later call tries again instead of returning 0 at the top.
    self->rx->started = true;
    return (int)sent;
}

// Acts only on the descriptor in use, so a late event for an earlier connection, or a second one
// for the same connection, is ignored and the owner hears of each loss once. The started flag is
// left alone; later sends find no descriptor and return 0.
int _trtp_manager_stream_closed(trtp_manager_t* self, tnet_fd_t fd) {
    trtp_manager_error_cb_f callback = nullptr;
    const void* callback_data = nullptr;
    {
        // The transport closes the descriptor only after this returns, and senders hold this lock while
        // they write: none writes to the number once it may name another socket.
        trtp_manager_lock guard(self);
        if (!self->stream_peer || self->stream_peer->fd != fd || fd == TNET_INVALID_FD) return 0;
        TSK_DEBUG_WARN("Media proxy connection fd=%d closed", fd);
        self->stream_peer->fd = TNET_INVALID_FD;
        // Taken while the manager lock is held; code needing both must keep this order or risk a
        // deadlock. The function and its data are copied together for use after both locks are
        // released.
        std::lock_guard<std::mutex> rx_guard(self->rx->mutex);
        callback = self->rx->error_cb;
        callback_data = self->rx->error_cb_data;
    }
    if (callback) callback(callback_data, "transport_error");
    return 0;
}

// Takes no lock itself: the caller must hold the manager lock, because the serial buffer and the
// peer descriptor are shared.
int _trtp_manager_send_stream(trtp_manager_t* self, const trtp_rtp_packet_t* packet,
                              tsk_bool_t bypass_encrypt) {
    if (!self->stream_peer || self->stream_peer->fd == TNET_INVALID_FD) return 0;
    // The 4 leaves room for the frame header at the start of the serial buffer, so header and
    // packet go out in one send. The returned size does not include that room.
    const tsk_size_t size = _trtp_manager_serialize(self, packet, 4, bypass_encrypt);
    if (!size) return 0;
    // The frame's length field has 16 bits. Without this check the cast below would announce a
    // 65540-byte packet as 4 bytes, and the receiver would lose the frame boundaries.
    if (size > 0xFFFF) {
        TSK_DEBUG_ERROR("RTP packet of %u bytes cannot be framed", (unsigned)size);
        return 0;
    }
    trtp_tcp_frame_header(self->rtp.serial_buffer, (uint16_t)size);
    const tsk_size_t sent =
        tnet_transport_send(self->transport, self->stream_peer->fd, self->rtp.serial_buffer, size + 4);
    if (sent == size + 4) return (int)sent;
    if (sent > 0) TSK_DEBUG_ERROR("tnet_sockfd_send failed, sent=%d, org=%d", (int)sent, (int)(size + 4));
    return 0;
}
