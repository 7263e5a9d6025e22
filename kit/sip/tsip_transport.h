// The SIP transport layer: one kit transport (UDP, TCP or TLS, IPv4 or IPv6) that sends requests and
// responses, frames and parses what arrives, answers unreadable requests, keeps stream connections for
// reuse, and locates servers (RFC 3263).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "kit/net/tnet_dns.h"
#include "kit/net/tnet_transport.h"
#include "kit/sip/tsip_message.h"

// Where a request goes: the next hop, resolved.
struct tsip_destination_t {
    std::string host; // as configured (name or address)
    tnet_ip_t ip = {};
    tnet_port_t port = 0;
    tnet_socket_type_t type = tnet_socket_type_invalid;
};

struct tsip_transport_callbacks_t {
    // A message that parsed; the layer sets its remote address, descriptor and socket type.
    std::function<void(tsip_message_t* message)> on_message;
    // A stream socket failed (not an orderly close).
    std::function<void(tnet_fd_t fd)> on_stream_error;
    // A message could not go out on a stream: no connection could be made (refused, unreachable, TLS
    // handshake or certificate refused), or the connection failed under the send.
    std::function<void()> on_stream_send_failed;
    // A connection this layer opened (to ip:port) ended: closed by the peer, reset or failed.
    std::function<void(const std::string& ip, tnet_port_t port)> on_stream_lost;
    // A stream connection ended, whoever opened it: nothing sent on it can be answered any more.
    std::function<void(tnet_fd_t fd)> on_stream_closed;
};

// "udp", "tcp", "tls" (any case) and "ipv4", "ipv6", "ipv46" into a socket type; invalid when unknown.
tnet_socket_type_t tsip_transport_type_from_names(const char* transport, const char* ip_version);
// "UDP", "TCP", "TLS".
const char* tsip_transport_name(tnet_socket_type_t type);

class tsip_transport_layer {
public:
    explicit tsip_transport_layer(tsip_transport_callbacks_t callbacks);
    ~tsip_transport_layer();

    // Binds and starts. TLS: ca/cert/key are PEM files (any may be empty); the server's certificate is
    // checked against the system's store and ca, and must name the host connected to. 0 or a negative code.
    int start(const char* local_ip, tnet_port_t local_port, tnet_socket_type_t type, const std::string& ca,
              const std::string& cert, const std::string& key);
    void stop();
    bool started() const;
    tnet_socket_type_t type() const { return type_; }
    bool reliable() const { return TNET_SOCKET_TYPE_IS_STREAM(type_); }
    // The master socket's port.
    tnet_port_t local_port() const;

    // Finds where host[:port] is served (RFC 3263: NAPTR then SRV when naptr is set and no port is given;
    // SRV when no port is given; then A/AAAA). dns may be null (system resolver only). 0 or a negative code.
    int resolve(tnet_dns_ctx_t* dns, bool naptr, const std::string& host, tnet_port_t port,
                tsip_destination_t* out);
    // Sends a request to dest (the message's top Via must already name us); *connection (when given) is
    // set to the stream connection it went on. 0 or a negative code.
    int send_request(const tsip_message_t* request, const tsip_destination_t& dest,
                     tnet_fd_t* connection = nullptr);
    // Sends a response where RFC 3261 18.2.2 and RFC 3581 say: the connection the request came on, else the
    // Via's received/rport or sent-by. 0 or a negative code.
    int send_response(const tsip_message_t* response);
    // Raw bytes to a destination (datagram, or the stream connection). 0 or a negative code.
    int send_raw(const tsip_destination_t& dest, const void* data, size_t size);
    // Offers received bytes as the kit transport would (for tests of framing and bad input).
    void receive(tnet_fd_t fd, const void* data, size_t size, const tnet_sockaddr_t* from, bool stream);

private:
    static int transport_cb(const tnet_transport_event_t* e);
    void on_event(const tnet_transport_event_t* e);
    void handle_bytes(tnet_fd_t fd, const char* data, size_t size, const tnet_sockaddr_t* from, bool stream);
    void deliver(const char* data, size_t size, tnet_fd_t fd, const tnet_sockaddr_t* from, bool stream);
    void answer_unreadable(const tsip_message_t* partial, short status, const std::string& reason,
                           tnet_fd_t fd, const tnet_sockaddr_t* from);
    tnet_fd_t connection_to(const std::string& ip, tnet_port_t port);
    int send_bytes(const std::string& bytes, tnet_fd_t fd, const tnet_sockaddr_t* to);
    // A datagram to ip:port, or the bytes over the stream connection to it (made when needed).
    int send_to(const std::string& bytes, const char* ip, tnet_port_t port, tnet_fd_t* connection = nullptr);
    // Drops what is kept for a connection; the "ip|port" key it was opened for, empty when the peer opened
    // it.
    std::string forget(tnet_fd_t fd);
    void report_lost(tnet_fd_t fd, const std::string& key);

    tsip_transport_callbacks_t callbacks_;
    tnet_socket_type_t type_ = tnet_socket_type_invalid;
    tnet_transport_t* transport_ = nullptr;
    mutable std::mutex mutex_;                      // guards the maps below
    std::map<std::string, tnet_fd_t> connections_;  // "ip|port" -> stream descriptor
    std::map<tnet_fd_t, std::string> stream_input_; // bytes of a stream not yet framed
};
