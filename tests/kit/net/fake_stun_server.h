// A small STUN server on a loopback UDP port for tests that must control the answers (a mapped address
// other than the source, a long-term challenge, lost requests). coturn covers the real-server case.
#pragma once

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "kit/net/tnet_socket.h"
#include "kit/net/tnet_stun.h"
#include "kit/net/tnet_utils.h"

namespace kitnet_test {

// Works through one thread that handles one request at a time: read, count, perhaps drop, perhaps
// challenge, then answer. The options are fixed at construction and only read by that thread.
class FakeStunServer {
public:
    // The defaults give a plain server that reports the sender's own address. mapped_port_offset
    // has an effect only together with mapped_ip.
    struct Options {
        std::string mapped_ip;                        // answer this address instead of the source's
        int mapped_port_offset = 0;                   // added to the source port
        int drop_first = 0;                           // requests ignored before answering
        std::string realm, nonce, password, username; // long-term credential when realm is set
    };

    explicit FakeStunServer(Options options) : options_(std::move(options)) {
        sock_ = tnet_socket_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4);
        if (sock_) {
            // The thread uses the socket without checking it, so it is started only when the
            // socket was created.
            thread_ = std::thread([this] { run(); });
        }
    }
    ~FakeStunServer() {
        // The thread must have ended before the socket is released; it notices the flag within
        // about one 50 ms wait.
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        TSK_OBJECT_SAFE_FREE(sock_);
    }
    tnet_port_t port() const { return sock_ ? sock_->port : 0; }
    // Includes the requests that were dropped or challenged, so a test can count retransmissions.
    int requests() const { return requests_.load(); }

private:
    void run() {
        uint8_t buf[2048];
        while (!stop_) {
            if (tnet_sockfd_waitUntilReadable(sock_->fd, 50) != 0) {
                continue;
            }
            tnet_sockaddr_t from;
            const int n =
                tnet_sockfd_recvfrom(sock_->fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from));
            tnet_stun_pkt_t req;
            // Datagrams that are not STUN requests are skipped before counting and get no reply.
            if (n <= 0 || tnet_stun_pkt_read(buf, n, &req) != 0 || !TNET_STUN_PKT_IS_REQUEST(&req)) {
                continue;
            }
            // With drop_first at 2, requests 1 and 2 go unanswered and the third gets a reply.
            if (++requests_ <= options_.drop_first) {
                continue;
            }
            tnet_stun_pkt_t res;
            // A client matches a response to its request by the transaction ID, so it is copied
            // for success and error alike.
            memcpy(res.transaction_id, req.transaction_id, sizeof(res.transaction_id));
            std::string key;
            const bool auth = !options_.realm.empty();
            if (auth) {
                key = tnet_stun_long_term_key(options_.username, options_.realm, options_.password);
                // The request must be signed with the long-term key and carry the current nonce. A
                // client's first request usually has neither, so it gets the 401 with realm and
                // nonce that it needs for a second try.
                const bool signed_ok = tnet_stun_pkt_check_integrity(buf, n, key) == 0 &&
                                       tnet_stun_pkt_get_string(&req, TNET_STUN_ATTR_NONCE) == options_.nonce;
                if (!signed_ok) {
                    res.type = TNET_STUN_BINDING_ERROR;
                    tnet_stun_pkt_attr_add_error_code(&res, 401, "Unauthorized");
                    tnet_stun_pkt_attr_add_string(&res, TNET_STUN_ATTR_REALM, options_.realm);
                    tnet_stun_pkt_attr_add_string(&res, TNET_STUN_ATTR_NONCE, options_.nonce);
                    // The challenge goes out without a key, as the client has not yet shown that
                    // it shares one.
                    send(res, nullptr, from);
                    continue;
                }
            }
            res.type = TNET_STUN_BINDING_SUCCESS;
            // Starts from the source address, which stays the answer unless mapped_ip replaces it.
            tnet_sockaddr_t mapped = from;
            if (!options_.mapped_ip.empty()) {
                tnet_ip_t ip;
                tnet_port_t port = 0;
                tnet_get_sockip_n_port(reinterpret_cast<sockaddr*>(&from), &ip, &port);
                // Keeps the source port apart from the offset: a request from port 40000 with an
                // offset of 1 is reported as 40001.
                tnet_sockaddr_init(options_.mapped_ip.c_str(),
                                   (tnet_port_t)(port + options_.mapped_port_offset),
                                   tnet_socket_type_udp_ipv4, &mapped);
            }
            tnet_stun_pkt_attr_add_address(&res, TNET_STUN_ATTR_XOR_MAPPED_ADDRESS,
                                           reinterpret_cast<sockaddr*>(&mapped));
            // Once the request was authenticated, the response is signed with the same key so that
            // the client can check it.
            send(res, auth ? &key : nullptr, from);
        }
    }

    // A null key leaves the message unsigned. If the packet can't be written nothing is sent, and
    // the client sees it as a lost reply.
    void send(const tnet_stun_pkt_t& res, const std::string* key, const tnet_sockaddr_t& to) {
        std::vector<uint8_t> out;
        if (tnet_stun_pkt_write(&res, key, tsk_true, &out) == 0) {
            tnet_sockfd_sendto(sock_->fd, reinterpret_cast<const sockaddr*>(&to), out.data(), out.size());
        }
    }

    Options options_;
    tnet_socket_t* sock_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
};

} // namespace kitnet_test
