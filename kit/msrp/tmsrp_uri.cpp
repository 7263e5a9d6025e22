/*
 * Turns MSRP URI text into a tmsrp_uri_t and back, and copies and compares such objects. Parsing
 * works left to right on one view that shrinks as each part is cut off: scheme, authority,
 * optional session-id, transport, then parameters. The object is created only after the whole text
 * has passed, so until then the parameter list is all that an error has to free. Absent optional
 * parts are marked by a null string or by port -1, and the serialiser leaves out what is so
 * marked.
 */
#include "kit/msrp/tmsrp_uri.h"

#include <cctype>
#include <string>
#include <string_view>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/msrp/tmsrp_object_p.h"
#include "kit/msrp/tmsrp_text_p.h"

using namespace tmsrp_text;

// The strings belong to the URI, so code that sets these fields must store heap copies, as
// tmsrp_uri_create and assign do.
void tmsrp_destroy(tmsrp_uri_t* self) {
    TSK_FREE(self->authority.userinfo);
    TSK_FREE(self->authority.host);
    TSK_FREE(self->session_id);
    TSK_FREE(self->transport);
    TSK_OBJECT_SAFE_FREE(self->params);
}

namespace {

bool is_unreserved(char c) {
    return is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// "/" is allowed inside the session-id; ";" is not, because it starts the transport.
bool valid_session_id(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (!is_unreserved(c) && c != '+' && c != '=' && c != '/' && c != '%') return false;
    }
    return true;
}

bool valid_userinfo(std::string_view s) {
    for (char c : s) {
        if (!is_unreserved(c) && std::string_view("%!$&'()*+,=:").find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

bool valid_ipv4(std::string_view s) {
    int parts = 0;
    while (true) {
        size_t dot = s.find('.');
        // On the last part dot is npos, and substr then takes the rest. A trailing dot, as in
        // "1.2.3.", leaves an empty part and fails.
        std::string_view part = s.substr(0, dot);
        int64_t v = 0;
        if (part.empty() || part.size() > 3 || !parse_u63(part, &v) || v > 255) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        s.remove_prefix(dot + 1);
    }
    return parts == 4;
}

bool valid_ipv6(std::string_view s) {
    if (s.size() < 2) return false;
    for (char c : s) {
        if (!std::isxdigit((unsigned char)c) && c != ':' && c != '.') return false;
    }
    // The colon is required so that plain hex digits such as "cafe" do not pass as an address.
    return s.find(':') != std::string_view::npos;
}

bool valid_hostname(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (!is_unreserved(c) && c != '%') return false;
    }
    return true;
}

} // namespace

// Host and transport are required because tmsrp_uri_serialize refuses a URI without them. An empty
// session_id is stored as null, which keeps a bare "/" out of the serialised text. A negative port
// means none.
tmsrp_uri_t* tmsrp_uri_create(tmsrp_scheme_t scheme, const char* host, tmsrp_host_type_t host_type,
                              int32_t port, const char* session_id, const char* transport) {
    if (tsk_strnullORempty(host) || tsk_strnullORempty(transport)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    tmsrp_uri_t* uri = tmsrp_object_new<tmsrp_uri_t>();
    if (!uri) return nullptr;
    uri->scheme = scheme;
    uri->authority.host = tsk_strdup(host);
    uri->authority.host_type = host_type;
    uri->authority.port = port;
    uri->session_id = tsk_strnullORempty(session_id) ? nullptr : tsk_strdup(session_id);
    uri->transport = tsk_strdup(transport);
    return uri;
}

tmsrp_uri_t* tmsrp_uri_parse(const char* data, tsk_size_t size) {
    if (!data || !size) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    std::string_view text(data, size);
    // Copied before text is shortened, so that errors show the start of the URI; the copy also
    // gives "%s" the terminator that data may lack.
    const std::string shown(text.substr(0, 128));
    auto reject = [&](const char* why) -> tmsrp_uri_t* {
        TSK_DEBUG_ERROR("Invalid MSRP URI \"%s\": %s", shown.c_str(), why);
        return nullptr;
    };

    tmsrp_scheme_t scheme;
    size_t sep = text.find("://");
    if (sep == std::string_view::npos) return reject("no scheme");
    std::string_view scheme_text = text.substr(0, sep);
    if (iequals(scheme_text, "msrp"))
        scheme = tmsrp_scheme_msrp;
    else if (iequals(scheme_text, "msrps"))
        scheme = tmsrp_scheme_msrps;
    else
        return reject("unknown scheme");
    text.remove_prefix(sep + 3);

    // The authority ends at the session-id's "/" or the transport's ";".
    size_t end = text.find_first_of("/;");
    // A match here also guarantees that text is not empty after the cut, which the later
    // text.front() relies on.
    if (end == std::string_view::npos) return reject("no transport");
    std::string_view authority = text.substr(0, end);
    text.remove_prefix(end);

    std::string_view userinfo;
    // The last "@" is the separator. In "a@b@host" the userinfo becomes "a@b", which
    // valid_userinfo rejects because of its "@".
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        userinfo = authority.substr(0, at);
        if (!valid_userinfo(userinfo)) return reject("bad userinfo");
        authority.remove_prefix(at + 1);
    }

    std::string_view host;
    std::string_view port_text;
    bool has_port = false;
    tmsrp_host_type_t host_type;
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return reject("unterminated IPv6 reference");
        host = authority.substr(1, close - 1);
        if (!valid_ipv6(host)) return reject("bad IPv6 address");
        host_type = tmsrp_host_ipv6;
        authority.remove_prefix(close + 1);
        if (!authority.empty()) {
            if (authority.front() != ':') return reject("text after the IPv6 reference");
            port_text = authority.substr(1);
            has_port = true;
        }
    } else if (authority.find(':') != authority.rfind(':')) {
        // An IPv6 address without brackets, as some peers write it: the port is after the last colon
        // when what comes before it is an address on its own.
        size_t colon = authority.rfind(':');
        std::string_view before = authority.substr(0, colon);
        // "fe80::1:2855" splits into host "fe80::1" and port 2855. In "fe80::1" the text before
        // the last colon ends with a colon itself, so the whole is the address and there is no
        // port. back() is safe to call because valid_ipv6 has already required two characters.
        if (valid_ipv6(before) && before.back() != ':') {
            host = before;
            port_text = authority.substr(colon + 1);
            has_port = true;
        } else {
            host = authority;
        }
        if (!valid_ipv6(host)) return reject("bad IPv6 address");
        host_type = tmsrp_host_ipv6;
    } else {
        size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            port_text = authority.substr(colon + 1);
            has_port = true;
        }
        if (valid_ipv4(host))
            host_type = tmsrp_host_ipv4;
        else if (valid_hostname(host))
            host_type = tmsrp_host_hostname;
        else
            return reject("bad host");
    }
    int64_t port = -1;
    // has_port tells "host" from "host:": the first keeps port -1, the second has an empty port
    // text and is rejected.
    if (has_port && (!parse_u63(port_text, &port) || port > 65535)) return reject("bad port");

    std::string_view session_id;
    // For "/abc;tcp" this takes "abc" and leaves ";tcp", the same shape as when there is no
    // session-id. An empty one, as in "/;tcp", is rejected.
    if (text.front() == '/') {
        size_t semi = text.find(';');
        if (semi == std::string_view::npos) return reject("no transport");
        session_id = text.substr(1, semi - 1);
        if (!valid_session_id(session_id)) return reject("bad session-id");
        text.remove_prefix(semi);
    }
    text.remove_prefix(1); // the ';' before the transport

    // semi is carried into the parameter loop below; npos means that the transport is the last
    // part.
    size_t semi = text.find(';');
    std::string_view transport = text.substr(0, semi);
    for (char c : transport) {
        if (!is_alnum(c)) return reject("bad transport");
    }
    if (transport.empty()) return reject("no transport");

    tsk_params_L_t* params = nullptr;
    // Each turn drops the text up to and including the ";" at semi, then looks for the next one.
    // "a=1;b" gives a with value "1" and b with a null value. "a=" and a trailing ";" are
    // rejected, since is_token refuses an empty string.
    while (semi != std::string_view::npos) {
        text.remove_prefix(semi + 1);
        semi = text.find(';');
        std::string_view item = text.substr(0, semi);
        size_t eq = item.find('=');
        std::string name(item.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string() : std::string(item.substr(eq + 1));
        if (!is_token(name) || (eq != std::string_view::npos && !is_token(value))) {
            TSK_OBJECT_SAFE_FREE(params);
            return reject("bad URI parameter");
        }
        tsk_params_add_param(&params, name.c_str(), eq == std::string_view::npos ? nullptr : value.c_str());
    }

    tmsrp_uri_t* uri = tmsrp_object_new<tmsrp_uri_t>();
    if (!uri) {
        TSK_OBJECT_SAFE_FREE(params);
        return nullptr;
    }
    uri->scheme = scheme;
    if (!userinfo.empty()) assign(&uri->authority.userinfo, userinfo);
    assign(&uri->authority.host, host);
    uri->authority.host_type = host_type;
    uri->authority.port = (int32_t)port;
    if (!session_id.empty()) assign(&uri->session_id, session_id);
    assign(&uri->transport, transport);
    // The URI takes over the list here, so params must not be freed after this.
    uri->params = params;
    return uri;
}

int tmsrp_uri_serialize(const tmsrp_uri_t* uri, tsk_buffer_t* output) {
    if (!uri || !output || !uri->authority.host || !uri->transport) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    std::string s = uri->scheme == tmsrp_scheme_msrps ? "msrps://" : "msrp://";
    if (uri->authority.userinfo) s.append(uri->authority.userinfo).append("@");
    // The brackets keep the address apart from the port's colon. An address parsed without
    // brackets therefore comes out with them.
    if (uri->authority.host_type == tmsrp_host_ipv6)
        s.append("[").append(uri->authority.host).append("]");
    else
        s.append(uri->authority.host);
    // Port 0 is written; only a negative port is left out.
    if (uri->authority.port >= 0) s.append(":").append(std::to_string(uri->authority.port));
    if (uri->session_id) s.append("/").append(uri->session_id);
    s.append(";").append(uri->transport);
    tsk_list_foreach(item, uri->params) {
        const tsk_param_t* param = static_cast<const tsk_param_t*>(item->data);
        s.append(";").append(param->name ? param->name : "");
        if (param->value) s.append("=").append(param->value);
    }
    return append(output, s) ? 0 : -1;
}

// The caller owns the returned string and frees it. Null means that there was no URI or that it
// could not be serialised.
char* tmsrp_uri_tostring(const tmsrp_uri_t* uri) {
    if (!uri) return nullptr;
    tsk_buffer_t* buffer = tsk_buffer_create_null();
    char* text = nullptr;
    if (buffer && tmsrp_uri_serialize(uri, buffer) == 0)
        text = tsk_strndup((const char*)buffer->data, buffer->size);
    TSK_OBJECT_SAFE_FREE(buffer);
    return text;
}

tmsrp_uri_t* tmsrp_uri_clone(const tmsrp_uri_t* uri) {
    if (!uri) return nullptr;
    tmsrp_uri_t* copy = tmsrp_uri_create(uri->scheme, uri->authority.host, uri->authority.host_type,
                                         uri->authority.port, uri->session_id, uri->transport);
    if (!copy) return nullptr;
    // tmsrp_uri_create takes neither userinfo nor parameters, so both are added to the copy
    // afterwards.
    copy->authority.userinfo = tsk_strdup(uri->authority.userinfo);
    tsk_list_foreach(item, uri->params) {
        tsk_params_add_param_2(&copy->params, static_cast<const tsk_param_t*>(item->data));
    }
    return copy;
}

// Host and transport are compared without regard to case, the session-id exactly. Userinfo,
// parameters and host_type do not count. A URI without a port (-1) differs from one that spells
// out a port, even if all else matches.
tsk_bool_t tmsrp_uri_equals(const tmsrp_uri_t* a, const tmsrp_uri_t* b) {
    if (!a || !b) return tsk_false;
    return a->scheme == b->scheme && tsk_striequals(a->authority.host, b->authority.host) &&
           a->authority.port == b->authority.port && tsk_strequals(a->session_id, b->session_id) &&
           tsk_striequals(a->transport, b->transport);
}
