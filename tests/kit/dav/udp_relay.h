// A lossy path between two RTP peers on loopback: relays that forward datagrams both ways and drop
// chosen packets in one direction.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "tests/kit/dav/video_interop_util.h"

namespace video_test {

// The only path between a and b: a sends to `a_side` (a's view of b), b to `b_side` (b's view of a).
// drop(datagram) decides what is lost on the way from a to b; it may rewrite what it lets through.
class UdpPipe {
public:
    UdpPipe(int a_side_port, int b_side_port, int a_port, int b_port,
            std::function<bool(std::vector<uint8_t>&)> drop = {})
        : a_side_(a_side_port), b_side_(b_side_port), a_port_(a_port), b_port_(b_port),
          drop_(std::move(drop)) {
        thread_ = std::thread([this] { run(); });
    }
    ~UdpPipe() {
        running_ = false;
        thread_.join();
    }
    bool ok() const { return a_side_.ok() && b_side_.ok(); }
    int forwarded() const { return forwarded_; }
    int dropped() const { return dropped_; }

private:
    void run() {
        while (running_) {
            std::vector<uint8_t> d = a_side_.receive(5);
            if (!d.empty()) {
                if (drop_ && drop_(d)) {
                    ++dropped_;
                } else {
                    b_side_.send_to(b_port_, d.data(), d.size());
                    ++forwarded_;
                }
            }
            std::vector<uint8_t> back = b_side_.receive(0);
            if (!back.empty()) a_side_.send_to(a_port_, back.data(), back.size());
        }
    }
    UdpSocket a_side_;
    UdpSocket b_side_;
    int a_port_, b_port_;
    std::function<bool(std::vector<uint8_t>&)> drop_;
    std::atomic<bool> running_{true};
    std::atomic<int> forwarded_{0}, dropped_{0};
    std::thread thread_;
};

// The paths of a call whose sides were negotiated to see each other at a_side and b_side: RTP through a
// pipe that loses (or rewrites) what drop says, RTCP through a plain one.
struct RelayedPaths {
    RelayedPaths(int a_side, int b_side, int a_port, int b_port,
                 std::function<bool(std::vector<uint8_t>&)> drop)
        : rtp(a_side, b_side, a_port, b_port, std::move(drop)),
          rtcp(a_side + 1, b_side + 1, a_port + 1, b_port + 1) {}
    bool ok() const { return rtp.ok() && rtcp.ok(); }
    UdpPipe rtp;
    UdpPipe rtcp;
};

// Two consecutive free UDP ports, the first even (RTP and RTCP of one relay).
inline int free_even_port_pair() {
    for (int tries = 0; tries < 200; ++tries) {
        UdpSocket a;
        int p = a.port();
        if (p % 2) continue;
        UdpSocket b(p + 1);
        if (b.ok()) return p;
    }
    return 0;
}

} // namespace video_test
