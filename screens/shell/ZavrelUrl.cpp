/*
 * Parses a zavrel: link into an account, a call or both, and compares server names. parseZavrelUrl
 * cuts the text from the outside in: scheme, fragment, authority, path and query, then user,
 * password, host and port. Parts are split first and percent-decoded afterwards, so an escaped
 * separator stays plain data. The first broken rule ends the parse with a reason and no result.
 * realmOf and sameServer then work on the server text, which keeps its port.
 */
#include "screens/shell/ZavrelUrl.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "platform/foundation/TextSplit.h"

namespace zavrel::screens {

namespace {

std::string lower(std::string s) {
    // The unsigned char matters: std::tolower is undefined for the negative values a plain char
    // can have.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

// Percent-decodes; none for a malformed escape or a decoded control character.
std::optional<std::string> decode(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%') {
            // Both hex digits must be present: "%41" passes and gives 4 * 16 + 1 = 65, "A", while
            // "%4" at the end is refused.
            if (i + 2 >= s.size()) return std::nullopt;
            const int hi = hexValue(s[i + 1]);
            const int lo = hexValue(s[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c = char(hi * 16 + lo);
            i += 2;
        }
        // Tested after decoding, so a control character is refused whether it came raw or as an
        // escape such as %0A.
        if (isControl(static_cast<unsigned char>(c))) return std::nullopt;
        out += c;
    }
    return out;
}

// A part of the link as the refusal quotes it: short, and without what a window cannot show.
std::string quoted(const std::string& s) {
    std::string out = s.substr(0, 24);
    for (char& c : out)
        if (isControl(static_cast<unsigned char>(c))) c = '?';
    return "\"" + out + (s.size() > 24 ? "...\"" : "\"");
}

bool allDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A host name (labels of letters, digits, "-" and "_"), a dotted IPv4 address, or a bracketed IPv6 one.
bool validHost(const std::string& host) {
    // Brackets with nothing between them fail the size test and are then refused by the label
    // check, where "[" is not an accepted character.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        return std::all_of(host.begin() + 1, host.end() - 1,
                           [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; });
    if (host.empty() || host.size() > 253) return false;
    const auto labels = foundation::splitText(host, '.');
    bool numeric = labels.size() == 4;
    for (const auto& label : labels) {
        if (label.empty() || label.size() > 63) return false;
        if (!std::all_of(label.begin(), label.end(),
                         [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; }))
            return false;
        // The order guards std::stoi: it is reached with one to three digits, so it can neither
        // throw nor overflow.
        numeric = numeric && allDigits(label) && label.size() <= 3 && std::stoi(label) <= 255;
    }
    // All-digit labels that are not an address (a fifth part, a 256) are no host either.
    return numeric || !std::all_of(labels.begin(), labels.end(), allDigits);
}

// Characters of a number or a SIP user name (with its host, when a URI is given).
bool validParty(const std::string& party) {
    // A "#" in a link must be written %23, since a raw one starts the fragment and is cut off
    // before this check. A "+" stays a plus, because decode does not turn it into a blank.
    static const std::string extra = "-._~+*#@:";
    return !party.empty() && std::all_of(party.begin(), party.end(), [](unsigned char c) {
        return std::isalnum(c) || extra.find(char(c)) != std::string::npos;
    });
}

bool validMeeting(const std::string& meeting) {
    return !meeting.empty() && std::all_of(meeting.begin(), meeting.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_';
    });
}

// "host[:port]" into its host and its port ("" without one); none when the port is not 1-65535.
struct HostPort {
    std::string host, port;
};
HostPort splitHostPort(const std::string& s) {
    const size_t close = s.rfind(']');
    const size_t colon = s.rfind(':');
    // A colon inside the brackets belongs to the address: "[::1]" has no port, while "[::1]:5060"
    // splits at the last colon.
    if (colon == std::string::npos || (close != std::string::npos && colon < close)) return {s, ""};
    return {s.substr(0, colon), s.substr(colon + 1)};
}

} // namespace

bool isZavrelScheme(const std::string& url) {
    const size_t colon = url.find(':');
    return colon != std::string::npos && lower(url.substr(0, colon)) == "zavrel";
}

std::optional<ZavrelUrl> parseZavrelUrl(const std::string& url, std::string* error) {
    // Writes the reason if the caller wants one. On success the caller's error text is left
    // untouched.
    auto fail = [error](const std::string& why) -> std::optional<ZavrelUrl> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (!isZavrelScheme(url)) return fail("not a zavrel: link");
    std::string rest = url.substr(url.find(':') + 1);
    if (rest.rfind("//", 0) != 0) return fail("the link has no \"//\" after \"zavrel:\"");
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
    const size_t at = authority.find('@');
    if (at != std::string::npos) {
        if (authority.find('@', at + 1) != std::string::npos)
            return fail("the account part has more than one \"@\" (an \"@\" of the user is written %40)");
        const std::string info = authority.substr(0, at);
        hostPart = authority.substr(at + 1);
        // The first colon ends the user, so further colons belong to the password; one in the user
        // must be written %3A. Without a colon the password is empty.
        const size_t colon = info.find(':');
        const auto user = decode(info.substr(0, colon));
        const auto password = decode(colon == std::string::npos ? std::string() : info.substr(colon + 1));
        if (!user || !password) return fail("the user or the password is malformed");
        if (user->empty()) return fail("the link gives no user");
        if (std::any_of(user->begin(), user->end(), [](unsigned char c) { return std::isspace(c); }))
            return fail("the user has a blank in it");
        out.user = *user;
        out.password = *password;
    }
    if (!hostPart.empty()) {
        const HostPort hp = splitHostPort(hostPart);
        if (!validHost(hp.host))
            return fail("the server " + quoted(hp.host) + " is not a host name or address");
        // splitHostPort gives an empty port both for "host" and for "host:", so the trailing colon
        // has to be looked for in the text itself.
        if (hostPart.back() == ':') return fail("the server's port is empty");
        // The length limit comes before std::stoi, which keeps the number within an int however
        // many digits the link has.
        if (!hp.port.empty() && (!allDigits(hp.port) || hp.port.size() > 5 || std::stoi(hp.port) < 1 ||
                                 std::stoi(hp.port) > 65535))
            return fail("the port " + quoted(hp.port) + " is outside 1-65535");
        out.realm = hostPart;
    }
    // User and server come together or not at all. A link with neither may still be a plain call,
    // which the last check decides.
    if (out.user.empty() != out.realm.empty())
        return fail(out.user.empty() ? "the link names a server but no user"
                                     : "the link names a user but no server");
    // The path is matched without regard to case. Another path is ignored along with its query, so
    // the link must then name an account.
    if (lower(path) == "/call") {
        bool sawId = false, sawMeeting = false;
        for (const std::string& pair :
             query.empty() ? std::vector<std::string>{} : foundation::splitText(query, '&')) {
            // A part without "=" is all key with an empty value, so a bare "id" is refused as
            // naming no party.
            const size_t eq = pair.find('=');
            const std::string key = pair.substr(0, eq);
            const auto value = decode(eq == std::string::npos ? std::string() : pair.substr(eq + 1));
            // A second "id" fails this test and falls through to the refusal at the end, as an
            // unknown key does.
            if (key == "id" && !sawId) {
                sawId = true;
                if (!value)
                    return fail("the party to call is malformed (a bad escape or a control character)");
                if (value->empty()) return fail("the call names no party (id=)");
                if (!validParty(*value))
                    return fail("the party to call has a character no number or user name has");
                out.party = *value;
            } else if (key == "m" && !sawMeeting) {
                sawMeeting = true;
                if (!value || !validMeeting(*value)) return fail("the meeting of the call is malformed");
                out.meeting = *value;
            } else {
                return fail("the call has an unknown or repeated part " + quoted(key));
            }
        }
        if (!sawId) return fail("the call names no party (id=)");
        // The query as it stood in the link, with its escapes still in place, unlike party and
        // meeting.
        out.callTarget = query;
    }
    if (out.user.empty() && out.party.empty()) return fail("the link names neither an account nor a call");
    return out;
}

std::string realmOf(const ZavrelUrl& url, const std::string& defaultRealm) {
    // "default" in any case stands for the caller's own realm; an empty realm, as in a link with
    // just a call, is returned as it is.
    return lower(url.realm) == "default" ? defaultRealm : url.realm;
}

// Compares host and port without regard to case, a missing port counting as 5060, the standard SIP
// port. So "Example.org" equals "example.org:5060" but not "example.org:5061".
bool sameServer(const std::string& a, const std::string& b) {
    auto normal = [](const std::string& s) {
        const HostPort hp = splitHostPort(lower(s));
        constexpr long sipPort = 5060;
        // A port that is not one to five digits becomes -1, which no readable port equals; the
        // length limit also keeps std::stol in range.
        return std::make_pair(hp.host, allDigits(hp.port) && hp.port.size() <= 5 ? std::stol(hp.port)
                                       : hp.port.empty()                         ? sipPort
                                                                                 : -1L);
    };
    return normal(a) == normal(b);
}

} // namespace zavrel::screens
