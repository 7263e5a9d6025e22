// Texts sent while their sender is killed (SIGKILL) at random moments. The sender is this program
// started again as 01001 with a data folder kept across its restarts; the receiver, 01002, stores what
// comes in as the window does. After the last kill the sender starts once more over its folder, and
// every text it had handed to its SIP stack is either on the receiver and reads "Delivered" (or
// "Seen"), or reads as not sent with its Try Again: never "Delivered" without the receiver having it,
// never gone without a word. In one round the receiver is stopped (SIGSTOP) and then killed, so that
// the texts of that round get no answer at all before their sender dies.
// ZAVREL_KILL_ROUNDS sets the number of rounds (3 by default; the "long" label runs many more) and
// ZAVREL_KILL_SEED the random moments (printed, to replay a failure).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <set>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "messaging/iZavrelMessageManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "screens/chat/EngineChatHost.h"
#include "tests/screens/chat/chat_peer_process.h"
#include "tests/support/peers.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace {

using namespace zavrel;
using engine::NgnEngine;
using test::PeerProcess;
using test::waitUntil;
namespace chat = zavrel::screens::chat;
namespace peer = zavrel::screens::chat::test::peer;

constexpr int kWait = 30000;

std::vector<std::vector<std::string>> linesOf(const std::string& output, const std::string& pattern) {
    const std::regex line(pattern);
    std::vector<std::vector<std::string>> found;
    for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it) {
        std::vector<std::string> groups;
        for (size_t i = 1; i < it->size(); ++i)
            groups.push_back((*it)[i]);
        found.push_back(groups);
    }
    return found;
}

int envInt(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

} // namespace

TEST(ChatKill, EveryTextIsOnThePeerAndDeliveredOrShownNotSentAfterItsSenderIsKilled) {
    std::string error;
    auto kamailio = PeerProcess::start(test::peers::kamailioWithDigestAuth(), &error);
    ASSERT_TRUE(kamailio) << error;
    const int rounds = std::max(2, envInt("ZAVREL_KILL_ROUNDS", 3));
    const unsigned seed = unsigned(envInt("ZAVREL_KILL_SEED", int(std::random_device{}() & 0x7fffffff)));
    std::cout << "kill test: " << rounds << " rounds, ZAVREL_KILL_SEED=" << seed << std::endl;
    std::mt19937 random(seed);
    const std::string senderHome = test::makeTempDir("killed-sender");
    const peer::Start receiver("ChatKillPeer.Receiver", kamailio->port());
    peer::Start sender("ChatKillPeer.Sender", kamailio->port());
    sender.home = senderHome;
    sender.user = "01001";

    std::string receiverOutputs; // of every receiver started, in turn
    auto bob = peer::start(receiver);
    ASSERT_TRUE(bob);
    std::set<std::string> handed; // ids the sender handed to its SIP stack
    for (int round = 0; round < rounds; ++round) {
        const bool silent = round == 1;
        if (silent) {
            ASSERT_EQ(::kill(bob->pid(), SIGSTOP), 0);
        }
        auto alice = peer::start(sender);
        ASSERT_TRUE(alice) << "round " << round;
        const size_t sends = std::uniform_int_distribution<size_t>(1, 8)(random);
        ASSERT_TRUE(
            waitUntil([&] { return linesOf(alice->output(), "peer sent (\\S+)\n").size() >= sends; }, kWait))
            << alice->output();
        ASSERT_EQ(::kill(alice->pid(), SIGKILL), 0);
        alice->stop();
        for (const auto& sent : linesOf(alice->output(), "peer sent (\\S+)\n"))
            handed.insert(sent[0]);
        if (silent) {
            // Stopped until killed: what reached it was never stored.
            ::kill(bob->pid(), SIGKILL);
            bob->stop();
            receiverOutputs += bob->output();
            bob = peer::start(receiver);
            ASSERT_TRUE(bob);
        }
    }

    peer::Start checking("ChatKillPeer.Check");
    checking.home = senderHome;
    checking.ready = "check done";
    auto check = peer::start(checking);
    ASSERT_TRUE(check);
    const auto own = linesOf(check->output(), "own (\\S+) (\\d+)\n");
    std::map<std::string, int> status;
    for (const auto& o : own)
        status[o[0]] = std::atoi(o[1].c_str());
    auto onReceiver = [&](const std::string& id) {
        return (receiverOutputs + bob->output()).find("peer stored " + id + "\n") != std::string::npos;
    };
    int delivered = 0, notSent = 0;
    for (const auto& id : handed) {
        ASSERT_TRUE(status.count(id)) << id << " was sent and is gone without a word\n" << check->output();
        const int s = status[id];
        if (s == engine::HistoryEventStatus_Failed) {
            // The failure marker, with Try Again.
            ++notSent;
            continue;
        }
        // Any other own status reads "Delivered" (1, 32) or "Seen" (128): the receiver must have it. It
        // says so after its answer, so its word may come a moment later.
        ++delivered;
        EXPECT_TRUE(waitUntil([&] { return onReceiver(id); }, kWait))
            << id << " reads \"Delivered\" (status " << s << ") and the receiver never got it";
    }
    std::cout << "kill test: " << handed.size() << " texts, " << delivered << " delivered, " << notSent
              << " shown not sent" << std::endl;
    EXPECT_GT(notSent, 0) << "the silent round's texts got no answer";
    EXPECT_GT(delivered, 0) << "nothing was delivered: the test proved nothing";
}

// ---- the peer's sides

// 01002: stores what comes in as the window's router does.
TEST(ChatKillPeer, Receiver) {
    peer::Setup setup;
    if (!setup.started()) GTEST_SKIP() << "runs only when started by the kill test";
    auto history = NgnEngine::getInstance()->getHistoryService();
    peer::StoringReceiver receiver([&](const engine::NgnMessagingEventArgs& args) {
        // Stored before it is answered.
        for (const auto& e : history->eventsWithMsgId(args.getExtraStringWithKey("msgId")))
            if (e->status() == engine::HistoryEventStatus_Incoming)
                std::cout << "peer stored " << e->msgId() << std::endl;
    });
    ASSERT_TRUE(setup.registerAndTell());
    waitUntil([] { return false; }, 300000);
}

// 01001: sends texts to 01002 one after another, at random intervals, until it is killed.
TEST(ChatKillPeer, Sender) {
    peer::Setup setup;
    if (!setup.started()) GTEST_SKIP() << "runs only when started by the kill test";
    ASSERT_TRUE(setup.registerAndTell());
    auto history = NgnEngine::getInstance()->getHistoryService();
    chat::EngineChatHost host(history, messaging::iZavrelMessageManager::sharedInstance(), {});
    std::mt19937 random(unsigned(::getpid()));
    for (int i = 0; i < 1000; ++i) {
        const std::string text = "text " + std::to_string(::getpid()) + "-" + std::to_string(i);
        host.sendText("01002", text, 0);
        for (const auto& [id, e] : history->partyEvents("01002"))
            if (auto sms = std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(e);
                sms && sms->getContentAsString() == text && e->status() != engine::HistoryEventStatus_Failed)
                std::cout << "peer sent " << e->msgId() << std::endl;
        test::processEventsFor(std::uniform_int_distribution<int>(0, 60)(random));
    }
    waitUntil([] { return false; }, 300000);
}

// 01001 started again over its data folder: its own texts to 01002 and their stored states.
TEST(ChatKillPeer, Check) {
    peer::Setup setup(false);
    if (!setup.started()) GTEST_SKIP() << "runs only when started by the kill test";
    NgnEngine::initialize();
    ASSERT_TRUE(NgnEngine::getInstance()->start());
    for (const auto& [id, e] : NgnEngine::getInstance()->getHistoryService()->partyEvents("01002"))
        if (e->status() != engine::HistoryEventStatus_Incoming)
            std::cout << "own " << e->msgId() << " " << e->status() << std::endl;
    std::cout << "check done" << std::endl;
}
