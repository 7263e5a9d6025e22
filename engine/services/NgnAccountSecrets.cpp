/*
 * Holds two account secrets per profile in a session map and, on request, in the keychain. set()
 * fills the map first, get() reads the map before the keychain, and rememberChanged() brings the
 * keychain in line with the switch. gMutex covers the map and is released before the keychain is
 * called.
 */
#include "engine/services/NgnAccountSecrets.h"

#include <map>
#include <mutex>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/Keychain.h"

namespace zavrel::engine {

namespace {

constexpr const char* kKeys[] = {"IDENTITY_PASSWORD", "IDENTITY_PASSWORD_MD5"};

std::mutex gMutex;                                                   // guards gSession
std::map<std::pair<std::string, std::string>, std::string> gSession; // (profile, key) -> value

// "IDENTITY_PASSWORD" becomes the service "zavrel.IDENTITY_PASSWORD", with the profile as the
// account.
std::string keychainService(const std::string& key) {
    return "zavrel." + key;
}

} // namespace

bool NgnAccountSecrets::isSecretKey(const std::string& key) {
    for (const char* k : kKeys)
        if (key == k) return true;
    return false;
}

std::optional<std::string> NgnAccountSecrets::get(const std::string& profile, const std::string& key) {
    {
        std::lock_guard lock(gMutex);
        auto it = gSession.find({profile, key});
        if (it != gSession.end()) return it->second;
    }
    // A value found here is not copied into gSession, so rememberChanged() does not see it as a
    // session value.
    return foundation::Keychain::password(keychainService(key), profile);
}

void NgnAccountSecrets::set(const std::string& profile, const std::string& key, const std::string& value,
                            bool remember) {
    {
        std::lock_guard lock(gMutex);
        gSession[{profile, key}] = value;
    }
    if (remember) {
        if (!foundation::Keychain::setPassword(keychainService(key), profile, value))
            TSK_DEBUG_ERROR("NgnAccountSecrets///: the keychain refused %s", key.c_str());
    } else {
        // Without this, a value remembered earlier would come back from get() after
        // forgetSession().
        foundation::Keychain::removePassword(keychainService(key), profile);
    }
}

// Session values stay when remembering is turned off, so get() still finds them in this run.
void NgnAccountSecrets::rememberChanged(const std::string& profile, bool remember) {
    for (const char* key : kKeys) {
        if (!remember) {
            foundation::Keychain::removePassword(keychainService(key), profile);
            continue;
        }
        std::optional<std::string> value;
        {
            std::lock_guard lock(gMutex);
            auto it = gSession.find({profile, key});
            if (it != gSession.end()) value = it->second;
        }
        if (value) foundation::Keychain::setPassword(keychainService(key), profile, *value);
    }
}

void NgnAccountSecrets::forgetSession() {
    std::lock_guard lock(gMutex);
    gSession.clear();
}

} // namespace zavrel::engine
