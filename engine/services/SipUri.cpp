/*
 * Splits a URI once, in the constructor, by cutting pieces off in turn: angle brackets, scheme,
 * parameters, user, then host and port. Whatever does not fit ends the parsing early with the
 * object marked invalid, and the user, host and port getters then give nothing, even if some
 * fields were already filled.
 */
#include "engine/services/SipUri.h"

#include <algorithm>
#include <cctype>

namespace zavrel::engine {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool validHost(const std::string& host) {
    if (host.empty()) return false;
    if (host.front() == '[') return host.back() == ']';
    return std::all_of(host.begin(), host.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-' || c == '_'; });
}

} // namespace

SipUri::SipUri(const std::string& input, const std::string&) {
    std::string uri = input;
    // Name-addr form: the URI is between the angle brackets.
    if (const size_t lt = uri.find('<'); lt != std::string::npos) {
        const size_t gt = uri.find('>', lt);
        if (gt == std::string::npos) return;
        uri = uri.substr(lt + 1, gt - lt - 1);
    }
    const size_t colon = uri.find(':');
    if (colon == std::string::npos) return;
    mScheme = lower(uri.substr(0, colon));
    std::string rest = uri.substr(colon + 1);
    if (mScheme == "tel") {
        // A tel URI has only a number, so its host stays empty.
        mUser = rest.substr(0, rest.find(';'));
        mValid = !mUser.empty();
        return;
    }
    if (mScheme != "sip" && mScheme != "sips") return;
    // Parameters and headers go first, so that an "@" or ":" inside them is not taken for a
    // separator.
    rest = rest.substr(0, rest.find_first_of(";?"));
    std::string hostport = rest;
    if (const size_t at = rest.rfind('@'); at != std::string::npos) {
        mUser = rest.substr(0, at);
        if (const size_t pw = mUser.find(':'); pw != std::string::npos) mUser.resize(pw);
        hostport = rest.substr(at + 1);
    }
    const size_t close = hostport.find(']');
    // The search for the port starts at the closing bracket, past the colons of an IPv6 address:
    // "[::1]:5060" splits into "[::1]" and "5060".
    const size_t portColon = hostport.find(':', close == std::string::npos ? 0 : close);
    mHost = hostport.substr(0, portColon);
    if (portColon != std::string::npos) {
        const std::string port = hostport.substr(portColon + 1);
        // At most five digits reach stoi, so it cannot overflow; 65536 to 99999 are refused after
        // it.
        if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) return;
        mPort = std::stoi(port);
        if (mPort > 65535) return;
    }
    mValid = validHost(mHost);
}

std::optional<std::string> SipUri::getUserName() const {
    if (!mValid || mUser.empty()) return std::nullopt;
    return mUser;
}

std::optional<std::string> SipUri::getHost() const {
    if (!mValid || mHost.empty()) return std::nullopt;
    return mHost;
}

bool SipUri::isValid(const std::string& uri) {
    SipUri parsed(uri);
    // The host test turns away tel URIs, which parse as valid without one.
    return parsed.isValid() && !parsed.mScheme.empty() && !parsed.mHost.empty();
}

} // namespace zavrel::engine
