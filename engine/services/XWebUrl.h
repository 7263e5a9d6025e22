// The web API base that the registration answer's X-Web names, made into a URL.
#pragma once

#include <string>

namespace zavrel::engine {

// The host of a configured realm, fit to stand for a host in a URL: a "sip:" or "sips:" scheme, a user
// part and a port are dropped, and a bare IPv6 address is put in brackets ("127.0.0.1:5060" gives
// "127.0.0.1", "sip:[::1]:5060" gives "[::1]", "::1" gives "[::1]"); empty when it names no host
// ("", ":5060", an unclosed "[").
std::string realmHostForUrl(const std::string& realm);

// The X-Web value xWeb (not empty) as a base URL: "http://" put in front when it has no http or https
// scheme; when its host is 127.0.0.1 and the realm names a host, every "127.0.0.1" in it is replaced
// by the realm's host. The realm's port is the SIP port and never goes into the URL: the X-Web's own
// port stays.
std::string xWebBaseUrl(const std::string& xWeb, const std::string& realm);

} // namespace zavrel::engine
