// Posting to Facebook end to end on loopback: the OAuth sign-in in a stand-in browser against the
// provider fake, the Graph fake checking the token and the publish permission, and what the user
// sees for each outcome: posted (with the post id or "postId"), cancelled in the browser (nothing),
// permission refused, failed, not linked.
#include <QApplication>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/cloud/OAuthSession.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/URLRequest.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "screens/chat/FacebookPosting.h"
#include "screens/chat/GraphFacebookHost.h"
#include "tests/fixtures/graph_fake.h"
#include "tests/fixtures/oauth_provider_fake.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

using namespace zavrel;
namespace chat = zavrel::screens::chat;

namespace {

class FacebookOverGraph : public uitest::UiTest {
protected:
    void SetUp() override {
        uitest::UiTest::SetUp();
        setenv("ZAVREL_KEYCHAIN", "file", 1);
        ASSERT_TRUE(provider.ok());
        ASSERT_TRUE(graph.ok());
        // The provider's first access token is the one the Graph knows.
        graph.token = "ya29.1";
        session = std::make_unique<cloud::OAuthSession>(
            cloud::OAuthClient{provider.authorizationEndpoint(), provider.tokenEndpoint(),
                               provider.clientId(), provider.clientSecret(), "publish_actions"},
            "KT_IZAVREL_FACEBOOK_TEST", [this](const std::string& url) { openBrowser(url); });
        session->signOut();
        // Posting uses the stored token only; asking for the permission may sign in.
        host = std::make_unique<chat::GraphFacebookHost>(
            graph.endpoint(), [this](bool signIn) -> std::optional<std::string> {
                if (signIn) return session->accessToken(20);
                return foundation::Keychain::password("KT_IZAVREL_FACEBOOK_TEST", "access_token");
            });
        posting = std::make_unique<chat::FacebookPosting>(*host);
        foundation::UserDefaults::standardUserDefaults().setString("fbusername", "Someone");
    }
    void TearDown() override {
        for (auto& alert : ut::shownAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        std::vector<std::thread> opened;
        {
            std::lock_guard lock(browsersMutex);
            opened.swap(browsers);
        }
        for (auto& b : opened)
            b.join();
        uitest::UiTest::TearDown();
    }
    // The desktop's browser, on its own thread: signs in, or the user refuses and the provider says so.
    void openBrowser(const std::string& url) {
        const bool refuse = refuseInBrowser;
        std::lock_guard lock(browsersMutex);
        browsers.emplace_back([url, refuse] {
            foundation::URLRequest request;
            request.timeoutSeconds = 20;
            if (refuse) {
                const size_t at = url.find("redirect_uri=");
                std::string redirect = url.substr(at + 13, url.find('&', at) - at - 13);
                for (size_t p; (p = redirect.find("%3A")) != std::string::npos;)
                    redirect.replace(p, 3, ":");
                for (size_t p; (p = redirect.find("%2F")) != std::string::npos;)
                    redirect.replace(p, 3, "/");
                request.url = redirect + "?error=access_denied&error_reason=user_denied";
            } else {
                request.url = url;
            }
            foundation::sendSynchronousRequest(request);
        });
    }
    // Waits for an alert and returns "title: message" (answered), or "" when none came.
    std::string alertWithin(int ms) {
        if (!test::waitUntil([] { return !ut::shownAlerts().empty(); }, ms)) return "";
        auto alert = ut::shownAlerts().back();
        const std::string text = alert->title() + ": " + alert->message();
        alert->dismissWithClickedButtonIndex(0, false);
        return text;
    }

    test::FakeOAuthProvider provider;
    test::FakeGraph graph;
    std::unique_ptr<cloud::OAuthSession> session;
    std::unique_ptr<chat::GraphFacebookHost> host;
    std::unique_ptr<chat::FacebookPosting> posting;
    // The sign-in asks for the browser on the host's worker thread.
    std::atomic<bool> refuseInBrowser{false};
    std::mutex browsersMutex; // guards browsers
    std::vector<std::thread> browsers;
    size_t browsersOpened() {
        std::lock_guard lock(browsersMutex);
        return browsers.size();
    }
};

} // namespace

TEST_F(FacebookOverGraph, SignsInOnceThenPostsTextAndPicture) {
    posting->shareFacebookWithText("hello from the chat");
    EXPECT_EQ(alertWithin(15000), "Success: Successfully posted 'hello from the chat'.\nPost ID: 100001_1");
    EXPECT_EQ(graph.statuses(), std::vector<std::string>{"hello from the chat"});
    EXPECT_EQ(foundation::UserDefaults::standardUserDefaults().stringForKey("fbusername"), "Alice Novak");
    EXPECT_TRUE(host->sessionCanPublish());

    // A photo whose answer names only "postId"; no second sign-in.
    graph.postIdOnly = true;
    const std::string file = test::makeTempDir("fb") + "/beach.png";
    std::ofstream(file, std::ios::binary) << "\x89PNG picture";
    posting->shareFacebookWithImage(file);
    EXPECT_EQ(alertWithin(15000), "Success: Successfully posted 'Photo Post'.\nPost ID: 100001_2");
    EXPECT_EQ(graph.photos(), std::vector<std::string>{"\x89PNG picture"});
    EXPECT_EQ(provider.tokensIssued(), 1);
    EXPECT_EQ(browsersOpened(), 1u);
}

TEST_F(FacebookOverGraph, ACancelInTheBrowserSaysNothingARefusalSaysSo) {
    refuseInBrowser = true;
    posting->shareFacebookWithText("not now");
    EXPECT_TRUE(test::waitUntil([&] { return browsersOpened() == 1; }, 5000));
    EXPECT_EQ(alertWithin(3000), "") << "the user's cancel";
    EXPECT_TRUE(graph.statuses().empty());

    refuseInBrowser = false;
    graph.publishGranted = false;
    posting->shareFacebookWithText("no permission");
    EXPECT_EQ(alertWithin(15000), "Permission denied: Unable to get permission to post");
    EXPECT_TRUE(graph.statuses().empty());
}

TEST_F(FacebookOverGraph, AFailedPostAndAnAccountNotLinked) {
    graph.failPosts = true;
    posting->shareFacebookWithText("will fail");
    EXPECT_EQ(alertWithin(15000), "Error: Operation failed due to a connection problem, retry later.");

    foundation::UserDefaults::standardUserDefaults().setString("fbusername", "Not linked");
    posting->shareFacebookWithText("x");
    EXPECT_EQ(alertWithin(1000).rfind("No Facebook Accounts", 0), 0u);
}
