// MSRP chat and file transfer between the engine's SIP service (alice, registered at kamailio) and a
// second SIP stack in this process (bob, registered at the same kamailio) whose invite and dialog
// events go through the same MSRP dispatch. The INVITEs cross kamailio; MSRP runs over TCP between
// the two on loopback.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "engine/sip/NgnMsrpEventArgs.h"
#include "engine/sip/NgnMsrpSession.h"
#include "engine/sip/NgnSipStack.h"
#include "kit/bindings/SipCallback.h"
#include "kit/bindings/SipEvent.h"
#include "kit/bindings/SipSession.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/support/peers.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

using namespace zavrel::engine;
using zavrel::test::PeerProcess;

namespace msrp_between_stacks_test {

// Copies by range, not as a C string, so NUL bytes survive; the file test compares random binary
// content through it.
std::string text(const zavrel::foundation::Data& data) {
    return std::string(data.begin(), data.end());
}

// Bob: a second stack registered at kamailio. Its registration is the call interface's own; its MSRP
// sessions are the engine's, dispatched as the SIP service dispatches alice's.
class Bob : public SipCallback {
public:
    // The stack has to be running before a registration can be built on it. Returns false when a
    // setting is refused, REGISTER cannot be sent, or no registration is reported within 15
    // seconds.
    bool start(int kamailioPort) {
        const std::string domain = "127.0.0.1:" + std::to_string(kamailioPort);
        stack_ = std::make_shared<NgnSipStack>(this, "sip:" + domain, "bob", "sip:bob@" + domain);
        if (!stack_->setProxyCSCFWithFQDN("127.0.0.1", uint16_t(kamailioPort), "udp", "ipv4") ||
            !stack_->setLocalIP("127.0.0.1") || !stack_->start())
            return false;
        // Stored before register_() is called, because OnDialogEvent recognises the registration
        // by this pointer. An event that came while it was still null would go to the MSRP
        // dispatch and registered_ would stay false.
        registration_ = std::make_unique<RegistrationSession>(stack_->getStack());
        registration_->setExpires(300);
        return registration_->register_() &&
               zavrel::test::waitUntil([&] { return registered_.load(); }, 15000);
    }
    // Also works after a start() that failed half way, or was never called, since each step checks
    // what exists. The unregistration is awaited while the stack still runs, because its answer
    // arrives through that stack; a timeout is ignored and the stack stops anyway.
    void stop() {
        if (registration_ && registered_) {
            registration_->unRegister();
            zavrel::test::waitUntil([&] { return !registered_.load(); }, 10000);
        }
        if (stack_) stack_->stop();
        registration_.reset();
        stack_.reset();
    }
    const std::shared_ptr<NgnSipStack>& stack() const { return stack_; }

    int OnDialogEvent(const DialogEvent* e) override {
        if (registration_ && e->getBaseSession() == registration_.get()) {
            // 901 sets the flag that start() waits for, 903 clears the one that stop() waits for;
            // other codes of the registration are dropped and do not reach the MSRP dispatch.
            if (e->getCode() == 901) registered_ = true;
            if (e->getCode() == 903) registered_ = false;
            return 0;
        }
        NgnMsrpSession::dispatchDialogEvent(e);
        return 0;
    }
    int OnInviteEvent(const InviteEvent* e) override {
        NgnMsrpSession::dispatchInviteEvent(e, stack_);
        return 0;
    }

private:
    // Declared before registration_, so that without a stop() the registration is still destroyed
    // first, the same order as the resets there.
    std::shared_ptr<NgnSipStack> stack_;
    std::unique_ptr<RegistrationSession> registration_;
    // Written in the stack's callbacks while start() and stop() poll it, hence atomic.
    std::atomic<bool> registered_{false};
};

// Both ends live in this process and their events land in the one events_ collector, so the
// helpers that follow a known session filter by its id. Without that, alice's TERMINATED could
// pass for bob's.
class MsrpBetweenStacks : public ::testing::Test {
protected:
    // Both users are registered before a test body runs, so kamailio can route an INVITE in either
    // direction. A failed assertion here skips the body, but gtest still runs TearDown.
    void SetUp() override {
        std::string error;
        kamailio_ = PeerProcess::start(zavrel::test::peers::kamailio(), &error);
        ASSERT_TRUE(kamailio_) << error;
        sip_test::configureAccount("alice", kamailio_->port());
        ASSERT_TRUE(sip_test::registerAndWait(events_));
        ASSERT_TRUE(bob_.start(kamailio_->port())) << kamailio_->output();
    }
    void TearDown() override {
        // Bob leaves first, while kamailio is still there to answer his unregistration.
        bob_.stop();
        sip()->unRegisterIdentity();
        // Unregistering finishes later, so the registries are polled; a session still held in one
        // after 10 seconds fails the test.
        EXPECT_TRUE(zavrel::test::waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
        EXPECT_TRUE(events_.allOnMainThread());
    }
    static std::shared_ptr<NgnSipService> sip() { return NgnEngine::getInstance()->getSipService(); }
    std::string uri(const std::string& user) const {
        return "sip:" + user + "@127.0.0.1:" + std::to_string(kamailio_->port());
    }
    // The incoming MSRP call of the other side, accepted on the main thread.
    std::shared_ptr<NgnMsrpSession> acceptIncoming() {
        auto incoming = events_.waitFor<NgnInviteEventArgs>(kNgnInviteEventArgs_Name, [](const auto& e) {
            return e.eventType() == INVITE_EVENT_INCOMING && e.mediaType() == NgnMsrpSession::kMediaType;
        });
        // Null means that no call came in time or that its id is unknown; callers assert on it. A
        // failed accept() is recorded as a test failure, yet the session is still returned.
        if (!incoming) return nullptr;
        auto session = NgnMsrpSession::getSessionWithId(incoming->sessionId());
        if (session) {
            EXPECT_TRUE(session->accept());
        }
        return session;
    }
    // Calls with the same arguments must yield successive events: ChatBothWays waits twice for
    // bob's data and expects the two messages in sending order.
    std::shared_ptr<const NgnMsrpEventArgs> waitMsrp(long id, int type) {
        return events_.waitFor<NgnMsrpEventArgs>(kNgnMsrpEventArgs_Name, [&](const auto& e) {
            return e.sessionId() == id && e.eventType() == type;
        });
    }
    bool terminated(long id) {
        return events_.waitFor<NgnInviteEventArgs>(kNgnInviteEventArgs_Name, [&](const auto& e) {
            return e.sessionId() == id && e.eventType() == INVITE_EVENT_TERMINATED;
        }) != nullptr;
    }

    // Declared first and so destroyed last: the proxy outlives bob's stack and the event
    // collector.
    std::unique_ptr<PeerProcess> kamailio_;
    sip_test::SipEvents events_;
    Bob bob_;
};

TEST_F(MsrpBetweenStacks, ChatBothWays) {
    auto alice = NgnMsrpSession::createOutgoingSessionWithStack(sip()->getSipStack(), uri("bob"));
    ASSERT_TRUE(alice);
    // Both wait for the connection; the first places the call.
    ASSERT_TRUE(alice->sendMessage("hello bob \xE2\x9C\x93"));
    ASSERT_TRUE(alice->sendMessage("<b>second</b>", "text/html"));
    auto bob = acceptIncoming();
    ASSERT_TRUE(bob) << kamailio_->output();
    EXPECT_FALSE(bob->isOutgoing());
    EXPECT_FALSE(bob->isFileTransfer());
    EXPECT_EQ(bob->getRemotePartyUri(), uri("alice"));

    auto first = waitMsrp(bob->getId(), MSRP_EVENT_DATA);
    auto second = waitMsrp(bob->getId(), MSRP_EVENT_DATA);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(text(first->content()), "hello bob \xE2\x9C\x93");
    EXPECT_EQ(first->contentType(), "text/plain");
    EXPECT_EQ(text(second->content()), "<b>second</b>");
    EXPECT_EQ(second->contentType(), "text/html");

    ASSERT_TRUE(bob->sendMessage("hi alice"));
    auto answer = waitMsrp(alice->getId(), MSRP_EVENT_DATA);
    ASSERT_TRUE(answer);
    EXPECT_EQ(text(answer->content()), "hi alice");
    EXPECT_TRUE(alice->isConnected());

    ASSERT_TRUE(alice->hangUp());
    EXPECT_TRUE(terminated(alice->getId()));
    EXPECT_TRUE(terminated(bob->getId()));
    // An ended session sends nothing more.
    EXPECT_FALSE(alice->sendMessage("too late"));
}

TEST_F(MsrpBetweenStacks, FileWithProgressReachesTheEngine) {
    const std::string dir = zavrel::test::makeTempDir("msrp-file");
    // The space and quotes in the name must not upset the offer. Only the content is compared
    // afterwards, not the name.
    const std::string path = dir + "/holiday \"photos\".bin";
    // 3145851 bytes, an odd number, so with any even chunk size the last chunk is a short one.
    std::string content(3 * 1024 * 1024 + 123, '\0');
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (char& c : content)
        c = char(random());
    // The temporary stream closes at the end of this statement, which flushes the file before
    // sendFile() reads it.
    std::ofstream(path, std::ios::binary) << content;

    // Bob offers the file; alice's SIP service takes the call.
    auto bob = NgnMsrpSession::createOutgoingSessionWithStack(bob_.stack(), uri("alice"));
    ASSERT_TRUE(bob);
    ASSERT_TRUE(bob->sendFile(path));
    EXPECT_TRUE(bob->isFileTransfer());
    EXPECT_FALSE(bob->sendMessage("a file session carries the file only"));
    EXPECT_FALSE(bob->sendFile(path)) << "one file per session";
    auto alice = acceptIncoming();
    ASSERT_TRUE(alice) << kamailio_->output();
    EXPECT_TRUE(alice->isFileTransfer());

    // Waits by hand instead of through waitMsrp() to allow the transfer 60 seconds. The whole file
    // is expected in a single data event.
    auto received = events_.waitFor<NgnMsrpEventArgs>(
        kNgnMsrpEventArgs_Name,
        [&](const auto& e) { return e.sessionId() == alice->getId() && e.eventType() == MSRP_EVENT_DATA; },
        60000);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->content().size(), content.size());
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing two strings of 3 MB
    // each.
    EXPECT_TRUE(text(received->content()) == content) << "the file arrived changed";

    // Progress on both sides: rising, at most one event per percent, ending at the whole size.
    for (const auto& [id, type] : {std::pair{bob->getId(), int(MSRP_EVENT_BYTES_SENT)},
                                   std::pair{alice->getId(), int(MSRP_EVENT_BYTES_RECEIVED)}}) {
        SCOPED_TRACE(type);
        // The last progress event may come after the data event, so the steps are collected only
        // once the one with the full size is there.
        ASSERT_TRUE(zavrel::test::waitUntil(
            [&] {
                for (const auto& e : events_.entries()) {
                    // The collector holds events of several kinds; the cast gives null for the
                    // others and they are passed over.
                    auto p = std::dynamic_pointer_cast<const NgnMsrpEventArgs>(e.args);
                    if (p && p->sessionId() == id && p->eventType() == type &&
                        p->bytes() == int64_t(content.size()))
                        return true;
                }
                return false;
            },
            15000));
        std::vector<int64_t> steps;
        for (const auto& e : events_.entries()) {
            auto p = std::dynamic_pointer_cast<const NgnMsrpEventArgs>(e.args);
            if (!p || p->sessionId() != id || p->eventType() != type) continue;
            EXPECT_EQ(p->total(), int64_t(content.size()));
            steps.push_back(p->bytes());
        }
        // One percent is about 31458 bytes. One event for each value from 0 to 100 makes 101,
        // within the upper bound; the lower bound rules out a sender that reports only the start
        // and the end.
        EXPECT_GE(steps.size(), 10u);
        EXPECT_LE(steps.size(), 102u);
        EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
        // back() needs a non-empty vector, which the wait above guarantees: it ended on an event
        // that this loop also collects.
        EXPECT_EQ(steps.back(), int64_t(content.size()));
    }

    ASSERT_TRUE(alice->hangUp());
    EXPECT_TRUE(terminated(alice->getId()));
    EXPECT_TRUE(terminated(bob->getId()));
}

TEST_F(MsrpBetweenStacks, RefusalsLeaveNothingBehind) {
    // A file that cannot be read places no call.
    auto missing = NgnMsrpSession::createOutgoingSessionWithStack(sip()->getSipStack(), uri("bob"));
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->sendFile("/nonexistent/file.bin"));
    // A session that never called ends at once.
    EXPECT_TRUE(missing->hangUp());
    EXPECT_FALSE(missing->sendMessage("after the end"));
    missing.reset();

    // Bob refuses alice's chat: both ends see the call terminate.
    auto alice = NgnMsrpSession::createOutgoingSessionWithStack(sip()->getSipStack(), uri("bob"));
    ASSERT_TRUE(alice->sendMessage("anyone?"));
    // acceptIncoming() cannot serve here, as it would answer the call that bob is to refuse.
    auto incoming = events_.waitFor<NgnInviteEventArgs>(kNgnInviteEventArgs_Name, [](const auto& e) {
        return e.eventType() == INVITE_EVENT_INCOMING && e.mediaType() == NgnMsrpSession::kMediaType;
    });
    ASSERT_TRUE(incoming);
    auto bob = NgnMsrpSession::getSessionWithId(incoming->sessionId());
    ASSERT_TRUE(bob);
    ASSERT_TRUE(bob->reject());
    auto ended = events_.waitFor<NgnInviteEventArgs>(kNgnInviteEventArgs_Name, [&](const auto& e) {
        return e.sessionId() == alice->getId() && e.eventType() == INVITE_EVENT_TERMINATED;
    });
    ASSERT_TRUE(ended);
    // SIP answers from 400 up are failures; the test does not tie itself to one refusal code.
    EXPECT_GE(ended->sipCode(), 400);
    // Read right after the event, so the session has to be in its final state by the time
    // TERMINATED is seen.
    EXPECT_EQ(alice->getConnectionState(), CONN_STATE_TERMINATED);
}

} // namespace msrp_between_stacks_test
