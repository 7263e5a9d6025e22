// SipStack::setValue("KeepAlivesInterval") reaches the REGISTER dialog: the keep-alives of a registration
// made afterwards leave at the new interval (a raw UDP socket plays the registrar, the test moves the clock).
#include <gtest/gtest.h>

#include "kit/bindings/SipStack.h"
#include "kit/sip/tsip.h"
#include "kit/sip/tsip_stack_p.h"
#include "tests/kit/sip/call_test_util.h"
#include "tests/kit/sip/manual_timers.h"
#include "tests/support/peer_process.h"

using namespace sip_test;

namespace {

// Answers a REGISTER with 200; returns what came.
std::string next_answered(raw_udp_peer& registrar, int timeout_ms = 5000) {
    std::string d = registrar.next(timeout_ms);
    if (d.rfind("REGISTER", 0) != 0) return d;
    std::string ok = "SIP/2.0 200 OK\r\n";
    for (const char* h : {"Via", "From", "To", "Call-ID", "CSeq", "Contact"}) {
        const std::string value = header_line(d, h);
        if (value.empty()) continue;
        ok += std::string(h) + ": " + value + (std::string(h) == "To" ? ";tag=reg1" : "") +
              (std::string(h) == "Contact" ? ";expires=3600" : "") + "\r\n";
    }
    registrar.send(ok + "Content-Length: 0\r\n\r\n", registrar.last_from_port());
    return d;
}

struct restore_default_interval {
    ~restore_default_interval() { SipStack::setValue("KeepAlivesInterval", 30); }
};

TEST(SipStackSettings, KeepAlivesIntervalSetsTheRegistrationsInterval) {
    restore_default_interval restore;
    SipStack::setValue("keepalivesinterval", 7);
    EXPECT_EQ(7000, SipStack::getKeepAlivesIntervalMs());

    raw_udp_peer registrar;
    event_log log;
    auto clock = std::make_shared<manual_timers>();
    const int port = zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Udp);
    tsip_ref<tsip_stack_t> stack(tsip_stack_create(
        &event_log::callback, "sip:127.0.0.1", "alice", "sip:alice@127.0.0.1", TSIP_STACK_SET_USERDATA(&log),
        TSIP_STACK_SET_LOCAL_IP("127.0.0.1"), TSIP_STACK_SET_LOCAL_PORT(port),
        TSIP_STACK_SET_PROXY_CSCF("127.0.0.1", registrar.port(), "udp", "ipv4"), TSIP_STACK_SET_NULL()));
    ASSERT_TRUE(stack);
    stack->clock = clock;
    ASSERT_EQ(0, tsip_stack_start(stack.get()));
    tsip_ref<tsip_ssession_t> reg(
        tsip_ssession_create(stack.get(), TSIP_SSESSION_SET_EXPIRES(3600), TSIP_SSESSION_SET_NULL()));
    ASSERT_EQ(0, tsip_api_register_send_register(reg.get(), TSIP_ACTION_SET_NULL()));
    ASSERT_EQ(0u, next_answered(registrar).rfind("REGISTER", 0));
    ASSERT_EQ(901, log.wait_for(tsip_event_dialog, 901).code);

    clock->advance(6999);
    EXPECT_EQ("", registrar.next(300));
    for (int i = 0; i < 3; ++i) {
        clock->advance(i == 0 ? 1 : 7000);
        EXPECT_EQ("\r\n\r\n", registrar.next(5000)) << i;
    }
    // The stop unregisters: the registrar answers it.
    std::thread answer([&] {
        for (int i = 0; i < 20; ++i)
            if (next_answered(registrar, 3000).rfind("REGISTER", 0) == 0) break;
    });
    tsip_stack_stop(stack.get());
    answer.join();
}

} // namespace
