// What the social screen asks of the Facebook client beyond posting: signing in and out in the
// desktop's browser, the signed-in user, the friends and the places around a point. Every answer comes
// on the main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/social/FacebookGraph.h"
#include "screens/chat/FacebookPosting.h"

namespace zavrel::sharing {

class FacebookSessionHost : public screens::chat::FacebookHost {
public:
    // A session from an earlier sign-in is at hand (no browser needed).
    virtual bool sessionOpen() = 0;
    // Signs in (the browser, unless a session is open) and fetches the user; nullopt and why on failure.
    virtual void
    logIn(std::function<void(std::optional<social::GraphUser>, const std::string& error)> done) = 0;
    virtual void logOut() = 0;
    // Whether a share dialog for a link can be shown without signing in (none on this desktop).
    virtual bool canPresentShareDialog() = 0;
    // The lists; nullopt when they could not be had.
    using Entries = std::optional<std::vector<social::GraphEntry>>;
    virtual void friends(std::function<void(Entries)> done) = 0;
    virtual void placesNear(double latitude, double longitude, int distanceMetres,
                            std::function<void(Entries)> done) = 0;
};

} // namespace zavrel::sharing
