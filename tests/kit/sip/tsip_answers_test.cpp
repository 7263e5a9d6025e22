// What a running stack answers to requests it cannot or will not serve, seen from a raw socket over UDP and
// over TCP: the status, the reason phrase and the headers of the answer, and that nothing rings.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "kit/sip/tsip.h"
#include "kit/sip/tsip_stack_p.h"
#include "tests/kit/sip/call_test_util.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/peer_process.h"

using namespace sip_test;

namespace {

// One stack listening on 127.0.0.1 over `transport`.
struct answering_stack {
    // The stack gets the address of this log as its user data, and its callback records into it.
    // Members are destroyed in reverse order, so the log, declared first, outlives the stack that
    // writes to it. Keep this order.
    event_log log;
    tsip_ref<tsip_stack_t> stack;
    // The port the stack listens on, 0 until start() has picked one. Peers connect here directly.
    int port = 0;

    // False when the stack could not be created or would not start. Just the exact text "udp"
    // selects a UDP port; any other transport gets a TCP one.
    bool start(const char* transport) {
        const bool udp = strcmp(transport, "udp") == 0;
        port =
            zavrel::test::freeLoopbackPort(udp ? zavrel::test::PortKind::Udp : zavrel::test::PortKind::Tcp);
        // The stack is given a proxy, but nothing in these tests listens on this port: requests
        // reach the stack straight from a raw_peer, and the answers return to that peer.
        const int proxy = zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Both);
        stack.reset(tsip_stack_create(
            &event_log::callback, "sip:127.0.0.1", "bob", "sip:bob@127.0.0.1", TSIP_STACK_SET_USERDATA(&log),
            TSIP_STACK_SET_LOCAL_IP("127.0.0.1"), TSIP_STACK_SET_LOCAL_PORT(port),
            TSIP_STACK_SET_PROXY_CSCF("127.0.0.1", proxy, transport, "ipv4"), TSIP_STACK_SET_NULL()));
        return stack && tsip_stack_start(stack.get()) == 0;
    }
    // This body runs before the members go, so the stack stops while its log still exists. The
    // pointer is null if start() never got as far as a stack. A test may have stopped the stack
    // itself, and then this is a second stop.
    ~answering_stack() {
        if (stack) tsip_stack_stop(stack.get());
    }
};

// A peer on a socket of its own: sends one request and reads the answers that come back.
class raw_peer {
public:
    // The socket is connected for UDP too. That lets send() go without an address, and the kernel
    // then delivers only datagrams that come from the stack's port. A UDP connect succeeds even
    // with no listener; a TCP one needs the stack to be listening.
    raw_peer(bool udp, int stack_port) : udp_(udp) {
        fd_ = zavrel::test::bindLoopback(udp ? SOCK_DGRAM : SOCK_STREAM);
        // Read back because the bound port goes into the request's Via, in place of $port.
        port_ = zavrel::test::boundPort(fd_);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons((uint16_t)stack_port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, (sockaddr*)&to, sizeof to) == 0;
    }
    ~raw_peer() { close(fd_); }
    bool ok() const { return fd_ >= 0 && connected_; }
    int port() const { return port_; }
    // Without MSG_NOSIGNAL, writing to a TCP connection the stack has closed would raise SIGPIPE
    // and end the whole test program. A failed send shows up later as a missing answer.
    void send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    // The first final answer within timeout_ms ("" for none); provisional ones are passed over.
    std::string final_answer(int timeout_ms = 5000) {
        // One deadline covers the whole wait, so a run of provisional answers cannot extend it.
        // The steady clock keeps it unaffected by changes to the system time.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            std::string message = next_message();
            // Everything already received is looked at before polling again, because one TCP read
            // can bring several answers and poll() would not wake for bytes that are already in
            // stream_.
            while (!message.empty()) {
                // A prefix test: "SIP/2.0 180 Ringing" is skipped, while "SIP/2.0 200 OK" is
                // returned. Any message that is not a 1xx answer ends the search.
                if (message.rfind("SIP/2.0 1", 0) != 0) return message;
                message = next_message();
            }
            const int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                                 until - std::chrono::steady_clock::now())
                                 .count();
            // The rest is cut to whole milliseconds, so under 1 ms counts as expired. The check
            // must precede poll(), which would wait without end on a negative timeout.
            if (left <= 0) return "";
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, left) <= 0) return "";
            // Larger than any UDP payload, so a datagram is never cut short here.
            char buf[65536];
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                // On TCP, 0 or an error means no more bytes will come. On UDP it may be an empty
                // datagram or a port-unreachable error reported on the connected socket, so the
                // wait goes on until the deadline.
                if (!udp_) return ""; // closed
                continue;
            }
            if (udp_)
                datagrams_.emplace_back(buf, (size_t)n);
            else
                stream_.append(buf, (size_t)n);
        }
    }

private:
    // One whole message already received, "" when none. Answers carry no body.
    std::string next_message() {
        // A datagram is one message as it stands, whereas the TCP bytes have to be cut at the
        // blank line that ends the headers.
        if (udp_) {
            if (datagrams_.empty()) return "";
            std::string d = std::move(datagrams_.front());
            datagrams_.erase(datagrams_.begin());
            return d;
        }
        const size_t end = stream_.find("\r\n\r\n");
        // An incomplete head stays in stream_ and is completed by later reads.
        if (end == std::string::npos) return "";
        // The 4 takes in the "\r\n\r\n" itself. Content-Length is not read, so a body would be
        // left in the buffer and taken for the start of the next message.
        std::string message = stream_.substr(0, end + 4);
        stream_.erase(0, end + 4);
        return message;
    }

    bool udp_;
    int fd_ = -1, port_ = 0;
    bool connected_ = false;
    // Only one of the two buffers is filled, depending on udp_: whole datagrams here, unsplit TCP
    // bytes in stream_.
    std::vector<std::string> datagrams_;
    std::string stream_;
};

// The value of the answer's header `name` (as the stack writes it), "<none>" when absent.
std::string answer_header(const std::string& answer, const std::string& name) {
    // The line break before the name and the colon after it pin the match to a whole header name:
    // "Allow" does not match "Allow-Events:", and "To" is not found inside another line.
    return answer.find("\r\n" + name + ":") == std::string::npos ? "<none>" : header_line(answer, name);
}

// One row of the table: a request template and what must be in its answer. An empty header list
// means that just the status, the phrase, the To tag and the id are checked.
struct answer_case {
    const char* name;
    // The request: $via, $id (unique Call-ID text) and $transport are filled in.
    std::string request;
    short status;
    const char* phrase_part;                                       // in the reason phrase
    std::vector<std::pair<const char*, const char*>> headers = {}; // header and its exact value
};

// Replaces every occurrence of key. The search resumes behind the inserted value, so a value that
// contains the key is not expanded again. If the key is absent the text comes back unchanged, so a
// row that damages a header this way must quote it exactly as request() writes it.
std::string fill(std::string text, const std::string& key, const std::string& value) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

// The branch carries the id of the row, so each request is a transaction of its own. With a shared
// branch the stack could take a request for a repeat of an earlier one.
const char kVia[] = "Via: SIP/2.0/$transport 127.0.0.1:$port;branch=z9hG4bK$id;rport\r\n";

// Builds a template in which $transport, $port and $id are still open. Each line of extra must end
// in "\r\n"; repeating a header there is how the duplicate rows are made. Content-Length is
// counted before filling, so a body must contain no placeholder.
std::string request(const std::string& line, const std::string& cseq, const std::string& extra,
                    const std::string& body = "") {
    return line + "\r\n" + kVia +
           "From: <sip:alice@127.0.0.1>;tag=a$id\r\nTo: <sip:bob@127.0.0.1>\r\nCall-ID: $id@test\r\nCSeq: " +
           cseq + "\r\nMax-Forwards: 70\r\n" + extra + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// A valid offer of one audio stream, so a refused INVITE that carries it is refused for its
// headers and not for its SDP.
const char kSdp[] = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                    "m=audio 40000 RTP/AVP 0\r\n";

// Every INVITE here must be one the stack refuses, since the table's run ends by checking that no
// call was announced.
std::vector<answer_case> answer_cases() {
    const std::string invite = "INVITE sip:bob@127.0.0.1 SIP/2.0";
    const std::string options = "OPTIONS sip:bob@127.0.0.1 SIP/2.0";
    // Passed in through extra, because request() writes no Content-Type of its own even when there
    // is a body.
    const std::string sdp_type = "Content-Type: application/sdp\r\n";
    // Compact names count as duplicates too: "t:" repeats To. Two Content-Lengths are refused even
    // when equal. Where a damaged header is echoed, the row expects the damaged text itself. In
    // the MESSAGE row "timer" is known, so of "timer, frob, knot" only "frob, knot" is listed as
    // unsupported.
    return {
        {"two Call-IDs", request(invite, "1 INVITE", "Call-ID: other@test\r\n" + sdp_type, kSdp), 400,
         "duplicate Call-ID header"},
        {"two Froms", request(invite, "1 INVITE", "From: <sip:eve@127.0.0.1>;tag=e\r\n" + sdp_type, kSdp),
         400, "duplicate From header"},
        {"two Tos", request(invite, "1 INVITE", "t: <sip:bob@127.0.0.1>\r\n" + sdp_type, kSdp), 400,
         "duplicate To header"},
        {"two CSeqs", request(invite, "1 INVITE", "CSeq: 2 INVITE\r\n" + sdp_type, kSdp), 400,
         "duplicate CSeq header"},
        {"two Max-Forwards", request(invite, "1 INVITE", "Max-Forwards: 69\r\n" + sdp_type, kSdp), 400,
         "duplicate Max-Forwards header"},
        {"two equal Content-Lengths",
         request(invite, "1 INVITE", sdp_type + "Content-Length: " + std::to_string(strlen(kSdp)) + "\r\n",
                 kSdp),
         400, "Content-Length"},
        {"two Content-Lengths that disagree",
         request(invite, "1 INVITE", sdp_type + "Content-Length: 4\r\n", kSdp), 400, "Content-Length"},
        {"damaged From",
         fill(request(invite, "1 INVITE", sdp_type, kSdp), "From: <sip:alice@127.0.0.1>",
              "From: <sip:alice@127.0.0.1"),
         400,
         "From",
         {{"From", "<sip:alice@127.0.0.1;tag=a$id"}}},
        {"damaged To",
         fill(request(options, "1 OPTIONS", ""), "To: <sip:bob@127.0.0.1>", "To: \"open <sip:b>"), 400, "To"},
        {"damaged Call-ID",
         fill(request(options, "1 OPTIONS", ""), "Call-ID: $id@test", "Call-ID: $id @test"),
         400,
         "Call-ID",
         {{"Call-ID", "$id @test"}}},
        {"damaged CSeq", request(options, "one OPTIONS", ""), 400, "CSeq", {{"CSeq", "one OPTIONS"}}},
        {"damaged Via",
         fill(request(options, "1 OPTIONS", ""), "SIP/2.0/$transport 127", "SIP/2.0/$transport/x 127"),
         400,
         "Via",
         {{"Via", "SIP/2.0/$transport/x 127.0.0.1:$port;branch=z9hG4bK$id;rport"}}},
        {"version", request("OPTIONS sip:bob@127.0.0.1 SIP/3.0", "1 OPTIONS", ""), 505, "Version"},
        {"URI scheme", request("OPTIONS http://127.0.0.1/ SIP/2.0", "1 OPTIONS", ""), 416, "Scheme"},
        {"request line of four parts", request(options + " x", "1 OPTIONS", ""), 400, "request line"},
        {"blanks and tabs in the request line",
         request(" OPTIONS \t sip:bob@127.0.0.1  SIP/2.0", "1 OPTIONS", ""),
         200,
         "OK",
         {{"Allow", TSIP_ALLOW_METHODS}}},
        {"unknown method, '?' in the user part",
         request("FROB sip:b?o%3Fb@127.0.0.1 SIP/2.0", "1 FROB", ""),
         501,
         "Not Implemented",
         {{"Allow", TSIP_ALLOW_METHODS}}},
        {"quoted-pair control byte, unknown method",
         fill(request("FROB sip:bob@127.0.0.1 SIP/2.0", "1 FROB", ""), "From: <",
              "From: \"A\\\x01"
              "B\" <"),
         501,
         "Not Implemented",
         {{"Allow", TSIP_ALLOW_METHODS}}},
        {"REGISTER",
         request("REGISTER sip:127.0.0.1 SIP/2.0", "1 REGISTER", ""),
         405,
         "Not Allowed",
         {{"Allow", TSIP_ALLOW_METHODS}}},
        {"OPTIONS", request(options, "1 OPTIONS", ""), 200, "OK", {{"Allow", TSIP_ALLOW_METHODS}}},
        {"unknown Require on OPTIONS",
         request(options, "1 OPTIONS", "Require: frob\r\n"),
         420,
         "Bad Extension",
         {{"Unsupported", "frob"}}},
        {"unknown Require on MESSAGE",
         request("MESSAGE sip:bob@127.0.0.1 SIP/2.0", "1 MESSAGE",
                 "Require: timer, frob, knot\r\nContent-Type: text/plain\r\n", "hi"),
         420,
         "Bad Extension",
         {{"Unsupported", "frob, knot"}}},
        {"unknown Require on INVITE",
         request(invite, "1 INVITE", "Require: frob\r\n" + sdp_type, kSdp),
         420,
         "Bad Extension",
         {{"Unsupported", "frob"}}},
        {"unknown Require on SUBSCRIBE",
         request("SUBSCRIBE sip:bob@127.0.0.1 SIP/2.0", "1 SUBSCRIBE",
                 "Event: presence\r\nRequire: frob\r\n"),
         420,
         "Bad Extension",
         {{"Unsupported", "frob"}}},
        {"INVITE that accepts no SDP",
         request(invite, "1 INVITE", "Accept: text/plain\r\n" + sdp_type, kSdp),
         406,
         "Not Acceptable",
         {{"Accept", "application/sdp"}}},
        {"INVITE with a body we do not read",
         request(invite, "1 INVITE", "Content-Type: text/plain\r\n", "hello"),
         415,
         "Unsupported Media Type",
         {{"Accept", "application/sdp"}}},
    };
}

// One stack serves all rows in turn, so a bad request must also leave it able to answer the next
// one. A failed ASSERT leaves this function and skips the remaining rows.
void run_answer_table(const char* transport) {
    answering_stack ua;
    ASSERT_TRUE(ua.start(transport));
    const bool udp = strcmp(transport, "udp") == 0;
    int n = 0;
    for (const answer_case& c : answer_cases()) {
        // A new socket for each row keeps a late answer to one request from being read as the
        // answer to the next.
        raw_peer peer(udp, ua.port);
        ASSERT_TRUE(peer.ok()) << c.name;
        // For example "r3xudp". The "x" closes the number, so "r1xudp" is not found inside
        // "r11xudp" when the answer is searched for its id.
        const std::string id = "r" + std::to_string(++n) + "x" + transport;
        // Used for the request and for the expected header values alike, so an expected Via or
        // From can name this peer's port and id.
        auto filled = [&](const std::string& text) {
            return fill(
                fill(fill(text, "$transport", udp ? "UDP" : "TCP"), "$port", std::to_string(peer.port())),
                "$id", id);
        };
        peer.send(filled(c.request));
        const std::string answer = peer.final_answer();
        ASSERT_FALSE(answer.empty()) << c.name << ": no answer";
        const std::string status_line = answer.substr(0, answer.find("\r\n"));
        // The blank after the code makes the match exact, and position 0 ties it to the start of
        // the line.
        EXPECT_EQ(0u, status_line.rfind("SIP/2.0 " + std::to_string(c.status) + " ", 0))
            << c.name << ": " << status_line;
        // "SIP/2.0 400 " is 12 characters long, so the search starts at the reason phrase and
        // cannot match the version or the code.
        EXPECT_NE(std::string::npos, status_line.find(c.phrase_part, 12)) << c.name << ": " << status_line;
        // Every final answer outside a dialog sets the To tag of the dialog it would make.
        EXPECT_NE(std::string::npos, answer_header(answer, "To").find("tag=")) << c.name << "\n" << answer;
        EXPECT_NE(std::string::npos, answer.find(id)) << c.name << ": not the request's answer\n" << answer;
        for (const auto& [header, value] : c.headers)
            EXPECT_EQ(filled(value), answer_header(answer, header)) << c.name << "\n" << answer;
    }
    // None of them rang.
    EXPECT_EQ(0u, ua.log.count([](const recorded_event& e) {
        return e.type == tsip_event_invite && e.subtype == tsip_i_newcall;
    }));
}

// The application answers an OPTIONS itself: the answer lists what we handle all the same.
TEST(SipAnswers, AnOptionsTheApplicationAcceptsListsEveryMethod) {
    answering_stack ua;
    // Set before the stack starts, so that no event can arrive without the reaction in place.
    ua.log.set_react([](const tsip_event_t* e) {
        if (e->type != tsip_event_options || e->subtype != tsip_i_options) return;
        // A nonzero result means that no reference was handed over, so there is nothing to answer
        // with or to release.
        if (tsip_ssession_take_ownership(e->ss) != 0) return;
        tsip_api_common_accept(e->ss, TSIP_ACTION_SET_NULL());
        tsk_object_unref(e->ss); // the reference ownership gave us
    });
    ASSERT_TRUE(ua.start("udp"));
    raw_peer peer(true, ua.port);
    ASSERT_TRUE(peer.ok());
    peer.send(
        fill(fill(fill(request("OPTIONS sip:bob@127.0.0.1 SIP/2.0", "1 OPTIONS", ""), "$transport", "UDP"),
                  "$port", std::to_string(peer.port())),
             "$id", "accepted"));
    const std::string answer = peer.final_answer();
    ASSERT_EQ(0u, answer.rfind("SIP/2.0 200 ", 0)) << answer;
    // The accept above passed no Allow header, so this list was added by the stack.
    EXPECT_EQ(TSIP_ALLOW_METHODS, answer_header(answer, "Allow")) << answer;
    // The application heard it (recorded once its reaction, the answer, is done).
    EXPECT_EQ(tsip_event_options, ua.log
                                      .wait_for([](const recorded_event& e) {
                                          return e.type == tsip_event_options && e.subtype == tsip_i_options;
                                      })
                                      .type);
}

// The application took an incoming MESSAGE and let go of it unanswered (a sign-out came first): the stop
// refuses it, so that the sender hears at once, and the request no longer holds the stack.
TEST(SipAnswers, AMessageTakenButNeverAnsweredIsRefusedWhenTheStackStops) {
    answering_stack ua;
    // The reaction takes the session and drops it at once, with neither accept nor reject, which
    // leaves the request open.
    ua.log.set_react([](const tsip_event_t* e) {
        if (e->type != tsip_event_message || e->subtype != tsip_i_message) return;
        if (tsip_ssession_take_ownership(e->ss) == 0) tsk_object_unref(e->ss);
    });
    ASSERT_TRUE(ua.start("udp"));
    raw_peer peer(true, ua.port);
    ASSERT_TRUE(peer.ok());
    peer.send(fill(fill(fill(request("MESSAGE sip:bob@127.0.0.1 SIP/2.0", "1 MESSAGE",
                                     "Content-Type: text/plain\r\n", "hi"),
                             "$transport", "UDP"),
                        "$port", std::to_string(peer.port())),
                   "$id", "untaken"));
    // The event is recorded after the reaction has run, so from here on the session has already
    // been released.
    ua.log.wait_for([](const recorded_event& e) { return e.type == tsip_event_message; });
    // Silence for 300 ms shows that the release alone sends nothing; the refusal below therefore
    // comes from the stop.
    EXPECT_EQ("", peer.final_answer(300));
    tsip_stack_stop(ua.stack.get());
    // The peer's socket outlives the stop, and the kernel keeps the datagram until it is read
    // here.
    const std::string answer = peer.final_answer();
    EXPECT_EQ(0u, answer.rfind("SIP/2.0 480 ", 0)) << answer;
    EXPECT_NE(std::string::npos, answer.find("untaken")) << answer;
}

TEST(SipAnswers, OverUdp) {
    run_answer_table("udp");
}

// The same rows as over UDP, each on a connection of its own, so a request whose length is in
// doubt cannot spoil the framing of the next row.
TEST(SipAnswers, OverTcp) {
    run_answer_table("tcp");
}

} // namespace
