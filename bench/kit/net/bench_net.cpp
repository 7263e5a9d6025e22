// The transport's receive path against a plain recvfrom loop on the same loopback sockets, and STUN
// signing and checking against a bare HMAC-SHA1 over the same bytes, measured in the same run (compare
// the times of the pairs).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kit/net/tnet_ice_candidate.h"
#include "kit/net/tnet_socket.h"
#include "kit/net/tnet_stun.h"
#include "kit/net/tnet_transport.h"
#include "kit/net/tnet_utils.h"

namespace {

// Measures receiving UDP datagrams and handling STUN and ICE text. The two UDP runs send a burst
// over loopback and wait until a counter shows that all of it arrived, one reading the socket in
// its own thread, the other getting events from the transport. The STUN runs use the request from
// iceCheck() and the key kPwd; the candidate run stands alone.
constexpr int kBurst = 64;            // datagrams per round, small enough for the socket buffer
const std::string kPayload(172, 'r'); // a 20 ms audio RTP packet

// Counts data events and ignores other types. The count is atomic because the benchmark loop polls
// it while callbacks add to it. The object has to outlive the transport's callbacks, which reach
// it through callback_data.
struct Counter {
    std::atomic<int> received{0};
    static int cb(const tnet_transport_event_t* e) {
        if (e->type == event_data) {
            static_cast<Counter*>(const_cast<void*>(e->callback_data))->received++;
        }
        return 0;
    }
};

void BM_UdpRecvfromLoop(benchmark::State& state) {
    tnet_socket_t* rx = tnet_socket_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4);
    tnet_socket_t* tx = tnet_socket_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4);
    tnet_sockaddr_t to;
    // The socket was created with port 0, so the system chose the port and it is read back here.
    tnet_sockaddr_init("127.0.0.1", rx->port, rx->type, &to);
    std::atomic<bool> stop{false};
    std::atomic<int> received{0};
    std::thread reader([&] {
        char buf[2048];
        while (!stop) {
            // The wait has a timeout so that the thread gets to look at stop even when nothing
            // arrives.
            if (tnet_sockfd_waitUntilReadable(rx->fd, 20) == 0) {
                while (tnet_sockfd_recvfrom(rx->fd, buf, sizeof(buf), 0, nullptr) > 0) {
                    received++;
                }
            }
        }
    });
    int expected = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i) {
            tnet_sockfd_sendto(tx->fd, (sockaddr*)&to, kPayload.data(), kPayload.size());
        }
        // The target is cumulative, as the counter is never reset: 64, 128, 192. The wait below
        // ends only when every datagram arrived, so kBurst must not outgrow the socket buffer.
        expected += kBurst;
        while (received.load() < expected) {
            std::this_thread::yield();
        }
    }
    // The reader uses rx and the local variables by reference, so it is stopped and joined before
    // the sockets are released.
    stop = true;
    reader.join();
    state.SetItemsProcessed(state.iterations() * kBurst);
    TSK_OBJECT_SAFE_FREE(rx);
    TSK_OBJECT_SAFE_FREE(tx);
}
// Real time, because the receiving happens in another thread and the CPU time of this one would
// not show it.
BENCHMARK(BM_UdpRecvfromLoop)->UseRealTime();

void BM_UdpTransportEvents(benchmark::State& state) {
    tnet_transport_t* rx = tnet_transport_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4, "bench");
    tnet_socket_t* tx = tnet_socket_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4);
    Counter counter;
    // Set before the start, so that no event comes without a callback.
    tnet_transport_set_callback(rx, Counter::cb, &counter);
    tnet_transport_start(rx);
    tnet_sockaddr_t to;
    tnet_sockaddr_init("127.0.0.1", tnet_transport_get_master(rx)->port, tnet_socket_type_udp_ipv4, &to);
    int expected = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i) {
            tnet_sockfd_sendto(tx->fd, (sockaddr*)&to, kPayload.data(), kPayload.size());
        }
        expected += kBurst;
        while (counter.received.load() < expected) {
            std::this_thread::yield();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
    // Shut down while counter still exists, as the callback writes to it.
    tnet_transport_shutdown(rx);
    TSK_OBJECT_SAFE_FREE(rx);
    TSK_OBJECT_SAFE_FREE(tx);
}
BENCHMARK(BM_UdpTransportEvents)->UseRealTime();

tnet_stun_pkt_t iceCheck() {
    tnet_stun_pkt_t req;
    req.type = TNET_STUN_BINDING_REQUEST;
    tnet_stun_transac_id_rand(req.transaction_id);
    tnet_stun_pkt_attr_add_string(&req, TNET_STUN_ATTR_USERNAME, "remoteuf:localufr");
    tnet_stun_pkt_attr_add_uint32(&req, TNET_STUN_ATTR_PRIORITY, 1862270975u);
    tnet_stun_pkt_attr_add_uint64(&req, TNET_STUN_ATTR_ICE_CONTROLLING, 0x1234567890abcdefull);
    // USE-CANDIDATE is a flag whose presence is the whole message, so it has no value.
    tnet_stun_pkt_attr_add(&req, TNET_STUN_ATTR_USE_CANDIDATE, nullptr, 0);
    return req;
}

const std::string kPwd = "abcdefghijklmnopqrstuvwx";

void BM_HmacSha1Reference(benchmark::State& state) {
    std::vector<uint8_t> bytes;
    tnet_stun_pkt_t req = iceCheck();
    // Signed once outside the loop, only to get bytes of the real length to hash.
    tnet_stun_pkt_write(&req, &kPwd, tsk_true, &bytes);
    unsigned char mac[20];
    for (auto _ : state) {
        unsigned int len = 20;
        // Leaves out the last 32 bytes, which the signature does not cover: MESSAGE-INTEGRITY with
        // 4 + 20 bytes and FINGERPRINT with 4 + 4.
        HMAC(EVP_sha1(), kPwd.data(), (int)kPwd.size(), bytes.data(), bytes.size() - 32, mac, &len);
        benchmark::DoNotOptimize(mac);
    }
}
BENCHMARK(BM_HmacSha1Reference);

// Each pass computes the HMAC twice, once to sign and once to check, while the reference computes
// it once; allow for that when comparing.
void BM_StunCheckWriteAndVerify(benchmark::State& state) {
    tnet_stun_pkt_t req = iceCheck();
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        tnet_stun_pkt_write(&req, &kPwd, tsk_true, &bytes);
        tnet_stun_pkt_t back;
        tnet_stun_pkt_read(bytes.data(), bytes.size(), &back);
        // The check works on the raw bytes, not on the parsed packet, so parsing is a cost of its
        // own.
        benchmark::DoNotOptimize(tnet_stun_pkt_check_integrity(bytes.data(), bytes.size(), kPwd));
    }
}
BENCHMARK(BM_StunCheckWriteAndVerify);

void BM_IceCandidateParse(benchmark::State& state) {
    const char* line =
        "a=candidate:842163049 1 udp 1677729535 203.0.113.5 61665 typ srflx raddr 10.0.0.2 rport 61665";
    for (auto _ : state) {
        // The time covers parsing, writing the candidate back as text and releasing it.
        tnet_ice_candidate_t* c = tnet_ice_candidate_parse(line);
        benchmark::DoNotOptimize(tnet_ice_candidate_tostring(c));
        tsk_object_unref(c);
    }
}
BENCHMARK(BM_IceCandidateParse);

} // namespace
