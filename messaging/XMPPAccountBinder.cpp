/*
 * Turns SIP registration events into calls on the chat service. start() subscribes to the default
 * notification centre, and its callback hands the event type to handleRegistrationEvent(). The
 * sign-in branch reads host, port and password from the configuration at that moment, so changed
 * settings count from the next successful registration. The service is held by reference and must
 * outlive this object.
 */
#include "messaging/XMPPAccountBinder.h"

#include "engine/services/NgnConfigurationService.h"
#include "engine/sip/NgnRegistrationEventArgs.h"
#include "messaging/XMPPService.h"
#include "messaging/XMPPTrustAnchors.h"
#include "platform/foundation/NotificationCenter.h"

namespace zavrel::messaging {

namespace {
// Counts as "not configured" in port(), so this value is never handed to login().
constexpr int kPhoneDefaultXmppPort = 80;
constexpr int kXmppClientPort = 5222;
} // namespace

XMPPAccountBinder::XMPPAccountBinder(XMPPService& service,
                                     std::shared_ptr<engine::NgnConfigurationService> config,
                                     std::function<std::string()> serviceId)
    : service_(service), config_(std::move(config)), serviceId_(std::move(serviceId)) {}

XMPPAccountBinder::~XMPPAccountBinder() {
    // The registered callback captures this, so it has to be gone before the object is.
    if (observing_) foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

void XMPPAccountBinder::start() {
    // A second call must not add a second observer, or one event would log in twice.
    if (observing_) return;
    observing_ = true;
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, engine::kNgnRegistrationEventArgs_Name, [this](const foundation::Notification& n) {
            if (auto event = n.objectAs<engine::NgnRegistrationEventArgs>())
                handleRegistrationEvent(event->eventType());
        });
}

std::string XMPPAccountBinder::server() const {
    const std::string host = config_->getStringWithKey("NETWORK_XMPP_SERVER");
    return host.empty() ? config_->getStringWithKey("NETWORK_REALM") : host;
}

int XMPPAccountBinder::port() const {
    const int configured = config_->getIntWithKey("NETWORK_XMPP_SERVER_PORT");
    // Zero, negative and 80 all give 5222; a configured 5223 stays 5223.
    return configured > 0 && configured != kPhoneDefaultXmppPort ? configured : kXmppClientPort;
}

void XMPPAccountBinder::handleRegistrationEvent(int eventType) {
    switch (eventType) {
    case engine::REGISTRATION_INPROGRESS:
        // The chat stream needs the system's trust anchors once signed in: their read (a worker's) runs
        // beside the registration, not at start-up, where a login screen has no use for it.
        XMPPTrustAnchors::preload();
        break;
    case engine::REGISTRATION_OK: {
        std::string user = serviceId_ ? serviceId_() : std::string();
        user = user.substr(0, user.find('@'));
        // Covers a missing callback, an empty id and an id that starts with '@'; the service is
        // then left untouched.
        if (user.empty()) return;
        service_.setAllowPlainStream(config_->getBoolWithKey("NETWORK_XMPP_ALLOW_PLAIN"));
        service_.login(server(), port(), user, config_->getStringWithKey("IDENTITY_PASSWORD"));
        break;
    }
    case engine::UNREGISTRATION_OK:
        service_.logout();
        break;
    case engine::REGISTRATION_REPLACED:
        service_.unRegisterToken();
        break;
    default:
        break;
    }
}

} // namespace zavrel::messaging
