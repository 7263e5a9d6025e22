// The identity and network settings the SIP service copies from the configuration before applying them.
#pragma once

#include <optional>
#include <string>

namespace zavrel::engine {

struct NgnSipPreferences {
    bool presence = false, xcap = false, presenceRLS = false, presencePub = false, presenceSub = false,
         mwi = false;
    std::string impi, impu;
    std::optional<std::string> realm;
    std::string pcscfHost;
    int pcscfPort = 0;
    std::string transport, ipVersion;
    bool ipsecSecAgree = false;
    std::string localIp;
    bool hackAoR = false;

    // "sip:" is put in front of a realm that has a ":" but no "sip:" or "sips:" scheme yet ("host:port").
    void setRealm(const std::optional<std::string>& value) {
        if (value && value->find(':') != std::string::npos && value->rfind("sip:", 0) != 0 &&
            value->rfind("sips:", 0) != 0)
            realm = "sip:" + *value;
        else
            realm = value;
    }
};

} // namespace zavrel::engine
