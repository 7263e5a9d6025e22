/*
 * Opens, binds and re-opens the local stream or datagram descriptor held by a kit socket object.
 * Creation and recovery both go through socket_open, which resolves the address, makes and
 * configures the descriptor, then writes fd, type, ip and port back into the object. On creation,
 * tsk_object_new takes the arguments to the constructor, and a negative fd is how a failure
 * travels back to the create function. Recovery binds again to the stored ip and port, so these
 * must stay as the first open left them. Nothing here locks, so threads sharing an object must
 * order their own calls.
 */
#include "kit/net/tnet_socket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/net/tnet_utils.h"

namespace {

// Once the descriptor exists, each error return closes it first, so the object is not left holding
// a half-configured socket. The type may be changed on the way.
int socket_open(tnet_socket_t* self, const char* host, tnet_port_t port, tsk_bool_t nonblocking,
                tsk_bool_t bindsocket) {
    tnet_sockaddr_t addr;
    if (tnet_sockaddr_init(host, port, self->type, &addr) != 0) {
        TSK_DEBUG_ERROR("Invalid local address %s:%u", host ? host : "(any)", (unsigned)port);
        return TNET_ERROR_INVALID_PARAMETER;
    }
    const int socktype = TNET_SOCKET_TYPE_IS_STREAM(self->type) ? SOCK_STREAM : SOCK_DGRAM;
    // Child processes (peers, the URL opener) must not inherit our sockets.
    self->fd = ::socket(addr.ss_family, socktype | SOCK_CLOEXEC, 0);
    if (self->fd < 0) {
        tnet_print_last_error("socket");
        self->fd = TNET_INVALID_FD;
        return TNET_ERROR_SYSTEM;
    }
    // Keep the type's family in step with what the host resolved to.
    if (addr.ss_family == AF_INET6 && !TNET_SOCKET_TYPE_IS_IPV6(self->type)) {
        // Clearing both family bits before setting one keeps the stream or datagram part of the
        // type. Recovery resolves the address with this type again, so it must name the family
        // really opened.
        self->type = (tnet_socket_type_t)((self->type & ~TNET_SOCKET_TYPE_IPV46) | TNET_SOCKET_TYPE_IPV6);
    } else if (addr.ss_family == AF_INET && !TNET_SOCKET_TYPE_IS_IPV4(self->type)) {
        self->type = (tnet_socket_type_t)((self->type & ~TNET_SOCKET_TYPE_IPV46) | TNET_SOCKET_TYPE_IPV4);
    }
    const int on = 1;
    if (addr.ss_family == AF_INET6) {
        // With this option the socket carries IPv6 alone, so an IPv4 socket can hold the same port
        // beside it.
        setsockopt(self->fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
    }
    if (socktype == SOCK_STREAM) {
        // A listening port must be re-bindable right after a previous run.
        setsockopt(self->fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    }
    if (nonblocking && tnet_sockfd_set_nonblocking(self->fd) != 0) {
        tnet_sockfd_close(&self->fd);
        return TNET_ERROR_SYSTEM;
    }
    if (bindsocket) {
        const auto* sa = reinterpret_cast<const struct sockaddr*>(&addr);
        if (::bind(self->fd, sa, tnet_get_sockaddr_size(sa)) != 0) {
            // A port in use is the caller's to judge: media try another one, a listener reports it.
            if (errno == EADDRINUSE) {
                TSK_DEBUG_WARN("bind(%s:%u): the port is in use", host ? host : "(any)", (unsigned)port);
            } else {
                TSK_DEBUG_ERROR("bind(%s:%u) failed", host ? host : "(any)", (unsigned)port);
                tnet_print_last_error("bind");
            }
            tnet_sockfd_close(&self->fd);
            return TNET_ERROR_SYSTEM;
        }
        // Reads back what the system assigned: a request for port 0 ends with the real port here,
        // which recovery later compares and binds to.
        if (tnet_get_ip_n_port(self->fd, tsk_true, &self->ip, &self->port) != 0) {
            tnet_sockfd_close(&self->fd);
            return TNET_ERROR_SYSTEM;
        }
    } else {
        // Without a bind there is nothing to read back, so the resolved request is stored and a
        // port of 0 stays 0.
        tnet_get_sockip_n_port(reinterpret_cast<const struct sockaddr*>(&addr), &self->ip, &self->port);
    }
    return 0;
}

// The arguments must be read in the order and with the promoted types that tnet_socket_create_2
// passes: host, unsigned port, int type, then the two flags.
void* tnet_socket_ctor(void* self, va_list* app) {
    auto* sock = static_cast<tnet_socket_t*>(self);
    const char* host = va_arg(*app, const char*);
    const tnet_port_t port = (tnet_port_t)va_arg(*app, unsigned);
    sock->type = (tnet_socket_type_t)va_arg(*app, int);
    const tsk_bool_t nonblocking = va_arg(*app, tsk_bool_t);
    const tsk_bool_t bindsocket = va_arg(*app, tsk_bool_t);
    // Set before opening, because socket_open can return on a bad address without touching fd, and
    // the destructor closes any fd that is 0 or more.
    sock->fd = TNET_INVALID_FD;
    if (socket_open(sock, host, port, nonblocking, bindsocket) != 0) {
        sock->type = tnet_socket_type_invalid;
    }
    return self;
}

void* tnet_socket_dtor(void* self) {
    auto* sock = static_cast<tnet_socket_t*>(self);
    if (sock->fd >= 0) {
        tnet_sockfd_close(&sock->fd);
    }
    return self;
}

const tsk_object_def_t tnet_socket_def_s = {sizeof(tnet_socket_t), tnet_socket_ctor, tnet_socket_dtor,
                                            nullptr};

} // namespace

const tsk_object_def_t* tnet_socket_def_t = &tnet_socket_def_s;

tnet_socket_t* tnet_socket_create_2(const char* host, tnet_port_t port, tnet_socket_type_t type,
                                    tsk_bool_t nonblocking, tsk_bool_t bindsocket) {
    if (!TNET_SOCKET_TYPE_IS_VALID(type)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    auto* sock = static_cast<tnet_socket_t*>(
        tsk_object_new(tnet_socket_def_t, host, (unsigned)port, (int)type, nonblocking, bindsocket));
    // The constructor returns the object even when opening failed, so failure has to be detected
    // from the descriptor.
    if (sock && sock->fd < 0) {
        TSK_OBJECT_SAFE_FREE(sock);
    }
    return sock;
}

tnet_socket_t* tnet_socket_create(const char* host, tnet_port_t port, tnet_socket_type_t type) {
    return tnet_socket_create_2(host, port, type, tsk_true, tsk_true);
}

int tnet_socket_handle_brokenpipe(tnet_socket_t* self) {
    if (!self || !TNET_SOCKET_TYPE_IS_VALID(self->type)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    if (self->fd >= 0) {
        // A descriptor closed under us may already carry someone else's socket: close only our own.
        tnet_port_t bound = 0;
        int socktype = 0;
        socklen_t len = sizeof(socktype);
        // The descriptor counts as ours if it is still a socket of the expected kind bound to the
        // stored port. For a datagram socket on port 5060, a stream socket or one on port 5062
        // under the same number is left open.
        const bool ours = getsockopt(self->fd, SOL_SOCKET, SO_TYPE, &socktype, &len) == 0 &&
                          socktype == (TNET_SOCKET_TYPE_IS_STREAM(self->type) ? SOCK_STREAM : SOCK_DGRAM) &&
                          tnet_get_sockport(self->fd, &bound) == 0 && bound == self->port;
        if (ours) {
            tnet_sockfd_close(&self->fd);
        }
        self->fd = TNET_INVALID_FD;
    }
    // socket_open writes self->ip while it works, so the host it reads must be a separate copy.
    tnet_ip_t ip;
    memcpy(ip, self->ip, sizeof(ip));
    // The new socket is non-blocking and bound whatever flags the first one was created with.
    // Options set from outside, such as buffer sizes, have to be applied again.
    const int ret = socket_open(self, ip, self->port, tsk_true, tsk_true);
    if (ret != 0) {
        TSK_DEBUG_ERROR("Failed to re-create the socket on %s:%u", ip, (unsigned)self->port);
    }
    return ret;
}

int tnet_socket_set_buffer_sizes(tnet_fd_t fd, int rcvbuf, int sndbuf) {
    if (fd < 0) {
        return TNET_ERROR_INVALID_PARAMETER;
    }
    int ret = 0;
    // A failure here does not stop the send buffer from being tried; the error code is returned at
    // the end if either call failed.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf)) != 0) {
        tnet_print_last_error("setsockopt(SOL_SOCKET, SO_RCVBUF)");
        ret = TNET_ERROR_SYSTEM;
    }
    if (setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof(sndbuf)) != 0) {
        tnet_print_last_error("setsockopt(SOL_SOCKET, SO_SNDBUF)");
        ret = TNET_ERROR_SYSTEM;
    }
    return ret;
}
