// The application built as app/main.cpp builds it, on its login screen against kamailio (digest
// auth, its registration reply naming the account) and the operator's web-API fake: shared by the
// tests that sign in through the login form. Each adds its own fakes to the operator in its SetUp
// and its own waits after launchAndLogIn().
#pragma once

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Window.h"
#include "screens/shell/LoginViewController.h"
#include "screens/wiring/ZavrelApplication.h"
#include "screens/wiring/iZavrelAppDelegate.h"
#include "tests/fixtures/operator_fakes.h"
#include "tests/screens/login_typing.h"
#include "tests/screens/startup/shell_fixture.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

namespace signedinapp {

class SignedInApplicationTest : public shelltest::ShellTest {
public:
    void SetUp() override {
        ShellTest::SetUp();
        std::string error;
        operator_ = std::make_unique<zavrel::test::FakeOperator>();
        ASSERT_TRUE(operator_->server().ok());
        // The registrar names the account (X-ID), as the operator's does: web requests go out under it.
        // With whiteboardOnOperator, it names the operator's fake as the whiteboard's group service.
        std::string headers = "X-ID: 01001\\r\\n";
        if (whiteboardOnOperator)
            headers += "X-Tag: sws=" + operator_->base().substr(std::string("http://").size()) + "\\r\\n";
        auto registrar = zavrel::test::peers::kamailioWithDigestAuth();
        std::string& cfg = registrar.files["kamailio.cfg"];
        cfg.insert(cfg.find("if (!save(\"location\"))"), "append_to_reply(\"" + headers + "\"); ");
        adjustRegistrar(cfg);
        kamailio_ = zavrel::test::PeerProcess::start(registrar, &error);
        ASSERT_TRUE(kamailio_) << error;
        useDefaultSettings({{"NETWORK_WEBSERVER", operator_->base()}});
        zavrel::foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_5.0.0", true);
        config()->setBoolWithKey("AutoLogin", false);
    }
    void TearDown() override {
        if (app_) {
            app_->terminate();
            app_.reset();
        }
        ui::ProgressHUD::dismissAll();
        ShellTest::TearDown();
        if (operator_) operator_->server().stop();
        useRealDefaultSettings();
    }

    // Builds the application, waits for its login form and signs in there as 1001 at kamailio; the
    // caller waits for what its test needs of the signed-in application.
    void launchAndLogIn(std::function<void(zavrel::screens::iZavrelAppDelegate&)> beforeLaunch = {}) {
        zavrel::wiring::LaunchOptions options;
        options.version = "5.0.0";
        options.listenForHandOver = false;
        options.beforeLaunch = std::move(beforeLaunch);
        app_ = zavrel::wiring::ZavrelApplication::build(std::move(options));
        login_ = app_->delegate()->loginViewController();
        ASSERT_TRUE(zavrel::test::waitUntil([&] { return login_->isShown(); }));
        zavrel::test::typeAccountAndLogIn(*login_, "1001", "secret",
                                          "127.0.0.1:" + std::to_string(kamailio_->port()));
    }

    ui::Window& window() { return *app_->delegate()->window(); }

    // A test's own changes to the registrar's kamailio.cfg, made before it starts.
    virtual void adjustRegistrar(std::string& /*cfg*/) {}

    // Set before SetUp (in a constructor): see SetUp.
    bool whiteboardOnOperator = false;
    std::unique_ptr<zavrel::test::PeerProcess> kamailio_;
    std::unique_ptr<zavrel::test::FakeOperator> operator_;
    std::unique_ptr<zavrel::wiring::ZavrelApplication> app_;
    zavrel::screens::LoginViewController* login_ = nullptr;
};

} // namespace signedinapp
