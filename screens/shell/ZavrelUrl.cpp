#include "screens/shell/ZavrelUrl.h"

#include <algorithm>
#include <cctype>

namespace zavrel::screens {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decodes; none for a malformed escape or a decoded control character.
std::optional<std::string> decode(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%') {
            if (i + 2 >= s.size()) return std::nullopt;
            const int hi = hexValue(s[i + 1]);
            const int lo = hexValue(s[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c = char(hi * 16 + lo);
            i += 2;
        }
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
        out += c;
    }
    return out;
}

bool validRealm(const std::string& realm) {
    if (realm.empty()) return false;
    return std::all_of(realm.begin(), realm.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']' || c == '_';
    });
}

} // namespace

bool isZavrelScheme(const std::string& url) {
    const size_t colon = url.find(':');
    return colon != std::string::npos && lower(url.substr(0, colon)) == "zavrel";
}

std::optional<ZavrelUrl> parseZavrelUrl(const std::string& url, std::string* error) {
    auto fail = [error](const char* why) -> std::optional<ZavrelUrl> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (!isZavrelScheme(url)) return fail("not a zavrel: URL");
    std::string rest = url.substr(url.find(':') + 1);
    if (rest.rfind("//", 0) != 0) return fail("the URL has no host part");
    rest.erase(0, 2);
    // Fragment first: nothing after "#" counts.
    if (const size_t hash = rest.find('#'); hash != std::string::npos) rest.erase(hash);
    const size_t authorityEnd = rest.find_first_of("/?");
    const std::string authority = rest.substr(0, authorityEnd);
    const std::string tail = authorityEnd == std::string::npos ? std::string() : rest.substr(authorityEnd);
    const size_t queryAt = tail.find('?');
    const std::string path = tail.substr(0, queryAt);
    const std::string query = queryAt == std::string::npos ? std::string() : tail.substr(queryAt + 1);

    ZavrelUrl out;
    std::string hostPart = authority;
    if (const size_t at = authority.rfind('@'); at != std::string::npos) {
        const std::string info = authority.substr(0, at);
        hostPart = authority.substr(at + 1);
        const size_t colon = info.find(':');
        auto user = decode(info.substr(0, colon));
        auto password = decode(colon == std::string::npos ? std::string() : info.substr(colon + 1));
        if (!user || !password) return fail("the user or the password is malformed");
        out.user = *user;
        out.password = *password;
    }
    if (!hostPart.empty()) {
        auto host = decode(hostPart);
        if (!host || !validRealm(*host)) return fail("the host is malformed");
        out.realm = *host;
    }
    if (lower(path) == "/call") {
        if (query.find_first_of(std::string("\0\r\n", 3)) != std::string::npos)
            return fail("the call target is malformed");
        out.callTarget = query;
    }
    return out;
}

std::string realmOf(const ZavrelUrl& url, const std::string& defaultRealm) {
    return lower(url.realm) == "default" ? defaultRealm : url.realm;
}

std::string partyOfCallTarget(const std::string& callTarget) {
    size_t begin = 0;
    while (begin <= callTarget.size()) {
        const size_t end = callTarget.find('&', begin);
        const std::string pair =
            callTarget.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (pair.rfind("id=", 0) == 0) return decode(pair.substr(3)).value_or("");
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    return {};
}

} // namespace zavrel::screens
