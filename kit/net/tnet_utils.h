// Socket and address helpers over the system's socket calls.
#pragma once

#include <string>
#include <vector>

#include "kit/net/tnet_types.h"

// Last system error of this thread and its text.
int tnet_geterrno();
void tnet_getlasterror(char* buffer, tsk_size_t size);
// Logs "(SYSTEM)NETWORK ERROR ==>%s" with the text of the last system error.
void tnet_print_last_error(const char* prefix);

// Address family for a socket type (AF_INET6 for IPv6-only types, else AF_INET).
tnet_family_t tnet_get_family(tnet_socket_type_t type);

// Fills `addr` for host (numeric or a name, resolved) and port. Null or empty host, "0.0.0.0" or "::" give
// the wildcard of the type's family. 0 on success, a negative code otherwise (the address is zeroed).
int tnet_sockaddr_init(const char* host, tnet_port_t port, tnet_socket_type_t type, tnet_sockaddr_t* addr);
// Resolves host into the first address of the family (AF_UNSPEC: any) as text. 0 or a negative code.
int tnet_resolve(const char* host, tnet_port_t port, tnet_socket_type_t type, tnet_ip_t* ip);
// Length of an address of its family (0 for an unset one).
socklen_t tnet_get_sockaddr_size(const struct sockaddr* addr);
// Address text and port of a socket address. 0, or a negative code for an unset or unknown family.
int tnet_get_sockip_n_port(const struct sockaddr* addr, tnet_ip_t* ip, tnet_port_t* port);
// Local (local = true) or peer address and port of a descriptor; either out pointer may be null.
int tnet_get_ip_n_port(tnet_fd_t fd, tsk_bool_t local, tnet_ip_t* ip, tnet_port_t* port);
#define tnet_get_sockip(fd, ip) tnet_get_ip_n_port(fd, tsk_true, ip, nullptr)
#define tnet_get_sockport(fd, port) tnet_get_ip_n_port(fd, tsk_true, nullptr, port)
#define tnet_get_peerip_n_port(fd, ip, port) tnet_get_ip_n_port(fd, tsk_false, ip, port)
// Family of the socket behind a descriptor (AF_UNSPEC on failure).
tnet_family_t tnet_get_fd_family(tnet_fd_t fd);
// True when both addresses have the same family, address and port.
tsk_bool_t tnet_sockaddr_equals(const struct sockaddr* a, const struct sockaddr* b);
// True for numeric IPv4 / IPv6 texts.
tsk_bool_t tnet_is_ipv4(const char* text);
tsk_bool_t tnet_is_ipv6(const char* text);

// The local address the system would use to reach `destination` (an address text or host name) on `port`
// with `type`. With no destination, the route to a public address of the family is asked (no packet is sent).
int tnet_getbestsource(const char* destination, tnet_port_t port, tnet_socket_type_t type, tnet_ip_t* source);

// Local interface addresses that are up, of the family (AF_UNSPEC: both); loopback only when asked.
// IPv6 link-local addresses are left out.
std::vector<std::string> tnet_get_local_addresses(tnet_family_t family, tsk_bool_t include_loopback);

// Descriptor helpers. Timeouts in milliseconds; the waits return 0 when ready, TNET_ERROR_TIMEOUT or
// TNET_ERROR_SYSTEM.
int tnet_sockfd_set_nonblocking(tnet_fd_t fd);
int tnet_sockfd_set_blocking(tnet_fd_t fd);
int tnet_sockfd_waitUntilWritable(tnet_fd_t fd, int timeout_ms);
int tnet_sockfd_waitUntilReadable(tnet_fd_t fd, int timeout_ms);
// Sends all bytes on a connected socket (waits while the socket is full, up to 5 s in total).
// Returns `size`, or a negative code when the bytes did not all go out. A stream never keeps part of a
// message: when a send fails or times out the connection is shut down (its owner hears it closed).
int tnet_sockfd_send(tnet_fd_t fd, const void* buf, tsk_size_t size, int flags);
// Shuts a stream socket down (no-op for other sockets): used after a send that left part of a message.
void tnet_sockfd_fail_stream(tnet_fd_t fd);
// One datagram to `to`. Returns the count sent or a negative code.
int tnet_sockfd_sendto(tnet_fd_t fd, const struct sockaddr* to, const void* buf, tsk_size_t size);
// One read: the count read, 0 on an orderly close (stream), a negative code on error.
int tnet_sockfd_recv(tnet_fd_t fd, void* buf, tsk_size_t size, int flags);
int tnet_sockfd_recvfrom(tnet_fd_t fd, void* buf, tsk_size_t size, int flags, struct sockaddr* from);
// Bytes waiting to be read (FIONREAD), or a negative code.
int tnet_sockfd_get_readable_size(tnet_fd_t fd, tsk_size_t* size);
// Closes *fd and sets it to TNET_INVALID_FD.
int tnet_sockfd_close(tnet_fd_t* fd);
