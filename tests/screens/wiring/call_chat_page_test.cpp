// A one-to-one call's second page is the chat with the call's peer: its stored messages, and a message
// sent from it stored like one sent on the Messages tab.
#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFriendService.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "messaging/iZavrelMessageManagerEngineContext.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Ui.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/AudioCallViewController.h"
#include "screens/call/CallViewController.h"
#include "screens/call/ChatPage.h"
#include "screens/call/ConferencePageView.h"
#include "screens/call/ConferencePageViewManager.h"
#include "screens/call/EngineCallHost.h"
#include "screens/chat/ChatCallController.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/HistoryChats.h"
#include "screens/chat/MessageCell.h"
#include "screens/chat/MessagesViewController.h"
#include "screens/contacts/AddUser.h"
#include "screens/contacts/BuddyListContact.h"
#include "screens/contacts/ContactDetailsController.h"
#include "screens/wiring/CallChatPage.h"
#include "screens/wiring/iZavrelAppDelegate.h"
#include "tests/screens/call/fake_call.h"
#include "tests/screens/engine_events.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"
#include "tests/support/time_zone_scope.h"
#include "tests/support/wait_until.h"

using namespace zavrel;
namespace ut = ui::testing;

namespace call_chat_page_test {

void store(engine::NgnHistoryService& history, int status, const std::string& party, const std::string& text,
           double start) {
    auto e = engine::NgnHistoryEvent::createSMSEventWithStatus(
        status, party, std::vector<uint8_t>(text.begin(), text.end()), "text/plain");
    e->setStart(start);
    e->setSeen(true);
    history.addEvent(e);
}

void postIncoming(const std::string& from, const std::string& text) {
    calltest::postIncomingText(from, text);
}

void post(const calltest::FakeCall& call, int eventType) {
    calltest::postInviteEvent(call, eventType);
}

class CallChatPageTest : public ::testing::Test {
protected:
    // The bubbles' times are local times: the reference picture is drawn in UTC.
    test::TimeZoneScope zone{"UTC"};
    void SetUp() override {
        ui::setTestMode(true);
        ui::Application::sharedApplication().resetForTesting();
        foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_5.0.0", true);
        engine::NgnEngine::getInstance()->getConfigurationService()->setBoolWithKey("AutoLogin", false);
        delegate = std::make_shared<screens::iZavrelAppDelegate>();
        delegate->setApplicationVersion("5.0.0");
        delegate->setUsesChatService(false);
        delegate->setFreeDiskSpaceSource([] { return 1e12; });
        ASSERT_TRUE(delegate->didFinishLaunching());
        // As the program's main does once the delegate has started: sent texts are stored through it.
        messaging::installEngineMessageContext(*engine::NgnEngine::getInstance(), delegate->xmppService());
        // Calls come from a scripted engine; the chats go through the real history.
        host = std::make_shared<calltest::FakeHost>();
        call::CallHost::setShared(host);
        call::ConferencePageViewManager::shareInstance().reset();
    }
    void TearDown() override {
        call::ConferencePageViewManager::shareInstance().reset();
        call::CallHost::setShared(nullptr);
        for (auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        ui::ProgressHUD::dismissAll();
        ui::Banner::dismiss();
        delegate.reset();
        QApplication::processEvents();
    }

    // An incoming call from 01002, with its conference page made.
    std::shared_ptr<calltest::FakeCall> incomingFrom01002() {
        auto c = std::make_shared<calltest::FakeCall>();
        c->id = 1;
        c->state = call::kCallIncoming;
        c->remoteUri = "sip:01002@127.0.0.1";
        host->calls[1] = c;
        EXPECT_TRUE(call::CallViewController::receiveIncomingCall(c));
        return c;
    }

    // The call answered, and its page turned to the chat as a person drags it.
    static void connectAndTurnToTheChat(calltest::FakeCall& c, call::ConferencePageView& page) {
        c.state = call::kCallInCall;
        c.connected = true;
        post(c, engine::INVITE_EVENT_CONNECTED);
        ut::drag(*page.view(), {300, 300}, {10, 300}, 12);
        ASSERT_TRUE(test::waitUntil([&] { return page.currentPage() == 1; }, 5000));
        ut::wait(400); // the page settles
    }

    // An incoming call from 01002 answered and its page turned to the chat: the page's chat page.
    screens::CallChatPage* chatPageOfAnsweredCall(std::shared_ptr<call::ConferencePageView>& page) {
        auto c = incomingFrom01002();
        page = call::ConferencePageViewManager::conferencePageView(c);
        if (!page) return nullptr;
        connectAndTurnToTheChat(*c, *page);
        return dynamic_cast<screens::CallChatPage*>(&page->chatViewController());
    }

    std::shared_ptr<screens::iZavrelAppDelegate> delegate;
    std::shared_ptr<calltest::FakeHost> host;
};

TEST_F(CallChatPageTest, TheSecondPageIsThePeersChatAndSendsFromIt) {
    auto history = engine::NgnEngine::getInstance()->getHistoryService();
    const double before = 1'700'000'000; // 14 Nov 2023 22:13 UTC, stored before the call
    store(*history, engine::HistoryEventStatus_Incoming, "01002", "Are you joining the review?", before);
    store(*history, engine::HistoryEventStatus_Outgoing, "01002", "Calling you now", before + 60);
    store(*history, engine::HistoryEventStatus_Incoming, "01003", "someone else", before + 120);

    // A chat open on the Messages tab before the call.
    QApplication::processEvents();
    auto tabChat = delegate->showChatWindow("01003", false);
    ASSERT_NE(tabChat, nullptr);
    QApplication::processEvents();
    ASSERT_EQ(tabChat->list().visible().size(), 1u);

    auto c = incomingFrom01002();
    auto page = call::ConferencePageViewManager::conferencePageView(c);
    ASSERT_NE(page, nullptr);
    QApplication::processEvents();
    auto* chatPage = dynamic_cast<screens::CallChatPage*>(&page->chatViewController());
    ASSERT_NE(chatPage, nullptr) << "the shell's chat page, not the stand-in";
    auto* chat = chatPage->chatScreen();
    EXPECT_EQ(chat->remoteParty(), "01002");

    c->state = call::kCallInCall;
    c->connected = true;
    post(*c, engine::INVITE_EVENT_CONNECTED);
    ut::drag(*page->view(), {300, 300}, {10, 300}, 12);
    ASSERT_TRUE(test::waitUntil([&] { return page->currentPage() == 1; }, 5000))
        << page->contentScrollView()->contentOffset().x;
    ut::wait(400); // the page settles
    EXPECT_TRUE(chatPage->isInView());
    ASSERT_EQ(chat->list().visible().size(), 2u) << "the peer's messages, no one else's";
    EXPECT_EQ(chat->list().visible()[0].text, "Are you joining the review?");
    EXPECT_EQ(chat->list().visible()[1].text, "Calling you now");
    EXPECT_EQ(chat->view()->frame(), ui::Rect(0, 0, 320, 568)) << "the chat fills the page";

    const std::string dir = test::makeTempDir("call-chat");
    const std::string shot = dir + "/call_chat_page@2x.png";
    ASSERT_TRUE(ui::snapshot(*page->view(), shot, 2));
    EXPECT_TRUE(test::matchesReference(shot, "call_chat_page"));

    // The peer's message during the call shows on the page.
    postIncoming("01002", "See you there");
    EXPECT_TRUE(test::waitUntil([&] { return chat->list().visible().size() == 3; }, 5000));
    EXPECT_EQ(chat->list().visible().back().text, "See you there");

    // Typed and sent from the page: stored for the peer, and shown on the page. Return starts a new
    // line and sends nothing, as on the Messages tab: only Send sends.
    ut::tap(*chat->textView());
    ut::typeText(*chat->textView(), "On my way");
    ut::pressReturn(*chat->textView());
    ut::typeText(*chat->textView(), "soon");
    EXPECT_EQ(chat->textView()->text(), "On my way\nsoon");
    QApplication::processEvents();
    EXPECT_EQ(history->partyEvents("01002").size(), 3u) << "Return sent it";
    ut::tap(*chat->buttonSend());
    EXPECT_TRUE(test::waitUntil([&] { return history->partyEvents("01002").size() == 4; }, 5000));
    bool stored = false;
    for (auto& [id, e] : history->partyEvents("01002")) {
        auto sms = std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(e);
        if (sms && sms->getContentAsString() == std::optional<std::string>("On my way\nsoon"))
            stored = e->status() != engine::HistoryEventStatus_Incoming;
    }
    EXPECT_TRUE(stored);
    EXPECT_TRUE(test::waitUntil([&] { return chat->list().visible().size() == 4; }, 5000));
    EXPECT_EQ(chat->list().visible().back().text, "On my way\nsoon");
    EXPECT_TRUE(chat->textView()->text().empty());

    // Back on the call page, the page is out of view and the Messages tab's chat is fed again.
    ut::drag(*page->view(), {10, 300}, {300, 300}, 12);
    ASSERT_TRUE(test::waitUntil([&] { return page->currentPage() == 0; }, 5000));
    EXPECT_FALSE(chatPage->isInView());
    store(*history, engine::HistoryEventStatus_Incoming, "01003", "still there?", before + 180);
    EXPECT_TRUE(test::waitUntil([&] { return tabChat->list().visible().size() == 2; }, 5000));
    EXPECT_EQ(chat->list().visible().size(), 4u);
}

TEST_F(CallChatPageTest, AddContactOnThePageOpensTheAddUserScreenWithThePeersId) {
    auto c = incomingFrom01002();
    auto page = call::ConferencePageViewManager::conferencePageView(c);
    ASSERT_NE(page, nullptr);
    QApplication::processEvents();
    auto* chatPage = dynamic_cast<screens::CallChatPage*>(&page->chatViewController());
    ASSERT_NE(chatPage, nullptr);
    chatPage->view();
    auto* chat = chatPage->chatScreen();
    ASSERT_NE(chat->calls(), nullptr);

    // Inside the call the sheet (its control is at the end of the "Return To Call" bar) holds the
    // contact button and schedule mode; the peer is no contact.
    ASSERT_NE(chat->calls()->buttonMore(), nullptr);
    EXPECT_EQ(chat->calls()->buttonMore()->superview(), chat->calls()->buttonRTC());
    chat->calls()->action();
    QApplication::processEvents();
    ASSERT_TRUE(ut::answerActionSheet("Add Contact"));
    QApplication::processEvents();
    auto* presented = dynamic_cast<ui::NavigationController*>(page->presentedViewController());
    ASSERT_NE(presented, nullptr) << "the page has no navigation: the screen is presented over it";
    auto* add = dynamic_cast<contacts::AddUser*>(presented->topViewController());
    ASSERT_NE(add, nullptr);
    add->view();
    EXPECT_EQ(add->idField()->text(), "01002");
    ut::tap(*add->cancelButton());
    QApplication::processEvents();
    EXPECT_EQ(page->presentedViewController(), nullptr);
}

// The page's bubbles are the Messages tab's: a long press opens their menu, and a row swiped away
// deletes its stored message, which stays gone the next time the page shows.
TEST_F(CallChatPageTest, ThePagesBubblesOpenTheirMenuAndASwipeDeletesTheStoredMessage) {
    auto history = engine::NgnEngine::getInstance()->getHistoryService();
    history->deleteEvents(screens::chat::chatMediaMask, "01002"); // the tests share one history
    store(*history, engine::HistoryEventStatus_Incoming, "01002", "keep me", 1'700'000'000);
    store(*history, engine::HistoryEventStatus_Incoming, "01002", "delete me", 1'700'000'060);
    auto c = incomingFrom01002();
    auto page = call::ConferencePageViewManager::conferencePageView(c);
    ASSERT_NE(page, nullptr);
    QApplication::processEvents();
    auto* chatPage = dynamic_cast<screens::CallChatPage*>(&page->chatViewController());
    ASSERT_NE(chatPage, nullptr);
    ASSERT_NO_FATAL_FAILURE(connectAndTurnToTheChat(*c, *page));
    auto* chat = chatPage->chatScreen();
    ASSERT_EQ(chat->list().visible().size(), 2u);
    auto row = [&](int r) {
        chat->tableView()->scrollToRowAtIndexPath(ui::IndexPath{0, r}, ui::TableViewScrollPosition::Middle,
                                                  false);
        QApplication::processEvents();
        return chat->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, r});
    };

    ui::MenuController::sharedMenuController().setMenuVisible(false);
    ut::rightClick(*row(0), ui::Point{160, 30});
    QApplication::processEvents();
    const auto titles = ui::MenuController::sharedMenuController().visibleTitles();
    EXPECT_FALSE(titles.empty()) << "no long-press menu on the call's chat page";
    ui::MenuController::sharedMenuController().setMenuVisible(false);

    // Deleted as the table's swipe does (on the page a drag turns the pages).
    ASSERT_NE(row(1), nullptr);
    chat->commitEditingStyle(*chat->tableView(), ui::TableViewCellEditingStyle::Delete, ui::IndexPath{0, 1});
    QApplication::processEvents();
    EXPECT_EQ(chat->list().visible().size(), 1u);
    ASSERT_TRUE(test::waitUntil([&] { return history->partyEvents("01002").size() == 1; }, 5000))
        << "the stored message stayed";
    // Shown again, the page reads the history: the message stays gone.
    ut::drag(*page->view(), {10, 300}, {300, 300}, 12);
    ASSERT_TRUE(test::waitUntil([&] { return page->currentPage() == 0; }, 5000));
    ut::drag(*page->view(), {300, 300}, {10, 300}, 12);
    ASSERT_TRUE(test::waitUntil([&] { return page->currentPage() == 1; }, 5000));
    ASSERT_EQ(chat->list().visible().size(), 1u);
    EXPECT_EQ(chat->list().visible()[0].text, "keep me");

    // "More Options" from the end of the "Return To Call" bar: the peer's "Add Contact".
    ut::tap(*chat->calls()->buttonMore());
    QApplication::processEvents();
    ASSERT_EQ(ui::ActionSheet::visibleSheets().size(), 1u) << "the More button opened nothing";
    EXPECT_EQ(ui::ActionSheet::visibleSheets().front()->title(), "More Options");
    ASSERT_TRUE(ut::answerActionSheet("Add Contact"));
    QApplication::processEvents();
    auto* presented = dynamic_cast<ui::NavigationController*>(page->presentedViewController());
    ASSERT_NE(presented, nullptr);
    auto* add = dynamic_cast<contacts::AddUser*>(presented->topViewController());
    ASSERT_NE(add, nullptr);
    add->view();
    EXPECT_EQ(add->idField()->text(), "01002");
    ut::tap(*add->cancelButton());
    QApplication::processEvents();
}

// The peer's details reached from the call's chat page ("Contact Information" in its sheet) act as
// anywhere else: Video places the video call, Call the audio call, and nothing says calling is not
// available in this window.
TEST_F(CallChatPageTest, ThePeersDetailsOverTheCallPlaceCalls) {
    auto friends = engine::NgnEngine::getInstance()->getFriendService();
    friends->AddContact({"01002", "", "Bob Brown", "", "", "Friends"});
    using Footer = contacts::ContactDetailsController::Footer;
    std::shared_ptr<call::ConferencePageView> page;
    auto* chatPage = chatPageOfAnsweredCall(page);
    ASSERT_NE(chatPage, nullptr);
    auto* chat = chatPage->chatScreen();
    ASSERT_NE(chat->calls(), nullptr);
    ui::clearAlertLog();
    for (const Footer button : {Footer::VideoCall, Footer::VoiceCall}) {
        SCOPED_TRACE(int(button));
        chat->calls()->action();
        QApplication::processEvents();
        ASSERT_TRUE(ut::answerActionSheet(ui::localized("Contact Information")));
        QApplication::processEvents();
        auto* presented = dynamic_cast<ui::NavigationController*>(page->presentedViewController());
        ASSERT_NE(presented, nullptr);
        auto* details = dynamic_cast<contacts::ContactDetailsController*>(presented->topViewController());
        ASSERT_NE(details, nullptr);
        details->view();
        ASSERT_NE(details->footerButton(button), nullptr);
        ut::tap(*details->footerButton(button));
        QApplication::processEvents();
        ASSERT_FALSE(host->placed.empty()) << "no call placed";
        EXPECT_EQ(host->placed.back(), "01002");
        host->placed.clear();
        page->dismissViewController(false);
        QApplication::processEvents();
    }
    for (const auto& alert : ui::alertLog())
        EXPECT_EQ(alert.message.find("not available"), std::string::npos) << alert.message;
    friends->DeleteContact("01002");
}

TEST_F(CallChatPageTest, WithoutTheDelegateACallGetsThePlainPage) {
    delegate.reset();
    QApplication::processEvents();
    auto plain = call::ChatPage::make();
    EXPECT_NE(dynamic_cast<call::ChatPageStandIn*>(plain.get()), nullptr);
}

// The call screens' host with the history's own counts of unseen messages.
struct HistoryCountingHost : calltest::FakeHost {
    call::EngineCallHost engine;
    unsigned unseenMessageCount(const std::string& user) override { return engine.unseenMessageCount(user); }
    std::optional<std::string> unseenMessagePartyOfHistoryEvent(long long id) override {
        return engine.unseenMessagePartyOfHistoryEvent(id);
    }
};

std::string messagesBadge(screens::iZavrelAppDelegate& d) {
    for (auto& vc : d.tabBarControllerPtr()->viewControllers())
        if (vc->tabBarItem().title() == ui::localized("Messages")) return vc->tabBarItem().badgeValue();
    return "no Messages tab";
}

// The chats list's row of the party: its unseen badge ("" without one).
std::string rowBadge(screens::iZavrelAppDelegate& d, const std::string& party) {
    d.selectTabMessages();
    QApplication::processEvents();
    auto* nav = dynamic_cast<ui::NavigationController*>(d.tabBarControllerPtr()->selectedViewController());
    auto* list =
        nav ? dynamic_cast<screens::chat::MessagesViewController*>(nav->viewControllers().front().get())
            : nullptr;
    if (!list) return "no list";
    auto& table = *list->tableView();
    for (int r = 0; r < table.numberOfRowsInSection(0); ++r) {
        auto* cell =
            dynamic_cast<screens::chat::MessageCell*>(table.cellForRowAtIndexPath(ui::IndexPath{0, r}));
        if (cell && cell->labelDisplayName()->text().find(party) != std::string::npos)
            return cell->badge() ? cell->badge()->text() : std::string();
    }
    return "no row";
}

// When the call starts, its chat page is laid out beside the call's page: nothing drawn there is read.
// The peer's messages stay unread (the row's badge, the Messages tab's, the call page's) until the user
// turns to the chat page.
TEST_F(CallChatPageTest, ThePeersMessagesStayUnreadUntilTheChatPageIsTurnedTo) {
    auto counting = std::make_shared<HistoryCountingHost>();
    host = counting;
    call::CallHost::setShared(counting);
    auto history = engine::NgnEngine::getInstance()->getHistoryService();
    history->deleteEvents(screens::chat::chatMediaMask, "01002"); // the tests share one history
    // Other tests' unread messages count on the tab too.
    const unsigned others = history->getUnSeenCount(screens::chat::chatMediaMask);
    const std::string withThem = std::to_string(others + 2), without = others ? std::to_string(others) : "";
    postIncoming("01002", "Are you there?");
    postIncoming("01002", "Call me");
    ASSERT_TRUE(test::waitUntil([&] { return messagesBadge(*delegate) == withThem; }, 5000))
        << messagesBadge(*delegate);
    EXPECT_EQ(rowBadge(*delegate, "01002"), "2");

    auto c = incomingFrom01002();
    auto page = call::ConferencePageViewManager::conferencePageView(c);
    ASSERT_NE(page, nullptr);
    c->state = call::kCallInCall;
    c->connected = true;
    post(*c, engine::INVITE_EVENT_CONNECTED);
    auto* chatPage = dynamic_cast<screens::CallChatPage*>(&page->chatViewController());
    ASSERT_NE(chatPage, nullptr);
    auto* chat = chatPage->chatScreen();
    // The page beside the call has drawn the peer's messages.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return chat->isViewLoaded() && chat->list().visible().size() == 2 &&
                   chat->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, 1}) != nullptr;
        },
        5000));
    ASSERT_TRUE(test::waitUntil([&] { return page->audioCallController().badgeValue() == 2; }, 5000))
        << page->audioCallController().badgeValue();
    EXPECT_EQ(history->getUnSeenCount(screens::chat::chatMediaMask, "01002"), 2u);
    EXPECT_EQ(messagesBadge(*delegate), withThem);
    EXPECT_EQ(rowBadge(*delegate, "01002"), "2");

    // Turned to, the page shows them: read.
    ut::drag(*page->view(), {300, 300}, {10, 300}, 12);
    ASSERT_TRUE(test::waitUntil([&] { return page->currentPage() == 1; }, 5000));
    EXPECT_TRUE(test::waitUntil([&] { return messagesBadge(*delegate) == without; }, 5000))
        << messagesBadge(*delegate);
    EXPECT_EQ(history->getUnSeenCount(screens::chat::chatMediaMask, "01002"), 0u);
    EXPECT_EQ(rowBadge(*delegate, "01002"), "");
}

// Forward from the call's chat page: the people to forward to are picked over the call, not on the
// Messages tab behind it.
TEST_F(CallChatPageTest, ForwardOnThePagePicksThePeopleOverTheCall) {
    auto history = engine::NgnEngine::getInstance()->getHistoryService();
    history->deleteEvents(screens::chat::chatMediaMask, "01002"); // the tests share one history
    store(*history, engine::HistoryEventStatus_Incoming, "01002", "pass it on", 1'700'000'000);
    auto c = incomingFrom01002();
    auto page = call::ConferencePageViewManager::conferencePageView(c);
    ASSERT_NE(page, nullptr);
    ASSERT_NO_FATAL_FAILURE(connectAndTurnToTheChat(*c, *page));
    auto* chat = dynamic_cast<screens::CallChatPage&>(page->chatViewController()).chatScreen();
    ASSERT_EQ(chat->list().visible().size(), 1u);
    auto* bubble = chat->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, 0});
    ASSERT_NE(bubble, nullptr);

    ui::MenuController::sharedMenuController().setMenuVisible(false);
    ut::rightClick(*bubble, ui::Point{160, 30});
    QApplication::processEvents();
    ui::Button* forward = ui::MenuController::sharedMenuController().buttonWithTitle("Forward");
    ASSERT_NE(forward, nullptr);
    ut::tap(*forward);
    QApplication::processEvents();
    ui::ViewController* over = page.get();
    while (over->presentedViewController())
        over = over->presentedViewController();
    EXPECT_NE(dynamic_cast<contacts::BuddyListContact*>(over), nullptr) << "no picker over the call";
    EXPECT_EQ(delegate->tabBarControllerPtr()->presentedViewController(), nullptr)
        << "the picker went to the Messages tab";
    if (over != page.get()) over->dismissViewController(false);
    QApplication::processEvents();
}

// Escape on the call's chat page: the attachment menu goes first, then the page turns back to the call
// as its "Return To Call" does; on the call page the key leaves the pages as they are.
TEST_F(CallChatPageTest, EscapeOnTheChatPageTurnsBackToTheCall) {
    std::shared_ptr<call::ConferencePageView> page;
    auto* chatPage = chatPageOfAnsweredCall(page);
    ASSERT_NE(chatPage, nullptr);
    auto* chat = chatPage->chatScreen();
    ASSERT_NE(page->window(), nullptr);
    ut::tap(*chat->menuButton());
    QApplication::processEvents();
    ASSERT_TRUE(chat->attachmentBar() && !chat->attachmentBar()->isHidden());

    ut::pressEscape(*page->window());
    QApplication::processEvents();
    EXPECT_TRUE(chat->attachmentBar()->isHidden()) << "the menu went";
    EXPECT_EQ(page->currentPage(), 1) << "the page stayed";
    ut::tap(*chat->textView());
    ut::pressEscape(*page->window());
    EXPECT_TRUE(test::waitUntil([&] { return page->currentPage() == 0; }, 5000));
    EXPECT_FALSE(chatPage->isInView());
    EXPECT_FALSE(chat->textView()->isFirstResponder());

    ut::pressEscape(*page->window());
    QApplication::processEvents();
    EXPECT_EQ(page->currentPage(), 0);
}

} // namespace call_chat_page_test
