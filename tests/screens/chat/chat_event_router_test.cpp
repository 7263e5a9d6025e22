// Incoming chat messages routed in a real window: the Messages tab with the chats list in its
// navigation, another tab, the chat screen pushed over the list, the window minimised. Each place is
// read back from what the user meets: the banner, the rows and badges, the bubbles, the local
// notifications, the icon badge and the history file.
#include <QApplication>
#include <gtest/gtest.h>

#include <optional>

#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryEventArgs.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnStorageService.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "engine/sip/NgnSMS.h"
#include "messaging/XMPPStanza.h"
#include "messaging/iZavrelMessageManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Window.h"
#include "screens/chat/BaloonCell.h"
#include "screens/chat/ChatEventRouter.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/EngineChatHost.h"
#include "screens/chat/EngineChatsHost.h"
#include "screens/chat/IncomingChatRecord.h"
#include "screens/chat/MessageCell.h"
#include "screens/chat/MessagesViewController.h"
#include "tests/kit/base/log_capture.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace zavrel;
namespace chat = zavrel::screens::chat;
using screens::ChatEventRouter;

namespace {

std::shared_ptr<engine::NgnMessagingEventArgs> incoming(const std::string& username, const std::string& text,
                                                        const std::string& from = {}) {
    auto e = std::make_shared<engine::NgnMessagingEventArgs>(100, engine::MESSAGING_EVENT_INCOMING,
                                                             "Incoming Request.",
                                                             foundation::Data(text.begin(), text.end()));
    e->putExtraWithKey("contentType", "text/plain");
    e->putExtraWithKey("username", username);
    e->putExtraWithKey("from", from.empty() ? username : from);
    return e;
}

class ChatRoutingInWindow : public uitest::UiTest {
protected:
    void SetUp() override {
        uitest::UiTest::SetUp();
        auto& app = ui::Application::sharedApplication();
        app.setApplicationState(ui::ApplicationState::Active);
        app.setApplicationIconBadgeNumber(0);
        notificationsBefore = app.deliveredLocalNotifications().size();
        ui::Banner::dismiss();

        storage = std::make_shared<engine::NgnStorageService>();
        storage->setProfile(::testing::UnitTest::GetInstance()->current_test_info()->name());
        history = std::make_shared<engine::NgnHistoryService>(storage);
        ASSERT_TRUE(history->start());
        manager =
            std::make_unique<messaging::iZavrelMessageManager>(messaging::iZavrelMessageManager::Context{});

        chat::EngineChatsHost::Hooks listHooks;
        listHooks.contact = [](const std::string& party) -> std::optional<chat::ChatContact> {
            if (party == "1002") return chat::ChatContact{"Bob", "1002"};
            return std::nullopt;
        };
        listHooks.setTabBadge = [this](const std::string& badge) { listBadge = badge; };
        listHooks.openChat = [this](const std::string& party, const std::string&) { openChat(party); };
        chatsHost = std::make_unique<chat::EngineChatsHost>(history, listHooks);
        list = std::make_shared<chat::MessagesViewController>(*chatsHost);
        nav = std::make_shared<ui::NavigationController>(list);
        other = std::make_shared<ui::ViewController>();
        tabs = std::make_shared<ui::TabBarController>();
        tabs->setViewControllers({nav, other});
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        window->setRootViewController(tabs);
        window->makeKeyAndVisible();
        tabs->setSelectedIndex(0);
        QApplication::processEvents();

        ChatEventRouter::Hooks hooks;
        hooks.history = history;
        hooks.where = [this] { return screens::whereInWindow(list.get(), screen.lock().get()); };
        hooks.contactName = [](const std::string& id) { return id == "1002" ? std::string("Bob") : ""; };
        hooks.playMessageTone = [this] { ++tones; };
        hooks.setChatsBadge = [this](const std::string& badge) { chatsBadge = badge; };
        hooks.postChatEvent = [this](std::shared_ptr<engine::NgnMessagingEventArgs> e) {
            router->onMessagingEvent(*e);
        };
        router = std::make_unique<ChatEventRouter>(hooks);
        router->setChatsList(list);
        // The history's notifications reach the router as the window's delegate hands them on.
        foundation::NotificationCenter::defaultCenter().addObserver(
            this, engine::kNgnHistoryEventArgs_Name, [this](const foundation::Notification& n) {
                if (auto e = n.objectAs<engine::NgnHistoryEventArgs>())
                    router->onHistoryEvent(e->eventType(), e->eventId(), e->mediaType());
            });
    }
    void TearDown() override {
        foundation::NotificationCenter::defaultCenter().removeObserver(this);
        ui::Banner::dismiss();
        ui::Application::sharedApplication().setApplicationState(ui::ApplicationState::Active);
        window->setRootViewController(nullptr);
        window.reset();
        tabs.reset();
        nav.reset();
        openScreen.reset();
        list.reset();
        router.reset();
        history->stop();
        storage->stop();
        uitest::UiTest::TearDown();
    }

    void openChat(const std::string& party) {
        chatHost = std::make_unique<chat::EngineChatHost>(history, *manager, chat::EngineChatHost::Hooks{});
        chatHost->setParty(party);
        openScreen = std::make_shared<chat::ChatViewController>(*chatHost);
        openScreen->setRemoteParty(party);
        screen = openScreen;
        router->follow(*openScreen);
        nav->pushViewController(openScreen, false);
        QApplication::processEvents();
    }
    // Delivers a message as the engine posts it, and the history's notifications that follow.
    void deliver(const std::shared_ptr<engine::NgnMessagingEventArgs>& e) {
        router->onMessagingEvent(*e);
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    std::vector<ui::LocalNotification> newNotifications() const {
        const auto all = ui::Application::sharedApplication().deliveredLocalNotifications();
        return {all.begin() + long(notificationsBefore), all.end()};
    }
    chat::MessageCell* firstRow() {
        return dynamic_cast<chat::MessageCell*>(
            list->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, 0}));
    }

    std::shared_ptr<engine::NgnStorageService> storage;
    std::shared_ptr<engine::NgnHistoryService> history;
    std::unique_ptr<messaging::iZavrelMessageManager> manager;
    std::unique_ptr<chat::EngineChatsHost> chatsHost;
    std::unique_ptr<chat::EngineChatHost> chatHost;
    std::shared_ptr<chat::MessagesViewController> list;
    std::shared_ptr<chat::ChatViewController> openScreen;
    std::weak_ptr<chat::ChatViewController> screen;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<ui::ViewController> other;
    std::shared_ptr<ui::TabBarController> tabs;
    std::shared_ptr<ui::Window> window;
    std::unique_ptr<ChatEventRouter> router;
    size_t notificationsBefore = 0;
    int tones = 0;
    std::string chatsBadge = "unset", listBadge = "unset";
};

} // namespace

// The user looks at the chats list: no banner, a (logged) vibration and the tone; the row comes to
// the top, bold, with its badge, and the tab's badge and the icon badge count it. The chat screen is
// not on top, so the keyed notification goes out as well (no push delivery on the desktop).
TEST_F(ChatRoutingInWindow, OnTheChatsListTheRowComesUpWithBadgesAndNoBanner) {
    deliver(incoming("1003", "earlier"));
    deliver(incoming("1002", "hello"));
    EXPECT_FALSE(ui::Banner::isVisible());
    EXPECT_EQ(router->vibrations(), 2);
    EXPECT_EQ(tones, 2);
    ASSERT_EQ(history->partyEvents("1002").size(), 1u);
    EXPECT_EQ(chatsBadge, "2");
    EXPECT_EQ(listBadge, "2");
    EXPECT_EQ(list->navigationItem().title(), "Chats (2)");
    ASSERT_NE(firstRow(), nullptr);
    EXPECT_EQ(firstRow()->labelDisplayName()->text(), "Bob");
    EXPECT_TRUE(firstRow()->labelDisplayName()->font().bold);
    ASSERT_NE(firstRow()->badge(), nullptr);
    EXPECT_EQ(firstRow()->badge()->text(), "1");
    EXPECT_EQ(ui::Application::sharedApplication().applicationIconBadgeNumber(), 2);
    const auto notes = newNotifications();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].alertBody, "1002: hello");
    EXPECT_EQ(notes[1].userInfo.at("key"), "imsg");
    EXPECT_EQ(notes[1].userInfo.at("sid"), "1002");

    // Opening the conversation reads it: the badges go.
    ut::tap(*firstRow());
    QApplication::processEvents();
    ASSERT_NE(screen.lock(), nullptr);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_EQ(history->getUnSeenCount(chat::chatMediaMask, std::string("1002")), 0u);
    EXPECT_EQ(chatsBadge, "1");
}

// A text its sender tried again after its answer was lost arrives with the same id: it is kept and
// announced once, and answered as kept again; another text with an id of its own is not held back.
TEST_F(ChatRoutingInWindow, ATextSentAgainWithItsIdIsKeptOnce) {
    auto withId = [](const std::string& text, const std::string& id) {
        auto e = incoming("1002", text);
        e->putExtraWithKey("msgId", id);
        return e;
    };
    deliver(withId("are you there", "0A1B-1"));
    deliver(withId("are you there", "0A1B-1"));
    deliver(withId("are you there", "0A1B-2"));
    EXPECT_EQ(history->partyEvents("1002").size(), 2u);
    EXPECT_EQ(tones, 2);
    EXPECT_EQ(chatsBadge, "2");
}

// On another tab the message is announced by the banner, titled with the sender and their name.
TEST_F(ChatRoutingInWindow, OnAnotherTabABannerAnnouncesIt) {
    tabs->setSelectedIndex(1);
    QApplication::processEvents();
    deliver(incoming("1002", "hello <sender>1002"));
    ASSERT_TRUE(ui::Banner::isVisible());
    EXPECT_EQ(ui::Banner::title(), "1002(Bob) :");
    EXPECT_EQ(ui::Banner::message(), "hello");
    EXPECT_EQ(router->vibrations(), 0);
    EXPECT_EQ(tones, 1);
    EXPECT_EQ(chatsBadge, "1");
    ui::Banner::dismiss();

    // A room's own notice is stored in the room but shows no banner; a person named "System..." does.
    const std::string room = "team_1@conference.sip";
    router->postSystemNotice(room, "You have been kicked from this room.");
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_FALSE(ui::Banner::isVisible());
    ASSERT_EQ(history->partyEvents(room).size(), 1u);
    EXPECT_EQ(history->partyEvents(room).begin()->second->sender(), "System");
    deliver(incoming(room, "hi all", "Systemic"));
    EXPECT_TRUE(ui::Banner::isVisible());
    EXPECT_EQ(ui::Banner::title(), "Systemic :");
    ui::Banner::dismiss();

    // A friend request's banner says what came, and the screen stays where the person is.
    auto request = incoming("1004", engine::NgnSMS::commandSMS("friend", "invite", "1004")->fullString());
    request->putExtraWithKey("contentType", "application/cmd+xml");
    deliver(request);
    ASSERT_TRUE(ui::Banner::isVisible());
    EXPECT_EQ(ui::Banner::message(), "sent you a friend request");
    EXPECT_EQ(tabs->selectedIndex(), 1);
}

// A message the history cannot keep is refused to its sender and announced nowhere: no banner, tone,
// badge or notification for what the user would never find.
TEST_F(ChatRoutingInWindow, AMessageThatCannotBeStoredIsNeitherAcknowledgedNorAnnounced) {
    tabs->setSelectedIndex(1);
    QApplication::processEvents();
    storage->stop(); // its file can no longer be written
    std::optional<bool> stored;
    auto lost = incoming("1002", "lost on the way");
    lost->setAnswer(std::make_shared<engine::NgnIncomingMessageAnswer>([&](bool kept) { stored = kept; }));
    deliver(lost);
    EXPECT_EQ(stored, std::optional<bool>(false));
    EXPECT_TRUE(history->partyEvents("1002").empty());
    EXPECT_FALSE(ui::Banner::isVisible());
    EXPECT_EQ(tones, 0);
    EXPECT_TRUE(newNotifications().empty());
    EXPECT_EQ(ui::Application::sharedApplication().applicationIconBadgeNumber(), 0);
}

// With the conversation open the message is a bubble at once, read, and no badge or notification
// follows.
TEST_F(ChatRoutingInWindow, WithTheChatOpenItIsABubbleAtOnce) {
    openChat("1002");
    deliver(incoming("1002", "are you there"));
    EXPECT_FALSE(ui::Banner::isVisible());
    EXPECT_EQ(router->vibrations(), 1);
    const int rows = openScreen->tableView()->numberOfRowsInSection(0);
    ASSERT_EQ(rows, 1);
    auto* bubble =
        dynamic_cast<chat::BaloonCell*>(openScreen->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, 0}));
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->layout().text, "are you there");
    EXPECT_TRUE(bubble->layout().left);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_EQ(history->getUnSeenCount(chat::chatMediaMask, std::string("1002")), 0u);
    EXPECT_EQ(ui::Application::sharedApplication().applicationIconBadgeNumber(), 0);
    EXPECT_TRUE(newNotifications().empty());
}

// A command of a newer version and a body cut off on the way are kept and show as a readable row, not
// as an empty bubble with only an avatar and a time; the log says what came.
TEST_F(ChatRoutingInWindow, AMessageWithNothingToShowReadsUnsupportedAndIsLogged) {
    kitbase_test::LogCapture log;
    openChat("1002");
    struct Case {
        std::string contentType, body, logged;
    };
    const Case cases[] = {
        {"application/cmd+xml", R"(<?xml version="1.0" encoding="utf-8"?><command cmd="poll" value="open"/>)",
         "content type \"application/cmd+xml\", command \"poll\""},
        {"text/html", R"(<?xml version="1.0" encoding="utf-8"?><command cmd="fri)",
         "content type \"text/html\""},
    };
    for (const auto& c : cases) {
        auto e = incoming("1002", c.body);
        e->putExtraWithKey("contentType", c.contentType);
        deliver(e);
    }
    ASSERT_EQ(openScreen->tableView()->numberOfRowsInSection(0), 2);
    for (int row = 0; row < 2; ++row) {
        auto* bubble = dynamic_cast<chat::BaloonCell*>(
            openScreen->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, row}));
        ASSERT_NE(bubble, nullptr);
        EXPECT_EQ(bubble->layout().text, "Unsupported message") << row;
        EXPECT_TRUE(bubble->layout().bubble) << row;
    }
    for (const auto& c : cases) {
        bool logged = false;
        for (const auto& line : log.lines(TSK_DEBUG_LEVEL_WARN))
            logged |= line.find("nothing to show (" + c.logged) != std::string::npos;
        EXPECT_TRUE(logged) << c.logged;
    }
}

// A peer's typing notice reaches the open chat screen; another party's does not.
TEST_F(ChatRoutingInWindow, TypingNoticesReachTheOpenChat) {
    auto composing = [](const std::string& from) {
        return messaging::XMPPStanza::parse("<message from='" + from +
                                            "/zavrel' type='chat'><composing "
                                            "xmlns='http://jabber.org/protocol/chatstates'/></message>");
    };
    router->onChatState(*composing("1002@sip")); // no chat open: nothing to show it
    openChat("1002");
    router->onChatState(*composing("1003@sip"));
    EXPECT_TRUE(openScreen->typingLabel()->isHidden());
    router->onChatState(*composing("1002@sip"));
    EXPECT_FALSE(openScreen->typingLabel()->isHidden());
    EXPECT_EQ(openScreen->typingLabel()->text(), "1002 is typing.");
}

// Minimised: one notification (the keyed one, which opens the chat), the icon badge, the tone.
TEST_F(ChatRoutingInWindow, MinimisedOneNotificationRaisesIt) {
    ui::Application::sharedApplication().setApplicationState(ui::ApplicationState::Background);
    deliver(incoming("1002", "wake up"));
    const auto notes = newNotifications();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].alertBody, "1002: wake up");
    EXPECT_EQ(notes[0].userInfo.at("sid"), "1002");
    EXPECT_EQ(ui::Application::sharedApplication().applicationIconBadgeNumber(), 1);
    EXPECT_EQ(tones, 1);
    ASSERT_EQ(history->partyEvents("1002").size(), 1u);

    // A room message has no keyed notification: the plain one names the sender's contact.
    deliver(incoming("team_2@conference.sip", "minutes", "1002"));
    const auto after = newNotifications();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].alertBody, "Bob: minutes");
    EXPECT_TRUE(after[1].userInfo.empty());
    EXPECT_EQ(ui::Application::sharedApplication().applicationIconBadgeNumber(), 1);
}

// A message the icon badge counted and then deleted unread is no longer news: the count goes down.
TEST_F(ChatRoutingInWindow, AMessageDeletedUnreadLeavesTheIconBadge) {
    ui::Application::sharedApplication().setApplicationState(ui::ApplicationState::Background);
    deliver(incoming("1002", "wake up"));
    deliver(incoming("1002", "still there?"));
    ASSERT_EQ(ui::Application::sharedApplication().applicationIconBadgeNumber(), 2);
    const auto events = history->partyEvents("1002");
    ASSERT_EQ(events.size(), 2u);
    ASSERT_TRUE(history->deleteEventWithId(events.begin()->first));
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_EQ(ui::Application::sharedApplication().applicationIconBadgeNumber(), 1);
}

// What is not an incoming message with a payload is ignored.
TEST_F(ChatRoutingInWindow, OtherEventsAndEmptyPayloadsAreIgnored) {
    auto empty = incoming("1002", "");
    deliver(empty);
    auto failure = std::make_shared<engine::NgnMessagingEventArgs>(100, engine::MESSAGING_EVENT_FAILURE,
                                                                   "Failed", foundation::Data{'x'});
    failure->putExtraWithKey("username", "1002");
    deliver(failure);
    EXPECT_TRUE(history->partyEvents("1002").empty());
    EXPECT_EQ(tones, 0);
    EXPECT_TRUE(newNotifications().empty());
}

namespace {

// Presentation messages go to the viewer, never to the chats: "DL" and "GP" alike, with their sender.
TEST(ChatRoutingPresentation, GoesToTheViewerAndNowhereElse) {
    ui::setTestMode(true);
    std::vector<std::string> opened;
    int tones = 0;
    ChatEventRouter::Hooks hooks;
    hooks.presentation = [&](const std::string& party, const std::string& body,
                             const std::string& contentType) {
        opened.push_back(party + "|" + contentType + "|" + engine::NgnSMS(body, contentType).cmdKey());
        return true;
    };
    hooks.playMessageTone = [&] { ++tones; };
    ChatEventRouter router(hooks);
    const std::string dl =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><DF><CMD>DL</CMD><URL>http://h/a.pdf</URL>"
        "<MID>m1</MID></DF>";
    for (const std::string& body : {dl, engine::NgnSMS::presentaionSMS("GP", "3", "m1")->fullString()}) {
        auto e = incoming("1002", body);
        e->putExtraWithKey("contentType", "application/presentation+xml");
        router.onMessagingEvent(*e);
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"1002|application/presentation+xml|DL",
                                                "1002|application/presentation+xml|GP"}));
    EXPECT_EQ(tones, 0);
    EXPECT_FALSE(ui::Banner::isVisible());
}

// A presentation the viewer takes is answered as taken; one it refuses (a stranger's document, a page
// turned with none open) as refused, never as taken.
TEST(ChatRoutingPresentation, ARefusedPresentationIsAnsweredRefused) {
    ui::setTestMode(true);
    for (const bool taken : {true, false}) {
        ChatEventRouter::Hooks hooks;
        hooks.presentation = [taken](const std::string&, const std::string&, const std::string&) {
            return taken;
        };
        ChatEventRouter router(hooks);
        std::vector<std::string> answers;
        auto e = incoming("1002", engine::NgnSMS::presentaionSMS("GP", "3", "m1")->fullString());
        e->putExtraWithKey("contentType", "application/presentation+xml");
        e->setAnswer(std::make_shared<engine::NgnIncomingMessageAnswer>(
            [&](bool stored) { answers.push_back(stored ? "taken" : "not stored"); },
            [&] { answers.push_back("refused"); }));
        router.onMessagingEvent(*e);
        EXPECT_EQ(answers, std::vector<std::string>{taken ? "taken" : "refused"});
    }
}

} // namespace
