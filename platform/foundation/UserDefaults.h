// User defaults and preference domains. Each domain is a dictionary persisted as the property-list
// file "Preferences/<domain>.plist" under the documents folder. Every change is written through at
// once (temporary file + rename, so a crash leaves the old or the new file); synchronize() also
// flushes it to the disk. A file that cannot be read is logged, kept aside as "<file>.corrupt", and
// the domain starts empty.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/Value.h"

namespace zavrel::foundation {

class UserDefaults {
public:
    // The application's own domain ("zavrel").
    static UserDefaults& standardUserDefaults();
    // A named domain (suite). The same name gives the same object for the life of the process.
    static std::shared_ptr<UserDefaults> suite(const std::string& domain);
    // Where the file of a domain lives.
    static std::string pathForDomain(const std::string& domain);

    // A domain read from an explicit file (tests, tools). Most code uses the two accessors above.
    UserDefaults(std::string domain, std::string filePath);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::string& domain() const { return domain_; }
    const std::string& filePath() const { return filePath_; }

    // The stored value, else the registered default, else null.
    Value objectForKey(const std::string& key) const;
    bool hasKey(const std::string& key) const; // stored or registered
    std::string stringForKey(const std::string& key, const std::string& fallback = {}) const;
    int64_t integerForKey(const std::string& key, int64_t fallback = 0) const;
    bool boolForKey(const std::string& key, bool fallback = false) const;
    double doubleForKey(const std::string& key, double fallback = 0) const;
    Data dataForKey(const std::string& key) const;
    Array arrayForKey(const std::string& key) const;
    Dictionary dictionaryForKey(const std::string& key) const;

    // Stores and writes through; a null value removes the key. False when the file could not be
    // written (the value is kept in memory and written by the next change or synchronize()).
    bool setObject(const std::string& key, Value value);
    bool setString(const std::string& key, const std::string& value) { return setObject(key, Value(value)); }
    bool setInteger(const std::string& key, int64_t value) { return setObject(key, Value(value)); }
    bool setBool(const std::string& key, bool value) { return setObject(key, Value(value)); }
    bool setDouble(const std::string& key, double value) { return setObject(key, Value(value)); }
    bool removeObjectForKey(const std::string& key);

    // Defaults for keys that are not stored; never written to disk.
    void registerDefaults(const Dictionary& defaults);

    // Writes the current state and flushes it to the disk; true when the file holds it.
    bool synchronize();
    // Drops the in-memory state and reads the file again.
    void reload();
    // Stored values only (without registered defaults).
    Dictionary dictionaryRepresentation() const;

private:
    bool writeLocked(bool durable);
    void loadLocked();

    const std::string domain_;
    const std::string filePath_;
    mutable std::mutex mutex_; // guards values_, defaults_, dirty_, flushed_
    Dictionary values_;
    Dictionary defaults_;
    bool dirty_ = false;
    bool flushed_ = false; // the file holds values_, flushed to the disk by this object
};

} // namespace zavrel::foundation
