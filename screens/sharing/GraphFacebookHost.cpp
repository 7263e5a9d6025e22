/*
 * Signs in through an OAuth session and makes the Graph calls for posting and for listing friends
 * and places. The asynchronous requests go through offMain: a worker with its own copies of the
 * endpoint, session pointer and timeouts does the blocking work, then the main thread updates the
 * host's flags, where there are any to update, and runs the caller's callback. Lists and posts use
 * a stored token, so a sign-in has to come first. Callbacks that touch the host hold it weakly: if
 * it is gone, its state is skipped but the caller is still answered.
 */
#include "screens/sharing/GraphFacebookHost.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Window.h"
#include "screens/sharing/SignInBrowser.h"

namespace zavrel::sharing {

namespace {
// A variable that is set but empty counts as unset, so the fallback applies to both.
std::string setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// Runs work on a thread of its own and hands its result to done on the main thread.
template <class Work, class Done> void offMain(Work work, Done done) {
    // Nobody joins the detached thread, so work and done must own what they use; callers capture
    // by value for this reason.
    std::thread([work = std::move(work), done = std::move(done)]() mutable {
        auto result = work();
        foundation::dispatchMain(
            [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
    }).detach();
}

// The stored token, never a browser: the lists and posts follow a sign-in.
std::optional<std::string> storedToken(cloud::OAuthSession& session) {
    // With nothing stored, accessToken is not called at all. The 0 stands where logIn passes its
    // sign-in wait.
    if (!session.hasStoredToken()) return std::nullopt;
    return session.accessToken(0);
}

bool grantsPublishing(const std::vector<std::string>& granted) {
    return std::find(granted.begin(), granted.end(), "publish_actions") != granted.end();
}
} // namespace

GraphFacebookHost::GraphFacebookHost(std::string graphEndpoint, std::shared_ptr<cloud::OAuthSession> session,
                                     double timeoutSeconds, double signInTimeoutSeconds)
    : endpoint_(std::move(graphEndpoint)), session_(std::move(session)), timeout_(timeoutSeconds),
      signInTimeout_(signInTimeoutSeconds) {}

std::shared_ptr<GraphFacebookHost> GraphFacebookHost::fromSettings() {
    // The session asks for the page from whichever thread calls accessToken, here a worker, so the
    // opener passes the address to the main thread before opening it.
    auto session = std::make_shared<cloud::OAuthSession>(
        cloud::OAuthClient{
            setting("ZAVREL_FACEBOOK_AUTH_ENDPOINT", "https://www.facebook.com/dialog/oauth"),
            setting("ZAVREL_FACEBOOK_TOKEN_ENDPOINT", "https://graph.facebook.com/oauth/access_token"),
            setting("ZAVREL_FACEBOOK_CLIENT_ID", ""), setting("ZAVREL_FACEBOOK_CLIENT_SECRET", ""),
            // Posts go to the friends' audience the app is granted.
            "public_profile,user_friends,publish_actions"},
        kFacebookKeychainItem,
        [](const std::string& url) { foundation::dispatchMain([url] { openSignInPage(url); }); });
    return std::make_shared<GraphFacebookHost>(setting("ZAVREL_FACEBOOK_GRAPH", "https://graph.facebook.com"),
                                               std::move(session));
}

std::string GraphFacebookHost::linkedUserName() {
    return foundation::UserDefaults::standardUserDefaults().stringForKey("fbusername");
}

bool GraphFacebookHost::sessionOpen() {
    // open_ covers a sign-in made through this object, the stored token one from an earlier run.
    // True does not promise that the Graph still accepts the token.
    return open_ || session_->hasStoredToken();
}

void GraphFacebookHost::logIn(
    std::function<void(std::optional<social::GraphUser>, const std::string&)> done) {
    struct Outcome {
        std::optional<social::GraphUser> user;
        bool canPublish = false;
        std::string error;
    };
    offMain(
        [endpoint = endpoint_, session = session_, timeout = timeout_, signIn = signInTimeout_] {
            Outcome out;
            // Blocks this worker while the user is in the browser, with signInTimeout_ (300
            // seconds by default) as the limit.
            auto token = session->accessToken(signIn);
            if (!token) {
                out.error = "the sign-in did not finish";
                return out;
            }
            out.user = social::FacebookGraphClient(endpoint, *token, timeout).me();
            if (!out.user) {
                // A stored token the Graph refuses: one renewal.
                if (auto renewed = session->refreshedAccessToken()) {
                    // The renewed token replaces the old one so that the permission query below
                    // uses it too.
                    token = renewed;
                    out.user = social::FacebookGraphClient(endpoint, *token, timeout).me();
                }
            }
            if (!out.user) {
                out.error = "Facebook did not name the signed-in user";
                return out;
            }
            // Reached only once the user is known; a failed sign-in therefore reports canPublish
            // as false, which also clears an earlier true.
            out.canPublish =
                grantsPublishing(social::FacebookGraphClient(endpoint, *token, timeout).grantedPermissions());
            return out;
        },
        [weak = weak_from_this(), done = std::move(done)](Outcome out) {
            // The flags are set before done runs, so a callback that asks sessionOpen or
            // sessionCanPublish sees the new state.
            if (auto self = weak.lock()) {
                self->open_ = out.user.has_value();
                self->canPublish_ = out.canPublish;
            }
            done(std::move(out.user), out.error);
        });
}

void GraphFacebookHost::logOut() {
    // Call this on the main thread: the two flags below are changed without a lock.
    session_->signOut();
    open_ = false;
    canPublish_ = false;
}

void GraphFacebookHost::requestPublishPermission(
    std::function<void(screens::chat::FacebookPermission)> done) {
    using screens::chat::FacebookPermission;
    offMain(
        [endpoint = endpoint_, session = session_, timeout = timeout_, signIn = signInTimeout_] {
            // A new sign-in asks the user for the permission again; a closed browser is a cancel.
            session->signOut();
            const auto token = session->accessToken(signIn);
            // No token means Cancelled. A token is then judged by the grants read back: with
            // publish_actions it is Granted, without it Refused, even though the sign-in itself
            // succeeded.
            if (!token) return FacebookPermission::Cancelled;
            return grantsPublishing(
                       social::FacebookGraphClient(endpoint, *token, timeout).grantedPermissions())
                       ? FacebookPermission::Granted
                       : FacebookPermission::Refused;
        },
        [weak = weak_from_this(), done = std::move(done)](FacebookPermission permission) {
            if (auto self = weak.lock()) {
                self->canPublish_ = permission == FacebookPermission::Granted;
                // Counts every outcome, Cancelled included, and before done runs, so the callback
                // already sees the new count.
                ++self->permissionAnswers_;
            }
            done(permission);
        });
}

// The common path of postPhoto and postStatus. call runs on the worker with a client built for the
// stored token, so it must own its arguments and stay away from the main-thread members.
void GraphFacebookHost::post(std::function<social::GraphReply(const social::FacebookGraphClient&)> call,
                             std::function<void(const screens::chat::FacebookPost&)> done) {
    offMain(
        [endpoint = endpoint_, session = session_, timeout = timeout_, call = std::move(call)] {
            const auto token = storedToken(*session);
            if (!token) {
                // Without a token nothing is sent, and the reply carries just this error.
                social::GraphReply reply;
                reply.error = "not signed in";
                return reply;
            }
            return call(social::FacebookGraphClient(endpoint, *token, timeout));
        },
        [weak = weak_from_this(), done = std::move(done)](social::GraphReply reply) {
            screens::chat::FacebookPost post;
            post.ok = reply.ok();
            post.id = reply.id;
            post.postId = reply.postId;
            const auto self = weak.lock();
            // A message Facebook meant for the user is told as it is, while the session is open.
            if (!post.ok && !reply.userMessage.empty() && self && self->open_) {
                ui::AlertView::create("Facebook", reply.userMessage, nullptr, "OK")->show();
                // Tells the caller that the user has already seen the reason, so it need not show
                // a message of its own.
                post.userMessageShown = true;
            }
            done(post);
        });
}

void GraphFacebookHost::postPhoto(const std::string& pictureFile,
                                  std::function<void(const screens::chat::FacebookPost&)> done) {
    // The file name is copied into the call because the caller's string may be gone by the time
    // the worker runs.
    post([pictureFile](const social::FacebookGraphClient& client) { return client.postPhoto(pictureFile); },
         std::move(done));
}

void GraphFacebookHost::postStatus(const std::string& text,
                                   std::function<void(const screens::chat::FacebookPost&)> done) {
    post([text](const social::FacebookGraphClient& client) { return client.postStatus(text); },
         std::move(done));
}

void GraphFacebookHost::friends(std::function<void(Entries)> done) {
    // Touches no host state in its answer, so done is passed on directly without a weak pointer. A
    // missing token gives nullopt, not an empty list.
    offMain(
        [endpoint = endpoint_, session = session_, timeout = timeout_]() -> Entries {
            const auto token = storedToken(*session);
            if (!token) return std::nullopt;
            return social::FacebookGraphClient(endpoint, *token, timeout).friends();
        },
        std::move(done));
}

void GraphFacebookHost::placesNear(double latitude, double longitude, int distanceMetres,
                                   std::function<void(Entries)> done) {
    offMain(
        [endpoint = endpoint_, session = session_, timeout = timeout_, latitude, longitude,
         distanceMetres]() -> Entries {
            const auto token = storedToken(*session);
            if (!token) return std::nullopt;
            return social::FacebookGraphClient(endpoint, *token, timeout)
                .placesNear(latitude, longitude, distanceMetres);
        },
        std::move(done));
}

} // namespace zavrel::sharing
