// Secrets (passwords, tokens) by service and account: in the desktop's secret service (libsecret)
// when one runs on the session bus, else in a private 0600 file "keychain.plist" under the documents
// folder. ZAVREL_KEYCHAIN=file forces the file (tests do).
#pragma once

#include <optional>
#include <string>

namespace zavrel::foundation {

class Keychain {
public:
    static bool setPassword(const std::string& service, const std::string& account,
                            const std::string& secret);
    static std::optional<std::string> password(const std::string& service, const std::string& account);
    static bool removePassword(const std::string& service, const std::string& account);
    // "secret-service" or "file": the store that calls use.
    static std::string backendName();
};

} // namespace zavrel::foundation
