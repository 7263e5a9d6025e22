/*
 * Parses, copies, compares and writes SIP, SIPS and TEL URIs, along with the parameter lists they
 * carry. Parsing runs from tsip_uri_parse() through tsip_uri_parse_quiet(), which splits off a
 * display name and angle brackets, to parse_bare(), which checks the characters and picks a parser
 * by scheme. A scheme it does not know is kept as opaque text. Escapes stay as they came in the
 * stored fields, so tsip_uri_serialize() can write them back unchanged, and tsip_uri_equals()
 * unescapes user names just for the comparison.
 */
#include "kit/sip/tsip_uri.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/net/tnet_utils.h"
#include "kit/sip/tsip_object_p.h"
#include "kit/sip/tsip_text_p.h"

const tsk_object_def_t* tsip_uri_def_t = &tsip_object_def<tsip_uri_t>::def;

// Names match in any case and the first match wins. Null means absent, while a parameter without a
// value gives a pointer to an empty string. The pointer leads into the list, so it must not be
// kept across a change to it.
const std::string* tsip_params_get(const tsip_params_t& params, std::string_view name) {
    for (const auto& p : params)
        if (tsip_iequals(p.name, name)) return &p.value;
    return nullptr;
}

bool tsip_params_have(const tsip_params_t& params, std::string_view name) {
    return tsip_params_get(params, name) != nullptr;
}

// A null value makes a bare flag such as ";lr", while an empty string gives "name=". An existing
// entry is changed in place, keeping its position, the spelling of its name and its quoted
// setting.
void tsip_params_set(tsip_params_t* params, std::string_view name, const char* value) {
    for (auto& p : *params) {
        if (tsip_iequals(p.name, name)) {
            p.value = value ? value : "";
            p.has_value = value != nullptr;
            return;
        }
    }
    params->push_back({std::string(name), value ? value : "", value != nullptr});
}

void tsip_params_remove(tsip_params_t* params, std::string_view name) {
    for (auto it = params->begin(); it != params->end(); ++it) {
        if (tsip_iequals(it->name, name)) {
            // Erasing makes the iterator invalid, so the function returns at once. Only the first
            // entry of that name is removed.
            params->erase(it);
            return;
        }
    }
}

void tsip_params_serialize(const tsip_params_t& params, char separator, std::string* out, bool leading) {
    for (const auto& p : params) {
        // Comparing addresses recognizes the first element: without leading, two entries give
        // "a=1;b=2", with it ";a=1;b=2".
        if (leading || &p != &params.front()) out->push_back(separator);
        out->append(p.name);
        if (p.has_value) {
            out->push_back('=');
            if (p.quoted)
                tsip_append_quoted(p.value, out);
            else
                out->append(p.value);
        }
    }
}

// Decodes in a single pass: "%41" becomes 4 * 16 + 1 = 65, the letter A, while "%2541" becomes
// "%41" and is not decoded again. A '%' without two hex digits after it is copied as it stands.
std::string tsip_uri_unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isxdigit((unsigned char)text[i + 1]) &&
            isxdigit((unsigned char)text[i + 2])) {
            out.push_back((char)(tsip_hex_value(text[i + 1]) * 16 + tsip_hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

tsip_uri_t* tsip_uri_create(tsip_uri_type_t type) {
    tsip_uri_t* uri = tsip_object_new<tsip_uri_t>();
    if (uri) {
        uri->type = type;
        // Any type other than uri_sips and uri_tel gets the scheme "sip".
        uri->scheme = type == uri_sips ? "sips" : type == uri_tel ? "tel" : "sip";
    }
    return uri;
}

namespace {

// Characters that may stand in a user part or a parameter without escaping, plus '%' for escapes.
// `text` marks what may stand anywhere in a URI's text: printable ASCII but blank, '<', '>' and '"'.
// `scheme` marks what may follow the first letter of a scheme.
struct char_tables_t {
    bool uric[256] = {}, host[256] = {}, text[256] = {}, scheme[256] = {};
    char_tables_t() {
        // Starts at 1 because strchr() also finds the terminating zero of its string, which would
        // mark the zero byte as allowed in uric and host.
        for (int c = 1; c < 256; ++c) {
            uric[c] = isalnum(c) || strchr("-_.!~*'()&=+$,;?/%:", c);
            host[c] = isalnum(c) || strchr("-._", c);
            text[c] = c > 0x20 && c < 0x7f && c != '<' && c != '>' && c != '"';
            scheme[c] = isalnum(c) || c == '+' || c == '-' || c == '.';
        }
    }
};
// Filled once when the program starts and only read after that, so threads can share it without a
// lock.
const char_tables_t kChars;

// The cast matters: where char is signed, a byte above 0x7f would give a negative index.
bool is_uric(char c) {
    return kChars.uric[(unsigned char)c];
}

// Digits and three dots, each part up to 255: cheaper than asking the resolver library.
bool looks_ipv4(std::string_view s) {
    int parts = 0, value = -1;
    for (char c : s) {
        if (c == '.') {
            if (value < 0) return false;
            ++parts;
            value = -1;
        } else if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
            if (value > 255) return false;
        } else {
            return false;
        }
    }
    return parts == 3 && value >= 0;
}

bool valid_escapes(std::string_view s) {
    // Most of the work is saved when there is no '%' at all. Otherwise each one needs two hex
    // digits: in "a%4" the '%' is at index 1 and 1 + 2 reaches the size 3, so it is refused.
    if (!memchr(s.data(), '%', s.size())) return true;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            if (i + 2 >= s.size()) return false;
            if (!isxdigit((unsigned char)s[i + 1]) || !isxdigit((unsigned char)s[i + 2])) return false;
            i += 2;
        }
    }
    return true;
}

bool parse_params(std::string_view text, tsip_params_t* params) {
    // text starts after the first ';'
    while (!text.empty()) {
        size_t end = text.find(';');
        std::string_view item = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Empty items are tolerated: "transport=tcp;;lr" gives transport with the value "tcp" and
        // lr without one.
        if (item.empty()) continue;
        size_t eq = item.find('=');
        std::string_view name = item.substr(0, eq);
        if (name.empty()) return false;
        // Besides token characters, a name may contain the brackets, colon and slash that are
        // allowed unescaped in URI parameters.
        for (char c : name)
            if (!tsip_is_token_char(c) && c != '[' && c != ']' && c != ':' && c != '/') return false;
        tsip_param_t p;
        p.name.assign(name);
        // has_value separates "a=" from "a"; both have an empty value, but they are written back
        // differently.
        if (eq != std::string_view::npos) {
            p.value.assign(item.substr(eq + 1));
            p.has_value = true;
            for (char c : p.value)
                if ((unsigned char)c <= 0x20 || c == '"' || c == '<' || c == '>') return false;
        }
        params->push_back(std::move(p));
    }
    return true;
}

// Fills host, host_type and port from "host", "host:port" or "[ipv6]:port". An IPv6 address needs
// its brackets, because otherwise its first colon would be taken for the start of the port.
bool parse_host_port(std::string_view hp, tsip_uri_t* uri) {
    if (hp.empty()) return false;
    std::string_view port;
    if (hp.front() == '[') {
        size_t close = hp.find(']');
        // A closing bracket at index 1 means "[]", with no address inside.
        if (close == std::string_view::npos || close < 2) return false;
        uri->host.assign(hp.substr(1, close - 1));
        if (!tnet_is_ipv6(uri->host.c_str())) return false;
        uri->host_type = host_ipv6;
        std::string_view rest = hp.substr(close + 1);
        // After the bracket there may be nothing, or a colon with a port; anything else is
        // refused.
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            port = rest.substr(1);
            if (port.empty()) return false;
        }
    } else {
        size_t colon = hp.find(':');
        std::string_view host = hp.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = hp.substr(colon + 1);
            if (port.empty()) return false;
        }
        if (host.empty()) return false;
        for (char c : host)
            if (!kChars.host[(unsigned char)c]) return false;
        uri->host.assign(host);
        uri->host_type = looks_ipv4(uri->host) ? host_ipv4 : host_hostname;
    }
    if (!port.empty()) {
        // Five digits at most keep the sum within an int, 99999 being the largest, before the
        // range check. A port of 0 is accepted but is stored like a missing one.
        if (port.size() > 5) return false;
        int value = 0;
        for (char c : port) {
            if (!isdigit((unsigned char)c)) return false;
            value = value * 10 + (c - '0');
        }
        if (value > 65535) return false;
        uri->port = value;
    }
    return true;
}

// For "bob;x=1@host:5070;transport=tcp?Subject=hi" the headers are "Subject=hi" and the user is
// "bob;x=1". parse_host_port() then gets "host:5070" and parse_params() gets "transport=tcp".
bool parse_sip(std::string_view rest, tsip_uri_t* uri) {
    // userinfo: up to the last '@' (a user part may hold '?', ';' and '/', never '@'); the headers start at
    // the first '?' after it.
    size_t at = rest.rfind('@');
    size_t q = rest.find('?', at == std::string_view::npos ? 0 : at + 1);
    if (q != std::string_view::npos) {
        uri->headers.assign(rest.substr(q + 1));
        // The '?' was searched for after the '@', so cutting here leaves the index at valid.
        rest = rest.substr(0, q);
    }
    size_t semi_from = 0;
    if (at != std::string_view::npos) {
        std::string_view userinfo = rest.substr(0, at);
        // The first colon ends the user; later ones belong to the password. Without a colon,
        // substr() takes the whole userinfo as user.
        size_t colon = userinfo.find(':');
        std::string_view user = userinfo.substr(0, colon);
        if (user.empty()) return false;
        for (char c : user)
            if (!is_uric(c) || c == ':') return false;
        // is_uric() lets '%' through on its own, so the digits behind it need this separate check.
        // The user name is stored still escaped.
        if (!valid_escapes(user)) return false;
        uri->user_name.assign(user);
        if (colon != std::string_view::npos) {
            uri->password.assign(userinfo.substr(colon + 1));
            for (char c : uri->password)
                if (!is_uric(c)) return false;
        }
        semi_from = at + 1;
    }
    std::string_view hostpart = rest.substr(semi_from);
    // Looked for only behind the '@', so a ';' in the user part does not start the parameters.
    size_t semi = hostpart.find(';');
    if (!parse_host_port(hostpart.substr(0, semi), uri)) return false;
    if (semi != std::string_view::npos && !parse_params(hostpart.substr(semi + 1), &uri->params))
        return false;
    return true;
}

bool parse_tel(std::string_view rest, tsip_uri_t* uri) {
    size_t semi = rest.find(';');
    std::string_view number = rest.substr(0, semi);
    if (number.empty()) return false;
    for (char c : number)
        if (!isxdigit((unsigned char)c) && !strchr("+-.()*#pPwW", c)) return false;
    // The number goes into both fields: tsip_uri_serialize() writes host, and code that reads
    // user_name finds the number there too. Separators such as '-' are kept.
    uri->host.assign(number);
    uri->user_name.assign(number);
    if (semi != std::string_view::npos && !parse_params(rest.substr(semi + 1), &uri->params)) return false;
    return true;
}

// Bare URI.
bool parse_bare(std::string_view text, tsip_uri_t* uri) {
    // The first colon ends the scheme. Plain "host:5060" is therefore read as scheme "host" with
    // the opaque text "5060", so a caller that needs a SIP address has to check the type.
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string_view scheme = text.substr(0, colon);
    if (!isalpha((unsigned char)scheme[0])) return false;
    for (char c : scheme)
        if (!kChars.scheme[(unsigned char)c]) return false;
    // Checked over the whole text before the scheme is looked at, so blanks, control characters
    // and angle brackets are ruled out for opaque URIs as well.
    for (char c : text)
        if (!kChars.text[(unsigned char)c]) return false;
    // Stored in the case it was written in, although the comparisons below ignore case.
    uri->scheme.assign(scheme);
    std::string_view rest = text.substr(colon + 1);
    if (tsip_iequals(scheme, "sip")) {
        uri->type = uri_sip;
        return parse_sip(rest, uri);
    }
    if (tsip_iequals(scheme, "sips")) {
        uri->type = uri_sips;
        return parse_sip(rest, uri);
    }
    if (tsip_iequals(scheme, "tel")) {
        uri->type = uri_tel;
        return parse_tel(rest, uri);
    }
    uri->type = uri_unknown;
    uri->opaque.assign(rest);
    return !rest.empty();
}

} // namespace

// Returns a new object, or null if the text is not a URI, without logging. The parsers fill the
// object as they go, so on failure it is freed as a whole rather than returned half set.
tsip_uri_t* tsip_uri_parse_quiet(std::string_view text) {
    tsip_uri_t* uri = tsip_object_new<tsip_uri_t>();
    if (!uri) return nullptr;
    std::string_view t = tsip_trim(text);
    bool ok;
    size_t lt = t.find('<');
    if (lt != std::string_view::npos) {
        // name-addr: [display-name] <uri>
        size_t gt = t.rfind('>');
        // Nothing may follow the '>': "<sip:bob@host>;tag=1" is refused, since parameters after
        // the bracket belong to the header and not to the URI.
        if (gt == std::string_view::npos || gt < lt || gt + 1 != t.size()) {
            ok = false;
        } else {
            std::string display;
            ok = tsip_parse_display_name(t.substr(0, lt), &display);
            uri->display_name = std::move(display);
            ok = ok && parse_bare(t.substr(lt + 1, gt - lt - 1), uri);
        }
    } else {
        ok = parse_bare(t, uri);
    }
    if (!ok) TSK_OBJECT_SAFE_FREE(uri);
    return uri;
}

tsip_uri_t* tsip_uri_parse(const char* data, tsk_size_t size) {
    if (!data || !size) return nullptr;
    tsip_uri_t* uri = tsip_uri_parse_quiet(std::string_view(data, size));
    // The text need not end in a zero byte, so its length is passed to the format, limited to 200
    // characters.
    if (!uri) TSK_DEBUG_INFO("Not a URI: \"%.*s\"", (int)std::min<tsk_size_t>(size, 200), data);
    return uri;
}

// Copies field by field, so a field added to tsip_uri_t has to be added here too, or clones will
// lack it.
tsip_uri_t* tsip_uri_clone(const tsip_uri_t* uri) {
    if (!uri) return nullptr;
    tsip_uri_t* copy = tsip_object_new<tsip_uri_t>();
    if (!copy) return nullptr;
    copy->type = uri->type;
    copy->scheme = uri->scheme;
    copy->user_name = uri->user_name;
    copy->password = uri->password;
    copy->host = uri->host;
    copy->host_type = uri->host_type;
    copy->port = uri->port;
    copy->display_name = uri->display_name;
    copy->params = uri->params;
    copy->headers = uri->headers;
    copy->opaque = uri->opaque;
    return copy;
}

// Appends to out without clearing it, so a caller can build a header line around the URI. With
// quote the result is in name-addr form, with the display name, if there is one, before the angle
// brackets.
int tsip_uri_serialize(const tsip_uri_t* uri, bool with_params, bool quote, std::string* out) {
    if (!uri || !out) return -1;
    if (quote) {
        if (!uri->display_name.empty()) {
            tsip_append_quoted(uri->display_name, out);
            out->push_back(' ');
        }
        out->push_back('<');
    }
    out->append(uri->scheme);
    out->push_back(':');
    // Opaque text is written whole, even when with_params is false, because it was never split
    // into parts.
    if (uri->type == uri_unknown) {
        out->append(uri->opaque);
    } else if (uri->type == uri_tel) {
        out->append(uri->host);
        if (with_params) tsip_params_serialize(uri->params, ';', out);
    } else {
        if (!uri->user_name.empty()) {
            out->append(uri->user_name);
            if (!uri->password.empty()) {
                out->push_back(':');
                out->append(uri->password);
            }
            out->push_back('@');
        }
        // The brackets were removed in parsing and have to return, or the address could not be
        // told from a port.
        if (uri->host_type == host_ipv6) {
            out->push_back('[');
            out->append(uri->host);
            out->push_back(']');
        } else {
            out->append(uri->host);
        }
        if (uri->port) {
            out->push_back(':');
            out->append(std::to_string(uri->port));
        }
        // The headers after '?' depend on with_params as well, not just the parameters.
        if (with_params) {
            tsip_params_serialize(uri->params, ';', out);
            if (!uri->headers.empty()) {
                out->push_back('?');
                out->append(uri->headers);
            }
        }
    }
    if (quote) out->push_back('>');
    return 0;
}

// Returns a heap copy that the caller has to free, or null when uri is null.
char* tsip_uri_tostring(const tsip_uri_t* uri, bool with_params, bool quote) {
    std::string text;
    if (tsip_uri_serialize(uri, with_params, quote, &text) != 0) return nullptr;
    return tsk_strdup(text.c_str());
}

// A null on either side compares as different, even two nulls. Ports must match as stored:
// "sip:bob@host" has 0 and "sip:bob@host:5060" has 5060, so they differ.
bool tsip_uri_equals(const tsip_uri_t* a, const tsip_uri_t* b) {
    if (!a || !b) return false;
    if (a->type != b->type) return false;
    // Opaque text is compared exactly, since the case rules of an unknown scheme are not known
    // here.
    if (a->type == uri_unknown) return tsip_iequals(a->scheme, b->scheme) && a->opaque == b->opaque;
    // Escaped and plain spellings of a user count as the same, so "%62ob" equals "bob", while case
    // still matters.
    if (tsip_uri_unescape(a->user_name) != tsip_uri_unescape(b->user_name)) return false;
    if (a->password != b->password) return false;
    if (!tsip_iequals(a->host, b->host) || a->port != b->port) return false;
    // Each of these has to be present on both sides or on neither, with values that match in any
    // case. Parameters outside the list play no part.
    for (const char* name : {"transport", "user", "method", "maddr", "ttl"}) {
        const std::string* va = tsip_params_get(a->params, name);
        const std::string* vb = tsip_params_get(b->params, name);
        if ((va == nullptr) != (vb == nullptr)) return false;
        if (va && !tsip_iequals(*va, *vb)) return false;
    }
    return true;
}
