/*
 * Builds ICE candidates from a local socket or from SDP candidate text, and writes them back as
 * text. Both ways end in the same reference-counted object, which owns its strings and, for a
 * local candidate, a reference to its socket. The text form is kept in the object, and the address
 * setters drop it because it would no longer match. Parsing is strict about the eight mandatory
 * fields and lenient about the extensions that follow.
 */
#include "kit/net/tnet_ice_candidate.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/net/tnet_utils.h"

namespace {

// Sets no field; the destructor relies on those that are never filled in being null, such as the
// socket of a parsed candidate.
void* cand_ctor(void* self, va_list* app) {
    (void)app;
    return self;
}

void* cand_dtor(void* self) {
    auto* c = static_cast<tnet_ice_candidate_t*>(self);
    TSK_FREE(c->foundation);
    TSK_FREE(c->transport_str);
    TSK_FREE(c->connection_addr);
    TSK_FREE(c->related_addr);
    TSK_FREE(c->ufrag);
    TSK_FREE(c->pwd);
    TSK_FREE(c->tostring);
    TSK_OBJECT_SAFE_FREE(c->socket);
    return self;
}

// Higher priority first.
int cand_cmp(const void* o1, const void* o2) {
    const auto* a = static_cast<const tnet_ice_candidate_t*>(o1);
    const auto* b = static_cast<const tnet_ice_candidate_t*>(o2);
    // Two comparisons avoid the wrap-around that subtracting unsigned priorities would give: 200
    // against 100 is 0 - 1 = -1, so the higher one sorts first. Two nulls are equal, and one null
    // differs.
    return (a && b) ? (a->priority < b->priority) - (a->priority > b->priority) : (a != b);
}

const tsk_object_def_t cand_def = {sizeof(tnet_ice_candidate_t), cand_ctor, cand_dtor, cand_cmp};

// Accepts letters, digits, "+" and "/", the characters ICE allows in a foundation; an empty text
// is refused.
bool is_ice_chars(const std::string& s) {
    for (char c : s) {
        if (!isalnum((unsigned char)c) && c != '+' && c != '/') {
            return false;
        }
    }
    return !s.empty();
}

// Accepts plain decimal digits only, as strtoul alone would also take signs and leading blanks.
// Ten digits are enough for any 32-bit value. On failure out is left untouched.
bool parse_uint(const std::string& s, unsigned long max, unsigned long* out) {
    if (s.empty() || s.size() > 10) {
        return false;
    }
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    const unsigned long v = strtoul(s.c_str(), nullptr, 10);
    if (v > max) {
        return false;
    }
    *out = v;
    return true;
}

// Releases the half-built candidate and returns null, so each check in the parser can end with a
// single return. The caller must not use c afterwards. The log shows at most 200 characters of the
// text.
tnet_ice_candidate_t* refuse(tnet_ice_candidate_t* c, const char* why, const char* text) {
    TSK_DEBUG_ERROR("Malformed ICE candidate (%s): %.200s", why, text);
    tsk_object_unref(c);
    return nullptr;
}

} // namespace

const tsk_object_def_t* tnet_ice_candidate_def_t = &cand_def;

uint32_t tnet_ice_candidate_compute_priority(tnet_ice_cand_type_t type, uint16_t local_pref,
                                             uint32_t comp_id) {
    uint32_t type_pref;
    switch (type) {
    case tnet_ice_cand_type_host:
        type_pref = 126;
        break;
    case tnet_ice_cand_type_prflx:
        type_pref = 110;
        break;
    case tnet_ice_cand_type_srflx:
        type_pref = 100;
        break;
    default:
        type_pref = 0;
        break;
    }
    // The type fills the top byte, the local preference the middle two and the component the
    // lowest. A host with preference 65535 and component 1 gives 2113929216 + 16776960 + 255 =
    // 2130706431. Components of 256 and above add 0 instead of wrapping below zero.
    return (type_pref << 24) + ((uint32_t)local_pref << 8) + (256 - TSK_MIN(comp_id, 256u));
}

const char* tnet_ice_cand_type_tostring(tnet_ice_cand_type_t type) {
    switch (type) {
    case tnet_ice_cand_type_host:
        return "host";
    case tnet_ice_cand_type_srflx:
        return "srflx";
    case tnet_ice_cand_type_prflx:
        return "prflx";
    case tnet_ice_cand_type_relay:
        return "relay";
    default:
        return "unknown";
    }
}

int tnet_ice_candidate_set_address(tnet_ice_candidate_t* self, const char* addr, tnet_port_t port) {
    if (!self || !addr) {
        return TNET_ERROR_INVALID_PARAMETER;
    }
    tsk_strupdate(&self->connection_addr, addr);
    self->port = port;
    // The address family is derived from the text, so the address should be changed through this
    // function to keep the two in step.
    self->transport_e = tnet_is_ipv6(addr) ? tnet_socket_type_udp_ipv6 : tnet_socket_type_udp_ipv4;
    TSK_FREE(self->tostring);
    return 0;
}

int tnet_ice_candidate_set_related(tnet_ice_candidate_t* self, const char* addr, tnet_port_t port) {
    if (!self || !addr) {
        return TNET_ERROR_INVALID_PARAMETER;
    }
    tsk_strupdate(&self->related_addr, addr);
    self->related_port = port;
    TSK_FREE(self->tostring);
    return 0;
}

// The candidate takes its address and port from the socket and holds a reference to it until
// destruction. Priority is not assigned here; tnet_ice_candidate_compute_priority only returns a
// value, which the caller has to store.
tnet_ice_candidate_t* tnet_ice_candidate_create(tnet_ice_cand_type_t type, tnet_socket_t* socket,
                                                tsk_bool_t is_ice_jingle, tsk_bool_t is_rtp,
                                                tsk_bool_t is_video, const char* ufrag, const char* pwd,
                                                const char* foundation) {
    if (!socket || type == tnet_ice_cand_type_unknown) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    auto* c = static_cast<tnet_ice_candidate_t*>(tsk_object_new(tnet_ice_candidate_def_t));
    if (!c) {
        return nullptr;
    }
    c->type_e = type;
    c->socket = static_cast<tnet_socket_t*>(tsk_object_ref(socket));
    c->is_ice_jingle = is_ice_jingle;
    c->is_rtp = is_rtp;
    c->is_video = is_video;
    c->comp_id = is_rtp ? TNET_ICE_CANDIDATE_COMPID_RTP : TNET_ICE_CANDIDATE_COMPID_RTCP;
    c->transport_str = tsk_strdup("UDP");
    c->ufrag = tsk_strdup(ufrag);
    c->pwd = tsk_strdup(pwd);
    // A candidate line cannot do without a foundation, so a missing one becomes "1", the same
    // default that the text form uses.
    c->foundation = tsk_strdup(foundation ? foundation : "1");
    tnet_ice_candidate_set_address(c, socket->ip, socket->port);
    return c;
}

tnet_ice_candidate_t* tnet_ice_candidate_parse(const char* str) {
    if (!str) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    std::string text(str);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    size_t start = text.find_first_not_of(' ');
    text = start == std::string::npos ? std::string() : text.substr(start);
    // Both prefixes are optional but are looked for in this order, so "a=candidate:1 ...",
    // "candidate:1 ..." and "1 ..." all start with the foundation from here on.
    if (text.rfind("a=", 0) == 0) {
        text = text.substr(2);
    }
    if (text.rfind("candidate:", 0) == 0) {
        text = text.substr(10);
    }
    std::istringstream in(text);
    std::vector<std::string> tok;
    // Splits on any run of white space and stops at 64 tokens, which bounds the work on very long
    // input.
    for (std::string t; in >> t && tok.size() < 64;) {
        tok.push_back(t);
    }
    auto* c = static_cast<tnet_ice_candidate_t*>(tsk_object_new(tnet_ice_candidate_def_t));
    if (!c) {
        return nullptr;
    }
    // The fixed part is foundation, component, transport, priority, address, port, the word "typ"
    // and the type, at positions 0 to 7. This check must stay first, since those below index the
    // tokens directly.
    if (tok.size() < 8 || tok[6] != "typ") {
        return refuse(c, "too few fields", str);
    }
    unsigned long comp = 0, prio = 0, port = 0;
    if (tok[0].size() > 32 || !is_ice_chars(tok[0])) {
        return refuse(c, "foundation", str);
    }
    if (!parse_uint(tok[1], 256, &comp) || comp < 1) {
        return refuse(c, "component", str);
    }
    if (tsk_stricmp(tok[2].c_str(), "UDP") != 0) {
        return refuse(c, "transport", str);
    }
    // ICE priorities lie between 1 and 2^31 - 1.
    if (!parse_uint(tok[3], 0x7FFFFFFFul, &prio) || prio < 1) {
        return refuse(c, "priority", str);
    }
    // Only literal addresses pass; a host name is refused, not resolved.
    if (!tnet_is_ipv4(tok[4].c_str()) && !tnet_is_ipv6(tok[4].c_str())) {
        return refuse(c, "address", str);
    }
    // Port 0 is accepted.
    if (!parse_uint(tok[5], 65535, &port)) {
        return refuse(c, "port", str);
    }
    const std::string& typ = tok[7];
    c->type_e = typ == "host"    ? tnet_ice_cand_type_host
                : typ == "srflx" ? tnet_ice_cand_type_srflx
                : typ == "prflx" ? tnet_ice_cand_type_prflx
                : typ == "relay" ? tnet_ice_cand_type_relay
                                 : tnet_ice_cand_type_unknown;
    if (c->type_e == tnet_ice_cand_type_unknown) {
        return refuse(c, "type", str);
    }
    c->foundation = tsk_strdup(tok[0].c_str());
    c->comp_id = (uint32_t)comp;
    c->is_rtp = comp == TNET_ICE_CANDIDATE_COMPID_RTP;
    c->transport_str = tsk_strdup("UDP");
    c->priority = (uint32_t)prio;
    tnet_ice_candidate_set_address(c, tok[4].c_str(), (tnet_port_t)port);
    // Extensions come as name value pairs; raddr and rport are the ones used here.
    for (size_t i = 8; i + 1 < tok.size(); i += 2) {
        unsigned long rport = 0;
        if (tok[i] == "raddr") {
            tsk_strupdate(&c->related_addr, tok[i + 1].c_str());
        } else if (tok[i] == "rport" && parse_uint(tok[i + 1], 65535, &rport)) {
            c->related_port = (tnet_port_t)rport;
        }
    }
    return c;
}

// Renders the text anew on every call, so fields changed directly are picked up too. The candidate
// owns the result, which is valid until the next call, a setter or its destruction. It carries no
// "candidate:" prefix, and tnet_ice_candidate_parse accepts it in that form.
const char* tnet_ice_candidate_tostring(tnet_ice_candidate_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    TSK_FREE(self->tostring);
    tsk_sprintf(&self->tostring, "%s %u %s %u %s %u typ %s", self->foundation ? self->foundation : "1",
                self->comp_id, self->transport_str ? self->transport_str : "UDP", self->priority,
                self->connection_addr ? self->connection_addr : "0.0.0.0", (unsigned)self->port,
                tnet_ice_cand_type_tostring(self->type_e));
    // A host candidate has no base address other than its own, so the related address is written
    // for the other types only.
    if (self->type_e != tnet_ice_cand_type_host && self->related_addr) {
        tsk_strcat_2(&self->tostring, " raddr %s rport %u", self->related_addr, (unsigned)self->related_port);
    }
    return self->tostring;
}
