// The application's URL scheme, zavrel://<user>:<password>@<host>[:<port>]/call?<call target>, read
// and checked whole into a plain value before anything acts on it.
#pragma once

#include <optional>
#include <string>

namespace zavrel::screens {

struct ZavrelUrl {
    std::string user;       // percent-decoded
    std::string password;   // percent-decoded
    std::string realm;      // host with its port; "default" (any case) is left to the caller
    std::string callTarget; // the query when the path is "/call" (any case), else ""
    std::string party;      // the call target's id, percent-decoded; "" without a call
    std::string meeting;    // the call target's meeting (m), percent-decoded; "" without one
};

// None when the scheme is not "zavrel" (any case); otherwise the parts, or none with the reason in
// `error` when any part is malformed: no "//", more than one "@", a user without a server or a server
// without a user, a bad percent escape, control characters, a host that is not a host name or address,
// a port outside 1-65535, a call target that is not id=<party>[&m=<meeting>] with a party a number or
// user name can be, or a link that names neither an account nor a call.
std::optional<ZavrelUrl> parseZavrelUrl(const std::string& url, std::string* error = nullptr);

// Whether the URL's scheme is "zavrel" (any case).
bool isZavrelScheme(const std::string& url);

// The realm to sign in to: the default realm for "default" (any case), else the URL's.
std::string realmOf(const ZavrelUrl& url, const std::string& defaultRealm);

// Whether two servers "host[:port]" are one: the host compared without case, no port read as 5060.
bool sameServer(const std::string& a, const std::string& b);

} // namespace zavrel::screens
