// Plumbing of the ffmpeg interoperability tests: a UDP socket on loopback, raw I420 files and matching
// decoded pictures to the test pattern.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kit/dav/video/tdav_producer_video_pattern.h"
#include "tests/kit/dav/video_test_util.h"

namespace video_test {

class UdpSocket {
public:
    explicit UdpSocket(int port = 0) {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr = loopback(port);
        if (fd_ >= 0 && bind(fd_, (sockaddr*)&addr, sizeof addr) != 0) {
            close(fd_);
            fd_ = -1;
        }
        int size = 4 * 1024 * 1024;
        if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    ~UdpSocket() {
        if (fd_ >= 0) close(fd_);
    }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    bool ok() const { return fd_ >= 0; }
    int port() const {
        sockaddr_in addr = {};
        socklen_t len = sizeof addr;
        return getsockname(fd_, (sockaddr*)&addr, &len) == 0 ? ntohs(addr.sin_port) : 0;
    }
    bool send_to(int port, const void* data, size_t size) {
        sockaddr_in addr = loopback(port);
        return sendto(fd_, data, size, 0, (sockaddr*)&addr, sizeof addr) == (ssize_t)size;
    }
    // One datagram, or an empty vector after timeout_ms without one; *from_port gets the sender's port.
    std::vector<uint8_t> receive_from(int timeout_ms, int* from_port) {
        pollfd p = {fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return {};
        std::vector<uint8_t> buf(65536);
        sockaddr_in from = {};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(fd_, buf.data(), buf.size(), 0, (sockaddr*)&from, &len);
        buf.resize(n > 0 ? (size_t)n : 0);
        if (from_port && n > 0) *from_port = ntohs(from.sin_port);
        return buf;
    }
    std::vector<uint8_t> receive(int timeout_ms) { return receive_from(timeout_ms, nullptr); }

private:
    static sockaddr_in loopback(int port) {
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons((uint16_t)port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return addr;
    }
    int fd_ = -1;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string pattern_file(unsigned frames, unsigned w, unsigned h) {
    std::string out;
    std::vector<uint8_t> f((size_t)w * h * 3 / 2);
    for (unsigned i = 0; i < frames; ++i) {
        tdav_producer_video_pattern_draw(i, w, h, f.data());
        out.append((const char*)f.data(), f.size());
    }
    return out;
}

// The best PSNR of a decoded picture against pattern frames [first, frames) (drawn once and kept; large
// pictures are compared with a window of frames around where they should be: `first`).
inline double best_pattern_psnr(const uint8_t* picture, unsigned frames, unsigned w, unsigned h,
                                unsigned first = 0) {
    static std::map<std::pair<unsigned, unsigned>, std::vector<std::vector<uint8_t>>> cache;
    auto& drawn = cache[{w, h}];
    while (drawn.size() < frames) {
        drawn.emplace_back((size_t)w * h * 3 / 2);
        tdav_producer_video_pattern_draw(drawn.size() - 1, w, h, drawn.back().data());
    }
    double best = 0;
    for (unsigned i = first; i < frames; ++i)
        best = std::max(best, psnr_luma(picture, drawn[i].data(), w, h));
    return best;
}

// Picture `index` of a stream compared with the pattern frames near it: a receiver that starts with the
// sender shows frame `index` give or take a few (the window keeps large pictures affordable).
inline double near_pattern_psnr(const uint8_t* picture, unsigned index, unsigned frames, unsigned w,
                                unsigned h) {
    // Small pictures against every frame after the few before; large ones against a window that keeps
    // the comparison under about 40 million pixels.
    const unsigned first = index > 4 ? index - 4 : 0;
    const unsigned reach = std::max(16u, (unsigned)(40000000ull / ((unsigned long long)w * h)));
    return best_pattern_psnr(picture, std::min(frames, index + reach), w, h, first);
}

} // namespace video_test
