/*
 * Makes the one-time secrets of a browser sign-in: the PKCE verifier with its S256 challenge, and
 * the state. Both secrets come from one generator, which turns OpenSSL's random bytes into
 * unreserved characters, so they can stand in a URL unescaped. The challenge is the SHA-256 of the
 * verifier in unpadded base64url. A failed random source or digest reaches the caller as an empty
 * optional, never as a weaker secret.
 */
#include "platform/cloud/OAuthPkce.h"

#include <array>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace zavrel::cloud {

namespace {

constexpr std::string_view kUnreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";

// Characters drawn uniformly from the unreserved set: bytes of 66 * 3 = 198 and above are redrawn, so
// no character is likelier than another.
std::optional<std::string> randomUnreserved(size_t length) {
    constexpr unsigned kLimit = 256 - 256 % kUnreserved.size();
    std::string out;
    out.reserve(length);
    std::array<unsigned char, 64> bytes{};
    // A block of 64 bytes yields 49.5 usable characters on average (64 * 198 / 256), so a
    // 64-character verifier usually needs a second block.
    while (out.size() < length) {
        if (RAND_bytes(bytes.data(), int(bytes.size())) != 1) return std::nullopt;
        for (unsigned char b : bytes) {
            if (b >= kLimit) continue;
            out += kUnreserved[b % kUnreserved.size()];
            if (out.size() == length) break;
        }
    }
    return out;
}

std::string base64Url(const unsigned char* data, size_t size) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // The exact unpadded length: a 32-byte digest gives (32 * 4 + 2) / 3 = 43 characters, 40 from
    // ten full groups and 3 from the two bytes left over.
    out.reserve((size * 4 + 2) / 3);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const unsigned v = unsigned(data[i]) << 16 | unsigned(data[i + 1]) << 8 | data[i + 2];
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
        out += kAlphabet[v & 63];
    }
    // One byte left over fills two characters and two bytes fill three; the missing low bits are
    // zero and no "=" follows.
    if (size - i == 1) {
        const unsigned v = unsigned(data[i]) << 16;
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
    } else if (size - i == 2) {
        const unsigned v = unsigned(data[i]) << 16 | unsigned(data[i + 1]) << 8;
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
    }
    return out;
}

} // namespace

std::string oauthS256Challenge(std::string_view verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    unsigned int length = 0;
    if (EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
    return base64Url(digest, length);
}

bool isOAuthCodeVerifier(std::string_view verifier) {
    return verifier.size() >= 43 && verifier.size() <= 128 &&
           verifier.find_first_not_of(kUnreserved) == std::string_view::npos;
}

std::optional<OAuthPkce> makeOAuthPkce() {
    auto verifier = randomUnreserved(64);
    if (!verifier) return std::nullopt;
    OAuthPkce pkce;
    pkce.challenge = oauthS256Challenge(*verifier);
    if (pkce.challenge.empty()) return std::nullopt;
    pkce.verifier = std::move(*verifier);
    return pkce;
}

std::optional<std::string> makeOAuthState() {
    return randomUnreserved(32);
}

} // namespace zavrel::cloud
