/*
 * Answers digest challenges and remembers them between requests. tsip_auth_update stores what a
 * 401 or 407 asks for, and tsip_auth_add_headers turns every stored challenge into a credentials
 * header. tsip_auth_new_request goes before the headers of a request that is not a retry. The
 * new_request and answered flags in tsip_auth_t let update tell a renewed nonce from refused
 * credentials, so this order of calls matters.
 */
#include "kit/sip/tsip_auth.h"

#include <cstdio>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_md5.h"
#include "kit/sip/tsip_stack_p.h"
#include "kit/sip/tsip_text_p.h"

namespace {

std::string md5(const std::string& text) {
    tsk_md5string_t out;
    if (tsk_md5compute(text.data(), text.size(), &out) != 0) return std::string();
    return std::string(out);
}

// "auth" when offered (qop-options may list several), else empty.
std::string pick_qop(const std::string& options) {
    // The result is the fixed spelling "auth", not the server's. "auth-int, AUTH" gives "auth",
    // while "auth-int" alone gives an empty string and so the digest form without qop.
    std::string found;
    tsip_split_commas(options, [&](std::string_view item) {
        if (tsip_iequals(tsip_trim(item), "auth")) found = "auth";
        return true;
    });
    return found;
}

} // namespace

std::string tsip_auth_digest(const std::string& username, const std::string& realm,
                             const std::string& password, const std::string& method, const std::string& uri,
                             const std::string& nonce, const std::string& qop, const std::string& nc,
                             const std::string& cnonce) {
    std::string ha1 = md5(username + ":" + realm + ":" + password);
    std::string ha2 = md5(method + ":" + uri);
    // Without qop, nc and cnonce stay out of the hash. With it, both must be the very strings sent
    // in the header, since the server repeats this calculation.
    if (qop.empty()) return md5(ha1 + ":" + nonce + ":" + ha2);
    return md5(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":" + qop + ":" + ha2);
}

bool tsip_auth_update(tsip_auth_t* auth, const tsip_message_t* response) {
    if (!auth || !response) return false;
    bool any = false;
    for (const auto& h : response->headers) {
        if (h->type != tsip_htype_WWW_Authenticate && h->type != tsip_htype_Proxy_Authenticate) continue;
        auto* a = static_cast<const tsip_header_Auth_t*>(h.get());
        // Other schemes are passed over, so a response offering both Basic and Digest is answered
        // through Digest.
        if (!tsip_iequals(a->scheme, "Digest")) continue;
        tsip_challenge_t c;
        c.proxy = h->type == tsip_htype_Proxy_Authenticate;
        auto get = [&](const char* name) {
            const std::string* v = tsip_params_get(a->params, name);
            return v ? *v : std::string();
        };
        c.realm = get("realm");
        c.nonce = get("nonce");
        c.algorithm = get("algorithm");
        c.has_opaque = tsip_params_have(a->params, "opaque");
        c.opaque = get("opaque");
        c.qop = pick_qop(get("qop"));
        // A missing algorithm counts as MD5. Any other ends the whole update, though challenges
        // stored earlier in this loop remain in auth.
        if (!c.algorithm.empty() && !tsip_iequals(c.algorithm, "MD5")) {
            TSK_DEBUG_ERROR("Digest algorithm %s is not supported", c.algorithm.c_str());
            return false;
        }
        const bool stale = tsip_iequals(get("stale"), "true");
        for (auto& old : auth->challenges) {
            // Answered in a retry already: the credentials were refused (a fresh nonce changes nothing
            // unless the server says the old one was only stale).
            if (old.proxy == c.proxy && old.realm == c.realm && old.answered && !stale) {
                TSK_DEBUG_ERROR("Credentials for realm \"%s\" refused", c.realm.c_str());
                return false;
            }
        }
        // A new challenge for a realm replaces the old one.
        std::erase_if(auth->challenges, [&](const tsip_challenge_t& old) {
            return old.proxy == c.proxy && old.realm == c.realm;
        });
        // The fresh entry starts with nc 0 and answered false, so counting begins again with each
        // new nonce. Proxy flag and realm together form the key: the same realm can be held once
        // for a proxy and once for a server.
        auth->challenges.push_back(std::move(c));
        any = true;
    }
    if (any) auth->new_request = false; // what answers these challenges is the retry
    return any;
}

// The challenges themselves are kept, so the new request can carry credentials at once instead of
// waiting to be challenged.
void tsip_auth_new_request(tsip_auth_t* auth) {
    if (!auth) return;
    for (auto& c : auth->challenges)
        c.answered = false;
    auth->new_request = true;
}

void tsip_auth_add_headers(tsip_auth_t* auth, tsip_message_t* request, const std::string& username,
                           const std::string& password) {
    if (!auth || !request) return;
    // Credentials from an earlier attempt go first; otherwise a resent request would carry the old
    // answer beside the new one.
    std::erase_if(request->headers, [](const tsip_ref<tsip_header_t>& h) {
        return h->type == tsip_htype_Authorization || h->type == tsip_htype_Proxy_Authorization;
    });
    std::string uri;
    // The same text goes into the hash and the uri parameter. The request's method and URI must
    // therefore be final before this call.
    tsip_uri_serialize(request->uri.get(), true, false, &uri);
    for (auto& c : auth->challenges) {
        char nc[9] = "";
        std::string cnonce;
        if (!c.qop.empty()) {
            // The count rises each time a nonce is reused: 00000001, then 00000002. Eight hex
            // digits and the terminator fill nc exactly.
            snprintf(nc, sizeof(nc), "%08x", ++c.nc);
            cnonce = tsip_random_token(8);
        }
        std::string response =
            tsip_auth_digest(username, c.realm, password, request->method, uri, c.nonce, c.qop, nc, cnonce);
        tsip_ref<tsip_header_Auth_t> h(tsip_header_Auth_create(
            c.proxy ? tsip_htype_Proxy_Authorization : tsip_htype_Authorization, "Digest"));
        // The last argument chooses a quoted string or a bare token; algorithm, qop and nc go out
        // bare.
        auto add = [&](const char* name, const std::string& value, bool quoted) {
            h->params.push_back({name, value, true, quoted});
        };
        add("username", username, true);
        add("realm", c.realm, true);
        add("nonce", c.nonce, true);
        add("uri", uri, true);
        add("response", response, true);
        add("algorithm", "MD5", false);
        if (!c.qop.empty()) {
            add("cnonce", cnonce, true);
            add("qop", c.qop, false);
            add("nc", nc, false);
        }
        // Sent back even when empty, as long as the server gave one; has_opaque keeps that apart
        // from an absent parameter.
        if (c.has_opaque) add("opaque", c.opaque, true);
        // On a new request this stays false, so a 401 to it is accepted and update clears
        // new_request. The retry then sets it true, and another 401 for that realm without
        // stale=true is refused.
        c.answered = !auth->new_request;
        tsip_message_add_header(request, h.get());
    }
    // Further calls count as retries until tsip_auth_new_request is called again.
    auth->new_request = false;
}
