// Two of our stacks and baresip registered at kamailio, which challenges REGISTER (401) and MESSAGE
// (407) with digest authentication and routes the messages between them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "kit/sip/tsip.h"
#include "tests/kit/sip/call_test_util.h"
#include "tests/support/peers.h"

using namespace sip_test;
using zavrel::test::PeerProcess;

namespace {

// Runs SIP user agents against a live kamailio process and checks that digest-protected
// registration and text messages work in both directions. Each agent owns a stack, its
// registration session and an event log; start() registers, send() submits a MESSAGE, and a
// handler on the log accepts incoming ones and stores their bodies. The test then reads outcomes
// from two places: wait_received() for what reached an agent, and the log for the final response
// to what it sent.
struct user_agent {
    event_log log;
    // Declared after log because the stack holds &log as its user data: members are destroyed in
    // reverse order, so the log goes last.
    tsip_ref<tsip_stack_t> stack;
    tsip_ref<tsip_ssession_t> reg;
    std::vector<std::string> received; // bodies of MESSAGEs
    // Guards received, which the event handler fills while wait_received() polls it.
    std::mutex mutex;

    // The domain is the proxy's address with its port, so that the proxy knows it as its own.
    bool start(const char* user, int kamailio_port, const char* password = "secret") {
        const std::string domain = "127.0.0.1:" + std::to_string(kamailio_port);
        const std::string impu = std::string("sip:") + user + "@" + domain;
        stack.reset(tsip_stack_create(&event_log::callback, ("sip:" + domain).c_str(), user, impu.c_str(),
                                      TSIP_STACK_SET_USERDATA(&log), TSIP_STACK_SET_PASSWORD(password),
                                      TSIP_STACK_SET_LOCAL_IP("127.0.0.1"),
                                      TSIP_STACK_SET_PROXY_CSCF("127.0.0.1", kamailio_port, "udp", "ipv4"),
                                      TSIP_STACK_SET_NULL()));
        // Installed before the stack starts, so that no incoming MESSAGE can precede it.
        log.set_react([this](const tsip_event_t* e) {
            if (e->type == tsip_event_message && e->subtype == tsip_i_message &&
                tsip_ssession_take_ownership(e->ss) == 0) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    received.push_back(e->sipmessage->content);
                }
                tsip_api_common_accept(e->ss, TSIP_ACTION_SET_NULL());
                // Gives back the reference gained by tsip_ssession_take_ownership.
                tsk_object_unref(e->ss);
            }
        });
        if (!stack || tsip_stack_start(stack.get()) != 0) return false;
        reg.reset(
            tsip_ssession_create(stack.get(), TSIP_SSESSION_SET_EXPIRES(300), TSIP_SSESSION_SET_NULL()));
        // Waiting for either code lets a refused registration (903) return false as soon as it
        // ends, instead of using up the wait.
        return tsip_api_register_send_register(reg.get(), TSIP_ACTION_SET_NULL()) == 0 &&
               log.wait_for([](const recorded_event& e) {
                      return e.type == tsip_event_dialog && (e.code == 901 || e.code == 903);
                  }).code == 901;
    }
    // A 0 covers only the submission; the final response shows up later in log as a
    // tsip_ao_message event.
    int send(const std::string& to, const std::string& text) {
        tsip_ref<tsip_ssession_t> ss(tsip_ssession_create(
            stack.get(), TSIP_SSESSION_SET_TO_STR(to.c_str()),
            TSIP_SSESSION_SET_HEADER("Content-Type", "text/plain"), TSIP_SSESSION_SET_NULL()));
        return tsip_api_message_send_message(ss.get(), TSIP_ACTION_SET_PAYLOAD(text.data(), text.size()),
                                             TSIP_ACTION_SET_NULL());
    }
    // Matches by substring and never removes a body, so each text a test waits for must be
    // distinct. The default allows 10000 / 50 = 200 looks; a timeout of 0 returns false without
    // looking.
    bool wait_received(const std::string& text, int timeout_ms = 10000) {
        for (int waited = 0; waited < timeout_ms; waited += 50) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                for (const auto& r : received)
                    if (r.find(text) != std::string::npos) return true;
            }
            // Sleeps with the mutex released, so the handler can add a body meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Stops the stack while the members its handler uses still exist.
    ~user_agent() {
        if (stack) tsip_stack_stop(stack.get());
    }
};

TEST(SipWithKamailio, TwoStacksAndBaresipExchangeMessagesThroughAnAuthenticatingProxy) {
    std::string error;
    auto kamailio = PeerProcess::start(zavrel::test::peers::kamailioWithDigestAuth(), &error);
    ASSERT_TRUE(kamailio) << error;
    const int kport = kamailio->port();
    const std::string domain = "127.0.0.1:" + std::to_string(kport);

    // Declared after kamailio, so both stacks stop while the proxy is still running.
    user_agent alice, carol;
    ASSERT_TRUE(alice.start("alice", kport)) << kamailio->output();
    ASSERT_TRUE(carol.start("carol", kport)) << kamailio->output();

    // A wrong password is refused after one answer to the challenge.
    {
        user_agent mallory;
        EXPECT_FALSE(mallory.start("mallory", kport, "guess"));
        // start() has already waited for this event; the log keeps it, so its message can be
        // examined here.
        auto ended = mallory.log.wait_for(tsip_event_dialog, 903);
        ASSERT_TRUE(ended.message);
        EXPECT_EQ(401, ended.message->status_code);
    }

    // Our two stacks, both ways (the proxy challenges each MESSAGE with 407 first).
    ASSERT_EQ(0, alice.send("sip:carol@" + domain, "alice to carol"));
    EXPECT_TRUE(carol.wait_received("alice to carol")) << kamailio->output();
    // The first matching event must be the 200: a 407 reported to the application would fail this.
    EXPECT_EQ(200, alice.log
                       .wait_for([](const recorded_event& e) {
                           return e.type == tsip_event_message && e.subtype == tsip_ao_message;
                       })
                       .code);
    ASSERT_EQ(0, carol.send("sip:alice@" + domain, "carol to alice"));
    EXPECT_TRUE(alice.wait_received("carol to alice"));

    // baresip registered at the same proxy.
    zavrel::test::PeerOptions b = zavrel::test::peers::baresip("bob");
    b.files["accounts"] =
        "<sip:bob@127.0.0.1:" + std::to_string(kport) + ">;auth_pass=secret;regint=300;answermode=auto\n";
    // The message command below names no recipient, so Alice is the only contact.
    b.files["contacts"] = "\"Alice\" <sip:alice@127.0.0.1:" + std::to_string(kport) + ">\n";
    b.files["config"] += "module_app contact.so\n";
    auto baresip = PeerProcess::start(b, &error);
    ASSERT_TRUE(baresip) << error;
    // bob must be registered before the proxy can route a MESSAGE to him.
    ASSERT_TRUE(baresip->waitForOutput("200 OK", 15000)) << baresip->output();

    // baresip does not print what it receives without a console; its own 200 shows it took the MESSAGE.
    ASSERT_EQ(0, alice.send("sip:bob@" + domain, "alice to bob"));
    // The log still holds the 200 for carol's MESSAGE, so the To user picks out bob's.
    auto answered = alice.log.wait_for([](const recorded_event& e) {
        return e.type == tsip_event_message && e.subtype == tsip_ao_message && e.message &&
               e.message->To->uri->user_name == "bob";
    });
    EXPECT_EQ(200, answered.code) << baresip->output();
    ASSERT_TRUE(answered.message);
    // The Server header shows that baresip itself answered, not the proxy.
    EXPECT_NE(std::string::npos, header_value(answered.message.get(), "Server").find("baresip"));

    ASSERT_TRUE(zavrel::test::peers::baresipCommand(baresip->port("ctrl"), "message", "bob to alice"))
        << baresip->output();
    EXPECT_TRUE(alice.wait_received("bob to alice")) << baresip->output();
}

} // namespace
