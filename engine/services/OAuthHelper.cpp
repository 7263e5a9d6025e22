/*
 * Derives a cipher key and an IV from the typed verify code, sends the credentials as enciphered
 * JSON and deciphers the answer with the same pair. A sign-in runs in a fixed order: code text,
 * key, JSON with its MD5 in front, POST, check of the reply's "c", decipher, parse. The outcome
 * stays in the object's error fields until a later exchange overwrites it.
 */
#include "engine/services/OAuthHelper.h"

#include <nlohmann/json.hpp>

#include "engine/services/NgnCryptorHelper.h"
#include "engine/services/NgnStringUtils.h"
#include "engine/services/NgnWebServiceUtils.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/Json.h"

namespace zavrel::engine {

// Lower case makes the typed case irrelevant: "AB12C" and "ab12c" both give "zvrab12c".
std::string OAuthHelper::codeText(const std::string& verifyCode) {
    std::string text = std::string(kCodePrefix) + verifyCode;
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Keeps every second one of characters 8 to 23 of the MD5 text, which gives the 8 bytes of a DES
// key: a middle part "0123456789abcdef" would give "02468ace".
std::string OAuthHelper::cipherKey(const std::string& codeText) {
    const std::string digits = NgnStringUtils::md5(codeText).substr(8, 16);
    std::string key;
    for (size_t i = 0; i < digits.size(); i += 2)
        key += digits[i];
    return key;
}

NgnImage OAuthHelper::requireVerifyCodeImage() {
    NgnURLRequest request;
    request.url = mWebServer + "/oauth/x.php?" + NgnStringUtils::genRandStringLength(6);
    NgnURLResponse response;
    NgnURLError error;
    const auto body = NgnURLConnection::sendSynchronousRequest(request, &response, &error);
    if (!body || response.status >= 400) return {};
    return NgnImage::fromData(std::vector<uint8_t>(body->begin(), body->end()));
}

std::optional<foundation::Dictionary>
OAuthHelper::auth(const std::string& userId, const std::string& password, const std::string& verifyCode) {
    // Set first, so that each early return below reads as a failure until the reply brings its own
    // "c".
    mLastError = -1;
    const std::string code = codeText(verifyCode);
    // The IV is the code text's first 8 bytes: a shorter code cannot be sent.
    if (code.size() < 8) return std::nullopt;
    const std::string key = cipherKey(code);
    // Members in this order, escaped as JSON strings.
    nlohmann::ordered_json request;
    request["c"] = code;
    request["u"] = userId;
    request["p"] = password;
    // Bytes that are not valid UTF-8 become the replacement character; the default handler would
    // throw.
    const std::string ordered = request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::string cipher = NgnCryptorHelper::encrypt(NgnStringUtils::md5(ordered) + ordered, key, code);
    NgnURLResponse response;
    NgnURLError error;
    const NgnWebReply reply =
        NgnWebServiceUtils::postString("x=" + NgnStringUtils::urlEncodedString(cipher),
                                       mWebServer + "/oauth/x.php", &response, &error, "OAuth");
    if (!reply) {
        mUrlLastError = error;
        return std::nullopt;
    }
    tsk_system_log("OAuth Return: %s", foundation::dumpJson(foundation::Value(*reply)).c_str());
    const auto c = reply->find("c");
    // A reply without "c" is a failure, not the success its zero value would read as.
    if (c == reply->end() || !c->second.isNumber()) return std::nullopt;
    mLastError = int(c->second.toInt());
    if (mLastError != 0) return std::nullopt;
    const auto x = reply->find("x");
    std::string plain =
        NgnCryptorHelper::decrypt(x == reply->end() ? std::string() : x->second.toString(), key, code);
    // Drops the 32 characters before the JSON, the length of the MD5 text that the request carries
    // there too.
    if (plain.size() >= 32) plain = plain.substr(32);
    foundation::Value value;
    std::string parseError;
    if (!foundation::parseJson(plain, value, &parseError) || !value.isDictionary()) {
        mUrlLastError = NgnURLError{foundation::URLErrorKind::Other, parseError};
        // The reply's "c" had set this to 0, which would read as success.
        mLastError = -1;
        return std::nullopt;
    }
    return *value.dictionary();
}

} // namespace zavrel::engine
