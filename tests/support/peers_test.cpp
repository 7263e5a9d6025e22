// Each integration peer starts from its generated configuration and answers a first request.
#include "tests/support/peers.h"

#include "tests/support/loopback_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zavrel::test;

namespace {

// Port and address are stored in network byte order, as the socket calls expect. With port 0 a
// bind lets the kernel pick a free port, which udpExchange uses for its own end.
sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Sends one datagram (three tries over timeoutMs, generous for a loaded machine) and returns the
// first answer, or empty after timeoutMs.
std::string udpExchange(int port, const std::string& request, int timeoutMs = 10000) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local = loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in to = loopback(port);
    std::string answer;
    // Every try sends the same bytes from the same socket, so a late answer to an earlier try
    // still counts. With the default 10000 ms each try waits up to 3333 ms.
    for (int attempt = 0; attempt < 3 && answer.empty(); ++attempt) {
        sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs / 3) == 1) {
            char buf[4096];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            // A failed or empty receive leaves the answer empty, which sends the loop into its
            // next try.
            if (n > 0) answer.assign(buf, static_cast<size_t>(n));
        }
    }
    close(fd);
    return answer;
}

// Sends the request over one connection and gathers the answer until the text `until` is in it,
// the peer closes, or timeoutMs passes with nothing new; the wait starts afresh after each piece.
// What came so far is returned even without `until`, and a refused connection gives an empty
// string, so callers must check the content.
std::string tcpExchange(int port, const std::string& request, const std::string& until,
                        int timeoutMs = 5000) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = loopback(port);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        send(fd, request.data(), request.size(), 0);
        pollfd p{fd, POLLIN, 0};
        // The whole answer is searched, not just the newest piece, because TCP may split the
        // closing text over two reads.
        while (answer.find(until) == std::string::npos && poll(&p, 1, timeoutMs) == 1) {
            char buf[4096];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            answer.append(buf, static_cast<size_t>(n));
        }
    }
    close(fd);
    return answer;
}

std::string sipOptions(int port, const std::string& ruri) {
    // This port only fills the Via line; udpExchange sends from another one. The rport parameter
    // asks the peer to answer to the port the packet came from, and without it the answer would go
    // to 5999, where nobody listens.
    const int local = 5999;
    return "OPTIONS " + ruri +
           " SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 127.0.0.1:" +
           std::to_string(local) + ";rport;branch=z9hG4bK-zavrel-" + std::to_string(port) +
           "\r\n"
           "Max-Forwards: 70\r\n"
           "From: <sip:probe@127.0.0.1>;tag=1\r\n"
           "To: <" +
           ruri +
           ">\r\n"
           "Call-ID: peers-test-" +
           std::to_string(port) +
           "\r\n"
           "CSeq: 1 OPTIONS\r\n"
           "Content-Length: 0\r\n\r\n";
}

std::unique_ptr<PeerProcess> startOrFail(const PeerOptions& o) {
    std::string error;
    auto peer = PeerProcess::start(o, &error);
    // An ASSERT cannot be used in a function that returns a value, so the failure is only recorded
    // here and the callers stop on the null pointer themselves.
    EXPECT_NE(peer, nullptr) << error;
    return peer;
}

} // namespace

TEST(Peers, CoturnAnswersStunBinding) {
    auto peer = startOrFail(peers::coturn());
    ASSERT_TRUE(peer);
    // Binding request: type 0x0001, length 0, magic cookie, 12-byte transaction id.
    std::string req("\x00\x01\x00\x00\x21\x12\xA4\x42zavreltest01", 20);
    std::string answer = udpExchange(peer->port(), req);
    // A STUN header is 2 + 2 + 4 + 12 = 20 bytes. The test must stop on a shorter answer, since
    // substr throws when its start lies past the end.
    ASSERT_GE(answer.size(), 20u) << peer->output();
    EXPECT_EQ(answer.substr(0, 2), std::string("\x01\x01", 2)); // binding success
    // The server copies the transaction id from the request, so these 12 bytes tie the answer to
    // this request.
    EXPECT_EQ(answer.substr(8, 12), "zavreltest01");
}

TEST(Peers, KamailioAnswersOptions) {
    auto peer = startOrFail(peers::kamailio());
    ASSERT_TRUE(peer);
    std::string answer =
        udpExchange(peer->port(), sipOptions(peer->port(), "sip:127.0.0.1:" + std::to_string(peer->port())));
    // rfind from position 0 can match only at the very start, so 0 means the answer begins with
    // this text. The reason phrase shows that the generated configuration's own OPTIONS route
    // replied.
    EXPECT_EQ(answer.rfind("SIP/2.0 200 Keepalive", 0), 0u) << answer << peer->output();
}

TEST(Peers, BaresipAnswersOptions) {
    auto peer = startOrFail(peers::baresip());
    ASSERT_TRUE(peer);
    // The user part is the default account name of peers::baresip; the two must agree.
    std::string answer = udpExchange(
        peer->port(), sipOptions(peer->port(), "sip:bob@127.0.0.1:" + std::to_string(peer->port())));
    EXPECT_EQ(answer.rfind("SIP/2.0 200", 0), 0u) << answer << peer->output();
}

TEST(Peers, SippUasAnswersInvite) {
    auto peer = startOrFail(peers::sipp("uas"));
    ASSERT_TRUE(peer);
    const std::string port = std::to_string(peer->port());
    std::string invite = "INVITE sip:service@127.0.0.1:" + port +
                         " SIP/2.0\r\n"
                         "Via: SIP/2.0/UDP 127.0.0.1:5998;rport;branch=z9hG4bK-zavrel-inv\r\n"
                         "Max-Forwards: 70\r\nFrom: <sip:probe@127.0.0.1>;tag=2\r\n"
                         "To: <sip:service@127.0.0.1>\r\nCall-ID: peers-test-invite\r\nCSeq: 1 INVITE\r\n"
                         "Contact: <sip:probe@127.0.0.1:5998>\r\nContent-Length: 0\r\n\r\n";
    // Started means listening: the port is SIPp's already, and the first request is answered.
    const int taken = bindLoopback(SOCK_DGRAM, peer->port());
    // Checked before the exchange, because udpExchange's repeated sends would hide a peer that
    // begins to listen a little late.
    EXPECT_LT(taken, 0) << "the port was still free when the start returned";
    // The test goes on after a failed EXPECT, so a port that was bound by mistake must be given
    // back to SIPp.
    if (taken >= 0) close(taken);
    // Only the first datagram is returned, here the 180 that the built-in uas sends ahead of its
    // 200. No ACK follows, so the call is never completed.
    const std::string answer = udpExchange(peer->port(), invite);
    EXPECT_EQ(answer.rfind("SIP/2.0 180", 0), 0u) << answer << peer->output();
}

TEST(Peers, ProsodyOpensAStreamAndRegistersUsers) {
    auto peer = startOrFail(peers::prosody());
    ASSERT_TRUE(peer);
    std::string error;
    // Comes after the start because the account is written into the data folder of a running peer.
    EXPECT_TRUE(peers::prosodyAddUser(*peer, "alice", "secret", &error)) << error;
    std::string answer = tcpExchange(peer->port(),
                                     "<?xml version='1.0'?><stream:stream to='localhost' version='1.0' "
                                     "xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>",
                                     "</stream:features>");
    EXPECT_NE(answer.find("<stream:stream"), std::string::npos) << answer;
    // PLAIN must be offered on this unencrypted stream, or clients of this configuration could not
    // log in with a password.
    EXPECT_NE(answer.find("PLAIN"), std::string::npos) << answer;
}
