// The application's wiring, checked whole: the application built as app/main.cpp builds it, signed
// in on its login screen against kamailio and prosody, the hosts that a chat and the Keypad's
// screens build made by opening them; then every host the wiring built must have every hook set, or
// the hook must be in the wiring's table of hooks empty on purpose. A failure names the host and the
// hook. And roads through several screens that need both hosts, such as a scheduled text.
#include <QApplication>
#include <algorithm>
#include <ctime>
#include <gtest/gtest.h>
#include <set>

#include "engine/services/DataApp.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFriendPresence.h"
#include "engine/services/NgnFriendService.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnPresenceService.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnAVSession.h"
#include "messaging/XMPPMessageManager.h"
#include "messaging/XMPPService.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/CallViewController.h"
#include "screens/call/ConferencePageViewManager.h"
#include "screens/chat/BaloonCell.h"
#include "screens/chat/ChatCallController.h"
#include "screens/chat/ChatRoomController.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/GroupChatSetting.h"
#include "screens/chat/HistoryChats.h"
#include "screens/chat/WholeTextViewController.h"
#include "screens/contacts/BuddyCells.h"
#include "screens/contacts/BuddyListContact.h"
#include "screens/contacts/ContactDetailsController.h"
#include "screens/dialer/NumpadViewController.h"
#include "screens/shell/LoginViewController.h"
#include "screens/wiring/HookCheck.h"
#include "screens/wiring/ZavrelApplication.h"
#include "screens/wiring/iZavrelAppDelegate.h"
#include "tests/fixtures/xmpp_operator.h"
#include "tests/messaging/xmpp_engine.h"
#include "tests/screens/login_typing.h"
#include "tests/screens/startup/shell_fixture.h"
#include "tests/support/peers.h"

using zavrel::engine::NgnEngine;
using zavrel::test::PeerProcess;
using zavrel::test::waitUntil;
namespace ut = ui::testing;

namespace {

class Wiring : public shelltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        std::string error;
        kamailio_ = PeerProcess::start(zavrel::test::peers::kamailioWithDigestAuth(), &error);
        ASSERT_TRUE(kamailio_) << error;
        xmpp_ = zavrel::test::fixtures::startXmppOperator({}, &error);
        ASSERT_TRUE(xmpp_) << error;
        ASSERT_TRUE(zavrel::test::fixtures::addXmppUser(*xmpp_, "01001", "sip", "secret", &error)) << error;
        // The web API on a closed loopback port: the placeholder host is never looked up.
        useDefaultSettings({{"NETWORK_WEBSERVER", "http://127.0.0.1:1"},
                            {"NETWORK_XMPP_SERVER", "127.0.0.1"},
                            {"NETWORK_XMPP_SERVER_PORT", zavrel::foundation::Value(int64_t(xmpp_->port()))},
                            {"NETWORK_XMPP_ALLOW_PLAIN", zavrel::foundation::Value(true)}});
        zavrel::foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_9.9.9", true);
        config()->setBoolWithKey("AutoLogin", false);
        zavrel::wiring::LaunchOptions options;
        options.version = "9.9.9";
        options.beforeLaunch = [](zavrel::screens::iZavrelAppDelegate& d) {
            d.setFreeDiskSpaceSource([] { return 1e12; });
        };
        app_ = zavrel::wiring::ZavrelApplication::build(std::move(options));
    }
    void TearDown() override {
        if (app_) {
            auto sip = NgnEngine::getInstance()->getSipService();
            sip->setAllowAutoLoginAfterOffline(false);
            sip->unRegisterIdentity();
            waitUntil([&] { return !sip->isRegistered() && sip->getRegistrationState() != 1; }, 10000);
            config()->setBoolWithKey("AutoLogin", false);
            app_.reset();
        }
        ui::ProgressHUD::dismissAll();
        useRealDefaultSettings();
        ShellTest::TearDown();
    }

    // What a person does on the login screen.
    void signIn() {
        auto* login = app_->delegate()->loginViewController();
        ASSERT_TRUE(login->isShown());
        zavrel::test::typeAccountAndLogIn(*login, "1001", "secret",
                                          "127.0.0.1:" + std::to_string(kamailio_->port()));
        ASSERT_TRUE(
            waitUntil([] { return NgnEngine::getInstance()->getSipService()->isRegistered(); }, 20000))
            << kamailio_->output();
        ASSERT_TRUE(waitUntil([&] { return !login->isShown(); }, 5000));
    }

    // Another client signed in at prosody as 01002, then this application signed in, its chat service
    // connected.
    void signInBeside(zavrel::test::XmppEngine& peer) {
        std::string error;
        ASSERT_TRUE(zavrel::test::fixtures::addXmppUser(*xmpp_, "01002", "sip", "pw-01002", &error)) << error;
        peer.login(xmpp_->port(), "01002");
        ASSERT_TRUE(waitUntil([&] { return peer.xmpp.connected(); }, 20000));
        ASSERT_NO_FATAL_FAILURE(signIn());
        auto& delegate = *app_->delegate();
        ASSERT_TRUE(waitUntil(
            [&] {
                QApplication::processEvents();
                return delegate.xmppService() && delegate.xmppService()->connected();
            },
            20000))
            << "the chat service never connected";
    }

    zavrel::dialer::NumpadViewController* keypad() const {
        for (auto& vc : app_->delegate()->tabBarController()->viewControllers()) {
            auto* nav = dynamic_cast<ui::NavigationController*>(vc.get());
            auto* root =
                nav && !nav->viewControllers().empty() ? nav->viewControllers().front().get() : vc.get();
            if (auto* numpad = dynamic_cast<zavrel::dialer::NumpadViewController*>(root)) return numpad;
        }
        return nullptr;
    }

    // A call to the party went out: it is in the history once the registrar refused it (nobody is
    // signed in as the party). Its page and the offline peer's sheet are closed.
    bool callEndedAtTheRegistrar(const std::string& party) {
        auto history = NgnEngine::getInstance()->getHistoryService();
        const bool placed = waitUntil(
            [&] {
                for (const auto& [id, e] : history->events())
                    if (e && e->remoteParty().find(party) != std::string::npos) return true;
                return false;
            },
            20000);
        zavrel::engine::NgnAVSession::hangupAll();
        waitUntil(
            [] {
                auto page = zavrel::call::ConferencePageViewManager::getActiveConferencePageView();
                return !page || !page->isOnScreen();
            },
            15000);
        for (const auto& sheet : ui::ActionSheet::visibleSheets())
            sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
        return placed;
    }

    std::unique_ptr<PeerProcess> kamailio_;
    std::unique_ptr<PeerProcess> xmpp_;
    std::unique_ptr<zavrel::wiring::ZavrelApplication> app_;
};

TEST_F(Wiring, EveryHostTheApplicationBuildsHasItsHooksOrSaysWhyNot) {
    signIn();
    auto& delegate = *app_->delegate();
    // A chat, with its room side and actions, as a chats row or a contact's Message opens it.
    ASSERT_TRUE(delegate.showChatWindow("01002", true));
    QApplication::processEvents();
    // The Keypad's favourites and recents.
    auto* numpad = keypad();
    ASSERT_NE(numpad, nullptr);
    ASSERT_TRUE(numpad->makeFavoritesScreen && numpad->makeRecentsScreen);
    ASSERT_TRUE(numpad->makeFavoritesScreen());
    ASSERT_TRUE(numpad->makeRecentsScreen());

    const auto& hosts = delegate.wiredHooks();
    // Every host the wiring builds for these screens has said what it has.
    for (const char* host :
         {"SettingsHost (Settings tab)", "EngineContactsHost (Contacts tab)", "EngineDialerHost (Keypad)",
          "EngineContactsHost (Keypad's contact screens)", "EngineFavoritesHost (Keypad's favourites)",
          "EngineDialerHost (Keypad's recents)", "EngineChatsHost (Messages tab)", "EngineChatHost (a chat)",
          "EngineGroupChatHost (a room)", "ChatMessageActions (a chat)", "ChatCallActions (a chat)",
          "ChatEventRouter", "CallEventRouter", "EngineStartScreenHost (Start tab)",
          "MyProfileController (Profile's screens)"})
        EXPECT_TRUE(hosts.count(host)) << host << ": not built, or built without saying its hooks";
    for (const auto& missing : zavrel::wiring::unexplainedEmptyHooks(hosts))
        ADD_FAILURE() << "hook never set: " << missing;
    for (const auto& stale : zavrel::wiring::staleEmptyOnPurpose(hosts))
        ADD_FAILURE() << "table of hooks empty on purpose: " << stale;
}

// A friend's details on the Contacts tab, reached by a tap on the friend's row: Message opens the
// friend's chat on Messages, Call places the call (it ends at kamailio, where nobody is 01002, and
// leaves an outgoing call in the history); Back and Escape return to the list.
TEST_F(Wiring, AFriendsDetailsOnTheContactsTabMessageAndCall) {
    signIn();
    auto& delegate = *app_->delegate();
    NgnEngine::getInstance()->getFriendService()->AddContact({"01002", "", "Bob Brown", "", "", "Friends"});
    delegate.selectTabContacts();
    auto* nav =
        dynamic_cast<ui::NavigationController*>(delegate.tabBarController()->selectedViewController());
    ASSERT_NE(nav, nullptr);
    auto* list = dynamic_cast<zavrel::contacts::BuddyListContact*>(nav->viewControllers().front().get());
    ASSERT_NE(list, nullptr);
    // kamailio names no service id: the account's own is the user's number, and the documents', the
    // whiteboard's and the uploads' user.
    ASSERT_NE(list->userIdLabel(), nullptr);
    EXPECT_EQ(list->userIdLabel()->text(), "My Number: 01001");
    EXPECT_EQ(zavrel::engine::DataApp::getInstance().username(), "01001");
    ui::TableView& table = *list->privateTable();
    zavrel::contacts::SubCell* bob = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            QApplication::processEvents();
            for (int section = 0; !bob && section < table.numberOfSections(); ++section)
                for (int row = 0; !bob && row < table.numberOfRowsInSection(section); ++row) {
                    const auto ip = ui::IndexPath::forRow(row, section);
                    table.scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Middle, false);
                    auto* cell = dynamic_cast<zavrel::contacts::SubCell*>(table.cellForRowAtIndexPath(ip));
                    if (cell && cell->nameLabel()->text() == "Bob Brown") bob = cell;
                }
            return bob != nullptr;
        },
        10000));
    auto openDetails = [&] {
        ut::tap(*bob, ui::Point(120, bob->bounds().height() / 2));
        QApplication::processEvents();
        return dynamic_cast<zavrel::contacts::ContactDetailsController*>(nav->topViewController());
    };
    using Footer = zavrel::contacts::ContactDetailsController::Footer;

    // Back to the list, by the bar's Back and by the Escape key.
    for (bool escape : {false, true}) {
        auto* details = openDetails();
        ASSERT_NE(details, nullptr);
        auto back = details->navigationItem().leftBarButtonItem();
        ASSERT_TRUE(back && back->shownView()) << "a Back button in the bar";
        if (escape)
            ut::pressEscape(*details->view());
        else
            ut::tap(*back->shownView());
        EXPECT_TRUE(waitUntil([&] { return nav->topViewController() == list; }, 5000)) << escape;
    }

    auto* details = openDetails();
    ASSERT_NE(details, nullptr);
    ut::tap(*details->footerButton(Footer::TextMessage));
    QApplication::processEvents();
    auto* messages =
        dynamic_cast<ui::NavigationController*>(delegate.tabBarController()->selectedViewController());
    ASSERT_NE(messages, nullptr);
    auto* chat = dynamic_cast<zavrel::screens::chat::ChatViewController*>(messages->topViewController());
    EXPECT_NE(chat, nullptr) << "Message opens the chat";
    if (chat) {
        EXPECT_EQ(chat->remoteParty(), "01002");
    }

    delegate.selectTabContacts();
    ASSERT_EQ(nav->topViewController(), details);
    ut::tap(*details->footerButton(Footer::VoiceCall));
    EXPECT_TRUE(callEndedAtTheRegistrar("01002")) << "Call placed no call";

    // While push-to-talk goes on, a call is refused with the one alert that says so, never with a
    // second one saying calling is not available.
    struct BusyGate : zavrel::call::PushToTalkGate {
        bool hasSession() const override { return true; }
        void endSession() override {}
        void takeSession(const std::string&, const std::string&,
                         std::shared_ptr<zavrel::call::ActiveCall>) override {}
    };
    zavrel::call::PushToTalkGate::setShared(std::make_shared<BusyGate>());
    ui::clearAlertLog();
    ut::tap(*details->footerButton(Footer::VideoCall));
    QApplication::processEvents();
    const auto alerts = ui::alertLog();
    ASSERT_EQ(alerts.size(), 1u) << (alerts.size() > 1 ? alerts[1].message : std::string());
    EXPECT_EQ(alerts[0].title, "You are in push to talk in other group");
    for (auto& a : ui::AlertView::visibleAlerts())
        a->dismissWithClickedButtonIndex(0, false);
    zavrel::call::PushToTalkGate::setShared(nullptr);
}

// A chat's "Contact Information" shows the party's details over the chat, whose Call places the call
// and whose Message opens the party's chat.
TEST_F(Wiring, AChatsContactInformationMessagesAndCalls) {
    signIn();
    auto& delegate = *app_->delegate();
    NgnEngine::getInstance()->getFriendService()->AddContact({"01002", "", "Bob Brown", "", "", "Friends"});
    ASSERT_TRUE(
        waitUntil([] { return NgnEngine::getInstance()->getContactByPhoneNumber("01002") != nullptr; }));
    auto chat = delegate.showChatWindow("01002", false);
    ASSERT_TRUE(chat);
    QApplication::processEvents();
    chat->calls()->action();
    QApplication::processEvents();
    ASSERT_TRUE(ut::answerActionSheet("Contact Information"));
    QApplication::processEvents();
    auto* nav = chat->navigationController();
    ASSERT_NE(nav, nullptr);
    auto* details = dynamic_cast<zavrel::contacts::ContactDetailsController*>(nav->topViewController());
    ASSERT_NE(details, nullptr);
    using Footer = zavrel::contacts::ContactDetailsController::Footer;

    ut::tap(*details->footerButton(Footer::TextMessage));
    QApplication::processEvents();
    auto* opened = dynamic_cast<zavrel::screens::chat::ChatViewController*>(nav->topViewController());
    EXPECT_TRUE(opened && opened->remoteParty() == "01002") << "Message opens the party's chat";
    if (opened) {
        nav->popViewController(false);
        QApplication::processEvents();
    }
    ASSERT_EQ(nav->topViewController(), details);
    ut::tap(*details->footerButton(Footer::VoiceCall));
    EXPECT_TRUE(callEndedAtTheRegistrar("01002")) << "Call placed no call";
}

// A room's settings panel, reached by its settings button: the own row carries the user's name with
// the admin mark, a participant shows the presence the operator's relay sent over SIP, and a tap on a row
// opens the details (the admin's "User manager" sheet, then "Contact info"); Back returns.
TEST_F(Wiring, ARoomsPanelShowsPresenceAndOpensAParticipantsDetails) {
    signIn();
    config()->setStringWithKey("IDENTITY_DISPLAY_NAME", "Alice"); // the name the user signed in with
    auto& delegate = *app_->delegate();
    NgnEngine::getInstance()->getFriendService()->AddContact({"01002", "", "Bob Brown", "", "", "Friends"});
    ASSERT_TRUE(
        waitUntil([] { return NgnEngine::getInstance()->getContactByPhoneNumber("01002") != nullptr; }));
    ASSERT_NE(delegate.xmppService(), nullptr);
    ASSERT_TRUE(waitUntil(
        [&] {
            QApplication::processEvents();
            return delegate.xmppService()->connected();
        },
        20000))
        << "the chat service never connected";
    const std::string room = delegate.createAndShowChatRoom({{"01002", "Bob Brown"}});
    auto chat = delegate.showChatWindow(room, false);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(waitUntil(
        [&] {
            QApplication::processEvents();
            return !chat->room()->mChatRoom().empty();
        },
        20000))
        << "the room was never joined";
    // Bob comes online: the operator's presence relay forwards his status broadcast to the user as a
    // status OPTIONS through the registrar (SIPp stands in for the relay; "0" on the wire is online).
    auto presence = NgnEngine::getInstance()->getPresenceService();
    auto bobsStatus = [&] {
        auto p = presence->getPresence("01002");
        return p ? p->presenceStatus() : -1;
    };
    ASSERT_NE(bobsStatus(), 1);
    std::string error;
    const std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><e type=\"broadcast\" "
                             "status=\"0\" status_string=\"\" uid=\"01002\"></e></root>";
    auto relay = PeerProcess::start(
        zavrel::test::peers::sipp("", zavrel::test::peers::sippScenario(R"(  <send retrans="500"><![CDATA[
OPTIONS sip:01001@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:01002@[remote_ip]:[remote_port]>;tag=[pid]u[call_number]
To: <sip:01001@[remote_ip]:[remote_port]>
Call-ID: [call_id]
CSeq: 1 OPTIONS
Max-Forwards: 70
X-Status: 1
Content-Type: text/xml
Content-Length: [len]

)" + body + R"(
]]></send>
  <recv response="200" />
)"),
                                  "127.0.0.1:" + std::to_string(kamailio_->port()), {"-m", "1"}),
        &error);
    ASSERT_TRUE(relay) << error;
    ASSERT_TRUE(waitUntil(
        [&] {
            QApplication::processEvents();
            return bobsStatus() == 1;
        },
        10000))
        << relay->output();

    ASSERT_NE(chat->navigationItem().rightBarButtonItem(), nullptr);
    chat->navigationItem().rightBarButtonItem()->trigger();
    QApplication::processEvents();
    auto* nav = chat->navigationController();
    ASSERT_NE(nav, nullptr);
    auto* panel = dynamic_cast<zavrel::screens::chat::GroupChatSetting*>(nav->topViewController());
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->tableView()->numberOfSections(), 4);
    auto row = [&](int r) {
        const auto ip = ui::IndexPath::forRow(r, 1);
        panel->tableView()->scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Middle, false);
        QApplication::processEvents();
        return panel->tableView()->cellForRowAtIndexPath(ip);
    };
    int own = -1, bob = -1;
    ASSERT_TRUE(waitUntil(
        [&] {
            QApplication::processEvents();
            panel->disPlayParticipant();
            own = bob = -1;
            for (int r = 0; r < panel->tableView()->numberOfRowsInSection(1); ++r) {
                auto* c = row(r);
                if (!c) continue;
                if (c->textLabel()->text() == "Alice (Group admin)") own = r;
                if (c->textLabel()->text() == "Bob Brown") bob = r;
            }
            return own >= 0 && bob >= 0;
        },
        10000))
        << [&] {
               std::string rows;
               for (int r = 0; r < panel->tableView()->numberOfRowsInSection(1); ++r)
                   if (auto* c = row(r)) rows += "[" + c->textLabel()->text() + "]";
               return rows;
           }();
    EXPECT_EQ(zavrel::screens::chat::GroupChatSetting::statusIconOf(*row(bob)), "contact_status_online.png");

    // The admin taps Bob: the user manager's "Contact info" opens his details.
    ut::tap(*row(bob));
    QApplication::processEvents();
    ASSERT_TRUE(ut::answerActionSheet("Contact info"));
    QApplication::processEvents();
    auto* details = dynamic_cast<zavrel::contacts::ContactDetailsController*>(nav->topViewController());
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->nameLabel()->text(), "Bob Brown");
    nav->popViewController(false);
    QApplication::processEvents();
    ASSERT_EQ(nav->topViewController(), panel);
    // The own row: the user's own details at once.
    ut::tap(*row(own));
    QApplication::processEvents();
    details = dynamic_cast<zavrel::contacts::ContactDetailsController*>(nav->topViewController());
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->nameLabel()->text(), "Alice");
}

} // namespace

// A text scheduled the way a person does it: Compose, the receiver's id typed into the picker, "More
// Options", "Schedule", a time in the date picker, the text sent; the operator's chat service holds it
// and the receiver's chat engine gets it at that time, not before.
TEST_F(Wiring, ATextScheduledFromTheChatScreenReachesItsReceiverAtItsTime) {
    zavrel::test::XmppEngine bob("wiring_schedule_bob");
    ASSERT_NO_FATAL_FAILURE(signInBeside(bob));
    auto& delegate = *app_->delegate();

    // Messages → Compose → "01002" typed, Return: the chat with 01002.
    delegate.selectTabMessages();
    QApplication::processEvents();
    auto* nav =
        dynamic_cast<ui::NavigationController*>(delegate.tabBarControllerPtr()->selectedViewController());
    ASSERT_NE(nav, nullptr);
    ASSERT_NE(nav->topViewController()->navigationItem().rightBarButtonItem(), nullptr);
    nav->topViewController()->navigationItem().rightBarButtonItem()->trigger();
    QApplication::processEvents();
    auto* picker = dynamic_cast<zavrel::contacts::BuddyListContact*>(
        delegate.tabBarControllerPtr()->presentedViewController());
    ASSERT_NE(picker, nullptr);
    ut::tap(*picker->contactPickerView());
    ut::typeText(*picker->contactPickerView()->entry(), "01002");
    ut::pressReturn(*picker->contactPickerView()->entry());
    zavrel::screens::chat::ChatViewController* chat = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            QApplication::processEvents();
            chat = dynamic_cast<zavrel::screens::chat::ChatViewController*>(nav->topViewController());
            return chat && !delegate.tabBarControllerPtr()->presentedViewController();
        },
        10000));
    ASSERT_EQ(chat->remoteParty(), "01002");

    // "More Options" → "Schedule" → a time in the picker (it starts at the soonest, four minutes ahead)
    // → Done: schedule mode.
    ASSERT_NE(chat->calls(), nullptr);
    ASSERT_NE(chat->calls()->moreItem(), nullptr);
    chat->calls()->moreItem()->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(ut::answerActionSheet("Schedule"));
    QApplication::processEvents();
    auto* sheet = chat->schedulePicker();
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->datePicker(), nullptr);
    sheet->datePicker()->setDate(sheet->selectedDate() + 5);
    const double at = sheet->selectedDate();
    ASSERT_GT(at, double(std::time(nullptr)) + 200);
    sheet->itemTitled("Done")->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(chat->scheduleMode());

    ut::tap(*chat->textView());
    ut::typeText(*chat->textView(), "at the stroke of the hour");
    ut::tap(*chat->buttonSend());
    // The service holds it for the time picked (the picker keeps it to the millisecond).
    ASSERT_TRUE(zavrel::test::fixtures::waitForOperatorLine(*xmpp_, "schedule set", 20000))
        << xmpp_->output();
    const std::string out = xmpp_->output();
    const std::string key = "for 01001@sip at ";
    const size_t from = out.find(key, out.find("schedule set"));
    ASSERT_NE(from, std::string::npos) << out;
    const double held = std::stod(out.substr(from + key.size())) / 1e6; // microseconds
    EXPECT_NEAR(held, at, 1.0);
    EXPECT_TRUE(bob.chats.empty()) << "delivered before its time";

    const int late = int((at + 2 - double(std::time(nullptr))) * 1000) + 20000;
    ASSERT_TRUE(waitUntil([&] { return !bob.chats.empty(); }, late)) << xmpp_->output();
    EXPECT_GE(double(std::time(nullptr)), at - 1) << "delivered before its time";
    const auto& got = *bob.chats.front();
    EXPECT_EQ(std::string(got.payload().begin(), got.payload().end()), "at the stroke of the hour");
    EXPECT_TRUE(zavrel::test::fixtures::waitForOperatorLine(*xmpp_, "zavrel schedule sent", 20000));
    EXPECT_EQ(xmpp_->output().find("zavrel schedule sent"), xmpp_->output().rfind("zavrel schedule sent"))
        << "sent once";
}

namespace {

// Dark pixels of the view as drawn: its text, where an empty box has none.
int darkPixels(const ui::View& view) {
    const QImage image = ut::grab(view);
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qAlpha(image.pixel(x, y)) > 128 && qGray(image.pixel(x, y)) < 100;
    return dark;
}

} // namespace

// A word of 100 KB from another client over the chat service: the history keeps it whole, its chat
// opens with a bubble that shows its start as drawn text, within the bubble, and a tap on it shows
// the whole text.
TEST_F(Wiring, AWordOf100KBFromAnotherClientIsKeptWholeAndItsBubbleShowsText) {
    namespace chat = zavrel::screens::chat;
    zavrel::test::XmppEngine bob("wiring_long_text_bob");
    ASSERT_NO_FATAL_FAILURE(signInBeside(bob));
    auto& delegate = *app_->delegate();

    std::string word(100 * 1024, 'w');
    word.back() = 'z'; // the whole is told from its start
    ASSERT_TRUE(bob.xmpp.sendPTPTextMessage(word, "01001@sip", "long-word-1"));
    const auto history = NgnEngine::getInstance()->getHistoryService();
    std::vector<chat::ChatMessage> kept;
    ASSERT_TRUE(waitUntil(
        [&] {
            QApplication::processEvents();
            kept = chat::partyChatMessages(*history, "01002");
            return !kept.empty();
        },
        20000))
        << xmpp_->output();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].text.size(), word.size());
    EXPECT_TRUE(kept[0].text == word) << "the stored text differs from the one sent";

    auto screen = delegate.showChatWindow("01002", false);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil(
        [&] {
            QApplication::processEvents();
            return screen->isViewLoaded() && screen->view()->window() &&
                   screen->tableView()->numberOfRowsInSection(0) == 1;
        },
        10000));
    auto& table = *screen->tableView();
    table.scrollToRowAtIndexPath(ui::IndexPath{0, 0}, ui::TableViewScrollPosition::Bottom, false);
    QApplication::processEvents();
    auto* bubble = dynamic_cast<chat::BaloonCell*>(table.cellForRowAtIndexPath(ui::IndexPath{0, 0}));
    ASSERT_NE(bubble, nullptr);
    ASSERT_NE(bubble->textLabel(), nullptr);
    const ui::Label& label = *bubble->textLabel();
    const std::string shown = std::string(chat::kBubbleTextCharacters, 'w') + "\xE2\x80\xA6";
    EXPECT_EQ(label.text(), shown);
    EXPECT_TRUE(bubble->layout().left);
    std::string drawn = label.displayedText();
    std::erase(drawn, '\n');
    EXPECT_EQ(drawn, shown) << "the label does not show all its lines";
    ASSERT_TRUE(bubble->layout().bubble);
    const ui::Rect& box = *bubble->layout().bubble;
    const ui::Rect& text = bubble->layout().label;
    // (Every label starts a little above its bubble's image, whose top is a rounded edge.)
    EXPECT_TRUE(text.minX() >= box.minX() && text.maxX() <= box.maxX() && text.maxY() <= box.maxY())
        << "the text runs out of its bubble";
    EXPECT_GT(darkPixels(label), 1000) << "an empty box";

    // Near its end, which shows at the table's bottom (the bubble is taller than the screen).
    ut::tap(*bubble->textLabel(), ui::Point(20, bubble->textLabel()->bounds().height() - 20));
    QApplication::processEvents();
    ASSERT_NE(screen->navigationController(), nullptr);
    auto* whole =
        dynamic_cast<chat::WholeTextViewController*>(screen->navigationController()->topViewController());
    ASSERT_NE(whole, nullptr) << "nothing shows the whole text";
    EXPECT_TRUE(whole->text() == word);
    screen->navigationController()->popToRootViewController(false);
    QApplication::processEvents();
}

// A conversation longer than the chat's first page, read in the application: each of the sender's
// texts reads "Seen" at the sender once its row comes into sight, and not before, although the chat
// counted them all read as it opened: the rows in sight as it opens, those of the page scrolled to
// later, and the older ones that a pull brings.
TEST_F(Wiring, EachOfAPeersTextsReadsSeenOnceItsRowComesIntoSight) {
    namespace chat = zavrel::screens::chat;
    zavrel::test::XmppEngine bob("wiring_seen_bob");
    ASSERT_NO_FATAL_FAILURE(signInBeside(bob));
    auto& delegate = *app_->delegate();
    auto history = NgnEngine::getInstance()->getHistoryService();
    history->deleteEvents(chat::chatMediaMask, "01002");

    // Bob's texts as his engine stores and sends them, more than a page.
    const int count = chat::ChatMessageList::kPageSize + 5;
    std::vector<std::shared_ptr<zavrel::engine::NgnHistorySMSEvent>> texts;
    for (int i = 0; i < count; ++i) {
        const std::string text = "text " + std::to_string(i);
        auto e = std::make_shared<zavrel::engine::NgnHistorySMSEvent>(
            zavrel::engine::HistoryEventStatus_Outgoing, "01001",
            std::vector<uint8_t>(text.begin(), text.end()), std::string("text/plain"));
        e->setMsgId("wiring-seen-" + std::to_string(i));
        e->setSeen(true);
        ASSERT_TRUE(bob.history->addEvent(e));
        auto packed = zavrel::messaging::XMPPMessageManager::packedMessage(text, "", "", false, "01001@sip",
                                                                           e->msgId(), "", 0);
        ASSERT_TRUE(bob.xmpp.sendPTPMessage(*packed, "01001@sip", e->msgId()));
        texts.push_back(e);
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            QApplication::processEvents();
            return history->getUnSeenCount(chat::chatMediaMask, std::string("01002")) == unsigned(count);
        },
        20000))
        << history->getUnSeenCount(chat::chatMediaMask, std::string("01002"));
    const auto messagesBadge = [&] {
        for (auto& vc : delegate.tabBarController()->viewControllers())
            if (vc->tabBarItem().title() == "Messages") return vc->tabBarItem().badgeValue();
        return std::string("no Messages tab");
    };
    EXPECT_TRUE(waitUntil(
        [&] {
            QApplication::processEvents();
            return messagesBadge() == std::to_string(count);
        },
        5000))
        << messagesBadge();
    // The texts that read "Seen" at Bob's, by their ids.
    const auto seenAtBob = [&] {
        std::set<std::string> ids;
        for (const auto& e : texts)
            if (e->status() == zavrel::engine::HistoryEventStatus_Seen) ids.insert(e->msgId());
        return ids;
    };

    // The chat opened in front of the user.
    ui::Application::sharedApplication().setApplicationState(ui::ApplicationState::Active);
    ut::ensureShown(*delegate.window());
    auto screen = delegate.showChatWindow("01002", false);
    ASSERT_TRUE(screen);
    // Every text whose row was in sight so far.
    std::set<std::string> shown;
    const auto look = [&] {
        QApplication::processEvents();
        const auto& rows = screen->list().visible();
        for (const ui::IndexPath& ip : screen->tableView()->indexPathsForVisibleRows())
            if (size_t(ip.row) < rows.size()) shown.insert(rows[size_t(ip.row)].msgId);
    };
    const auto seenAsShown = [&](const std::string& when) {
        EXPECT_TRUE(waitUntil(
            [&] {
                look();
                return seenAtBob() == shown;
            },
            20000))
            << seenAtBob().size() << " of Bob's texts read Seen, " << shown.size() << " were in sight, "
            << when;
        // Nothing more comes after.
        look();
        EXPECT_EQ(seenAtBob(), shown) << when;
    };
    seenAsShown("as the chat opened");
    ASSERT_FALSE(shown.empty());
    ASSERT_LT(shown.size(), size_t(chat::ChatMessageList::kPageSize)) << "the page fits in sight";
    // The badges count none, also of the texts not in sight.
    EXPECT_EQ(history->getUnSeenCount(chat::chatMediaMask, std::string("01002")), 0u);
    EXPECT_TRUE(waitUntil(
        [&] {
            QApplication::processEvents();
            return messagesBadge().empty();
        },
        5000))
        << messagesBadge();
    // Drawn again, the same.
    screen->tableView()->reloadData();
    seenAsShown("once the chat was drawn again");

    // Up to the top of the page, with no pull.
    screen->tableView()->scrollToRowAtIndexPath(ui::IndexPath{0, 0}, ui::TableViewScrollPosition::Top, false);
    seenAsShown("once the page's top was in sight");

    // A pull brings the older ones, then every row in turn is in sight.
    ASSERT_NE(screen->refreshHeader(), nullptr);
    screen->refreshHeader()->sendActionsForControlEvents(ui::ValueChanged);
    QApplication::processEvents();
    ASSERT_EQ(screen->list().visible().size(), size_t(count));
    for (int row = 0; row < count; ++row) {
        screen->tableView()->scrollToRowAtIndexPath(ui::IndexPath{0, row},
                                                    ui::TableViewScrollPosition::Middle, false);
        look();
    }
    ASSERT_EQ(shown.size(), size_t(count));
    seenAsShown("once every row was in sight");
    EXPECT_EQ(history->getUnSeenCount(chat::chatMediaMask, std::string("01002")), 0u);
    history->deleteEvents(chat::chatMediaMask, "01002");
}
