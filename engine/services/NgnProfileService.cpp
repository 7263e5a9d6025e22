/*
 * Keeps an ordered list of profile names in memory and mirrors it to a preference domain as a
 * count plus numbered entries. start() replaces the list with what is stored, and each later
 * change writes the whole list back under the same mutex. start() therefore has to run before the
 * first change, or that save replaces the stored list with the in-memory one.
 */
#include "engine/services/NgnProfileService.h"

#include <algorithm>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/UserDefaults.h"

namespace zavrel::engine {

namespace {
constexpr const char* kProfileServiceTag = "NgnProfileService///: ";

std::string entryKey(size_t position) {
    return "Profile_" + std::to_string(position);
}
} // namespace

NgnProfileService::NgnProfileService()
    : NgnProfileService(foundation::UserDefaults::suite(kNgnProfilesDomain)) {}

NgnProfileService::NgnProfileService(std::shared_ptr<foundation::UserDefaults> domain)
    : domain_(std::move(domain)) {}

bool NgnProfileService::start() {
    tsk_system_log("%sStart()\n", kProfileServiceTag);
    std::lock_guard lock(mutex_);
    profiles_.clear();
    const foundation::Value count = domain_->objectForKey("count");
    // A missing or non-numeric count reads as 0 and gives an empty list.
    const int64_t n = count.isNumber() ? count.toInt() : 0;
    // Keys start at Profile_1. An entry that is not a string is skipped, so the list can be
    // shorter than the count.
    for (int64_t i = 1; i <= n; ++i) {
        const foundation::Value entry = domain_->objectForKey(entryKey(size_t(i)));
        if (const std::string* name = entry.string()) profiles_.push_back(*name);
    }
    return true;
}

bool NgnProfileService::stop() {
    tsk_system_log("%sStop()\n", kProfileServiceTag);
    return true;
}

void NgnProfileService::verifyProfile(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (std::find(profiles_.begin(), profiles_.end(), name) != profiles_.end()) return;
    profiles_.push_back(name);
    saveLocked();
}

void NgnProfileService::addProfile(const std::string& name) {
    std::lock_guard lock(mutex_);
    // Erasing first keeps the name unique: with A, B, C listed, adding C gives C, A, B.
    profiles_.erase(std::remove(profiles_.begin(), profiles_.end(), name), profiles_.end());
    profiles_.insert(profiles_.begin(), name);
    saveLocked();
}

void NgnProfileService::removeProfile(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto it = std::find(profiles_.begin(), profiles_.end(), name);
    if (it == profiles_.end()) return;
    profiles_.erase(it);
    saveLocked();
}

std::vector<std::string> NgnProfileService::getProfiles() {
    std::lock_guard lock(mutex_);
    return profiles_;
}

void NgnProfileService::save() {
    std::lock_guard lock(mutex_);
    saveLocked();
}

// The caller holds mutex_. The count bounds what start() reads, so after shrinking from 3 names to
// 2 a leftover Profile_3 is ignored.
void NgnProfileService::saveLocked() {
    domain_->setInteger("count", int32_t(profiles_.size()));
    for (size_t i = 0; i < profiles_.size(); ++i)
        domain_->setString(entryKey(i + 1), profiles_[i]);
    domain_->synchronize();
}

} // namespace zavrel::engine
