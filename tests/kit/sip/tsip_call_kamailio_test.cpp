// Calls through kamailio (which record-routes them): between two of our stacks, and with baresip in both
// directions. The media framework's test sessions stand behind our offers and answers.
#include <gtest/gtest.h>

#include "kit/sip/tsip.h"
#include "tests/kit/media/media_test_plugins.h"
#include "tests/kit/sip/call_test_util.h"
#include "tests/support/peer_process.h"
#include "tests/support/peers.h"

using namespace sip_test;
using zavrel::test::PeerProcess;

namespace {

// Fixture that gives each test its own kamailio process and two agents not yet started. SetUp
// registers codecs and media sessions, then starts the proxy. A test brings up both agents with
// start_both, or alice alone, and places calls to addresses built on `domain`. Outcomes are read
// from each agent's event log, by waiting for the event that proves a step before taking the next
// one.
class CallThroughKamailio : public ::testing::Test {
protected:
    void SetUp() override {
        media_test::register_codecs({media_test::pcmu, media_test::pcma, media_test::dtmf});
        media_test::register_sessions();
        std::string error;
        kamailio = PeerProcess::start(zavrel::test::peers::kamailio(), &error);
        ASSERT_TRUE(kamailio) << error;
        kport = kamailio->port();
        domain = "127.0.0.1:" + std::to_string(kport);
    }
    // The agents stop before the registries are cleared, so no stack is still running when the
    // plugins behind its calls go. gtest also runs this after a failed SetUp, so stop() has to
    // cope with an agent that was never started.
    void TearDown() override {
        alice.stop();
        carol.stop();
        media_test::clear_session_registry();
        media_test::clear_codec_registry();
    }
    // The chain stops at the first failure, so carol is started only once alice has registered.
    bool start_both() {
        return alice.start("alice", zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Udp), "127.0.0.1",
                           kport) &&
               alice.register_now() &&
               carol.start("carol", zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Udp), "127.0.0.1",
                           kport) &&
               carol.register_now();
    }
    std::unique_ptr<PeerProcess> kamailio;
    int kport = 0;
    std::string domain;
    call_agent alice, carol;
};

// Looks for a 903 that carries a response to an INVITE, then compares its status. The CSeq test
// keeps out the 200 that answers a CANCEL. It doesn't tell calls apart, so use it for one outgoing
// call per agent.
bool ended_with(call_agent& ua, short status) {
    auto e = ua.log.wait_for([](const recorded_event& r) {
        return r.type == tsip_event_dialog && r.code == 903 && r.session_id && r.message &&
               r.message->type == tsip_response && tsip_message_get_cseq_method(r.message.get()) == "INVITE";
    });
    return e.message && e.message->status_code == status;
}

// Matching on the session id keeps the 903 of another call in the same log from counting.
bool call_ended(call_agent& ua, tsip_ssession_id_t id) {
    return ua.log
               .wait_for([&](const recorded_event& r) {
                   return r.type == tsip_event_dialog && r.code == 903 && r.session_id == id;
               })
               .code == 903;
}

TEST_F(CallThroughKamailio, TwoStacksRingAnswerHoldResumeAndHangUp) {
    ASSERT_TRUE(start_both()) << kamailio->output();
    auto call = alice.call("sip:carol@" + domain);
    ASSERT_TRUE(call);
    // Carol answers once alice heard the ringing: kamailio's workers may pass a 200 that follows the
    // 180 closely before it, and drop the 180 then.
    EXPECT_EQ(180, alice.log.wait_for(tsip_event_invite, 180).code) << kamailio->output();
    auto ringing = carol.incoming();
    ASSERT_TRUE(ringing);
    ASSERT_EQ(0, tsip_api_common_accept(ringing.get(), TSIP_ACTION_SET_NULL()));
    EXPECT_EQ(200, alice.log.wait_for(tsip_event_invite, 200).code);
    // Asking for the ACK proves that alice's acknowledgement came through the proxy. The event's
    // session_id serves for the final check on carol's side.
    auto connected = carol.log.wait_for([](const recorded_event& e) {
        return e.type == tsip_event_dialog && e.code == 901 && e.message &&
               e.message->request_type == tsip_ACK;
    });
    ASSERT_EQ(901, connected.code) << kamailio->output();

    ASSERT_EQ(0, tsip_api_invite_send_hold(call.get(), tsip_media_audio, TSIP_ACTION_SET_NULL()));
    EXPECT_TRUE(alice.wait_subtype(tsip_m_local_hold_ok));
    EXPECT_TRUE(carol.wait_subtype(tsip_m_remote_hold));
    // The resume is a new offer in the same dialog, so both sides must have finished the hold
    // first.
    ASSERT_EQ(0, tsip_api_invite_send_resume(call.get(), tsip_media_audio, TSIP_ACTION_SET_NULL()));
    EXPECT_TRUE(alice.wait_subtype(tsip_m_local_resume_ok));
    EXPECT_TRUE(carol.wait_subtype(tsip_m_remote_resume));

    ASSERT_EQ(0, tsip_api_invite_send_bye(call.get(), TSIP_ACTION_SET_NULL()));
    EXPECT_TRUE(call_ended(alice, tsip_ssession_get_id(call.get())));
    EXPECT_TRUE(call_ended(carol, connected.session_id));
}

TEST_F(CallThroughKamailio, CallerCancelsAndCalleeRejects) {
    ASSERT_TRUE(start_both()) << kamailio->output();
    {
        auto call = alice.call("sip:carol@" + domain);
        ASSERT_TRUE(call);
        // A CANCEL may go out only after a provisional response, so the ringing has to arrive
        // before the hangup.
        ASSERT_EQ(180, alice.log.wait_for(tsip_event_invite, 180).code) << kamailio->output();
        ASSERT_EQ(0, tsip_api_common_hangup(call.get(), TSIP_ACTION_SET_NULL()));
        // 487 is the final answer to the cancelled INVITE itself.
        EXPECT_TRUE(ended_with(alice, 487)) << kamailio->output();
        auto incoming = carol.incoming();
        ASSERT_TRUE(incoming);
        EXPECT_TRUE(call_ended(carol, tsip_ssession_get_id(incoming.get())));
    }
    // Set before the call goes out: the INVITE may reach alice before the next line runs.
    alice.reject_code = 486;
    auto call = carol.call("sip:alice@" + domain);
    ASSERT_TRUE(call);
    // Carol was the callee before and is the caller now, so only this call gives her a response to
    // an INVITE.
    EXPECT_TRUE(ended_with(carol, 486)) << kamailio->output();
}

TEST_F(CallThroughKamailio, BaresipCallsBothWays) {
    ASSERT_TRUE(alice.start("alice", zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Udp), "127.0.0.1",
                            kport) &&
                alice.register_now())
        << kamailio->output();
    zavrel::test::PeerOptions b = zavrel::test::peers::baresip("bob");
    // Bob registers at the proxy and picks up by himself, so nothing has to drive baresip during
    // the first call.
    b.files["accounts"] = "<sip:bob@" + domain + ">;auth_pass=secret;regint=300;answermode=auto\n";
    // Its tone source runs at 48 kHz only: baresip resamples to the call's 8 kHz when told the rates.
    b.files["config"] += "ausrc_srate 48000\nauplay_srate 48000\nausrc_channels 2\nauplay_channels 2\n";
    std::string error;
    auto baresip = PeerProcess::start(b, &error);
    ASSERT_TRUE(baresip) << error;
    // No call has been made yet, so this 200 answers bob's REGISTER. Before it the proxy has no
    // contact to send his calls to.
    ASSERT_TRUE(baresip->waitForOutput("200 OK", 15000)) << baresip->output();

    // We call baresip: it answers and takes our SDP.
    auto call = alice.call("sip:bob@" + domain);
    ASSERT_TRUE(call);
    auto answered = alice.log.wait_for(tsip_event_invite, 200);
    // Stops the test here on a timeout, since the next line dereferences the message.
    ASSERT_EQ(200, answered.code) << baresip->output();
    EXPECT_NE(std::string::npos, answered.message->content.find("m=audio")) << answered.message->content;
    EXPECT_EQ(901, alice.log.wait_for(tsip_event_dialog, 901).code);
    ASSERT_EQ(0, tsip_api_invite_send_bye(call.get(), TSIP_ACTION_SET_NULL()));
    EXPECT_TRUE(call_ended(alice, tsip_ssession_get_id(call.get())));

    // baresip calls us: we answer, it acknowledges, it hangs up.
    alice.auto_answer = true;
    ASSERT_TRUE(baresip_dial(baresip->port("ctrl"), "sip:alice@" + domain)) << baresip->output();
    // Alice's log already has the 901 of her outgoing call. Requiring an ACK request skips it, as
    // only the called side receives one.
    auto connected = alice.log.wait_for([](const recorded_event& e) {
        return e.type == tsip_event_dialog && e.code == 901 && e.message &&
               e.message->request_type == tsip_ACK;
    });
    ASSERT_EQ(901, connected.code) << baresip->output();
    EXPECT_TRUE(baresip->waitForOutput("established", 10000)) << baresip->output();
    auto incoming = alice.incoming();
    ASSERT_TRUE(incoming);
    // The BYE is sent by alice, the called side, on the session she got for the incoming call.
    ASSERT_EQ(0, tsip_api_invite_send_bye(incoming.get(), TSIP_ACTION_SET_NULL()));
    EXPECT_TRUE(call_ended(alice, tsip_ssession_get_id(incoming.get())));
}

} // namespace
