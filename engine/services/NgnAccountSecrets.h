// The account password and its MD5 never go to a preferences file: they live in memory for the
// session and, when the user asked to remember them ("REMEMBER_IDENTITY_PASSWORD"), in the
// foundation's keychain under the profile's name. The configuration service routes the two keys here.
#pragma once

#include <optional>
#include <string>

namespace zavrel::engine {

class NgnAccountSecrets {
public:
    NgnAccountSecrets() = delete;

    // "IDENTITY_PASSWORD" and "IDENTITY_PASSWORD_MD5".
    static bool isSecretKey(const std::string& key);
    // The value for the profile ("" without one): this session's, else the keychain's; nullopt when
    // neither holds one.
    static std::optional<std::string> get(const std::string& profile, const std::string& key);
    // Keeps the value for the session; in the keychain only when remember is set (else removes it
    // from there).
    static void set(const std::string& profile, const std::string& key, const std::string& value,
                    bool remember);
    // The remember switch changed: copies this session's secrets of the profile into the keychain,
    // or removes them from it.
    static void rememberChanged(const std::string& profile, bool remember);
    // Forgets the session's values (tests that simulate a new launch).
    static void forgetSession();
};

} // namespace zavrel::engine
