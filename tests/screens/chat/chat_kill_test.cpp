// Texts and pictures sent while their sender is killed (SIGKILL) at random moments. The sender is
// this program started again as 01001 with a data folder kept across its restarts (its pictures go to
// the web API's upload fake first); the receiver, 01002, stores what comes in as the window does.
// After the last kill the sender starts once more over its folder, and every message it had stored is
// either on the receiver and reads "Delivered" (or "Seen"), or reads as not sent with its Try Again:
// never "Delivered" without the receiver having it, never gone without a word. In one round the
// receiver is stopped (SIGSTOP) and then killed, so that the messages of that round get no answer at
// all before their sender dies.
// ZAVREL_KILL_ROUNDS sets the number of rounds (3 by default; the "long" label runs many more) and
// ZAVREL_KILL_SEED the random moments (printed, to replay a failure).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>

#include <QImage>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "engine/sip/NgnSMS.h"
#include "messaging/iZavrelMessageManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "screens/chat/EngineChatHost.h"
#include "tests/fixtures/operator_fakes.h"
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
constexpr const char* kWebEnv = "ZAVREL_KILL_WEB";
constexpr const char* kAccountEnv = "ZAVREL_KILL_ACCOUNT";
constexpr const char* kSecretEnv = "ZAVREL_KILL_SECRET";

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

// The lines of peers' outputs (one peer's after another's) that name the message, each under its
// peer's number.
std::string linesNaming(const std::vector<std::string>& outputs, const std::string& id) {
    std::string found;
    for (size_t i = 0; i < outputs.size(); ++i) {
        const std::string& output = outputs[i];
        for (size_t start = 0; start < output.size();) {
            const size_t end = std::min(output.find('\n', start), output.size());
            const std::string line = output.substr(start, end - start);
            if (line.find(id) != std::string::npos) found += std::to_string(i) + ": " + line + "\n";
            start = end + 1;
        }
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
    // The web API's upload server, where the sender's pictures go before their message.
    test::FakeOperator web;
    peer::Start receiver("ChatKillPeer.Receiver", kamailio->port());
    peer::Start sender("ChatKillPeer.Sender", kamailio->port());
    sender.home = senderHome;
    sender.user = "01001";
    sender.env = {{kWebEnv, web.base()}, {kAccountEnv, web.accountId}, {kSecretEnv, web.secret()}};

    std::vector<std::string> senderOutputs; // of each round's sender
    // Each receiver's data folder, read once it has ended: what it stored is what it has.
    std::vector<std::string> receiverHomes{test::makeTempDir("kill-receiver")};
    receiver.home = receiverHomes.back();
    auto bob = peer::start(receiver);
    ASSERT_TRUE(bob);
    std::set<std::string> handed; // ids of the messages the sender stored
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
        // The first round waits for one answer, so that however slow the machine the check meets a
        // delivered message as well as undelivered ones.
        if (round == 0) {
            ASSERT_TRUE(waitUntil(
                [&] { return alice->output().find("peer delivered ") != std::string::npos; }, kWait))
                << alice->output();
        }
        ASSERT_EQ(::kill(alice->pid(), SIGKILL), 0);
        alice->stop();
        senderOutputs.push_back(alice->output());
        for (const auto& sent : linesOf(alice->output(), "peer sent (\\S+)\n"))
            handed.insert(sent[0]);
        if (silent) {
            // Stopped until killed: what reached it was never stored.
            ::kill(bob->pid(), SIGKILL);
            bob->stop();
            receiverHomes.push_back(test::makeTempDir("kill-receiver"));
            receiver.home = receiverHomes.back();
            bob = peer::start(receiver);
            ASSERT_TRUE(bob);
        }
    }

    // A message reads "Delivered" once the receiver answered, and it answers once the message is stored:
    // what it printed after its answer may be cut off by its stop, what it stored is there.
    bob->stop();
    const auto checked = [](const std::string& home) {
        peer::Start checking("ChatKillPeer.Check");
        checking.home = home;
        checking.ready = "check done";
        auto check = peer::start(checking);
        return check ? check->output() : std::string();
    };
    const std::string senderCheck = checked(senderHome);
    ASSERT_NE(senderCheck.find("check done"), std::string::npos) << senderCheck;
    std::map<std::string, int> status;
    std::set<std::string> pictures;
    for (const auto& o : linesOf(senderCheck, "own (\\S+) (\\d+) (\\S+)\n")) {
        status[o[0]] = std::atoi(o[1].c_str());
        if (o[2] == "picture") pictures.insert(o[0]);
    }
    std::set<std::string> onReceiver;
    for (const auto& home : receiverHomes) {
        const std::string receiverCheck = checked(home);
        ASSERT_NE(receiverCheck.find("check done"), std::string::npos) << receiverCheck;
        for (const auto& stored : linesOf(receiverCheck, "stored (\\S+)\n"))
            onReceiver.insert(stored[0]);
    }
    int delivered = 0, notSent = 0, picturesDelivered = 0;
    for (const auto& id : handed) {
        ASSERT_TRUE(status.count(id)) << id << " was stored and is gone without a word\n" << senderCheck;
        const int s = status[id];
        if (s == engine::HistoryEventStatus_Failed) {
            // The failure marker, with Try Again.
            ++notSent;
            continue;
        }
        // Any other own status reads "Delivered" (1, 32) or "Seen" (128): the receiver must have it.
        ++delivered;
        picturesDelivered += int(pictures.count(id));
        EXPECT_TRUE(onReceiver.count(id)) << id << " reads \"Delivered\" (status " << s
                                          << ") and no receiver has it; the senders' words of it, by round:\n"
                                          << linesNaming(senderOutputs, id);
    }
    std::cout << "kill test: " << handed.size() << " messages (" << pictures.size() << " pictures), "
              << delivered << " delivered (" << picturesDelivered << " pictures), " << notSent
              << " shown not sent" << std::endl;
    EXPECT_GT(notSent, 0) << "the silent round's texts got no answer";
    EXPECT_GT(delivered, 0) << "nothing was delivered: the test proved nothing";
}

namespace {

// The body of an HTTP GET of url ("http://127.0.0.1:PORT/PATH"), or nothing when it did not answer 200.
std::optional<std::string> httpGet(const std::string& url) {
    std::smatch m;
    if (!std::regex_match(url, m, std::regex("http://127\\.0\\.0\\.1:(\\d+)(/.*)"))) return std::nullopt;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(std::stoi(m[1])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request =
            "GET " + m[2].str() + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
            char buffer[4096];
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                reply.append(buffer, size_t(n));
        }
    }
    ::close(fd);
    const size_t head = reply.find("\r\n\r\n");
    if (reply.rfind("HTTP/1.1 200", 0) != 0 && reply.rfind("HTTP/1.0 200", 0) != 0) return std::nullopt;
    if (head == std::string::npos) return std::nullopt;
    return reply.substr(head + 4);
}

} // namespace

// A picture whose upload was in flight when its sender was killed, the server taking it whole all the
// same: after the restart, Try Again uploads it again and its message names the address that upload
// produced, which the receiver can download; before, the message named the address from before.
TEST(ChatKill, APictureCutShortByAKillIsSentByTryAgainWithTheAddressItsNewUploadProduced) {
    std::string error;
    auto kamailio = PeerProcess::start(test::peers::kamailioWithDigestAuth(), &error);
    ASSERT_TRUE(kamailio) << error;
    test::FakeOperator web;
    web.holdUploadAnswers(true);
    const std::string senderHome = test::makeTempDir("killed-picture-sender");
    const peer::Start receiver("ChatKillPeer.Receiver", kamailio->port());
    peer::Start sender("ChatKillPeer.PictureSender", kamailio->port());
    sender.home = senderHome;
    sender.user = "01001";
    sender.env = {{kWebEnv, web.base()}, {kAccountEnv, web.accountId}, {kSecretEnv, web.secret()}};
    auto bob = peer::start(receiver);
    ASSERT_TRUE(bob);

    auto alice = peer::start(sender);
    ASSERT_TRUE(alice);
    ASSERT_TRUE(waitUntil([&] { return web.heldUploads() == 1; }, kWait)) << alice->output();
    const auto sent = linesOf(alice->output(), "peer sent (\\S+)\n");
    ASSERT_EQ(sent.size(), 1u) << alice->output();
    const std::string id = sent[0][0];
    ASSERT_EQ(::kill(alice->pid(), SIGKILL), 0);
    alice->stop();
    // The server stores what it had taken whole, though its answer found nobody.
    web.holdUploadAnswers(false);
    ASSERT_TRUE(waitUntil([&] { return web.uploads().size() == 1; }, kWait));

    sender.test = "ChatKillPeer.TryAgain";
    auto again = peer::start(sender);
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->waitForOutput("peer delivered " + id + "\n", kWait)) << again->output();
    EXPECT_EQ(web.uploads().size(), 2u) << "Try Again uploads the picture again";
    ASSERT_TRUE(bob->waitForOutput("peer got address " + id + " ", kWait)) << bob->output();
    const auto got = linesOf(bob->output(), "peer got address " + id + " (\\S+)\n");
    ASSERT_EQ(got.size(), 1u) << bob->output();
    const auto picture = httpGet(got[0][0]);
    ASSERT_TRUE(picture) << "the address in the message does not serve the picture: " << got[0][0];
    ASSERT_FALSE(web.uploads().empty());
    EXPECT_EQ(*picture, web.uploads().back().file);
}

// ---- the peer's sides

namespace {

// 01001's side, once signed in: its web API and upload account, and the chat host the window's bubbles
// use.
struct SenderSide {
    SenderSide() {
        auto engine = NgnEngine::getInstance();
        engine->getSipService()->setXWebUrl(std::getenv(kWebEnv));
        engine->setXtarnID(std::getenv(kAccountEnv));
        engine->getConfigurationService()->setStringWithKey("IDENTITY_PASSWORD_MD5", std::getenv(kSecretEnv));
    }
    // The newest of its messages to 01002.
    std::shared_ptr<engine::NgnHistorySMSEvent> newest() const {
        std::shared_ptr<engine::NgnHistorySMSEvent> found;
        for (const auto& [id, e] : history->partyEvents("01002"))
            if (!found || e->id() > found->id())
                found = std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(e);
        return found;
    }
    const decltype(NgnEngine::getInstance()->getHistoryService()) history =
        NgnEngine::getInstance()->getHistoryService();
    messaging::iZavrelMessageManager& manager = messaging::iZavrelMessageManager::sharedInstance();
    chat::EngineChatHost host{history, manager, {}};
};

} // namespace

// 01002: stores what comes in as the window's router does.
TEST(ChatKillPeer, Receiver) {
    peer::Setup setup;
    if (!setup.started()) GTEST_SKIP() << "runs only when started by the kill test";
    auto history = NgnEngine::getInstance()->getHistoryService();
    peer::StoringReceiver receiver([&](const engine::NgnMessagingEventArgs& args) {
        // Stored before it is answered.
        for (const auto& e : history->eventsWithMsgId(args.getExtraStringWithKey("msgId")))
            if (e->status() == engine::HistoryEventStatus_Incoming) {
                std::cout << "peer stored " << e->msgId() << std::endl;
                auto sms = std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(e);
                if (const auto url = sms ? sms->getMediaUrl() : std::nullopt; url && !url->empty())
                    std::cout << "peer got address " << e->msgId() << " " << *url << std::endl;
            }
    });
    ASSERT_TRUE(setup.registerAndTell());
    waitUntil([] { return false; }, 300000);
}

// 01001: sends texts and pictures to 01002 one after another, at random intervals, until it is
// killed. A picture is uploaded first, as its bubble starts it, and its message goes out once the
// upload server has answered. Each message is reported once stored: from then on it must be shown.
TEST(ChatKillPeer, Sender) {
    peer::Setup setup;
    if (!setup.started()) GTEST_SKIP() << "runs only when started by the kill test";
    ASSERT_TRUE(setup.registerAndTell());
    SenderSide side;
    const auto& history = side.history;
    auto& manager = side.manager;
    auto& host = side.host;
    auto newest = [&] { return side.newest(); };
    std::mt19937 random(unsigned(::getpid()));
    QImage picture(16, 12, QImage::Format_RGB32);
    std::set<std::string> answered;
    for (int i = 0; i < 1000; ++i) {
        const std::string name = std::to_string(::getpid()) + "-" + std::to_string(i);
        const auto before = newest();
        if (std::uniform_int_distribution<int>(0, 2)(random) == 0) {
            picture.fill(QColor(i % 256, 90, 160));
            ASSERT_TRUE(picture.save(QString::fromStdString(host.mediaFolder() + name + ".png")));
            ASSERT_TRUE(host.sendMedia("01002", "image", name + ".png", "", 0));
            manager.uploadMediaMessage(newest());
        } else {
            host.sendText("01002", "text " + name, 0);
        }
        if (const auto stored = newest(); stored && stored != before)
            std::cout << "peer sent " << stored->msgId() << std::endl;
        test::processEventsFor(std::uniform_int_distribution<int>(0, 60)(random));
        for (const auto& [id, e] : history->partyEvents("01002"))
            if (e->status() == engine::HistoryEventStatus_Delivered && answered.insert(e->msgId()).second)
                std::cout << "peer delivered " << e->msgId() << std::endl;
    }
    waitUntil([] { return false; }, 300000);
}

// 01001: sends one picture to 01002, its upload started as its bubble starts it, then waits (for its
// kill).
TEST(ChatKillPeer, PictureSender) {
    peer::Setup setup;
    if (!setup.started()) GTEST_SKIP() << "runs only when started by the kill test";
    ASSERT_TRUE(setup.registerAndTell());
    SenderSide side;
    QImage picture(16, 12, QImage::Format_RGB32);
    picture.fill(QColor(200, 90, 160));
    ASSERT_TRUE(picture.save(QString::fromStdString(side.host.mediaFolder() + "cut.png")));
    ASSERT_TRUE(side.host.sendMedia("01002", "image", "cut.png", "", 0));
    const auto stored = side.newest();
    ASSERT_TRUE(stored);
    side.manager.uploadMediaMessage(stored);
    std::cout << "peer sent " << stored->msgId() << std::endl;
    waitUntil([] { return false; }, 300000);
}

// 01001 started again over its folder: its picture, failed by the kill, taken by Try Again (and its
// bubble's upload) until delivered.
TEST(ChatKillPeer, TryAgain) {
    peer::Setup setup;
    if (!setup.started()) GTEST_SKIP() << "runs only when started by the kill test";
    ASSERT_TRUE(setup.registerAndTell());
    SenderSide side;
    auto picture = side.newest();
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->status(), engine::HistoryEventStatus_Failed) << "the cut upload shows as not sent";
    side.host.retryUpload(picture->id(), 0);
    picture = side.newest();
    ASSERT_TRUE(picture);
    side.manager.uploadMediaMessage(picture);
    ASSERT_TRUE(waitUntil(
        [&] {
            auto now = side.history->eventWithId(picture->id());
            return now && now->status() == engine::HistoryEventStatus_Delivered;
        },
        kWait));
    std::cout << "peer delivered " << picture->msgId() << std::endl;
    waitUntil([] { return false; }, 300000);
}

// A peer's data folder read after it ended: the sender's own texts to 01002 and their stored states,
// the receiver's texts stored from 01001.
TEST(ChatKillPeer, Check) {
    peer::Setup setup(false);
    if (!setup.started()) GTEST_SKIP() << "runs only when started by the kill test";
    NgnEngine::initialize();
    ASSERT_TRUE(NgnEngine::getInstance()->start());
    auto history = NgnEngine::getInstance()->getHistoryService();
    for (const auto& [id, e] : history->partyEvents("01002"))
        if (e->status() != engine::HistoryEventStatus_Incoming)
            if (auto sms = std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(e))
                std::cout << "own " << e->msgId() << " " << e->status() << " "
                          << ((sms->getSMSParser()->smsKind() & engine::SMS_KIND_IMAGE) ? "picture" : "text")
                          << std::endl;
    for (const auto& [id, e] : history->partyEvents("01001"))
        if (e->status() == engine::HistoryEventStatus_Incoming)
            std::cout << "stored " << e->msgId() << std::endl;
    std::cout << "check done" << std::endl;
}
