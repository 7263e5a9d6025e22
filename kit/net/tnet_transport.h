// A transport: a set of sockets watched by one receive thread, which reports what happens on them as events
// through one callback, in the order it happened. The first socket is the master socket (bound by the
// transport, listening when it is a stream socket).
#pragma once

#include "kit/base/tsk_object.h"
#include "kit/net/tnet_socket.h"
#include "kit/net/tnet_types.h"

struct tnet_nat_context_s;

typedef enum tnet_transport_event_type_e {
    event_data,      // bytes arrived on fd (data, size, remote_addr)
    event_closed,    // a stream socket was closed by the peer or reset; once per connection, then removed
    event_error,     // a socket failed in another way
    event_connected, // a connection made by tnet_transport_connectto is established (before its data)
    event_accepted, // the listening socket accepted a connection on fd (before its data; TLS: handshake done)
    event_brokenpipe, // the system dropped a datagram socket; the owner may re-create it
} tnet_transport_event_type_t;

typedef struct tnet_transport_event_s {
    tnet_transport_event_type_t type;
    const void* callback_data; // the user data given with the callback
    const void* data;          // lent for the call only
    tsk_size_t size;
    tnet_fd_t local_fd;
    tnet_sockaddr_t remote_addr; // zeroed when unknown
} tnet_transport_event_t;

// Runs on the transport's receive thread. The return value is ignored.
typedef int (*tnet_transport_cb_f)(const tnet_transport_event_t* e);

typedef struct tnet_transport_s tnet_transport_t;
typedef tnet_transport_t tnet_transport_handle_t;

// For tests: called on every receive thread just before it waits, with the longest it will wait in ms
// (-1: until a socket or the transport itself has something for it). Null removes it.
typedef void (*tnet_transport_wait_hook_f)(int timeout_ms);
void tnet_transport_set_wait_hook(tnet_transport_wait_hook_f hook);

// A transport with a new master socket bound to host:port of `type`. Null on failure (logged).
tnet_transport_t* tnet_transport_create(const char* host, tnet_port_t port, tnet_socket_type_t type,
                                        const char* description);
// A transport on an existing socket (takes a reference; the socket is not closed by the transport).
tnet_transport_t* tnet_transport_create_2(tnet_socket_t* master, const char* description);

int tnet_transport_set_callback(tnet_transport_t* self, tnet_transport_cb_f callback,
                                const void* callback_data);
int tnet_transport_set_natt_ctx(tnet_transport_t* self, struct tnet_nat_context_s* natt_ctx);
// TLS for sockets of a TLS type (PEM files): the certificate chain (pbk) and private key (pvk) a listening
// TLS transport presents; the CA that peers are checked against when verify is set (a client trusts the
// system's store as well). A client checks that the server's certificate names the host it connects to.
int tnet_transport_tls_set_certs(tnet_transport_t* self, const char* ca, const char* pbk, const char* pvk,
                                 tsk_bool_t verify);
// Listens on a stream master socket now, before the transport starts: peers that connect meanwhile wait
// in the backlog and are accepted once it starts. 0 (also for a datagram socket), or a negative code.
int tnet_transport_listen(tnet_transport_t* self);
// Starts the receive thread (and listening on a stream master socket). 0 when started or already running.
int tnet_transport_start(tnet_transport_t* self);
// Stops the receive thread and closes the sockets the transport owns. Safe to call twice and from the
// callback. No event is delivered once it returns (except from a callback already running).
int tnet_transport_shutdown(tnet_transport_t* self);
tsk_bool_t tnet_transport_is_started(const tnet_transport_t* self);

// Sends all bytes on a connected descriptor; returns `size`, or 0 when they did not all go out (a stream
// connection is then shut down rather than left with part of a message: its owner hears it closed).
tsk_size_t tnet_transport_send(const tnet_transport_t* self, tnet_fd_t fd, const void* buf, tsk_size_t size);
// One datagram from fd to `to`; returns the count sent (0 on failure).
tsk_size_t tnet_transport_sendto(const tnet_transport_t* self, tnet_fd_t fd, const struct sockaddr* to,
                                 const void* buf, tsk_size_t size);

// New client socket of `type` on the transport's local address, connected to host:port (stream: waits up
// to 10 s for the connection, TLS: then for the handshake), and added to the transport so its data arrives
// as events. The socket belongs to the transport. Returns its descriptor, or TNET_INVALID_FD.
tnet_fd_t tnet_transport_connectto(tnet_transport_t* self, const char* host, tnet_port_t port,
                                   tnet_socket_type_t type);
#define tnet_transport_connectto_2(self, host, port)                                                         \
    tnet_transport_connectto(self, host, port, tnet_transport_get_type(self))

// Watches fd. take_ownership: the transport closes it when removed or shut down. is_client: for a stream
// descriptor, a connection we opened (no accepted event). 0 or a negative code.
int tnet_transport_add_socket(tnet_transport_t* self, tnet_fd_t fd, tnet_socket_type_t type,
                              tsk_bool_t take_ownership, tsk_bool_t is_client);
// Stops watching *fd (closing it when owned, then *fd = TNET_INVALID_FD). 0, or a negative code when unknown.
int tnet_transport_remove_socket(tnet_transport_t* self, tnet_fd_t* fd);
tsk_bool_t tnet_transport_have_socket(const tnet_transport_t* self, tnet_fd_t fd);

// The address and port others reach fd on: through the NAT context's STUN binding for datagram sockets when
// one is set, else the socket's own (for a wildcard bind, the best source address). fd TNET_INVALID_FD: the
// master socket. 0 or a negative code.
int tnet_transport_get_public_ip_n_port(const tnet_transport_t* self, tnet_fd_t fd, tnet_ip_t* ip,
                                        tnet_port_t* port);
int tnet_transport_get_ip_n_port(const tnet_transport_t* self, tnet_fd_t fd, tnet_ip_t* ip,
                                 tnet_port_t* port);

tnet_socket_type_t tnet_transport_get_type(const tnet_transport_t* self);
// The master socket (not a new reference), or null.
tnet_socket_t* tnet_transport_get_master(const tnet_transport_t* self);
tnet_fd_t tnet_transport_get_master_fd(const tnet_transport_t* self);
const char* tnet_transport_get_description(const tnet_transport_t* self);

extern const tsk_object_def_t* tnet_transport_def_t;
