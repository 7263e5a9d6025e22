// Chat routing over the engine's SIP service, registered at kamailio with digest authentication: the
// message manager wired to the engine as the application wires it sends one-to-one chat as SIP MESSAGE
// (to baresip, and to our own registered contact), stores the states a send gives, and the chat
// MESSAGEs that arrive reach the main thread as incoming chat events.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFileUtils.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnSipMessageSender.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnStorageService.h"
#include "engine/services/UploadService.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "engine/sip/NgnMessagingSession.h"
#include "engine/sip/NgnSMS.h"
#include "messaging/iZavrelMessageManagerEngineContext.h"
#include "platform/foundation/FileLocations.h"
#include "tests/engine/services/web_test_util.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

using namespace zavrel;
using namespace zavrel::engine;
using zavrel::test::PeerProcess;

namespace {

std::string text(const foundation::Data& data) {
    return std::string(data.begin(), data.end());
}

foundation::Data bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

class ChatOverSip : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        kamailio_ = PeerProcess::start(test::peers::kamailioWithDigestAuth(), &error);
        ASSERT_TRUE(kamailio_) << error;
        port_ = kamailio_->port();
        sip_test::configureAccount("alice", port_);

        storage_ = std::make_shared<NgnStorageService>();
        storage_->setProfile(::testing::UnitTest::GetInstance()->current_test_info()->name());
        history_ = std::make_shared<NgnHistoryService>(storage_);
        ASSERT_TRUE(history_->start());
        // The engine's context as installed in the application, with this test's history.
        context_ = messaging::makeEngineMessageContext(*NgnEngine::getInstance(), nullptr);
        context_.history = history_;
        manager_ = std::make_unique<messaging::iZavrelMessageManager>(context_);
    }
    void TearDown() override {
        sip()->unRegisterIdentity();
        EXPECT_TRUE(test::waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
        if (storage_) storage_->stop();
    }
    static std::shared_ptr<NgnSipService> sip() { return NgnEngine::getInstance()->getSipService(); }
    bool registered() { return sip_test::registerAndWait(events_); }
    std::string domain() const { return "127.0.0.1:" + std::to_string(port_); }
    std::shared_ptr<NgnHistorySMSEvent> outgoing(const std::string& party, const std::string& body,
                                                 const std::string& type) {
        auto e = std::make_shared<NgnHistorySMSEvent>(HistoryEventStatus_Outgoing, party, bytes(body), type);
        e->setMsgId("m" + std::to_string(++serial_));
        history_->addEvent(e);
        return e;
    }
    std::shared_ptr<const NgnMessagingEventArgs> incoming() {
        return events_.waitFor<NgnMessagingEventArgs>(kNgnMessagingEventArgs_Name, [](const auto& e) {
            return e.eventType() == MESSAGING_EVENT_INCOMING;
        });
    }
    std::shared_ptr<const NgnMessagingEventArgs> answered() {
        return events_.waitFor<NgnMessagingEventArgs>(kNgnMessagingEventArgs_Name, [](const auto& e) {
            return e.eventType() == MESSAGING_EVENT_SUCCESS || e.eventType() == MESSAGING_EVENT_FAILURE;
        });
    }

    std::unique_ptr<PeerProcess> kamailio_;
    int port_ = 0;
    sip_test::SipEvents events_;
    std::shared_ptr<NgnStorageService> storage_;
    std::shared_ptr<NgnHistoryService> history_;
    messaging::iZavrelMessageManager::Context context_;
    std::unique_ptr<messaging::iZavrelMessageManager> manager_;
    int serial_ = 0;
};

} // namespace

TEST_F(ChatOverSip, ChatReachesBaresipAndComesBack) {
    ASSERT_TRUE(registered()) << kamailio_->output();
    std::string error;
    auto baresip = sip_test::startRegisteredBob(domain(), &error);
    ASSERT_TRUE(baresip) << error;

    // A stored chat message to a person goes out as SIP MESSAGE: being sent, then delivered on bob's 200.
    auto hello = outgoing("sip:bob@" + domain(), "hello bob \xC3\xA9", "text/plain");
    manager_->sendMessage(hello);
    EXPECT_EQ(hello->status(), 1);
    EXPECT_EQ(hello->messageStatus(), 4);
    auto answer = answered();
    ASSERT_TRUE(answer) << kamailio_->output();
    EXPECT_EQ(answer->eventType(), MESSAGING_EVENT_SUCCESS);
    EXPECT_TRUE(test::waitUntil([&] { return hello->status() == 32 && hello->messageStatus() == 6; }));

    // Plain text to a user name: a new history event in the same states.
    manager_->sendSipMessage("second line", "bob");
    const auto stored = history_->partyEvents("bob");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.begin()->second->status(), 1);
    answer = answered();
    ASSERT_TRUE(answer) << kamailio_->output();
    EXPECT_EQ(answer->eventType(), MESSAGING_EVENT_SUCCESS); // bob's 200 through the proxy

    // bob answers: the chat event of an incoming SIP MESSAGE.
    ASSERT_TRUE(test::peers::baresipCommand(baresip->port("ctrl"), "message", "bob to alice"));
    auto in = incoming();
    ASSERT_TRUE(in) << baresip->output();
    EXPECT_EQ(text(in->payload()), "bob to alice");
    EXPECT_EQ(in->getExtraStringWithKey("username"), "bob");
    EXPECT_EQ(in->getExtraStringWithKey("from"), "sip:bob@" + domain());
    EXPECT_TRUE(events_.allOnMainThread());
}

TEST_F(ChatOverSip, ABodyKeepsItsContentTypeEndToEnd) {
    ASSERT_TRUE(registered()) << kamailio_->output();
    // To our own registered contact: the engine's send and its receive side meet through the proxy.
    const std::string command = messaging::iZavrelMessageManager::commandSMS("friend", "invite", "alice");
    auto event = outgoing("alice", command, "application/cmd+xml");
    manager_->sendMessage(event);
    EXPECT_EQ(event->status(), 1);
    auto in = incoming();
    ASSERT_TRUE(in) << kamailio_->output();
    EXPECT_EQ(text(in->payload()), command);
    EXPECT_EQ(in->getExtraStringWithKey("contentType").rfind("application/cmd+xml", 0), 0u);
    EXPECT_EQ(in->getExtraStringWithKey("username"), "alice");
    auto answer = answered();
    ASSERT_TRUE(answer) << kamailio_->output();
    EXPECT_EQ(answer->eventType(), MESSAGING_EVENT_SUCCESS);
}

TEST_F(ChatOverSip, ARefusedSendIsAFailure) {
    // A sender without a SIP stack refuses every send.
    auto event = outgoing("bob", "nobody listens", "text/plain");
    auto refusing = makeSipMessageSender(nullptr);
    auto c = context_;
    c.sip = refusing.get();
    messaging::iZavrelMessageManager manager(c);
    manager.sendMessage(event);
    EXPECT_EQ(event->status(), 8);
    EXPECT_EQ(event->messageStatus(), 3);
    EXPECT_FALSE(refusing->sendSipMessage("", "x", "text/plain"));
    // The engine's hooks are all connected.
    EXPECT_TRUE(context_.sip && context_.isMyPrivateFriend && context_.upload && context_.webUrl);
    EXPECT_EQ(context_.webUrl("/m2/x.php"), sip()->getXWebUrl("/m2/x.php"));
    EXPECT_FALSE(context_.isMyPrivateFriend("nobody-here"));
}

TEST_F(ChatOverSip, AMediumIsUploadedThenSentWithItsDownloadAddress) {
    ASSERT_TRUE(registered()) << kamailio_->output();
    // The registration's web base URL (kamailio gives none) points at the fake operator.
    web_test::FakeOperatorSetup web;
    // Its realm (no port) is not kamailio's: chat still goes to users of the registered domain.
    // The upload service answers the shared manager: it gets the engine's context with this history.
    messaging::installEngineMessageContext(*NgnEngine::getInstance(), nullptr);
    auto& shared = messaging::iZavrelMessageManager::sharedInstance();
    auto installed = context_;
    shared.setContext(installed);

    NgnFileUtils::createDirectoryAndSubDirectory(NgnEngine::mediaDirectoryName());
    const std::string media = foundation::documentsDirectory() + "/" + NgnEngine::mediaDirectoryName() + "/";
    std::ofstream(media + "clip7.mp4", std::ios::binary) << std::string(50000, 'v');
    const std::string provisional = web.fake().base() + "/m/clip7.mp4";
    auto event = outgoing(
        "alice", "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<video src=\"" + provisional + "\" />",
        "text/html");
    event->setId(7007);
    event->setMessageStatus(1);
    event->getSMSParser()->setUrlLocal(provisional); // as the chat screen names it

    ASSERT_TRUE(shared.uploadMediaMessage(event));
    auto in = incoming(); // sent to our own contact once the upload finished
    ASSERT_TRUE(in) << kamailio_->output();
    const std::string body = text(in->payload());
    const std::string expected = sip()->getXWebUrl("/m2/x.php") + "?f=";
    EXPECT_NE(body.find(expected), std::string::npos) << body;
    EXPECT_NE(body.find("&filename=clip7.mp4"), std::string::npos) << body;
    EXPECT_EQ(body.find(provisional), std::string::npos) << body;
    // Delivered once the receiving engine (ourselves) has answered.
    EXPECT_TRUE(test::waitUntil([&] { return event->status() == 32 && event->messageStatus() == 6; }))
        << event->status() << " " << event->messageStatus();
    ASSERT_EQ(web.fake().uploads().size(), 1u);
    EXPECT_EQ(web.fake().uploads()[0].fileName, "clip7.mp4");

    shared.setContext({});
    UploadService::sharedInstance().cancelAll();
}
