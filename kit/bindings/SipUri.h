// A SIP, SIPS or tel URI parsed by the kit.
#pragma once

#include "kit/sip/tsip.h"

class SipUri {
public:
    SipUri(const char* uriString, const char* displayName = nullptr);
    ~SipUri();
    SipUri(const SipUri&) = delete;
    SipUri& operator=(const SipUri&) = delete;

    // The text parses, its scheme is known and its host is not empty.
    static bool isValid(const char* uriString);
    bool isValid() const { return mUri != nullptr; }
    const char* getHost() const;
    unsigned short getPort() const;
    const char* getUserName() const;
    const char* getDisplayName() const;
    const tsip_uri_t* getWrappedUri() const { return mUri; }

private:
    tsip_uri_t* mUri = nullptr;
};
