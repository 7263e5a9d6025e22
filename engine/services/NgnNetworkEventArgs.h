#pragma once

#include "engine/services/NgnEventArgs.h"

namespace zavrel::engine {

inline constexpr const char* kNgnNetworkEventArgs_Name = "NgnNetworkEventArgs_Name";

enum NgnNetworkEventTypes : int {
    NETWORK_EVENT_STATE_CHANGED = 0, // observers read the new state from the network service
};

class NgnNetworkEventArgs : public NgnEventArgs {
public:
    explicit NgnNetworkEventArgs(int eventType) : mEventType(eventType) {}
    int eventType() const { return mEventType; }

private:
    int mEventType;
};

} // namespace zavrel::engine
