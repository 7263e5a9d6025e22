// The application's URL scheme, zavrel://<user>:<password>@<host>[:<port>]/call?<call target>, read
// into a plain value before anything acts on it.
#pragma once

#include <optional>
#include <string>

namespace zavrel::screens {

struct ZavrelUrl {
    std::string user;       // percent-decoded
    std::string password;   // percent-decoded
    std::string realm;      // host with its port; "default" (any case) is left to the caller
    std::string callTarget; // the query when the path is "/call" (any case), else ""
};

// None when the scheme is not "zavrel" (any case); otherwise the parts, or none with the reason in
// `error` when the URL is malformed (a bad percent escape, control characters in the user or the
// password, a host that is not a host name or address).
std::optional<ZavrelUrl> parseZavrelUrl(const std::string& url, std::string* error = nullptr);

// Whether the URL's scheme is "zavrel" (any case).
bool isZavrelScheme(const std::string& url);

// The realm to sign in to: the default realm for "default" (any case), else the URL's.
std::string realmOf(const ZavrelUrl& url, const std::string& defaultRealm);

// The party of a call target "id=<party>[&m=<meeting>]", percent-decoded; "" without one.
std::string partyOfCallTarget(const std::string& callTarget);

} // namespace zavrel::screens
