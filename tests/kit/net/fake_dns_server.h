// A DNS server on a loopback UDP port answering from a table, for the resolver tests.
#pragma once

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "kit/net/tnet_socket.h"
#include "kit/net/tnet_utils.h"

namespace kitnet_test {

// The constructor opens the socket and starts one thread, which answers queries from the record
// table until the destructor stops it. The table is filled before the thread starts and not
// changed afterwards, so it needs no lock; the stop flag and the query counter are shared between
// threads and therefore atomic.
class FakeDnsServer {
public:
    // One table entry. The name must be in lower case and without a trailing dot, because it is
    // compared directly with a query name that was lowered and joined with dots. rdata is already
    // in wire format.
    struct Record {
        std::string name;
        uint16_t type;
        std::vector<uint8_t> rdata;
    };

    // Writes a name as length-prefixed labels closed by a zero byte: "a.bc" becomes 1 'a' 2 'b'
    // 'c' 0. An empty name gives just the zero, which is the root. Labels are written in full,
    // without compression.
    static void putName(std::vector<uint8_t>& out, const std::string& name) {
        size_t start = 0;
        while (start < name.size()) {
            size_t dot = name.find('.', start);
            if (dot == std::string::npos) {
                dot = name.size();
            }
            out.push_back((uint8_t)(dot - start));
            out.insert(out.end(), name.begin() + start, name.begin() + dot);
            start = dot + 1;
        }
        out.push_back(0);
    }
    // High byte first, as DNS wants it: 5060 (0x13C4) goes out as 0x13 0xC4.
    static void put16(std::vector<uint8_t>& out, uint16_t v) {
        out.push_back((uint8_t)(v >> 8));
        out.push_back((uint8_t)v);
    }
    // A DNS character-string has a single length byte, so the text may be at most 255 bytes long.
    // Empty text is still written, as one zero byte.
    static void putText(std::vector<uint8_t>& out, const std::string& t) {
        out.push_back((uint8_t)t.size());
        out.insert(out.end(), t.begin(), t.end());
    }

    static Record a(const std::string& name, const char* ip) {
        Record r{name, 1, std::vector<uint8_t>(4)};
        inet_pton(AF_INET, ip, r.rdata.data());
        return r;
    }
    static Record aaaa(const std::string& name, const char* ip) {
        Record r{name, 28, std::vector<uint8_t>(16)};
        inet_pton(AF_INET6, ip, r.rdata.data());
        return r;
    }
    // The data is three 16-bit numbers and then the target name; a target of "a.b" takes 6 + 5 =
    // 11 bytes.
    static Record srv(const std::string& name, uint16_t prio, uint16_t weight, uint16_t port,
                      const std::string& target) {
        Record r{name, 33, {}};
        put16(r.rdata, prio);
        put16(r.rdata, weight);
        put16(r.rdata, port);
        putName(r.rdata, target);
        return r;
    }
    // The order of the calls is the wire layout: two numbers, three character-strings, then a
    // name. Pass an empty replacement when the regexp is to be used; it is written as the root
    // name.
    static Record naptr(const std::string& name, uint16_t order, uint16_t pref, const std::string& flags,
                        const std::string& services, const std::string& regexp,
                        const std::string& replacement) {
        Record r{name, 35, {}};
        put16(r.rdata, order);
        put16(r.rdata, pref);
        putText(r.rdata, flags);
        putText(r.rdata, services);
        putText(r.rdata, regexp);
        putName(r.rdata, replacement);
        return r;
    }

    explicit FakeDnsServer(std::vector<Record> records) : records_(std::move(records)) {
        sock_ = tnet_socket_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4);
        if (sock_) {
            // Started last, when the socket and the other members exist, since run() uses them at
            // once.
            thread_ = std::thread([this] { run(); });
        }
    }
    ~FakeDnsServer() {
        // The flag comes first, then the join, then the socket. The thread looks at the flag
        // between waits of 50 ms, and it still uses the socket until it has ended.
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        TSK_OBJECT_SAFE_FREE(sock_);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(sock_ ? sock_->port : 0); }
    int queries() const { return queries_.load(); }

private:
    void run() {
        uint8_t buf[1500];
        while (!stop_) {
            // The short timeout is what lets the loop see stop_ when no query arrives.
            if (tnet_sockfd_waitUntilReadable(sock_->fd, 50) != 0) {
                continue;
            }
            tnet_sockaddr_t from;
            const int n =
                tnet_sockfd_recvfrom(sock_->fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from));
            // The smallest possible query: a 12-byte header, one byte for the root name, and 4 for
            // type and class.
            if (n < 17) {
                continue;
            }
            // Counted before the reply goes out, so a client that has its answer finds its query
            // already in queries().
            ++queries_;
            // Question: labels from byte 12, then type and class.
            std::string qname;
            size_t off = 12;
            // Stops at the zero byte that ends the name, or at a label that would reach past the
            // received bytes.
            while (off < (size_t)n && buf[off] && off + buf[off] < (size_t)n) {
                if (!qname.empty()) {
                    qname += '.';
                }
                qname.append(reinterpret_cast<const char*>(buf + off + 1), buf[off]);
                off += buf[off] + 1;
            }
            off += 1;
            // Type and class must still fit behind the name, otherwise the query is dropped
            // without an answer.
            if (off + 4 > (size_t)n) {
                continue;
            }
            const uint16_t qtype = (uint16_t)((buf[off] << 8) | buf[off + 1]);
            const size_t qend = off + 4;
            // DNS names compare without regard to case, so the query is lowered to match the
            // table.
            std::transform(qname.begin(), qname.end(), qname.begin(), ::tolower);
            std::vector<const Record*> answers;
            for (const auto& r : records_) {
                if (r.name == qname && r.type == qtype) {
                    answers.push_back(&r);
                }
            }
            // The reply starts as a copy of the header and question, which keeps the query's ID.
            // Anything after the question is cut off, so the authority and additional counts are
            // zeroed below.
            std::vector<uint8_t> out(buf, buf + qend);
            out[2] = 0x81;                          // response, recursion desired
            out[3] = answers.empty() ? 0x83 : 0x80; // recursion available; NXDOMAIN when nothing
            out[6] = 0;
            out[7] = (uint8_t)answers.size();
            out[8] = out[9] = out[10] = out[11] = 0;
            for (const Record* r : answers) {
                // The two top bits mark a compression pointer and the rest is the offset, 12,
                // where the question starts.
                put16(out, 0xC00C); // the question's name
                put16(out, r->type);
                put16(out, 1);
                // The time to live has 32 bits and is written as two halves: 0 and 300 seconds.
                put16(out, 0);
                put16(out, 300);
                put16(out, (uint16_t)r->rdata.size());
                out.insert(out.end(), r->rdata.begin(), r->rdata.end());
            }
            tnet_sockfd_sendto(sock_->fd, reinterpret_cast<sockaddr*>(&from), out.data(), out.size());
        }
    }

    std::vector<Record> records_;
    tnet_socket_t* sock_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> queries_{0};
};

} // namespace kitnet_test
