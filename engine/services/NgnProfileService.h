// The account profiles used on this machine, most recent first, kept in their own preference domain.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/services/NgnBaseService.h"

namespace zavrel::foundation {
class UserDefaults;
}

namespace zavrel::engine {

inline constexpr const char* kNgnProfilesDomain = "com.quillstream.izavrel.profiles";

class NgnProfileService : public NgnBaseService {
public:
    // The foundation's domain "com.quillstream.izavrel.profiles".
    NgnProfileService();
    // An explicit domain (tests that reload it from its file).
    explicit NgnProfileService(std::shared_ptr<foundation::UserDefaults> domain);

    bool start() override;
    bool stop() override;

    // Appends the name when it is not listed yet, and saves.
    void verifyProfile(const std::string& name);
    // Moves (or inserts) the name to the front, and saves.
    void addProfile(const std::string& name);
    // Removes a listed name and saves; an unknown name changes nothing.
    void removeProfile(const std::string& name);
    std::vector<std::string> getProfiles();
    void save();

private:
    void saveLocked();

    std::shared_ptr<foundation::UserDefaults> domain_;
    std::recursive_mutex mutex_; // guards profiles_ and the domain's writes
    std::vector<std::string> profiles_;
};

} // namespace zavrel::engine
