/*
 * Runs each Graph request on its own detached thread and returns the outcome through the main
 * queue. The threads hold the Shared block rather than the host, so a request under way can
 * outlive the host. A granted permission sets canPublish there, which later sessionCanPublish
 * calls read.
 */
#include "screens/chat/GraphFacebookHost.h"

#include <algorithm>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/social/FacebookGraph.h"

namespace zavrel::screens::chat {

namespace {

constexpr const char* kUserNameKey = "fbusername";

// userMessageShown keeps its default of false, so FacebookPosting::showAlert raises its own alert
// for a failed post.
FacebookPost postOf(const social::GraphReply& reply) {
    FacebookPost post;
    post.ok = reply.ok();
    post.id = reply.id;
    post.postId = reply.postId;
    return post;
}

} // namespace

GraphFacebookHost::GraphFacebookHost(std::string graphEndpoint, TokenSource tokens)
    : shared_(std::make_shared<Shared>()) {
    shared_->endpoint = std::move(graphEndpoint);
    shared_->tokens = std::move(tokens);
}

std::string GraphFacebookHost::linkedUserName() {
    return foundation::UserDefaults::standardUserDefaults().stringForKey(kUserNameKey);
}

bool GraphFacebookHost::sessionCanPublish() {
    // Starts false for each new host, so the first publish goes through requestPublishPermission
    // even when a token is already stored. The flag is atomic because a worker thread sets it
    // while other threads may read it.
    return shared_->canPublish;
}

void GraphFacebookHost::requestPublishPermission(std::function<void(FacebookPermission)> done) {
    std::thread([shared = shared_, done = std::move(done)] {
        // Passing true allows the browser sign-in, which can block for as long as the user takes;
        // that is why this runs off the main thread.
        const auto token = shared->tokens ? shared->tokens(true) : std::nullopt;
        // Cancelled is the starting value, so it covers both a missing token source and a sign-in
        // that gave no token. Refused needs a token whose granted permissions lack
        // "publish_actions".
        FacebookPermission outcome = FacebookPermission::Cancelled;
        std::string name;
        if (token) {
            const social::FacebookGraphClient graph(shared->endpoint, *token);
            const auto granted = graph.grantedPermissions();
            if (std::find(granted.begin(), granted.end(), "publish_actions") != granted.end()) {
                outcome = FacebookPermission::Granted;
                shared->canPublish = true;
                name = graph.userName();
            } else {
                outcome = FacebookPermission::Refused;
            }
        }
        foundation::dispatchMain([done, outcome, name] {
            // The name is stored before done runs, so a continuation that asks linkedUserName sees
            // the new value. An empty name leaves the stored one untouched.
            if (!name.empty()) foundation::UserDefaults::standardUserDefaults().setString(kUserNameKey, name);
            if (done) done(outcome);
        });
    }).detach();
}

void GraphFacebookHost::postPhoto(const std::string& pictureFile,
                                  std::function<void(const FacebookPost&)> done) {
    std::thread([shared = shared_, pictureFile, done = std::move(done)] {
        // Passing false asks only for a stored token, so posting never opens the browser. Without
        // a token no request is made, and the default FacebookPost, with ok false, reports a
        // failure.
        const auto token = shared->tokens ? shared->tokens(false) : std::nullopt;
        const FacebookPost post =
            token ? postOf(social::FacebookGraphClient(shared->endpoint, *token).postPhoto(pictureFile))
                  : FacebookPost{};
        foundation::dispatchMain([done, post] {
            if (done) done(post);
        });
    }).detach();
}

void GraphFacebookHost::postStatus(const std::string& text, std::function<void(const FacebookPost&)> done) {
    // The text is copied into the thread, as the caller's reference may be gone before the request
    // runs.
    std::thread([shared = shared_, text, done = std::move(done)] {
        const auto token = shared->tokens ? shared->tokens(false) : std::nullopt;
        const FacebookPost post =
            token ? postOf(social::FacebookGraphClient(shared->endpoint, *token).postStatus(text))
                  : FacebookPost{};
        foundation::dispatchMain([done, post] {
            if (done) done(post);
        });
    }).detach();
}

} // namespace zavrel::screens::chat
