// A person's message over the chat service (prosody with the operator's additions) is acknowledged
// ("delivered") only once its receiver has stored it: one that could not be kept is not, so its sender
// sees it undelivered and can send it again, nor is an empty one, which nothing could show. One sent again
// after it was read is said read again. The receiver is this program started again as a peer
// process, storing what comes in as the window does (the chat event router), over a data folder of
// its own, or one mounted read-only for it alone (root writes through permission bits).
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "engine/services/NgnFileUtils.h"
#include "engine/services/NgnHistoryEvent.h"
#include "messaging/XMPPMessageManager.h"
#include "platform/foundation/RunLoop.h"
#include "screens/chat/ChatEventRouter.h"
#include "tests/messaging/xmpp_engine.h"
#include "tests/screens/chat/chat_peer_process.h"
#include "tests/screens/chat/xmpp_operator_suite.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace {

using namespace zavrel;
using test::waitUntil;
using test::XmppEngine;
namespace peer = zavrel::screens::chat::test::peer;

constexpr int kReceiptWait = 30000;
constexpr const char* kXmppPortEnv = "ZAVREL_RECEIPT_PEER_XMPP";

class XmppReceipts : public xmppsuite::WithXmppOperator<::testing::Test> {};

} // namespace

TEST_F(XmppReceipts, AMessageIsDeliveredOnlyOnceItsReceiverStoredIt) {
    ASSERT_TRUE(server);
    struct Case {
        const char* what;
        bool readOnly;
        const char* body;
        const char* receiverSays;
        int status; // the sender's, once the receiver has said what it did
    } cases[] = {
        {"stored", false, "hi", "peer stored", engine::HistoryEventStatus_Delivered},
        {"data folder read-only", true, "hi", "peer could not store", engine::HistoryEventStatus_Sent},
        // Nothing to show: not kept, so not acknowledged.
        {"empty body", false, "", "peer could not store", engine::HistoryEventStatus_Sent},
    };
    XmppEngine alice("receipts_alice");
    ASSERT_TRUE(alice.login(server->port(), "1001"));
    ASSERT_TRUE(waitUntil([&] { return alice.xmpp.connected(); }, kReceiptWait));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        peer::Start start("XmppReceiptPeer.Receiver");
        start.home = test::makeTempDir("receipt-peer");
        start.readOnly = c.readOnly;
        start.env[kXmppPortEnv] = std::to_string(server->port());
        start.ready = "peer online";
        auto bob = peer::start(start);
        ASSERT_TRUE(bob);

        // New in the sender's history however often the test runs in one process.
        static int sent = 0;
        const std::string id = std::string("receipt-") + (c.readOnly ? "ro-" : "rw-") +
                               (*c.body ? "" : "empty-") + std::to_string(++sent);
        auto event = std::make_shared<engine::NgnHistorySMSEvent>(engine::HistoryEventStatus_Outgoing,
                                                                  "1002@sip", std::vector<uint8_t>{'h', 'i'},
                                                                  std::string("text/plain"));
        event->setMsgId(id);
        ASSERT_TRUE(alice.history->addEvent(event));
        auto packed =
            messaging::XMPPMessageManager::packedMessage(c.body, "", "", false, "1002@sip", id, "", 0);
        ASSERT_TRUE(alice.xmpp.sendPTPMessage(*packed, "1002@sip", id));

        // Waits while delivering events: this side's stanzas go out from the main loop.
        const std::string says = std::string(c.receiverSays) + " " + id + "\n";
        EXPECT_TRUE(waitUntil([&] { return bob->output().find(says) != std::string::npos; }, kReceiptWait))
            << bob->output();
        // The receiver's word after it: any receipt it gave came first (one stream, in order).
        ASSERT_TRUE(waitUntil(
            [&] {
                for (const auto& chat : alice.chats)
                    if (chat->getExtraStringWithKey("msgId") == "after-" + id) return true;
                return false;
            },
            kReceiptWait))
            << bob->output();
        EXPECT_TRUE(waitUntil([&] { return event->status() == c.status; }, kReceiptWait)) << event->status();
        if (c.status == engine::HistoryEventStatus_Delivered) {
            // Sent once more (its receipt lost on the way, say): kept already, so acknowledged again; and
            // read meanwhile (its "displayed" lost too), so said read.
            event->setStatus(engine::HistoryEventStatus_Outgoing);
            ASSERT_TRUE(alice.xmpp.sendPTPMessage(*packed, "1002@sip", id));
            EXPECT_TRUE(
                waitUntil([&] { return event->status() == engine::HistoryEventStatus_Seen; }, kReceiptWait))
                << event->status();
        }
        bob->stop();
        EXPECT_EQ(bob->output().find(c.receiverSays), bob->output().rfind(c.receiverSays)) << "stored once\n"
                                                                                           << bob->output();
    }
}

// ---- the peer's side

// 1002: stores what comes in as the window's router does and reads it at once, says whether it stored
// it, then tells the sender with a message of its own, sent after any receipt it gave.
TEST(XmppReceiptPeer, Receiver) {
    const char* port = std::getenv(kXmppPortEnv);
    const char* home = std::getenv(peer::kHomeEnv);
    if (!port || !home) GTEST_SKIP() << "runs only when started by a receipt test";
    setenv("ZAVREL_HOME", home, 1);
    // A read-only folder that can be written would prove nothing.
    if (std::getenv(peer::kReadOnlyEnv)) {
        ASSERT_FALSE(engine::NgnFileUtils::isDirectoryWritable(home)) << home;
    }
    XmppEngine bob("receipts_bob");
    screens::ChatEventRouter::Hooks routing;
    routing.history = bob.history;
    routing.where = [] { return screens::ChatWhere{}; };
    screens::ChatEventRouter router(std::move(routing));
    bob.onChat = [&](const std::shared_ptr<engine::NgnMessagingEventArgs>& args) {
        router.onMessagingEvent(*args);
        const std::string id = args->getExtraStringWithKey("msgId");
        // Read at once, as by a person whose "displayed" never reached the sender.
        for (const auto& kept : bob.history->eventsWithMsgId(id)) {
            kept->setSeen(true);
            bob.history->updateEvent(kept);
        }
        std::cout << (bob.history->eventsWithMsgId(id).empty() ? "peer could not store " : "peer stored ")
                  << id << std::endl;
        // After the receiver's answer, which may wait for the end of this turn of the main loop.
        foundation::dispatchMain([&bob, id] {
            foundation::dispatchMain(
                [&bob, id] { bob.xmpp.sendPTPTextMessage("after", "1001@sip", "after-" + id); });
        });
    };
    ASSERT_TRUE(bob.login(std::atoi(port), "1002"));
    ASSERT_TRUE(waitUntil([&] { return bob.xmpp.connected(); }, kReceiptWait));
    std::cout << "peer online" << std::endl;
    waitUntil([] { return false; }, 120000);
}
