// The RTP manager's state, shared by its UDP and media-proxy halves.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/base/tsk_mutex.h"
#include "kit/net/tnet_ice_ctx.h"
#include "kit/net/tnet_nat.h"
#include "kit/net/tnet_socket.h"
#include "kit/net/tnet_transport.h"
#include "kit/rtp/trtp_manager.h"
#include "kit/rtp/trtp_tcp_reader.h"

// The media proxy connection of a started TCP manager.
struct trtp_stream_peer {
    tnet_fd_t fd = TNET_INVALID_FD;
    tnet_socket_type_t type = tnet_socket_type_invalid;
    std::string remote_ip;
    tnet_port_t remote_port = 0;
    uint64_t created_ms = 0;
    std::vector<uint8_t> setup; // the set-up message as sent
};

struct trtp_manager_s {
    TSK_DECLARE_OBJECT;

    tnet_ice_ctx_t* ice_ctx;
    tnet_nat_context_t* natt_ctx;

    struct {
        uint16_t seq_num;
        uint32_t timestamp;
        uint32_t ssrc;
        uint8_t payload_type;
        int32_t dscp;
        char* remote_ip;
        tnet_port_t remote_port;
        tnet_sockaddr_t remote_addr; // guarded by rx_mutex (written by the receive thread)
        char* public_ip;
        tnet_port_t public_port;
        const void* callback_data; // callback pair guarded by rx_mutex
        trtp_rtp_cb_f callback;
        uint8_t* serial_buffer; // guarded by lock
        tsk_size_t serial_size;
    } rtp;
    struct {
        char* remote_ip;
        tnet_port_t remote_port;
        tnet_sockaddr_t remote_addr; // guarded by rx_mutex
        tnet_socket_t* local_socket;
        char* public_ip;
        tnet_port_t public_port;
        const void* callback_data;
        trtp_rtcp_cb_f callback;
        trtp_rtcp_session_t* session;
    } rtcp;

    char* local_ip;
    tsk_bool_t use_ipv6;
    tsk_bool_t use_rtcp;
    tsk_bool_t use_rtcpmux;
    tnet_transport_t* transport;
    struct {
        uint16_t start;
        uint16_t stop;
    } port_range;
    tsk_mutex_handle_t* lock; // recursive: start prepares under it

    trtp_stream_peer* stream_peer;
    trtp_tcp_reader* tcp_buffer; // touched by the receive thread only
    int32_t proxy_buffer_size;

    tsk_bool_t rtp_punched;
    tsk_bool_t rtcp_punched;

    // C++ state that the receive path shares with the senders.
    struct rx_state* rx;
};

struct rx_state {
    std::mutex mutex; // rtp/rtcp remote_addr, the callbacks, SRTP contexts
    trtp_manager_error_cb_f error_cb = nullptr;
    const void* error_cb_data = nullptr;
    trtp_srtp_ctx_t* srtp_out = nullptr;
    trtp_srtp_ctx_t* srtp_in = nullptr;
    std::vector<uint8_t> unprotect_buffer; // receive thread only
    // Rate cap of received RTP.
    std::atomic<bool> started{false};
    std::atomic<uint32_t> rate_limit{2000};
    uint64_t window_start_ms = 0;
    uint32_t window_count = 0;
    uint64_t window_dropped = 0;
    uint64_t last_stranger_log_ms = 0;
    std::atomic<uint64_t> rtp_packets{0};
    std::atomic<uint64_t> rtcp_packets{0};
    std::atomic<uint64_t> malformed{0};
    std::atomic<uint64_t> openings{0};
    std::atomic<uint64_t> srtp_rejected{0};
    std::atomic<uint64_t> srtcp_rejected{0};
    std::atomic<uint64_t> rate_limited{0};
    std::atomic<uint64_t> strangers{0};
};

// Holds the manager lock for a scope.
class trtp_manager_lock {
public:
    explicit trtp_manager_lock(trtp_manager_t* self) : self_(self) { tsk_mutex_lock(self_->lock); }
    ~trtp_manager_lock() { tsk_mutex_unlock(self_->lock); }
    trtp_manager_lock(const trtp_manager_lock&) = delete;
    trtp_manager_lock& operator=(const trtp_manager_lock&) = delete;

private:
    trtp_manager_t* self_;
};

// Replaces an owned text with a copy of value (null clears it).
void _trtp_manager_replace_text(char** slot, const char* value);

// Shared by the two halves (trtp_manager.cpp, trtp_manager_proxy.cpp).
// With an ICE context the transport comes at start: public addresses are the loopback. 0.
int _trtp_manager_prepare_ice(trtp_manager_t* self);
// The first steps of both starts (lock held): ICE set-up, preparation when nothing is bound yet (with
// `prepare`), and the master socket. Null with *ret set on failure.
tnet_socket_t* _trtp_manager_ready_master(trtp_manager_t* self, int (*prepare)(trtp_manager_t*), int* ret);
// Builds rtp.remote_addr from the remote address and port; on failure the transport is shut down.
// 0 or the kit's error.
int _trtp_manager_set_remote_addr(trtp_manager_t* self, const tnet_socket_t* master);
int _trtp_transport_layer_cb(const tnet_transport_event_t* e);
int _trtp_manager_recv_data(trtp_manager_t* self, const uint8_t* data, tsk_size_t size, tnet_fd_t local_fd,
                            const struct sockaddr_storage* remote_addr);
int _trtp_manager_ice_init(trtp_manager_t* self);
// A random number from a generator seeded once per process.
unsigned _trtp_manager_random();
// Picks a port of the range for a new bind (even).
tnet_port_t _trtp_manager_random_port(const trtp_manager_t* self, std::atomic<unsigned>& counter);
// Grows the serialise buffer to size bytes (lock held). 0 or -1.
int _trtp_manager_grow_serial_buffer(trtp_manager_t* self, tsk_size_t size);
// Serialises (and protects with SRTP unless bypassed) the packet at offset of the serialise buffer.
// Bytes written, 0 on failure (lock held).
tsk_size_t _trtp_manager_serialize(trtp_manager_t* self, const trtp_rtp_packet_t* packet, tsk_size_t offset,
                                   tsk_bool_t bypass_encrypt);
// The transport reports stream connection fd closed or failed: the media proxy's connection is no longer
// used and the error callback is told.
int _trtp_manager_stream_closed(trtp_manager_t* self, tnet_fd_t fd);
int _trtp_manager_send_stream(trtp_manager_t* self, const trtp_rtp_packet_t* packet,
                              tsk_bool_t bypass_encrypt);
