// The chat screen's contact actions in the application: "Contact Information" (More Options) and
// "Contact Info" (the attachment menu) push the party's details on the chat's navigation, "Add
// Contact" the add-user screen with his id; a party the engine has no contact for gets the add-user
// screen, never an empty details screen. A chat without navigation (a call's chat page) presents them
// with "Back".
#include <gtest/gtest.h>

#include <QApplication>

#include "engine/services/NgnContact.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/chat/ChatCallController.h"
#include "screens/chat/ChatViewController.h"
#include "screens/contacts/AddUser.h"
#include "screens/contacts/ContactDetailsController.h"
#include "screens/wiring/ChatContactScreens.h"
#include "tests/screens/chat/chat_test_host.h"

namespace chat = zavrel::screens::chat;
namespace ut = ui::testing;
using zavrel::screens::ChatCallActions;

namespace {

class ChatContactScreensTest : public ::testing::Test {
protected:
    void SetUp() override { ui::setTestMode(true); }
    // The chat with `party` in a navigation controller, its contact actions as the application makes them
    // (the engine's contacts replaced by Bob alone).
    void open(const std::string& party, bool inCall = false, bool navigation = true) {
        screen = std::make_shared<chat::ChatViewController>(host);
        ChatCallActions::Hooks hooks;
        zavrel::screens::setChatContactScreens(hooks, *screen, [](const std::string& id) {
            return id == "1002" ? zavrel::engine::NgnContact::createWithXTARNUser("1002", "", "Bob Brown",
                                                                                  "bob@example.com", "")
                                : nullptr;
        });
        calls = std::make_unique<ChatCallActions>(std::move(hooks));
        screen->setCallActions(calls.get());
        screen->setShownInCall(inCall);
        screen->setRemoteParty(party);
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        if (navigation) {
            nav = std::make_shared<ui::NavigationController>(screen);
            window->setRootViewController(nav);
        } else {
            window->setRootViewController(screen);
        }
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        QApplication::processEvents();
    }
    void TearDown() override {
        for (auto& sheet : ut::shownActionSheets())
            sheet->dismissWithClickedButtonIndex(0, false);
        if (window) window->setRootViewController(nullptr);
        window.reset();
        nav.reset();
        screen.reset();
        calls.reset();
        QApplication::processEvents();
    }
    void moreOptions(const std::string& button) {
        screen->calls()->action();
        QApplication::processEvents();
        ASSERT_TRUE(ut::answerActionSheet(button));
        QApplication::processEvents();
    }
    void menuItem(const std::string& title) {
        ut::tap(*screen->menuButton());
        QApplication::processEvents();
        int index = -1, place = 0;
        for (const auto& sub : screen->attachmentBar()->subviews())
            if (auto* label = dynamic_cast<ui::Label*>(sub.get())) {
                if (label->text() == title) index = place;
                ++place;
            }
        for (const auto& sub : screen->attachmentBar()->subviews())
            if (auto* b = dynamic_cast<ui::Button*>(sub.get()); b && index >= 0 && b->tag() == index) {
                ut::tap(*b);
                QApplication::processEvents();
                return;
            }
        ADD_FAILURE() << "no menu item " << title;
    }
    // What the navigation shows on top, or what a chat without one presents in a navigation: "details
    // <name>", "add user <id>" or "chat".
    std::string top() {
        QApplication::processEvents();
        ui::ViewController* shown = screen.get();
        if (nav)
            shown = nav->topViewController();
        else if (auto* presented = dynamic_cast<ui::NavigationController*>(screen->presentedViewController()))
            shown = presented->topViewController();
        if (auto* details = dynamic_cast<zavrel::contacts::ContactDetailsController*>(shown)) {
            details->view();
            return "details " + details->nameLabel()->text();
        }
        if (auto* add = dynamic_cast<zavrel::contacts::AddUser*>(shown)) {
            add->view();
            return "add user " + add->idField()->text();
        }
        if (shown == screen.get()) return "chat";
        return "other";
    }

    // Bob (1002) is a named contact of the chat; 1003 is not.
    chat::test::FakeChatHost host = [] {
        chat::test::FakeChatHost host;
        host.contacts = {{"1002", {"Bob Brown", "1002"}}};
        host.participants = 2;
        return host;
    }();
    std::unique_ptr<ChatCallActions> calls;
    std::shared_ptr<chat::ChatViewController> screen;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<ui::Window> window;
};

} // namespace

TEST_F(ChatContactScreensTest, ContactActionsPushTheDetailsOrTheAddUserScreen) {
    struct Case {
        const char* party;
        bool inCall;
        const char* how; // "sheet" or "menu"
        const char* button;
        const char* shown;
    } cases[] = {
        {"1002", false, "sheet", "Contact Information", "details Bob Brown"},
        {"1002", false, "menu", "Contact Info", "details Bob Brown"},
        {"1003", false, "menu", "Add Contact", "add user 1003"},
        {"1003", true, "sheet", "Add Contact", "add user 1003"},
        {"sip:1003@example.com", true, "sheet", "Add Contact", "add user 1003"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.party) + " " + c.how + " " + c.button);
        open(c.party, c.inCall);
        ASSERT_EQ(top(), "chat");
        if (std::string(c.how) == "sheet")
            ASSERT_NO_FATAL_FAILURE(moreOptions(c.button));
        else
            menuItem(c.button);
        EXPECT_EQ(top(), c.shown);
        TearDown();
    }
}

TEST_F(ChatContactScreensTest, DetailsOfAPartyWithoutContactOfferTheAddUserScreen) {
    // The chat names him (the chat host knows a name), the engine has no contact behind it.
    open("1002");
    ChatCallActions::Hooks hooks;
    zavrel::screens::setChatContactScreens(hooks, *screen, [](const std::string&) { return nullptr; });
    hooks.showContactDetails("1002");
    EXPECT_EQ(top(), "add user 1002");
}

TEST_F(ChatContactScreensTest, AChatWithoutNavigationPresentsTheScreensWithBack) {
    struct Case {
        const char* party;
        const char* shown;
    } cases[] = {{"1003", "add user 1003"}, {"1002", "details Bob Brown"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.party);
        open(c.party, true, false);
        ASSERT_NO_FATAL_FAILURE(
            moreOptions(std::string(c.party) == "1002" ? "Contact Information" : "Add Contact"));
        ASSERT_EQ(top(), c.shown);
        auto* presented = dynamic_cast<ui::NavigationController*>(screen->presentedViewController());
        ASSERT_NE(presented, nullptr);
        auto back = presented->topViewController()->navigationItem().leftBarButtonItem();
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->title(), "Back");
        back->trigger();
        QApplication::processEvents();
        EXPECT_EQ(screen->presentedViewController(), nullptr);
        TearDown();
    }
    // The add-user screen's own Cancel closes the presentation too.
    open("1003", true, false);
    ASSERT_NO_FATAL_FAILURE(moreOptions("Add Contact"));
    auto* presented = dynamic_cast<ui::NavigationController*>(screen->presentedViewController());
    ASSERT_NE(presented, nullptr);
    auto* add = dynamic_cast<zavrel::contacts::AddUser*>(presented->topViewController());
    ASSERT_NE(add, nullptr);
    ut::tap(*add->cancelButton());
    QApplication::processEvents();
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}
