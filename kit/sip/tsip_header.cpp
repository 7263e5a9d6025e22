/*
 * Turns SIP headers from text into typed objects and back. Parsing looks the name up in an index,
 * cuts comma lists of certain types into separate headers, and picks a parser by the kind of the
 * type. Each new object carries the function that writes its value, so serializing needs no second
 * choice by type. Parsers and create functions both go through one factory that sets type and
 * writer together. The name table serves both directions and must stay in the order of the type
 * enum.
 */
#include "kit/sip/tsip_header.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "kit/base/tsk_string.h"
#include "kit/sip/headers/tsip_header_X_Web.h"
#include "kit/sip/tsip_text_p.h"

namespace {

// The full name is what gets written out; compact is the one-letter form, in lower case, or 0
// where there is none.
struct header_name_t {
    const char* name;
    char compact;
};

// Indexed by tsip_header_type_t.
const header_name_t kNames[] = {
    {"Accept", 0},
    {"Accept-Contact", 'a'},
    {"Accept-Encoding", 0},
    {"Accept-Language", 0},
    {"Accept-Resource-Priority", 0},
    {"Alert-Info", 0},
    {"Allow", 0},
    {"Allow-Events", 'u'},
    {"Authentication-Info", 0},
    {"Authorization", 0},
    {"Call-ID", 'i'},
    {"Call-Info", 0},
    {"Contact", 'm'},
    {"Content-Disposition", 0},
    {"Content-Encoding", 'e'},
    {"Content-Language", 0},
    {"Content-Length", 'l'},
    {"Content-Type", 'c'},
    {"CSeq", 0},
    {"Date", 0},
    {"Error-Info", 0},
    {"Event", 'o'},
    {"Expires", 0},
    {"From", 'f'},
    {"Geolocation", 0},
    {"History-Info", 0},
    {"Identity", 'y'},
    {"Identity-Info", 'n'},
    {"In-Reply-To", 0},
    {"Join", 0},
    {"Max-Forwards", 0},
    {"MIME-Version", 0},
    {"Min-Expires", 0},
    {"Min-SE", 0},
    {"Organization", 0},
    {"Path", 0},
    {"Priority", 0},
    {"Privacy", 0},
    {"Proxy-Authenticate", 0},
    {"Proxy-Authorization", 0},
    {"Proxy-Require", 0},
    {"RAck", 0},
    {"Reason", 0},
    {"Record-Route", 0},
    {"Refer-Sub", 0},
    {"Refer-To", 'r'},
    {"Referred-By", 'b'},
    {"Reject-Contact", 'j'},
    {"Replaces", 0},
    {"Reply-To", 0},
    {"Request-Disposition", 'd'},
    {"Require", 0},
    {"Resource-Priority", 0},
    {"Retry-After", 0},
    {"Route", 0},
    {"RSeq", 0},
    {"Security-Client", 0},
    {"Security-Server", 0},
    {"Security-Verify", 0},
    {"Server", 0},
    {"Service-Route", 0},
    {"Session-Expires", 'x'},
    {"SIP-ETag", 0},
    {"SIP-If-Match", 0},
    {"Subject", 's'},
    {"Subscription-State", 0},
    {"Supported", 'k'},
    {"Target-Dialog", 0},
    {"Timestamp", 0},
    {"To", 't'},
    {"Unsupported", 0},
    {"User-Agent", 0},
    {"Via", 'v'},
    {"Warning", 0},
    {"WWW-Authenticate", 0},
    {"P-Access-Network-Info", 0},
    {"P-Answer-State", 0},
    {"P-Asserted-Identity", 0},
    {"P-Associated-URI", 0},
    {"P-Called-Party-ID", 0},
    {"P-Charging-Function-Addresses", 0},
    {"P-Charging-Vector", 0},
    {"P-DCS-Billing-Info", 0},
    {"P-DCS-LAES", 0},
    {"P-DCS-OSPS", 0},
    {"P-DCS-Redirect", 0},
    {"P-DCS-Trace-Party-ID", 0},
    {"P-Early-Media", 0},
    {"P-Media-Authorization", 0},
    {"P-Preferred-Identity", 0},
    {"P-Profile-Key", 0},
    {"P-User-Database", 0},
    {"P-Visited-Network-ID", 0},
    {"X-Web", 0},
};
// Catches a missing or surplus entry, but not two entries in the wrong order: kNames is indexed by
// the enum value, so a swap would still build and give headers each other's names.
static_assert(sizeof(kNames) / sizeof(kNames[0]) == TSIP_HEADER_TYPE_LAST_NAMED + 1, "one name per type");
// A type inserted in the middle shifts these numbers and stops the build here.
static_assert(tsip_htype_P_Visited_Network_ID == 92 && tsip_htype_X_Web == 93, "fixed type numbers");

// Each kind stands for one parser and one writer, paired in parse_one. Value and ValueParams share
// a struct and a writer; they differ in that ValueParams cuts the parameters off at the first free
// ';', while Value keeps the whole text, any ';' included.
enum class kind_t { Via, NameAddr, CSeq, Int, Value, ValueParams, Tokens, Auth, XWeb, Dummy };

// A type not listed here falls to Value and is kept as trimmed text, so a new type needs a case
// only when its value must be taken apart.
kind_t kind_of(tsip_header_type_t type) {
    switch (type) {
    case tsip_htype_Via:
        return kind_t::Via;
    case tsip_htype_From:
    case tsip_htype_To:
    case tsip_htype_Contact:
    case tsip_htype_Route:
    case tsip_htype_Record_Route:
    case tsip_htype_Path:
    case tsip_htype_Service_Route:
    case tsip_htype_P_Asserted_Identity:
    case tsip_htype_P_Preferred_Identity:
    case tsip_htype_P_Associated_URI:
    case tsip_htype_P_Called_Party_ID:
    case tsip_htype_Refer_To:
    case tsip_htype_Referred_By:
    case tsip_htype_Reply_To:
        return kind_t::NameAddr;
    case tsip_htype_CSeq:
        return kind_t::CSeq;
    case tsip_htype_Content_Length:
    case tsip_htype_Expires:
    case tsip_htype_Min_Expires:
    case tsip_htype_Max_Forwards:
    case tsip_htype_Retry_After:
    case tsip_htype_RSeq:
    case tsip_htype_Min_SE:
    case tsip_htype_Session_Expires:
        return kind_t::Int;
    case tsip_htype_Content_Type:
    case tsip_htype_Event:
    case tsip_htype_Subscription_State:
    case tsip_htype_Content_Disposition:
    case tsip_htype_Reason:
    case tsip_htype_Refer_Sub:
        return kind_t::ValueParams;
    case tsip_htype_Allow:
    case tsip_htype_Allow_Events:
    case tsip_htype_Supported:
    case tsip_htype_Require:
    case tsip_htype_Proxy_Require:
    case tsip_htype_Unsupported:
    case tsip_htype_Accept:
    case tsip_htype_Accept_Encoding:
    case tsip_htype_Accept_Language:
    case tsip_htype_Content_Encoding:
    case tsip_htype_Content_Language:
    case tsip_htype_Privacy:
        return kind_t::Tokens;
    case tsip_htype_WWW_Authenticate:
    case tsip_htype_Proxy_Authenticate:
    case tsip_htype_Authorization:
    case tsip_htype_Proxy_Authorization:
    case tsip_htype_Authentication_Info:
        return kind_t::Auth;
    case tsip_htype_X_Web:
        return kind_t::XWeb;
    case tsip_htype_Dummy:
        return kind_t::Dummy;
    default:
        return kind_t::Value;
    }
}

// Headers whose comma-separated values are separate headers.
bool splits_on_commas(tsip_header_type_t type) {
    // Only types whose parser handles a single entry belong here. Lists such as Allow stay out,
    // since parse_tokens collects all their items in one header.
    switch (type) {
    case tsip_htype_Via:
    case tsip_htype_Contact:
    case tsip_htype_Route:
    case tsip_htype_Record_Route:
    case tsip_htype_Path:
    case tsip_htype_Service_Route:
    case tsip_htype_P_Asserted_Identity:
    case tsip_htype_P_Preferred_Identity:
    case tsip_htype_P_Associated_URI:
        return true;
    default:
        return false;
    }
}

// An empty string is not a token, so callers need no separate check for a missing scheme, method
// or name.
bool is_token(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!tsip_is_token_char(c)) return false;
    return true;
}

// What a byte does in a parameter's name or unquoted value: part of it, where it ends, or a syntax error.
enum param_byte_t : unsigned char { param_part, param_end, param_bad };
// Name and value need separate tables because '=' ends a name but is an ordinary byte in a value:
// "a=b=c" gives the name a and the value "b=c". Both are filled at compile time.
struct param_tables_t {
    param_byte_t name[256]{}, value[256]{};
    constexpr param_tables_t() {
        for (int c = 0; c < 256; ++c) {
            const bool end = c == ';' || c == ' ' || c == '\t';
            name[c] = end || c == '=' ? param_end : tsip_token_table.ok[c] ? param_part : param_bad;
            // Blank and tab are below 0x21 too, so they have to be tested as ends first, or they
            // would count as errors.
            value[c] = end                                                        ? param_end
                       : c < 0x21 || c == '"' || c == '<' || c == '>' || c == ',' ? param_bad
                                                                                  : param_part;
        }
    }
};
constexpr param_tables_t kParamBytes{};

// ";a=1;b;c=\"x\"" -> params. text starts at the first ';' or is empty.
bool parse_header_params(std::string_view text, tsip_params_t* params) {
    size_t i = 0;
    // Room for a handful of parameters up front, so that growing the vector does not move them one
    // by one.
    if (params->capacity() < 4) params->reserve(4);
    while (i < text.size()) {
        // The previous round stops at the next ';' or at a stray byte, and this check refuses the
        // latter: in ";a=1 b" the blank after 1 is skipped and b is found where a ';' must be.
        if (text[i] != ';') return false;
        ++i;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        size_t name_start = i;
        while (i < text.size() && kParamBytes.name[(unsigned char)text[i]] == param_part)
            ++i;
        // An empty name is an error, so both ";;" and a ';' at the very end fail.
        if (i == name_start || (i < text.size() && kParamBytes.name[(unsigned char)text[i]] == param_bad))
            return false;
        std::string_view name = text.substr(name_start, i - name_start);
        // The entry is added before its value is read, so a failure leaves a partial list behind;
        // make() then drops the whole header. The reference p holds because nothing else is added
        // during this round.
        tsip_param_t& p = params->emplace_back();
        p.name.assign(name);
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        if (i < text.size() && text[i] == '=') {
            ++i;
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
                ++i;
            // Set before the value is looked at, so ";a=" has an empty value and stays distinct
            // from ";a", which has none.
            p.has_value = true;
            if (i < text.size() && text[i] == '"') {
                size_t end = 0;
                if (!tsip_parse_quoted(text.substr(i), &end, &p.value)) return false;
                p.quoted = true;
                // end counts from the opening quote, not from the start of text, so it is added to
                // i.
                i += end;
            } else {
                size_t start = i;
                while (i < text.size() && kParamBytes.value[(unsigned char)text[i]] == param_part)
                    ++i;
                if (i < text.size() && kParamBytes.value[(unsigned char)text[i]] == param_bad) return false;
                p.value.assign(text.substr(start, i - start));
            }
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
                ++i;
        }
    }
    return true;
}

// Position of the first ';' outside quotes and angle brackets, or npos.
size_t find_params(std::string_view value) {
    // Most values hold no quotes or brackets before their first ';': then that one is the answer.
    for (size_t i = 0; i < value.size(); ++i) {
        // The slow search starts at the first quote or bracket, as nothing before it can hide a
        // ';'. In "<sip:a;b>;tag=1" the loop stops at index 0, and the answer is 9, not the 6
        // inside the brackets.
        const char c = value[i];
        if (c == ';') return i;
        if (c == '"' || c == '<') return tsip_find_outside(value, ';', i);
    }
    return std::string_view::npos;
}

void append_params(const tsip_header_t* h, std::string* out) {
    tsip_params_serialize(h->params, ';', out);
}

// The host is stored without brackets, so they are put back here for IPv6; otherwise the colons of
// the address could not be told from the one before the port. Port 0 stands for no port and is
// left out.
int via_tostring(const tsip_header_t* header, std::string* out) {
    auto* via = static_cast<const tsip_header_Via_t*>(header);
    out->append(via->proto_name).append("/").append(via->proto_version).append("/").append(via->transport);
    out->push_back(' ');
    if (via->host_ipv6)
        out->append("[").append(via->host).append("]");
    else
        out->append(via->host);
    if (via->port) out->append(":").append(std::to_string(via->port));
    append_params(header, out);
    return 0;
}

// The URI is put in angle brackets even if it was parsed without them, so that parameters after
// '>' belong to the header and not to the URI. A star has neither display name nor URI.
int nameaddr_tostring(const tsip_header_t* header, std::string* out) {
    auto* h = static_cast<const tsip_header_NameAddr_t*>(header);
    if (h->star) {
        out->push_back('*');
    } else {
        if (!h->display_name.empty()) {
            tsip_append_quoted(h->display_name, out);
            out->push_back(' ');
        }
        out->push_back('<');
        tsip_uri_serialize(h->uri.get(), true, false, out);
        out->push_back('>');
    }
    append_params(header, out);
    return 0;
}

int cseq_tostring(const tsip_header_t* header, std::string* out) {
    auto* h = static_cast<const tsip_header_CSeq_t*>(header);
    out->append(std::to_string(h->seq)).append(" ").append(h->method);
    return 0;
}

int int_tostring(const tsip_header_t* header, std::string* out) {
    auto* h = static_cast<const tsip_header_Int_t*>(header);
    out->append(std::to_string(h->value));
    if (!h->comment.empty()) out->append(" (").append(h->comment).append(")");
    append_params(header, out);
    return 0;
}

// Serves both Value and ValueParams. Parsing a plain Value leaves params empty, since its
// parameters are still part of the text.
int value_tostring(const tsip_header_t* header, std::string* out) {
    out->append(static_cast<const tsip_header_Value_t*>(header)->value);
    append_params(header, out);
    return 0;
}

int tokens_tostring(const tsip_header_t* header, std::string* out) {
    auto* h = static_cast<const tsip_header_Tokens_t*>(header);
    // Allow without blanks after its commas: some peers read its list token by token.
    const char* separator = header->type == tsip_htype_Allow ? "," : ", ";
    for (size_t i = 0; i < h->values.size(); ++i) {
        if (i) out->append(separator);
        out->append(h->values[i]);
    }
    return 0;
}

// Parameters are joined by commas here, not by ';'. Authentication-Info is parsed without a
// scheme, and then no leading blank is written.
int auth_tostring(const tsip_header_t* header, std::string* out) {
    auto* h = static_cast<const tsip_header_Auth_t*>(header);
    if (!h->scheme.empty()) out->append(h->scheme).push_back(' ');
    tsip_params_serialize(h->params, ',', out, false);
    return 0;
}

int dummy_tostring(const tsip_header_t* header, std::string* out) {
    out->append(static_cast<const tsip_header_Dummy_t*>(header)->value);
    return 0;
}

// T must be the struct that f casts to, as the writers use static_cast without a check. Returns
// null when the object cannot be created; otherwise the caller owns the new header.
template <typename T> T* new_header(tsip_header_type_t type, tsip_header_value_tostring_f f) {
    T* h = tsip_object_new<T>();
    if (h) {
        h->type = type;
        h->tostring = f;
    }
    return h;
}

// Bytes of a host name or IPv4 address in a Via.
struct host_table_t {
    // Holds no ':' or brackets: parse_via checks IPv6 addresses on their own, against hex digits,
    // ':' and '.'.
    bool ok[256]{};
    constexpr host_table_t() {
        for (int c = 0; c < 256; ++c)
            ok[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_';
    }
};
constexpr host_table_t kHostBytes{};

// Reads protocol, host, port and parameters from left to right. "SIP/2.0/UDP [::1]:5060;branch=x"
// gives transport UDP, host "::1" with host_ipv6 set, port 5060 and one parameter.
bool parse_via(std::string_view v, tsip_header_Via_t* via) {
    // sent-protocol: name LWS? "/" LWS? version LWS? "/" LWS? transport
    std::string_view parts[3];
    for (int k = 0; k < 3; ++k) {
        v = tsip_trim(v);
        size_t end = 0;
        while (end < v.size() && tsip_is_token_char(v[end]))
            ++end;
        parts[k] = v.substr(0, end);
        if (parts[k].empty()) return false;
        v = tsip_trim(v.substr(end));
        // Only the first two parts are followed by a slash; after the transport, v is left at the
        // host.
        if (k < 2) {
            if (v.empty() || v[0] != '/') return false;
            v.remove_prefix(1);
        }
    }
    via->proto_name.assign(parts[0]);
    via->proto_version.assign(parts[1]);
    via->transport.assign(parts[2]);
    // sent-by
    size_t semi = find_params(v);
    // With no ';', semi is npos and substr takes the rest of the text. semi is an offset into v,
    // so v must stay unchanged until the parameters are cut from it below.
    std::string_view sent_by = tsip_trim(v.substr(0, semi));
    if (sent_by.empty()) return false;
    std::string_view port;
    if (sent_by[0] == '[') {
        size_t close = sent_by.find(']');
        // The bracket sits at index 0, so close is 1 for "[]"; the test refuses that empty
        // address.
        if (close == std::string_view::npos || close < 2) return false;
        via->host.assign(sent_by.substr(1, close - 1));
        via->host_ipv6 = true;
        std::string_view rest = tsip_trim(sent_by.substr(close + 1));
        if (!rest.empty()) {
            // After the closing bracket only a port may follow, so "[::1]x" is refused.
            if (rest[0] != ':') return false;
            port = tsip_trim(rest.substr(1));
        }
        for (char c : via->host)
            if (!isxdigit((unsigned char)c) && c != ':' && c != '.') return false;
    } else {
        size_t colon = sent_by.find(':');
        via->host.assign(tsip_trim(sent_by.substr(0, colon)));
        if (colon != std::string_view::npos) port = tsip_trim(sent_by.substr(colon + 1));
        if (via->host.empty()) return false;
        for (char c : via->host)
            if (!kHostBytes.ok[(unsigned char)c]) return false;
    }
    // A ':' with nothing after it also goes to the number parser, as empty text, instead of
    // passing for a host without a port.
    if (!port.empty() || (sent_by.back() == ':')) {
        uint64_t p = 0;
        if (!tsip_parse_uint(port, 65535, &p)) return false;
        via->port = (int)p;
    }
    return semi == std::string_view::npos || parse_header_params(tsip_trim(v.substr(semi)), &via->params);
}

// Accepts three forms: a star (Contact only), a URI in angle brackets with an optional display
// name, and a bare URI. Whatever follows must be empty or a list of header parameters.
bool parse_nameaddr(std::string_view v, tsip_header_type_t type, tsip_header_NameAddr_t* h) {
    v = tsip_trim(v);
    if (type == tsip_htype_Contact && !v.empty() && v[0] == '*') {
        h->star = true;
        std::string_view rest = tsip_trim(v.substr(1));
        return rest.empty() || parse_header_params(rest, &h->params);
    }
    std::string_view uri_text, rest;
    size_t lt = std::string_view::npos;
    // '<' outside a quoted display name
    {
        // A display name may hold a '<' between quotes, as in "a<b" <sip:x>, so a plain find would
        // stop too early. A backslash skips the next byte, which keeps an escaped quote from
        // ending the quoted part.
        bool quoted = false;
        for (size_t i = 0; i < v.size(); ++i) {
            if (quoted) {
                if (v[i] == '\\')
                    ++i;
                else if (v[i] == '"')
                    quoted = false;
            } else if (v[i] == '"')
                quoted = true;
            else if (v[i] == '<') {
                lt = i;
                break;
            }
        }
    }
    if (lt != std::string_view::npos) {
        size_t gt = v.find('>', lt);
        if (gt == std::string_view::npos) return false;
        if (!tsip_parse_display_name(v.substr(0, lt), &h->display_name)) return false;
        uri_text = v.substr(lt + 1, gt - lt - 1);
        rest = tsip_trim(v.substr(gt + 1));
    } else {
        // Without brackets the first ';' starts the header's parameters: "sip:a@b;tag=1" gives the
        // URI "sip:a@b" and the parameter tag. In "<sip:a@b;x=1>;tag=1", by contrast, x stays with
        // the URI.
        size_t semi = v.find(';');
        uri_text = tsip_trim(v.substr(0, semi));
        rest = semi == std::string_view::npos ? std::string_view() : v.substr(semi);
        // A URI holding '?' or ',' has to be in angle brackets, because in the bare form it is
        // unclear where it ends.
        if (uri_text.find('?') != std::string_view::npos || uri_text.find(',') != std::string_view::npos)
            return false;
    }
    h->uri.reset(tsip_uri_parse_quiet(uri_text));
    if (!h->uri) return false;
    return rest.empty() || parse_header_params(rest, &h->params);
}

// Reads leading digits, then for Retry-After an optional comment, then parameters. "120
// (busy);duration=60" gives the value 120, the comment "busy" and the parameter duration.
bool parse_int(std::string_view v, tsip_header_type_t type, tsip_header_Int_t* h) {
    v = tsip_trim(v);
    size_t end = 0;
    while (end < v.size() && isdigit((unsigned char)v[end]))
        ++end;
    uint64_t value = 0;
    // 2^31 - 1 bounds every numeric header: larger values are refused rather than wrapped.
    if (!tsip_parse_uint(v.substr(0, end), 2147483647ull, &value)) return false;
    h->value = (int64_t)value;
    std::string_view rest = tsip_trim(v.substr(end));
    if (type == tsip_htype_Retry_After && !rest.empty() && rest[0] == '(') {
        size_t close = rest.find(')');
        if (close == std::string_view::npos) return false;
        h->comment.assign(rest.substr(1, close - 1));
        rest = tsip_trim(rest.substr(close + 1));
    }
    // These types take no parameters, so "70;x=1" is refused as Max-Forwards although the number
    // itself is fine.
    if (type == tsip_htype_Content_Length || type == tsip_htype_Max_Forwards || type == tsip_htype_CSeq)
        return rest.empty();
    return rest.empty() || parse_header_params(rest, &h->params);
}

// The sequence number may use all 32 bits, unlike the values in parse_int, and the method must be
// a single token.
bool parse_cseq(std::string_view v, tsip_header_CSeq_t* h) {
    v = tsip_trim(v);
    size_t end = 0;
    while (end < v.size() && isdigit((unsigned char)v[end]))
        ++end;
    uint64_t seq = 0;
    if (!tsip_parse_uint(v.substr(0, end), 0xFFFFFFFFull, &seq)) return false;
    std::string_view method = tsip_trim(v.substr(end));
    // The end test comes first so that v[end] is not read past the text. A blank must follow the
    // digits: "1INVITE" is refused, "1 INVITE" passes.
    if (end == v.size() || (v[end] != ' ' && v[end] != '\t') || !is_token(method)) return false;
    h->seq = (uint32_t)seq;
    h->method.assign(method);
    return true;
}

bool parse_tokens(std::string_view v, tsip_header_Tokens_t* h) {
    v = tsip_trim(v);
    // An empty value is a valid, empty list, while an empty item between two commas fails the
    // whole header.
    if (v.empty()) return true;
    // A list has at most one item more than it has commas, so this one allocation is enough.
    h->values.reserve(1 + (size_t)std::count(v.begin(), v.end(), ','));
    return tsip_split_commas(v, [&](std::string_view item) {
        item = tsip_trim(item);
        if (item.empty()) return false;
        // The item is already trimmed, so a blank found here lies inside it, as in "INVITE ACK",
        // and the list is refused.
        for (char c : item)
            if ((unsigned char)c < 0x21 || c == ',') return false;
        h->values.emplace_back(item);
        return true;
    });
}

// Digest realm="x",stale=false gives the scheme Digest and two parameters, the first marked as
// quoted. Authentication-Info has no scheme, so its text is read as parameters from the start.
bool parse_auth(std::string_view v, tsip_header_type_t type, tsip_header_Auth_t* h) {
    v = tsip_trim(v);
    if (type != tsip_htype_Authentication_Info) {
        size_t end = 0;
        while (end < v.size() && v[end] != ' ' && v[end] != '\t')
            ++end;
        h->scheme.assign(v.substr(0, end));
        if (!is_token(h->scheme)) return false;
        v = tsip_trim(v.substr(end));
    }
    // A scheme with no parameters is accepted.
    if (v.empty()) return true;
    return tsip_split_commas(v, [&](std::string_view item) {
        item = tsip_trim(item);
        // Empty items are skipped here, unlike in parse_tokens, so a doubled comma does no harm.
        if (item.empty()) return true;
        // Only the first '=' separates name from value, so "opaque=abc==" keeps the value "abc==".
        size_t eq = item.find('=');
        if (eq == std::string_view::npos) return false;
        tsip_param_t p;
        p.name.assign(tsip_trim(item.substr(0, eq)));
        if (!is_token(p.name)) return false;
        std::string_view value = tsip_trim(item.substr(eq + 1));
        p.has_value = true;
        if (!value.empty() && value[0] == '"') {
            size_t end = 0;
            // The closing quote must end the item; text after it makes the header invalid.
            if (!tsip_parse_quoted(value, &end, &p.value) || end != value.size()) return false;
            p.quoted = true;
        } else {
            p.value.assign(value);
            for (char c : p.value)
                if ((unsigned char)c < 0x21 || c == '"') return false;
        }
        h->params.push_back(std::move(p));
        return true;
    });
}

// A new header of T, filled by parse; appended to out when it parsed.
template <typename T, typename P>
bool make(tsip_header_type_t type, tsip_header_value_tostring_f tostring,
          std::vector<tsip_ref<tsip_header_t>>* out, P&& parse) {
    // h owns the header until release() hands it to out. When parse fails, the half-filled object
    // goes away with h and out is left as it was, so the parsers need no clean-up of their own.
    tsip_ref<T> h(new_header<T>(type, tostring));
    if (!h || !parse(h.get())) return false;
    out->emplace_back(h.release());
    return true;
}

// Adds one header for the value, or returns false and adds nothing. The name matters only for
// Dummy; the other kinds are known by their type.
bool parse_one(tsip_header_type_t type, std::string_view name, std::string_view value,
               std::vector<tsip_ref<tsip_header_t>>* out) {
    switch (kind_of(type)) {
    case kind_t::Via:
        return make<tsip_header_Via_t>(type, via_tostring, out, [&](auto* h) { return parse_via(value, h); });
    case kind_t::NameAddr:
        return make<tsip_header_NameAddr_t>(type, nameaddr_tostring, out,
                                            [&](auto* h) { return parse_nameaddr(value, type, h); });
    case kind_t::CSeq:
        return make<tsip_header_CSeq_t>(type, cseq_tostring, out,
                                        [&](auto* h) { return parse_cseq(value, h); });
    case kind_t::Int:
        return make<tsip_header_Int_t>(type, int_tostring, out,
                                       [&](auto* h) { return parse_int(value, type, h); });
    case kind_t::ValueParams:
        return make<tsip_header_Value_t>(type, value_tostring, out, [&](auto* h) {
            // "text/plain;charset=utf-8" gives the value "text/plain" and one parameter. A value
            // that is empty before its first ';' is refused.
            std::string_view v = tsip_trim(value);
            size_t semi = find_params(v);
            h->value.assign(tsip_trim(v.substr(0, semi)));
            return !h->value.empty() &&
                   (semi == std::string_view::npos || parse_header_params(v.substr(semi), &h->params));
        });
    case kind_t::Tokens:
        return make<tsip_header_Tokens_t>(type, tokens_tostring, out,
                                          [&](auto* h) { return parse_tokens(value, h); });
    case kind_t::Auth:
        return make<tsip_header_Auth_t>(type, auth_tostring, out,
                                        [&](auto* h) { return parse_auth(value, type, h); });
    case kind_t::Value:
        return make<tsip_header_Value_t>(type, value_tostring, out, [&](auto* h) {
            h->value.assign(tsip_trim(value));
            // Of the plain values only Call-ID is checked: it must not be empty or hold blanks.
            // The others pass even when empty.
            return type != tsip_htype_Call_ID ||
                   (!h->value.empty() && std::none_of(h->value.begin(), h->value.end(),
                                                      [](char c) { return c == ' ' || c == '\t'; }));
        });
    case kind_t::XWeb: {
        // The create function takes a C string, and a view need not end in a zero byte, so the
        // text is copied first. A null result from it counts as a failed parse.
        std::string text(tsip_trim(value));
        tsip_ref<tsip_header_t> h(tsip_header_X_Web_create(text.empty() ? nullptr : text.c_str()));
        if (!h) return false;
        out->push_back(std::move(h));
        return true;
    }
    case kind_t::Dummy:
        // An unknown header keeps the name it was received with, since its type cannot supply one
        // when it is written out.
        return make<tsip_header_Dummy_t>(tsip_htype_Dummy, dummy_tostring, out, [&](auto* h) {
            h->name.assign(name);
            h->value.assign(tsip_trim(value));
            return true;
        });
    }
    return false;
}

} // namespace

const char* tsip_header_get_name(tsip_header_type_t type) {
    // The check on both ends guards the table access below; a type outside the named range gives
    // null.
    if ((int)type < 0 || type > TSIP_HEADER_TYPE_LAST_NAMED) return nullptr;
    return kNames[type].name;
}

const char* tsip_header_get_name_2(const tsip_header_t* header) {
    if (!header) return nullptr;
    // The name of a Dummy belongs to the header and lasts only as long as it does, while the other
    // names are static.
    if (header->type == tsip_htype_Dummy)
        return static_cast<const tsip_header_Dummy_t*>(header)->name.c_str();
    return tsip_header_get_name(header->type);
}

// Returns 0 both for a type without a compact form and for one outside the table.
char tsip_header_get_compact(tsip_header_type_t type) {
    if ((int)type < 0 || type > TSIP_HEADER_TYPE_LAST_NAMED) return 0;
    return kNames[type].compact;
}

namespace {

// Up to eight bytes of text as a word, zero-padded, with the ASCII capitals made small (eight at a time).
inline uint64_t lower_word(const char* p, size_t n) {
    constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full, kHigh = 0x8080808080808080ull;
    uint64_t x = 0;
    // Full words keep the machine's byte order and shorter ones are filled from the low end. That
    // is harmless, because only names of equal length are compared, so both words of a pair come
    // from the same branch.
    if (n == 8)
        memcpy(&x, p, 8);
    else
        for (size_t i = 0; i < n; ++i)
            x |= (uint64_t)(unsigned char)p[i] << (8 * i);
    // Clearing the top bit of each byte keeps the sums below 0x100 (at most 0x7f + 0x3f = 0xbe),
    // so no byte carries into its neighbour.
    const uint64_t h = x & kLow7;
    const uint64_t from_a = h + 0x3f3f3f3f3f3f3f3full; // high bit: byte >= 'A'
    const uint64_t past_z = h + 0x2525252525252525ull; // high bit: byte > 'Z'
    // A byte marked as a capital has 0x80 in the mask, which shifts down to 0x20, the distance to
    // the small letter. For 'V' (0x56) the sums are 0x95 and 0x7b, so it becomes 0x76, 'v'. The ~x
    // leaves bytes of 0x80 and above alone.
    return x | (((from_a & ~past_z & ~x) & kHigh) >> 2);
}

// Names by length and first letter, lower-cased once as words, so that a look-up compares one or two names
// at most, eight bytes at a time.
struct name_index_t {
    // A multiple of eight, so that the words cover it exactly. Longer names are left out of the
    // buckets and refused by the look-up, so a longer entry in kNames needs a larger limit.
    static constexpr size_t kMaxLength = 40;
    struct entry_t {
        uint64_t words[kMaxLength / 8];
        tsip_header_type_t type;
    };
    // The first index is the length itself, hence the extra row.
    std::vector<entry_t> buckets[kMaxLength + 1][32];
    tsip_header_type_t by_compact[128];
    // The low five bits are the same for 'V' and 'v' (22), but also for '6'. Sharing a bucket is
    // therefore no match yet; the comparison of the words decides.
    static size_t bucket_of(char c) { return (unsigned char)c & 31; } // a letter in either case
    name_index_t() {
        // Unused letters must read as Dummy, so the table is filled before the known ones are
        // entered.
        for (auto& t : by_compact)
            t = tsip_htype_Dummy;
        for (int i = 0; i <= TSIP_HEADER_TYPE_LAST_NAMED; ++i) {
            const std::string_view name = kNames[i].name;
            if (name.size() <= kMaxLength) {
                entry_t e{{}, (tsip_header_type_t)i};
                for (size_t at = 0; at < name.size(); at += 8)
                    e.words[at / 8] = lower_word(name.data() + at, std::min<size_t>(8, name.size() - at));
                buckets[name.size()][bucket_of(name[0])].push_back(e);
            }
            // Each letter may appear once in kNames; a second use would take it over from the
            // earlier entry.
            if (kNames[i].compact) by_compact[(unsigned char)kNames[i].compact] = (tsip_header_type_t)i;
        }
    }
};

const name_index_t& name_index() {
    // Built on the first call, and by one thread only, as the language guarantees for local
    // statics. It is const afterwards, so look-ups need no lock.
    static const name_index_t index;
    return index;
}

inline char lower_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c;
}

} // namespace

tsip_header_type_t tsip_header_type_from_name(std::string_view name) {
    const name_index_t& index = name_index();
    // A single byte is looked up only as a compact form, in either case: "V" and "v" both give
    // Via. The table has 128 entries, so higher bytes are turned away before the access.
    if (name.size() == 1) {
        unsigned char c = (unsigned char)lower_ascii(name[0]);
        return c < 128 ? index.by_compact[c] : tsip_htype_Dummy;
    }
    if (name.empty() || name.size() > name_index_t::kMaxLength) return tsip_htype_Dummy;
    uint64_t words[name_index_t::kMaxLength / 8];
    // Rounds up to whole words: the 12 letters of "Content-Type" take two. Words past count are
    // not set, so the loop below must not read them.
    const size_t count = (name.size() + 7) / 8;
    for (size_t w = 0; w < count; ++w)
        words[w] = lower_word(name.data() + w * 8, std::min<size_t>(8, name.size() - w * 8));
    // All entries in the bucket have the length of name, so equal words mean equal names and the
    // zero padding cannot make a shorter name match.
    for (const auto& e : index.buckets[name.size()][name_index_t::bucket_of(name[0])]) {
        size_t w = 0;
        while (w < count && words[w] == e.words[w])
            ++w;
        if (w == count) return e.type;
    }
    return tsip_htype_Dummy;
}

int tsip_header_serialize(const tsip_header_t* header, std::string* out) {
    // A null header also gives a null name, so this test comes before header->tostring is read.
    // These failures leave out untouched; a failing writer does not, as the name and the line end
    // are appended either way.
    const char* name = tsip_header_get_name_2(header);
    if (!name || !out || !header->tostring) return -1;
    out->append(name).append(": ");
    int ret = header->tostring(header, out);
    out->append("\r\n");
    return ret;
}

char* tsip_header_value_tostring(const tsip_header_t* header) {
    if (!header || !header->tostring) return nullptr;
    std::string value;
    if (header->tostring(header, &value) != 0) return nullptr;
    // The text lives in a local string, so the caller gets a copy, which it has to free.
    return tsk_strdup(value.c_str());
}

const std::string* tsip_header_get_param(const tsip_header_t* header, std::string_view name) {
    return header ? tsip_params_get(header->params, name) : nullptr;
}

tsip_header_Via_t* tsip_header_Via_create(const char* transport, const char* host, int port,
                                          const char* branch) {
    auto* via = new_header<tsip_header_Via_t>(tsip_htype_Via, via_tostring);
    if (!via) return nullptr;
    if (transport) via->transport = transport;
    if (host) {
        via->host = host;
        via->host_ipv6 = strchr(host, ':') != nullptr;
    }
    via->port = port;
    if (branch) tsip_params_set(&via->params, "branch", branch);
    return via;
}

tsip_header_NameAddr_t* tsip_header_NameAddr_create(tsip_header_type_t type, const char* display_name,
                                                    const tsip_uri_t* uri) {
    auto* h = new_header<tsip_header_NameAddr_t>(type, nameaddr_tostring);
    if (!h) return nullptr;
    if (display_name) h->display_name = display_name;
    // A null uri asks for the star form, written as "*".
    if (uri) {
        h->uri.reset(tsip_uri_clone(uri));
        // The header holds the display name itself. Clearing it in the clone leaves one place for
        // it and does not touch the caller's URI.
        h->uri->display_name.clear();
    } else {
        h->star = true;
    }
    return h;
}

tsip_header_CSeq_t* tsip_header_CSeq_create(uint32_t seq, const char* method) {
    auto* h = new_header<tsip_header_CSeq_t>(tsip_htype_CSeq, cseq_tostring);
    if (h) {
        h->seq = seq;
        if (method) h->method = method;
    }
    return h;
}

tsip_header_Int_t* tsip_header_Int_create(tsip_header_type_t type, int64_t value) {
    auto* h = new_header<tsip_header_Int_t>(type, int_tostring);
    if (h) h->value = value;
    return h;
}

// The text is stored as given: a ';' in it is not split into parameters, even for types that
// parse_one would split.
tsip_header_Value_t* tsip_header_Value_create(tsip_header_type_t type, const char* value) {
    auto* h = new_header<tsip_header_Value_t>(type, value_tostring);
    if (h && value) h->value = value;
    return h;
}

tsip_header_Tokens_t* tsip_header_Tokens_create(tsip_header_type_t type,
                                                const std::vector<std::string>& values) {
    auto* h = new_header<tsip_header_Tokens_t>(type, tokens_tostring);
    if (h) h->values = values;
    return h;
}

tsip_header_Auth_t* tsip_header_Auth_create(tsip_header_type_t type, const char* scheme) {
    auto* h = new_header<tsip_header_Auth_t>(type, auth_tostring);
    if (h && scheme) h->scheme = scheme;
    return h;
}

tsip_header_Dummy_t* tsip_header_Dummy_create(const char* name, const char* value) {
    // Without a name the written line would start with its colon, so no header is made.
    if (tsk_strnullORempty(name)) return nullptr;
    auto* h = new_header<tsip_header_Dummy_t>(tsip_htype_Dummy, dummy_tostring);
    if (h) {
        h->name = name;
        if (value) h->value = value;
    }
    return h;
}

bool tsip_header_parse_value(std::string_view name, std::string_view value,
                             std::vector<tsip_ref<tsip_header_t>>* out) {
    // Callers that already know the type can use the second form and save the look-up; the name
    // still has to be passed, for Dummy.
    return tsip_header_parse_value_2(tsip_header_type_from_name(name), name, value, out);
}

bool tsip_header_parse_value_2(tsip_header_type_t type, std::string_view name, std::string_view value,
                               std::vector<tsip_ref<tsip_header_t>>* out) {
    // Without a comma there is nothing to split, so the common case skips the splitter. For a type
    // outside splits_on_commas, a comma is left to that type's own parser.
    if (!splits_on_commas(type) || !memchr(value.data(), ',', value.size()))
        return parse_one(type, name, value, out);
    size_t before = out->size();
    bool ok = tsip_split_commas(value, [&](std::string_view item) {
        if (tsip_trim(item).empty()) return false;
        return parse_one(type, name, item, out);
    });
    // All or nothing: headers added for earlier items are dropped again. If out held 2 and the
    // third of three entries fails, it goes from 4 back to 2.
    if (!ok) out->resize(before);
    return ok;
}
