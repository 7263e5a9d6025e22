// Signs the XMPP service in and out with the SIP registration: on a successful registration it logs
// in on the main thread with the configured XMPP host ("NETWORK_XMPP_SERVER", the SIP realm when
// empty), the port ("NETWORK_XMPP_SERVER_PORT" when set to other than its phone default 80, else
// 5222), the signed-in service id and the account password; on unregistration it logs out; when the
// account signs in elsewhere it unregisters the push token.
#pragma once
#include <functional>
#include <memory>
#include <string>

namespace zavrel::engine {
class NgnConfigurationService;
}

namespace zavrel::messaging {

class XMPPService;

class XMPPAccountBinder {
public:
    // serviceId gives the signed-in service id (X-ID), possibly with a domain.
    XMPPAccountBinder(XMPPService& service, std::shared_ptr<engine::NgnConfigurationService> config,
                      std::function<std::string()> serviceId);
    ~XMPPAccountBinder();
    XMPPAccountBinder(const XMPPAccountBinder&) = delete;
    XMPPAccountBinder& operator=(const XMPPAccountBinder&) = delete;

    // Observes the registration events of the default centre until destroyed.
    void start();
    // What a registration event of that type does (also callable directly).
    void handleRegistrationEvent(int eventType);

    std::string server() const;
    int port() const;

private:
    XMPPService& service_;
    std::shared_ptr<engine::NgnConfigurationService> config_;
    std::function<std::string()> serviceId_;
    bool observing_ = false;
};

} // namespace zavrel::messaging
