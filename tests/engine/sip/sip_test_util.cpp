#include "tests/engine/sip/sip_test_util.h"

#include <algorithm>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnPresenceEventArgs.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "engine/sip/NgnMessagingSession.h"
#include "engine/sip/NgnMsrpEventArgs.h"
#include "engine/sip/NgnMsrpSession.h"
#include "engine/sip/NgnOptionEventArgs.h"
#include "engine/sip/NgnOptionsSession.h"
#include "engine/sip/NgnPublicationEventArgs.h"
#include "engine/sip/NgnRegistrationEventArgs.h"
#include "engine/sip/NgnRegistrationSession.h"
#include "engine/sip/NgnStackEventArgs.h"
#include "engine/sip/NgnSubscriptionEventArgs.h"
#include "engine/sip/NgnSubscriptionSession.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

using namespace zavrel::engine;

namespace sip_test {

void configureAccount(const std::string& user, int port, const std::string& password) {
    auto config = NgnEngine::getInstance()->getConfigurationService();
    const std::string domain = "127.0.0.1:" + std::to_string(port);
    config->setStringWithKey("NETWORK_REALM", domain);
    config->setStringWithKey("IDENTITY_IMPI", user);
    config->setStringWithKey("IDENTITY_IMPU_2", "sip:" + user + "@" + domain);
    config->setStringWithKey("IDENTITY_PASSWORD", password);
    config->setStringWithKey("NETWORK_PCSCF_HOST_2", "127.0.0.1");
    config->setIntWithKey("NETWORK_PCSCF_PORT", port);
    config->setStringWithKey("NETWORK_TRANSPORT", "udp");
    config->setStringWithKey("NETWORK_IP_VERSION", "ipv4");
    config->setBoolWithKey("NATT_USE_STUN", false);
    config->setBoolWithKey("NETWORK_USE_SIGBBQ", false);
    config->setBoolWithKey("NETWORK_USE_SIGCOMP", false);
}

bool registriesEmpty() {
    return NgnRegistrationSession::count() == 0 && NgnMessagingSession::count() == 0 &&
           NgnOptionsSession::count() == 0 && NgnSubscriptionSession::count() == 0 &&
           NgnPublicationSession::count() == 0 && NgnMsrpSession::count() == 0;
}

SipEvents::SipEvents() {
    for (const char* name :
         {kNgnRegistrationEventArgs_Name, kNgnStackEventArgs_Name, kNgnMessagingEventArgs_Name,
          kNgnOptionEventArgs_Name, kNgnSubscriptionEventArgs_Name, kNgnPresenceEventArgs_Name,
          kNgnPublicationEventArgs_Name, kNgnInviteEventArgs_Name, kNgnMsrpEventArgs_Name})
        zavrel::foundation::NotificationCenter::defaultCenter().addObserver(
            this, name, [this, name](const zavrel::foundation::Notification& n) {
                std::lock_guard lock(mutex_);
                if (std::this_thread::get_id() != mainThread_) offMainThread_ = true;
                entries_.push_back({name, n.objectAs<NgnEventArgs>()});
            });
}

SipEvents::~SipEvents() {
    zavrel::foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

std::vector<SipEvents::Entry> SipEvents::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

void SipEvents::waitForEntry(const std::string& name, const std::function<bool(const Entry&)>& match,
                             int timeoutMs) {
    zavrel::test::waitUntil(
        [&] {
            std::lock_guard lock(mutex_);
            for (size_t i = 0; i < entries_.size(); ++i) {
                if (entries_[i].name != name ||
                    std::find(consumed_.begin(), consumed_.end(), i) != consumed_.end())
                    continue;
                if (match(entries_[i])) {
                    consumed_.push_back(i);
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
}

bool registerAndWait(SipEvents& events) {
    auto sip = NgnEngine::getInstance()->getSipService();
    if (sip->registerIdentity() != 1) return false;
    return events.waitFor<NgnRegistrationEventArgs>(kNgnRegistrationEventArgs_Name, [](const auto& e) {
        return e.eventType() == REGISTRATION_OK || e.eventType() == REGISTRATION_NOK;
    }) && sip->isRegistered();
}

std::unique_ptr<zavrel::test::PeerProcess> startRegisteredBob(const std::string& domain, std::string* error) {
    zavrel::test::PeerOptions b = zavrel::test::peers::baresip("bob");
    b.files["accounts"] = "<sip:bob@" + domain + ">;auth_pass=secret;regint=300;answermode=auto\n";
    b.files["contacts"] = "\"Alice\" <sip:alice@" + domain + ">\n";
    b.files["config"] += "module_app contact.so\n";
    auto baresip = zavrel::test::PeerProcess::start(b, error);
    if (baresip && !baresip->waitForOutput("200 OK", 15000)) {
        *error = "bob did not register: " + baresip->output();
        return nullptr;
    }
    return baresip;
}

} // namespace sip_test
