// The services whose full behaviour arrives with the call and presence layers: their life cycle and
// the calls the engine makes.
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/services/NgnBaseService.h"
#include "engine/services/NgnContactEventArgs.h"
#include "engine/services/NgnFriendService.h"
#include "engine/services/NgnPresenceService.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnWebServiceUtils.h"
#include "engine/sip/NgnSipStack.h"
#include "platform/foundation/RunLoop.h"
#include "tests/engine/services/engine_test_util.h"
#include "tests/support/wait_until.h"

using namespace zavrel::engine;
using zavrel::foundation::Value;

namespace {

// The message is compared by catching the exception by hand, since EXPECT_THROW checks only the
// type. FAIL() is reached only when start() returns normally.
TEST(BaseService, StartAndStopMustBeOverridden) {
    NgnBaseService base;
    try {
        base.start();
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "You must override start in a subclass");
    }
    EXPECT_THROW(base.stop(), std::logic_error);
}

TEST(SipService, LifeCycleAndToken) {
    // The log is set up before the service so that the line from start() is captured too.
    engine_test::LogLines log;
    NgnSipService sip;
    EXPECT_TRUE(sip.start());
    EXPECT_FALSE(sip.isRegistered());
    EXPECT_EQ(sip.getSipStack(), nullptr);
    EXPECT_FALSE(sip.getDeviceToken().has_value());
    sip.setDeviceToken("abc");
    EXPECT_EQ(sip.getDeviceToken(), "abc");
    EXPECT_TRUE(sip.stop());
    EXPECT_EQ(log.indexesOf({"NgnSipService///: Start()", "NgnSipService///: Stop()"}),
              (std::vector<int>{0, 1}));
}

// A default-constructed stack has no native stack behind it, so the setters report false and log
// the reason.
TEST(SipService, StackWithoutNativeStackRefuses) {
    engine_test::LogLines log;
    NgnSipStack stack;
    EXPECT_FALSE(stack.setPassword("secret"));
    EXPECT_FALSE(stack.setSTUNServerIP(std::string("stun.test"), 3478));
    EXPECT_TRUE(log.contains("Null embedded SipStack"));
}

TEST(FriendService, NewServiceIdRestarts) {
    engine_test::LogLines log;
    NgnFriendService friends;
    EXPECT_TRUE(friends.start());
    EXPECT_TRUE(friends.isStarted());
    // Clearing drops the line of the first start, so the indexes below count only what setXTARNID
    // logs: a stop, then a start.
    log.clear();
    friends.setXTARNID("0123");
    EXPECT_EQ(friends.getXTARNID(), "0123");
    EXPECT_EQ(log.indexesOf({"NgnFriendService///: Stop()", "NgnFriendService///: Start()"}),
              (std::vector<int>{0, 1}));
    log.clear();
    friends.setXTARNID("0123"); // same id: nothing
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(friends.stop());
    EXPECT_FALSE(friends.isStarted());
}

// The friend service is never started here, and serverRegistered() still announces the list.
TEST(FriendService, ServerRegisteredAnnouncesTheListOnTheMainThread) {
    NgnFriendService friends;
    engine_test::NotificationCounter events(kNgnContactEventArgs_Name);
    friends.serverRegistered();
    EXPECT_EQ(events.count(), 0); // queued, not delivered inside the call
    // Waiting lets the queued notification be delivered. ASSERT is needed because received()[0]
    // has no element to return until one has arrived.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return events.count() == 1; }));
    auto event = events.received()[0].objectAs<NgnContactEventArgs>();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->eventType(), CONTACT_LIST_LOADED);
    // The event concerns the whole list, so it carries no user.
    EXPECT_FALSE(event->user().has_value());
}

// The query timer is scheduled from start() until stop(), and the restart that a new profile
// causes must leave it scheduled again. No transport is set, so the life cycle has to work without
// one.
TEST(PresenceService, QueryTimerFollowsTheLifeCycle) {
    engine_test::LogLines log;
    NgnPresenceService presence;
    EXPECT_FALSE(presence.isQueryScheduled());
    EXPECT_TRUE(presence.start());
    EXPECT_TRUE(presence.isQueryScheduled());
    log.clear();
    presence.setProfile("alice");
    EXPECT_EQ(log.indexesOf({"NgnPresenceService///: Stop()", "NgnPresenceService///: Start()"}),
              (std::vector<int>{0, 1}));
    EXPECT_TRUE(presence.isQueryScheduled());
    log.clear();
    // The same profile again causes no restart, which the empty log shows.
    presence.setProfile("alice");
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(presence.stop());
    EXPECT_FALSE(presence.isQueryScheduled());
}

// A numeric code of 1, whole or floating, gives 0 for success; the text "1" does not count.
// Otherwise a numeric, non-zero err is returned as it is, such as 6080, and anything else falls
// back to 1.
TEST(WebServiceUtils, CheckResult) {
    using zavrel::foundation::Dictionary;
    struct Case {
        const char* what;
        // The reply is optional, and its absence differs from an empty dictionary: no reply gives
        // 3, an empty one gives 1.
        NgnWebReply reply;
        int expected;
    } cases[] = {
        {"no reply", std::nullopt, 3},
        {"code 1", Dictionary{{"code", Value(1)}}, 0},
        {"code 1.0", Dictionary{{"code", Value(1.0)}}, 0},
        {"code as text", Dictionary{{"code", Value("1")}}, 1},
        {"code 0 with err", Dictionary{{"code", Value(0)}, {"err", Value(6080)}}, 6080},
        {"err 0", Dictionary{{"code", Value(0)}, {"err", Value(0)}}, 1},
        {"err as text", Dictionary{{"code", Value(0)}, {"err", Value("6080")}}, 1},
        {"empty reply", Dictionary{}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NgnWebServiceUtils::checkResult(c.reply), c.expected) << c.what;
}

} // namespace
