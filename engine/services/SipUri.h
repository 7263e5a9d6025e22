// A parsed SIP, SIPS or tel URI, as far as the URI utilities need it: scheme, user, host and port.
// The call layer's own URI class takes its place when it arrives.
#pragma once

#include <optional>
#include <string>

namespace zavrel::engine {

class SipUri {
public:
    // Parses "[display] <scheme:user@host:port;params>" or the bare URI.
    explicit SipUri(const std::string& uri, const std::string& displayName = std::string());

    bool isValid() const { return mValid; }
    std::optional<std::string> getUserName() const;
    std::optional<std::string> getHost() const;
    // 0 when the URI has no port or did not parse.
    int getPort() const { return mValid ? mPort : 0; }
    const std::string& getScheme() const { return mScheme; }

    // True when the text parses with a scheme and a non-empty host.
    static bool isValid(const std::string& uri);

private:
    bool mValid = false;
    std::string mScheme, mUser, mHost;
    int mPort = 0;
};

} // namespace zavrel::engine
