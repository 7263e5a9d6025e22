#include "platform/foundation/UserDefaults.h"

#include <cstdio>
#include <map>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/FileTrouble.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/PropertyList.h"

namespace zavrel::foundation {

std::string UserDefaults::pathForDomain(const std::string& domain) {
    // A domain name never leaves the Preferences folder.
    std::string safe;
    for (char c : domain)
        safe += (c == '/' || c == '\0') ? '_' : c;
    if (safe.empty() || safe == "." || safe == "..") safe = "_" + safe;
    return preferencesDirectory() + "/" + safe + ".plist";
}

UserDefaults& UserDefaults::standardUserDefaults() {
    static UserDefaults& standard = *suite("zavrel");
    return standard;
}

std::shared_ptr<UserDefaults> UserDefaults::suite(const std::string& domain) {
    // Never destroyed: a worker still under way at quit (a web request) may read the settings while the
    // program's static objects go. Every change is already written through, so nothing is lost.
    static auto* registryMutex = new std::mutex; // guards registry
    static auto* registry = new std::map<std::string, std::shared_ptr<UserDefaults>>;
    std::lock_guard<std::mutex> lock(*registryMutex);
    auto& slot = (*registry)[domain];
    if (!slot) slot = std::make_shared<UserDefaults>(domain, pathForDomain(domain));
    return slot;
}

UserDefaults::UserDefaults(std::string domain, std::string filePath)
    : domain_(std::move(domain)), filePath_(std::move(filePath)) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copies of the file a kill left half-way through a write: each is as large as the file.
    if (const int removed = removeAtomicWriteLeftovers(filePath_))
        TSK_DEBUG_INFO("Removed %d unfinished copies of %s", removed, filePath_.c_str());
    loadLocked();
}

void UserDefaults::loadLocked() {
    values_.clear();
    dirty_ = false;
    flushed_ = false;
    if (!fileExists(filePath_)) return;
    Value root;
    std::string error;
    if (readPropertyListFile(filePath_, root, &error)) {
        if (const Dictionary* d = root.dictionary()) {
            values_ = *d;
            return;
        }
        error = "it holds no dictionary";
    }
    // The reader names the file; the place is said apart.
    if (error.rfind(filePath_ + ": ", 0) == 0) error.erase(0, filePath_.size() + 2);
    // Keep the unreadable file aside: the next write would otherwise replace it for good.
    const std::string aside = filePath_ + ".corrupt";
    const bool kept = std::rename(filePath_.c_str(), aside.c_str()) == 0;
    TSK_DEBUG_ERROR("Preferences of domain '%s' cannot be read (%s); starting empty, the file is kept as %s",
                    domain_.c_str(), error.c_str(), kept ? aside.c_str() : filePath_.c_str());
    reportFileTrouble({"The settings", filePath_, kept ? aside : filePath_, error});
}

void UserDefaults::reload() {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
}

bool UserDefaults::writeLocked(bool durable) {
    std::string error;
    if (!writePropertyListFile(filePath_, Value(values_), PlistFormat::Xml, &error, durable)) {
        TSK_DEBUG_ERROR("Preferences of domain '%s' not saved: %s", domain_.c_str(), error.c_str());
        dirty_ = true;
        flushed_ = false;
        return false;
    }
    dirty_ = false;
    flushed_ = durable;
    return true;
}

Value UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(key);
    if (it != values_.end()) return it->second;
    it = defaults_.find(key);
    return it != defaults_.end() ? it->second : Value();
}

bool UserDefaults::hasKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.count(key) || defaults_.count(key);
}

std::string UserDefaults::stringForKey(const std::string& key, const std::string& fallback) const {
    Value v = objectForKey(key);
    return v.isString() || v.isNumber() ? v.toString() : fallback;
}

int64_t UserDefaults::integerForKey(const std::string& key, int64_t fallback) const {
    Value v = objectForKey(key);
    return v.isString() || v.isNumber() ? v.toInt() : fallback;
}

bool UserDefaults::boolForKey(const std::string& key, bool fallback) const {
    Value v = objectForKey(key);
    return v.isString() || v.isNumber() ? v.toBool() : fallback;
}

double UserDefaults::doubleForKey(const std::string& key, double fallback) const {
    Value v = objectForKey(key);
    return v.isString() || v.isNumber() ? v.toDouble() : fallback;
}

Data UserDefaults::dataForKey(const std::string& key) const {
    Value v = objectForKey(key);
    return v.data() ? *v.data() : Data();
}

Array UserDefaults::arrayForKey(const std::string& key) const {
    Value v = objectForKey(key);
    return v.array() ? *v.array() : Array();
}

Dictionary UserDefaults::dictionaryForKey(const std::string& key) const {
    Value v = objectForKey(key);
    return v.dictionary() ? *v.dictionary() : Dictionary();
}

bool UserDefaults::setObject(const std::string& key, Value value) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (value.isNull()) {
        if (!values_.erase(key) && !dirty_) return true;
    } else {
        auto it = values_.find(key);
        if (it != values_.end() && it->second == value && !dirty_) return true;
        values_[key] = std::move(value);
    }
    return writeLocked(false);
}

bool UserDefaults::removeObjectForKey(const std::string& key) {
    return setObject(key, Value());
}

void UserDefaults::registerDefaults(const Dictionary& defaults) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [k, v] : defaults)
        defaults_[k] = v;
}

bool UserDefaults::synchronize() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Nothing changed since the last flush: another would only stall the caller (the main thread, at
    // start-up several times) on the disk.
    if (flushed_ && fileExists(filePath_)) return true;
    // Also makes the last written state durable.
    return writeLocked(true);
}

Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
}

} // namespace zavrel::foundation
