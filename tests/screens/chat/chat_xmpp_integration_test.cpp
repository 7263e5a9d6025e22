// Two chat screens, each over its own engine signed in at prosody (with the operator's additions):
// a person types on one and the other shows "<id> is typing."; a message read on one goes back as a
// "displayed" receipt and its sender's bubble reads "Seen"; a room made by the second engine reaches
// the first by invitation, its messages show their senders' names and its notices arrive as "System"
// lines, a kick or a ban among them; a photo sent in a room downloads and shows at the other member.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <filesystem>
#include <map>

#include "engine/services/DownloadService.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/UploadService.h"
#include "messaging/XMPPMessageManager.h"
#include "messaging/XMPPRoomRecords.h"
#include "messaging/XMPPService.h"
#include "platform/foundation/FileUtil.h"
#include "platform/ui/ImagePickerController.h"
#include "screens/chat/BaloonCell.h"
#include "screens/chat/ChatEventRouter.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/EngineChatHost.h"
#include "screens/chat/HistoryChats.h"
#include "screens/chat/IncomingChatRecord.h"
#include "screens/chat/XmppChatStates.h"
#include "tests/engine/services/web_test_util.h"
#include "tests/messaging/xmpp_engine.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/screens/chat/attachment_taps.h"
#include "tests/screens/chat/xmpp_operator_suite.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

using namespace zavrel;
using zavrel::test::XmppEngine;
namespace chat = zavrel::screens::chat;

namespace {

constexpr int kWait = 10000;

// One person's side: an engine, the chat screen's host over it and the screen, wired as the window
// wires them (incoming chat events stored and shown, chat states handed to the screen).
struct Side {
    Side(const std::string& profile, const std::string& user, std::map<std::string, std::string> names)
        : engine(profile), id(user), contacts(std::move(names)) {
        chat::EngineChatHost::Hooks hooks;
        hooks.ownId = [this] { return id; };
        hooks.ownDisplayName = [this] { return id; };
        hooks.contact = [this](const std::string& party) -> std::optional<chat::ChatContact> {
            const auto found = contacts.find(party);
            if (found == contacts.end()) return std::nullopt;
            return chat::ChatContact{found->second, party};
        };
        hooks.roomSubject = [this](const std::string& room) { return engine.xmpp.getRoomSubject(room); };
        hooks.roomParticipants = [](const std::string& room) {
            return int(messaging::XMPPRoomRecords::getRoomParticipantsCount(room));
        };
        chat::useChatService(hooks, engine.xmpp);
        host = std::make_unique<chat::EngineChatHost>(engine.history, *engine.manager, hooks);
        engine.onManagerNote = [this](const std::string& name, foundation::ObjectPtr object) {
            if (name != messaging::kChatStateChanged || !screen) return;
            if (auto stanza = std::dynamic_pointer_cast<const messaging::XMPPStanza>(object)) {
                const auto state = chat::receivedChatState(stanza->element());
                screen->chatStateChanged(state.composing, state.room, state.sender);
            }
        };
    }
    ~Side() { close(); }

    void open(ui::View& root, const std::string& party) {
        host->setParty(party);
        screen = std::make_shared<chat::ChatViewController>(*host);
        screen->setRemoteParty(party);
        root.addSubview(screen->viewPtr());
        // Shown as a screen is: what it presents (a picker) appears too.
        screen->beginAppearanceTransition(true, false);
        screen->endAppearanceTransition();
        QApplication::processEvents();
    }
    void close() {
        if (!screen) return;
        screen->viewPtr()->removeFromSuperview();
        screen.reset();
    }
    // The history's notification for a stored event, as the window hands it to the open screen.
    void relay(int type, engine::NgnHistoryEvent& event) {
        const chat::ChatMessage m = chat::chatMessageOf(event);
        screen->onHistoryEvent(type, &m);
        QApplication::processEvents();
    }
    // Stores every chat event the engine has received since the last call and shows it.
    size_t storeIncoming() {
        size_t stored = 0;
        for (; handled < engine.chats.size(); ++handled) {
            auto record = screens::incomingChatRecord(*engine.chats[handled], host->now());
            if (!engine.history->addEvent(record)) continue;
            relay(0, *record);
            ++stored;
        }
        return stored;
    }
    chat::BaloonCell* lastBubble() {
        const int rows = screen->tableView()->numberOfRowsInSection(0);
        if (rows == 0) return nullptr;
        screen->tableView()->scrollToRowAtIndexPath(ui::IndexPath{0, rows - 1},
                                                    ui::TableViewScrollPosition::Bottom, false);
        QApplication::processEvents();
        return dynamic_cast<chat::BaloonCell*>(
            screen->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, rows - 1}));
    }
    bool typingShown(const std::string& text) {
        return !screen->typingLabel()->isHidden() && screen->typingLabel()->text() == text;
    }

    XmppEngine engine;
    std::string id;
    std::map<std::string, std::string> contacts;
    std::unique_ptr<chat::EngineChatHost> host;
    std::shared_ptr<chat::ChatViewController> screen;
    size_t handled = 0;
};

class ChatScreensOverXmpp : public xmppsuite::WithXmppOperator<uitest::UiTest> {
protected:
    void SetUp() override {
        ASSERT_TRUE(server);
        uitest::UiTest::SetUp();
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        alice = std::make_unique<Side>(test + "_alice", "1001",
                                       std::map<std::string, std::string>{{"1002", "Bob"}});
        bob = std::make_unique<Side>(test + "_bob", "1002",
                                     std::map<std::string, std::string>{{"1001", "Alice"}});
        for (Side* side : {alice.get(), bob.get()}) {
            side->engine.login(server->port(), side->id);
            ASSERT_TRUE(test::waitUntil([&] { return side->engine.xmpp.connected(); }, kWait)) << side->id;
        }
    }
    void TearDown() override {
        for (Side* side : {alice.get(), bob.get()})
            if (side) side->close();
        alice.reset();
        bob.reset();
        uitest::UiTest::TearDown();
    }

    std::unique_ptr<Side> alice, bob;
};

} // namespace

TEST_F(ChatScreensOverXmpp, TypingOnOneScreenShowsOnTheOtherAndEmptyingTheTextHidesIt) {
    alice->open(*root, "1002");
    bob->open(*root, "1001");
    ASSERT_TRUE(bob->screen->typingLabel()->isHidden());

    ut::tap(*alice->screen->textView());
    ut::typeText(*alice->screen->textView(), "hel");
    ASSERT_TRUE(test::waitUntil([&] { return bob->typingShown("1001 is typing."); }, kWait));
    EXPECT_TRUE(alice->screen->typingLabel()->isHidden()) << "one's own notice never shows";

    // Emptying the text sends "paused" at once, which hides the label before its time is up.
    for (int i = 0; i < 3; ++i)
        ut::pressKey(*alice->screen->textView(), Qt::Key_Backspace);
    EXPECT_EQ(alice->screen->textView()->text(), "");
    EXPECT_TRUE(test::waitUntil([&] { return bob->screen->typingLabel()->isHidden(); }, kWait));
}

TEST_F(ChatScreensOverXmpp, AMessageReadOnOneScreenReadsSeenOnTheSendersScreen) {
    bob->open(*root, "1001");
    alice->open(*root, "1002");
    // Bob's message as his engine stores and sends it (one to one over the chat service).
    auto mine = std::make_shared<engine::NgnHistorySMSEvent>(1, "1001", std::vector<uint8_t>{'h', 'i'},
                                                             std::string("text/plain"));
    mine->setMsgId("bob-displayed-1");
    mine->setSeen(true);
    ASSERT_TRUE(bob->engine.history->addEvent(mine));
    bob->relay(0, *mine);
    auto packed =
        messaging::XMPPMessageManager::packedMessage("hi", "", "", false, "1001@sip", mine->msgId(), "", 0);
    ASSERT_TRUE(bob->engine.xmpp.sendPTPMessage(*packed, "1001@sip", mine->msgId()));

    // Alice's engine receives it; stored and shown, it is drawn on her screen and read.
    ASSERT_TRUE(test::waitUntil([&] { return alice->storeIncoming() == 1; }, kWait));
    chat::BaloonCell* theirs = alice->lastBubble();
    ASSERT_NE(theirs, nullptr);
    EXPECT_TRUE(theirs->layout().left);
    EXPECT_EQ(theirs->layout().text, "hi");
    EXPECT_EQ(alice->engine.history->getUnSeenCount(chat::chatMediaMask, std::string("1002")), 0u);

    // Her "displayed" receipt reaches Bob's engine, and his bubble, updated, reads "Seen".
    ASSERT_TRUE(test::waitUntil([&] { return mine->status() == 128; }, kWait));
    bob->relay(2, *mine);
    chat::BaloonCell* sent = bob->lastBubble();
    ASSERT_NE(sent, nullptr);
    EXPECT_FALSE(sent->layout().left);
    EXPECT_EQ(sent->layout().partyText, "Seen");

    // Drawn again, the read message sends no second receipt.
    alice->screen->tableView()->reloadData();
    QApplication::processEvents();
    test::processEventsFor(300);
    EXPECT_EQ(mine->status(), 128);
}

TEST_F(ChatScreensOverXmpp, ARoomMadeByTheOtherEngineShowsSendersTypingAndSystemNotices) {
    const std::string room = messaging::XMPPService::genRandGroupId("1002");
    // Bob makes the room and invites Alice; her engine joins the room the invitation names.
    bob->engine.xmpp.addWillInviteList(room, {"1001@sip"}, "1001,Alice;1002,Bob");
    bob->engine.xmpp.xmppCreateOrJoinRoom(room);
    ASSERT_TRUE(test::waitUntil([&] { return bob->engine.xmpp.searchRoomFromId(room) != nullptr; }, kWait));
    ASSERT_TRUE(test::waitUntil([&] { return alice->engine.xmpp.searchRoomFromId(room) != nullptr; }, kWait));
    alice->open(*root, room);
    bob->open(*root, room);
    EXPECT_EQ(alice->screen->navigationItem().title().rfind("Group chat", 0), 0u)
        << alice->screen->navigationItem().title();

    // Bob types and sends from his screen: the message goes into the room.
    ut::tap(*bob->screen->textView());
    ut::typeText(*bob->screen->textView(), "hello room");
    ASSERT_TRUE(test::waitUntil([&] { return alice->typingShown("1002 is typing."); }, kWait));
    ut::tap(*bob->screen->buttonSend());
    ASSERT_EQ(bob->engine.history->partyEvents(room).size(), 1u);
    auto sent = bob->engine.history->partyEvents(room).begin()->second;
    // Until the room echoes it back the bubble reads "Sending..."; on a loaded machine the echo may have
    // come in while the tap was handled.
    const bool echoedAlready = sent->status() == 16;
    bob->relay(0, *sent);
    if (!echoedAlready) {
        EXPECT_EQ(bob->lastBubble()->layout().partyText, "Sending...");
    }
    ASSERT_TRUE(test::waitUntil([&] { return sent->status() == 16; }, kWait));
    bob->relay(2, *sent);
    EXPECT_EQ(bob->lastBubble()->layout().partyText, "Sent");

    // On Alice's screen it is a left bubble under Bob's name; a room message answers no receipt.
    ASSERT_TRUE(test::waitUntil([&] { return alice->storeIncoming() == 1; }, kWait));
    chat::BaloonCell* theirs = alice->lastBubble();
    ASSERT_NE(theirs, nullptr);
    EXPECT_TRUE(theirs->layout().left);
    EXPECT_EQ(theirs->layout().text, "hello room");
    EXPECT_EQ(theirs->layout().partyText, "Bob");
    test::processEventsFor(300);
    EXPECT_EQ(sent->status(), 16);

    // Bob removes Alice: her engine says so, and the notice comes in as a "System" line of the room.
    bool kicked = false;
    alice->engine.center.addObserver(
        &kicked, messaging::kReceiveKickedPresence, [&](const foundation::Notification&) {
            alice->engine.chats.push_back(
                screens::systemNotice(room, "You have been kicked from this room."));
            kicked = true;
        });
    bob->engine.xmpp.kickUser(bob->engine.xmpp.searchRoomFromId(room), "1001");
    ASSERT_TRUE(test::waitUntil([&] { return kicked; }, kWait));
    alice->engine.center.removeObserver(&kicked);
    ASSERT_EQ(alice->storeIncoming(), 1u);
    chat::BaloonCell* notice = alice->lastBubble();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->layout().text, "You have been kicked from this room.");
    EXPECT_EQ(notice->layout().partyText, "System");
    EXPECT_EQ(alice->engine.history->partyEvents(room).size(), 2u);
    messaging::XMPPRoomRecords::saveKickedByAdmin(messaging::XMPPRoomRecords::roomUserPart(room), false);
    alice->engine.xmpp.removeJoinedRoomFromBackup(room);
    bob->engine.xmpp.removeJoinedRoomFromBackup(room);
    test::processEventsFor(100);
}

// A photo in a room: Bob picks it on his room screen, his bubble uploads it to the web-API fake and
// the message goes into the room; Alice's engine receives it, and her bubble (under Bob's name)
// downloads the same bytes and shows the picture.
TEST_F(ChatScreensOverXmpp, APhotoSentInARoomDownloadsAndShowsAtTheOtherMember) {
    web_test::FakeOperatorSetup web;
    bob->engine.uploadMediaTo(web.fake().base());
    const std::string room = messaging::XMPPService::genRandGroupId("1002");
    bob->engine.xmpp.addWillInviteList(room, {"1001@sip"}, "1001,Alice;1002,Bob");
    bob->engine.xmpp.xmppCreateOrJoinRoom(room);
    ASSERT_TRUE(test::waitUntil([&] { return bob->engine.xmpp.searchRoomFromId(room) != nullptr; }, kWait));
    ASSERT_TRUE(test::waitUntil([&] { return alice->engine.xmpp.searchRoomFromId(room) != nullptr; }, kWait));
    ASSERT_TRUE(
        test::waitUntil([&] { return bob->engine.xmpp.searchRoomFromId(room)->hasOccupant("1001"); }, kWait));
    alice->open(*root, room);
    bob->open(*root, room);

    const std::string dir = test::makeTempDir("photos");
    QImage photo(120, 180, QImage::Format_RGB32);
    photo.fill(QColor(240, 200, 20));
    ASSERT_TRUE(photo.save(QString::fromStdString(dir + "/beach.png")));
    auto chooser = std::make_shared<chat::test::FileAnswer>();
    chooser->path = dir + "/beach.png";
    ui::ImagePickerController::setFileChooser(chooser);
    ASSERT_TRUE(chat::test::tapAttachmentItem(*bob->screen, chat::AttachmentItem::Photos));
    ASSERT_TRUE(ut::answerActionSheet("Choose Existing"));
    // The picker opens once the sheet's tap has been handled.
    ASSERT_TRUE(test::waitUntil([&] { return bob->engine.history->partyEvents(room).size() == 1; }, kWait))
        << "asked " << chooser->asked << ", alerts " << ut::shownAlerts().size();
    ui::ImagePickerController::setFileChooser(nullptr);
    auto sent = std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(
        bob->engine.history->partyEvents(room).begin()->second);
    ASSERT_NE(sent, nullptr);
    const std::string local = sent->getLocalMediaFile().value_or("");

    // Drawn, the bubble uploads it; uploaded, it goes into the room.
    bob->relay(0, *sent);
    ASSERT_TRUE(test::waitUntil([&] { return alice->storeIncoming() == 1; }, kWait))
        << "status " << sent->status() << ", message status " << sent->messageStatus();
    const auto uploads = web.fake().uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_TRUE(uploads[0].valid) << uploads[0].problem;
    EXPECT_EQ(uploads[0].fileName, std::filesystem::path(local).filename().string());

    // Alice's bubble: Bob's picture, downloaded from the address in the room message.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            auto* cell = alice->lastBubble();
            return cell && cell->layout().media && cell->layout().media->pictureName.empty() &&
                   cell->layout().media->picture->height() == 120;
        },
        kWait));
    chat::BaloonCell* theirs = alice->lastBubble();
    EXPECT_TRUE(theirs->layout().left);
    EXPECT_EQ(theirs->layout().partyText, "Bob");
    EXPECT_EQ(theirs->layout().media->picture->width(), 80);
    auto received = std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(
        alice->engine.history->partyEvents(room).begin()->second);
    ASSERT_NE(received, nullptr);
    std::string mine, theirsFile;
    ASSERT_TRUE(foundation::readFile(local, mine));
    ASSERT_TRUE(foundation::readFile(received->getLocalMediaFile().value_or(""), theirsFile));
    EXPECT_EQ(theirsFile, mine);

    engine::UploadService::sharedInstance().cancelAll();
    engine::DownloadService::sharedInstance().cancelAll();
    alice->engine.xmpp.removeJoinedRoomFromBackup(room);
    bob->engine.xmpp.removeJoinedRoomFromBackup(room);
    test::processEventsFor(100);
}

TEST_F(ChatScreensOverXmpp, ABanAtTheServerComesInAsTheBannedNoticeOfTheRoom) {
    const std::string room = messaging::XMPPService::genRandGroupId("1002");
    bob->engine.xmpp.addWillInviteList(room, {"1001@sip"}, "1001,Alice;1002,Bob");
    bob->engine.xmpp.xmppCreateOrJoinRoom(room);
    ASSERT_TRUE(test::waitUntil([&] { return bob->engine.xmpp.searchRoomFromId(room) != nullptr; }, kWait));
    ASSERT_TRUE(test::waitUntil([&] { return alice->engine.xmpp.searchRoomFromId(room) != nullptr; }, kWait));
    alice->open(*root, room);

    // The chat service's removal notices become System lines of the room, as the window hands them on.
    int removals = 0;
    for (const auto& removal : screens::roomRemovalNotices())
        alice->engine.center.addObserver(
            &removals, removal.notification, [&, text = removal.text](const foundation::Notification& n) {
                if (auto r = n.objectAs<messaging::XMPPText>())
                    alice->engine.chats.push_back(screens::systemNotice(r->text, ui::localized(text)));
                ++removals;
            });
    bob->engine.xmpp.banUser(bob->engine.xmpp.searchRoomFromId(room), "1001");
    ASSERT_TRUE(test::waitUntil([&] { return removals > 0; }, kWait));
    alice->engine.center.removeObserver(&removals);
    EXPECT_EQ(removals, 1);
    ASSERT_EQ(alice->storeIncoming(), 1u);
    chat::BaloonCell* notice = alice->lastBubble();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->layout().text, "You have been banned from this room.");
    EXPECT_EQ(notice->layout().partyText, "System");
    EXPECT_TRUE(test::waitUntil([&] { return alice->engine.xmpp.searchRoomFromId(room) == nullptr; }, kWait));

    const std::string roomUser = messaging::XMPPRoomRecords::roomUserPart(room);
    messaging::XMPPRoomRecords::saveKickedByAdmin(roomUser, false);
    messaging::XMPPRoomRecords::saveBannedByAdmin(roomUser, false);
    alice->engine.xmpp.removeJoinedRoomFromBackup(room);
    bob->engine.xmpp.removeJoinedRoomFromBackup(room);
    test::processEventsFor(100);
}
