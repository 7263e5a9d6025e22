// The enciphered sign-in at the web server: the user types the verify code read from a picture, and
// the user id and password travel to "<web server>/oauth/x.php" enciphered with single DES under a key
// and IV derived from that code. One helper serves any number of exchanges on one thread.
#pragma once

#include <optional>
#include <string>

#include "engine/services/NgnImage.h"
#include "engine/services/NgnURLConnection.h"
#include "platform/foundation/Value.h"

namespace zavrel::engine {

class OAuthHelper {
public:
    explicit OAuthHelper(std::string webServer) : mWebServer(std::move(webServer)) {}

    // The verify-code picture, or a null image (blocking).
    NgnImage requireVerifyCodeImage();
    // The deciphered reply ("sip_svr", "token", "xtarn_id"), or none; lastError tells why: the reply's
    // "c", or -1 (no reply, no "c", a reply that does not decipher, a verify code shorter than five).
    std::optional<foundation::Dictionary> auth(const std::string& userId, const std::string& password,
                                               const std::string& verifyCode);

    const std::string& webServer() const { return mWebServer; }
    void setWebServer(std::string webServer) { mWebServer = std::move(webServer); }
    const std::optional<NgnURLError>& urlLastError() const { return mUrlLastError; }
    int lastError() const { return mLastError; }

    // The prefix shared with the web server, the code text and the key derived from it.
    static constexpr const char* kCodePrefix = "zvr";
    static std::string codeText(const std::string& verifyCode);
    static std::string cipherKey(const std::string& codeText);

private:
    std::string mWebServer;
    std::optional<NgnURLError> mUrlLastError;
    int mLastError = 0;
};

} // namespace zavrel::engine
