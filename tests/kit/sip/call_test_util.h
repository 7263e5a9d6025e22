// A user agent of tests that place and answer calls with one of our stacks.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <set>

#include "kit/sip/tsip.h"
#include "kit/sip/tsip_stack_p.h"
#include "tests/kit/sip/sip_test_util.h"
#include "tests/support/peers.h"

namespace sip_test {

struct call_agent {
    event_log log;
    tsip_ref<tsip_stack_t> stack;
    tsip_ref<tsip_ssession_t> reg;
    int port = 0;
    std::string domain;
    // Set by a test while the stack's threads run (a raw peer's request reaches them unseen by TSan).
    std::atomic<bool> auto_answer{false}; // accept every incoming call
    std::atomic<short> reject_code{0};    // refuse every incoming call with this code
    std::mutex mutex;
    std::vector<tsip_ref<tsip_ssession_t>> calls_in; // incoming calls, taken
    std::set<const void*> seen_;
    // Set before start: the stack's clock (null: the kit's timers).
    std::shared_ptr<tsip_timers> clock;
    // Applied to every call session, placed or taken (before the answer).
    std::function<void(tsip_ssession_t*)> configure;

    bool start(const char* user, int local_port, const char* proxy_ip, int proxy_port,
               const char* compartment = nullptr, const char* transport = "udp") {
        port = local_port;
        domain = std::string(proxy_ip) + ":" + std::to_string(proxy_port);
        compartment_ = compartment ? compartment : "";
        const std::string impu = std::string("sip:") + user + "@" + domain;
        stack.reset(tsip_stack_create(
            &event_log::callback, ("sip:" + domain).c_str(), user, impu.c_str(),
            TSIP_STACK_SET_USERDATA(&log), TSIP_STACK_SET_PASSWORD("secret"),
            TSIP_STACK_SET_LOCAL_IP("127.0.0.1"), TSIP_STACK_SET_LOCAL_PORT(local_port),
            TSIP_STACK_SET_PROXY_CSCF(proxy_ip, proxy_port, transport, "ipv4"), TSIP_STACK_SET_NULL()));
        log.set_react([this](const tsip_event_t* e) { react(e); });
        if (stack && clock) stack->clock = clock;
        return stack && tsip_stack_start(stack.get()) == 0;
    }

    bool register_now() {
        reg.reset(
            tsip_ssession_create(stack.get(), TSIP_SSESSION_SET_EXPIRES(300), TSIP_SSESSION_SET_NULL()));
        return tsip_api_register_send_register(reg.get(), TSIP_ACTION_SET_NULL()) == 0 &&
               log.wait_for([](const recorded_event& e) {
                      return e.type == tsip_event_dialog && (e.code == 901 || e.code == 903);
                  }).code == 901;
    }

    void stop() {
        if (stack) tsip_stack_stop(stack.get());
        std::lock_guard<std::mutex> lock(mutex);
        calls_in.clear();
    }

    tsip_ref<tsip_ssession_t> call(const std::string& to, unsigned media = tsip_media_audio) {
        tsip_ref<tsip_ssession_t> ss(tsip_ssession_create(stack.get(), TSIP_SSESSION_SET_TO_STR(to.c_str()),
                                                          TSIP_SSESSION_SET_NULL()));
        if (!ss) return ss;
        if (configure) configure(ss.get());
        if (!compartment_.empty())
            tsip_ssession_set(ss.get(), TSIP_SSESSION_SET_SIGCOMP_COMPARTMENT(compartment_.c_str()),
                              TSIP_SSESSION_SET_NULL());
        if (tsip_api_invite_send_invite(ss.get(), media, TSIP_ACTION_SET_NULL()) != 0) ss.reset();
        return ss;
    }

    tsip_ref<tsip_ssession_t> incoming() {
        log.wait_for([this](const recorded_event& e) {
            std::lock_guard<std::mutex> lock(mutex);
            return e.type == tsip_event_invite && e.subtype == tsip_i_newcall && !calls_in.empty();
        });
        std::lock_guard<std::mutex> lock(mutex);
        return calls_in.empty() ? tsip_ref<tsip_ssession_t>() : calls_in.back();
    }

    bool wait_subtype(int subtype, int timeout_ms = 10000) {
        return log.wait_for(
                      [&](const recorded_event& e) {
                          return e.type == tsip_event_invite && e.subtype == subtype;
                      },
                      timeout_ms)
                   .code != -1;
    }

    bool seen(const void* p) {
        std::lock_guard<std::mutex> lock(mutex);
        return seen_.count(p) != 0;
    }
    void mark_seen(const void* p) {
        std::lock_guard<std::mutex> lock(mutex);
        seen_.insert(p);
    }

private:
    void react(const tsip_event_t* e) {
        if (e->type != tsip_event_invite || e->subtype != tsip_i_newcall) return;
        if (tsip_ssession_take_ownership(e->ss) != 0) return;
        tsip_ref<tsip_ssession_t> ss;
        ss.reset(e->ss); // the reference that take_ownership gave
        if (configure) configure(ss.get());
        if (!compartment_.empty())
            tsip_ssession_set(ss.get(), TSIP_SSESSION_SET_SIGCOMP_COMPARTMENT(compartment_.c_str()),
                              TSIP_SSESSION_SET_NULL());
        {
            std::lock_guard<std::mutex> lock(mutex);
            calls_in.push_back(ss);
        }
        if (const short code = reject_code)
            tsip_api_common_reject(ss.get(), TSIP_ACTION_SET_RESP_LINE(code, "Busy Here"),
                                   TSIP_ACTION_SET_NULL());
        else if (auto_answer)
            tsip_api_common_accept(ss.get(), TSIP_ACTION_SET_NULL());
    }
    std::string compartment_;
};

// Starts a and b on free ports, each the other's outbound proxy.
inline bool start_pair(call_agent& a, call_agent& b, const char* compartment = nullptr) {
    const int pa = zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Udp);
    int pb = zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Udp);
    while (pb == pa)
        pb = zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Udp);
    return a.start("alice", pa, "127.0.0.1", pb, compartment) &&
           b.start("bob", pb, "127.0.0.1", pa, compartment);
}

// After start_pair: a call from a to b that b answers, acknowledged on both sides; null otherwise.
inline tsip_ref<tsip_ssession_t> connected_call(call_agent& a, call_agent& b) {
    b.auto_answer = true;
    tsip_ref<tsip_ssession_t> call = a.call("sip:bob@127.0.0.1");
    if (call && (a.log.wait_for(tsip_event_dialog, 901).code != 901 ||
                 b.log.wait_for(tsip_event_dialog, 901).code != 901))
        call.reset();
    return call;
}

// Dialogs that the stack still holds (calls not ended).
inline size_t dialog_count(tsip_stack_t* stack) {
    std::lock_guard<std::mutex> lock(stack->dialogs_mutex);
    return stack->dialogs.size();
}

inline std::string header_param(const tsip_header_Via_t* via, const char* name) {
    if (!via) return "<none>";
    const std::string* v = tsip_params_get(via->params, name);
    return v ? *v : "<none>";
}

// An INVITE from a raw socket on from_port to the stack on to_port.
inline std::string raw_invite(const char* ip, int to_port, int from_port, const std::string& sdp) {
    static std::atomic<int> counter{0};
    const std::string branch = "z9hG4bKraw" + std::to_string(getpid()) + "x" + std::to_string(++counter);
    return "INVITE sip:bob@" + std::string(ip) + ":" + std::to_string(to_port) + " SIP/2.0\r\n" +
           "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(from_port) + ";branch=" + branch + "\r\n" +
           "From: <sip:raw@127.0.0.1>;tag=raw1\r\nTo: <sip:bob@127.0.0.1>\r\nCall-ID: raw-" + branch +
           "\r\nCSeq: 1 INVITE\r\nMax-Forwards: 70\r\nContact: <sip:raw@127.0.0.1:" +
           std::to_string(from_port) +
           ">\r\nContent-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
           "\r\n\r\n" + sdp;
}

// A UDP socket on loopback that plays a peer by hand.
class raw_udp_peer {
public:
    raw_udp_peer() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(fd_, (sockaddr*)&a, sizeof a);
        getsockname(fd_, (sockaddr*)&a, &len);
        port_ = ntohs(a.sin_port);
    }
    ~raw_udp_peer() { close(fd_); }
    raw_udp_peer(const raw_udp_peer&) = delete;
    raw_udp_peer& operator=(const raw_udp_peer&) = delete;
    int port() const { return port_; }
    void send(const std::string& bytes, int to_port) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons((uint16_t)to_port);
        sendto(fd_, bytes.data(), bytes.size(), 0, (sockaddr*)&to, sizeof to);
    }
    // The next datagram within timeout_ms, "" for none.
    std::string next(int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return "";
        char buf[8192];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, (sockaddr*)&from, &len);
        last_from_port_ = ntohs(from.sin_port);
        return n > 0 ? std::string(buf, (size_t)n) : "";
    }
    // The port the last datagram came from.
    int last_from_port() const { return last_from_port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    int last_from_port_ = 0;
};

// The value of a header line in a message text ("" when absent).
inline std::string header_line(const std::string& msg, const std::string& name) {
    size_t at = msg.find("\r\n" + name + ":");
    if (at == std::string::npos) return "";
    at += name.size() + 3;
    while (at < msg.size() && msg[at] == ' ')
        ++at;
    return msg.substr(at, msg.find("\r\n", at) - at);
}

// Sends the bytes made for a new UDP socket's port to 127.0.0.1:to_port and returns the first final status
// code received within seconds (-1 for none). The port must be free (the test's stack is elsewhere).
inline int send_and_wait_status(const std::function<std::string(int from_port)>& make, int to_port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = 0;
    socklen_t len = sizeof local;
    if (bind(fd, (sockaddr*)&local, sizeof local) != 0 || getsockname(fd, (sockaddr*)&local, &len) != 0) {
        close(fd);
        return -1;
    }
    const std::string bytes = make(ntohs(local.sin_port));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons((uint16_t)to_port);
    sendto(fd, bytes.data(), bytes.size(), 0, (sockaddr*)&to, sizeof to);
    int status = -1;
    for (int i = 0; i < 50 && status < 0; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf - 1, 0);
        if (n < 12) continue;
        int code = atoi(std::string(buf + 8, 4).c_str());
        if (code >= 200) status = code;
    }
    close(fd);
    return status;
}

inline bool baresip_dial(int ctrl_port, const std::string& uri) {
    return zavrel::test::peers::baresipCommand(ctrl_port, "dial", uri);
}

} // namespace sip_test
