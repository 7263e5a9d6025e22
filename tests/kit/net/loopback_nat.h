// A full-cone NAT on loopback in front of a STUN server, for tests that need a public address other
// than the local one. Inside hosts send to inside() as if it were the server; each inside source gets
// its own public socket on 127.0.0.2, which forwards its datagrams to the server (STUN) or to the last
// outside host that wrote to that public socket (media), and hands everything arriving there back to
// the inside host (from inside(), as the server would answer).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace net_test {

class LoopbackNat {
public:
    static constexpr const char* kPublicIp = "127.0.0.2";

    explicit LoopbackNat(uint16_t server_port) {
        server_ = address("127.0.0.1", server_port);
        inside_fd_ = bound_socket("127.0.0.1", &inside_);
        thread_ = std::thread([this] { run(); });
    }
    ~LoopbackNat() {
        stop_ = true;
        thread_.join();
        ::close(inside_fd_);
        for (auto& [key, mapping] : mappings_)
            ::close(mapping.fd);
    }
    LoopbackNat(const LoopbackNat&) = delete;
    LoopbackNat& operator=(const LoopbackNat&) = delete;

    uint16_t inside_port() const { return ntohs(inside_.sin_port); }
    // The inside source port behind a public port; 0 when none.
    uint16_t inside_port_of(uint16_t public_port) {
        std::lock_guard<std::mutex> guard(mutex_);
        for (auto& [key, mapping] : mappings_) {
            if (ntohs(mapping.public_addr.sin_port) == public_port) return ntohs(mapping.inside.sin_port);
        }
        return 0;
    }

private:
    struct Mapping {
        int fd = -1;
        sockaddr_in inside{};      // the inside host's source
        sockaddr_in public_addr{}; // where the outside reaches it
        sockaddr_in outside{};     // the last outside host that wrote (not the server)
    };

    static sockaddr_in address(const char* ip, uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, ip, &a.sin_addr);
        a.sin_port = htons(port);
        return a;
    }
    static int bound_socket(const char* ip, sockaddr_in* bound) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        *bound = address(ip, 0);
        ::bind(fd, (sockaddr*)bound, sizeof(*bound));
        socklen_t len = sizeof(*bound);
        ::getsockname(fd, (sockaddr*)bound, &len);
        return fd;
    }
    static uint64_t key_of(const sockaddr_in& a) { return (uint64_t)a.sin_addr.s_addr << 16 | a.sin_port; }
    static bool is_stun(const uint8_t* data, ssize_t size) {
        return size >= 20 && data[0] <= 0x3F && data[4] == 0x21 && data[5] == 0x12 && data[6] == 0xA4 &&
               data[7] == 0x42;
    }
    static bool same(const sockaddr_in& a, const sockaddr_in& b) {
        return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
    }

    void run() {
        std::vector<uint8_t> buffer(65536);
        while (!stop_) {
            std::vector<pollfd> fds{{inside_fd_, POLLIN, 0}};
            {
                std::lock_guard<std::mutex> guard(mutex_);
                for (auto& [key, mapping] : mappings_)
                    fds.push_back({mapping.fd, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
            for (const pollfd& p : fds) {
                if (!(p.revents & POLLIN)) continue;
                sockaddr_in from{};
                socklen_t len = sizeof(from);
                const ssize_t n = ::recvfrom(p.fd, buffer.data(), buffer.size(), 0, (sockaddr*)&from, &len);
                if (n < 0) continue;
                std::lock_guard<std::mutex> guard(mutex_);
                if (p.fd == inside_fd_) {
                    Mapping& mapping = mappings_[key_of(from)];
                    if (mapping.fd < 0) {
                        mapping.fd = bound_socket(kPublicIp, &mapping.public_addr);
                        mapping.inside = from;
                    }
                    const bool to_server = is_stun(buffer.data(), n) || mapping.outside.sin_port == 0;
                    const sockaddr_in& to = to_server ? server_ : mapping.outside;
                    ::sendto(mapping.fd, buffer.data(), (size_t)n, 0, (const sockaddr*)&to, sizeof(to));
                    continue;
                }
                for (auto& [key, mapping] : mappings_) {
                    if (mapping.fd != p.fd) continue;
                    if (!same(from, server_)) mapping.outside = from;
                    ::sendto(inside_fd_, buffer.data(), (size_t)n, 0, (const sockaddr*)&mapping.inside,
                             sizeof(mapping.inside));
                }
            }
        }
    }

    sockaddr_in server_{}, inside_{};
    int inside_fd_ = -1;
    std::mutex mutex_;
    std::map<uint64_t, Mapping> mappings_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace net_test
