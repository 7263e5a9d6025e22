// The session timer of calls (RFC 4028) between two of our stacks on loopback, each on a clock the test
// moves: the hang-up of the side that saw no refresh, no timer unless asked, and the refresher setting.
// The headers and the refreshes themselves are tested with the other call extensions.
#include <gtest/gtest.h>

#include "kit/sip/tsip.h"
#include "tests/kit/media/media_test_plugins.h"
#include "tests/kit/sip/call_test_util.h"
#include "tests/kit/sip/manual_timers.h"
#include "tests/support/peer_process.h"

using namespace sip_test;

namespace {

class SessionTimer : public ::testing::Test {
protected:
    void SetUp() override {
        media_test::register_codecs({media_test::pcmu, media_test::dtmf});
        media_test::register_sessions();
        a.clock = clock_a;
        b.clock = clock_b;
        const int pa = zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Udp);
        int pb = zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Udp);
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
        if (!ss || tsip_api_invite_send_invite(ss.get(), tsip_media_audio, TSIP_ACTION_SET_NULL()) != 0 ||
            a.log.wait_for(tsip_event_dialog, 901).code != 901 ||
            b.log.wait_for(tsip_event_dialog, 901).code != 901)
            ss.reset();
        return ss;
    }
    static std::function<bool(const recorded_event&)> invite(int subtype) {
        return [subtype](const recorded_event& e) {
            return e.type == tsip_event_invite && e.subtype == subtype;
        };
    }
    std::shared_ptr<manual_timers> clock_a = std::make_shared<manual_timers>();
    std::shared_ptr<manual_timers> clock_b = std::make_shared<manual_timers>();
    call_agent a, b;
};

TEST_F(SessionTimer, WithoutRefreshTheWatchingSideHangsUp) {
    ASSERT_TRUE(call(90, "uac"));
    // 90 s less min(32 s, 30 s) on the callee's clock, the caller's clock standing still.
    clock_b->advance(60000);
    EXPECT_EQ(903, a.log.wait_for(tsip_event_dialog, 903).code);
    EXPECT_EQ(903, b.log.wait_for(tsip_event_dialog, 903).code);
}

TEST_F(SessionTimer, NoTimerUnlessOneIsSet) {
    ASSERT_TRUE(call(0, nullptr));
    const recorded_event offer = b.log.wait_for(invite(tsip_i_newcall));
    ASSERT_TRUE(offer.message);
    EXPECT_EQ("<none>", header_value(offer.message.get(), "Session-Expires"));
    clock_a->advance(3600 * 1000);
    clock_b->advance(3600 * 1000);
    EXPECT_EQ(0u, b.log.count(invite(tsip_m_updating)));
    EXPECT_EQ(0u, a.log.count(
                      [](const recorded_event& e) { return e.type == tsip_event_dialog && e.code == 903; }));
}

TEST(SessionTimerSetting, RefusesAnUnknownRefresher) {
    event_log log;
    tsip_ref<tsip_stack_t> stack(tsip_stack_create(&event_log::callback, "sip:127.0.0.1", "alice",
                                                   "sip:alice@127.0.0.1", TSIP_STACK_SET_USERDATA(&log),
                                                   TSIP_STACK_SET_NULL()));
    ASSERT_TRUE(stack);
    tsip_ref<tsip_ssession_t> ss(tsip_ssession_create(stack.get(), TSIP_SSESSION_SET_NULL()));
    EXPECT_EQ(-1, tsip_ssession_set(ss.get(), TSIP_SSESSION_SET_SESSION_TIMER(90, "both"),
                                    TSIP_SSESSION_SET_NULL()));
    for (const char* ok : {"uac", "UAS", "none", ""})
        EXPECT_EQ(
            0, tsip_ssession_set(ss.get(), TSIP_SSESSION_SET_SESSION_TIMER(90, ok), TSIP_SSESSION_SET_NULL()))
            << ok;
}

} // namespace
