// The NAT-traversal context: finds the public address and port of a local socket with a STUN binding
// (RFC 5389) against a configured server.
#pragma once

#include "kit/base/tsk_object.h"
#include "kit/net/tnet_types.h"

typedef struct tnet_nat_context_s tnet_nat_context_t;
typedef tnet_nat_context_t tnet_nat_context_handle_t;
typedef uint64_t tnet_stun_binding_id_t;
#define TNET_STUN_INVALID_BINDING_ID 0

// type: the socket type the server is reached with (UDP, IPv4 or IPv6). Username and password: the
// long-term credential, used when the server asks for it (may be null).
tnet_nat_context_t* tnet_nat_context_create(tnet_socket_type_t type, const char* username,
                                            const char* password);
int tnet_nat_set_server_address(tnet_nat_context_t* self, const char* server_address);
int tnet_nat_set_server(tnet_nat_context_t* self, const char* server_address, tnet_port_t server_port);
// Retransmission timer start (RFC 5389 RTO, default 500 ms) and the number of requests sent (default 7).
int tnet_nat_set_rto(tnet_nat_context_t* self, int rto_ms, int rc);

// Sends a Binding request from fd and waits for the answer (fd is read directly: it must not be watched by
// a running transport). Returns the binding's id, or TNET_STUN_INVALID_BINDING_ID on failure or time-out.
tnet_stun_binding_id_t tnet_nat_stun_binding(tnet_nat_context_t* self, tnet_fd_t fd);
// The server-reflexive address of a binding made above.
int tnet_nat_stun_get_reflexive_address(const tnet_nat_context_t* self, tnet_stun_binding_id_t id,
                                        tnet_ip_t* ip, tnet_port_t* port);
int tnet_nat_stun_unbind(tnet_nat_context_t* self, tnet_stun_binding_id_t id);
// Binding, reading back and unbinding in one call. 0 or a negative code.
int tnet_nat_stun_get_public_address(tnet_nat_context_t* self, tnet_fd_t fd, tnet_ip_t* ip,
                                     tnet_port_t* port);

// One STUN Binding transaction from fd to server with retransmissions (shared by the NAT and ICE contexts).
// With a long-term credential answers a 401 challenge once. Writes the mapped address. 0 or a negative code.
int tnet_stun_binding_transact(tnet_fd_t fd, const struct sockaddr* server, const char* username,
                               const char* password, int rto_ms, int rc, tnet_sockaddr_t* mapped);

extern const tsk_object_def_t* tnet_nat_context_def_t;
