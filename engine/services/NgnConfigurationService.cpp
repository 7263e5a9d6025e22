/*
 * Reads and writes settings in two layers, the selected profile's store over the standard store,
 * and pushes the media, codec, security and NAT values to the media sink and the SIP stack.
 * Getters ask the profile first and fall back to the standard store; setters write to the profile
 * when one is selected. A changed value goes through valueChanged() to
 * userDefaultsDidChangeNotification(), which recomputes what is pushed. The two passwords take a
 * separate path through a session map and the keychain. mutex_ guards the profile, its store and
 * those secrets; noFire_ silences change reports during internal writes.
 */
#include "engine/services/NgnConfigurationService.h"

#include <cctype>
#include <cstdio>

#include "engine/media/NgnMediaSettingsSink.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnSipStack.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

namespace zavrel::engine {

using foundation::Dictionary;
using foundation::UserDefaults;
using foundation::Value;

namespace {

constexpr const char* kConfigurationServiceTag = "NgnConfigurationService///: ";

// Placeholders of the operator's hosts; deployments set their own through DefaultSetting.plist.
constexpr const char* kDefaultRealm = "sip.example.com";
constexpr const char* kDefaultStunServer = "stun.example.com";
constexpr const char* kDefaultWebServer = "http://www.example.com";
constexpr const char* kDefaultVideoUploadServer = "videos.example.com/tolvane";
// Applied when the settings list is unusable; the built-in table registers 0 for the same key.
constexpr int kDefaultPcscfPort = 5088;

// Decides which values a settings list may give a key, and which getter and setter resetKeys()
// uses.
enum class Kind { String, Int, Float, Bool };

struct DefaultEntry {
    const char* key;
    Kind kind;
    Value value;
};

// Built on the first call and kept until exit, so references to it stay valid. kindOfKey()
// searches this table before keysWithoutDefault(), so a key listed in both would take its kind
// from here.
const std::vector<DefaultEntry>& defaultsTable() {
    static const std::vector<DefaultEntry> table = {
        {"IDENTITY_DISPLAY_NAME", Kind::String, ""},
        {"IDENTITY_IMPI", Kind::String, ""},
        {"IDENTITY_IMPU_2", Kind::String, ""},
        {"IDENTITY_PASSWORD", Kind::String, ""},
        {"REMEMBER_IDENTITY_PASSWORD", Kind::Bool, true},
        {"NETWORK_REGISTRATION_TIMEOUT", Kind::Int, 600},
        {"NETWORK_USE_EARLY_IMS", Kind::Bool, false},
        {"NETWORK_IP_VERSION", Kind::String, "ipv4"},
        {"NETWORK_PCSCF_HOST_2", Kind::String, ""},
        {"NETWORK_PCSCF_PORT", Kind::Int, 0},
        {"NETWORK_REALM", Kind::String, kDefaultRealm},
        {"NETWORK_USE_SIGCOMP", Kind::Bool, false},
        {"NETWORK_USE_SIGBBQ", Kind::Bool, false},
        {"NETWORK_USE_3G", Kind::Bool, true},
        {"NETWORK_USE_WIFI", Kind::Bool, true},
        {"NETWORK_TRANSPORT", Kind::String, "tcp"},
        {"NETWORK_XMPP_SERVER_PORT", Kind::Int, 80},
        {"NETWORK_XMPP_SERVER", Kind::String, ""},
        {"MEDIA_CODECS", Kind::Int, -1},
        {"MEDIA_CODEC_USE_G729AB", Kind::Bool, true},
        {"MEDIA_CODEC_USE_AMR_NB_OA", Kind::Bool, false},
        {"MEDIA_CODEC_USE_AMR_NB_BE", Kind::Bool, false},
        {"MEDIA_CODEC_USE_GSM", Kind::Bool, true},
        {"MEDIA_CODEC_USE_PCMA", Kind::Bool, false},
        {"MEDIA_CODEC_USE_PCMU", Kind::Bool, true},
        {"MEDIA_CODEC_USE_SPEEX_NB", Kind::Bool, false},
        {"MEDIA_CODEC_USE_SPEEX_WB", Kind::Bool, false},
        {"MEDIA_CODEC_USE_SPEEX_UWB", Kind::Bool, false},
        {"MEDIA_CODEC_USE_OPUS", Kind::Bool, false},
        {"MEDIA_CODEC_USE_OPUS16k", Kind::Bool, true},
        {"MEDIA_CODEC_USE_VP8", Kind::Bool, false},
        {"MEDIA_CODEC_USE_H263", Kind::Bool, false},
        {"MEDIA_CODEC_USE_H263P", Kind::Bool, false},
        {"MEDIA_CODEC_USE_H264BP", Kind::Bool, true},
        {"MEDIA_CODEC_USE_H264MP", Kind::Bool, false},
        {"MEDIA_CODEC_USE_H264BP10", Kind::Bool, false},
        {"MEDIA_CODEC_USE_H264BP20", Kind::Bool, false},
        {"MEDIA_CODEC_USE_H264BP30", Kind::Bool, false},
        {"MEDIA_CODEC_USE_THEORA", Kind::Bool, false},
        {"MEDIA_CODEC_USE_MP4VES", Kind::Bool, false},
        {"MEDIA_VIDEO_HARDWARE_ENCODER", Kind::Int, 3},
        {"WLAN_MEDIA_VIDEO_BANDWIDTH", Kind::Int, 192},
        {"WLAN_MEDIA_VIDEO_SIZE", Kind::Int, 0},
        {"3G_MEDIA_VIDEO_BANDWIDTH", Kind::Int, 64},
        {"3G_MEDIA_VIDEO_SIZE", Kind::Int, 0},
        {"MEDIA_VIDEO_BANDWIDTH", Kind::Int, 64},
        {"MEDIA_VIDEO_TRANSPORT_TCP_2", Kind::Bool, false},
        {"MEDIA_AUDIO_TRANSPORT_TCP_2", Kind::Bool, false},
        {"NATT_USE_STUN", Kind::Bool, false},
        {"NATT_USE_ICE", Kind::Bool, false},
        {"NATT_STUN_DISCO", Kind::Bool, false},
        {"NATT_STUN_SERVER", Kind::String, kDefaultStunServer},
        {"NATT_STUN_PORT", Kind::Int, 3478},
        {"SECURITY_IMSAKA_AMF", Kind::String, "0x0000"},
        {"SECURITY_IMSAKA_OPID", Kind::String, "0x00000000000000000000000000000000"},
        {"SECURITY_SSL_FILE_KEY_PRIV", Kind::String, ""},
        {"SECURITY_SSL_FILE_KEY_PUB", Kind::String, ""},
        {"SECURITY_SSL_FILE_KEY_CA", Kind::String, ""},
        {"SECURITY_SRTP_MODE", Kind::Int, 0},
        {"XCAP_ENABLED", Kind::Bool, false},
        {"RCS_AUTO_ACCEPT_PAGER_MODE_IM", Kind::Bool, true},
        // The video page's upload address: host and path, without scheme.
        {"VIDEO_UPLOAD_SERVER", Kind::String, kDefaultVideoUploadServer},
    };
    return table;
}

// Kinds of the keys that have no built-in default, for checking the default-settings list.
const std::vector<std::pair<const char*, Kind>>& keysWithoutDefault() {
    static const std::vector<std::pair<const char*, Kind>> keys = {
        {"ACCOUNT_NAME", Kind::String},           {"ACCOUNT_EMAIL", Kind::String},
        {"ACCOUNT_AVATAR", Kind::String},         {"IDENTITY_PASSWORD_MD5", Kind::String},
        {"DisablePushNotifications", Kind::Bool}, {"AutoLogin", Kind::Bool},
        {"CallAfterLogin", Kind::String},         {"NETWORK_SERVER", Kind::String},
        {"NETWORK_WEBSERVER", Kind::String},      {"NewUser", Kind::String},
        {"NewUserPassword", Kind::String},        {"MEDIA_PREFERRED_VIDEO_SIZE", Kind::Int},
        {"MEDIA_CODEC_USE_G722", Kind::Bool},     {"QOS_REFRESHER", Kind::String},
        {"QOS_SIP_CALLS_TIMEOUT", Kind::Int},     {"QOS_USE_SESSION_TIMERS", Kind::Bool},
        {"RCS_USE_PRESENCE", Kind::Bool},         {"RCS_USE_MWI", Kind::Bool},
        {"PRODUCT_NAME", Kind::String},
    };
    return keys;
}

// nullopt means the key is in neither table; loadDefaultSettingsList() then accepts any non-null
// value for it.
std::optional<Kind> kindOfKey(const std::string& key) {
    for (const auto& entry : defaultsTable())
        if (key == entry.key) return entry.kind;
    for (const auto& [name, kind] : keysWithoutDefault())
        if (key == name) return kind;
    return std::nullopt;
}

// Does not convert: a port written as the text "5088" is refused for an Int key. The three numeric
// kinds share one test, so a number also passes for a Bool key.
bool valueFitsKind(const Value& value, Kind kind) {
    switch (kind) {
    case Kind::String:
        return value.isString();
    case Kind::Int:
    case Kind::Float:
    case Kind::Bool:
        return value.isNumber();
    }
    return false;
}

// The codec-bit table, in its order.
struct CodecBit {
    const char* key;
    // Each row has its own bit, so OR-ing rows loses nothing. The highest is 0x4000000, which
    // keeps the mask within the int that computeCodecs() stores.
    int64_t id;
};
// With GSM, G729AB, PCMU, OPUS16k and H264BP on, the mask is 0x10 + 0x4000 + 0x40 + 0x1000 +
// 0x100000 = 0x105050.
constexpr CodecBit kCodecBits[] = {
    {"MEDIA_CODEC_USE_GSM", 0x10},         {"MEDIA_CODEC_USE_G729AB", 0x4000},
    {"MEDIA_CODEC_USE_PCMU", 0x40},        {"MEDIA_CODEC_USE_PCMA", 0x20},
    {"MEDIA_CODEC_USE_AMR_NB_OA", 0x1},    {"MEDIA_CODEC_USE_AMR_NB_BE", 0x2},
    {"MEDIA_CODEC_USE_G722", 0x8000},      {"MEDIA_CODEC_USE_SPEEX_NB", 0x100},
    {"MEDIA_CODEC_USE_SPEEX_WB", 0x200},   {"MEDIA_CODEC_USE_SPEEX_UWB", 0x400},
    {"MEDIA_CODEC_USE_OPUS", 0x800},       {"MEDIA_CODEC_USE_OPUS16k", 0x1000},
    {"MEDIA_CODEC_USE_H264BP", 0x100000},  {"MEDIA_CODEC_USE_H264MP", 0x200000},
    {"MEDIA_CODEC_USE_VP8", 0x4000000},    {"MEDIA_CODEC_USE_H263", 0x20000},
    {"MEDIA_CODEC_USE_H263P", 0x40000},    {"MEDIA_CODEC_USE_THEORA", 0x1000000},
    {"MEDIA_CODEC_USE_MP4VES", 0x2000000},
};

// Codec priorities set after every codec computation (0 = offered first).
constexpr std::pair<int64_t, int> kCodecPriorities[] = {{0x1000, 0}, {0x800, 1}, {0x10, 2}, {0x4000, 3}};

// The kind must match how the key is read elsewhere, because it selects the typed pair that copies
// the value.
struct ResetKey {
    const char* key;
    Kind kind;
};

constexpr ResetKey kNetworkResetKeys[] = {
    {"NETWORK_TRANSPORT", Kind::String},    {"NETWORK_USE_3G", Kind::Bool},
    {"NETWORK_USE_WIFI", Kind::Bool},       {"IDENTITY_IMPU_2", Kind::String},
    {"NETWORK_PCSCF_HOST_2", Kind::String}, {"NETWORK_PCSCF_PORT", Kind::Int},
    {"NETWORK_USE_SIGCOMP", Kind::Bool},    {"NETWORK_USE_SIGBBQ", Kind::Bool},
};

// MEDIA_CODECS is not listed because computeCodecs() derives it again from the individual codec
// switches.
constexpr ResetKey kProfileResetKeys[] = {
    {"MEDIA_VIDEO_BANDWIDTH", Kind::Int},
    {"WLAN_MEDIA_VIDEO_BANDWIDTH", Kind::Int},
    {"WLAN_MEDIA_VIDEO_SIZE", Kind::Int},
    {"3G_MEDIA_VIDEO_BANDWIDTH", Kind::Int},
    {"3G_MEDIA_VIDEO_SIZE", Kind::Int},
    {"NATT_STUN_SERVER", Kind::String},
    {"NATT_STUN_PORT", Kind::Int},
    {"NATT_USE_STUN", Kind::Bool},
    {"NATT_USE_ICE", Kind::Bool},
    {"NATT_STUN_DISCO", Kind::Bool},
    {"MEDIA_CODEC_USE_G729AB", Kind::Bool},
    {"MEDIA_CODEC_USE_G722", Kind::Bool},
    {"MEDIA_CODEC_USE_AMR_NB_OA", Kind::Bool},
    {"MEDIA_CODEC_USE_AMR_NB_BE", Kind::Bool},
    {"MEDIA_CODEC_USE_GSM", Kind::Bool},
    {"MEDIA_CODEC_USE_PCMA", Kind::Bool},
    {"MEDIA_CODEC_USE_PCMU", Kind::Bool},
    {"MEDIA_CODEC_USE_SPEEX_NB", Kind::Bool},
    {"MEDIA_CODEC_USE_SPEEX_WB", Kind::Bool},
    {"MEDIA_CODEC_USE_SPEEX_UWB", Kind::Bool},
    {"MEDIA_CODEC_USE_OPUS", Kind::Bool},
    {"MEDIA_CODEC_USE_OPUS16k", Kind::Bool},
    {"MEDIA_CODEC_USE_VP8", Kind::Bool},
    {"MEDIA_CODEC_USE_H263", Kind::Bool},
    {"MEDIA_CODEC_USE_H263P", Kind::Bool},
    {"MEDIA_CODEC_USE_H264BP", Kind::Bool},
    {"MEDIA_CODEC_USE_H264MP", Kind::Bool},
    {"MEDIA_CODEC_USE_THEORA", Kind::Bool},
    {"MEDIA_CODEC_USE_MP4VES", Kind::Bool},
    {"MEDIA_VIDEO_HARDWARE_ENCODER", Kind::Int},
    {"MEDIA_VIDEO_TRANSPORT_TCP_2", Kind::Bool},
    {"MEDIA_AUDIO_TRANSPORT_TCP_2", Kind::Bool},
};

// Output is cut at 63 characters, and the format must match the type of the value passed.
std::string formatNumber(const char* fmt, auto value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, value);
    return buf;
}

// A value that the integer and boolean readings of a domain can use.
bool usableScalar(const Value& value) {
    return value.isNumber() || value.isString();
}

} // namespace

// The standard store is shared and not owned here, hence the deleter that does nothing. Profile
// stores are opened on demand under the name from profileDomainName().
NgnConfigurationService::NgnConfigurationService()
    : NgnConfigurationService(
          Store(&UserDefaults::standardUserDefaults(), [](UserDefaults*) {}),
          [](const std::string& profile) { return UserDefaults::suite(profileDomainName(profile)); }) {}

// Takes the stores from outside, so the service can run on ones other than the user's preferences.
NgnConfigurationService::NgnConfigurationService(Store standard, ProfileStoreFactory profileStores)
    : standard_(std::move(standard)), profileStores_(std::move(profileStores)) {}

// The observer's callback captures this, so it must be gone before the object is.
NgnConfigurationService::~NgnConfigurationService() {
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

// Escapes bytes outside the accepted set as a percent sign and two hex digits: "sip:a@b" becomes
// "profile.sip%3Aa%40b". The percent sign is itself escaped, so different profiles cannot end up
// with one name.
std::string NgnConfigurationService::profileDomainName(const std::string& profile) {
    std::string out = "profile.";
    // unsigned char matters: a negative char passed to isalnum() is undefined behaviour, and a
    // UTF-8 byte would not format as two digits.
    for (unsigned char c : profile) {
        if (std::isalnum(c) || c == '_' || c == '-' || c == '.') {
            out += char(c);
        } else {
            out += formatNumber("%%%02X", unsigned(c));
        }
    }
    return out;
}

// May be called again after stop(), as setProfile() does. The observer is added once per started
// period and the defaults are registered once per object.
bool NgnConfigurationService::start() {
    tsk_system_log("%sStart()\n", kConfigurationServiceTag);
    if (!observing_.exchange(true)) {
        foundation::NotificationCenter::defaultCenter().addObserver(
            this, kNgnUserDefaultsDidChangeNotification,
            [this](const foundation::Notification&) { userDefaultsDidChangeNotification(); });
    }
    // Once per object, so the restart in setProfile() does not register the built-in values over
    // those accepted from a settings list.
    if (!defaultsRegistered_.exchange(true)) standard_->registerDefaults(getDefaults());
    // The media stack starts from the stored settings, not only after the first change.
    userDefaultsDidChangeNotification();
    return true;
}

// Clearing observing_ lets the next start() add the observer again, and keeps valueChanged() from
// pushing settings while stopped without a profile.
bool NgnConfigurationService::stop() {
    tsk_system_log("%sStop()\n", kConfigurationServiceTag);
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    observing_ = false;
    return true;
}

Dictionary NgnConfigurationService::getDefaults() {
    Dictionary out;
    for (const auto& entry : defaultsTable())
        out[entry.key] = entry.value;
    return out;
}

// Registers values in the standard store, which the getters reach when the profile store has no
// usable value.
void NgnConfigurationService::registerDefaults(const Dictionary& defaults) {
    standard_->registerDefaults(defaults);
    standard_->synchronize();
}

std::string NgnConfigurationService::defaultSettingsListPath() {
    return foundation::resourcePath("DefaultSetting.plist");
}

// Registers the list's values as defaults and returns true, or sets five built-in values and
// returns false. A single bad entry is dropped without giving up the rest of the list.
bool NgnConfigurationService::loadDefaultSettingsList(const std::string& path) {
    Value list;
    std::string error;
    bool usable = false;
    // The checks run from cheapest to deepest and stop at the first failure, so error holds the
    // reason that gets logged.
    if (path.empty() || !foundation::fileExists(path)) {
        error = "file not found";
    } else if (!foundation::readPropertyListFile(path, list, &error)) {
        // error says why
    } else if (!list.isDictionary()) {
        error = "not a dictionary";
    } else {
        usable = true;
    }
    if (!usable) {
        tsk_system_log("%sDefault settings list '%s' unusable (%s); using the built-in defaults\n",
                       kConfigurationServiceTag, path.c_str(), error.c_str());
        // These go in through the setters, not registerDefaults(), so they are written as stored
        // values. The port becomes 5088 here, not the 0 of the built-in table.
        setDefaultStringWithKey("NETWORK_REALM", kDefaultRealm);
        setDefaultIntWithKey("NETWORK_PCSCF_PORT", kDefaultPcscfPort);
        setDefaultStringWithKey("NETWORK_WEBSERVER", kDefaultWebServer);
        setDefaultStringWithKey("NETWORK_TRANSPORT", "tcp");
        setDefaultStringWithKey("NATT_STUN_SERVER", kDefaultStunServer);
        return false;
    }
    Dictionary accepted;
    for (const auto& [key, value] : *list.dictionary()) {
        const auto kind = kindOfKey(key);
        // An unknown key has no kind to check and is refused only when its value is null.
        if ((kind && !valueFitsKind(value, *kind)) || value.isNull()) {
            tsk_system_log(
                "%sDefault settings list: value of '%s' has the wrong kind; keeping the built-in default\n",
                kConfigurationServiceTag, key.c_str());
            continue;
        }
        accepted[key] = value;
    }
    registerDefaults(accepted);
    return true;
}

// Reading -------------------------------------------------------------------------------------------

std::optional<std::string> NgnConfigurationService::readString(const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        // The profile's value wins when it is a string or a number; anything else falls through to
        // the standard store.
        if (profileStore_) {
            const Value value = profileStore_->objectForKey(key);
            if (const std::string* s = value.string()) return *s;
            if (value.isBool()) return std::string(1, char(value.toBool() ? 1 : 0));
            if (value.isInteger()) return formatNumber("%d", int(int32_t(value.toInt())));
            if (value.isReal()) return formatNumber("%f", value.toDouble());
        }
    }
    // Unlike the typed getters, this reports a missing value as nullopt, which setStringWithKey()
    // needs to tell "not set" from "set to the same text".
    const Value value = standard_->objectForKey(key);
    if (value.isNull()) return std::nullopt;
    if (value.isString() || value.isNumber()) return value.toString();
    return std::nullopt;
}

std::string NgnConfigurationService::getStringWithKey(const std::string& key) {
    // Secrets must not take the plain path, which would look for them in the preference stores.
    if (isSecretKey(key)) return readSecret(key).value_or(std::string());
    return readString(key).value_or(std::string());
}

// Secrets ---------------------------------------------------------------------------------------------

bool NgnConfigurationService::isSecretKey(const std::string& key) {
    return key == "IDENTITY_PASSWORD" || key == "IDENTITY_PASSWORD_MD5";
}

// The key is part of the account because both secrets share one keychain service: profile "p"
// gives "p/IDENTITY_PASSWORD". It takes mutex_ itself, so the callers here ask for it before
// locking.
std::string NgnConfigurationService::secretAccount(const std::string& key) {
    std::lock_guard lock(mutex_);
    return profile_.value_or(std::string()) + "/" + key;
}

// Looks in the session map, then for a clear value in the preference stores, then in the keychain.
// What is found in the later places is copied into the session map, so the next read stops at the
// first step.
std::optional<std::string> NgnConfigurationService::readSecret(const std::string& key) {
    const std::string account = secretAccount(key);
    {
        std::lock_guard lock(mutex_);
        if (auto it = secrets_.find(account); it != secrets_.end()) return it->second;
    }
    // A clear value that an older version left in a preference file moves out of it.
    std::optional<std::string> clear;
    {
        std::lock_guard lock(mutex_);
        // The profile's store comes first, so its value wins when both hold one. The loop does not
        // stop at a hit, because the key has to leave both stores.
        for (UserDefaults* store : {profileStore_.get(), standard_.get()}) {
            if (!store) continue;
            const Value value = store->objectForKey(key);
            if (const std::string* s = value.string(); s && !s->empty() && !clear) clear = *s;
            if (store->removeObjectForKey(key)) store->synchronize();
        }
    }
    if (clear) {
        // Files the value under the current profile and, if remembering is on, in the keychain. No
        // change is reported, since the setting itself keeps its value.
        writeSecret(key, *clear);
        return clear;
    }
    if (auto kept = foundation::Keychain::password(kKeychainService, account)) {
        std::lock_guard lock(mutex_);
        secrets_[account] = *kept;
        return kept;
    }
    return std::nullopt;
}

// Returns whether the session value differs from before; setStringWithKey() reports a change on
// that basis. The keychain step runs even for an equal value, so the keychain follows the remember
// switch.
bool NgnConfigurationService::writeSecret(const std::string& key, const std::string& value) {
    const std::string account = secretAccount(key);
    bool changed;
    {
        std::lock_guard lock(mutex_);
        auto it = secrets_.find(account);
        // A first value counts as a change even when the keychain already holds the same one,
        // because only the session map is compared.
        changed = it == secrets_.end() || it->second != value;
        secrets_[account] = value;
    }
    if (getBoolWithKey("REMEMBER_IDENTITY_PASSWORD"))
        foundation::Keychain::setPassword(kKeychainService, account, value);
    else
        foundation::Keychain::removePassword(kKeychainService, account);
    return changed;
}

// Turning the switch on saves the secrets this session holds and leaves others alone; turning it
// off empties the keychain entries but keeps the session copies.
void NgnConfigurationService::rememberSecrets(bool remember) {
    for (const char* key : {"IDENTITY_PASSWORD", "IDENTITY_PASSWORD_MD5"}) {
        const std::string account = secretAccount(key);
        if (!remember) {
            // Read first, so that a secret only the keychain held stays for this session.
            readSecret(key);
            foundation::Keychain::removePassword(kKeychainService, account);
            continue;
        }
        // Copied out under the lock so that the keychain call runs without it.
        std::optional<std::string> value;
        {
            std::lock_guard lock(mutex_);
            if (auto it = secrets_.find(account); it != secrets_.end()) value = it->second;
        }
        if (value) foundation::Keychain::setPassword(kKeychainService, account, *value);
    }
}

int NgnConfigurationService::getIntWithKey(const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        if (profileStore_) {
            const Value value = profileStore_->objectForKey(key);
            // Strings count too, so a number stored as text in the profile is used instead of
            // falling back. The result is narrowed to 32 bits.
            if (usableScalar(value)) return int(int32_t(value.toInt()));
        }
    }
    return getDefaultIntWithKey(key);
}

float NgnConfigurationService::getFloatWithKey(const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        if (profileStore_) {
            const Value value = profileStore_->objectForKey(key);
            // Stricter than the integer and boolean getters: text in the profile is skipped and
            // the standard value is used.
            if (value.isNumber()) return float(value.toDouble());
        }
    }
    return getDefaultFloatWithKey(key);
}

// writeSecret() calls this for the remember switch, so that switch can differ between profiles.
bool NgnConfigurationService::getBoolWithKey(const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        if (profileStore_) {
            const Value value = profileStore_->objectForKey(key);
            if (usableScalar(value)) return value.toBool();
        }
    }
    return getDefaultBoolWithKey(key);
}

// Skips the profile on purpose: resetKeys() uses this family to learn the value a profile should
// return to.
std::string NgnConfigurationService::getDefaultStringWithKey(const std::string& key) {
    const Value value = standard_->objectForKey(key);
    return value.isString() || value.isNumber() ? value.toString() : std::string();
}

int NgnConfigurationService::getDefaultIntWithKey(const std::string& key) {
    return int(int32_t(standard_->integerForKey(key)));
}

float NgnConfigurationService::getDefaultFloatWithKey(const std::string& key) {
    return float(standard_->doubleForKey(key));
}

bool NgnConfigurationService::getDefaultBoolWithKey(const std::string& key) {
    return standard_->boolForKey(key);
}

// Writing -------------------------------------------------------------------------------------------

void NgnConfigurationService::setDefaultStringWithKey(const std::string& key, const std::string& value) {
    // The setDefault family writes to the standard store even when a profile is selected, and
    // reports no change, so the media stack does not follow these writes by itself.
    standard_->setString(key, value);
    if (!foundation::isMainThread()) standard_->synchronize();
}

void NgnConfigurationService::setDefaultIntWithKey(const std::string& key, int value) {
    standard_->setInteger(key, value);
    if (!foundation::isMainThread()) standard_->synchronize();
}

void NgnConfigurationService::setDefaultFloatWithKey(const std::string& key, float value) {
    standard_->setDouble(key, value);
    if (!foundation::isMainThread()) standard_->synchronize();
}

void NgnConfigurationService::setDefaultBoolWithKey(const std::string& key, bool value) {
    standard_->setBool(key, value);
    if (!foundation::isMainThread()) standard_->synchronize();
}

// set(store) writes the value into the given store; it runs under the lock with the profile domain
// when there is one, else with the standard store.
template <class Set> void NgnConfigurationService::writeValue(bool changed, Set&& set) {
    // Tells after the lock is released whether the profile store took the value. The write happens
    // even when changed is false, so a value that so far came from the standard store becomes the
    // profile's own.
    bool profileMode = false;
    {
        std::lock_guard lock(mutex_);
        if (profileStore_) {
            profileMode = true;
            set(*profileStore_);
            profileStore_->synchronize();
        }
    }
    if (!profileMode) {
        set(*standard_);
        // On the main thread the standard store is written without an explicit synchronize(),
        // whereas the profile branch above synchronizes on any thread.
        if (!foundation::isMainThread()) synchronize();
    }
    // Reported last and outside the lock, so observers read the new value and can call back into
    // the service.
    if (changed) valueChanged();
}

// With a profile, the notification reaches this service's own observer as well as others. Without
// one, the service calls its handler directly, and only between start() and stop().
void NgnConfigurationService::valueChanged() {
    if (noFire_) return;
    // Read under the lock but used after it, so that no notification is posted while mutex_ is
    // held.
    bool profileMode;
    {
        std::lock_guard lock(mutex_);
        profileMode = profileStore_ != nullptr;
    }
    if (profileMode) {
        foundation::NotificationCenter::defaultCenter().postNotificationName(
            kNgnUserDefaultsDidChangeNotification);
    } else if (observing_) {
        // No notification without a profile, but the media stack still follows the change.
        userDefaultsDidChangeNotification();
    }
}

void NgnConfigurationService::setStringWithKey(const std::string& key, const std::string& value) {
    if (isSecretKey(key)) {
        // The value stays out of writeValue(), which would put it in a preference store.
        if (writeSecret(key, value)) valueChanged();
        return;
    }
    // Compares with the effective value, so setting text equal to the standard one writes it to
    // the profile without reporting a change. A key that has no value yet counts as changed.
    const auto old = readString(key);
    writeValue(!old || *old != value, [&](UserDefaults& store) { store.setString(key, value); });
}

void NgnConfigurationService::setIntWithKey(const std::string& key, int value) {
    const int old = getIntWithKey(key);
    writeValue(old != value, [&](UserDefaults& store) { store.setInteger(key, value); });
}

void NgnConfigurationService::setFloatWithKey(const std::string& key, float value) {
    // A float survives storage as a double and the way back exactly, so this comparison does not
    // report false changes from rounding.
    const float old = getFloatWithKey(key);
    writeValue(old != value, [&](UserDefaults& store) { store.setDouble(key, double(value)); });
}

void NgnConfigurationService::setBoolWithKey(const std::string& key, bool value) {
    const bool old = getBoolWithKey(key);
    writeValue(old != value, [&](UserDefaults& store) { store.setBool(key, value); });
    // Runs after the switch is stored, because writeSecret() reads it. It also runs when the
    // switch did not change, which brings the keychain back in line.
    if (key == "REMEMBER_IDENTITY_PASSWORD") rememberSecrets(value);
}

void NgnConfigurationService::synchronize() {
    {
        std::lock_guard lock(mutex_);
        if (profileStore_) profileStore_->synchronize();
    }
    standard_->synchronize();
}

// An empty name means no profile. Choosing the current profile again returns early; otherwise the
// service ends up started, even if it was not before.
void NgnConfigurationService::setProfile(const std::string& profile) {
    {
        std::lock_guard lock(mutex_);
        const std::optional<std::string> next = profile.empty() ? std::nullopt : std::optional(profile);
        if (next == profile_) return;
        profile_ = next;
        // Replaced together with profile_ under one lock, so readers do not see a name paired with
        // another profile's store.
        profileStore_ = next ? profileStores_(*next) : nullptr;
        tsk_system_log("Profile: %s", profile.c_str());
    }
    // The restart pushes the new profile's settings to the media stack. It comes after the lock is
    // released, since start() reads settings and reaches other services.
    stop();
    start();
}

std::optional<std::string> NgnConfigurationService::getProfile() {
    std::lock_guard lock(mutex_);
    return profile_;
}

// Resets ----------------------------------------------------------------------------------------------

void NgnConfigurationService::resetKeys(bool network) {
    // Copies the standard store's value of each listed key into the selected profile through the
    // normal setters, so secrets, kinds and storage are handled as in single writes.
    const ResetKey* keys = network ? kNetworkResetKeys : kProfileResetKeys;
    const size_t count = network ? std::size(kNetworkResetKeys) : std::size(kProfileResetKeys);
    // Holds back the report for each key; the single notification at the end replaces them. The
    // old flag is restored, not simply cleared, so an enclosing silent section stays silent.
    const bool wasNoFire = noFire_.exchange(true);
    {
        // The setters below take mutex_ again on this thread, so this depends on a mutex that its
        // owner may lock repeatedly.
        std::lock_guard lock(mutex_);
        for (size_t i = 0; i < count; ++i) {
            const std::string key = keys[i].key;
            switch (keys[i].kind) {
            case Kind::String:
                setStringWithKey(key, getDefaultStringWithKey(key));
                break;
            case Kind::Int:
                setIntWithKey(key, getDefaultIntWithKey(key));
                break;
            case Kind::Float:
                setFloatWithKey(key, getDefaultFloatWithKey(key));
                break;
            case Kind::Bool:
                setBoolWithKey(key, getDefaultBoolWithKey(key));
                break;
            }
        }
    }
    noFire_ = wasNoFire;
    // Sent after noFire_ is restored, whether or not a value differed and with or without a
    // profile.
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        kNgnUserDefaultsDidChangeNotification);
}

void NgnConfigurationService::resetNetworkSettings() {
    resetKeys(true);
}

void NgnConfigurationService::resetProfileSettings() {
    resetKeys(false);
}

// Push to the call interface ------------------------------------------------------------------------

void NgnConfigurationService::userDefaultsDidChangeNotification() {
    // Pushes the full set each time, because the notification does not say which key changed.
    computeMedia();
    computeCodecs();
    computeSecurity();
    computeNATT();
}

void NgnConfigurationService::computeMedia() {
    // Codes 1 to 11 pass through and 100 becomes 0; others, such as 0 or 12, give 3. So 7 stays 7,
    // while an unknown code cannot reach the sink.
    const int code = getIntWithKey("MEDIA_PREFERRED_VIDEO_SIZE");
    int size = 3;
    if (code >= 1 && code <= 11)
        size = code;
    else if (code == 100)
        size = 0;
    auto sink = NgnMediaSettingsSink::current();
    sink->defaultsSetPrefVideoSize(size);
    sink->defaultsSetProfile(0);
}

// Builds the mask from the codec switches, stores it under MEDIA_CODECS and pushes it. The stored
// number is a result: a value written there by hand is replaced on the next run.
void NgnConfigurationService::computeCodecs() {
    const int old = getIntWithKey("MEDIA_CODECS");
    int64_t mask = 0;
    for (const auto& row : kCodecBits)
        if (getBoolWithKey(row.key)) mask |= row.id;
    if (mask != int64_t(old)) {
        // Writing the mask would otherwise report a change and start this same computation again
        // from inside itself.
        const bool wasNoFire = noFire_.exchange(true);
        setIntWithKey("MEDIA_CODECS", int(mask));
        noFire_ = wasNoFire;
    }
    auto sink = NgnMediaSettingsSink::current();
    // Priorities go out for these four codecs even when their bits are off. They come before
    // setCodecs(), so the order is known when the mask arrives.
    for (const auto& [id, priority] : kCodecPriorities)
        sink->setCodecPriority(id, priority);
    sink->setCodecs(mask);
}

void NgnConfigurationService::computeSecurity() {
    const int stored = getIntWithKey("SECURITY_SRTP_MODE");
    // Only 1 and 2 pass; a stored 3 or a negative number becomes 0.
    const int mode = (stored == 1 || stored == 2) ? stored : 0;
    NgnMediaSettingsSink::current()->defaultsSetSRTPMode(mode);
}

void NgnConfigurationService::computeNATT() {
    // Set before the stack is looked up, because the sink takes it even when no SIP stack exists.
    NgnMediaSettingsSink::current()->defaultsSetIceEnabled(getBoolWithKey("NATT_USE_ICE"));
    auto sipService = NgnEngine::getInstance()->getSipService();
    auto stack = sipService ? sipService->getSipStack() : nullptr;
    // Without a stack the STUN choice is not kept anywhere else; it is read again the next time
    // the settings are pushed.
    if (!stack) return;
    if (getBoolWithKey("NATT_USE_STUN")) {
        tsk_system_log("%sSTUN=yes\n", kConfigurationServiceTag);
        const std::string server = getStringWithKey("NATT_STUN_SERVER");
        const int port = getIntWithKey("NATT_STUN_PORT");
        tsk_system_log("%sSTUN2 - server=%s and port=%d\n", kConfigurationServiceTag, server.c_str(), port);
        // The cast keeps 16 bits, so the setting has to lie between 0 and 65535; the default 3478
        // does.
        stack->setSTUNServerIP(server, uint16_t(port));
    } else {
        tsk_system_log("%sSTUN=no\n", kConfigurationServiceTag);
        // Called for the off case too, since skipping it would leave a server passed earlier in
        // place.
        stack->setSTUNServerIP(std::nullopt, 0);
    }
}

} // namespace zavrel::engine
