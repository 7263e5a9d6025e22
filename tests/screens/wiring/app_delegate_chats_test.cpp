// The launched application receives a chat message as the engine posts it: stored in the history,
// counted on the Messages tab, and announced by a notification while the window is minimised.
#include <QApplication>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <arpa/inet.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnContact.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFriendService.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "engine/sip/NgnRegistrationEventArgs.h"
#include "messaging/XMPPRoom.h"
#include "messaging/XMPPRoomRecords.h"
#include "messaging/XMPPService.h"
#include "messaging/iZavrelMessageManager.h"
#include "messaging/iZavrelMessageManagerEngineContext.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/chat/BaloonCell.h"
#include "screens/chat/ChatCallController.h"
#include "screens/chat/ChatRoomController.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/GroupChatSetting.h"
#include "screens/chat/HistoryChats.h"
#include "screens/chat/MessageCell.h"
#include "screens/chat/MessagesViewController.h"
#include "screens/contacts/BuddyCells.h"
#include "screens/contacts/BuddyListContact.h"
#include "screens/contacts/ContactDetailsController.h"
#include "screens/dialer/NumberEntry.h"
#include "screens/dialer/NumpadViewController.h"
#include "screens/sharing/TwitterUtils.h"
#include "screens/shell/LoginViewController.h"
#include "screens/wiring/iZavrelAppDelegate.h"
#include "tests/fixtures/twitter_fake.h"
#include "tests/screens/engine_events.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/wait_until.h"

using namespace zavrel;
using zavrel::screens::iZavrelAppDelegate;
namespace ut = ui::testing;

namespace {

void postIncoming(const std::string& from, const std::string& text) {
    calltest::postIncomingText(from, text);
}

std::string messagesBadge(iZavrelAppDelegate& d) {
    for (auto& vc : d.tabBarControllerPtr()->viewControllers())
        if (vc->tabBarItem().title() == ui::localized("Messages")) return vc->tabBarItem().badgeValue();
    return "no Messages tab";
}

// The share bar's item of that title.
ui::Button* shareItem(zavrel::screens::chat::ChatViewController& chat, const std::string& title) {
    for (const auto& sub : chat.shareMenuBar()->subviews())
        if (auto* b = dynamic_cast<ui::Button*>(sub.get()); b && b->currentTitle() == title) return b;
    return nullptr;
}

std::shared_ptr<iZavrelAppDelegate> launch(bool chatService) {
    ui::setTestMode(true);
    ui::Application::sharedApplication().resetForTesting();
    foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_5.0.0", true);
    engine::NgnEngine::getInstance()->getConfigurationService()->setBoolWithKey("AutoLogin", false);
    auto d = std::make_shared<iZavrelAppDelegate>();
    d->setApplicationVersion("5.0.0");
    d->setUsesChatService(chatService);
    d->setFreeDiskSpaceSource([] { return 1e12; });
    EXPECT_TRUE(d->didFinishLaunching());
    return d;
}

// The Messages tab selected: its chats list, or nullptr.
zavrel::screens::chat::MessagesViewController* shownChatsList(iZavrelAppDelegate& d) {
    d.selectTabMessages();
    QApplication::processEvents();
    auto* nav = dynamic_cast<ui::NavigationController*>(d.tabBarControllerPtr()->selectedViewController());
    return nav ? dynamic_cast<zavrel::screens::chat::MessagesViewController*>(nav->topViewController())
               : nullptr;
}

// The window in front as a user has it: the application active, the login put away, the window shown.
void bringWindowForward(iZavrelAppDelegate& d) {
    ui::Application::sharedApplication().setApplicationState(ui::ApplicationState::Active);
    d.loginViewController()->hide();
    d.window()->makeKeyAndVisible();
    ut::ensureShown(*d.window());
}

void closeDown(std::shared_ptr<iZavrelAppDelegate>& d) {
    for (auto& alert : ui::AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(0, false);
    ui::ProgressHUD::dismissAll();
    ui::Banner::dismiss();
    d.reset();
    QApplication::processEvents();
}

// Minimised, the window's title counts the messages that came; opening a notification takes its
// count away, and so does looking at the Messages tab.
TEST(AppDelegateChats, TheTitleCountsMessagesWhileMinimisedUntilSeen) {
    auto d = launch(false);
    bringWindowForward(*d);
    auto& app = ui::Application::sharedApplication();
    QApplication::processEvents();
    d->tabBarControllerPtr()->setSelectedIndex(1);
    auto history = engine::NgnEngine::getInstance()->getHistoryService();
    const size_t stored = history->partyEvents("1008").size();

    app.setApplicationState(ui::ApplicationState::Background);
    postIncoming("1008", "are you there?");
    postIncoming("1008", "call me");
    ASSERT_TRUE(test::waitUntil([&] { return history->partyEvents("1008").size() == stored + 2; }, 5000));
    EXPECT_EQ(app.applicationIconBadgeNumber(), 2) << "the title reads zavrel (2)";
    ASSERT_EQ(app.unopenedLocalNotifications().size(), 2u);

    // Back to the window by itself: the count stays.
    app.setApplicationState(ui::ApplicationState::Active);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 2);

    // The Messages tab, tapped: seen.
    auto& tabs = *d->tabBarControllerPtr();
    int messages = -1;
    for (size_t i = 0; i < tabs.viewControllers().size(); ++i)
        if (tabs.viewControllers()[i]->tabBarItem().title() == ui::localized("Messages")) messages = int(i);
    ASSERT_GE(messages, 0);
    ut::tap(*tabs.tabBar()->itemView(messages));
    EXPECT_EQ(tabs.selectedIndex(), messages);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 0);

    // Minimised again, a message and its notification opened: its count goes with it.
    app.setApplicationState(ui::ApplicationState::Background);
    postIncoming("1008", "never mind");
    ASSERT_TRUE(test::waitUntil([&] { return app.applicationIconBadgeNumber() == 1; }, 5000));
    const auto unopened = app.unopenedLocalNotifications();
    ASSERT_FALSE(unopened.empty());
    app.setApplicationState(ui::ApplicationState::Inactive);
    EXPECT_TRUE(app.openLocalNotification(unopened.back().id));
    app.setApplicationState(ui::ApplicationState::Active);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 0);
    // The history is the process's: the next tests count their own unseen messages only.
    history->deleteEvents(engine::MediaType_SMS, std::string("1008"));
    closeDown(d);
}

TEST(AppDelegateChats, AMessageIsStoredCountedAndAnnouncedWhileMinimised) {
    auto d = launch(false);
    auto& app = ui::Application::sharedApplication();
    auto engine = engine::NgnEngine::getInstance();
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        engine::kNgnRegistrationEventArgs_Name,
        std::make_shared<engine::NgnRegistrationEventArgs>(0, engine::REGISTRATION_OK, 200, "OK"));
    QApplication::processEvents();
    app.setApplicationState(ui::ApplicationState::Active);
    auto history = engine->getHistoryService();

    postIncoming("1002", "hello from bob");
    ASSERT_TRUE(test::waitUntil([&] { return history->partyEvents("1002").size() == 1; }, 5000));
    EXPECT_TRUE(test::waitUntil([&] { return messagesBadge(*d) == "1"; }, 5000)) << messagesBadge(*d);

    const size_t before = app.deliveredLocalNotifications().size();
    app.setApplicationState(ui::ApplicationState::Background);
    postIncoming("1002", "still there?");
    ASSERT_TRUE(test::waitUntil([&] { return history->partyEvents("1002").size() == 2; }, 5000));
    EXPECT_TRUE(test::waitUntil([&] { return messagesBadge(*d) == "2"; }, 5000)) << messagesBadge(*d);
    const auto notes = app.deliveredLocalNotifications();
    ASSERT_EQ(notes.size(), before + 1);
    EXPECT_EQ(notes.back().alertBody, "1002: still there?");
    app.setApplicationState(ui::ApplicationState::Active);

    // The conversation opens on the Messages tab with both messages; asked again, the same screen.
    auto screen = d->showChatWindow("1002", false);
    ASSERT_NE(screen, nullptr);
    QApplication::processEvents();
    EXPECT_EQ(screen->list().visible().size(), 2u);
    EXPECT_EQ(d->showChatWindow("1002", false), screen);
    EXPECT_TRUE(test::waitUntil([&] { return messagesBadge(*d).empty(); }, 5000)) << messagesBadge(*d);
    // Another party's chat takes its place.
    auto other = d->showChatWindow("1003", false);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, screen);
    EXPECT_EQ(other->remoteParty(), "1003");

    // Forwarding a message with no way to send it (no SIP stack here) says so and keeps the message;
    // Cancel drops it.
    auto held =
        std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(history->partyEvents("1002").begin()->second);
    ASSERT_NE(held, nullptr);
    auto forward = d->presentForwardScreen(held);
    ASSERT_NE(forward, nullptr);
    QApplication::processEvents();
    ASSERT_EQ(forward->tableView()->numberOfSections(), 2);
    ASSERT_GE(forward->tableView()->numberOfRowsInSection(1), 1);
    forward->didSelectRowAtIndexPath(*forward->tableView(), ui::IndexPath{1, 0});
    EXPECT_EQ(ui::ProgressHUD::kind(), ui::ProgressHUD::Kind::Error);
    EXPECT_EQ(d->getFWEvent(), held);
    ui::ProgressHUD::dismissAll();
    ui::Banner::dismiss(); // the messages' banner lies over the top of the window
    ut::wait(600);         // the screen slides in
    ut::tap(*forward->cancelButton());
    ut::wait(600);
    EXPECT_EQ(d->getFWEvent(), nullptr);

    // Room titles: the subject, else the other participants, else the admin's group.
    engine->getConfigurationService()->setStringWithKey("IDENTITY_IMPI", "1001");
    engine->getConfigurationService()->setStringWithKey("IDENTITY_DISPLAY_NAME", "Alice");
    messaging::XMPPRoomRecords::setParticipantsName("r_1@conference.sip", "1001,Alice;1002,Bob");
    EXPECT_EQ(d->getRoomSubject("r_1@conference.sip"), "Bob");
    messaging::XMPPRoomRecords::saveRoomAdmin("r_2@conference.sip", "1001");
    EXPECT_EQ(d->getRoomSubject("r_2@conference.sip"), "Alice's group");
    messaging::XMPPRoomRecords::setParticipantsName("r_3@conference.sip", "1001,Alice");
    EXPECT_EQ(d->getRoomSubject("r_3@conference.sip"), "Group chat");

    closeDown(d);
}

// A chat service that signed in before the Messages tab was first shown (the tab bar opens on
// Contacts) is shown connecting as soon as the tab is: its next notice is one connect attempt away.
TEST(AppDelegateChats, TheChatsListShowsAConnectingServiceAtOnce) {
    auto d = launch(true);
    // A port held but not listened on: every connect is refused and the service keeps trying.
    const int refusing = test::bindLoopback(SOCK_STREAM);
    ASSERT_GE(refusing, 0);
    ASSERT_TRUE(d->xmppService()->login("127.0.0.1", test::boundPort(refusing), "1001", "secret"));
    auto* list = shownChatsList(*d);
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->connectingBar()->isHidden());

    // Signed out, the chat service is no longer awaited: the tab shown again has no bar.
    d->xmppService()->logout();
    d->tabBarControllerPtr()->setSelectedIndex(1);
    EXPECT_EQ(shownChatsList(*d), list);
    EXPECT_TRUE(list->connectingBar()->isHidden());
    ::close(refusing);
    closeDown(d);
}

// With the chat service (never signed in here: no registration), its notices reach the window: the
// connection state shows on the chats list, a kick or a ban becomes a "System" line of the room.
TEST(AppDelegateChats, ChatServiceNoticesReachTheChatsListAndTheRooms) {
    auto d = launch(true);
    auto history = engine::NgnEngine::getInstance()->getHistoryService();
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto* list = shownChatsList(*d);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isViewLoaded());

    center.postNotificationName(messaging::kGROUP_CHAT_DISCONNECT,
                                std::make_shared<messaging::XMPPText>("CONNECTING"));
    EXPECT_FALSE(list->connectingBar()->isHidden());
    center.postNotificationName(messaging::kGROUP_CHAT_DISCONNECT,
                                std::make_shared<messaging::XMPPText>("connected"));
    EXPECT_TRUE(list->connectingBar()->isHidden());

    // Removed from a room: each way says what happened, as a System line of that room.
    const struct {
        const char* notification;
        std::string room, text;
    } removals[] = {
        {messaging::kReceiveKickedPresence, "team_9@conference.sip", "You have been kicked from this room."},
        {messaging::kReceiveBanedPresence, "team_10@conference.sip", "You have been banned from this room."},
    };
    for (const auto& r : removals) {
        SCOPED_TRACE(r.notification);
        center.postNotificationName(r.notification, std::make_shared<messaging::XMPPText>(r.room));
        ASSERT_TRUE(test::waitUntil([&] { return history->partyEvents(r.room).size() == 1; }, 5000));
        auto line = std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(
            history->partyEvents(r.room).begin()->second);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->sender(), "System");
        const auto content = line->content().value_or(std::vector<uint8_t>{});
        EXPECT_EQ(std::string(content.begin(), content.end()), r.text);
    }
    closeDown(d);
}

} // namespace
namespace {

// Selects the person of that name in the buddy list presented as a picker (its row, as the forward
// screen's rows are selected above: this window takes no synthetic taps).
bool pickPerson(zavrel::contacts::BuddyListContact& picker, const std::string& name) {
    auto& table = *picker.privateTable();
    for (int s = 0; s < table.numberOfSections(); ++s)
        for (int r = 0; r < table.numberOfRowsInSection(s); ++r) {
            const auto ip = ui::IndexPath::forRow(r, s);
            table.scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Middle, false);
            QApplication::processEvents();
            auto* cell = dynamic_cast<zavrel::contacts::SubCell*>(table.cellForRowAtIndexPath(ip));
            if (!cell || cell->nameLabel()->text() != name) continue;
            picker.didSelectRowAtIndexPath(table, ip);
            QApplication::processEvents();
            return true;
        }
    return false;
}

} // namespace

// The forward screen's "New Chat" chooses people with Done: one person gets the held message (here the
// forward fails, there being no SIP stack, and says so); several get a new room with them invited, and
// the held message goes into the room once this user has joined it.
TEST(AppDelegateChats, ForwardingToSeveralPeopleMakesARoomThatGetsTheMessageOnceJoined) {
    auto d = launch(true);
    auto engine = engine::NgnEngine::getInstance();
    engine->getConfigurationService()->setStringWithKey("IDENTITY_IMPI", "1001");
    engine->getConfigurationService()->setStringWithKey("IDENTITY_DISPLAY_NAME", "Alice");
    auto friends = engine->getFriendService();
    friends->AddContact({"1002", "bob", "Bob", "", "", "My Contacts"});
    friends->AddContact({"1003", "carol", "Carol", "", "", "My Contacts"});
    auto history = engine->getHistoryService();
    postIncoming("1004", "forward me");
    ASSERT_TRUE(test::waitUntil([&] { return history->partyEvents("1004").size() == 1; }, 5000));
    auto held =
        std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(history->partyEvents("1004").begin()->second);
    ASSERT_NE(held, nullptr);
    ui::Banner::dismiss();

    // "New Chat" opens the buddy list for several people, with Done.
    auto openPicker = [&]() -> zavrel::contacts::BuddyListContact* {
        auto forward = d->presentForwardScreen(held);
        if (!forward) return nullptr;
        EXPECT_TRUE(test::waitUntil([&] { return forward->view()->frame().y() == 0; }, 5000));
        forward->didSelectRowAtIndexPath(*forward->tableView(), ui::IndexPath{0, 0});
        QApplication::processEvents();
        return dynamic_cast<zavrel::contacts::BuddyListContact*>(forward->presentedViewController());
    };
    auto* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_FALSE(picker->isSingle());
    ASSERT_NE(picker->doneButton(), nullptr);

    // One person: the message is forwarded to him (which fails here, and is said); it stays held.
    ASSERT_TRUE(pickPerson(*picker, "Bob"));
    picker->doneButton()->trigger();
    QApplication::processEvents();
    EXPECT_EQ(ui::ProgressHUD::kind(), ui::ProgressHUD::Kind::Error);
    EXPECT_EQ(d->getFWEvent(), held);
    ui::ProgressHUD::dismissAll();
    d->tabBarControllerPtr()->dismissViewController(false);
    QApplication::processEvents();

    // Two people: a room of this user's with both invited opens on the Messages tab; the message waits.
    picker = openPicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(pickPerson(*picker, "Bob"));
    ASSERT_TRUE(pickPerson(*picker, "Carol"));
    picker->doneButton()->trigger();
    ASSERT_TRUE(test::waitUntil(
        [&] { return d->tabBarControllerPtr()->presentedViewController() == nullptr; }, 5000));
    auto* nav = dynamic_cast<ui::NavigationController*>(d->tabBarControllerPtr()->selectedViewController());
    ASSERT_NE(nav, nullptr);
    auto* chat = dynamic_cast<zavrel::screens::chat::ChatViewController*>(nav->topViewController());
    ASSERT_NE(chat, nullptr);
    const std::string room = chat->remoteParty();
    EXPECT_NE(room.find("_1001_"), std::string::npos) << room;
    EXPECT_TRUE(messaging::XMPPService::isMUCChat(room)) << room;
    const std::string names = messaging::XMPPRoomRecords::getParticipantsName(room);
    EXPECT_NE(names.find("1002,Bob"), std::string::npos) << names;
    EXPECT_NE(names.find("1003,Carol"), std::string::npos) << names;
    EXPECT_EQ(d->getFWEvent(), held);
    EXPECT_TRUE(history->partyEvents(room).empty());

    // Joined (as the chat service announces a new room): the held message goes into it, instead of
    // the "You created this group" line. (Messages are stored through the engine from here on, as the
    // program's main sets up.)
    messaging::installEngineMessageContext(*engine, d->xmppService());
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        messaging::kXMPP_ROOM_DID_NEW_JOIN,
        std::make_shared<messaging::XMPPRoom>(
            room, "1001", [](const messaging::XMPPStanza&) { return true; },
            [] { return std::string("id"); }));
    ASSERT_TRUE(test::waitUntil([&] { return history->partyEvents(room).size() == 1; }, 5000));
    auto forwarded =
        std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(history->partyEvents(room).begin()->second);
    ASSERT_NE(forwarded, nullptr);
    const auto content = forwarded->content().value_or(std::vector<uint8_t>{});
    EXPECT_EQ(std::string(content.begin(), content.end()), "forward me");
    EXPECT_EQ(d->getFWEvent(), nullptr);

    // Later tests of this program share the history and the manager.
    messaging::iZavrelMessageManager::sharedInstance().setContext({});
    for (const std::string& party : std::vector<std::string>{"1004", room})
        history->deleteEvents(zavrel::screens::chat::chatMediaMask, party);
    messaging::XMPPRoomRecords::removeRoomRecords(room);
    friends->DeleteContact("1002");
    friends->DeleteContact("1003");
    closeDown(d);
}

namespace {

zavrel::screens::chat::MessageCell* chatsRow(zavrel::screens::chat::MessagesViewController& list,
                                             const std::string& title) {
    auto& table = *list.tableView();
    for (int r = 0; r < table.numberOfRowsInSection(0); ++r) {
        table.scrollToRowAtIndexPath(ui::IndexPath{0, r}, ui::TableViewScrollPosition::Middle, false);
        QApplication::processEvents();
        auto* cell = dynamic_cast<zavrel::screens::chat::MessageCell*>(
            table.cellForRowAtIndexPath(ui::IndexPath{0, r}));
        if (cell && cell->labelDisplayName()->text() == title) return cell;
    }
    return nullptr;
}

// The chats list's rows as the window draws them: a draft typed in a named contact's chat shows on
// that contact's row, with the contact's picture; a room with push-to-talk carries its icon.
TEST(AppDelegateChats, RowsShowANamedContactsDraftAvatarAndARoomsPushToTalkIcon) {
    auto d = launch(true);
    auto engine = engine::NgnEngine::getInstance();
    auto config = engine->getConfigurationService();
    config->setStringWithKey("IDENTITY_IMPI", "1001");
    config->setStringWithKey("IDENTITY_DISPLAY_NAME", "Alice");
    auto friends = engine->getFriendService();
    friends->AddContact({"01005", "", "Erin", "", "", "My Contacts"});
    ASSERT_TRUE(test::waitUntil([&] { return engine->getContactByPhoneNumber("01005") != nullptr; }, 5000));
    // Her picture, as the avatar download leaves it.
    auto erin = engine->getContactByPhoneNumber("01005");
    erin->setAvatarCookie("c1");
    const std::string picture = erin->getLocalAvatarFile();
    ASSERT_FALSE(picture.empty());
    {
        QImage red(48, 48, QImage::Format_RGB32);
        red.fill(QColor(220, 0, 0));
        ASSERT_TRUE(red.save(QString::fromStdString(picture), "PNG"));
    }
    auto history = engine->getHistoryService();
    auto store = [&](const std::string& party, const std::string& text) {
        auto e = engine::NgnHistoryEvent::createSMSEventWithStatus(
            engine::HistoryEventStatus_Incoming, party, std::vector<uint8_t>(text.begin(), text.end()),
            "text/plain");
        e->setSeen(true);
        history->addEvent(e);
    };
    store("01005", "see you");
    const std::string room = "talk_1001_1@conference.sip";
    messaging::XMPPRoomRecords::setParticipantsName(room, "1001,Alice;1002,Bob");
    store(room, "room line");
    d->xmppService()->setRoomPTTFlag(room, true);

    // Past the login screen, which lies over the window while nobody is signed in.
    d->loginViewController()->hide();
    d->selectTabMessages();
    QApplication::processEvents();
    auto* nav = dynamic_cast<ui::NavigationController*>(d->tabBarControllerPtr()->selectedViewController());
    ASSERT_NE(nav, nullptr);
    auto* list =
        dynamic_cast<zavrel::screens::chat::MessagesViewController*>(nav->viewControllers().front().get());
    ASSERT_NE(list, nullptr);

    // Typed in Erin's chat, left there: her row shows the draft and her picture.
    zavrel::screens::chat::MessageCell* row = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (row = chatsRow(*list, "Erin")) != nullptr; }, 5000));
    ut::tap(*row);
    zavrel::screens::chat::ChatViewController* chat = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QApplication::processEvents();
            return (chat =
                        dynamic_cast<zavrel::screens::chat::ChatViewController*>(nav->topViewController()));
        },
        5000))
        << "her row opened nothing";
    ut::wait(600); // the chat slides in
    // Her bubble carries her picture; a tap on it opens her details, Back returns.
    chat->tableView()->scrollToRowAtIndexPath(ui::IndexPath{0, 0}, ui::TableViewScrollPosition::Middle,
                                              false);
    QApplication::processEvents();
    auto* bubble = dynamic_cast<zavrel::screens::chat::BaloonCell*>(
        chat->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, 0}));
    ASSERT_NE(bubble, nullptr);
    ASSERT_NE(bubble->avatarView(), nullptr);
    const ui::Color face = bubble->avatarView()->image().pixel(24, 24);
    EXPECT_NEAR(face.r * 255, 220, 2) << "not her picture on her bubble";
    ut::tap(*bubble->avatarView());
    QApplication::processEvents();
    auto* details = dynamic_cast<zavrel::contacts::ContactDetailsController*>(nav->topViewController());
    ASSERT_NE(details, nullptr) << "the avatar opened nothing";
    EXPECT_EQ(details->nameLabel()->text(), "Erin");
    nav->popViewController(false);
    QApplication::processEvents();
    ASSERT_EQ(nav->topViewController(), chat);
    ut::tap(*chat->textView());
    ut::typeText(*chat->textView(), "half written");
    nav->popViewController(false);
    QApplication::processEvents();
    ASSERT_TRUE(test::waitUntil([&] { return (row = chatsRow(*list, "Erin")) != nullptr; }, 5000));
    EXPECT_EQ(row->labelContent()->text(), "[Draft] half written");
    const ui::Image shown = row->imageViewAvatar()->image();
    ASSERT_FALSE(shown.isNull());
    const ui::Color middle = shown.pixel(24, 24);
    EXPECT_NEAR(middle.r * 255, 220, 2) << "not her picture";
    EXPECT_NEAR(middle.g * 255, 0, 2) << "not her picture";
    EXPECT_EQ(row->pushttIcon(), nullptr);
    // Opened again, the chat holds the draft.
    ut::tap(*row);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QApplication::processEvents();
            return (chat =
                        dynamic_cast<zavrel::screens::chat::ChatViewController*>(nav->topViewController()));
        },
        5000));
    EXPECT_EQ(chat->textView()->text(), "half written");
    chat->textView()->setText("");
    nav->popViewController(false);
    QApplication::processEvents();

    // The room's row: its push-to-talk icon (no session running: off).
    zavrel::screens::chat::MessageCell* roomRow = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] { return (roomRow = chatsRow(*list, d->getRoomSubject(room))) != nullptr; }, 5000));
    EXPECT_NE(roomRow->pushttIcon(), nullptr);
    // Renamed (here its title follows its people), the row follows at once.
    const std::string before = d->getRoomSubject(room);
    messaging::XMPPRoomRecords::setParticipantsName(room, "1001,Alice;1002,Bob;1003,Carol");
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        messaging::kXMPP_ROOM_DID_SUBJECT_CHANGE, std::make_shared<messaging::XMPPText>(room));
    QApplication::processEvents();
    EXPECT_NE(d->getRoomSubject(room), before);
    EXPECT_NE(chatsRow(*list, d->getRoomSubject(room)), nullptr) << "the row kept its old title";
    roomRow = chatsRow(*list, d->getRoomSubject(room));
    ASSERT_NE(roomRow, nullptr);
    d->xmppService()->setRoomPTTFlag(room, false);
    list->tableView()->reloadData();
    roomRow = chatsRow(*list, d->getRoomSubject(room));
    ASSERT_NE(roomRow, nullptr);
    EXPECT_EQ(roomRow->pushttIcon(), nullptr);

    for (const std::string& party : std::vector<std::string>{"01005", room})
        history->deleteEvents(zavrel::screens::chat::chatMediaMask, party);
    messaging::XMPPRoomRecords::removeRoomRecords(room);
    friends->DeleteContact("01005");
    closeDown(d);
}

} // namespace

namespace {

// Share mode of a chat the window opened: "Facebbok" reaches the Facebook client (no account bound:
// it says so); to the configured Twitter account a checked message goes through the tweet composer
// to the account's Twitter (the fake), signed with its keys.
TEST(AppDelegateChats, ShareModesFacebookAndTwitterReachTheirClients) {
    zavrel::test::FakeTwitter twitter;
    ASSERT_TRUE(twitter.ok());
    const std::pair<const char*, std::string> env[] = {
        {"ZAVREL_TWITTER_USER", "alice"},
        {"ZAVREL_TWITTER_ENDPOINT", twitter.endpoint()},
        {"ZAVREL_TWITTER_CONSUMER_KEY", twitter.consumerKey},
        {"ZAVREL_TWITTER_CONSUMER_SECRET", twitter.consumerSecret},
        {"ZAVREL_TWITTER_TOKEN", twitter.token},
        {"ZAVREL_TWITTER_TOKEN_SECRET", twitter.tokenSecret}};
    for (const auto& [name, value] : env)
        setenv(name, value.c_str(), 1);
    auto d = launch(false);
    d->loginViewController()->hide();
    auto history = engine::NgnEngine::getInstance()->getHistoryService();
    history->deleteEvents(zavrel::screens::chat::chatMediaMask, "01006");
    const std::string text = "see you at noon";
    auto e = engine::NgnHistoryEvent::createSMSEventWithStatus(engine::HistoryEventStatus_Incoming, "01006",
                                                               std::vector<uint8_t>(text.begin(), text.end()),
                                                               "text/plain");
    e->setSeen(true);
    history->addEvent(e);
    auto chat = d->showChatWindow("01006", false);
    ASSERT_NE(chat, nullptr);
    ut::wait(600); // the chat slides in
    ASSERT_EQ(chat->list().visible().size(), 1u);

    chat->enableShareMode(true);
    chat->tableView()->scrollToRowAtIndexPath(ui::IndexPath{0, 0}, ui::TableViewScrollPosition::Middle,
                                              false);
    QApplication::processEvents();
    auto* bubble = dynamic_cast<zavrel::screens::chat::BaloonCell*>(
        chat->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, 0}));
    ASSERT_TRUE(bubble && bubble->checkBox());
    ut::tap(*bubble->checkBox());
    ASSERT_TRUE(bubble->isCheckBoxChecked());
    auto item = [&](const std::string& title) { return shareItem(*chat, title); };
    // Facebook is reached: with no account bound yet it says so (a post needs the browser's sign-in).
    foundation::UserDefaults::standardUserDefaults().setString("fbusername", "");
    ASSERT_NE(item("Facebbok"), nullptr);
    ut::tap(*item("Facebbok"));
    QApplication::processEvents();
    ASSERT_FALSE(ui::AlertView::visibleAlerts().empty()) << "Facebbok did nothing";
    EXPECT_EQ(ui::AlertView::visibleAlerts().back()->title(), "No Facebook Accounts");
    ui::AlertView::visibleAlerts().back()->dismissWithClickedButtonIndex(0, false);
    QApplication::processEvents();
    if (!chat->isShareModeAnable()) {
        chat->enableShareMode(true);
        bubble = dynamic_cast<zavrel::screens::chat::BaloonCell*>(
            chat->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, 0}));
        ASSERT_TRUE(bubble && bubble->checkBox());
        ut::tap(*bubble->checkBox());
    }
    ui::Button* twitterItem = item("Twitter");
    ASSERT_NE(twitterItem, nullptr);
    ut::tap(*twitterItem);
    QApplication::processEvents();
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty()) << "an account is configured";
    // Presented over the whole window, as every presented screen is.
    ui::ViewController* top = d->tabBarControllerPtr().get();
    while (top->presentedViewController())
        top = top->presentedViewController();
    auto* composer = dynamic_cast<zavrel::sharing::TweetComposeViewController*>(top);
    ASSERT_NE(composer, nullptr) << "no tweet composer";
    EXPECT_NE(composer->initialText().find(text), std::string::npos) << composer->initialText();
    composer->send();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            QApplication::processEvents();
            return !twitter.tweets().empty();
        },
        10000));
    ASSERT_EQ(twitter.tweets().size(), 1u);
    EXPECT_NE(twitter.tweets()[0].find(text), std::string::npos) << twitter.tweets()[0];
    EXPECT_EQ(twitter.refusedSignatures(), 0);
    for (const auto& [name, value] : env)
        unsetenv(name);
    history->deleteEvents(zavrel::screens::chat::chatMediaMask, "01006");
    closeDown(d);
}

} // namespace

// The forward screen's "New Chat" picker typed into: an id in no list, typed with Return, is chosen
// beside a person tapped in the list, and Done makes the room with both invited; an id typed and
// taken back again with backspace is not.
TEST(AppDelegateChats, AnIdTypedIntoTheForwardPickerIsInvitedToTheNewRoom) {
    auto d = launch(true);
    auto engine = engine::NgnEngine::getInstance();
    engine->getConfigurationService()->setStringWithKey("IDENTITY_IMPI", "1001");
    auto friends = engine->getFriendService();
    friends->AddContact({"1002", "bob", "Bob", "", "", "My Contacts"});
    auto history = engine->getHistoryService();
    postIncoming("1004", "pass it on");
    ASSERT_TRUE(test::waitUntil([&] { return history->partyEvents("1004").size() == 1; }, 5000));
    auto held =
        std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(history->partyEvents("1004").begin()->second);
    ASSERT_NE(held, nullptr);
    ui::Banner::dismiss();

    auto forward = d->presentForwardScreen(held);
    ASSERT_NE(forward, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return forward->view()->frame().y() == 0; }, 5000));
    forward->didSelectRowAtIndexPath(*forward->tableView(), ui::IndexPath{0, 0}); // "New Chat"
    QApplication::processEvents();
    auto* picker = dynamic_cast<zavrel::contacts::BuddyListContact*>(forward->presentedViewController());
    ASSERT_NE(picker, nullptr);
    auto& field = *picker->contactPickerView();
    auto type = [&](const std::string& text) {
        ut::tap(field);
        ut::typeText(*field.entry(), text);
        ut::pressReturn(*field.entry());
        QApplication::processEvents();
    };
    type("1077");
    type("1099");
    ut::pressKey(*field.entry(), Qt::Key_Backspace); // selects 1099's bubble
    ut::pressKey(*field.entry(), Qt::Key_Backspace); // and takes it away
    QApplication::processEvents();
    ASSERT_TRUE(pickPerson(*picker, "Bob"));
    EXPECT_EQ(field.contactKeys(), (std::vector<std::string>{"1077", "01002"})); // ids as stored
    ASSERT_TRUE(picker->doneButton()->isEnabled());
    picker->doneButton()->trigger();
    ASSERT_TRUE(test::waitUntil(
        [&] { return d->tabBarControllerPtr()->presentedViewController() == nullptr; }, 5000));
    auto* nav = dynamic_cast<ui::NavigationController*>(d->tabBarControllerPtr()->selectedViewController());
    ASSERT_NE(nav, nullptr);
    auto* chat = dynamic_cast<zavrel::screens::chat::ChatViewController*>(nav->topViewController());
    ASSERT_NE(chat, nullptr);
    const std::string room = chat->remoteParty();
    ASSERT_TRUE(messaging::XMPPService::isMUCChat(room)) << room;
    const std::string names = messaging::XMPPRoomRecords::getParticipantsName(room);
    EXPECT_NE(names.find("1077,1077"), std::string::npos) << names;
    EXPECT_NE(names.find("1002,Bob"), std::string::npos) << names;
    EXPECT_EQ(names.find("1099"), std::string::npos) << names;

    for (const std::string& party : std::vector<std::string>{"1004", room})
        history->deleteEvents(zavrel::screens::chat::chatMediaMask, party);
    messaging::XMPPRoomRecords::removeRoomRecords(room);
    friends->DeleteContact("1002");
    closeDown(d);
}

// A message that came before the Messages tab was first shown counts once there (the list is built
// from storage, and the news of the message comes after); the tab's search box spans the list.
TEST(AppDelegateChats, TheChatsListCountsAnEarlyMessageOnceAndItsSearchBoxSpansTheList) {
    auto d = launch(false);
    d->loginViewController()->hide();
    d->window()->makeKeyAndVisible();
    ut::ensureShown(*d->window());
    auto history = engine::NgnEngine::getInstance()->getHistoryService();
    postIncoming("1011", "look for me");
    ASSERT_TRUE(test::waitUntil([&] { return history->partyEvents("1011").size() == 1; }, 5000));
    ui::Banner::dismiss();
    auto* list = shownChatsList(*d);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->searchBar(), nullptr);
    const auto bar = list->searchBar()->frame();
    const auto field = list->searchBar()->textField()->frame();
    // What storage holds unseen (earlier tests of this program may have left some).
    const uint32_t unseen = history->getUnSeenCount(zavrel::screens::chat::chatMediaMask);
    ASSERT_GE(unseen, 1u);
    EXPECT_EQ(list->navigationItem().title(), "Chats (" + std::to_string(unseen) + ")");
    EXPECT_EQ(bar.width(), list->tableView()->frame().width());
    EXPECT_GT(field.width(), 250);
    history->deleteEvents(zavrel::screens::chat::chatMediaMask, "1011");
    closeDown(d);
}

namespace {

zavrel::screens::chat::ChatViewController* topChat(iZavrelAppDelegate& d) {
    auto* nav = dynamic_cast<ui::NavigationController*>(d.tabBarControllerPtr()->selectedViewController());
    return nav ? dynamic_cast<zavrel::screens::chat::ChatViewController*>(nav->topViewController()) : nullptr;
}

zavrel::screens::chat::BaloonCell* bubbleOf(zavrel::screens::chat::ChatViewController& chat,
                                            const std::string& text) {
    auto& table = *chat.tableView();
    for (int r = table.numberOfRowsInSection(0) - 1; r >= 0; --r) {
        table.scrollToRowAtIndexPath(ui::IndexPath{0, r}, ui::TableViewScrollPosition::Middle, false);
        QApplication::processEvents();
        auto* b = dynamic_cast<zavrel::screens::chat::BaloonCell*>(
            table.cellForRowAtIndexPath(ui::IndexPath{0, r}));
        if (b && b->layout().text == text) return b;
    }
    return nullptr;
}

bool shows(zavrel::screens::chat::ChatViewController& chat, const std::string& text) {
    for (const auto& m : chat.list().visible())
        if (m.text == text) return true;
    return false;
}

} // namespace

// A chat that comes back into view keeps showing what comes and goes: here back from the peer's details,
// where "Message" opened a second chat with him that "Messages" closed again.
TEST(AppDelegateChats, AChatBackInViewShowsMessagesInAndOut) {
    auto d = launch(false);
    // As the program's main does once the delegate has started: sent texts are stored through it.
    messaging::installEngineMessageContext(*engine::NgnEngine::getInstance(), d->xmppService());
    bringWindowForward(*d);
    auto history = engine::NgnEngine::getInstance()->getHistoryService();
    history->deleteEvents(zavrel::screens::chat::chatMediaMask, std::string("01002"));
    postIncoming("01002", "are you in?");
    ASSERT_TRUE(test::waitUntil([&] { return history->partyEvents("01002").size() == 1; }, 5000));

    // The conversation from the Messages list.
    d->selectTabMessages();
    QApplication::processEvents();
    auto* nav = dynamic_cast<ui::NavigationController*>(d->tabBarControllerPtr()->selectedViewController());
    ASSERT_NE(nav, nullptr);
    auto* list =
        dynamic_cast<zavrel::screens::chat::MessagesViewController*>(nav->viewControllers().front().get());
    ASSERT_NE(list, nullptr);
    ut::wait(600); // the list slides in
    auto* row = list->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, 0});
    ASSERT_NE(row, nullptr);
    ut::tap(*row);
    ASSERT_TRUE(test::waitUntil([&] { return topChat(*d) != nullptr; }, 5000));
    auto first =
        std::dynamic_pointer_cast<zavrel::screens::chat::ChatViewController>(topChat(*d)->shared_from_this());
    ASSERT_EQ(first->remoteParty(), "01002");

    // The peer's avatar, Info, Message: a second chat with him; its "Messages", then Info's "Back".
    auto* bubble = bubbleOf(*first, "are you in?");
    ASSERT_NE(bubble, nullptr);
    ut::tap(*bubble->avatarView());
    QApplication::processEvents();
    auto* details = dynamic_cast<zavrel::contacts::ContactDetailsController*>(nav->topViewController());
    ASSERT_NE(details, nullptr) << "the avatar opened no Info";
    ut::tap(*details->footerButton(zavrel::contacts::ContactDetailsController::Footer::TextMessage));
    QApplication::processEvents();
    for (const auto& sheet : ui::ActionSheet::visibleSheets())
        ASSERT_TRUE(ut::answerActionSheet(sheet->buttonTitleAtIndex(0))) << "the number to write to";
    ASSERT_TRUE(test::waitUntil([&] { return topChat(*d) && topChat(*d) != first.get(); }, 5000));
    topChat(*d)->barBtnMessagesOrClear()->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return nav->topViewController() == details; }, 5000));
    ASSERT_NE(details->navigationItem().leftBarButtonItem(), nullptr);
    details->navigationItem().leftBarButtonItem()->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return topChat(*d) == first.get(); }, 5000));

    // What comes in and what goes out shows in it.
    postIncoming("01002", "still there?");
    EXPECT_TRUE(test::waitUntil([&] { return shows(*first, "still there?"); }, 5000)) << "a message in";
    ut::tap(*first->textView());
    ut::typeText(*first->textView(), "yes, here");
    ut::tap(*first->buttonSend());
    EXPECT_TRUE(test::waitUntil([&] { return shows(*first, "yes, here"); }, 5000)) << "a message out";
    history->deleteEvents(zavrel::screens::chat::chatMediaMask, std::string("01002"));
    closeDown(d);
}

// Shared by mail, the user's own message carries the user's name: the own contact's, else the number
// signed in with (the display name of the sign-in is often empty).
TEST(AppDelegateChats, SharedTextNamesTheUsersOwnMessagesByTheOwnNumber) {
    auto d = launch(false);
    d->loginViewController()->hide();
    auto config = engine::NgnEngine::getInstance()->getConfigurationService();
    config->setStringWithKey("IDENTITY_IMPI", "01001");
    config->setStringWithKey("IDENTITY_DISPLAY_NAME", "");
    auto history = engine::NgnEngine::getInstance()->getHistoryService();
    history->deleteEvents(zavrel::screens::chat::chatMediaMask, "01007");
    // One on its way, one the peer has: both the user's.
    const std::pair<int, std::string> own[] = {{engine::HistoryEventStatus_Outgoing, "are you there"},
                                               {engine::HistoryEventStatus_Delivered, "on my way"}};
    for (const auto& [status, text] : own) {
        auto e = engine::NgnHistoryEvent::createSMSEventWithStatus(
            status, "01007", std::vector<uint8_t>(text.begin(), text.end()), "text/plain");
        e->setSeen(true);
        history->addEvent(e);
    }
    auto chat = d->showChatWindow("01007", false);
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return chat->list().visible().size() == 2; }, 5000));

    chat->enableShareMode(true);
    for (const auto& [status, text] : own) {
        auto* bubble = bubbleOf(*chat, text);
        ASSERT_TRUE(bubble && bubble->checkBox()) << text;
        if (!bubble->isCheckBoxChecked()) ut::tap(*bubble->checkBox());
    }
    ui::Button* email = shareItem(*chat, "Email");
    ASSERT_NE(email, nullptr);
    const size_t before = ui::Application::sharedApplication().openedURLs().size();
    ut::tap(*email);
    const auto opened = ui::Application::sharedApplication().openedURLs();
    ASSERT_EQ(opened.size(), before + 1) << "no mail handed to the mail program";
    std::ifstream in(opened.back().substr(std::string("file://").size()), std::ios::binary);
    const std::string mime((std::istreambuf_iterator<char>(in)), {});
    const size_t html = mime.find("text/html");
    ASSERT_NE(html, std::string::npos) << mime;
    const size_t start = mime.find("\r\n\r\n", html) + 4;
    const std::string body =
        QByteArray::fromBase64(
            QByteArray::fromStdString(mime.substr(start, mime.find("\r\n--", start) - start)))
            .toStdString();
    EXPECT_NE(body.find("01001: are you there \n 01001: on my way"), std::string::npos) << body;
    history->deleteEvents(zavrel::screens::chat::chatMediaMask, "01007");
    closeDown(d);
}

// A tap in the conversation, on a row or below the rows, puts away the attachment menu and the emoticon
// bar, whichever shows.
TEST(AppDelegateChats, ATapInTheConversationPutsAwayTheMenuAndTheEmoticonBar) {
    auto d = launch(false);
    bringWindowForward(*d);
    auto history = engine::NgnEngine::getInstance()->getHistoryService();
    history->deleteEvents(zavrel::screens::chat::chatMediaMask, "01008");
    postIncoming("01008", "look");
    ASSERT_TRUE(test::waitUntil([&] { return history->partyEvents("01008").size() == 1; }, 5000));
    auto chat = d->showChatWindow("01008", false);
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return chat->list().visible().size() == 1; }, 5000));
    ui::Banner::dismiss(); // the message's banner lies over the top of the window
    ut::wait(600);         // the chat slides in

    const struct {
        bool emoticons;
        bool onRow;
    } cases[] = {{false, true}, {false, false}, {true, true}, {true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.emoticons ? "emoticon bar" : "attachment menu") +
                     (c.onRow ? ", tap on a row" : ", tap below the rows"));
        ut::tap(*chat->menuButton());
        QApplication::processEvents();
        ASSERT_FALSE(chat->attachmentBar()->isHidden());
        if (c.emoticons) {
            int index = -1, place = 0;
            for (const auto& sub : chat->attachmentBar()->subviews())
                if (auto* label = dynamic_cast<ui::Label*>(sub.get())) {
                    if (label->text() == "Emotion") index = place;
                    ++place;
                }
            for (const auto& sub : chat->attachmentBar()->subviews())
                if (auto* b = dynamic_cast<ui::Button*>(sub.get()); b && index >= 0 && b->tag() == index)
                    ut::tap(*b);
            QApplication::processEvents();
            ASSERT_FALSE(chat->emoticonBar()->isHidden());
        }
        auto* row = chat->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, 0});
        ASSERT_NE(row, nullptr);
        const ui::Rect table = chat->tableView()->bounds();
        const ui::Point at = c.onRow
                                 ? chat->tableView()->convertPointFrom(
                                       ui::Point(row->bounds().width() - 20, row->bounds().height() / 2), row)
                                 : ui::Point(table.center().x, table.y() + table.height() - 10);
        ut::tap(*chat->tableView(), at);
        QApplication::processEvents();
        EXPECT_TRUE(chat->attachmentBar()->isHidden());
        EXPECT_TRUE(chat->emoticonBar()->isHidden());
    }
    history->deleteEvents(zavrel::screens::chat::chatMediaMask, "01008");
    closeDown(d);
}

// Escape leaves a chat as its "Messages" does, also while it still slides in from the Keypad's message
// key; what covers the conversation's bottom (the attachment menu, the emoticon bar that the menu's
// "Emotion" opens) goes first.
TEST(AppDelegateChats, EscapeLeavesAChatOpenedFromTheKeypadAfterPuttingAwayItsPanels) {
    auto d = launch(false);
    bringWindowForward(*d);
    auto& tabs = *d->tabBarControllerPtr();
    int keypad = -1;
    for (size_t i = 0; i < tabs.viewControllers().size(); ++i)
        if (tabs.viewControllers()[i]->tabBarItem().title() == ui::localized("Keypad")) keypad = int(i);
    ASSERT_GE(keypad, 0);
    auto* keypadNav = dynamic_cast<ui::NavigationController*>(tabs.viewControllers()[size_t(keypad)].get());
    ASSERT_NE(keypadNav, nullptr);
    auto* numpad =
        dynamic_cast<zavrel::dialer::NumpadViewController*>(keypadNav->viewControllers().front().get());
    ASSERT_NE(numpad, nullptr);

    enum class Panel { None, Menu, Emoticons };
    for (const Panel panel : {Panel::None, Panel::Menu, Panel::Emoticons}) {
        SCOPED_TRACE(panel == Panel::None   ? "nothing open"
                     : panel == Panel::Menu ? "attachment menu"
                                            : "emoticon bar");
        ut::tap(*tabs.tabBar()->itemView(keypad));
        QApplication::processEvents();
        if (numpad->longText().empty())
            for (char c : std::string("01009"))
                ut::tap(*numpad->key(c - '0'));
        ut::tap(*numpad->key(zavrel::dialer::kKeyMessage));
        auto* chat = topChat(*d);
        ASSERT_NE(chat, nullptr) << "the message key opened no chat";
        ASSERT_EQ(chat->remoteParty(), "01009");
        auto* nav = chat->navigationController();
        if (panel != Panel::None) {
            ut::tap(*chat->menuButton());
            ASSERT_FALSE(chat->attachmentBar()->isHidden());
        }
        if (panel == Panel::Emoticons) {
            int index = -1, place = 0;
            for (const auto& sub : chat->attachmentBar()->subviews())
                if (auto* label = dynamic_cast<ui::Label*>(sub.get())) {
                    if (label->text() == "Emotion") index = place;
                    ++place;
                }
            for (const auto& sub : chat->attachmentBar()->subviews())
                if (auto* b = dynamic_cast<ui::Button*>(sub.get()); b && index >= 0 && b->tag() == index)
                    ut::tap(*b);
            ASSERT_FALSE(chat->emoticonBar()->isHidden());
        }
        if (panel != Panel::None) {
            ut::pressEscape(*d->window());
            EXPECT_TRUE(chat->attachmentBar()->isHidden());
            EXPECT_TRUE(chat->emoticonBar()->isHidden());
            ASSERT_EQ(topChat(*d), chat) << "the first Escape closes the panel only";
        }
        ut::pressEscape(*d->window());
        EXPECT_TRUE(test::waitUntil(
            [&] {
                return dynamic_cast<zavrel::screens::chat::MessagesViewController*>(nav->topViewController());
            },
            5000))
            << "Escape left the chat in front";
        ut::wait(600); // the list slides back
    }
    closeDown(d);
}

// A chat on screen is read: what came while it was away counts no more once it shows, also the messages
// older than its first page, and so does a message that comes while it shows; the Messages tab's badge
// agrees.
TEST(AppDelegateChats, AChatOnScreenLeavesNothingOfItsPartyUnread) {
    auto d = launch(false);
    bringWindowForward(*d);
    auto history = engine::NgnEngine::getInstance()->getHistoryService();
    history->deleteEvents(zavrel::screens::chat::chatMediaMask, "01010");
    const auto unread = [&] {
        return history->getUnSeenCount(zavrel::screens::chat::chatMediaMask, "01010");
    };
    // The tests share one history: other parties' unread messages count on the tab too.
    const unsigned others = history->getUnSeenCount(zavrel::screens::chat::chatMediaMask);
    const std::string badge = others ? std::to_string(others) : "";
    // More than a page while the chat is elsewhere.
    const int away = zavrel::screens::chat::ChatMessageList::kPageSize + 5;
    for (int i = 0; i < away; ++i)
        postIncoming("01010", "while away " + std::to_string(i));
    ASSERT_TRUE(test::waitUntil([&] { return unread() == unsigned(away); }, 5000)) << unread();

    auto chat = d->showChatWindow("01010", true);
    ASSERT_NE(chat, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return unread() == 0; }, 5000))
        << unread() << " still unread with the chat on screen";
    postIncoming("01010", "while here");
    ASSERT_TRUE(test::waitUntil([&] { return shows(*chat, "while here"); }, 5000));
    EXPECT_TRUE(test::waitUntil([&] { return unread() == 0; }, 5000)) << unread();
    EXPECT_TRUE(test::waitUntil([&] { return messagesBadge(*d) == badge; }, 5000)) << messagesBadge(*d);
    history->deleteEvents(zavrel::screens::chat::chatMediaMask, "01010");
    closeDown(d);
}

// A message that comes while the window is minimised with its chat on top is drawn there unseen: it
// stays unread (its sender keeps "Delivered") and the title counts it until the window shows again,
// when the chat reads it and the title's count goes with it.
TEST(AppDelegateChats, AMessageToAMinimisedChatIsReadOnlyOnceTheWindowShowsAgain) {
    auto d = launch(false);
    bringWindowForward(*d);
    auto& app = ui::Application::sharedApplication();
    auto history = engine::NgnEngine::getInstance()->getHistoryService();
    history->deleteEvents(zavrel::screens::chat::chatMediaMask, "01011");
    const auto unread = [&] {
        return history->getUnSeenCount(zavrel::screens::chat::chatMediaMask, "01011");
    };
    auto chat = d->showChatWindow("01011", true);
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return chat->isOnScreen(); }, 5000));
    app.setApplicationIconBadgeNumber(0);

    app.desktopWindowMinimised(true);
    postIncoming("01011", "while minimised");
    ASSERT_TRUE(test::waitUntil([&] { return shows(*chat, "while minimised"); }, 5000));
    // Its row drawn, as the table draws it.
    auto& table = *chat->tableView();
    table.layoutIfNeeded();
    const int rows = table.numberOfRowsInSection(0);
    ASSERT_GT(rows, 0);
    chat->cellForRowAtIndexPath(table, ui::IndexPath{0, rows - 1});
    QApplication::processEvents();
    EXPECT_EQ(unread(), 1u) << "seen in a minimised window";
    EXPECT_EQ(app.applicationIconBadgeNumber(), 1) << "the title reads zavrel (1)";

    app.desktopWindowMinimised(false);
    EXPECT_TRUE(test::waitUntil([&] { return unread() == 0; }, 5000)) << "not read once shown again";
    EXPECT_TRUE(test::waitUntil([&] { return app.applicationIconBadgeNumber() == 0; }, 5000))
        << "the title still counts " << app.applicationIconBadgeNumber();
    history->deleteEvents(zavrel::screens::chat::chatMediaMask, "01011");
    closeDown(d);
}

// A room's call chooser ("More Options", "Voice call") is a mode of that visit: left by the bar's Back
// or by Escape instead of its Done, the room's people button opens the settings again, not the chooser.
TEST(AppDelegateChats, ARoomsCallChooserLeftByBackOrEscapeGivesThePeopleButtonTheSettings) {
    auto d = launch(true);
    bringWindowForward(*d);
    const std::string room = "1001_crew@conference.sip";
    messaging::XMPPRoomRecords::setParticipantsName(room, "1001,Alice;1002,Bob;1003,Carol");
    auto chat = d->showChatWindow(room, true);
    ASSERT_NE(chat, nullptr);
    auto* nav = chat->navigationController();
    ASSERT_TRUE(test::waitUntil([&] { return chat->isVisible() && nav->viewControllers().size() == 2; }));
    auto* rooms = chat->room();
    ASSERT_NE(rooms, nullptr);
    auto tapItem = [](const ui::BarButtonItemPtr& item) {
        ASSERT_TRUE(item && item->shownView());
        ut::tap(*item->shownView());
    };
    // The panel on top, at rest.
    auto panelShown = [&] {
        return test::waitUntil([&] {
            return nav->topViewController() == rooms->panel() && rooms->panel()->isVisible() &&
                   rooms->panel()->view()->convertPoint(ui::Point(0, 0), nullptr).x == 0;
        });
    };
    auto chatShown = [&] {
        return test::waitUntil([&] {
            return nav->topViewController() == chat.get() &&
                   chat->view()->convertPoint(ui::Point(0, 0), nullptr).x == 0;
        });
    };
    const std::pair<const char*, std::function<void()>> roads[] = {
        {"the bar's Back", [&] { ut::tap(*nav->navigationBar()->backButton()); }},
        {"Escape", [&] { ut::pressEscape(*d->window()); }},
    };
    for (const auto& [name, leave] : roads) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(tapItem(chat->calls()->moreItem()));
        ASSERT_TRUE(ut::answerActionSheet(ui::localized("Voice call")));
        ASSERT_TRUE(panelShown());
        ASSERT_EQ(rooms->panel()->tableView()->numberOfSections(), 1) << "the chooser lists the people only";
        ASSERT_NE(nav->navigationBar()->backButton(), nullptr);
        leave();
        ASSERT_TRUE(chatShown()) << "the chooser stayed";

        ASSERT_NO_FATAL_FAILURE(tapItem(rooms->settingButton()));
        ASSERT_TRUE(panelShown());
        EXPECT_EQ(rooms->panel()->mSettingType(), 0);
        EXPECT_EQ(rooms->panel()->tableView()->numberOfSections(), 4)
            << "the people button opened the chooser";
        ut::tap(*rooms->panel()->doneButton());
        ASSERT_TRUE(chatShown());
    }
    messaging::XMPPRoomRecords::removeRoomRecords(room);
    closeDown(d);
}
