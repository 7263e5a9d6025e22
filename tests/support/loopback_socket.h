// Sockets bound on 127.0.0.1, for tests that play a peer by hand.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace zavrel::test {

// A socket of `type` (SOCK_DGRAM, SOCK_STREAM) bound to 127.0.0.1:port, 0 for any free port; -1 on failure.
inline int bindLoopback(int type, int port = 0) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A listening port can be bound again while old connections wait out TIME_WAIT. Never on datagram
    // sockets: there it means sharing, and binding to port 0 would hand out a port that another test's
    // datagram socket already holds, which then gets only some of its datagrams.
    if (type == SOCK_STREAM) {
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The local port a socket is bound to.
inline int boundPort(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

} // namespace zavrel::test
