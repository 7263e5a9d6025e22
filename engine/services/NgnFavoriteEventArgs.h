/*
 * Carries a favourite's id, an event code and a media type as an event; these three have no
 * setters, while the inherited extras can still be filled after construction.
 */
#pragma once

#include <cstdint>

#include "engine/services/NgnEventArgs.h"

namespace zavrel::engine {

inline constexpr const char* kNgnFavoriteEventArgs_Name = "NgnFavoriteEventArgs_Name";

// The values are not consecutive, so do not use them as indexes or loop over them as a range.
enum NgnFavoriteEventTypes : int {
    FAVORITE_ITEM_ADDED = 0,
    FAVORITE_ITEM_REMOVED = 1,
    FAVORITE_RESET = 4, // all favourites cleared (media type 511)
};

class NgnFavoriteEventArgs : public NgnEventArgs {
public:
    NgnFavoriteEventArgs(int64_t favoriteId, int eventType, int mediaType)
        : mFavoriteId(favoriteId), mEventType(eventType), mMediaType(mediaType) {}
    // Favourite id 0 (initWithType:andMediaType:).
    NgnFavoriteEventArgs(int eventType, int mediaType) : NgnFavoriteEventArgs(0, eventType, mediaType) {}

    int64_t favoriteId() const { return mFavoriteId; }
    int eventType() const { return mEventType; }
    int mediaType() const { return mMediaType; }

private:
    int64_t mFavoriteId;
    int mEventType;
    int mMediaType;
};

} // namespace zavrel::engine
