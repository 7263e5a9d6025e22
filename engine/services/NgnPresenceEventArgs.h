#pragma once

#include <memory>

#include "engine/services/NgnEventArgs.h"
#include "engine/services/NgnFriendPresence.h"
#include "engine/services/NgnNotificationCenter.h"

namespace zavrel::engine {

enum NgnPresenceEventTypes : int {
    PRESENCE_CHANGED = 0,   // one contact's presence changed (the new value is given)
    PRESENCE_REFRESHED = 1, // a full refresh was applied (no value)
};

// Posted under kNgnPresenceEventArgs_Name.
class NgnPresenceEventArgs : public NgnEventArgs {
public:
    NgnPresenceEventArgs(int eventType, std::shared_ptr<const NgnFriendPresence> presence)
        : mEventType(eventType), mPresence(std::move(presence)) {}

    int eventType() const { return mEventType; }
    const std::shared_ptr<const NgnFriendPresence>& presence() const { return mPresence; }

private:
    int mEventType;
    std::shared_ptr<const NgnFriendPresence> mPresence;
};

} // namespace zavrel::engine
