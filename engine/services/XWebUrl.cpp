/*
 * Turns the X-Web value into a base URL and, where it names the loopback address, puts the host of
 * the SIP realm in its place. The realm is first reduced to a bare host, so that neither its
 * scheme, user nor port reaches the URL.
 */
#include "engine/services/XWebUrl.h"

#include <cctype>

namespace zavrel::engine {

namespace {

// Only the text is lowered, so the prefix must be given in lower case.
bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text cannot loop; the searched text must not be empty.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

std::string realmHostForUrl(const std::string& realm) {
    std::string host = realm;
    if (startsWithNoCase(host, "sips:"))
        host.erase(0, 5);
    else if (startsWithNoCase(host, "sip:"))
        host.erase(0, 4);
    if (const size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        // A close at 1 is "[]", which names no host; a port after the bracket is dropped.
        return close == std::string::npos || close == 1 ? std::string() : host.substr(0, close + 1);
    }
    const size_t firstColon = host.find(':');
    if (firstColon == std::string::npos) return host;
    // Two colons or more: an IPv6 address without brackets, which carries no port.
    if (host.find(':', firstColon + 1) != std::string::npos) return "[" + host + "]";
    return host.substr(0, firstColon);
}

std::string xWebBaseUrl(const std::string& xWeb, const std::string& realm) {
    std::string base = xWeb;
    if (!startsWithNoCase(base, "http://") && !startsWithNoCase(base, "https://")) base = "http://" + base;
    const size_t hostStart = base.find("://") + 3;
    // Without a port, path or query the count is huge and substr takes the rest.
    const std::string host = base.substr(hostStart, base.find_first_of(":/?", hostStart) - hostStart);
    const std::string realmHost = realmHostForUrl(realm);
    // A realm that names no host leaves the address as it came.
    if (host == "127.0.0.1" && !realmHost.empty()) replaceAll(base, "127.0.0.1", realmHost);
    return base;
}

} // namespace zavrel::engine
