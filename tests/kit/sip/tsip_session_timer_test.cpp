// The session timer of calls (RFC 4028) between two of our stacks on loopback, each on a clock the test
// moves: what the INVITE and its 2xx say, the refresher's re-INVITE at half the interval, and the hang-up
// of the side that saw no refresh.
#include <gtest/gtest.h>

#include "kit/sip/tsip.h"
#include "tests/kit/media/media_test_plugins.h"
#include "tests/kit/sip/call_test_util.h"
#include "tests/kit/sip/manual_timers.h"
#include "tests/support/peer_process.h"

using namespace sip_test;

namespace {

// Drives two agents, a calling and b answering, through calls whose time passes when a test
// advances one of the two clocks. SetUp points the agents at one another's port, call() brings up
// a call with the wanted interval and refresher, and the test then advances the clock of one side.
// What happened is read from the event logs of a and b, including the SIP messages kept with the
// events. Since the clocks are separate, one side can run ahead while the other stands still. The
// last test needs no call and checks the setting itself on a stack that is not started.
class SessionTimer : public ::testing::Test {
protected:
    void SetUp() override {
        // The codec and session registries are shared by both stacks, so they are filled before
        // either starts and TearDown clears them after both have stopped.
        media_test::register_codecs({media_test::pcmu, media_test::dtmf});
        media_test::register_sessions();
        a.clock = clock_a;
        b.clock = clock_b;
        const int pa = zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Udp);
        int pb = zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Udp);
        // Neither port is bound yet when the second is picked, so the same number could come back;
        // pick again until they differ.
        while (pb == pa)
            pb = zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Udp);
        ASSERT_TRUE(a.start("alice", pa, "127.0.0.1", pb));
        ASSERT_TRUE(b.start("bob", pb, "127.0.0.1", pa));
        b.auto_answer = true;
    }
    void TearDown() override {
        a.stop();
        b.stop();
        media_test::clear_session_registry();
        media_test::clear_codec_registry();
    }
    // A call from a with the timer set on its session, connected on both sides.
    tsip_ref<tsip_ssession_t> call(unsigned seconds, const char* refresher) {
        tsip_ref<tsip_ssession_t> ss(tsip_ssession_create(
            a.stack.get(), TSIP_SSESSION_SET_TO_STR("sip:bob@127.0.0.1"),
            TSIP_SSESSION_SET_SESSION_TIMER(seconds, refresher), TSIP_SSESSION_SET_NULL()));
        // The checks stop at the first failure, so nothing waits for 901 when the INVITE could not
        // be sent. Any failure empties the reference, which the ASSERT_TRUE around call() reports.
        if (!ss || tsip_api_invite_send_invite(ss.get(), tsip_media_audio, TSIP_ACTION_SET_NULL()) != 0 ||
            a.log.wait_for(tsip_event_dialog, 901).code != 901 ||
            b.log.wait_for(tsip_event_dialog, 901).code != 901)
            ss.reset();
        return ss;
    }
    // Matches on the subtype alone; the event's code is left out of it.
    static std::function<bool(const recorded_event&)> invite(int subtype) {
        return [subtype](const recorded_event& e) {
            return e.type == tsip_event_invite && e.subtype == subtype;
        };
    }
    // Declared before the agents, so the clocks are destroyed after them.
    std::shared_ptr<manual_timers> clock_a = std::make_shared<manual_timers>();
    std::shared_ptr<manual_timers> clock_b = std::make_shared<manual_timers>();
    call_agent a, b;
};

TEST_F(SessionTimer, OfferAndAnswerCarryTheIntervalAndTheRefresher) {
    ASSERT_TRUE(call(90, "uac"));
    // The call is already up here, so this finds an event logged earlier rather than a new one.
    const recorded_event offer = b.log.wait_for(invite(tsip_i_newcall));
    ASSERT_TRUE(offer.message);
    EXPECT_EQ("90;refresher=uac", header_value(offer.message.get(), "Session-Expires"));
    EXPECT_EQ("timer", header_value(offer.message.get(), "Supported"));
    const recorded_event answer = a.log.wait_for([](const recorded_event& e) {
        return e.type == tsip_event_invite && e.subtype == tsip_ao_request && e.code == 200;
    });
    ASSERT_TRUE(answer.message);
    EXPECT_EQ("90;refresher=uac", header_value(answer.message.get(), "Session-Expires"));
    EXPECT_EQ("timer", header_value(answer.message.get(), "Require"));
}

TEST_F(SessionTimer, TheCallerRefreshesAtHalfTheInterval) {
    ASSERT_TRUE(call(90, "uac"));
    // Half of 90 s is 45000 ms. The first step stops 1 ms short of it, the second reaches it.
    clock_a->advance(44999);
    clock_a->advance(1);
    const recorded_event refresh = b.log.wait_for(invite(tsip_m_updating));
    ASSERT_TRUE(refresh.message);
    EXPECT_EQ("90;refresher=uac", header_value(refresh.message.get(), "Session-Expires"));
    // wait_for gives an event with code -1 when nothing matched in time, so any other code means
    // the refresh was completed.
    EXPECT_NE(-1, a.log.wait_for(invite(tsip_m_updated)).code);
    // Exactly one refresh so far: the re-INVITE came on time, not before.
    EXPECT_EQ(1u, b.log.count(invite(tsip_m_updating)));
}

TEST_F(SessionTimer, WithoutRefreshTheWatchingSideHangsUp) {
    ASSERT_TRUE(call(90, "uac"));
    // 90 s less min(32 s, 30 s) on the callee's clock, the caller's clock standing still.
    clock_b->advance(60000);
    // The caller's clock has not moved, so its 903 can only come from the callee hanging up.
    EXPECT_EQ(903, a.log.wait_for(tsip_event_dialog, 903).code);
    EXPECT_EQ(903, b.log.wait_for(tsip_event_dialog, 903).code);
}

TEST_F(SessionTimer, TheCalleeRefreshesWhenAskedTo) {
    ASSERT_TRUE(call(120, "uas"));
    // The refresher is the callee, so its clock is the one to move: half of 120 s is 60000 ms.
    clock_b->advance(60000);
    const recorded_event refresh = a.log.wait_for(invite(tsip_m_updating));
    ASSERT_TRUE(refresh.message);
    // The callee sends this request: it names itself the refresher as the request's client.
    EXPECT_EQ("120;refresher=uac", header_value(refresh.message.get(), "Session-Expires"));
    EXPECT_NE(-1, b.log.wait_for(invite(tsip_m_updated)).code);
}

TEST_F(SessionTimer, NoTimerUnlessOneIsSet) {
    ASSERT_TRUE(call(0, nullptr));
    const recorded_event offer = b.log.wait_for(invite(tsip_i_newcall));
    ASSERT_TRUE(offer.message);
    EXPECT_EQ("<none>", header_value(offer.message.get(), "Session-Expires"));
    // An hour on both clocks is far beyond the intervals used above, so a timer started by mistake
    // would show as a refresh or a 903.
    clock_a->advance(3600 * 1000);
    clock_b->advance(3600 * 1000);
    EXPECT_EQ(0u, b.log.count(invite(tsip_m_updating)));
    EXPECT_EQ(0u, a.log.count(
                      [](const recorded_event& e) { return e.type == tsip_event_dialog && e.code == 903; }));
}

TEST(SessionTimerSetting, RefusesAnUnknownRefresher) {
    // Declared before the stack, which holds its address as user data, so the log outlives it.
    event_log log;
    tsip_ref<tsip_stack_t> stack(tsip_stack_create(&event_log::callback, "sip:127.0.0.1", "alice",
                                                   "sip:alice@127.0.0.1", TSIP_STACK_SET_USERDATA(&log),
                                                   TSIP_STACK_SET_NULL()));
    ASSERT_TRUE(stack);
    tsip_ref<tsip_ssession_t> ss(tsip_ssession_create(stack.get(), TSIP_SSESSION_SET_NULL()));
    // The unknown word makes the whole set call fail with -1.
    EXPECT_EQ(-1, tsip_ssession_set(ss.get(), TSIP_SSESSION_SET_SESSION_TIMER(90, "both"),
                                    TSIP_SSESSION_SET_NULL()));
    // Capital letters are accepted too, as "UAS" shows.
    for (const char* ok : {"uac", "UAS", "none", ""})
        EXPECT_EQ(
            0, tsip_ssession_set(ss.get(), TSIP_SSESSION_SET_SESSION_TIMER(90, ok), TSIP_SSESSION_SET_NULL()))
            << ok;
}

} // namespace
