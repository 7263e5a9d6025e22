/*
 * Takes the process-wide engine through a registration at a local kamailio and back out. signIn
 * works in a fixed order: registrar, account settings with its port, engine, event recorder, login
 * screen, REGISTER; a step that fails returns its own message. The destructor unregisters while
 * the registrar can still answer, then clears the user and stops the engine.
 */
#include "tests/screens/sharing/signed_in_engine.h"

#include <QApplication>

#include "engine/services/DataApp.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "screens/shell/LoginViewController.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

using zavrel::engine::DataApp;
using zavrel::engine::NgnEngine;

namespace sharing_test {

namespace {

// The operator's registrar names the account in its answer to REGISTER.
zavrel::test::PeerOptions registrarNamingTheAccount(const std::string& id) {
    auto options = zavrel::test::peers::kamailioWithDigestAuth();
    std::string& cfg = options.files["kamailio.cfg"];
    // The header is added just before save(), because in kamailio save() itself sends the reply
    // and a header appended later would miss it.
    const std::string save = "if (!save(\"location\"))";
    const size_t at = cfg.find(save);
    if (at != std::string::npos) cfg.insert(at, "append_to_reply(\"X-ID: " + id + "\\r\\n\"); ");
    return options;
}

} // namespace

::testing::AssertionResult SignedInEngine::signIn() {
    std::string error;
    kamailio_ = zavrel::test::PeerProcess::start(registrarNamingTheAccount(id_), &error);
    if (!kamailio_) return ::testing::AssertionFailure() << "kamailio: " << error;
    sip_test::configureAccount("alice", kamailio_->port());
    // Clears a name left by an earlier test, which could otherwise make signedIn() true too early.
    DataApp::getInstance().setUsername("");
    // Started as the application starts it: the started engine makes the account whose registration
    // succeeds the signed-in user.
    NgnEngine::getInstance()->start();
    events_ = std::make_unique<sip_test::SipEvents>();
    login_ = std::make_shared<zavrel::screens::LoginViewController>();
    login_->show();
    QApplication::processEvents();
    if (!sip_test::registerAndWait(*events_))
        return ::testing::AssertionFailure() << "not registered: " << kamailio_->output();
    if (NgnEngine::getInstance()->xtarnID() != id_)
        return ::testing::AssertionFailure() << "the registrar named " << NgnEngine::getInstance()->xtarnID();
    if (!zavrel::test::waitUntil([this] { return signedIn(); }, 10000))
        return ::testing::AssertionFailure() << "the engine did not sign in " << id_;
    // The login screen goes away by itself once signed in.
    zavrel::test::waitUntil([this] { return !login_->isShown(); }, 5000);
    return ::testing::AssertionSuccess();
}

bool SignedInEngine::signedIn() const {
    // Without the first check an empty id would equal the cleared user name and count as signed
    // in.
    return !id_.empty() && DataApp::getInstance().username() == id_;
}

std::string SignedInEngine::registrarOutput() const {
    return kamailio_ ? kamailio_->output() : std::string();
}

SignedInEngine::~SignedInEngine() {
    if (login_) login_->closeWindow();
    login_.reset();
    // Null means that signIn never got as far as starting the engine, so there is nothing to
    // unregister or stop.
    if (!kamailio_) return;
    NgnEngine::getInstance()->getSipService()->unRegisterIdentity();
    EXPECT_TRUE(zavrel::test::waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
    DataApp::getInstance().setUsername("");
    NgnEngine::getInstance()->stop();
    QApplication::processEvents();
}

} // namespace sharing_test
