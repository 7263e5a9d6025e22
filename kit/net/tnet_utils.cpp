/*
 * Converts between host texts and socket addresses and wraps the POSIX socket calls. Text becomes
 * an address in tnet_sockaddr_init and goes back to text in tnet_get_sockip_n_port; name
 * resolving, the best-source lookup and the descriptor queries are built on these two. The sending
 * helpers wait for a full socket through tnet_sockfd_wait, which measures time on the kit's
 * millisecond clock, and calls interrupted by a signal are repeated. Results are 0 or a byte count
 * on success and a TNET_ERROR code on failure, often with errno as the detail. The only state kept
 * between calls is the startup counter.
 */
#include "kit/net/tnet_utils.h"

#include <ares.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/net/tnet_private.h"

namespace {
// Number of startups not yet matched by a cleanup. The move from 0 to 1 triggers the SIGPIPE
// setup, and a count of 0 makes tnet_cleanup do nothing.
std::atomic<int> g_startups{0};
}

// Each call also initialises c-ares, which counts its own initialisations, so a startup has to be
// paired with one tnet_cleanup. The counter goes up before c-ares is asked, so it stays raised
// even when TNET_ERROR_SYSTEM is returned.
int tnet_startup() {
    if (g_startups.fetch_add(1) == 0) {
        tnet_private::ignore_sigpipe();
    }
    const int ret = ares_library_init(ARES_LIB_INIT_ALL);
    return ret == ARES_SUCCESS ? 0 : TNET_ERROR_SYSTEM;
}

int tnet_cleanup() {
    // A cleanup without a matching startup is ignored, which keeps the count from going negative
    // and c-ares from being released more often than it was initialised.
    if (g_startups.load() > 0) {
        g_startups.fetch_sub(1);
        ares_library_cleanup();
    }
    return 0;
}

int tnet_geterrno() {
    return errno;
}

void tnet_getlasterror(char* buffer, tsk_size_t size) {
    if (!buffer || !size) {
        return;
    }
    const int err = errno;
    snprintf(buffer, size, "%s", strerror(err));
}

void tnet_print_last_error(const char* prefix) {
    // errno is taken first and put back at the end, because logging may change it and the caller
    // may still want to test it after this call.
    const int err = errno;
    if (prefix) {
        TSK_DEBUG_ERROR("%s has failed with error code %d", prefix, err);
    }
    TSK_DEBUG_ERROR("(SYSTEM)NETWORK ERROR ==>%s", strerror(err));
    errno = err;
}

tnet_family_t tnet_get_family(tnet_socket_type_t type) {
    // A type that allows both IP versions gives AF_INET here. A dual type with no host therefore
    // gets the IPv4 wildcard in tnet_sockaddr_init, while a named host may still resolve to either
    // family.
    return (TNET_SOCKET_TYPE_IS_IPV6(type) && !TNET_SOCKET_TYPE_IS_IPV4(type)) ? AF_INET6 : AF_INET;
}

tsk_bool_t tnet_is_ipv4(const char* text) {
    struct in_addr a;
    return text && inet_pton(AF_INET, text, &a) == 1;
}

tsk_bool_t tnet_is_ipv6(const char* text) {
    struct in6_addr a;
    return text && inet_pton(AF_INET6, text, &a) == 1;
}

// Works in three stages: wildcard hosts are filled in by hand, numeric texts are parsed by
// getaddrinfo without a lookup, and names are resolved. The last stage can block on the resolver,
// so a caller should not hold a lock that a receive thread needs.
int tnet_sockaddr_init(const char* host, tnet_port_t port, tnet_socket_type_t type, tnet_sockaddr_t* addr) {
    if (!addr) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    memset(addr, 0, sizeof(*addr));
    const tnet_family_t family = tnet_get_family(type);
    const bool any = !host || !*host || strcmp(host, "0.0.0.0") == 0 || strcmp(host, "::") == 0;
    if (any) {
        if (family == AF_INET6) {
            auto* a6 = reinterpret_cast<struct sockaddr_in6*>(addr);
            a6->sin6_family = AF_INET6;
            a6->sin6_addr = in6addr_any;
            a6->sin6_port = htons(port);
        } else {
            auto* a4 = reinterpret_cast<struct sockaddr_in*>(addr);
            a4->sin_family = AF_INET;
            a4->sin_addr.s_addr = htonl(INADDR_ANY);
            a4->sin_port = htons(port);
        }
        return 0;
    }
    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    // An IPv6-only type restricts the lookup to AF_INET6, so a numeric IPv4 text with such a type
    // ends in TNET_ERROR_NOT_FOUND instead of giving an address the socket could not use.
    hints.ai_family = TNET_SOCKET_TYPE_IS_IPV46(type) ? AF_UNSPEC : family;
    hints.ai_socktype = TNET_SOCKET_TYPE_IS_STREAM(type) ? SOCK_STREAM : SOCK_DGRAM;
    hints.ai_flags = AI_ADDRCONFIG;
    // Numeric texts need no resolver (and AI_ADDRCONFIG would refuse IPv6 loopback on some hosts).
    if (tnet_is_ipv4(host) || tnet_is_ipv6(host)) {
        // This replaces AI_ADDRCONFIG instead of adding to it, so a numeric text that fails is not
        // tried a second time below.
        hints.ai_flags = AI_NUMERICHOST;
    }
    struct addrinfo* result = nullptr;
    int ret = getaddrinfo(host, nullptr, &hints, &result);
    if ((ret != 0 || !result) && (hints.ai_flags & AI_ADDRCONFIG)) {
        // AI_ADDRCONFIG counts no loopback address: on a machine with loopback only it refuses even
        // "localhost". Asked again without it, such a name still resolves from the hosts file.
        if (result) freeaddrinfo(result);
        result = nullptr;
        hints.ai_flags &= ~AI_ADDRCONFIG;
        ret = getaddrinfo(host, nullptr, &hints, &result);
    }
    if (ret != 0 || !result) {
        TSK_DEBUG_ERROR("getaddrinfo(%s) failed: %s", host, gai_strerror(ret));
        return TNET_ERROR_NOT_FOUND;
    }
    // Only the first result is used, in the order the resolver prefers. The copy is bounded by
    // both sizes, and the list can be freed straight after it because nothing points into it any
    // more.
    memcpy(addr, result->ai_addr, TSK_MIN(sizeof(*addr), (size_t)result->ai_addrlen));
    freeaddrinfo(result);
    // getaddrinfo was given no service name, so it left the port at 0. It is written here in
    // network byte order, at the place the resolved family keeps it.
    if (addr->ss_family == AF_INET6) {
        reinterpret_cast<struct sockaddr_in6*>(addr)->sin6_port = htons(port);
    } else {
        reinterpret_cast<struct sockaddr_in*>(addr)->sin_port = htons(port);
    }
    return 0;
}

int tnet_resolve(const char* host, tnet_port_t port, tnet_socket_type_t type, tnet_ip_t* ip) {
    // A null host is refused here although tnet_sockaddr_init would take it for the wildcard. An
    // empty host still passes and gives the wildcard's text.
    if (!host || !ip) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    tnet_sockaddr_t addr;
    int ret = tnet_sockaddr_init(host, port, type, &addr);
    if (ret == 0) {
        ret = tnet_get_sockip_n_port(reinterpret_cast<struct sockaddr*>(&addr), ip, nullptr);
    }
    return ret;
}

// The result 0 doubles as a validity test: tnet_sockfd_sendto refuses a destination whose length
// is 0, which covers a null pointer and an unset family at once.
socklen_t tnet_get_sockaddr_size(const struct sockaddr* addr) {
    if (!addr) {
        return 0;
    }
    switch (addr->sa_family) {
    case AF_INET:
        return sizeof(struct sockaddr_in);
    case AF_INET6:
        return sizeof(struct sockaddr_in6);
    default:
        return 0;
    }
}

// Either out pointer may be null when that part is not wanted. The port is returned in host order:
// the bytes 0x13 0xC4 in the address come out as 5060. For a family other than the two handled,
// nothing is written.
int tnet_get_sockip_n_port(const struct sockaddr* addr, tnet_ip_t* ip, tnet_port_t* port) {
    if (!addr) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    if (addr->sa_family == AF_INET) {
        const auto* a4 = reinterpret_cast<const struct sockaddr_in*>(addr);
        if (ip && !inet_ntop(AF_INET, &a4->sin_addr, *ip, sizeof(*ip))) {
            return TNET_ERROR_SYSTEM;
        }
        if (port) {
            *port = ntohs(a4->sin_port);
        }
        return 0;
    }
    if (addr->sa_family == AF_INET6) {
        const auto* a6 = reinterpret_cast<const struct sockaddr_in6*>(addr);
        if (ip && !inet_ntop(AF_INET6, &a6->sin6_addr, *ip, sizeof(*ip))) {
            return TNET_ERROR_SYSTEM;
        }
        if (port) {
            *port = ntohs(a6->sin6_port);
        }
        return 0;
    }
    return TNET_ERROR_INVALID_PARAMETER;
}

int tnet_get_ip_n_port(tnet_fd_t fd, tsk_bool_t local, tnet_ip_t* ip, tnet_port_t* port) {
    if (fd < 0) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    tnet_sockaddr_t addr;
    socklen_t len = sizeof(addr);
    // Zeroing leaves the family unset until the system fills it in, so tnet_get_sockip_n_port
    // would report an error rather than read leftover stack bytes.
    memset(&addr, 0, sizeof(addr));
    const int ret = local ? getsockname(fd, reinterpret_cast<struct sockaddr*>(&addr), &len)
                          : getpeername(fd, reinterpret_cast<struct sockaddr*>(&addr), &len);
    if (ret != 0) {
        tnet_print_last_error(local ? "getsockname" : "getpeername");
        return TNET_ERROR_SYSTEM;
    }
    return tnet_get_sockip_n_port(reinterpret_cast<struct sockaddr*>(&addr), ip, port);
}

tnet_family_t tnet_get_fd_family(tnet_fd_t fd) {
    tnet_sockaddr_t addr;
    socklen_t len = sizeof(addr);
    if (fd < 0 || getsockname(fd, reinterpret_cast<struct sockaddr*>(&addr), &len) != 0) {
        return AF_UNSPEC;
    }
    return addr.ss_family;
}

// Compares family, port and address field by field instead of the whole structures, so padding,
// the IPv6 flow label and the scope id do not make two equal endpoints differ. Two unset addresses
// are not equal.
tsk_bool_t tnet_sockaddr_equals(const struct sockaddr* a, const struct sockaddr* b) {
    if (!a || !b || a->sa_family != b->sa_family) {
        return tsk_false;
    }
    if (a->sa_family == AF_INET) {
        const auto* x = reinterpret_cast<const struct sockaddr_in*>(a);
        const auto* y = reinterpret_cast<const struct sockaddr_in*>(b);
        return x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr;
    }
    if (a->sa_family == AF_INET6) {
        const auto* x = reinterpret_cast<const struct sockaddr_in6*>(a);
        const auto* y = reinterpret_cast<const struct sockaddr_in6*>(b);
        return x->sin6_port == y->sin6_port &&
               memcmp(&x->sin6_addr, &y->sin6_addr, sizeof(x->sin6_addr)) == 0;
    }
    return tsk_false;
}

int tnet_getbestsource(const char* destination, tnet_port_t port, tnet_socket_type_t type,
                       tnet_ip_t* source) {
    if (!source) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    const tnet_family_t family = tnet_get_family(type);
    // Without a usable destination an address from the ranges reserved for documentation is taken.
    // It has no route of its own, so the lookup normally falls to the default route, whose source
    // address is the one wanted.
    const char* dest =
        (destination && *destination && strcmp(destination, "0.0.0.0") != 0 && strcmp(destination, "::") != 0)
            ? destination
            : (family == AF_INET6 ? "2001:db8::1" : "192.0.2.1");
    tnet_sockaddr_t addr;
    // Keeps the IP version bits of the type and swaps its transport for UDP, so that a TCP type is
    // also answered without opening a connection.
    const auto udp_type = (tnet_socket_type_t)((type & TNET_SOCKET_TYPE_IPV46) | TNET_SOCKET_TYPE_UDP);
    int ret = tnet_sockaddr_init(dest, port ? port : 9, udp_type, &addr);
    if (ret != 0) {
        return ret;
    }
    // Connecting a datagram socket only asks the routing table; nothing is sent.
    tnet_fd_t fd = socket(addr.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        tnet_print_last_error("socket");
        return TNET_ERROR_SYSTEM;
    }
    const auto* sa = reinterpret_cast<struct sockaddr*>(&addr);
    if (connect(fd, sa, tnet_get_sockaddr_size(sa)) != 0) {
        TSK_DEBUG_WARN("No route to %s", dest);
        close(fd);
        return TNET_ERROR_NOT_FOUND;
    }
    // The connect above made the system choose a local address for this socket, and getsockname
    // reads it back. It has to happen before the close.
    ret = tnet_get_ip_n_port(fd, tsk_true, source, nullptr);
    close(fd);
    return ret;
}

std::vector<std::string> tnet_get_local_addresses(tnet_family_t family, tsk_bool_t include_loopback) {
    std::vector<std::string> out;
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        tnet_print_last_error("getifaddrs");
        return out;
    }
    for (struct ifaddrs* it = list; it; it = it->ifa_next) {
        // An interface without an address has a null ifa_addr, so this test must come before the
        // family is read.
        if (!it->ifa_addr || !(it->ifa_flags & IFF_UP)) {
            continue;
        }
        const int fam = it->ifa_addr->sa_family;
        if ((fam != AF_INET && fam != AF_INET6) || (family != AF_UNSPEC && fam != family)) {
            continue;
        }
        if ((it->ifa_flags & IFF_LOOPBACK) && !include_loopback) {
            continue;
        }
        if (fam == AF_INET6 &&
            IN6_IS_ADDR_LINKLOCAL(&reinterpret_cast<struct sockaddr_in6*>(it->ifa_addr)->sin6_addr)) {
            continue;
        }
        tnet_ip_t ip;
        if (tnet_get_sockip_n_port(it->ifa_addr, &ip, nullptr) == 0) {
            // The same address can be listed more than once, for example on two interfaces. The
            // first occurrence is kept, so the result follows the system's order.
            bool seen = false;
            for (const auto& s : out) {
                seen = seen || s == ip;
            }
            if (!seen) {
                out.emplace_back(ip);
            }
        }
    }
    freeifaddrs(list);
    return out;
}

int tnet_sockfd_set_nonblocking(tnet_fd_t fd) {
    // The present flags are read first and only O_NONBLOCK is changed, because F_SETFL replaces
    // the whole set.
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        tnet_print_last_error("fcntl(O_NONBLOCK)");
        return TNET_ERROR_SYSTEM;
    }
    return 0;
}

int tnet_sockfd_set_blocking(tnet_fd_t fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        tnet_print_last_error("fcntl(~O_NONBLOCK)");
        return TNET_ERROR_SYSTEM;
    }
    return 0;
}

// Waits on one descriptor for at most timeout_ms. The deadline is fixed once, so a signal does not
// restart the wait: with 1000 ms asked and a signal after 300 ms, the next poll gets 700. A zero
// or negative timeout polls once and returns at once.
static int tnet_sockfd_wait(tnet_fd_t fd, short events, int timeout_ms) {
    if (fd < 0) {
        return TNET_ERROR_INVALID_PARAMETER;
    }
    struct pollfd p = {fd, events, 0};
    const uint64_t deadline = tnet_private::now_ms() + (uint64_t)TSK_MAX(timeout_ms, 0);
    for (;;) {
        const uint64_t now = tnet_private::now_ms();
        const int left = now >= deadline ? 0 : (int)(deadline - now);
        const int ret = poll(&p, 1, left);
        if (ret > 0) {
            // An error or hang-up counts as ready, so that the caller's next send or recv meets it
            // and gets the real errno. Other events, such as POLLNVAL for a descriptor that is not
            // open, give TNET_ERROR_SYSTEM.
            return (p.revents & (events | POLLERR | POLLHUP)) ? 0 : TNET_ERROR_SYSTEM;
        }
        if (ret == 0) {
            return TNET_ERROR_TIMEOUT;
        }
        if (errno != EINTR) {
            return TNET_ERROR_SYSTEM;
        }
    }
}

int tnet_sockfd_waitUntilWritable(tnet_fd_t fd, int timeout_ms) {
    return tnet_sockfd_wait(fd, POLLOUT, timeout_ms);
}

int tnet_sockfd_waitUntilReadable(tnet_fd_t fd, int timeout_ms) {
    return tnet_sockfd_wait(fd, POLLIN, timeout_ms);
}

int tnet_sockfd_send(tnet_fd_t fd, const void* buf, tsk_size_t size, int flags) {
    if (fd < 0 || !buf || !size) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    static const int kSendWaitMs = 5000;
    // One deadline covers the whole message, however many partial sends it takes. It is looked at
    // only when the socket is full, so a send that makes progress is not cut off by it.
    const uint64_t deadline = tnet_private::now_ms() + kSendWaitMs;
    tsk_size_t sent = 0;
    while (sent < size) {
        const ssize_t n =
            ::send(fd, static_cast<const uint8_t*>(buf) + sent, size - sent, flags | MSG_NOSIGNAL);
        if (n > 0) {
            // A stream may take only part of the bytes. With 1000 asked and 600 taken, the next
            // round sends the remaining 400 from offset 600.
            sent += (tsk_size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const uint64_t now = tnet_private::now_ms();
            if (now < deadline && tnet_sockfd_waitUntilWritable(fd, (int)(deadline - now)) == 0) {
                continue;
            }
            TSK_DEBUG_ERROR("send(fd=%d) timed out after %u of %u bytes", fd, (unsigned)sent, (unsigned)size);
            tnet_sockfd_fail_stream(fd);
            return TNET_ERROR_TIMEOUT;
        }
        tnet_print_last_error("send");
        tnet_sockfd_fail_stream(fd);
        return TNET_ERROR_SYSTEM;
    }
    return (int)size;
}

// Shuts down but does not close: the descriptor stays allocated, so its number cannot be reused
// under the owner, who still has to call tnet_sockfd_close.
void tnet_sockfd_fail_stream(tnet_fd_t fd) {
    int type = 0;
    socklen_t len = sizeof(type);
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_STREAM) {
        // What follows a torn message would be read as its rest: end the connection instead.
        TSK_DEBUG_WARN("Shutting down stream %d after an incomplete send", fd);
        ::shutdown(fd, SHUT_RDWR);
    }
}

int tnet_sockfd_sendto(tnet_fd_t fd, const struct sockaddr* to, const void* buf, tsk_size_t size) {
    const socklen_t len = tnet_get_sockaddr_size(to);
    if (fd < 0 || !len || !buf || !size) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    // A datagram goes out whole or not at all, so nothing is resumed here. The number of tries is
    // bounded, and a full socket that does not become writable within 50 ms ends the loop.
    for (int tries = 0; tries < 100; ++tries) {
        const ssize_t n = ::sendto(fd, buf, size, MSG_NOSIGNAL, to, len);
        if (n >= 0) {
            return (int)n;
        }
        if (errno == EINTR) {
            continue;
        }
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && tnet_sockfd_waitUntilWritable(fd, 50) == 0) {
            continue;
        }
        break;
    }
    tnet_print_last_error("sendto");
    return TNET_ERROR_SYSTEM;
}

int tnet_sockfd_recv(tnet_fd_t fd, void* buf, tsk_size_t size, int flags) {
    if (fd < 0 || !buf || !size) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    for (;;) {
        const ssize_t n = ::recv(fd, buf, size, flags);
        if (n >= 0) {
            return (int)n;
        }
        // A non-blocking socket with nothing to read also returns TNET_ERROR_SYSTEM; errno is then
        // EAGAIN or EWOULDBLOCK, which tells it apart from a real failure.
        if (errno != EINTR) {
            return TNET_ERROR_SYSTEM;
        }
    }
}

int tnet_sockfd_recvfrom(tnet_fd_t fd, void* buf, tsk_size_t size, int flags, struct sockaddr* from) {
    if (fd < 0 || !buf || !size) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    for (;;) {
        // recvfrom overwrites the length, so it is set again for each try. It states the size of a
        // full tnet_sockaddr_t, so `from` must point to that much room and not to a smaller
        // sockaddr_in.
        socklen_t len = sizeof(tnet_sockaddr_t);
        const ssize_t n = ::recvfrom(fd, buf, size, flags, from, from ? &len : nullptr);
        if (n >= 0) {
            return (int)n;
        }
        if (errno != EINTR) {
            return TNET_ERROR_SYSTEM;
        }
    }
}

int tnet_sockfd_get_readable_size(tnet_fd_t fd, tsk_size_t* size) {
    int avail = 0;
    if (fd < 0 || !size) {
        return TNET_ERROR_INVALID_PARAMETER;
    }
    if (ioctl(fd, FIONREAD, &avail) != 0) {
        return TNET_ERROR_SYSTEM;
    }
    *size = (tsk_size_t)avail;
    return 0;
}

int tnet_sockfd_close(tnet_fd_t* fd) {
    if (!fd || *fd < 0) {
        return TNET_ERROR_INVALID_PARAMETER;
    }
    // The caller's descriptor is made invalid even when close reports an error: Linux has released
    // the number by then, and closing it again could hit a descriptor opened meanwhile by another
    // thread.
    const int ret = ::close(*fd);
    *fd = TNET_INVALID_FD;
    return ret == 0 ? 0 : TNET_ERROR_SYSTEM;
}
