// A kit socket: a bound descriptor with its type, local address and port.
#pragma once

#include "kit/base/tsk_object.h"
#include "kit/net/tnet_types.h"

typedef struct tnet_socket_s {
    TSK_DECLARE_OBJECT;
    tnet_socket_type_t type;
    tnet_fd_t fd;
    tnet_ip_t ip;     // bound address as text (the wildcard when bound to any)
    tnet_port_t port; // bound port (the one the system chose when 0 was asked)
} tnet_socket_t;

// Creates a non-blocking socket of `type` bound to host:port (null host or port 0: any). Stream sockets are
// only bound (listen happens when a transport starts). Null on failure (logged).
tnet_socket_t* tnet_socket_create(const char* host, tnet_port_t port, tnet_socket_type_t type);
// Same with the choice of blocking mode and whether to bind.
tnet_socket_t* tnet_socket_create_2(const char* host, tnet_port_t port, tnet_socket_type_t type,
                                    tsk_bool_t nonblocking, tsk_bool_t bindsocket);
// Closes the descriptor and creates a new one bound to the same address, port and type (after the system
// dropped the old one, e.g. a broken pipe). 0 or a negative code.
int tnet_socket_handle_brokenpipe(tnet_socket_t* self);
// Sets SO_RCVBUF and SO_SNDBUF; 0 or a negative code.
int tnet_socket_set_buffer_sizes(tnet_fd_t fd, int rcvbuf, int sndbuf);

#define TNET_SOCKET_IS_VALID(socket)                                                                         \
    ((socket) && TNET_SOCKET_TYPE_IS_VALID((socket)->type) && (socket)->fd > 0)

extern const tsk_object_def_t* tnet_socket_def_t;
