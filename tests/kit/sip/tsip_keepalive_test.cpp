// The registration's keep-alive and its transport-error reports, on a clock the test moves (a raw UDP
// socket plays the registrar).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <openssl/ssl.h>

#include "kit/sip/tsip.h"
#include "kit/sip/tsip_stack_p.h"
#include "tests/kit/net/tls_test_certs.h"
#include "tests/kit/sip/call_test_util.h"
#include "tests/kit/sip/manual_timers.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/peer_process.h"
#include "tests/support/test_home.h"

using namespace sip_test;

namespace tsip_keepalive_test {

// A registrar on a raw UDP socket: answers each REGISTER with 200 and records every datagram.
class raw_registrar {
public:
    int port() const { return peer_.port(); }

    // The next datagram within timeout_ms ("" when none); a REGISTER is answered with 200 first.
    std::string next(int timeout_ms = 5000) {
        std::string d = peer_.next(timeout_ms);
        if (d.rfind("REGISTER", 0) == 0) answer(d);
        return d;
    }
    // Answers a REGISTER received earlier with 200.
    void answer(const std::string& d) {
        std::string ok = "SIP/2.0 200 OK\r\n";
        for (const char* h : {"Via", "From", "To", "Call-ID", "CSeq", "Contact"}) {
            const std::string value = header_line(d, h);
            if (value.empty()) continue;
            ok += std::string(h) + ": " + value;
            if (std::string(h) == "To") ok += ";tag=reg1";
            if (std::string(h) == "Contact") ok += ";expires=3600";
            ok += "\r\n";
        }
        ok += "Content-Length: 0\r\n\r\n";
        peer_.send(ok, peer_.last_from_port());
    }
    // True when nothing arrives within timeout_ms.
    bool silent(int timeout_ms = 300) { return next(timeout_ms).empty(); }
    // The next datagram, left unanswered.
    std::string ignore_next(int timeout_ms = 5000) { return peer_.next(timeout_ms); }

private:
    raw_udp_peer peer_;
};

// Waits (bounded) until the log holds at least n events that match; returns the count then.
size_t wait_count(event_log& log, const std::function<bool(const recorded_event&)>& match, size_t n,
                  int timeout_ms = 5000) {
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        if (log.count(match) >= n) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return log.count(match);
}

bool is_dialog_event(const recorded_event& e, short code) {
    return e.type == tsip_event_dialog && e.code == code;
}

// A stack on a clock the test moves that registers with the proxy on 127.0.0.1:proxy_port.
struct clocked_registration {
    event_log log;
    std::shared_ptr<manual_timers> clock = std::make_shared<manual_timers>();
    tsip_ref<tsip_stack_t> stack;
    tsip_ref<tsip_ssession_t> reg;

    // ca: the certificate a TLS registrar is trusted by.
    bool start(int proxy_port, const char* transport, const std::string& ca = "") {
        const int port = zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Both);
        stack.reset(tsip_stack_create(&event_log::callback, "sip:127.0.0.1", "alice", "sip:alice@127.0.0.1",
                                      TSIP_STACK_SET_USERDATA(&log), TSIP_STACK_SET_LOCAL_IP("127.0.0.1"),
                                      TSIP_STACK_SET_LOCAL_PORT(port),
                                      TSIP_STACK_SET_PROXY_CSCF("127.0.0.1", proxy_port, transport, "ipv4"),
                                      TSIP_STACK_SET_TLS_CERTS(ca.c_str(), "", ""), TSIP_STACK_SET_NULL()));
        if (!stack) return false;
        stack->clock = clock;
        if (tsip_stack_start(stack.get()) != 0) return false;
        reg.reset(
            tsip_ssession_create(stack.get(), TSIP_SSESSION_SET_EXPIRES(3600), TSIP_SSESSION_SET_NULL()));
        return tsip_api_register_send_register(reg.get(), TSIP_ACTION_SET_NULL()) == 0;
    }
    // Stopped while the log still takes its events (the log's sessions may hold the last references).
    ~clocked_registration() {
        if (stack) tsip_stack_stop(stack.get());
    }
};

struct registered_stack : clocked_registration {
    raw_registrar* registrar = nullptr;

    bool start(raw_registrar& r) {
        registrar = &r;
        return clocked_registration::start(r.port(), "udp");
    }
    bool connected() { return log.wait_for(tsip_event_dialog, 901).code == 901; }
    void config(const char* name, const char* value) {
        tsip_api_common_config(reg.get(), TSIP_ACTION_SET_HEADER(name, value), TSIP_ACTION_SET_NULL());
    }
    ~registered_stack() {
        if (!stack) return;
        // The stop unregisters: the registrar answers it.
        std::thread answer([this] {
            for (int i = 0; i < 100; ++i) { // keep-alives may come first
                const std::string d = registrar->next(3000);
                if (d.empty() || d.rfind("REGISTER", 0) == 0) break;
            }
        });
        tsip_stack_stop(stack.get());
        answer.join();
    }
};

TEST(Keepalive, RegisteredOverUdpPingsTheProxyEveryInterval) {
    raw_registrar registrar;
    registered_stack ua;
    ASSERT_TRUE(ua.start(registrar));
    // Nothing before the 2xx.
    ASSERT_EQ(0u, registrar.next().rfind("REGISTER", 0));
    ASSERT_TRUE(ua.connected());
    ua.clock->advance(29999);
    EXPECT_TRUE(registrar.silent());
    for (int i = 0; i < 3; ++i) {
        ua.clock->advance(i == 0 ? 1 : 30000);
        EXPECT_EQ("\r\n\r\n", registrar.next()) << i;
    }
}

// Whoever hears of the registration finds its refresh set: with every timer of the stack set late, a
// clock moved on at once to the refresh (3600 s granted, refreshed 32 s early) brings the next REGISTER.
TEST(Keepalive, TheRegistrationIsAnnouncedOnlyOnceItsRefreshIsSet) {
    raw_registrar registrar;
    registered_stack ua;
    ua.clock->schedule_delay_ms = 100;
    ASSERT_TRUE(ua.start(registrar));
    ASSERT_EQ(0u, registrar.next().rfind("REGISTER", 0));
    const auto registered = ua.log.wait_for([](const recorded_event& e) {
        return e.type == tsip_event_register && e.subtype == tsip_ao_register;
    });
    ASSERT_EQ(200, registered.code);
    ua.clock->schedule_delay_ms = 0;
    ua.clock->advance((3600 - 32) * 1000);
    std::string d = "\r\n\r\n";
    while (d == "\r\n\r\n") // the keep-alives of the hour come first
        d = registrar.next();
    EXPECT_EQ(0u, d.rfind("REGISTER", 0)) << d;
}

TEST(Keepalive, ConfigurationChangesTheIntervalAndRegistersAtOnce) {
    raw_registrar registrar;
    registered_stack ua;
    ASSERT_TRUE(ua.start(registrar));
    registrar.next();
    ASSERT_TRUE(ua.connected());

    ua.config("keepalivesinterval", "0"); // stopped
    ua.clock->advance(60000);
    EXPECT_TRUE(registrar.silent());

    ua.config("KeepAlivesInterval", "15");
    ua.clock->advance(15000);
    EXPECT_EQ("\r\n\r\n", registrar.next());

    ua.config("registerimmediately", "30");
    EXPECT_EQ(0u, registrar.next().rfind("REGISTER", 0));
    ASSERT_EQ(2u, wait_count(
                      ua.log, [](const recorded_event& e) { return is_dialog_event(e, 901); }, 2));
    ua.clock->advance(29999);
    EXPECT_TRUE(registrar.silent());
    ua.clock->advance(1);
    EXPECT_EQ("\r\n\r\n", registrar.next());
}

// A new push token asks for a REGISTER while a refresh is still unanswered: that refresh was built
// without the token, so another goes out once it is answered (and none before).
TEST(Keepalive, ARegisterAskedForWhileOneIsOnItsWayGoesOutOnceThatOneIsAnswered) {
    raw_registrar registrar;
    registered_stack ua;
    ASSERT_TRUE(ua.start(registrar));
    registrar.next();
    ASSERT_TRUE(ua.connected());

    ua.config("registerimmediately", "30");
    const std::string refresh = registrar.ignore_next();
    ASSERT_EQ(0u, refresh.rfind("REGISTER", 0)) << refresh;
    ua.config("registerimmediately", "30");
    EXPECT_TRUE(registrar.silent());
    registrar.answer(refresh);
    const std::string again = registrar.next();
    ASSERT_EQ(0u, again.rfind("REGISTER", 0)) << again;
    EXPECT_NE(header_line(again, "CSeq"), header_line(refresh, "CSeq"));
    ASSERT_EQ(3u, wait_count(
                      ua.log, [](const recorded_event& e) { return is_dialog_event(e, 901); }, 3));
    EXPECT_TRUE(registrar.silent()) << "one more, not one per request";
}

TEST(Keepalive, TransportErrorsAreReportedWithABackOff) {
    raw_registrar registrar;
    registered_stack ua;
    ASSERT_TRUE(ua.start(registrar));
    registrar.next();
    ASSERT_TRUE(ua.connected());
    std::shared_ptr<tsip_dialog> reg;
    {
        std::lock_guard<std::mutex> lock(ua.stack->dialogs_mutex);
        for (auto& [key, d] : ua.stack->dialogs)
            if (d->type() == tsip_dialog_register) reg = d;
    }
    ASSERT_TRUE(reg);
    auto is_report = [](const recorded_event& e) { return is_dialog_event(e, 702); };
    auto reports = [&] { return ua.log.count(is_report); };
    auto wait_reports = [&](size_t n) { return wait_count(ua.log, is_report, n, 2000); };
    // A server refusing every connection: an error after each report. Reports come at 0, 1, 3, 7, 15 ... s.
    reg->on_transport_error();
    EXPECT_EQ(1u, wait_reports(1));
    const uint64_t expected_at[] = {1000, 3000, 7000, 15000, 31000, 63000, 123000, 183000};
    uint64_t now = 0;
    size_t n = 1;
    for (uint64_t at : expected_at) {
        reg->on_transport_error();
        reg->on_transport_error(); // errors inside one window make one report
        ua.clock->advance(at - 1 - now);
        EXPECT_EQ(n, reports()) << at;
        ua.clock->advance(1);
        now = at;
        ++n;
        EXPECT_EQ(n, wait_reports(n)) << at;
    }
}

// A registrar on a raw TCP listener: takes one connection and answers each REGISTER with 200.
class raw_tcp_registrar {
public:
    // With a certificate and its key, the registrar speaks TLS.
    explicit raw_tcp_registrar(const kitnet_test::TestCert* tls = nullptr) {
        listen_fd_ = zavrel::test::bindLoopback(SOCK_STREAM);
        port_ = zavrel::test::boundPort(listen_fd_);
        listen(listen_fd_, 1);
        if (tls) {
            ctx_ = SSL_CTX_new(TLS_server_method());
            SSL_CTX_use_certificate_file(ctx_, tls->cert.c_str(), SSL_FILETYPE_PEM);
            SSL_CTX_use_PrivateKey_file(ctx_, tls->key.c_str(), SSL_FILETYPE_PEM);
        }
    }
    ~raw_tcp_registrar() {
        drop();
        if (listen_fd_ >= 0) close(listen_fd_);
        if (ctx_) SSL_CTX_free(ctx_);
    }
    int port() const { return port_; }
    // The server goes away: its connection reset (no orderly close) and its port refusing connections.
    void vanish() {
        if (fd_ >= 0) {
            linger reset{1, 0};
            setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        drop();
        close(listen_fd_);
        listen_fd_ = -1;
    }
    // The registrar closes our connection in order (close_notify and FIN) and keeps listening.
    void hang_up() {
        if (ssl_) SSL_shutdown(ssl_);
        drop();
    }
    int connections() const { return accepted_; }
    // The bytes that arrive within timeout_ms ("" for none); REGISTERs among them are answered with 200.
    std::string next(int timeout_ms = 5000) {
        std::string d = receive(timeout_ms);
        answer(d);
        return d;
    }
    // The same without answering.
    std::string receive(int timeout_ms = 5000) {
        if (fd_ < 0) {
            pollfd p{listen_fd_, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) <= 0) return "";
            fd_ = accept(listen_fd_, nullptr, nullptr);
            ++accepted_;
            if (ctx_ && fd_ >= 0) {
                ssl_ = SSL_new(ctx_);
                SSL_set_fd(ssl_, fd_);
                if (SSL_accept(ssl_) != 1) drop();
            }
            if (fd_ < 0) return "";
        }
        if (!(ssl_ && SSL_pending(ssl_))) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) <= 0) return "";
        }
        char buf[8192];
        const ssize_t n = ssl_ ? SSL_read(ssl_, buf, sizeof buf) : recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return "";
        return std::string(buf, (size_t)n);
    }
    // True when the peer closed the connection within timeout_ms (nothing else arriving first).
    bool closed_by_peer(int timeout_ms) {
        if (fd_ < 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return false;
        char c;
        return recv(fd_, &c, 1, 0) == 0;
    }
    // Bytes to the connection taken.
    void write(const std::string& bytes) {
        if (ssl_)
            SSL_write(ssl_, bytes.data(), (int)bytes.size());
        else if (fd_ >= 0)
            send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // A 200 to a REGISTER among the bytes d.
    void answer(const std::string& d) {
        if (d.rfind("REGISTER", 0) == 0) {
            std::string ok = "SIP/2.0 200 OK\r\n";
            for (const char* h : {"Via", "From", "To", "Call-ID", "CSeq", "Contact"}) {
                const std::string value = header_line(d, h);
                if (value.empty()) continue;
                ok += std::string(h) + ": " + value + (std::string(h) == "To" ? ";tag=reg1" : "") +
                      (std::string(h) == "Contact" ? ";expires=3600" : "") + "\r\n";
            }
            ok += "Content-Length: 0\r\n\r\n";
            if (ssl_)
                SSL_write(ssl_, ok.data(), (int)ok.size());
            else
                send(fd_, ok.data(), ok.size(), MSG_NOSIGNAL);
        }
    }

private:
    void drop() {
        if (ssl_) SSL_free(ssl_);
        ssl_ = nullptr;
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    int listen_fd_ = -1, fd_ = -1, port_ = 0, accepted_ = 0;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
};

TEST(Keepalive, NeverSentOverTcp) {
    raw_tcp_registrar registrar;
    clocked_registration ua;
    ASSERT_TRUE(ua.start(registrar.port(), "tcp"));
    auto& log = ua.log;
    auto& clock = ua.clock;
    auto& stack = ua.stack;
    ASSERT_EQ(0u, registrar.next().rfind("REGISTER", 0));
    ASSERT_EQ(901, log.wait_for(tsip_event_dialog, 901).code);
    // Three keep-alive intervals of a datagram transport pass without a byte on the stream.
    for (int i = 0; i < 3; ++i) {
        clock->advance(30000);
        EXPECT_EQ("", registrar.next(300)) << i;
    }
    // The stop unregisters over the same connection.
    std::thread answer([&] {
        for (int i = 0; i < 10; ++i)
            if (registrar.next(3000).rfind("REGISTER", 0) == 0) break;
    });
    tsip_stack_stop(stack.get());
    answer.join();
}

// The registrar over TCP goes away while we are registered (its connection reset, its port closed): the
// refresh cannot go out, and the registration reports it once as a transport error so that the
// application registers again.
TEST(Keepalive, ARegistrationWhoseTcpServerVanishedReportsATransportError) {
    raw_tcp_registrar registrar;
    clocked_registration ua;
    ASSERT_TRUE(ua.start(registrar.port(), "tcp"));
    ASSERT_EQ(0u, registrar.next().rfind("REGISTER", 0));
    ASSERT_EQ(901, ua.log.wait_for(tsip_event_dialog, 901).code);
    auto is_report = [](const recorded_event& e) { return is_dialog_event(e, 702); };
    EXPECT_EQ(0u, ua.log.count(is_report));

    registrar.vanish();
    ua.clock->advance((3600 - 32) * 1000); // the refresh
    ASSERT_EQ(1u, wait_count(ua.log, is_report, 1));
    ASSERT_EQ(903, ua.log.wait_for(tsip_event_dialog, 903).code);
    EXPECT_EQ(1u, ua.log.count(is_report));
    for (const auto& e : ua.log.all())
        if (is_report(e)) {
            EXPECT_EQ("Transport error.", e.phrase);
            EXPECT_EQ(tsip_ssession_get_id(ua.reg.get()), e.session_id);
        }
}

// The registrar closes our connection while we are registered: the loss is reported at once, without
// waiting for the refresh, and we register again over a new connection.
void registers_again_after_the_registrar_closed(bool tls) {
    kitnet_test::TestCert cert;
    if (tls) {
        ASSERT_TRUE(kitnet_test::makeTestCert(zavrel::test::makeTempDir("tls"), "registrar",
                                              "IP:127.0.0.1,DNS:localhost", &cert));
    }
    raw_tcp_registrar registrar(tls ? &cert : nullptr);
    clocked_registration ua;
    // The registrar takes each connection on a thread of its own: a TLS handshake needs both sides at once.
    std::string first;
    std::thread accept_first([&] { first = registrar.next(10000); });
    const bool started = ua.start(registrar.port(), tls ? "tls" : "tcp", tls ? cert.cert : "");
    accept_first.join();
    ASSERT_TRUE(started);
    ASSERT_EQ(0u, first.rfind("REGISTER", 0)) << first;
    ASSERT_EQ(901, ua.log.wait_for(tsip_event_dialog, 901).code);
    auto is_report = [](const recorded_event& e) { return is_dialog_event(e, 702); };
    EXPECT_EQ(0u, ua.log.count(is_report));

    registrar.hang_up();
    // Heard without the clock moving.
    const recorded_event report = ua.log.wait_for(is_report);
    ASSERT_EQ(702, report.code);
    EXPECT_EQ("Transport error.", report.phrase);
    EXPECT_EQ(tsip_ssession_get_id(ua.reg.get()), report.session_id);
    std::string again;
    std::thread accept_again([&] { again = registrar.next(10000); });
    ua.clock->advance(0); // what is due now, no time passing
    accept_again.join();
    EXPECT_EQ(0u, again.rfind("REGISTER", 0)) << again;
    EXPECT_EQ(2, registrar.connections());
    EXPECT_EQ(2u, wait_count(
                      ua.log, [](const recorded_event& e) { return is_dialog_event(e, 901); }, 2));
    EXPECT_EQ(1u, ua.log.count(is_report));
    EXPECT_EQ(0u, ua.log.count([](const recorded_event& e) { return is_dialog_event(e, 903); }));
    // The stop unregisters over the new connection.
    std::thread answer([&] {
        for (int i = 0; i < 10; ++i)
            if (registrar.next(3000).rfind("REGISTER", 0) == 0) break;
    });
    tsip_stack_stop(ua.stack.get());
    answer.join();
}

TEST(Keepalive, ARegistrationWhoseTcpConnectionTheRegistrarClosedRegistersAgain) {
    registers_again_after_the_registrar_closed(false);
}

TEST(Keepalive, ARegistrationWhoseTlsConnectionTheRegistrarClosedRegistersAgain) {
    registers_again_after_the_registrar_closed(true);
}

// Our connection to the proxy ends while our INVITE rings: its answer can no longer come, so the call
// ends at once with a transport error, without the clock moving (timer B never fires here).
enum class connection_end { closed, reset, unreadable, closed_after_the_user_hung_up };

void a_ringing_call_ends_with_a_transport_error(connection_end how) {
    raw_tcp_registrar proxy;
    clocked_registration ua;
    std::string first;
    std::thread accept_first([&] { first = proxy.next(10000); });
    const bool started = ua.start(proxy.port(), "tcp");
    accept_first.join();
    ASSERT_TRUE(started);
    ASSERT_EQ(0u, first.rfind("REGISTER", 0)) << first;
    ASSERT_EQ(901, ua.log.wait_for(tsip_event_dialog, 901).code);

    tsip_ref<tsip_ssession_t> call(tsip_ssession_create(
        ua.stack.get(), TSIP_SSESSION_SET_TO_STR("sip:bob@127.0.0.1"), TSIP_SSESSION_SET_NULL()));
    ASSERT_TRUE(call);
    ASSERT_EQ(0, tsip_api_invite_send_invite(call.get(), tsip_media_audio, TSIP_ACTION_SET_NULL()));
    std::string invite;
    for (int i = 0; i < 50 && invite.find("\r\n\r\n") == std::string::npos; ++i)
        invite += proxy.receive(200);
    ASSERT_EQ(0u, invite.rfind("INVITE", 0)) << invite;
    std::string ringing = "SIP/2.0 180 Ringing\r\n";
    for (const char* h : {"Via", "From", "To", "Call-ID", "CSeq"})
        ringing += std::string(h) + ": " + header_line(invite, h) +
                   (std::string(h) == "To" ? ";tag=bob1" : "") + "\r\n";
    ringing += "Content-Length: 0\r\n\r\n";
    proxy.write(ringing);
    const tsip_ssession_id_t id = tsip_ssession_get_id(call.get());
    ASSERT_NE(-1, ua.log
                      .wait_for([&](const recorded_event& e) {
                          return e.session_id == id && e.type == tsip_event_invite && e.code == 180;
                      })
                      .code);

    switch (how) {
    case connection_end::closed:
        proxy.hang_up();
        break;
    case connection_end::reset:
        proxy.vanish();
        break;
    case connection_end::unreadable: // its framing lost, we give the connection up
        proxy.write("SIP/2.0 183 Session Progress\r\nContent-Length: many\r\n\r\n");
        break;
    case connection_end::closed_after_the_user_hung_up: {
        ASSERT_EQ(0, tsip_api_common_hangup(call.get(), TSIP_ACTION_SET_NULL()));
        std::string cancel;
        for (int i = 0; i < 50 && cancel.find("\r\n\r\n") == std::string::npos; ++i)
            cancel += proxy.receive(200);
        ASSERT_EQ(0u, cancel.rfind("CANCEL", 0)) << cancel;
        proxy.hang_up();
        break;
    }
    }
    const recorded_event ended = ua.log.wait_for(
        [&](const recorded_event& e) { return e.session_id == id && is_dialog_event(e, 903); });
    ASSERT_EQ(903, ended.code);
    EXPECT_EQ("Transport error", ended.phrase);
    // The error came first, once; a call the user ended just ends.
    std::vector<short> codes;
    for (const auto& e : ua.log.all())
        if (e.session_id == id && (is_dialog_event(e, 702) || is_dialog_event(e, 903))) {
            codes.push_back(e.code);
            if (e.code == 702) {
                EXPECT_EQ("Transport Error", e.phrase);
            }
        }
    const std::vector<short> expected = how == connection_end::closed_after_the_user_hung_up
                                            ? std::vector<short>{903}
                                            : std::vector<short>{702, 903};
    EXPECT_EQ(expected, codes);
}

TEST(Keepalive, ACallRingingOverATcpConnectionTheProxyClosedEndsWithATransportError) {
    a_ringing_call_ends_with_a_transport_error(connection_end::closed);
}

TEST(Keepalive, ACallRingingOverATcpConnectionTheProxyResetEndsWithATransportError) {
    a_ringing_call_ends_with_a_transport_error(connection_end::reset);
}

TEST(Keepalive, ACallRingingOverATcpConnectionThatBecameUnreadableEndsWithATransportError) {
    a_ringing_call_ends_with_a_transport_error(connection_end::unreadable);
}

TEST(Keepalive, ACallTheUserHungUpWhoseTcpConnectionThenClosedEndsWithoutATransportError) {
    a_ringing_call_ends_with_a_transport_error(connection_end::closed_after_the_user_hung_up);
}

// The stop sends the un-REGISTER and returns without waiting for its answer, which a slow registrar
// gives only after the stop returned: the connection is still there for it, and the stack closes it once
// the answer came.
TEST(Keepalive, AStopDoesNotWaitForTheUnregistersAnswer) {
    raw_tcp_registrar registrar;
    clocked_registration ua;
    ASSERT_TRUE(ua.start(registrar.port(), "tcp"));
    ASSERT_EQ(0u, registrar.next().rfind("REGISTER", 0));
    ASSERT_EQ(901, ua.log.wait_for(tsip_event_dialog, 901).code);

    std::atomic<bool> stop_returned{false};
    std::string unregister;
    bool open_after_stop = false, closed_after_answer = false;
    std::thread slow_registrar([&] {
        unregister = registrar.receive(10000);
        for (int i = 0; i < 3000 && !stop_returned; ++i) // holds its answer until the stop returned
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        open_after_stop = stop_returned && !registrar.closed_by_peer(0);
        registrar.answer(unregister);
        closed_after_answer = registrar.closed_by_peer(10000);
    });
    tsip_stack_stop(ua.stack.get());
    stop_returned = true;
    EXPECT_EQ(951, ua.log.wait_for(tsip_event_stack, 951, 0).code);
    slow_registrar.join();
    EXPECT_EQ(0u, unregister.rfind("REGISTER", 0)) << unregister;
    EXPECT_NE(std::string::npos, unregister.find("Expires: 0\r\n")) << unregister;
    EXPECT_TRUE(open_after_stop);
    EXPECT_TRUE(closed_after_answer);
}

// A start right after a stop whose un-REGISTER is still unanswered ends that wait: the port is free
// again, and the stack registers anew.
TEST(Keepalive, AStartRightAfterAStopTakesOverFromTheUnansweredUnregister) {
    raw_registrar registrar;
    clocked_registration ua;
    ASSERT_TRUE(ua.start(registrar.port(), "udp"));
    ASSERT_EQ(0u, registrar.next().rfind("REGISTER", 0));
    ASSERT_EQ(901, ua.log.wait_for(tsip_event_dialog, 901).code);
    ASSERT_EQ(0, tsip_stack_stop(ua.stack.get()));
    const std::string unregister = registrar.ignore_next();
    EXPECT_NE(std::string::npos, unregister.find("Expires: 0\r\n")) << unregister;

    ASSERT_EQ(0, tsip_stack_start(ua.stack.get()));
    auto is_started = [](const recorded_event& e) { return e.type == tsip_event_stack && e.code == 950; };
    EXPECT_EQ(2u, wait_count(ua.log, is_started, 2));
    ASSERT_EQ(0, tsip_api_register_send_register(ua.reg.get(), TSIP_ACTION_SET_NULL()));
    EXPECT_EQ(0u, registrar.next().rfind("REGISTER", 0));
    EXPECT_EQ(2u, wait_count(
                      ua.log, [](const recorded_event& e) { return is_dialog_event(e, 901); }, 2));
    std::thread answer([&] {
        for (int i = 0; i < 10; ++i)
            if (registrar.next(3000).rfind("REGISTER", 0) == 0) break;
    });
    tsip_stack_stop(ua.stack.get());
    answer.join();
}

// A first REGISTER towards a port where nothing listens fails on its own (terminated); no transport error
// is reported, or the application's answer to it (register again) would spin against the closed port.
TEST(Keepalive, AFirstRegisterThatCannotConnectReportsNoTransportError) {
    const int closed_port = zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Tcp);
    clocked_registration ua;
    ua.start(closed_port, "tcp");
    const recorded_event ended = ua.log.wait_for(tsip_event_dialog, 903);
    EXPECT_EQ(903, ended.code);
    EXPECT_EQ(0u, ua.log.count([](const recorded_event& e) { return is_dialog_event(e, 702); }));
}

} // namespace tsip_keepalive_test
