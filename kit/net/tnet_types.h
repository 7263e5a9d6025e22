// Basic network types of the kit: descriptors, addresses, ports and socket types.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

#include "kit/base/tsk_common.h"

typedef int tnet_fd_t;
#define TNET_INVALID_FD (-1)
#define TNET_INVALID_SOCKET TNET_INVALID_FD

typedef uint16_t tnet_port_t;
typedef int tnet_family_t;
typedef char tnet_ip_t[INET6_ADDRSTRLEN];
typedef char tnet_host_t[256];
// Room for any socket address; the first byte of a zeroed address reads 0 ("not set").
typedef struct sockaddr_storage tnet_sockaddr_t;

// Socket types are bit sets: transport bits and address-family bits.
#define TNET_SOCKET_TYPE_IPV4 0x0001
#define TNET_SOCKET_TYPE_UDP 0x0002
#define TNET_SOCKET_TYPE_TCP 0x0008
#define TNET_SOCKET_TYPE_TLS 0x0010
#define TNET_SOCKET_TYPE_IPV6 0x1000
#define TNET_SOCKET_TYPE_IPV46 (TNET_SOCKET_TYPE_IPV4 | TNET_SOCKET_TYPE_IPV6)

typedef enum tnet_socket_type_e {
    tnet_socket_type_invalid = 0,
    tnet_socket_type_udp_ipv4 = TNET_SOCKET_TYPE_UDP | TNET_SOCKET_TYPE_IPV4,
    tnet_socket_type_tcp_ipv4 = TNET_SOCKET_TYPE_TCP | TNET_SOCKET_TYPE_IPV4, // 9
    tnet_socket_type_tls_ipv4 = TNET_SOCKET_TYPE_TLS | TNET_SOCKET_TYPE_TCP | TNET_SOCKET_TYPE_IPV4,
    tnet_socket_type_udp_ipv6 = TNET_SOCKET_TYPE_UDP | TNET_SOCKET_TYPE_IPV6,
    tnet_socket_type_tcp_ipv6 = TNET_SOCKET_TYPE_TCP | TNET_SOCKET_TYPE_IPV6, // 4104
    tnet_socket_type_tls_ipv6 = TNET_SOCKET_TYPE_TLS | TNET_SOCKET_TYPE_TCP | TNET_SOCKET_TYPE_IPV6,
} tnet_socket_type_t;

#define TNET_SOCKET_TYPE_IS_VALID(type) (((type) & (TNET_SOCKET_TYPE_UDP | TNET_SOCKET_TYPE_TCP)) != 0)
#define TNET_SOCKET_TYPE_IS_DGRAM(type) (((type)&TNET_SOCKET_TYPE_UDP) == TNET_SOCKET_TYPE_UDP)
#define TNET_SOCKET_TYPE_IS_STREAM(type) (((type)&TNET_SOCKET_TYPE_TCP) == TNET_SOCKET_TYPE_TCP)
#define TNET_SOCKET_TYPE_IS_TLS(type) (((type)&TNET_SOCKET_TYPE_TLS) == TNET_SOCKET_TYPE_TLS)
#define TNET_SOCKET_TYPE_IS_IPV4(type) (((type)&TNET_SOCKET_TYPE_IPV4) == TNET_SOCKET_TYPE_IPV4)
#define TNET_SOCKET_TYPE_IS_IPV6(type) (((type)&TNET_SOCKET_TYPE_IPV6) == TNET_SOCKET_TYPE_IPV6)
#define TNET_SOCKET_TYPE_IS_IPV46(type) (TNET_SOCKET_TYPE_IS_IPV4(type) && TNET_SOCKET_TYPE_IS_IPV6(type))

// Wildcard addresses, used when no local address is given.
#define TNET_SOCKET_HOST_ANY nullptr
#define TNET_SOCKET_PORT_ANY 0

// Error codes of the network layer (all negative, 0 is success).
#define TNET_ERROR_INVALID_PARAMETER (-1)
#define TNET_ERROR_SYSTEM (-2)
#define TNET_ERROR_TIMEOUT (-3)
#define TNET_ERROR_NOT_FOUND (-4)
#define TNET_ERROR_MALFORMED (-5)
#define TNET_ERROR_INVALID_STATE (-6)
#define TNET_ERROR_AUTH (-7)

// Network layer start-up and clean-up (SIGPIPE ignored, resolver library initialised). Counted.
int tnet_startup();
int tnet_cleanup();
