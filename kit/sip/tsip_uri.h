// SIP, SIPS and tel URIs (RFC 3261 section 19.1, RFC 3966): parsing, serialising and comparing.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/base/tsk_object.h"

typedef enum tsip_uri_type_e {
    uri_unknown = 0, // a scheme this stack does not speak (kept as text)
    uri_sip,
    uri_sips,
    uri_tel,
} tsip_uri_type_t;

typedef enum tsip_host_type_e {
    host_unknown = 0,
    host_hostname,
    host_ipv4,
    host_ipv6, // host holds the address without its brackets
} tsip_host_type_t;

// One name=value pair (value empty and has_value false for a bare name), in the order written.
struct tsip_param_t {
    std::string name;
    std::string value;
    bool has_value = false;
    bool quoted = false; // written as a quoted string (value holds it unquoted)
};
typedef std::vector<tsip_param_t> tsip_params_t;

// Value of the named parameter (case-insensitive), null when absent; bare parameters give "".
const std::string* tsip_params_get(const tsip_params_t& params, std::string_view name);
bool tsip_params_have(const tsip_params_t& params, std::string_view name);
// Adds or replaces. A null value makes a bare parameter.
void tsip_params_set(tsip_params_t* params, std::string_view name, const char* value);
void tsip_params_remove(tsip_params_t* params, std::string_view name);
// Appends ";name=value;name2" to out (leading: with a separator before the first one too).
void tsip_params_serialize(const tsip_params_t& params, char separator, std::string* out,
                           bool leading = true);

typedef struct tsip_uri_s {
    TSK_DECLARE_OBJECT;
    tsip_uri_type_t type = uri_unknown;
    std::string scheme;    // as written ("sip", "sips", "tel", or another)
    std::string user_name; // as written, escapes kept ("alice", "+1555%20", empty when none)
    std::string password;  // empty when none
    std::string host;      // hostname, IPv4, or IPv6 without brackets; tel: the number
    tsip_host_type_t host_type = host_unknown;
    int port = 0;             // 0 when absent
    std::string display_name; // from a name-addr form, unquoted and unescaped; empty when none
    tsip_params_t params;     // ";transport=tcp;lr"
    std::string headers;      // "?subject=x&priority=urgent" without the '?', as written
    std::string opaque;       // unknown schemes: everything after "scheme:"
} tsip_uri_t;

// Parses a URI, bare ("sip:alice@example.com;transport=tcp") or as a name-addr
// ("\"Alice\" <sip:alice@example.com>"). A new URI the caller releases, or null when the text is not a
// URI (reason logged at info level). Unknown schemes parse as uri_unknown.
tsip_uri_t* tsip_uri_parse(const char* data, tsk_size_t size);
// Parses at most `size` bytes of a bare URI; null on failure, no log.
tsip_uri_t* tsip_uri_parse_quiet(std::string_view text);
tsip_uri_t* tsip_uri_create(tsip_uri_type_t type);
// A new copy; null for null.
tsip_uri_t* tsip_uri_clone(const tsip_uri_t* uri);
// The URI as text. with_params: URI parameters and headers included. quote: in angle brackets, with the
// display name in front when there is one. Appends to out; 0 or -1.
int tsip_uri_serialize(const tsip_uri_t* uri, bool with_params, bool quote, std::string* out);
// "sip:user@host:port" without parameters, display name or brackets: new text the caller frees with
// tsk_free, or null.
char* tsip_uri_tostring(const tsip_uri_t* uri, bool with_params, bool quote);
// Equality by RFC 3261 19.1.4 (scheme, user and password case-sensitive, host case-insensitive, same port,
// transport/user/method/maddr/ttl parameters compared when either side has them).
bool tsip_uri_equals(const tsip_uri_t* a, const tsip_uri_t* b);
// Unescapes %XX sequences; invalid escapes are kept as written.
std::string tsip_uri_unescape(std::string_view text);

extern const tsk_object_def_t* tsip_uri_def_t;
