// The social screen as a person meets it, against the OAuth sign-in fake, the Graph fake and the
// Twitter fake: signed out (three buttons off, "fbusername" empty), Log in through the browser (the
// greeting, "fbusername", the friends in the pane), a status update and a photo with their alerts, the
// friend and place pickers, the friend search, every failure's alert (or none), signing out (after which
// the QR code screen finds no account), the segments, a follower's tweet composer and its Cancel; the
// three panes at 2x signed in and out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <atomic>
#include <fstream>
#include <future>
#include <iterator>

#include "platform/foundation/URLRequest.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Label.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/sharing/FacebookShareLogin.h"
#include "screens/sharing/GraphFacebookHost.h"
#include "screens/sharing/QRCodeGenerator.h"
#include "screens/sharing/SignInBrowser.h"
#include "screens/sharing/TwitterUtils.h"
#include "screens/sharing/fillterPicture.h"
#include "tests/fixtures/graph_fake.h"
#include "tests/fixtures/oauth_provider_fake.h"
#include "tests/fixtures/twitter_fake.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace zavrel::sharing {
namespace social_screen_test {

namespace ut = ui::testing;

// Shared between the social screen and the QR code host, so both see the same Twitter accounts.
// The list is copied out on each call.
struct FakeAccounts : TwitterAccountsHost {
    std::vector<TwitterAccount> accounts;
    std::vector<TwitterAccount> twitterAccounts() override { return accounts; }
};

// The browser: follows the sign-in address (the fake signs the user in at once), or, closed, does nothing.
struct Browser {
    std::atomic<bool> closed{false};
    // Counted before the closed check, so an attempt to open a closed browser still counts.
    // FailuresEndInTheirAlertOrNone waits for that count.
    std::atomic<int> opened{0};
    // The futures must be kept. One from std::async waits in its destructor, so a discarded one
    // would hold open() until the request had ended.
    std::vector<std::future<void>> visits; // main thread only
    std::mutex mutex;                      // guards visits
    void open(const std::string& url) {
        ++opened;
        if (closed) return;
        std::lock_guard lock(mutex);
        // The request runs on its own thread so that open() returns at once and the caller can go
        // on to wait for the sign-in's answer. The address is captured by copy because the task
        // outlives the argument.
        visits.push_back(std::async(std::launch::async, [url] {
            foundation::URLRequest request;
            request.url = url;
            request.timeoutSeconds = 20;
            foundation::sendSynchronousRequest(request);
        }));
    }
    ~Browser() {
        // Holding the mutex through the waits cannot deadlock, as the visiting task uses nothing
        // but its own copy of the address.
        std::lock_guard lock(mutex);
        for (auto& visit : visits)
            visit.wait();
    }
};

// Stands in for the file dialog and answers before chooseImageFile returns. An empty path plays
// the person who cancels.
struct PictureChooser : ui::ImageFileChooser {
    std::string path;
    void chooseImageFile(const std::string&, std::function<void(const std::string&)> done) override {
        done(path);
    }
};

// The QR code screen's host with the clients of this screen's test.
struct QRHost : QRCodeHost {
    // The second parameter has the member's name: inside the initializer's parentheses it is the
    // parameter that is moved from, outside them the member that is set.
    QRHost(std::shared_ptr<screens::chat::FacebookHost> facebook,
           std::shared_ptr<TwitterAccountsHost> twitter)
        : facebookHost(std::move(facebook)), twitter(std::move(twitter)) {}
    std::string serviceId() override { return "8613800138000"; }
    ui::Image localAvatar() override { return {}; }
    std::string installLink() override { return "https://zavrel.example.com/install"; }
    std::string picturesFolder() override { return test::makeTempDir("pictures"); }
    bool sendMail(const std::string&, const std::string&, const std::string&) override { return false; }
    // The same client as the social screen's, so a sign-in or sign-out made there is seen by the
    // QR code screen too.
    std::shared_ptr<screens::chat::FacebookHost> facebook() override { return facebookHost; }
    std::vector<TwitterAccount> twitterAccounts() override { return twitter->twitterAccounts(); }
    std::shared_ptr<screens::chat::FacebookHost> facebookHost;
    std::shared_ptr<TwitterAccountsHost> twitter;
};

// Title and message must both match exactly, in one alert anywhere in the log. Old entries count
// as well, so a test clears the log before the step it checks.
bool alertShown(const std::string& title, const std::string& message) {
    for (const auto& record : ui::alertLog())
        if (record.title == title && record.message == message) return true;
    return false;
}

// Wires one screen to three local fakes. The provider issues tokens, the Graph fake asks it
// whether a token is valid, and the Twitter fake holds the followers. Tests drive the screen
// through taps and then look at the alerts, the stored "fbusername" and what the fakes received.
class SocialScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so a fake that did not start
        // is reported once and not as a series of timeouts.
        ASSERT_TRUE(provider.ok());
        ASSERT_TRUE(graph.ok());
        ASSERT_TRUE(twitter.ok());
        ui::setTestMode(true);
        ui::clearAlertLog();
        // Ties the two fakes together: the Graph fake accepts just the tokens that this provider
        // considers valid, so a post succeeds only after a real pass through the sign-in.
        graph.acceptToken = [this](const std::string& token) { return provider.isValidAccessToken(token); };
        // The order matters to the composer test, which taps row 1 and expects Bob Brown.
        twitter.setFollowers("alice", {{"Ann Example", "abc"}, {"Bob Brown", "bob_b"}});
        // The client signs with the fake's own keys, so the fake can check signatures; the tweet
        // test expects none to be refused.
        accounts->accounts.push_back(
            {"alice", std::make_shared<social::TwitterClient>(
                          twitter.endpoint(),
                          social::TwitterCredentials{twitter.consumerKey, twitter.consumerSecret,
                                                     twitter.token, twitter.tokenSecret},
                          20)});
        auto session = std::make_shared<cloud::OAuthSession>(
            cloud::OAuthClient{provider.authorizationEndpoint(), provider.tokenEndpoint(),
                               provider.clientId(), provider.clientSecret(),
                               "public_profile,user_friends,publish_actions"},
            kFacebookKeychainItem, [this](const std::string& url) { browser.open(url); });
        session->signOut(); // nothing from an earlier test's sign-in
        // The 5 is the number of seconds a sign-in for a missing permission waits for the browser.
        // The closed-browser case sits through it, so a larger value slows that test.
        facebook = std::make_shared<GraphFacebookHost>(graph.endpoint(), session, 20, 5);
        picture = test::makeTempDir("album") + "/beach.png";
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::blue);
        ASSERT_TRUE(image.save(QString::fromStdString(picture)));
        chooser->path = picture;
        // The chooser is set for the whole process, not for this screen, so TearDown has to take
        // it back.
        ui::ImagePickerController::setFileChooser(chooser);
        // A marker no screen would write. The signed-out test expects an empty string, which
        // proves that opening the screen overwrote the stored name.
        foundation::UserDefaults::standardUserDefaults().setString("fbusername", "Not checked yet");
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        opener = std::make_shared<ui::ViewController>();
        window->setRootViewController(opener);
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        // Comes last because the screen looks for a stored sign-in as it opens; the session must
        // already be emptied and the marker in place.
        open();
    }
    void TearDown() override {
        if (screen) {
            // Posts, sign-ins and Twitter replies still under way are given time to end before the
            // screen is released, so that they do not finish during the next test. The results of
            // the waits are ignored: this is cleanup, not a check.
            test::waitUntil(
                [&] { return screen->postsInFlight() == 0 && !screen->loginView()->isSigningIn(); }, 20000);
            test::waitUntil([&] { return screen->twiterView()->repliesPending() == 0; }, 20000);
        }
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        // A loop, because a test may leave something presented. It relies on an unanimated
        // dismissal clearing presentedViewController before the call returns.
        while (opener->presentedViewController())
            opener->dismissViewController(false);
        screen.reset();
        window->setRootViewController(nullptr);
        ui::ImagePickerController::setFileChooser(nullptr);
        QApplication::processEvents();
    }
    void open() {
        // Replaces the test's screen. A caller that already has one resets it and dismisses it
        // first, so that the new screen is presented on a free opener.
        screen = std::make_shared<fillterPicture>(facebook, accounts);
        opener->presentViewController(screen, false);
        QApplication::processEvents();
    }
    void logIn() {
        // The same button signs in and out, so this helper must be called signed out.
        ut::tap(*screen->loginView()->button());
        ASSERT_TRUE(test::waitUntil([&] { return !screen->loginView()->isSigningIn(); }, 20000));
        ASSERT_TRUE(screen->loginView()->isLoggedIn());
        // The friends are loaded after the sign-in itself. Waiting for them too lets a test count
        // rows or take a snapshot at once. ASSERT leaves only this helper, so a test continues
        // after a failure here.
        ASSERT_TRUE(test::waitUntil([&] { return !screen->friendPickerController()->isLoading(); }, 20000));
        QApplication::processEvents();
    }
    // Taps a button and waits for the post (and any sign-in it needs) to end.
    void tapAndWait(ui::Button* button) {
        ui::clearAlertLog();
        ut::tap(*button);
        QApplication::processEvents();
        ASSERT_TRUE(
            test::waitUntil([&] { return screen->postsInFlight() == 0 && !ui::alertLog().empty(); }, 20000));
    }
    void waitForPicker(FacebookPickerViewController* picker) {
        ASSERT_NE(picker, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return !picker->isLoading(); }, 20000));
        QApplication::processEvents();
    }
    FacebookPickerViewController* presentedPicker() {
        // Gives null both when nothing is presented and when the presented screen is not a picker;
        // waitForPicker turns either into a failure.
        return dynamic_cast<FacebookPickerViewController*>(screen->presentedViewController());
    }
    void tapRow(FacebookPickerViewController& picker, int row) {
        // A row that is not on screen may have no cell, so the rows tapped must be visible ones.
        auto* cell = picker.tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0));
        ASSERT_NE(cell, nullptr);
        ut::tap(*cell);
        QApplication::processEvents();
    }
    // The person reads the alert and taps OK.
    static void dismissAlerts() {
        // Closes the alerts on screen but leaves their record in the log, which tests clear
        // separately with clearAlertLog.
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        QApplication::processEvents();
    }
    std::string fbusername() {
        return foundation::UserDefaults::standardUserDefaults().stringForKey("fbusername");
    }
    void showSegment(int index) {
        // Setting the index and calling the handler by hand stands for a tap, and also allows
        // indexes that no tap could produce.
        screen->segmentedControl()->setSelectedSegmentIndex(index);
        screen->segmentedControlIndexChanged();
        QApplication::processEvents();
    }
    void expectLooksLikeReference(const std::string& name) {
        static const std::string dir = test::makeTempDir("snapshots");
        QApplication::processEvents();
        const std::string path = dir + "/" + name + "@2x.png";
        ASSERT_TRUE(ui::snapshot(*window, path, 2));
        EXPECT_TRUE(test::matchesReference(path, name));
    }

    // Declaration order is the order of lifetime. Members are destroyed from the bottom up, so the
    // screen and the client go before the browser, whose destructor waits for its visits while the
    // provider can still answer them.
    test::FakeOAuthProvider provider;
    test::FakeGraph graph;
    test::FakeTwitter twitter;
    Browser browser;
    std::shared_ptr<FakeAccounts> accounts = std::make_shared<FakeAccounts>();
    std::shared_ptr<GraphFacebookHost> facebook;
    std::shared_ptr<PictureChooser> chooser = std::make_shared<PictureChooser>();
    std::string picture;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> opener;
    std::shared_ptr<fillterPicture> screen;
};

TEST_F(SocialScreenTest, SignedOutNothingButTheLoginWorks) {
    EXPECT_FALSE(screen->loginView()->isLoggedIn());
    EXPECT_EQ(browser.opened, 0); // nothing stored: no browser until Log in
    EXPECT_EQ(fbusername(), "");
    EXPECT_EQ(screen->buttonPostStatus()->currentTitle(), "Post Status Update (Logged Off)");
    // No share dialog on this desktop: the status button is off with the others.
    for (auto* button : {screen->buttonPostStatus(), screen->buttonPostPhoto(), screen->buttonPickFriends(),
                         screen->buttonPickPlace()})
        EXPECT_FALSE(button->isEnabled()) << button->currentTitle();
    EXPECT_EQ(screen->labelFirstName()->text(), "");
    EXPECT_EQ(screen->profilePic()->profileID(), "");
    EXPECT_FALSE(screen->loggedInUser());
    expectLooksLikeReference("social_facebook_signed_out");
    // The followers come in the first seconds; the screen's one-shot timer shows them.
    ASSERT_TRUE(test::waitUntil(
        [&] { return screen->twiterView()->mFollowersTable()->numberOfRowsInSection(0) == 2; }, 20000));
    showSegment(1);
    expectLooksLikeReference("social_twitter_signed_out");
    showSegment(2);
    expectLooksLikeReference("social_googleplus_signed_out");
}

TEST_F(SocialScreenTest, SignInPostAStatusAndSignOut) {
    logIn();
    EXPECT_EQ(browser.opened, 1);
    EXPECT_EQ(screen->labelFirstName()->text(), "Hello Alice Novak!");
    EXPECT_EQ(fbusername(), "Alice Novak");
    EXPECT_EQ(screen->profilePic()->profileID(), "100001");
    ASSERT_TRUE(screen->loggedInUser());
    EXPECT_EQ(screen->loggedInUser()->id, "100001");
    EXPECT_EQ(screen->buttonPostStatus()->currentTitle(), "Post Status Update (Logged On)");
    for (auto* button : {screen->buttonPostStatus(), screen->buttonPostPhoto(), screen->buttonPickFriends(),
                         screen->buttonPickPlace()})
        EXPECT_TRUE(button->isEnabled()) << button->currentTitle();
    // The friends are in the pane under the search bar.
    auto* friends = screen->friendPickerController();
    EXPECT_EQ(friends->title(), "Select Friends");
    EXPECT_EQ(friends->view()->superview(), screen->fbView());
    ASSERT_NE(screen->searchBar(), nullptr);
    // The table starts 44 points down, which leaves the space above it to the search bar.
    EXPECT_EQ(friends->tableView()->frame().origin.y, 44);
    EXPECT_EQ(friends->tableView()->numberOfRowsInSection(0), 2);
    expectLooksLikeReference("social_facebook_signed_in");
    // Waits for the last reply and then refills the table by hand, so the snapshot does not depend
    // on when the screen's timer fires.
    ASSERT_TRUE(test::waitUntil([&] { return screen->twiterView()->repliesPending() == 0; }, 20000));
    screen->reloadFolowersData();
    showSegment(1);
    expectLooksLikeReference("social_twitter_signed_in");
    showSegment(2);
    expectLooksLikeReference("social_googleplus_signed_in");
    // Back to the Facebook pane, whose button is tapped next and would otherwise be hidden.
    showSegment(0);

    ui::clearAlertLog();
    ut::tap(*screen->buttonPostStatus());
    EXPECT_FALSE(screen->buttonPostStatus()->isEnabled()); // until the post is done
    ASSERT_TRUE(test::waitUntil([&] { return screen->postsInFlight() == 0; }, 20000));
    QApplication::processEvents();
    EXPECT_TRUE(screen->buttonPostStatus()->isEnabled());
    // Comparing the whole list also shows that one tap made exactly one post.
    EXPECT_EQ(graph.statuses(), std::vector<std::string>{kPromotionalStatus});
    EXPECT_EQ(std::string(kPromotionalStatus).size(), 430u);
    EXPECT_TRUE(alertShown("Success", std::string("Successfully posted '") + kPromotionalStatus +
                                          "'.\nPost ID: 100001_1"));

    dismissAlerts();
    // Signing out: the account is no longer linked, for this screen and for the QR code screen.
    ut::tap(*screen->loginView()->button());
    QApplication::processEvents();
    EXPECT_FALSE(screen->loginView()->isLoggedIn());
    EXPECT_EQ(fbusername(), "");
    EXPECT_EQ(screen->labelFirstName()->text(), "");
    EXPECT_FALSE(screen->buttonPostPhoto()->isEnabled());
    EXPECT_EQ(screen->buttonPostStatus()->currentTitle(), "Post Status Update (Logged Off)");
    // The picker object is still used here after signing out: its view leaves the pane, but the
    // controller itself has to stay alive.
    EXPECT_EQ(friends->view()->superview(), nullptr);
    ui::clearAlertLog();
    // Built on the same client as the screen. It is asked directly and never presented, as only
    // its alert matters.
    QRCodeGenerator qr(std::make_shared<QRHost>(facebook, accounts));
    qr.sendFacebook();
    EXPECT_TRUE(
        alertShown("No Facebook Accounts",
                   "There are no Facebook accounts configured. You can bound an account in Profile."));

    dismissAlerts();
    // The next screen opens signed out, and a new Log in goes back to the browser.
    screen.reset();
    opener->dismissViewController(false);
    open();
    EXPECT_FALSE(screen->loginView()->isLoggedIn());
    logIn();
    // One opening for the first Log in and one for this. A stored sign-in that survived the
    // sign-out would have left the count at 1.
    EXPECT_EQ(browser.opened, 2);
}

// A sign-in is kept: the screen opened again is signed in at once, without the browser.
TEST_F(SocialScreenTest, TheNextScreenFindsTheSignIn) {
    logIn();
    ASSERT_EQ(browser.opened, 1);
    screen.reset();
    opener->dismissViewController(false);
    // Emptied so that the name checked below can only have been written by the new screen.
    foundation::UserDefaults::standardUserDefaults().setString("fbusername", "");
    open();
    // The stored sign-in is confirmed in the background, hence a wait; the browser count staying
    // at 1 shows that it came from the store.
    ASSERT_TRUE(test::waitUntil([&] { return screen->loginView()->isLoggedIn(); }, 20000));
    EXPECT_EQ(browser.opened, 1);
    EXPECT_EQ(screen->labelFirstName()->text(), "Hello Alice Novak!");
    EXPECT_EQ(fbusername(), "Alice Novak");
    EXPECT_TRUE(screen->buttonPickPlace()->isEnabled());
}

TEST_F(SocialScreenTest, APhotoFromTheAlbumAsTaken) {
    logIn();
    // The picture's bytes as they are on disk. The upload must equal them, which a picture decoded
    // and encoded anew could not be relied on to do.
    const std::string bytes = [&] {
        std::ifstream in(picture, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }();
    struct Row {
        bool postIdOnly;
        std::string message;
    } rows[] = {
        {false, "Successfully posted 'Photo Post'.\nPost ID: 902"},
        // An older reply that names only "postId" still gives its line.
        {true, "Successfully posted 'Photo Post'.\nPost ID: 100001_2"},
    };
    size_t posted = 0;
    for (const Row& row : rows) {
        // Switches the form of the fake's reply. With both ids present the alert shows "902"; with
        // "postId" alone it falls back to that, "100001_2".
        graph.postIdOnly = row.postIdOnly;
        dismissAlerts();
        ui::clearAlertLog();
        ut::tap(*screen->buttonPostPhoto());
        QApplication::processEvents();
        ASSERT_TRUE(
            test::waitUntil([&] { return screen->postsInFlight() == 0 && !ui::alertLog().empty(); }, 20000));
        QApplication::processEvents();
        EXPECT_EQ(screen->presentedViewController(), nullptr); // the picker went at once
        EXPECT_TRUE(screen->buttonPostPhoto()->isEnabled());
        EXPECT_TRUE(alertShown("Success", row.message)) << ui::alertLog().back().message;
        // The count rises by one per row, 1 and then 2, which rules out a double upload. It is an
        // ASSERT because back() on an empty list would be undefined.
        ASSERT_EQ(graph.photos().size(), ++posted);
        EXPECT_EQ(graph.photos().back(), bytes);
    }
    // A cancelled picker posts nothing and says nothing.
    chooser->path.clear();
    dismissAlerts();
    ui::clearAlertLog();
    ut::tap(*screen->buttonPostPhoto());
    QApplication::processEvents();
    // Checked without a wait: the chooser answers inside the call, so a cancelled pick is over by
    // now, and no post may have been started.
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_EQ(screen->postsInFlight(), 0);
    EXPECT_EQ(graph.photos().size(), posted);
}

// The three rows end at different points. The first has the permission and fails at the post, the
// second asks for it and is refused, and the third asks but gets no answer from the browser.
TEST_F(SocialScreenTest, FailuresEndInTheirAlertOrNone) {
    struct Row {
        const char* name;
        bool publishGranted, failPosts, browserClosed;
        std::string title, message; // empty title: no alert
    } rows[] = {
        {"the Graph fails", true, true, false, "Error",
         "Operation failed due to a connection problem, retry later."},
        {"the permission is refused", false, false, false, "Permission denied",
         "Unable to get permission to post"},
        {"the browser is closed on the permission", false, false, true, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        graph.publishGranted = row.publishGranted;
        graph.failPosts = row.failPosts;
        // The browser must be open for logIn, even after a row that closed it. The row's own
        // setting is applied once the sign-in is complete.
        browser.closed = false;
        dismissAlerts();
        // Each row signs in anew, so the permissions are read as the row has them.
        if (screen->loginView()->isLoggedIn()) ut::tap(*screen->loginView()->button());
        logIn();
        browser.closed = row.browserClosed;
        ui::clearAlertLog();
        // Taken after logIn, which opens the browser itself, so that only an opening caused by the
        // post counts below.
        const int opened = browser.opened;
        const int answered = facebook->permissionRequestsAnswered();
        ut::tap(*screen->buttonPostStatus());
        QApplication::processEvents();
        // A missing permission is asked for with a new sign-in in the browser.
        if (!row.publishGranted) {
            // Holds for the closed browser too, since an attempt is counted before the browser
            // looks at whether it is closed.
            ASSERT_TRUE(test::waitUntil([&] { return browser.opened > opened; }, 20000));
        }
        if (row.title.empty()) {
            // The sign-in waits its 5 s for a browser that never comes; then nothing is said.
            ASSERT_TRUE(
                test::waitUntil([&] { return facebook->permissionRequestsAnswered() > answered; }, 20000));
            // Lets anything the answer queued run first, so that an alert arriving late would be
            // caught by the check for none.
            QApplication::processEvents();
            EXPECT_TRUE(ui::alertLog().empty());
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return !ui::alertLog().empty(); }, 20000));
            EXPECT_TRUE(alertShown(row.title, row.message)) << ui::alertLog().back().title;
        }
        // No row may leave a status behind, whether the post itself failed or was never allowed to
        // start.
        EXPECT_TRUE(graph.statuses().empty());
    }
}

// Signing out while a post is under way: its end still says how it went, but leaves both buttons as
// the signed-out screen has them.
TEST_F(SocialScreenTest, APostThatEndsAfterSigningOutLeavesTheButtonsOff) {
    using ButtonOf = ui::Button* (fillterPicture::*)() const;
    // Both buttons go through the same steps as pointers to member functions. The screen's raw
    // pointer is needed because shared_ptr has no "->*" operator.
    for (ButtonOf button : {&fillterPicture::buttonPostStatus, &fillterPicture::buttonPostPhoto}) {
        dismissAlerts();
        if (!screen->loginView()->isLoggedIn()) logIn();
        // The fake holds its answer from before the tap. Otherwise a quick reply could end the
        // post before the sign-out, and the case would not arise.
        graph.holdPosts();
        ui::clearAlertLog();
        ut::tap(*(screen.get()->*button)());
        QApplication::processEvents();
        ASSERT_EQ(screen->postsInFlight(), 1);
        EXPECT_FALSE((screen.get()->*button)()->isEnabled());
        ut::tap(*screen->loginView()->button());
        QApplication::processEvents();
        ASSERT_FALSE(screen->loginView()->isLoggedIn());
        graph.releasePosts();
        ASSERT_TRUE(test::waitUntil([&] { return screen->postsInFlight() == 0; }, 20000));
        QApplication::processEvents();
        // The end of a post normally turns its button back on, as the status test shows. Here it
        // must look at the sign-in first, or a signed-out screen would offer a button that cannot
        // work.
        EXPECT_FALSE((screen.get()->*button)()->isEnabled()) << (screen.get()->*button)()->currentTitle();
        EXPECT_EQ(screen->buttonPostStatus()->currentTitle(), "Post Status Update (Logged Off)");
        EXPECT_FALSE(ui::alertLog().empty());
    }
}

// The friend picker of the pane, shown on its own with its search bar; Done logs the friends and closes
// it. Signed out there are no friends to show.
TEST_F(SocialScreenTest, TheFriendPickerShownOnItsOwn) {
    screen->publishAction();
    QApplication::processEvents();
    waitForPicker(screen->friendPickerController());
    EXPECT_EQ(screen->friendPickerController()->tableView()->numberOfRowsInSection(0), 0);
    // The search bar can appear later than the picker, so it is waited for; the signed-out picker
    // has one as well.
    ASSERT_TRUE(test::waitUntil([&] { return screen->searchBar() != nullptr; }, 20000));
    ut::tap(*screen->friendPickerController()->cancelButton());
    QApplication::processEvents();
    EXPECT_EQ(screen->presentedViewController(), nullptr);

    logIn();
    // Signed in, the picker is already in the pane. The same controller is taken out of it and
    // presented, and returns to the pane after Done.
    screen->publishAction();
    QApplication::processEvents();
    auto* picker = screen->friendPickerController();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(screen->presentedViewController(), picker);
    EXPECT_EQ(picker->title(), "Select Friends");
    waitForPicker(picker);
    // The bar moves with the picker: here it sits on the picker's canvas, not in the pane.
    EXPECT_EQ(screen->searchBar()->superview(), picker->canvasView());
    EXPECT_EQ(picker->tableView()->frame().origin.y, 44);
    tapRow(*picker, 1);
    ASSERT_EQ(picker->selection().size(), 1u);
    ut::tap(*picker->doneButton());
    QApplication::processEvents();
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    // Done on this path reports nothing on screen, unlike the Pick Friends button, whose result
    // comes in an alert.
    EXPECT_TRUE(ui::alertLog().empty());
    // Back in the pane, signed in.
    ASSERT_TRUE(test::waitUntil([&] { return picker->view()->superview() == screen->fbView(); }, 20000));
}

TEST_F(SocialScreenTest, PickersSayWhatWasPicked) {
    logIn();
    // Friends are a multiple choice in which a second tap undoes the first, so {0, 0} ends with
    // none. Places are a single choice in which the last tap wins: {1, 0} leaves Pike Place Market
    // and drops Space Needle.
    struct Row {
        const char* name;
        ui::Button* (fillterPicture::*button)() const;
        std::string title;
        std::vector<int> taps; // rows tapped in order
        bool done;
        std::string picked; // empty: no alert
    } rows[] = {
        {"two friends",
         &fillterPicture::buttonPickFriends,
         "Pick Friends",
         {1, 0},
         true,
         "Bob Brown, Carol Diaz"},
        {"a friend tapped twice",
         &fillterPicture::buttonPickFriends,
         "Pick Friends",
         {0, 0},
         true,
         "<No Friends Selected>"},
        {"friends cancelled", &fillterPicture::buttonPickFriends, "Pick Friends", {0}, false, ""},
        {"a place", &fillterPicture::buttonPickPlace, "Pick a Seattle Place", {1}, true, "Space Needle"},
        {"the last place tapped",
         &fillterPicture::buttonPickPlace,
         "Pick a Seattle Place",
         {1, 0},
         true,
         "Pike Place Market"},
        {"no place",
         &fillterPicture::buttonPickPlace,
         "Pick a Seattle Place",
         {},
         true,
         "<No Place Selected>"},
        {"place cancelled", &fillterPicture::buttonPickPlace, "Pick a Seattle Place", {1}, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ui::clearAlertLog();
        ut::tap(*(screen.get()->*row.button)());
        QApplication::processEvents();
        auto* picker = presentedPicker();
        waitForPicker(picker);
        EXPECT_EQ(picker->title(), row.title);
        EXPECT_EQ(picker->tableView()->numberOfRowsInSection(0), 2);
        for (int tap : row.taps)
            tapRow(*picker, tap);
        // The name is a char pointer; making one side a std::string compares the text and not the
        // addresses.
        if (row.name == std::string("a place")) expectLooksLikeReference("social_place_picker");
        ut::tap(row.done ? *picker->doneButton() : *picker->cancelButton());
        QApplication::processEvents();
        EXPECT_EQ(screen->presentedViewController(), nullptr);
        // Cancel must stay silent even though a row was tapped. Done with nothing selected still
        // speaks, with a placeholder text.
        if (row.picked.empty())
            EXPECT_TRUE(ui::alertLog().empty());
        else
            EXPECT_TRUE(alertShown("You Picked:", row.picked));
        dismissAlerts();
    }
    // Seattle, whatever was picked.
    EXPECT_EQ(graph.lastPlaceSearch(), "center=47.608013,-122.335167&distance=1000");
}

TEST_F(SocialScreenTest, TheFriendSearchFiltersUntilTheNextUpdate) {
    // Replaces the fake's friends before logIn, because the sign-in is what loads them. One name
    // is empty and one has "BOB" in capitals inside a longer word.
    graph.setFriends({{"201", "Bob Brown"}, {"202", "Carol Diaz"}, {"203", ""}, {"204", "Rosa BOBEK"}});
    logIn();
    auto* picker = screen->friendPickerController();
    auto* bar = screen->searchBar();
    ASSERT_NE(bar, nullptr);
    // Reads the rows the picker currently shows, after its filter.
    const auto names = [&] {
        std::vector<std::string> out;
        for (const auto& e : picker->shown())
            out.push_back(e.name);
        return out;
    };
    struct Row {
        std::string text;
        std::vector<std::string> shown;
    } rows[] = {
        {"bob", {"Bob Brown", "", "Rosa BOBEK"}}, // any case; a nameless friend always stays
        {"Diaz", {"Carol Diaz", ""}},
        {"zzz", {""}},
        {"", {"Bob Brown", "Carol Diaz", "", "Rosa BOBEK"}},
    };
    // Each search starts from the full list, not from the previous result: "zzz" leaves just the
    // nameless friend, and the empty text after it brings back all four.
    for (const Row& row : rows) {
        bar->setText(row.text);
        screen->searchButtonClicked(*bar);
        // After a search with an empty text the optional holds an empty string. It is without a
        // value only once Cancel has been used.
        EXPECT_EQ(screen->searchText(), std::optional<std::string>(row.text));
        EXPECT_EQ(names(), row.shown) << row.text;
    }
    bar->setText("carol");
    screen->searchButtonClicked(*bar);
    ASSERT_EQ(names(), std::vector<std::string>({"Carol Diaz", ""}));
    // Cancel forgets the text but the list stays filtered until the picker updates for another reason.
    screen->cancelButtonClicked(*bar);
    EXPECT_FALSE(screen->searchText());
    EXPECT_EQ(names(), std::vector<std::string>({"Carol Diaz", ""}));
    // The filter is applied when the picker updates. With the text forgotten, this update lets all
    // four friends through again.
    picker->updateView();
    EXPECT_EQ(names().size(), 4u);
}

TEST_F(SocialScreenTest, EachSegmentShowsOnlyItsPane) {
    struct Row {
        int index;
        bool facebook, twitter, googlePlus;
    } rows[] = {
        {1, false, true, false},
        {2, false, false, true},
        {0, true, false, false},
        // Indexes the control does not have change nothing.
        {3, true, false, false},
        {7, true, false, false},
        {-1, true, false, false},
    };
    // The rows run in order on one screen. Index 0 comes before the indexes out of range, so for
    // those "no change" means that the Facebook pane stays.
    for (const Row& row : rows) {
        showSegment(row.index);
        EXPECT_EQ(!screen->fbView()->isHidden(), row.facebook) << row.index;
        EXPECT_EQ(!screen->twiterView()->isHidden(), row.twitter) << row.index;
        EXPECT_EQ(!screen->googlePlusView()->isHidden(), row.googlePlus) << row.index;
    }
    // A tap on a segment does the same.
    const auto at = screen->segmentedControl()->segmentRect(1);
    // The middle of the second segment, in the control's own coordinates, so the tap does not
    // depend on the segment's width.
    ut::tap(*screen->segmentedControl(), {at.origin.x + at.size.width / 2, at.origin.y + at.size.height / 2});
    QApplication::processEvents();
    EXPECT_FALSE(screen->twiterView()->isHidden());
    EXPECT_TRUE(screen->fbView()->isHidden());
}

// The Twitter pane as a person reaches it: the Twitter segment, then a tap on a follower opens the tweet
// composer over the Social screen, addressed to them; its Cancel (the bar's button, or Escape) closes it
// and posts nothing.
TEST_F(SocialScreenTest, AFollowersTapOpensTheComposerAndCancelClosesIt) {
    const auto at = screen->segmentedControl()->segmentRect(1);
    ut::tap(*screen->segmentedControl(), {at.origin.x + at.size.width / 2, at.origin.y + at.size.height / 2});
    QApplication::processEvents();
    ASSERT_FALSE(screen->twiterView()->isHidden());
    ui::TableView& followers = *screen->twiterView()->mFollowersTable();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Runs pending events at each check, so that the screen's timer can fire and put the
            // received followers into the table.
            QApplication::processEvents();
            return followers.numberOfRowsInSection(0) == 2;
        },
        20000));
    // The first pass closes with the button, the second with Escape. The second also shows that
    // the composer opens again after a cancel, with "@bob_b " alone and no "hello" left from
    // before.
    for (bool escape : {false, true}) {
        // The cell is looked up afresh in each pass, since the table may have been reloaded while
        // the composer was open.
        auto* bob = followers.cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0));
        ASSERT_NE(bob, nullptr);
        EXPECT_EQ(bob->textLabel()->text(), "Bob Brown");
        ut::tap(*bob);
        QApplication::processEvents();
        auto* composer = dynamic_cast<TweetComposeViewController*>(screen->presentedViewController());
        ASSERT_NE(composer, nullptr) << escape;
        EXPECT_EQ(composer, screen->twiterView()->composer());
        EXPECT_EQ(composer->textView()->text(), "@bob_b ");
        // The composer has the keyboard: what is typed at once follows the name.
        ASSERT_NE(QApplication::focusWidget(), nullptr) << "nothing has the keyboard in the composer";
        // The keys go to whatever has the focus, not to the text view by name, so the check below
        // fails if the composer opened without taking the keyboard.
        QTest::keyClicks(QApplication::focusWidget(), "hello");
        EXPECT_EQ(composer->textView()->text(), "@bob_b hello");
        auto cancel = composer->navigationItem().leftBarButtonItem();
        ASSERT_TRUE(cancel && cancel->shownView()) << "a Cancel button in the composer's bar";
        if (escape)
            ut::pressEscape(*composer->view());
        else
            ut::tap(*cancel->shownView());
        EXPECT_TRUE(test::waitUntil([&] { return screen->presentedViewController() == nullptr; }, 5000))
            << escape;
    }
    EXPECT_TRUE(twitter.tweets().empty());
    EXPECT_TRUE(ui::alertLog().empty());
}

// A bubble's "shareFacebook" with no account linked: its sheet holds the client's login view; a tap
// signs in through the browser, the user's name is stored as "fbusername" and the sheet closes.
TEST_F(SocialScreenTest, ABubblesSignInSheetSignsInThroughTheBrowser) {
    // Declared before the ask that is given it, so it is destroyed after it.
    screens::chat::FacebookPosting posting(*facebook);
    screens::chat::FacebookShareAsk ask(
        posting, *facebook, facebookShareLoginView(facebook), [](const std::string& name) {
            foundation::UserDefaults::standardUserDefaults().setString("fbusername", name);
        });
    // A marker set after the ask is built, so the name checked at the end must have come through
    // the ask's callback.
    foundation::UserDefaults::standardUserDefaults().setString("fbusername", "Not linked");
    ask.shareFacebook(opener->view(), "hello", "");
    QApplication::processEvents();
    ASSERT_NE(ask.menu(), nullptr);
    ASSERT_TRUE(ask.menu()->isVisible());
    auto* login = dynamic_cast<FacebookLoginView*>(ask.menu()->contentView());
    ASSERT_NE(login, nullptr);
    const int opened = browser.opened;
    ut::tap(*login->button());
    // The sheet closing is the sign that the sign-in is complete; the name is then already stored
    // and can be checked without another wait.
    ASSERT_TRUE(test::waitUntil([&] { return !ask.menu()->isVisible(); }, 20000)) << browser.opened;
    EXPECT_EQ(browser.opened, opened + 1);
    EXPECT_EQ(fbusername(), "Alice Novak");
    EXPECT_TRUE(login->isLoggedIn());
    // Linked now: the next share asks before posting.
    ask.shareFacebook(opener->view(), "hello", "");
    QApplication::processEvents();
    ASSERT_FALSE(ui::AlertView::visibleAlerts().empty());
    // With an account linked, the same call asks for consent in an alert instead of showing the
    // sign-in sheet.
    EXPECT_EQ(ui::AlertView::visibleAlerts().back()->message(),
              "Do you want to post this message to facebook?");
}

// The QR code's Facebbok and Twitter with the accounts of this desktop: the code picture reaches the
// Graph fake as a photo and the Twitter fake as the tweet's picture.
TEST_F(SocialScreenTest, TheQRCodeIsPostedAndTweetedWithThePicture) {
    logIn();
    dismissAlerts();
    auto qr = std::make_shared<QRCodeGenerator>(std::make_shared<QRHost>(facebook, accounts));
    // The opener presents one screen at a time here, so the social screen is dismissed before the
    // QR code screen takes its place. The test still holds the social screen, which TearDown needs
    // for its waits.
    opener->dismissViewController(false);
    opener->presentViewController(qr, false);
    QApplication::processEvents();
    // Kept as a string of bytes so that it can be compared directly with what both fakes received.
    const auto png = qr->codeImage().pngData();
    const std::string code(png.begin(), png.end());
    ASSERT_FALSE(code.empty());

    ui::clearAlertLog();
    qr->sendFacebook();
    ASSERT_TRUE(test::waitUntil([&] { return !ui::alertLog().empty(); }, 20000));
    EXPECT_EQ(ui::alertLog().back().title, "Success") << ui::alertLog().back().message;
    // Finding the text at position 0 makes this a prefix check; the post's id follows it and is
    // left open.
    EXPECT_EQ(ui::alertLog().back().message.rfind("Successfully posted 'Photo Post'.", 0), 0u);
    ASSERT_EQ(graph.photos().size(), 1u);
    // Compared inside EXPECT_TRUE so that a failure does not print two binary pictures.
    EXPECT_TRUE(graph.photos().back() == code) << "the code picture as it shows";
    dismissAlerts();

    qr->sendTwitter();
    QApplication::processEvents();
    auto* composer = dynamic_cast<TweetComposeViewController*>(qr->presentedViewController());
    ASSERT_NE(composer, nullptr);
    EXPECT_EQ(composer->textView()->text(), "Scan the QRCode to add me on Zavrel");
    EXPECT_FALSE(composer->picture().isNull());
    composer->send();
    // The composer closes by itself when the tweet has been accepted, so its disappearance is what
    // to wait for after send().
    ASSERT_TRUE(test::waitUntil([&] { return qr->presentedViewController() == nullptr; }, 20000));
    ASSERT_EQ(twitter.tweets(), std::vector<std::string>{"Scan the QRCode to add me on Zavrel"});
    ASSERT_EQ(twitter.tweetPictures().size(), 1u);
    EXPECT_TRUE(twitter.tweetPictures()[0] == code);
    // The picture travels with a signed request. A count of 0 shows that the signature held for
    // the upload as well as for the tweet's text.
    EXPECT_EQ(twitter.refusedSignatures(), 0);
    opener->dismissViewController(false);
}

// A picture without a file (a camera's still) is written out and posted; one without a picture at
// all says so instead of vanishing.
TEST_F(SocialScreenTest, AStillWithoutAFileIsPostedAndNothingAtAllIsSaid) {
    logIn();
    dismissAlerts();
    // Never shown: the screen's delegate method is called directly, and the picker is just its
    // sender argument.
    ui::ImagePickerController picker;
    ui::ImagePickerMediaInfo still;
    still.mediaType = "public.image";
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    const std::string stillFile = test::makeTempDir("still") + "/still.png";
    ASSERT_TRUE(image.save(QString::fromStdString(stillFile)));
    // The image is loaded from a file, but the media info carries the image alone and no path.
    // That is the case of a camera's still, which the screen has to write out itself.
    still.originalImage = ui::Image::fromFile(stillFile);
    ASSERT_FALSE(still.originalImage.isNull());
    ui::clearAlertLog();
    screen->didFinishPickingMediaWithInfo(picker, still);
    ASSERT_TRUE(
        test::waitUntil([&] { return screen->postsInFlight() == 0 && !ui::alertLog().empty(); }, 20000));
    EXPECT_EQ(ui::alertLog().back().title, "Success");
    ASSERT_EQ(graph.photos().size(), 1u);
    const auto posted = graph.photos().back();
    // The size is compared and not the bytes, because the still is encoded again on its way and
    // need not match the file it was loaded from.
    EXPECT_TRUE(QImage::fromData(reinterpret_cast<const uchar*>(posted.data()), int(posted.size())).size() ==
                QSize(6, 4));
    dismissAlerts();

    ui::clearAlertLog();
    // With neither an image nor a file the alert comes at once, inside the call, and no upload
    // starts: the count stays at the one photo posted above.
    screen->didFinishPickingMediaWithInfo(picker, ui::ImagePickerMediaInfo{});
    EXPECT_TRUE(alertShown("Photo Post", "The picture could not be read."));
    EXPECT_EQ(graph.photos().size(), 1u);
}

// Has no fixture, so it sets the test mode and clears the log itself. The function that opens an
// address is passed in, and its result decides: true means no alert, false means the address goes
// into one.
TEST(SignInBrowser, WithoutABrowserTheAddressIsShownToOpenByHand) {
    ui::setTestMode(true);
    ui::clearAlertLog();
    std::string opened;
    EXPECT_TRUE(openSignInPage("https://id.example.com/auth?x=1", [&](const std::string& url) {
        opened = url;
        return true;
    }));
    EXPECT_EQ(opened, "https://id.example.com/auth?x=1");
    EXPECT_TRUE(ui::alertLog().empty());
    EXPECT_FALSE(openSignInPage("https://id.example.com/auth?x=2", [](const std::string&) { return false; }));
    ASSERT_EQ(ui::alertLog().size(), 1u);
    EXPECT_EQ(ui::alertLog()[0].title, "No browser could be opened");
    EXPECT_EQ(ui::alertLog()[0].message,
              "To sign in, open this address in a browser:\n\nhttps://id.example.com/auth?x=2");
    // Closed so that the next alert is the only visible one, as the count of 1 further down
    // requires.
    for (const auto& alert : ui::AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(0, false);

    // A real sign-in address, far wider than the alert, is shown whole and copied whole.
    const std::string url =
        "https://accounts.example.com/o/oauth2/v2/auth?response_type=code&client_id="
        "1234567890-abcdefghijklmnopqrstuvwxyz.apps.example.com&redirect_uri=http%3A%2F%2F"
        "127.0.0.1%3A41234%2F&scope=https%3A%2F%2Fwww.example.com%2Fauth%2Fdrive.file"
        "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=S256"
        "&state=af0ifjsldkj";
    EXPECT_FALSE(openSignInPage(url, [](const std::string&) { return false; }));
    const auto shown = ui::AlertView::visibleAlerts();
    ASSERT_EQ(shown.size(), 1u);
    std::string text;
    // Collects what the labels really display, after wrapping and any shortening. The title's
    // label is left out so that its words do not end up in the address.
    for (const auto& v : shown[0]->boxView()->subviews())
        if (auto* label = dynamic_cast<ui::Label*>(v.get()); label && label->text() != shown[0]->title())
            text += label->displayedText();
    std::string unbroken;
    // Wrapping puts line breaks into the long address. With those removed it must be found in one
    // piece; a text cut short with an ellipsis would fail here.
    for (char c : text)
        if (c != '\n') unbroken += c;
    EXPECT_NE(unbroken.find(url), std::string::npos) << text;
    const std::string picture = test::makeTempDir("no-browser") + "/sign_in_no_browser@2x.png";
    ASSERT_TRUE(ui::snapshot(*shown[0]->boxView()->window(), picture, 2));
    EXPECT_TRUE(test::matchesReference(picture, "sign_in_no_browser"));
    EXPECT_EQ(shown[0]->buttonTitleAtIndex(1), "Copy");
    ui::testing::tap(*shown[0]->buttonView(1));
    // The pasteboard must hold the address as given, without the line breaks of the display, or it
    // could not be pasted into a browser.
    EXPECT_EQ(ui::Pasteboard::string(), url);
}

} // namespace social_screen_test
} // namespace zavrel::sharing
