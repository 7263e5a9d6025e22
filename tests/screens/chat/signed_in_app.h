// The application as a person meets it, for the chat tests that run the whole window: the delegate
// launched (introduction seen, no automatic login, the chat service off so one-to-one messages go as
// SIP MESSAGE), kamailio with digest authentication started, and the steps a person takes: signing in
// on the login screen, opening the Messages tab, finding a bubble, picking someone in the buddy list.
#pragma once

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "messaging/iZavrelMessageManagerEngineContext.h"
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
#include "screens/chat/MessagesViewController.h"
#include "screens/contacts/BuddyCells.h"
#include "screens/contacts/BuddyListContact.h"
#include "screens/shell/LoginViewController.h"
#include "screens/wiring/iZavrelAppDelegate.h"
#include "tests/screens/login_typing.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

namespace zavrel::screens::chat::test {

class SignedInApp : public ::testing::Test {
protected:
    static constexpr int kWait = 20000;

    void SetUp() override {
        setenv("ZAVREL_KEYCHAIN", "file", 1);
        ui::setTestMode(true);
        ui::clearAlertLog();
        auto& app = ui::Application::sharedApplication();
        app.resetForTesting();
        std::string error;
        kamailio_ = zavrel::test::PeerProcess::start(zavrel::test::peers::kamailioWithDigestAuth(), &error);
        ASSERT_TRUE(kamailio_) << error;

        foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_9.9.9", true);
        engine::NgnEngine::getInstance()->getConfigurationService()->setBoolWithKey("AutoLogin", false);
        delegate_ = std::make_shared<screens::iZavrelAppDelegate>();
        delegate_->setApplicationVersion("9.9.9");
        delegate_->setUsesChatService(false);
        delegate_->setFreeDiskSpaceSource([] { return 1e12; });
        ASSERT_TRUE(delegate_->didFinishLaunching());
        // As the program's main does once the delegate has started.
        messaging::installEngineMessageContext(*engine::NgnEngine::getInstance(), delegate_->xmppService());
        app.setApplicationState(ui::ApplicationState::Active);
    }
    void TearDown() override {
        for (auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        ui::ProgressHUD::dismissAll();
        ui::Banner::dismiss();
        auto sip = engine::NgnEngine::getInstance()->getSipService();
        sip->setAllowAutoLoginAfterOffline(false);
        sip->unRegisterIdentity();
        EXPECT_TRUE(zavrel::test::waitUntil(
            [&] { return !sip->isRegistered() && sip->getRegistrationState() != 1; }, 10000));
        delegate_.reset();
        QApplication::processEvents();
    }

    std::string domain() const { return "127.0.0.1:" + std::to_string(kamailio_->port()); }

    // What a person does on the login screen.
    void signIn(const std::string& user) {
        auto* login = delegate_->loginViewController();
        login->show();
        zavrel::test::typeAccountAndLogIn(*login, user, "secret", domain());
    }
    // Signed in and past the login screen.
    bool signedIn(const std::string& user) {
        signIn(user);
        return zavrel::test::waitUntil(
                   [] { return engine::NgnEngine::getInstance()->getSipService()->isRegistered(); }, kWait) &&
               zavrel::test::waitUntil([&] { return !delegate_->loginViewController()->isShown(); }, kWait);
    }

    MessagesViewController* chatsList() {
        delegate_->selectTabMessages();
        QApplication::processEvents();
        auto* nav = dynamic_cast<ui::NavigationController*>(
            delegate_->tabBarControllerPtr()->selectedViewController());
        if (!nav || nav->viewControllers().empty()) return nullptr;
        return dynamic_cast<MessagesViewController*>(nav->viewControllers().front().get());
    }
    ChatViewController* topChat() {
        auto* list = chatsList();
        if (!list || !list->navigationController()) return nullptr;
        return dynamic_cast<ChatViewController*>(list->navigationController()->topViewController());
    }
    // Nothing presented over the window, and the screen in its place.
    bool settled(ui::ViewController& screen) {
        return !delegate_->tabBarControllerPtr()->presentedViewController() && screen.isViewLoaded() &&
               screen.view()->window() && screen.view()->convertPoint(ui::Point(0, 0), nullptr).x == 0;
    }
    // The screen presented over the window, of that class.
    template <class T> T* presented() { return dynamic_cast<T*>(topPresented()); }
    ui::ViewController* topPresented() {
        ui::ViewController* top = delegate_->tabBarControllerPtr().get();
        while (top->presentedViewController())
            top = top->presentedViewController();
        return top;
    }

    // Whether a tap on the view's centre reaches it: nothing over it in its window, and not under the
    // message banner, which lies over every screen for a while and takes the tap.
    static bool reachable(ui::View& view) {
        ui::View* window = view.window();
        if (!window) return false;
        const ui::Point centre = view.convertPoint(view.bounds().center(), nullptr);
        if (ui::View* banner = ui::Banner::isVisible() ? ui::Banner::view() : nullptr;
            banner && banner->bounds().contains(banner->convertPointFrom(centre, nullptr)))
            return false;
        for (ui::View* hit = window->hitTest(centre); hit; hit = hit->superview())
            if (hit == &view) return true;
        return false;
    }

    // The bubble of that text, as drawn (the newest such one).
    static BaloonCell* bubble(ChatViewController& screen, const std::string& text) {
        auto& table = *screen.tableView();
        for (int r = table.numberOfRowsInSection(0) - 1; r >= 0; --r) {
            table.scrollToRowAtIndexPath(ui::IndexPath{0, r}, ui::TableViewScrollPosition::Middle, false);
            QApplication::processEvents();
            auto* b = dynamic_cast<BaloonCell*>(table.cellForRowAtIndexPath(ui::IndexPath{0, r}));
            if (b && b->layout().text == text) return b;
        }
        return nullptr;
    }
    static BaloonCell* lastBubble(ChatViewController& screen) {
        auto& table = *screen.tableView();
        const int rows = table.numberOfRowsInSection(0);
        if (rows == 0) return nullptr;
        table.scrollToRowAtIndexPath(ui::IndexPath{0, rows - 1}, ui::TableViewScrollPosition::Bottom, false);
        QApplication::processEvents();
        return dynamic_cast<BaloonCell*>(table.cellForRowAtIndexPath(ui::IndexPath{0, rows - 1}));
    }
    static bool bubbleShows(ChatViewController& screen, const std::string& text, bool left,
                            const std::string& partyText) {
        return zavrel::test::waitUntil(
            [&] {
                auto* b = bubble(screen, text);
                return b && b->layout().left == left &&
                       (partyText.empty() || b->layout().partyText == partyText);
            },
            kWait);
    }
    static std::string bubbleText(ChatViewController& screen, const std::string& text) {
        auto* b = bubble(screen, text);
        return b ? b->layout().text + " | " + b->layout().partyText : "no bubble " + text;
    }
    // Taps the person of that name in the buddy list presented as a picker.
    static bool pickInBuddyList(contacts::BuddyListContact& picker, const std::string& name) {
        auto& table = *picker.privateTable();
        for (int s = 0; s < table.numberOfSections(); ++s)
            for (int r = 0; r < table.numberOfRowsInSection(s); ++r) {
                const auto ip = ui::IndexPath::forRow(r, s);
                table.scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Middle, false);
                QApplication::processEvents();
                auto* cell = dynamic_cast<contacts::SubCell*>(table.cellForRowAtIndexPath(ip));
                if (!cell || cell->nameLabel()->text() != name) continue;
                ui::testing::tap(*cell, ui::Point(120, cell->bounds().height() / 2));
                QApplication::processEvents();
                return true;
            }
        return false;
    }

    std::unique_ptr<zavrel::test::PeerProcess> kamailio_;
    std::shared_ptr<screens::iZavrelAppDelegate> delegate_;
};

} // namespace zavrel::screens::chat::test
