// The engine signed in at kamailio the way a person signs in: the login screen is up while the engine
// registers, the registrar's answer names the account (X-ID) and the started engine makes it the
// signed-in user (`DataApp`'s user field, which uploads and documents send).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/engine/sip/sip_test_util.h"
#include "tests/support/peer_process.h"

namespace zavrel::screens {
class LoginViewController;
}

namespace sharing_test {

class SignedInEngine {
public:
    // The id the registrar hands out.
    explicit SignedInEngine(std::string id) : id_(std::move(id)) {}
    ~SignedInEngine(); // unregisters and waits for the sessions to go
    SignedInEngine(const SignedInEngine&) = delete;
    SignedInEngine& operator=(const SignedInEngine&) = delete;

    // Starts kamailio and the engine, shows the login screen and registers; success once DataApp names
    // the id.
    ::testing::AssertionResult signIn();
    bool signedIn() const;
    const std::string& id() const { return id_; }
    std::string registrarOutput() const;

private:
    std::string id_;
    std::unique_ptr<zavrel::test::PeerProcess> kamailio_;
    std::unique_ptr<sip_test::SipEvents> events_;
    std::shared_ptr<zavrel::screens::LoginViewController> login_;
};

} // namespace sharing_test
