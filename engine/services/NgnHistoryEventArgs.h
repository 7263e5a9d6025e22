#pragma once

#include <cstdint>

#include "engine/services/NgnEventArgs.h"

namespace zavrel::engine {

inline constexpr const char* kNgnHistoryEventArgs_Name = "NgnHistoryEventArgs_Name";

enum NgnHistoryEventTypes : int {
    HISTORY_EVENT_ITEM_ADDED = 0,
    HISTORY_EVENT_ITEM_REMOVED = 1,
    HISTORY_EVENT_ITEM_UPDATED = 2,
    HISTORY_EVENT_RESET = 4, // the list changed as a whole: reload
};

class NgnHistoryEventArgs : public NgnEventArgs {
public:
    // Media type 0 until set.
    NgnHistoryEventArgs(int64_t eventId, int eventType) : mEventId(eventId), mEventType(eventType) {}
    // Event id 0.
    explicit NgnHistoryEventArgs(int eventType) : NgnHistoryEventArgs(0, eventType) {}

    int64_t eventId() const { return mEventId; }
    int eventType() const { return mEventType; }
    // The media kinds concerned (511 = all); settable before posting.
    int mediaType() const { return mMediaType; }
    void setMediaType(int mediaType) { mMediaType = mediaType; }

private:
    int64_t mEventId;
    int mEventType;
    int mMediaType = 0;
};

} // namespace zavrel::engine
