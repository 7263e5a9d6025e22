#pragma once

#include <optional>
#include <string>

#include "engine/services/NgnEventArgs.h"

namespace zavrel::engine {

inline constexpr const char* kNgnContactEventArgs_Name = "NgnContactEventArgs_Name";

enum NgnContactEventTypes : int {
    CONTACT_FRIENDS_CHANGED = 0, // the engine then reloads the storage service
    CONTACT_AVATAR_CHANGED = 2,  // of user
    CONTACT_LIST_LOADED = 3,
};

class NgnContactEventArgs : public NgnEventArgs {
public:
    // No user (initWithType:).
    explicit NgnContactEventArgs(int eventType) : mEventType(eventType) {}
    // initWithUser:withType:
    NgnContactEventArgs(std::string user, int eventType) : mEventType(eventType), mUser(std::move(user)) {}

    int eventType() const { return mEventType; }
    // The contact's number or service id; none when not about one contact.
    const std::optional<std::string>& user() const { return mUser; }

private:
    int mEventType;
    std::optional<std::string> mUser;
};

} // namespace zavrel::engine
