// One-to-one chat between two engines registered at kamailio, over SIP MESSAGE. This process is the
// application as a person meets it (signed in on the login screen as 01001, the chat service off, so
// one-to-one messages go as SIP MESSAGE); the second engine is this same test program started as a
// peer process running ChatPeer.SecondEngine, registered as 01002 and answering from its chat screen's
// host. Typing notices and "displayed" receipts are carried only by the chat service (see
// chat_xmpp_integration_test.cpp): SIP carries the messages and their delivery.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFriendService.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "messaging/iZavrelMessageManager.h"
#include "messaging/iZavrelMessageManagerEngineContext.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/chat/BaloonCell.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/EngineChatHost.h"
#include "screens/chat/HistoryChats.h"
#include "screens/chat/MessageCell.h"
#include "screens/chat/MessagesViewController.h"
#include "screens/contacts/BuddyCells.h"
#include "screens/contacts/BuddyListContact.h"
#include "screens/shell/LoginViewController.h"
#include "screens/wiring/iZavrelAppDelegate.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/screens/chat/signed_in_app.h"
#include "tests/support/peers.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace {

using namespace zavrel;
using engine::NgnEngine;
using test::PeerProcess;
using test::waitUntil;
namespace chat = zavrel::screens::chat;
namespace ut = ui::testing;

constexpr const char* kPeerEnv = "ZAVREL_CHAT_PEER_PORT";
// The peer sends its last message once this file exists.
constexpr const char* kGoEnv = "ZAVREL_CHAT_PEER_GO";

class ChatBetweenEngines : public chat::test::SignedInApp {
protected:
    void TearDown() override {
        if (bob_) bob_->stop();
        SignedInApp::TearDown();
    }
    std::string messagesBadge() {
        for (auto& vc : delegate_->tabBarControllerPtr()->viewControllers())
            if (vc->tabBarItem().title() == ui::localized("Messages")) return vc->tabBarItem().badgeValue();
        return "no Messages tab";
    }
    // The chats list's row as drawn.
    static chat::MessageCell* row(chat::MessagesViewController& list, int index) {
        list.tableView()->scrollToRowAtIndexPath(ui::IndexPath{0, index}, ui::TableViewScrollPosition::Middle,
                                                 false);
        QApplication::processEvents();
        return dynamic_cast<chat::MessageCell*>(
            list.tableView()->cellForRowAtIndexPath(ui::IndexPath{0, index}));
    }

    std::unique_ptr<PeerProcess> bob_;
};

} // namespace

TEST_F(ChatBetweenEngines, ComposedTextGoesAsSipMessageAndTheAnswersComeBackToTheChatAndTheList) {
    signIn("01001");
    ASSERT_TRUE(waitUntil([] { return NgnEngine::getInstance()->getSipService()->isRegistered(); }, kWait))
        << kamailio_->output();
    ASSERT_TRUE(waitUntil([&] { return !delegate_->loginViewController()->isShown(); }, kWait));
    auto friends = NgnEngine::getInstance()->getFriendService();
    friends->AddContact({"01002", "bob", "Bob", "", "", "My Contacts"});

    const std::string go = test::makeTempDir("chat-peer") + "/go";
    setenv(kGoEnv, go.c_str(), 1);
    bob_ = sip_test::startSecondEngine("ChatPeer.SecondEngine", kPeerEnv, kamailio_->port());
    ASSERT_TRUE(bob_);

    // Messages → Compose → Bob in the buddy list: his chat opens, titled with his name.
    auto* list = chatsList();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->navigationItem().rightBarButtonItem(), nullptr);
    list->navigationItem().rightBarButtonItem()->trigger();
    QApplication::processEvents();
    // Presented over the whole window, as every presented screen is.
    auto* picker = dynamic_cast<contacts::BuddyListContact*>(
        delegate_->tabBarControllerPtr()->presentedViewController());
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(pickInBuddyList(*picker, "Bob"));
    // The picker slides away and the chat slides in before a person taps on.
    ASSERT_TRUE(waitUntil([&] { return topChat() != nullptr && settled(*topChat()); }, kWait));
    chat::ChatViewController* screen = topChat();
    EXPECT_EQ(screen->remoteParty(), "01002");
    EXPECT_EQ(screen->navigationItem().title(), "Bob (01002)");

    // Typed and sent: a SIP MESSAGE to his engine, answered, so the bubble reads "Delivered".
    ut::tap(*screen->textView());
    ut::typeText(*screen->textView(), "hello bob");
    ut::tap(*screen->buttonSend());
    EXPECT_EQ(screen->textView()->text(), "");
    EXPECT_TRUE(bob_->waitForOutput("peer got from 01001 text/plain: hello bob", kWait)) << bob_->output();
    EXPECT_TRUE(bubbleShows(*screen, "hello bob", false, "Delivered")) << bubbleText(*screen, "hello bob");

    // His answer comes in as a left bubble of the open chat, read at once: no badge anywhere.
    ASSERT_TRUE(bubbleShows(*screen, "hi alice", true, ""))
        << bubbleText(*screen, "hi alice") << bob_->output();
    const auto history = NgnEngine::getInstance()->getHistoryService();
    EXPECT_TRUE(waitUntil(
        [&] { return history->getUnSeenCount(chat::chatMediaMask, std::string("01002")) == 0; }, kWait));
    EXPECT_EQ(messagesBadge(), "");

    // One more line, then back to the list; another person writes meanwhile and comes to the top.
    ut::tap(*screen->textView());
    ut::typeText(*screen->textView(), "talk later");
    ut::tap(*screen->buttonSend());
    list->navigationController()->popViewController(false);
    QApplication::processEvents();
    EXPECT_TRUE(bob_->waitForOutput("peer got from 01001 text/plain: talk later", kWait)) << bob_->output();
    auto carol = std::make_shared<engine::NgnMessagingEventArgs>(
        100, engine::MESSAGING_EVENT_INCOMING, "Incoming Request.", foundation::Data{'h', 'e', 'y'});
    carol->putExtraWithKey("contentType", "text/plain");
    carol->putExtraWithKey("username", "01003");
    carol->putExtraWithKey("from", "01003");
    foundation::NotificationCenter::defaultCenter().postNotificationName(engine::kNgnMessagingEventArgs_Name,
                                                                         carol);
    ASSERT_TRUE(waitUntil(
        [&] {
            auto* top = row(*list, 0);
            return top && top->labelDisplayName()->text() == "01003";
        },
        kWait));
    EXPECT_EQ(messagesBadge(), "1");

    // Bob's next message moves his row to the top, bold, with its badge; the tab and the title count it.
    std::ofstream(go).put('\n');
    ASSERT_TRUE(waitUntil(
        [&] {
            auto* top = row(*list, 0);
            return top && top->labelDisplayName()->text() == "Bob" && top->badge();
        },
        kWait))
        << bob_->output();
    auto* top = row(*list, 0);
    EXPECT_TRUE(top->labelDisplayName()->font().bold);
    EXPECT_EQ(top->badge()->text(), "1");
    EXPECT_EQ(messagesBadge(), "2");
    EXPECT_EQ(list->navigationItem().title(), "Chats (2)");
    ASSERT_EQ(list->messages().size(), 2u);

    // Opening his row reads the message: his badges go, Carol's stay.
    ut::tap(*top);
    ASSERT_TRUE(waitUntil([&] { return topChat() != nullptr && settled(*topChat()); }, kWait));
    EXPECT_TRUE(bubbleShows(*topChat(), "one more thing", true, ""))
        << bubbleText(*topChat(), "one more thing");
    EXPECT_TRUE(waitUntil(
        [&] { return history->getUnSeenCount(chat::chatMediaMask, std::string("01002")) == 0; }, kWait));
    EXPECT_TRUE(waitUntil([&] { return messagesBadge() == "1"; }, kWait)) << messagesBadge();
    // Both sides' messages are stored in order.
    const auto stored = chat::partyChatMessages(*history, "01002");
    std::vector<std::string> texts;
    for (const auto& m : stored)
        texts.push_back(m.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"hello bob", "hi alice", "talk later", "one more thing"}));
    friends->DeleteContact("01002");
}

// The second engine of the test above; it runs only when started by it.
TEST(ChatPeer, SecondEngine) {
    const char* port = std::getenv(kPeerEnv);
    const char* go = std::getenv(kGoEnv);
    if (!port || !go) GTEST_SKIP() << "runs only as 01002, started by ChatBetweenEngines";
    setenv("ZAVREL_KEYCHAIN", "file", 1);
    NgnEngine::initialize();
    ASSERT_TRUE(NgnEngine::getInstance()->start());
    sip_test::configureAccount("01002", std::atoi(port));
    messaging::installEngineMessageContext(*NgnEngine::getInstance(), nullptr);
    auto history = NgnEngine::getInstance()->getHistoryService();
    chat::EngineChatHost host(history, messaging::iZavrelMessageManager::sharedInstance(), {});

    std::mutex mutex;
    std::vector<std::string> received; // guarded by mutex
    std::string sender;                // guarded by mutex
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.addObserver(
        &received, engine::kNgnMessagingEventArgs_Name, [&](const foundation::Notification& n) {
            auto args = n.objectAs<engine::NgnMessagingEventArgs>();
            if (!args) return;
            if (args->eventType() != engine::MESSAGING_EVENT_INCOMING) {
                std::cout << "peer message event " << int(args->eventType()) << " " << args->sipPhrase()
                          << std::endl;
                return;
            }
            const std::string text(args->payload().begin(), args->payload().end());
            std::cout << "peer got from " << args->getExtraStringWithKey("username") << " "
                      << args->getExtraStringWithKey("contentType") << ": " << text << std::endl;
            std::lock_guard lock(mutex);
            received.push_back(text);
            sender = args->getExtraStringWithKey("username");
        });
    // Gone with this scope, however the test ends: the observer uses its locals.
    struct Unobserve {
        foundation::NotificationCenter& center;
        void* observer;
        ~Unobserve() { center.removeObserver(observer); }
    } unobserve{center, &received};
    auto got = [&](const std::string& text) {
        return waitUntil(
            [&] {
                std::lock_guard lock(mutex);
                return std::find(received.begin(), received.end(), text) != received.end();
            },
            60000);
    };

    sip_test::SipEvents events;
    ASSERT_TRUE(sip_test::registerAndWait(events));
    std::cout << "peer registered" << std::endl;
    ASSERT_TRUE(got("hello bob"));
    auto alice = [&] {
        std::lock_guard lock(mutex);
        return sender;
    };
    host.sendText(alice(), "hi alice", 0);
    for (const auto& [id, e] : history->partyEvents(alice()))
        ASSERT_NE(e->status(), 8) << "peer's message failed";
    ASSERT_TRUE(got("talk later"));
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(go); }, 60000));
    host.sendText(alice(), "one more thing", 0);
    std::cout << "peer sent all" << std::endl;
    waitUntil([] { return false; }, 60000);
}
