// HTTP digest authentication for SIP (RFC 3261 22, RFC 2617: MD5, qop "auth" or none).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/sip/tsip_message.h"

struct tsip_challenge_t {
    bool proxy = false; // Proxy-Authenticate (answered with Proxy-Authorization)
    std::string realm, nonce, opaque, algorithm, qop;
    bool has_opaque = false;
    uint32_t nc = 0;
    bool answered = false; // a retry after this challenge already carried an answer to it
};

struct tsip_auth_t {
    std::vector<tsip_challenge_t> challenges;
    // The next answer goes on a new request: its credentials were computed for an earlier nonce, so
    // a fresh challenge to it is the server renewing its nonce, not a refusal.
    bool new_request = false;
};

// Takes the challenges of a 401/407. False when they cannot be answered: a realm challenged again after a
// retry answered it (wrong credentials, unless stale=true), an algorithm other than MD5, or none at all.
// A new request that carried the earlier answer and is challenged again is answered once more.
bool tsip_auth_update(tsip_auth_t* auth, const tsip_message_t* response);
// A new request (not a retry) starts: earlier answers no longer count against a new challenge.
void tsip_auth_new_request(tsip_auth_t* auth);
// Adds one Authorization or Proxy-Authorization header per challenge to the request (replacing earlier ones).
void tsip_auth_add_headers(tsip_auth_t* auth, tsip_message_t* request, const std::string& username,
                           const std::string& password);
// The digest "response" value.
std::string tsip_auth_digest(const std::string& username, const std::string& realm,
                             const std::string& password, const std::string& method, const std::string& uri,
                             const std::string& nonce, const std::string& qop, const std::string& nc,
                             const std::string& cnonce);
