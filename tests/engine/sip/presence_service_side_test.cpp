// The presence service against SIPp playing the operator's presence side behind kamailio: the answer
// to our status OPTIONS is a full refresh (one event, none per contact), its statuses read through
// the wire table.
#include <gtest/gtest.h>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFriendPresence.h"
#include "engine/services/NgnPresenceEventArgs.h"
#include "engine/services/NgnPresenceService.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnRegistrationEventArgs.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

using namespace zavrel::engine;
using zavrel::test::PeerProcess;
namespace peers = zavrel::test::peers;

namespace {

std::string statusBody(const std::string& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root>" + entries + "</root>";
}

std::string entry(const std::string& uid, const std::string& status, const std::string& note) {
    return "<e uid=\"" + uid + "\" status=\"" + status + "\" status_string=\"" + note + "\"/>";
}

} // namespace

TEST(PresenceServiceSide, AnswerToOurStatusIsAFullRefresh) {
    const std::string answer =
        statusBody(entry("bob", "0", "hi") + entry("dave", "253", "") + entry("carol", "2", "call"));
    const std::string steps =
        "  <recv request=\"OPTIONS\"><action><ereg regexp=\"X-Status: 1\" search_in=\"msg\" "
        "check_it=\"true\" "
        "assign_to=\"x\" /><ereg regexp=\"type=.broadcast. status=.1. status_string=.in a meeting.\" "
        "search_in=\"body\" check_it=\"true\" assign_to=\"b\" /></action></recv>\n" +
        peers::sippReply("SIP/2.0 200 OK", "X-Status: 1\nContent-Type: text/xml\n", answer);
    auto options = peers::sipp("", peers::sippScenario(steps), "", {"-m", "1"});
    std::string error;
    auto side = PeerProcess::start(options, &error);
    ASSERT_TRUE(side) << error;
    // kamailio hands the status OPTIONS sent to the realm to the presence side.
    auto proxyOptions = peers::kamailio();
    std::string& cfg = proxyOptions.files["kamailio.cfg"];
    const std::string route = "request_route {\n";
    cfg.insert(cfg.find(route) + route.size(),
               "    if (is_method(\"OPTIONS\") && $hdr(X-Status)==\"1\" && $fU!=\"status\") { $ru = "
               "\"sip:status@127.0.0.1:" +
                   std::to_string(side->port()) + "\"; t_relay(); exit; }\n");
    auto proxy = PeerProcess::start(proxyOptions, &error);
    ASSERT_TRUE(proxy) << error;
    sip_test::configureAccount("alice", proxy->port());
    sip_test::SipEvents events;
    auto sip = NgnEngine::getInstance()->getSipService();
    auto presence = NgnEngine::getInstance()->getPresenceService();

    ASSERT_EQ(sip->registerIdentity(), 1);
    ASSERT_TRUE(events.waitFor<NgnRegistrationEventArgs>(kNgnRegistrationEventArgs_Name, [](const auto& e) {
        return e.eventType() == REGISTRATION_OK;
    })) << side->output();
    // Started once registered, so that only our own change goes out.
    ASSERT_TRUE(presence->start());
    presence->setMyPresence(2, "in a meeting");

    ASSERT_TRUE(events.waitFor<NgnPresenceEventArgs>(kNgnPresenceEventArgs_Name, [](const auto& e) {
        return e.eventType() == PRESENCE_REFRESHED;
    })) << side->output();
    // One event for the whole refresh, none per contact.
    int presenceEvents = 0;
    for (const auto& e : events.entries())
        presenceEvents += e.name == kNgnPresenceEventArgs_Name;
    EXPECT_EQ(presenceEvents, 1);

    struct Expected {
        const char* user;
        int status;
        const char* note;
    };
    for (const Expected& x :
         {Expected{"bob", 1, "hi"}, Expected{"dave", 8, ""}, Expected{"carol", 5, "call"}}) {
        SCOPED_TRACE(x.user);
        auto stored = presence->getPresence(x.user);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->presenceStatus(), x.status);
        EXPECT_EQ(stored->note(), x.note);
    }

    sip->unRegisterIdentity();
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return !side->running(); }, 15000));
    EXPECT_EQ(side->exitCode(), 0) << side->output();
    // The registration ended: everything learned is gone.
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return !presence->getPresence("bob"); }, 10000));
    EXPECT_TRUE(presence->contacts().empty());
    EXPECT_TRUE(zavrel::test::waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
    presence->stop();
}
