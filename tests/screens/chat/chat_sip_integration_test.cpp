// The chat screen over the engine, registered at kamailio: a text typed and sent reaches baresip as a
// SIP MESSAGE and shows as the user's bubble; baresip's answer, stored as the application stores an
// incoming chat event, comes in as a left bubble and is stored as seen once drawn.
#include <gtest/gtest.h>

#include <QApplication>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnStorageService.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "messaging/iZavrelMessageManagerEngineContext.h"
#include "screens/chat/BaloonCell.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/EngineChatHost.h"
#include "screens/chat/HistoryChats.h"
#include "screens/chat/IncomingChatRecord.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

using namespace zavrel;
using namespace zavrel::engine;
using zavrel::test::PeerProcess;
namespace chat = zavrel::screens::chat;

namespace {

// Holds alice's side for one test: the SIP proxy, a history of its own, and the message manager
// and chat host built over that history. The test opens the screen itself, because it first needs
// the registration and the other party.
class ChatScreenOverSip : public uitest::UiTest {
protected:
    void SetUp() override {
        uitest::UiTest::SetUp();
        std::string error;
        kamailio_ = PeerProcess::start(test::peers::kamailioWithDigestAuth(), &error);
        // A fatal failure here leaves SetUp and skips the test body, but TearDown still runs,
        // which is why it checks its pointers before using them.
        ASSERT_TRUE(kamailio_) << error;
        port_ = kamailio_->port();
        sip_test::configureAccount("alice", port_);
        storage_ = std::make_shared<NgnStorageService>();
        // The running test's name serves as the profile, so tests of this fixture do not share
        // one.
        storage_->setProfile(::testing::UnitTest::GetInstance()->current_test_info()->name());
        history_ = std::make_shared<NgnHistoryService>(storage_);
        ASSERT_TRUE(history_->start());
        context_ = messaging::makeEngineMessageContext(*NgnEngine::getInstance(), nullptr);
        // Replaced before the manager is built from the context, so that the manager, the host and
        // the checks all look at the same history.
        context_.history = history_;
        manager_ = std::make_unique<messaging::iZavrelMessageManager>(context_);
        chat::EngineChatHost::Hooks hooks;
        hooks.ownDisplayName = [] { return std::string("Alice"); };
        hooks.ownId = [] { return std::string("alice"); };
        // Receipts are only noted here, by message id, so the test can compare exactly which ones
        // were asked for and how often.
        hooks.displayed = [this](const std::string& msgId, const std::string&) {
            receipts_.push_back(msgId);
        };
        host_ = std::make_unique<chat::EngineChatHost>(history_, *manager_, hooks);
    }
    void TearDown() override {
        // The screen goes first, while the host it was built on and the root view it hangs in
        // still exist.
        if (screen_) {
            screen_->viewPtr()->removeFromSuperview();
            screen_.reset();
        }
        // Unregistering needs the proxy's answer, so it is awaited here while kamailio_ is still
        // running; the process is released only with the fixture's members, after TearDown.
        NgnEngine::getInstance()->getSipService()->unRegisterIdentity();
        EXPECT_TRUE(test::waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
        if (history_) history_->stop();
        if (storage_) storage_->stop();
        uitest::UiTest::TearDown();
    }
    std::string domain() const { return "127.0.0.1:" + std::to_string(port_); }
    chat::BaloonCell* lastBubble() {
        const int rows = screen_->tableView()->numberOfRowsInSection(0);
        // An empty table would otherwise give row -1 below.
        if (rows == 0) return nullptr;
        // The row is scrolled into view and pending events are handled before its cell is asked
        // for, so the bubble is there and laid out. The result is also null when the last row is
        // not a bubble.
        screen_->tableView()->scrollToRowAtIndexPath(ui::IndexPath{0, rows - 1},
                                                     ui::TableViewScrollPosition::Bottom, false);
        QApplication::processEvents();
        return dynamic_cast<chat::BaloonCell*>(
            screen_->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, rows - 1}));
    }
    // The history's "added" notification for the newest event of the party.
    void relayNewest(const std::string& party) {
        std::shared_ptr<NgnHistoryEvent> newest;
        // With equal start times the event met later in the iteration wins, because the comparison
        // is >= and not >.
        for (const auto& [id, e] : history_->partyEvents(party))
            if (!newest || e->start() >= newest->start()) newest = e;
        // This leaves only the helper; the test body carries on to its own checks.
        ASSERT_TRUE(newest);
        const chat::ChatMessage m = chat::chatMessageOf(*newest);
        // The message is a local, so the pointer is good only until this helper returns.
        screen_->onHistoryEvent(0, &m);
        QApplication::processEvents();
    }

    // Members are destroyed in reverse order, so the screen goes before the host, the host before
    // the manager, and the proxy last of these.
    std::unique_ptr<PeerProcess> kamailio_;
    int port_ = 0;
    sip_test::SipEvents events_;
    std::shared_ptr<NgnStorageService> storage_;
    std::shared_ptr<NgnHistoryService> history_;
    messaging::iZavrelMessageManager::Context context_;
    std::unique_ptr<messaging::iZavrelMessageManager> manager_;
    std::unique_ptr<chat::EngineChatHost> host_;
    std::shared_ptr<chat::ChatViewController> screen_;
    std::vector<std::string> receipts_;
};

} // namespace

TEST_F(ChatScreenOverSip, TypedTextReachesBaresipAndTheAnswerComesInAsALeftBubble) {
    // Alice must be registered before anything is sent, and bob before he can be reached through
    // the proxy.
    ASSERT_TRUE(sip_test::registerAndWait(events_)) << kamailio_->output();
    std::string error;
    auto baresip = sip_test::startRegisteredBob(domain(), &error);
    ASSERT_TRUE(baresip) << error;

    // The party is set on the host as well as on the screen, both before the view is shown.
    host_->setParty("bob");
    screen_ = std::make_shared<chat::ChatViewController>(*host_);
    screen_->setRemoteParty("bob");
    root->addSubview(screen_->viewPtr());
    // The view is added to the root directly, with no controller presenting it, so its appearance
    // is driven by hand.
    screen_->beginAppearanceTransition(true, false);
    screen_->endAppearanceTransition();
    QApplication::processEvents();
    EXPECT_EQ(screen_->navigationItem().title(), "bob");

    ut::tap(*screen_->textView());
    ut::typeText(*screen_->textView(), "hello bob");
    ut::tap(*screen_->buttonSend());
    const auto answer =
        events_.waitFor<NgnMessagingEventArgs>(kNgnMessagingEventArgs_Name, [](const auto& e) {
            // Failure ends the wait too, so a refused message is reported by the check below at
            // once and not as a timeout.
            return e.eventType() == MESSAGING_EVENT_SUCCESS || e.eventType() == MESSAGING_EVENT_FAILURE;
        });
    ASSERT_TRUE(answer) << kamailio_->output();
    EXPECT_EQ(answer->eventType(), MESSAGING_EVENT_SUCCESS);
    ASSERT_EQ(history_->partyEvents("bob").size(), 1u);
    // Relayed only after the success event, so the bubble is built from an event whose delivery is
    // already known.
    relayNewest("bob");
    chat::BaloonCell* mine = lastBubble();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->layout().text, "hello bob");
    EXPECT_FALSE(mine->layout().left);
    // In the user's own bubble this text carries the delivery state; no name is expected there.
    EXPECT_EQ(mine->layout().partyText, "Delivered");

    // bob answers from baresip; the incoming chat event is stored as the application stores it.
    ASSERT_TRUE(test::peers::baresipCommand(baresip->port("ctrl"), "message", "bob to alice"));
    const auto in = events_.waitFor<NgnMessagingEventArgs>(
        kNgnMessagingEventArgs_Name, [](const auto& e) { return e.eventType() == MESSAGING_EVENT_INCOMING; });
    ASSERT_TRUE(in) << baresip->output();
    auto record = zavrel::screens::incomingChatRecord(*in, host_->now());
    EXPECT_EQ(record->remoteParty(), "bob");
    // Set before the record is stored and relayed, since the receipt is checked against this id
    // further down.
    record->setMsgId("bob-1"); // baresip sends none; a peer's id is what the receipt names
    // Storing comes before relaying, because relayNewest finds the event by reading the history.
    ASSERT_TRUE(history_->addEvent(record));
    relayNewest("bob");
    chat::BaloonCell* theirs = lastBubble();
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(theirs->layout().text, "bob to alice");
    EXPECT_TRUE(theirs->layout().left);
    // One entry exactly: the user's own message asked for no receipt, and handling events again in
    // lastBubble did not repeat bob's.
    EXPECT_EQ(receipts_, std::vector<std::string>{"bob-1"});
    EXPECT_EQ(history_->getUnSeenCount(chat::chatMediaMask, std::string("bob")), 0u);
}
