// A second chat engine for the delivery tests: this test program started again as a peer process that
// runs one test case (a "peer side"), registered at the test's kamailio. Its data folder may be one the
// test chose (kept across its restarts, or mounted read-only for it alone in a mount namespace of its
// own: as root, permission bits do not stop a write, a read-only mount does).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFileUtils.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "messaging/iZavrelMessageManagerEngineContext.h"
#include "platform/foundation/NotificationCenter.h"
#include "screens/chat/ChatEventRouter.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/support/peer_process.h"

namespace zavrel::screens::chat::test::peer {

inline constexpr const char* kPortEnv = "ZAVREL_CHAT_PEER_KAMAILIO";
inline constexpr const char* kHomeEnv = "ZAVREL_CHAT_PEER_HOME";
inline constexpr const char* kReadOnlyEnv = "ZAVREL_CHAT_PEER_READ_ONLY";
inline constexpr const char* kUserEnv = "ZAVREL_CHAT_PEER_USER";

struct Start {
    explicit Start(std::string testCase, int port = 0) : test(std::move(testCase)), kamailioPort(port) {}
    std::string test;      // the peer side: a test case of this program
    int kamailioPort = 0;  // 0: no account
    std::string home;      // empty: a fresh one of its own
    bool readOnly = false; // the home mounted read-only for the peer
    std::string user = "01002";
    std::string ready = "peer registered";
    int readyTimeoutMs = 30000;
    std::map<std::string, std::string> env; // more of the peer's environment
};

// Null (with the reason in the test's failures) when it did not get ready.
inline std::unique_ptr<zavrel::test::PeerProcess> start(const Start& s) {
    zavrel::test::PeerOptions options;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=" + s.test;
    if (s.readOnly) {
        options.program = "unshare";
        options.package = "util-linux";
        options.args = {"--mount",
                        "--propagation",
                        "private",
                        "sh",
                        "-c",
                        "d=\"$1\"; shift; mount --bind \"$d\" \"$d\" && mount -o remount,bind,ro \"$d\" && "
                        "exec \"$@\"",
                        "sh",
                        s.home,
                        self,
                        filter};
        options.env[kReadOnlyEnv] = "1";
    } else {
        options.program = self;
        options.args = {filter};
    }
    options.env = s.env;
    options.env[kPortEnv] = std::to_string(s.kamailioPort);
    options.env[kUserEnv] = s.user;
    if (!s.home.empty()) options.env[kHomeEnv] = s.home;
    options.readyText = s.ready;
    options.readyTimeoutMs = s.readyTimeoutMs;
    std::string error;
    auto process = zavrel::test::PeerProcess::start(options, &error);
    EXPECT_TRUE(process) << s.test << ": " << error;
    return process;
}

// The peer side's set-up: its data folder, then (withEngine) its engine signed in as its user.
class Setup {
public:
    explicit Setup(bool withEngine = true) {
        const char* port = std::getenv(kPortEnv);
        if (!port) return;
        started_ = true;
        if (const char* home = std::getenv(kHomeEnv)) {
            ownHome_ = true;
            setenv("ZAVREL_HOME", home, 1);
            // A read-only folder that can be written would prove nothing.
            if (std::getenv(kReadOnlyEnv) && engine::NgnFileUtils::isDirectoryWritable(home)) {
                ADD_FAILURE() << "peer home " << home << " can be written";
                started_ = false;
                return;
            }
        }
        setenv("ZAVREL_KEYCHAIN", "file", 1);
        if (!withEngine) return;
        engine::NgnEngine::initialize();
        engine::NgnEngine::getInstance()->start();
        const char* user = std::getenv(kUserEnv);
        sip_test::configureAccount(user ? user : "01002", std::atoi(port));
        messaging::installEngineMessageContext(*engine::NgnEngine::getInstance(), nullptr);
    }
    bool started() const { return started_; }
    bool ownHome() const { return ownHome_; }
    // Registers, and says so (the parent waits for it).
    bool registerAndTell() {
        sip_test::SipEvents events;
        if (!sip_test::registerAndWait(events)) return false;
        std::cout << "peer registered" << std::endl;
        return true;
    }

private:
    bool started_ = false, ownHome_ = false;
};

// Stores each incoming message as the window's chat event router does, then calls `after` with it.
class StoringReceiver {
public:
    // `displayed`: the router's read receipt for a message sent again after it was read.
    explicit StoringReceiver(
        std::function<void(const engine::NgnMessagingEventArgs&)> after,
        std::function<void(const std::string& msgId, const std::string& party)> displayed = nullptr)
        : after_(std::move(after)) {
        ChatEventRouter::Hooks routing;
        routing.history = engine::NgnEngine::getInstance()->getHistoryService();
        routing.where = [] { return ChatWhere{}; };
        routing.displayed = std::move(displayed);
        router_ = std::make_unique<ChatEventRouter>(std::move(routing));
        foundation::NotificationCenter::defaultCenter().addObserver(
            this, engine::kNgnMessagingEventArgs_Name, [this](const foundation::Notification& n) {
                auto args = n.objectAs<engine::NgnMessagingEventArgs>();
                if (!args || args->eventType() != engine::MESSAGING_EVENT_INCOMING) return;
                router_->onMessagingEvent(*args);
                if (after_) after_(*args);
            });
    }
    ~StoringReceiver() { foundation::NotificationCenter::defaultCenter().removeObserver(this); }
    StoringReceiver(const StoringReceiver&) = delete;
    StoringReceiver& operator=(const StoringReceiver&) = delete;

private:
    std::function<void(const engine::NgnMessagingEventArgs&)> after_;
    std::unique_ptr<ChatEventRouter> router_;
};

} // namespace zavrel::screens::chat::test::peer
