// What the sender of a chat text is told, between two engines registered at kamailio, each its own
// process with its own data folder. The application here is 01001, signed in on its login screen; the
// peer is this program started again as 01002, storing what comes in as the window does (the chat
// event router) and reading it at once (its bubbles' "displayed" receipts, which the chat service
// carries: here they are printed and handed to the application's message manager as that service
// hands them over).
// - A text reads "Sending..." until the peer answers, then "Delivered", then "Seen" on its receipt:
//   the peer stores the id the sender gave it, so each receipt finds its own message. Sent again after
//   the peer read it (both answers lost), the peer says again that it read it.
// - A data folder that cannot be written (a read-only bind mount in a mount namespace of the peer's
//   own: root writes through permission bits) sends nothing, refuses what comes in (the sender sees
//   "Send failed"), and its user is told at start, with the folder's place; a text typed there stays
//   in its box, with an alert that says why.
#include <QApplication>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <set>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFileUtils.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryEventArgs.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnStorageService.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "engine/sip/NgnMessagingSession.h"
#include "messaging/XMPPStanza.h"
#include "messaging/iZavrelMessageManager.h"
#include "messaging/iZavrelMessageManagerEngineContext.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Ui.h"
#include "screens/chat/EngineChatHost.h"
#include "screens/chat/HistoryChats.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/screens/chat/chat_peer_process.h"
#include "tests/screens/chat/signed_in_app.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace {

using namespace zavrel;
using engine::NgnEngine;
using test::waitUntil;
namespace chat = zavrel::screens::chat;
namespace peer = zavrel::screens::chat::test::peer;

class ChatDeliveryBetweenEngines : public chat::test::SignedInApp {
protected:
    void TearDown() override {
        if (bob_) {
            ::kill(bob_->pid(), SIGCONT);
            bob_->stop();
        }
        SignedInApp::TearDown();
    }
    std::shared_ptr<engine::NgnHistorySMSEvent> sent(const std::string& text) {
        for (const auto& [id, e] : NgnEngine::getInstance()->getHistoryService()->partyEvents("01002"))
            if (auto sms = std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(e);
                sms && sms->getContentAsString() == text &&
                sms->status() != engine::HistoryEventStatus_Incoming)
                return sms;
        return nullptr;
    }
    std::shared_ptr<chat::ChatViewController> openChat() {
        auto screen = delegate_->showChatWindow("01002", false);
        if (screen) waitUntil([&] { return settled(*screen); }, kWait);
        return screen;
    }
    // Signed in as 01001 with the receiving peer (01002) started: the chat with it, or null.
    std::shared_ptr<chat::ChatViewController> chatWithReceiver() {
        if (!signedIn("01001")) {
            ADD_FAILURE() << kamailio_->output();
            return nullptr;
        }
        bob_ = peer::start(peer::Start("ChatDeliveryPeer.Receiver", kamailio_->port()));
        return bob_ ? openChat() : nullptr;
    }
    void type(chat::ChatViewController& screen, const std::string& text) {
        ui::testing::tap(*screen.textView());
        ui::testing::typeText(*screen.textView(), text);
        ui::testing::tap(*screen.buttonSend());
    }

    std::unique_ptr<test::PeerProcess> bob_;
};

} // namespace

TEST_F(ChatDeliveryBetweenEngines, EachTextReadsDeliveredOnThePeersAnswerAndSeenOnItsReceipt) {
    auto screen = chatWithReceiver();
    ASSERT_NE(screen, nullptr);

    // While the peer cannot answer (stopped), the text is on its way, not delivered.
    ASSERT_EQ(::kill(bob_->pid(), SIGSTOP), 0);
    type(*screen, "while you sleep");
    ASSERT_TRUE(bubbleShows(*screen, "while you sleep", false, "Sending..."))
        << bubbleText(*screen, "while you sleep");
    ASSERT_EQ(::kill(bob_->pid(), SIGCONT), 0);

    const std::vector<std::string> texts = {"while you sleep", "one", "two", "three"};
    for (size_t i = 1; i < texts.size(); ++i)
        type(*screen, texts[i]);
    for (const auto& text : texts) {
        EXPECT_TRUE(bubbleShows(*screen, text, false, "Delivered")) << bubbleText(*screen, text);
        const auto mine = sent(text);
        ASSERT_NE(mine, nullptr) << text;
        // The peer stored the sender's id of each.
        EXPECT_TRUE(bob_->waitForOutput("peer stored " + mine->msgId() + " " + text + "\n", kWait))
            << text << "\n"
            << bob_->output();
    }

    // The peer read them: each receipt names its message, and each bubble reads "Seen".
    const std::regex displayed("peer displayed (\\S+)");
    std::set<std::string> given;
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::string out = bob_->output();
            for (std::sregex_iterator it(out.begin(), out.end(), displayed), end; it != end; ++it) {
                const std::string id = (*it)[1];
                if (!given.insert(id).second) continue;
                messaging::iZavrelMessageManager::sharedInstance().xmppChatMessageIncoming(
                    messaging::XMPPStanza::parse(
                        R"(<message from="01002@sip/peer"><x xmlns="jabber:x:event"><id>)" + id +
                        "</id><displayed/></x></message>"));
            }
            return given.size() >= texts.size();
        },
        kWait))
        << bob_->output();
    for (const auto& text : texts)
        EXPECT_TRUE(bubbleShows(*screen, text, false, "Seen")) << bubbleText(*screen, text);
}

// The answer to a text was lost (the program ended before it came: the text shows failed) while the
// peer read it and its "displayed" was lost too. Sent again, the peer has it already and says it read
// it: the bubble reads "Seen", not "Delivered".
TEST_F(ChatDeliveryBetweenEngines, ATextSentAgainAfterThePeerReadItReadsSeen) {
    auto screen = chatWithReceiver();
    ASSERT_NE(screen, nullptr);
    const std::string text = "did you read it";
    type(*screen, text);
    ASSERT_TRUE(bubbleShows(*screen, text, false, "Delivered")) << bubbleText(*screen, text);
    const auto mine = sent(text);
    ASSERT_NE(mine, nullptr);
    const std::string receipt = "peer displayed " + mine->msgId() + "\n";
    ASSERT_TRUE(bob_->waitForOutput(receipt, kWait)) << bob_->output();

    // Its answer never came, as after a restart: failed, with its marker.
    auto history = NgnEngine::getInstance()->getHistoryService();
    mine->setStatus(engine::HistoryEventStatus_Failed);
    mine->setMessageStatus(3);
    ASSERT_TRUE(history->updateEvent(mine));
    ASSERT_TRUE(waitUntil(
        [&] {
            auto* b = bubble(*screen, text);
            return b && b->resendButton() && reachable(*b->resendButton());
        },
        kWait))
        << bubbleText(*screen, text);
    sip_test::SipEvents events;
    ui::testing::tap(*bubble(*screen, text)->resendButton());
    ASSERT_TRUE(ui::testing::answerActionSheet("Try Again"));

    // The peer's second "displayed", handed over as the chat service hands it.
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::string out = bob_->output();
            return out.find(receipt) != out.rfind(receipt);
        },
        kWait))
        << bob_->output();
    messaging::iZavrelMessageManager::sharedInstance().xmppChatMessageIncoming(
        messaging::XMPPStanza::parse(R"(<message from="01002@sip/peer"><x xmlns="jabber:x:event"><id>)" +
                                     mine->msgId() + "</id><displayed/></x></message>"));
    EXPECT_TRUE(bubbleShows(*screen, text, false, "Seen")) << bubbleText(*screen, text);
    // And stays so once the peer's answer to the resend has come.
    EXPECT_TRUE(events.waitFor<engine::NgnMessagingEventArgs>(
        engine::kNgnMessagingEventArgs_Name,
        [](const auto& e) { return e.eventType() == engine::MESSAGING_EVENT_SUCCESS; }, kWait));
    QApplication::processEvents();
    EXPECT_EQ(history->eventWithId(mine->id())->status(), engine::HistoryEventStatus_Seen);
    EXPECT_TRUE(bubbleShows(*screen, text, false, "Seen")) << bubbleText(*screen, text);
}

TEST_F(ChatDeliveryBetweenEngines, AReadOnlyDataFolderSendsNothingAndRefusesWhatComesIn) {
    ASSERT_TRUE(signedIn("01001")) << kamailio_->output();
    const std::string folder = test::makeTempDir("read-only");
    peer::Start readOnly("ChatDeliveryPeer.Receiver", kamailio_->port());
    readOnly.home = folder;
    readOnly.readOnly = true;
    bob_ = peer::start(readOnly);
    ASSERT_TRUE(bob_);
    // Its own text was kept nowhere, so it never left.
    EXPECT_NE(bob_->output().find("peer kept 0 of its text, 0 sent"), std::string::npos) << bob_->output();

    auto screen = openChat();
    ASSERT_NE(screen, nullptr);
    type(*screen, "are you there");
    // Not stored there, so not acknowledged: failed here, with its Try Again.
    ASSERT_TRUE(bubbleShows(*screen, "are you there", false, "Send failed"))
        << bubbleText(*screen, "are you there") << bob_->output();
    EXPECT_TRUE(bubble(*screen, "are you there")->resendButton());
    EXPECT_TRUE(bob_->waitForOutput("peer could not store", kWait)) << bob_->output();
    EXPECT_EQ(chat::partyChatMessages(*NgnEngine::getInstance()->getHistoryService(), "01002").size(), 1u)
        << "the peer's own text never came";
}

namespace {
// An application process alone over a data folder it cannot write, once it printed `ready`.
std::unique_ptr<test::PeerProcess> startOverReadOnlyFolder(const char* role, const std::string& folder,
                                                           const char* ready) {
    peer::Start start(role);
    start.home = folder;
    start.readOnly = true;
    start.ready = ready;
    return peer::start(start);
}
} // namespace

// The application started over a data folder it cannot write tells its user, naming the folder, once:
// the good history in it is left as it is, and is not told of again.
TEST(ChatDeliveryReadOnly, StartTellsTheUserWhereTheDataFolderIs) {
    const std::string folder = test::makeTempDir("read-only-start");
    // A history as the program leaves it (its log in a file of its own, which a reader must create).
    const std::string history = folder + "/" + engine::NgnStorageService::databaseFileName("");
    std::string schema;
    ASSERT_TRUE(foundation::readFile(foundation::resourcesDirectory() + "/NgnDataBase.sql", schema));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(history.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, ("PRAGMA journal_mode=WAL;" + schema).c_str(), nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    std::string before;
    ASSERT_TRUE(foundation::readFile(history, before));

    auto started = startOverReadOnlyFolder("ChatDeliveryPeer.Start", folder, "peer started");
    ASSERT_TRUE(started);
    EXPECT_TRUE(started->waitForOutput("peer alert: The data folder " + folder +
                                           " cannot be written: messages are neither sent nor received until "
                                           "it can be.\n",
                                       20000))
        << started->output();
    ASSERT_TRUE(started->waitForOutput("peer started\n", 20000)) << started->output();
    EXPECT_EQ(started->output().find("peer alert: The message history"), std::string::npos)
        << started->output();
    std::string after;
    ASSERT_TRUE(foundation::readFile(history, after));
    EXPECT_EQ(after, before);
}

// A text typed into a chat over a data folder that cannot be written is not stored, so not sent: it stays
// in the box, and the person is told why, with the folder's place.
TEST(ChatDeliveryReadOnly, ATypedTextThatCannotBeStoredStaysInTheBoxAndSaysWhy) {
    const std::string folder = test::makeTempDir("read-only-typing");
    auto typed = startOverReadOnlyFolder("ChatDeliveryPeer.Types", folder, "peer typed");
    ASSERT_TRUE(typed);
    EXPECT_TRUE(typed->waitForOutput("peer box: [are you there]\n", 20000)) << typed->output();
    EXPECT_TRUE(typed->waitForOutput("peer alert: Message Not Sent: The message could not be stored in the "
                                     "data folder " +
                                         folder +
                                         ", so it was not sent. Its text stays in the box to send again.\n",
                                     20000))
        << typed->output();
    EXPECT_TRUE(typed->waitForOutput("peer bubbles: 0\n", 20000)) << typed->output();
}

// ---- the peer's sides

// 01002: stores what comes in as the window's router does, and reads it at once. With a data folder
// given, that folder is its home (read-only when started so): it first tries to send a text of its own.
TEST(ChatDeliveryPeer, Receiver) {
    peer::Setup setup;
    if (!setup.started()) GTEST_SKIP() << "runs only when started by a delivery test";
    auto history = NgnEngine::getInstance()->getHistoryService();
    chat::EngineChatHost::Hooks hooks;
    hooks.displayed = [](const std::string& msgId, const std::string&) {
        std::cout << "peer displayed " << msgId << std::endl;
    };
    chat::EngineChatHost host(history, messaging::iZavrelMessageManager::sharedInstance(), hooks);
    peer::StoringReceiver receiver(
        [&](const engine::NgnMessagingEventArgs& args) {
            if (history->eventsWithMsgId(args.getExtraStringWithKey("msgId")).empty())
                std::cout << "peer could not store" << std::endl;
        },
        hooks.displayed);
    auto& center = foundation::NotificationCenter::defaultCenter();
    int observer = 0;
    center.addObserver(&observer, engine::kNgnHistoryEventArgs_Name, [&](const foundation::Notification& n) {
        auto args = n.objectAs<engine::NgnHistoryEventArgs>();
        const auto event = args ? history->eventWithId(args->eventId()) : nullptr;
        if (!event || event->status() != engine::HistoryEventStatus_Incoming || event->seen()) return;
        auto sms = std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(event);
        std::cout << "peer stored " << event->msgId() << " "
                  << (sms ? sms->getContentAsString().value_or("") : "") << std::endl;
        // Read at once, as a bubble drawn on an open chat reads it.
        host.markSeen(chat::chatMessageOf(*event), true);
    });
    struct Unobserve {
        foundation::NotificationCenter& center;
        void* observer;
        ~Unobserve() { center.removeObserver(observer); }
    } unobserve{center, &observer};

    if (setup.ownHome()) {
        host.sendText("01001", "from a read-only folder", 0);
        std::cout << "peer kept " << history->partyEvents("01001").size() << " of its text, "
                  << engine::NgnMessagingSession::count() << " sent" << std::endl;
    }
    ASSERT_TRUE(setup.registerAndTell());
    waitUntil([] { return false; }, 120000);
}

namespace {

// The application launched as a person starts it, over the peer's data folder.
std::shared_ptr<screens::iZavrelAppDelegate> launched() {
    ui::setTestMode(true);
    ui::clearAlertLog();
    foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_9.9.9", true);
    auto delegate = std::make_shared<screens::iZavrelAppDelegate>();
    delegate->setApplicationVersion("9.9.9");
    delegate->setUsesChatService(false);
    delegate->setFreeDiskSpaceSource([] { return 1e12; });
    if (!delegate->didFinishLaunching()) return nullptr;
    QApplication::processEvents();
    return delegate;
}

} // namespace

// Prints the alerts of the start.
TEST(ChatDeliveryPeer, Start) {
    peer::Setup setup(false);
    if (!setup.started()) GTEST_SKIP() << "runs only when started by a delivery test";
    auto delegate = launched();
    ASSERT_TRUE(delegate);
    for (const auto& alert : ui::alertLog())
        std::cout << "peer alert: " << alert.message << std::endl;
    std::cout << "peer started" << std::endl;
    delegate.reset();
}

// Types a text to 01001 in its chat and sends it; prints what the box then holds, the alerts that came
// and the bubbles drawn.
TEST(ChatDeliveryPeer, Types) {
    peer::Setup setup(false);
    if (!setup.started()) GTEST_SKIP() << "runs only when started by a delivery test";
    auto delegate = launched();
    ASSERT_TRUE(delegate);
    for (auto& alert : ui::AlertView::visibleAlerts()) // the start's
        alert->dismissWithClickedButtonIndex(0, false);
    ui::clearAlertLog();
    delegate->loginViewController()->hide(); // over the window until signed in
    auto screen = delegate->showChatWindow("01001", false);
    ASSERT_NE(screen, nullptr);
    QApplication::processEvents();
    ui::testing::tap(*screen->textView());
    ui::testing::typeText(*screen->textView(), "are you there");
    ui::testing::tap(*screen->buttonSend());
    QApplication::processEvents();
    std::cout << "peer box: [" << screen->textView()->text() << "]" << std::endl;
    for (const auto& alert : ui::alertLog())
        std::cout << "peer alert: " << alert.title << ": " << alert.message << std::endl;
    std::cout << "peer bubbles: " << screen->tableView()->numberOfRowsInSection(0) << std::endl;
    std::cout << "peer typed" << std::endl;
    for (auto& alert : ui::AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(0, false);
    delegate.reset();
}
