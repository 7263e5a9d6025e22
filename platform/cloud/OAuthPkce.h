// Proof Key for Code Exchange of an installed application's sign-in: a one-time secret (the code
// verifier) stays in the application, only its SHA-256 (the challenge) goes through the browser, and
// the token endpoint hands tokens out for the code only to whoever shows the verifier. A code caught on
// the way back to the loopback is then worth nothing, and no client secret needs to ship.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zavrel::cloud {

struct OAuthPkce {
    std::string verifier;  // 64 characters of the unreserved set, from the system's CSPRNG
    std::string challenge; // BASE64URL(SHA-256(verifier)), unpadded: the "S256" method
};

// A fresh verifier and its challenge; none when the random source failed.
std::optional<OAuthPkce> makeOAuthPkce();

// The "S256" challenge of a verifier.
std::string oauthS256Challenge(std::string_view verifier);

// 43 to 128 characters of ALPHA / DIGIT / "-" / "." / "_" / "~".
bool isOAuthCodeVerifier(std::string_view verifier);

// An unguessable "state" for one sign-in (32 characters of the unreserved set); none when the random
// source failed.
std::optional<std::string> makeOAuthState();

} // namespace zavrel::cloud
