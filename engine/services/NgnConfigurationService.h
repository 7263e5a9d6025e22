// Typed settings by key, with built-in defaults. Without a profile the values live in the standard
// store; with one, in that profile's own preference domain, read first and backed by the standard
// store (where the defaults are registered). The password and its MD5 never reach a preference file:
// they are held per profile for the process, and kept in the foundation's keychain only while
// REMEMBER_IDENTITY_PASSWORD is on.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/services/NgnBaseService.h"
#include "engine/services/NgnNotificationCenter.h"
#include "platform/foundation/Value.h"

namespace zavrel::foundation {
class UserDefaults;
struct Notification;
} // namespace zavrel::foundation

namespace zavrel::engine {

class NgnConfigurationService : public NgnBaseService {
public:
    using Store = std::shared_ptr<foundation::UserDefaults>;
    // Gives the preference domain of a profile.
    using ProfileStoreFactory = std::function<Store(const std::string& profile)>;

    // The application's standard store and the foundation's per-profile domains.
    NgnConfigurationService();
    // Explicit stores (tests that restart the service over the same files).
    NgnConfigurationService(Store standard, ProfileStoreFactory profileStores);
    ~NgnConfigurationService() override;

    bool start() override;
    bool stop() override;

    // Empty string / 0 / 0.0 / false when neither stored nor defaulted.
    std::string getStringWithKey(const std::string& key);
    int getIntWithKey(const std::string& key);
    float getFloatWithKey(const std::string& key);
    bool getBoolWithKey(const std::string& key);

    void setStringWithKey(const std::string& key, const std::string& value);
    void setIntWithKey(const std::string& key, int value);
    void setFloatWithKey(const std::string& key, float value);
    void setBoolWithKey(const std::string& key, bool value);

    // The standard store, whatever the profile.
    std::string getDefaultStringWithKey(const std::string& key);
    int getDefaultIntWithKey(const std::string& key);
    float getDefaultFloatWithKey(const std::string& key);
    bool getDefaultBoolWithKey(const std::string& key);
    void setDefaultStringWithKey(const std::string& key, const std::string& value);
    void setDefaultIntWithKey(const std::string& key, int value);
    void setDefaultFloatWithKey(const std::string& key, float value);
    void setDefaultBoolWithKey(const std::string& key, bool value);

    void registerDefaults(const foundation::Dictionary& defaults);
    // The built-in defaults table (a new dictionary on every call).
    static foundation::Dictionary getDefaults();

    // Registers the default-settings property list (normally resources/DefaultSetting.plist). A missing
    // or unreadable list is logged and the built-in network defaults are set instead; entries whose
    // kind does not match the key's are logged and skipped, the others are registered. Returns true
    // when the list was used.
    bool loadDefaultSettingsList(const std::string& path);
    static std::string defaultSettingsListPath();

    void synchronize();
    // Empty name: no profile.
    void setProfile(const std::string& profile);
    std::optional<std::string> getProfile();

    void resetNetworkSettings();
    void resetProfileSettings();

    // Push of the computed settings into the call interface (NgnMediaSettingsSink).
    void computeMedia();
    void computeCodecs();
    void computeSecurity();
    void computeNATT();

    // The preference domain name of a profile: the name with every character outside [A-Za-z0-9._-]
    // percent-encoded, so that no profile name can reach outside the preferences folder.
    static std::string profileDomainName(const std::string& profile);
    // IDENTITY_PASSWORD and IDENTITY_PASSWORD_MD5.
    static bool isSecretKey(const std::string& key);
    // The keychain's service name and the account of a secret key in the current profile.
    static constexpr const char* kKeychainService = "zavrel";
    std::string secretAccount(const std::string& key);

private:
    std::optional<std::string> readSecret(const std::string& key);
    // Holds the value for the process and keeps it in the keychain when remembered; returns whether it
    // changed.
    bool writeSecret(const std::string& key, const std::string& value);
    // The remember switch moved: the profile's secrets enter or leave the keychain.
    void rememberSecrets(bool remember);
    void userDefaultsDidChangeNotification();
    std::optional<std::string> readString(const std::string& key);
    // Runs after a setter: posts the change in profile mode, pushes it directly without a profile.
    void valueChanged();
    template <class Set> void writeValue(bool changed, Set&& set);
    void resetKeys(bool network);

    Store standard_;
    ProfileStoreFactory profileStores_;
    std::recursive_mutex mutex_; // guards profile_, profileStore_ and every profile-domain access
    std::optional<std::string> profile_;
    Store profileStore_;
    std::map<std::string, std::string> secrets_; // by secretAccount(); guarded by mutex_
    std::atomic<bool> noFire_{false};
    std::atomic<bool> defaultsRegistered_{false};
    std::atomic<bool> observing_{false};
};

} // namespace zavrel::engine
