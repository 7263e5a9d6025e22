// The RTCP session over real UDP sockets on 127.0.0.1: statistics from RTP datagrams that crossed the
// loopback, reports on the RFC 3550 schedule, received compounds, feedback and BYE.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/rtp/trtp.h"
#include "tests/kit/rtp/rtp_test_util.h"

using rtp_test::hex;
using rtp_test::Obj;

namespace {

constexpr uint32_t kOurSsrc = 0xA0A0A0A0;
constexpr uint32_t kPeerSsrc = 0xB0B0B0B0;

int bound_udp_socket(sockaddr_storage* addr) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, (sockaddr*)&in, sizeof(in)) != 0) return -1;
    socklen_t len = sizeof(*addr);
    memset(addr, 0, sizeof(*addr));
    getsockname(fd, (sockaddr*)addr, &len);
    return fd;
}

// One datagram, or empty after timeout_ms.
std::vector<uint8_t> receive(int fd, int timeout_ms, sockaddr_storage* from = nullptr) {
    // poll gives 1 when a datagram is waiting, 0 on timeout and -1 on error; the last two both end
    // as an empty vector, so callers test empty() and need no error code.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return {};
    std::vector<uint8_t> bytes(2048);
    sockaddr_storage source{};
    socklen_t len = sizeof(source);
    // recvfrom cuts a datagram longer than the buffer down to 2048 bytes; the resize below then
    // trims the vector to what arrived.
    const ssize_t n = recvfrom(fd, bytes.data(), bytes.size(), 0, (sockaddr*)&source, &len);
    if (from) *from = source;
    bytes.resize(n > 0 ? (size_t)n : 0);
    return bytes;
}

// Reading the storage as sockaddr_in holds because the sockets of these tests are AF_INET.
uint16_t port_of(const sockaddr_storage& addr) {
    return ntohs(((const sockaddr_in&)addr).sin_port);
}

// One session between two sockets: it sends from local_fd_ to peer_fd_, where the test plays the
// remote side. Incoming traffic is handed over by the test itself through the process_*_in calls,
// so it is accounted by the time such a call returns and can be checked without waiting.
class RtcpSessionTest : public ::testing::Test {
protected:
    // The session is created but left unstarted, so that a test can feed it packets or set a clock
    // rate or SRTP context before the first report is scheduled.
    void SetUp() override {
        local_fd_ = bound_udp_socket(&local_addr_);
        peer_fd_ = bound_udp_socket(&peer_addr_);
        ASSERT_GE(local_fd_, 0);
        ASSERT_GE(peer_fd_, 0);
        session_.reset(trtp_rtcp_session_create(kOurSsrc, "us@test"));
        ASSERT_TRUE(session_);
        // The callback gets the fixture itself as its data pointer, so the session must not
        // outlive the fixture.
        ASSERT_EQ(0, trtp_rtcp_session_set_callback(session_.get(), &RtcpSessionTest::on_rtcp, this));
    }
    void TearDown() override {
        // Released before the sockets are closed: a running session sends on local_fd_, and a
        // closed number could be taken over by another socket.
        session_.reset();
        close(local_fd_);
        close(peer_fd_);
    }

    // Tests that wait for scheduled reports pass 200 ms. Those that look at feedback or BYE pass
    // 60000: the first report then comes no earlier than 0.5 x 30000 / 1.21828, about 12.3 s, and
    // cannot slip in among the datagrams they read. Returns void because the ASSERT macros need
    // it.
    void start(uint32_t min_interval_ms) {
        ASSERT_EQ(0, trtp_rtcp_session_set_min_interval(session_.get(), min_interval_ms));
        ASSERT_EQ(0, trtp_rtcp_session_start(session_.get(), local_fd_, &peer_addr_));
    }

    // The peer sends RTP datagrams to our socket; we read them back and account them as the RTP
    // manager does.
    void peer_sends_rtp(const std::vector<uint16_t>& seqs, uint8_t payload_type = 0) {
        for (uint16_t seq : seqs) {
            // The timestamp is the sequence number times 160, one 160-byte payload per step, so it
            // also starts again from 0 when a list of sequence numbers wraps.
            Obj<trtp_rtp_packet_t> out(
                trtp_rtp_packet_create(kPeerSsrc, seq, seq * 160u, payload_type, tsk_false));
            const uint8_t payload[160] = {};
            trtp_rtp_packet_set_payload(out.get(), payload, sizeof(payload));
            Obj<tsk_buffer_t> bytes(trtp_rtp_packet_serialize(out.get()));
            ASSERT_EQ((ssize_t)bytes->size, sendto(peer_fd_, bytes->data, bytes->size, 0,
                                                   (sockaddr*)&local_addr_, sizeof(sockaddr_in)));
            // Each datagram is read back before the next is sent, which keeps the order of seqs
            // and leaves nothing to overflow in the socket buffer.
            const auto datagram = receive(local_fd_, 5000);
            ASSERT_EQ(bytes->size, datagram.size());
            Obj<trtp_rtp_packet_t> in(trtp_rtp_packet_deserialize(datagram.data(), datagram.size()));
            ASSERT_TRUE(in);
            ASSERT_EQ(0, trtp_rtcp_session_process_rtp_in(session_.get(), in.get(), datagram.size()));
        }
    }

    // The next compound our session sent to the peer, or null.
    Obj<trtp_rtcp_compound_t> next_compound(int timeout_ms, sockaddr_storage* from = nullptr) {
        // Consumes one datagram in order of arrival. Whatever a test leaves unread is what the
        // next call returns, so tests read one compound for each they provoke.
        const auto bytes = receive(peer_fd_, timeout_ms, from);
        if (bytes.empty()) return nullptr;
        return Obj<trtp_rtcp_compound_t>(trtp_rtcp_compound_deserialize(bytes.data(), bytes.size()));
    }

    // When the datagram last read on the peer's socket reached it, in ms on the system clock. The kernel
    // stamps it, so a test thread scheduled late does not make the next gap look short.
    double peer_arrival_ms() {
        timeval tv{};
        // The stamp belongs to the last datagram passed to the reader, so this must be called
        // after next_compound and before the next read. It fails, giving -1, while nothing has
        // been read.
        if (ioctl(peer_fd_, SIOCGSTAMP, &tv) != 0) return -1;
        return tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0;
    }

    // The peer hands an RTCP datagram to our session as the RTP manager would.
    int peer_sends_rtcp(trtp_rtcp_compound_t* compound) {
        // The bytes go straight into the session without crossing a socket; the return value is
        // the session's own verdict on them.
        Obj<tsk_buffer_t> bytes(trtp_rtcp_compound_serialize(compound));
        return trtp_rtcp_session_process_rtcp_in(session_.get(), bytes->data, bytes->size);
    }

    // Static so that it fits a plain function pointer. It copies the packet types and keeps no
    // pointer into the compound, so nothing depends on how long the compound lives after the call.
    static int on_rtcp(const void* data, const trtp_rtcp_compound_t* compound) {
        auto* self = (RtcpSessionTest*)data;
        // A test body reads the same list, so both sides take this mutex.
        std::lock_guard<std::mutex> lock(self->received_mutex_);
        std::vector<uint8_t> types;
        for (tsk_size_t i = 0; i < compound->count; ++i)
            types.push_back(compound->packets[i]->header.type);
        self->received_.push_back(types);
        return 0;
    }

    int local_fd_ = -1, peer_fd_ = -1;
    sockaddr_storage local_addr_{}, peer_addr_{};
    Obj<trtp_rtcp_session_t> session_;
    std::mutex received_mutex_;
    std::vector<std::vector<uint8_t>> received_; // packet types of each compound the callback saw
};

TEST_F(RtcpSessionTest, ReceiverReportCarriesLossAndHighestSequenceOfRealPackets) {
    ASSERT_EQ(0, trtp_rtcp_loss_lock_create());
    // 65530 opens probation; from 65531 to 13 (19 numbers, across the wrap) 65533, 2 and 3 are lost.
    std::vector<uint16_t> seqs;
    // The counter is 32 bits wide so that it can run past 65535; the cast folds 65536 to 0 and
    // 65549 to 13. Of the 20 numbers three are skipped, so 17 packets are sent.
    for (uint32_t s = 65530; s <= 65536 + 13; ++s) {
        const uint16_t seq = (uint16_t)s;
        if (seq != 65533 && seq != 2 && seq != 3) seqs.push_back(seq);
    }
    peer_sends_rtp(seqs);

    trtp_rtcp_source_stats_t stats{};
    // The packet that opens probation is not counted, leaving 16 received. Expected is 65549 -
    // 65531 + 1 = 19, and 19 - 16 = 3 lost. The highest sequence carries one wrap in its upper
    // half: 65536 + 13.
    ASSERT_EQ(0, trtp_rtcp_session_get_source_stats(session_.get(), kPeerSsrc, &stats));
    EXPECT_EQ(16u, stats.received);
    EXPECT_EQ(19u, stats.expected);
    EXPECT_EQ(3, stats.cumulative_lost);
    EXPECT_EQ(65536u + 13, stats.ext_highest_seq);
    // We count as a member ourselves, so one peer makes two.
    EXPECT_EQ(2u, trtp_rtcp_session_get_member_count(session_.get()));

    start(200);
    Obj<trtp_rtcp_compound_t> report = next_compound(3000);
    ASSERT_TRUE(report);
    ASSERT_GE(report->count, 2u);
    const trtp_rtcp_packet_t* first = report->packets[0];
    ASSERT_EQ(trtp_rtcp_packet_type_rr, first->header.type); // we sent nothing: a receiver report
    EXPECT_EQ(kOurSsrc, ((const trtp_rtcp_report_rr_t*)first)->ssrc);
    const trtp_rtcp_rblock_t* block = trtp_rtcp_report_find_block(first, kPeerSsrc);
    ASSERT_TRUE(block);
    // The fraction is in 1/256 units, rounded down: 768 / 19 = 40. This is the first report, so
    // its interval covers all packets so far and agrees with the cumulative loss.
    EXPECT_EQ(3 * 256 / 19, block->fraction);
    EXPECT_EQ(3, block->cumulative_no_lost);
    EXPECT_EQ(65536u + 13, block->last_seq);
    // The two values can be compared exactly because no packet was accounted between reading the
    // statistics and the report.
    EXPECT_EQ(stats.jitter, block->jitter);
    EXPECT_EQ(0u, block->lsr); // no SR heard yet
    // The fraction-lost hook published the byte of that block.
    EXPECT_EQ(3 * 256 / 19, trtp_rtcp_loss_get());

    ASSERT_EQ(trtp_rtcp_packet_type_sdes, report->packets[1]->header.type);
    const auto* cname = trtp_rtcp_report_sdes_find_item((const trtp_rtcp_report_sdes_t*)report->packets[1],
                                                        kOurSsrc, trtp_rtcp_sdes_item_type_cname);
    ASSERT_TRUE(cname);
    EXPECT_STREQ("us@test", cname->data);
}

TEST_F(RtcpSessionTest, JitterGrowsWhenPacketsArriveOffTheirTimestamps) {
    // Arrival times have to be turned into timestamp units. Payload type 96 is from the dynamic
    // range and implies no clock rate, so it is given here: at 8000 Hz, 20 ms are 160 units.
    ASSERT_EQ(0, trtp_rtcp_session_set_clock_rate(session_.get(), 8000));
    // Timestamps advance 20 ms per packet, but the datagrams arrive back to back.
    std::vector<uint16_t> seqs;
    for (uint16_t s = 1; s <= 20; ++s)
        seqs.push_back(s);
    // Twenty packets give 19 differences between neighbours, hence the exponent 19 in the estimate
    // below.
    peer_sends_rtp(seqs, 96);
    trtp_rtcp_source_stats_t stats{};
    ASSERT_EQ(0, trtp_rtcp_session_get_source_stats(session_.get(), kPeerSsrc, &stats));
    // About 160 x (1 - (15/16)^19) = 113 units; allow for a slow machine spreading the arrivals.
    EXPECT_GT(stats.jitter, 50u);
    // The estimate starts at 0 and moves a sixteenth of the way to each deviation. With packets
    // arriving back to back a deviation is at most 160, so the estimate cannot pass it.
    EXPECT_LE(stats.jitter, 160u);
}

TEST_F(RtcpSessionTest, SenderReportCountsWhatWeSent) {
    for (uint16_t i = 0; i < 10; ++i) {
        Obj<trtp_rtp_packet_t> packet(trtp_rtp_packet_create(kOurSsrc, i, 1000 + i * 160u, 0, tsk_false));
        const uint8_t payload[160] = {};
        trtp_rtp_packet_set_payload(packet.get(), payload, sizeof(payload));
        // 172 is the whole packet, a 12-byte RTP header and 160 bytes of payload.
        ASSERT_EQ(0, trtp_rtcp_session_process_rtp_out(session_.get(), packet.get(), 172));
    }
    start(200);
    Obj<trtp_rtcp_compound_t> report = next_compound(3000);
    ASSERT_TRUE(report);
    ASSERT_EQ(trtp_rtcp_packet_type_sr, report->packets[0]->header.type);
    const auto* sr = (const trtp_rtcp_report_sr_t*)report->packets[0];
    EXPECT_EQ(kOurSsrc, sr->ssrc);
    EXPECT_EQ(10u, sr->sender_info.sender_pcount);
    // Payload bytes alone are counted: 10 x 160 = 1600, not the 1720 that the sizes passed in add
    // up to.
    EXPECT_EQ(1600u, sr->sender_info.sender_ocount);
    // The last packet carried 1000 + 9 x 160 = 2440. The report's timestamp stands for the moment
    // of the report, which is later, so only a lower bound can be checked.
    EXPECT_GE(sr->sender_info.rtp_timestamp, 1000u + 9 * 160);
    const uint64_t unix_seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // NTP seconds count from 1900 and Unix seconds from 1970; 2208988800 is the distance between
    // them. The tolerance of 5 s covers the wait for the report.
    EXPECT_NEAR((double)(unix_seconds + 2208988800ull), (double)sr->sender_info.ntp_msw, 5.0);
}

TEST_F(RtcpSessionTest, ReportsFollowTheRandomisedMinimumInterval) {
    timeval tv{};
    // Taken from the system clock, the one the kernel stamps datagrams with, so that it can be
    // subtracted from the arrival times.
    gettimeofday(&tv, nullptr);
    const double started = tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0;
    start(200);
    std::vector<double> at_ms;
    while (at_ms.size() < 5) {
        Obj<trtp_rtcp_compound_t> report = next_compound(3000);
        ASSERT_TRUE(report) << "report " << at_ms.size() + 1 << " missing";
        const double arrival = peer_arrival_ms();
        ASSERT_GE(arrival, 0) << "no arrival time";
        at_ms.push_back(arrival - started);
    }
    // First report: half the minimum, spread over [0.5, 1.5) and divided by e - 3/2: at least 41 ms.
    EXPECT_GE(at_ms[0], 0.5 * 100 / 1.21828 - 2);
    // By the formula the first report comes within 1.5 x 100 / 1.21828, about 123 ms. The wide
    // limit is room for a loaded machine; the lower bound is the strict one, as delay cannot make
    // the first report early.
    EXPECT_LT(at_ms[0], 2000);
    for (size_t i = 1; i < at_ms.size(); ++i) {
        const double gap = at_ms[i] - at_ms[i - 1];
        // Later reports use the whole minimum: 100 / 1.21828 is about 82 ms, less 2 ms of
        // tolerance. The longest regular gap is 300 / 1.21828, about 246 ms.
        EXPECT_GE(gap, 0.5 * 200 / 1.21828 - 2) << "gap " << i;
        EXPECT_LT(gap, 2000) << "gap " << i;
    }
    // At least, not exactly, five: the timer runs on and may have sent another since the last
    // read.
    EXPECT_GE(trtp_rtcp_session_get_reports_sent(session_.get()), 5u);
}

// Calls the computation directly with a chosen random number, so no timer or socket is involved.
// The interval is members x average size / bandwidth, raised to the minimum, times a factor from
// 0.5 to 1.5, divided by 1.21828. Receivers among many: 100 x 100 / 300 = 33.3 s, giving about
// 27361 ms.
TEST(RtcpInterval, FollowsTheRfcComputation) {
    const struct {
        const char* what;
        tsk_size_t members, senders;
        bool we_sent, initial;
        double avg_size, random01, expected_ms;
    } cases[] = {
        // 64 kb/s session: 400 B/s of RTCP.
        {"two members: the minimum", 2, 0, false, false, 100, 0.5, 5000 / 1.21828},
        {"initial: half the minimum", 2, 0, false, true, 100, 0.5, 2500 / 1.21828},
        {"randomised low end", 2, 0, false, false, 100, 0.0, 2500 / 1.21828},
        {"randomised high end", 2, 0, false, false, 100, 1.0, 7500 / 1.21828},
        // 100 receivers and one sender: receivers share 3/4 of the bandwidth, senders 1/4.
        {"receiver among many", 101, 1, false, false, 100, 0.5, 100.0 * 100 / 300 * 1000 / 1.21828},
        {"sender among many: 1 s computed, the minimum wins", 101, 1, true, false, 100, 0.5, 5000 / 1.21828},
        {"sender among very many", 1001, 1, true, false, 600, 0.5, 600.0 * 1 / 100 * 1000 / 1.21828},
        // More than a quarter are senders: everyone shares the whole bandwidth.
        {"many senders", 40, 20, true, false, 200, 0.5, 200.0 * 40 / 400 * 1000 / 1.21828},
    };
    for (const auto& c : cases) {
        // The tolerance leaves room for rounding, not for another divisor: with e - 3/2 in full
        // precision instead of 1.21828, the 27361 ms case would move by about 0.04 ms.
        EXPECT_NEAR(c.expected_ms,
                    trtp_rtcp_interval_ms(c.members, c.senders, 400, c.we_sent, c.avg_size, c.initial, 5000,
                                          c.random01),
                    0.01)
            << c.what;
    }
}

TEST_F(RtcpSessionTest, ReceivedCompoundReachesTheCallbackAndFeedsReports) {
    // Makes the peer a source with counted packets (the first opens probation, two count), so that
    // our report has a block about it to carry the SR's time.
    peer_sends_rtp({1, 2, 3});
    Obj<trtp_rtcp_compound_t> compound(trtp_rtcp_compound_create());
    Obj<trtp_rtcp_report_sr_t> sr(trtp_rtcp_report_sr_create(kPeerSsrc));
    // The report returns the low half of the first word and the high half of the second: 0x5678
    // and 0x9ABC make 0x56789ABC. Four different halves show up a wrong shift or a swap.
    sr->sender_info.ntp_msw = 0x12345678;
    sr->sender_info.ntp_lsw = 0x9ABC0000;
    Obj<trtp_rtcp_report_sdes_t> sdes(trtp_rtcp_report_sdes_create());
    trtp_rtcp_report_sdes_add_item(sdes.get(), kPeerSsrc, trtp_rtcp_sdes_item_type_cname, "peer", 4);
    trtp_rtcp_compound_add_packet(compound.get(), TRTP_RTCP_PACKET(sr.get()));
    trtp_rtcp_compound_add_packet(compound.get(), TRTP_RTCP_PACKET(sdes.get()));
    ASSERT_EQ(0, peer_sends_rtcp(compound.get()));
    {
        std::lock_guard<std::mutex> lock(received_mutex_);
        ASSERT_EQ(1u, received_.size());
        EXPECT_EQ((std::vector<uint8_t>{trtp_rtcp_packet_type_sr, trtp_rtcp_packet_type_sdes}), received_[0]);
    }

    start(200);
    Obj<trtp_rtcp_compound_t> report = next_compound(3000);
    ASSERT_TRUE(report);
    const trtp_rtcp_rblock_t* block = trtp_rtcp_report_find_block(report->packets[0], kPeerSsrc);
    ASSERT_TRUE(block);
    EXPECT_EQ(0x56789ABCu, block->lsr); // middle 32 bits of the SR's NTP time
    // The delay since the SR is in units of 1/65536 s.
    EXPECT_LT(block->dlsr, 3u * 65536); // under three seconds

    // A BYE from the peer removes it.
    Obj<trtp_rtcp_compound_t> goodbye(trtp_rtcp_compound_create());
    // RFC 3550 has a compound begin with a report, so an empty receiver report goes before the
    // BYE.
    Obj<trtp_rtcp_report_rr_t> rr(trtp_rtcp_report_rr_create(kPeerSsrc));
    Obj<trtp_rtcp_report_bye_t> bye(trtp_rtcp_report_bye_create(kPeerSsrc, "done"));
    trtp_rtcp_compound_add_packet(goodbye.get(), TRTP_RTCP_PACKET(rr.get()));
    trtp_rtcp_compound_add_packet(goodbye.get(), TRTP_RTCP_PACKET(bye.get()));
    EXPECT_EQ(2u, trtp_rtcp_session_get_member_count(session_.get()));
    ASSERT_EQ(0, peer_sends_rtcp(goodbye.get()));
    EXPECT_EQ(1u, trtp_rtcp_session_get_member_count(session_.get()));
    trtp_rtcp_source_stats_t stats;
    // With the source gone, a lookup of its SSRC fails instead of returning old numbers.
    EXPECT_EQ(-1, trtp_rtcp_session_get_source_stats(session_.get(), kPeerSsrc, &stats));
}

TEST_F(RtcpSessionTest, RoundTripFromTheReportAboutOurStream) {
    EXPECT_EQ(-1, trtp_rtcp_session_get_rtt_ms(session_.get()));
    Obj<trtp_rtp_packet_t> packet(trtp_rtp_packet_create(kOurSsrc, 1, 1, 0, tsk_false));
    // One sent packet makes us a sender, so the next report is an SR, whose NTP time the answer
    // has to quote. The size of 12 is a bare header with no payload.
    ASSERT_EQ(0, trtp_rtcp_session_process_rtp_out(session_.get(), packet.get(), 12));
    start(200);
    Obj<trtp_rtcp_compound_t> report = next_compound(3000);
    ASSERT_TRUE(report);
    ASSERT_EQ(trtp_rtcp_packet_type_sr, report->packets[0]->header.type);
    const auto* sr = (const trtp_rtcp_report_sr_t*)report->packets[0];

    // The peer answers at once with a block about our stream.
    Obj<trtp_rtcp_compound_t> answer(trtp_rtcp_compound_create());
    Obj<trtp_rtcp_report_rr_t> rr(trtp_rtcp_report_rr_create(kPeerSsrc));
    // The time quoted is the middle 32 bits of our SR's NTP time; shifting the 32-bit upper word
    // left by 16 drops its high half. The final 0 claims no delay at the peer, so the whole time
    // since the SR counts as round trip.
    const trtp_rtcp_rblock_t ours = {
        kOurSsrc, 0, 0, 1, 0, (sr->sender_info.ntp_msw << 16) | (sr->sender_info.ntp_lsw >> 16), 0};
    trtp_rtcp_report_rr_add_block(rr.get(), &ours);
    trtp_rtcp_compound_add_packet(answer.get(), TRTP_RTCP_PACKET(rr.get()));
    ASSERT_EQ(0, peer_sends_rtcp(answer.get()));
    const int32_t rtt = trtp_rtcp_session_get_rtt_ms(session_.get());
    // Zero is a valid result on the loopback; -1 would mean that no measurement was made.
    EXPECT_GE(rtt, 0);
    EXPECT_LT(rtt, 1000);
}

TEST_F(RtcpSessionTest, MalformedRtcpIsRejectedWithoutReachingTheCallback) {
    // Lengths are in 32-bit words minus one: 5 announces 24 bytes where 8 are given. In the third
    // case the item's two characters end exactly at the 12 announced bytes, with no zero byte to
    // close the list. The last is shorter than the 4-byte header.
    const char* cases[] = {
        "80 c9 00 05 11 22 33 44",             // length beyond the datagram
        "40 c9 00 01 11 22 33 44",             // version 1
        "81 ca 00 02 11 22 33 44 01 02 61 62", // SDES without terminator
        "ff",
    };
    for (const char* text : cases) {
        const auto bytes = hex(text);
        // Bytes that do not parse give -2, while missing arguments, checked after the loop, give
        // -1.
        EXPECT_EQ(-2, trtp_rtcp_session_process_rtcp_in(session_.get(), bytes.data(), bytes.size())) << text;
    }
    EXPECT_EQ(-1, trtp_rtcp_session_process_rtcp_in(session_.get(), nullptr, 8));
    EXPECT_EQ(-1, trtp_rtcp_session_process_rtcp_in(nullptr, "x", 1));
    std::lock_guard<std::mutex> lock(received_mutex_);
    EXPECT_TRUE(received_.empty());
    // The SSRC inside the rejected packets must not have been entered as a member; we alone
    // remain.
    EXPECT_EQ(1u, trtp_rtcp_session_get_member_count(session_.get()));
}

TEST_F(RtcpSessionTest, FeedbackGoesOutAtOnceInACompound) {
    EXPECT_EQ(-1, trtp_rtcp_session_signal_frame_corrupted(session_.get(),
                                                           kPeerSsrc)); // not started: nowhere to send
    start(60000);

    ASSERT_EQ(0, trtp_rtcp_session_signal_frame_corrupted(session_.get(), kPeerSsrc));
    Obj<trtp_rtcp_compound_t> pli = next_compound(1000);
    ASSERT_TRUE(pli);
    // Feedback does not travel alone: the receiver report and the SDES come first, so it sits at
    // index 2 in the checks below.
    ASSERT_EQ(3u, pli->count);
    EXPECT_EQ(trtp_rtcp_packet_type_rr, pli->packets[0]->header.type);
    EXPECT_EQ(trtp_rtcp_packet_type_sdes, pli->packets[1]->header.type);
    ASSERT_EQ(trtp_rtcp_packet_type_psfb, pli->packets[2]->header.type);
    const auto* psfb = (const trtp_rtcp_report_psfb_t*)pli->packets[2];
    EXPECT_EQ(trtp_rtcp_psfb_fmt_pli, psfb->fmt);
    EXPECT_EQ(kOurSsrc, psfb->ssrc_sender);
    EXPECT_EQ(kPeerSsrc, psfb->ssrc_media);

    // One NACK entry names a first packet and a 16-bit mask of those after it, bit 0 being the
    // next one. From 100, packet 101 is bit 0 and 116 is bit 15: 0x8001. Packet 117 would need a
    // second entry.
    const uint16_t lost[] = {100, 101, 116};
    ASSERT_EQ(0, trtp_rtcp_session_signal_pkt_loss(session_.get(), kPeerSsrc, lost, 3));
    Obj<trtp_rtcp_compound_t> nack = next_compound(1000);
    ASSERT_TRUE(nack);
    ASSERT_EQ(trtp_rtcp_packet_type_rtpfb, nack->packets[2]->header.type);
    const auto* rtpfb = (const trtp_rtcp_report_rtpfb_t*)nack->packets[2];
    ASSERT_EQ(1u, rtpfb->nack.count);
    EXPECT_EQ(100, rtpfb->nack.pid[0]);
    EXPECT_EQ(0x8001, rtpfb->nack.blp[0]);

    // Each new request raises the FIR sequence number, from 0, so that the media sender can tell a
    // new request from a repeated one. The target SSRC is checked in the entry, not in the common
    // header.
    for (uint8_t expected_seq = 0; expected_seq < 2; ++expected_seq) {
        ASSERT_EQ(0, trtp_rtcp_session_signal_fir(session_.get(), kPeerSsrc));
        Obj<trtp_rtcp_compound_t> fir = next_compound(1000);
        ASSERT_TRUE(fir);
        const auto* fb = (const trtp_rtcp_report_psfb_t*)fir->packets[2];
        ASSERT_EQ(trtp_rtcp_psfb_fmt_fir, fb->fmt);
        ASSERT_EQ(1u, fb->fir.count);
        EXPECT_EQ(kPeerSsrc, fb->fir.entries[0].ssrc);
        EXPECT_EQ(expected_seq, fb->fir.entries[0].seq_num);
    }
}

TEST_F(RtcpSessionTest, ReplacedDescriptorAndAddressCarryLaterPackets) {
    start(60000);
    EXPECT_EQ(local_fd_, trtp_rtcp_session_get_local_fd(session_.get()));
    sockaddr_storage other_addr{};
    const int other_fd = bound_udp_socket(&other_addr);
    ASSERT_GE(other_fd, 0);
    // Replaced while the session runs; the source port seen by the peer shows which socket the
    // next packet really left from.
    ASSERT_EQ(0, trtp_rtcp_session_set_local_fd(session_.get(), other_fd));
    EXPECT_EQ(other_fd, trtp_rtcp_session_get_local_fd(session_.get()));
    ASSERT_EQ(0, trtp_rtcp_session_signal_frame_corrupted(session_.get(), kPeerSsrc));
    sockaddr_storage from{};
    EXPECT_TRUE(next_compound(1000, &from));
    EXPECT_EQ(port_of(other_addr), port_of(from));

    // The peer moves: later packets follow it.
    sockaddr_storage moved_addr{};
    const int moved_fd = bound_udp_socket(&moved_addr);
    ASSERT_GE(moved_fd, 0);
    ASSERT_EQ(0, trtp_rtcp_session_set_remote_addr(session_.get(), &moved_addr));
    ASSERT_EQ(0, trtp_rtcp_session_signal_frame_corrupted(session_.get(), kPeerSsrc));
    EXPECT_FALSE(receive(moved_fd, 1000).empty());
    // The old address must stay silent, or packets would be going to both places.
    EXPECT_FALSE(next_compound(100));
    // Stopped before other_fd is closed, since the session still holds that descriptor. TearDown
    // closes the two fixture sockets and knows nothing of the ones opened here.
    ASSERT_EQ(0, trtp_rtcp_session_stop(session_.get()));
    close(other_fd);
    close(moved_fd);
    EXPECT_EQ(-1, trtp_rtcp_session_set_remote_addr(session_.get(), nullptr));
    EXPECT_EQ(-1, trtp_rtcp_session_get_local_fd(nullptr));
    EXPECT_EQ(-1, trtp_rtcp_session_set_local_fd(nullptr, 3));
}

TEST_F(RtcpSessionTest, StopSaysGoodbyeOnce) {
    start(60000);
    ASSERT_EQ(0, trtp_rtcp_session_stop(session_.get()));
    Obj<trtp_rtcp_compound_t> bye = next_compound(1000);
    ASSERT_TRUE(bye);
    tsk_size_t index = 0;
    const auto* packet = (const trtp_rtcp_report_bye_t*)trtp_rtcp_compound_find_packet(
        bye.get(), trtp_rtcp_packet_type_bye, &index);
    ASSERT_TRUE(packet);
    EXPECT_EQ(kOurSsrc, packet->ssrcs[0]);
    // A second stop succeeds but has nothing left to end; the silence checked next shows that no
    // second BYE goes out.
    EXPECT_EQ(0, trtp_rtcp_session_stop(session_.get()));
    EXPECT_FALSE(next_compound(200));
    // A stopped session can start again.
    start(200);
    EXPECT_TRUE(next_compound(3000));
}

TEST_F(RtcpSessionTest, SecureSessionSendsSrtcpThePeerCanOpen) {
    uint8_t key[TRTP_SRTP_KEY_SALT_SIZE];
    ASSERT_EQ(0, trtp_srtp_generate_key_salt(key));
    // Both contexts use the same key: the session protects with the outbound one, and the test
    // opens the datagram with the inbound one as the peer would.
    Obj<trtp_srtp_ctx_t> outbound(
        trtp_srtp_ctx_create(trtp_srtp_crypto_type_aes_cm_128_hmac_sha1_80, key, tsk_true));
    Obj<trtp_srtp_ctx_t> inbound(
        trtp_srtp_ctx_create(trtp_srtp_crypto_type_aes_cm_128_hmac_sha1_80, key, tsk_false));
    ASSERT_EQ(0, trtp_rtcp_session_set_srtp(session_.get(), outbound.get()));
    start(60000);
    ASSERT_EQ(0, trtp_rtcp_session_signal_frame_corrupted(session_.get(), kPeerSsrc));
    auto wire = receive(peer_fd_, 1000);
    ASSERT_FALSE(wire.empty());
    // Encrypted: as it came it is no plain PLI compound (the SRTCP trailer breaks the word count).
    Obj<trtp_rtcp_compound_t> raw(trtp_rtcp_compound_deserialize(wire.data(), wire.size()));
    EXPECT_FALSE(raw && raw->count == 3);
    tsk_size_t size = wire.size();
    // Decrypts in place and shortens size to the plain compound, so the parse that follows must
    // use size and not wire.size().
    ASSERT_EQ(0, trtp_srtp_unprotect_rtcp(inbound.get(), wire.data(), &size));
    Obj<trtp_rtcp_compound_t> plain(trtp_rtcp_compound_deserialize(wire.data(), size));
    ASSERT_TRUE(plain);
    ASSERT_EQ(3u, plain->count);
    EXPECT_EQ(trtp_rtcp_packet_type_psfb, plain->packets[2]->header.type);
}

TEST_F(RtcpSessionTest, AFloodOfNewSourcesIsCapped) {
    // Each round offers two new sources, one by RTCP (1 to 300) and one by RTP (1001 to 1300). The
    // ranges do not overlap, so 600 are offered in all.
    for (uint32_t ssrc = 1; ssrc <= 300; ++ssrc) {
        Obj<trtp_rtcp_compound_t> compound(trtp_rtcp_compound_create());
        Obj<trtp_rtcp_report_rr_t> rr(trtp_rtcp_report_rr_create(ssrc));
        trtp_rtcp_compound_add_packet(compound.get(), TRTP_RTCP_PACKET(rr.get()));
        // Reports from sources beyond the cap are still accepted with 0; they just add no member.
        ASSERT_EQ(0, peer_sends_rtcp(compound.get()));
        Obj<trtp_rtp_packet_t> packet(trtp_rtp_packet_create(ssrc + 1000, 1, 1, 0, tsk_false));
        ASSERT_EQ(0, trtp_rtcp_session_process_rtp_in(session_.get(), packet.get(), 12));
    }
    // 256 other sources, plus ourselves.
    EXPECT_EQ(256u + 1, trtp_rtcp_session_get_member_count(session_.get()));
    // Known sources still count.
    trtp_rtcp_source_stats_t stats;
    // 1001 came in the first round, well before the table was full, and must not have been pushed
    // out by later arrivals.
    EXPECT_EQ(0, trtp_rtcp_session_get_source_stats(session_.get(), 1001, &stats));
}

TEST_F(RtcpSessionTest, SendAndReceivePathsRunAlongsideTheReportTimer) {
    // The capture thread accounts sent packets, the receive thread received ones and feedback, while the
    // timer thread reports: the statistics come out whole.
    start(50);
    std::thread sender([this] {
        for (uint16_t i = 0; i < 2000; ++i) {
            Obj<trtp_rtp_packet_t> packet(trtp_rtp_packet_create(kOurSsrc, i, i * 160u, 0, tsk_false));
            trtp_rtcp_session_process_rtp_out(session_.get(), packet.get(), 12);
        }
    });
    std::thread receiver([this] {
        for (uint16_t i = 0; i < 2000; ++i) {
            Obj<trtp_rtp_packet_t> packet(trtp_rtp_packet_create(kPeerSsrc, i, i * 160u, 0, tsk_false));
            trtp_rtcp_session_process_rtp_in(session_.get(), packet.get(), 12);
            // Four times in the run, at 0, 500, 1000 and 1500, feedback is sent from this thread
            // while the timer thread may be sending a report.
            if (i % 500 == 0) trtp_rtcp_session_signal_frame_corrupted(session_.get(), kPeerSsrc);
        }
    });
    // Both threads must be done before the statistics are read, or the exact count below would
    // depend on timing.
    sender.join();
    receiver.join();
    trtp_rtcp_source_stats_t stats{};
    ASSERT_EQ(0, trtp_rtcp_session_get_source_stats(session_.get(), kPeerSsrc, &stats));
    // 2000 packets in order less the one that opens probation. A lost update between the threads
    // would show here as a smaller number.
    EXPECT_EQ(1999u, stats.received);
    EXPECT_EQ(0, stats.cumulative_lost);
    ASSERT_EQ(0, trtp_rtcp_session_stop(session_.get()));
}

TEST_F(RtcpSessionTest, PacketsWithOurOwnSsrcAreNotASource) {
    Obj<trtp_rtp_packet_t> looped(trtp_rtp_packet_create(kOurSsrc, 1, 1, 0, tsk_false));
    // A looped packet is not an error, so the result is 0, but it leaves the member count at 1,
    // ourselves.
    EXPECT_EQ(0, trtp_rtcp_session_process_rtp_in(session_.get(), looped.get(), 12));
    EXPECT_EQ(1u, trtp_rtcp_session_get_member_count(session_.get()));
    EXPECT_EQ(-1, trtp_rtcp_session_process_rtp_in(session_.get(), nullptr, 12));
    EXPECT_EQ(-1, trtp_rtcp_session_process_rtp_out(nullptr, looped.get(), 12));
}

} // namespace
