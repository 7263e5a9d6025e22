// The Twitter pane against the Twitter fake: the followers of two accounts (two and three) in one
// list, appended on the main thread and shown by a reload even when they arrive after it; a tap on a
// follower opens the composer addressed to them and Tweet posts it; no account, no rows and no alert.
#include <gtest/gtest.h>

#include <QApplication>
#include <set>

#include "platform/ui/Alert.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/sharing/TwitterView.h"
#include "tests/fixtures/twitter_fake.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace zavrel::sharing {
namespace {

namespace ut = ui::testing;

// Hands the pane whatever `accounts` holds at the moment of the call, as a copy. The pane is built
// with this same shared object, so a test can edit the list after SetUp and the next
// getTwitterAccounts() works from the edit.
struct FakeAccounts : TwitterAccountsHost {
    std::vector<TwitterAccount> accounts;
    std::vector<TwitterAccount> twitterAccounts() override { return accounts; }
};

class TwitterPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(twitter.ok());
        ui::setTestMode(true);
        // The log is reached through free functions, not through the fixture, so it is emptied
        // here to let the tests' "no alert" checks count only their own alerts.
        ui::clearAlertLog();
        twitter.setFollowers("alice", {{"Ann Example", "abc"}, {"Bob Brown", "bob_b"}});
        twitter.setFollowers("carol", {{"Dora", "dora"}, {"Ed", "ed"}, {"Flo", "flo"}});
        const social::TwitterCredentials keys{twitter.consumerKey, twitter.consumerSecret, twitter.token,
                                              twitter.tokenSecret};
        // The order matters: alice goes in first, and the one-account test drops the first entry
        // to keep carol.
        for (const char* name : {"alice", "carol"})
            host->accounts.push_back(
                {name, std::make_shared<social::TwitterClient>(twitter.endpoint(), keys, 20)});
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        screen = std::make_shared<ui::ViewController>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        pane = std::make_shared<TwitterView>(ui::Rect(0, 20, 320, 548), host);
        screen->view()->addSubview(pane);
        // The composer is presented on this controller, which is where the tests and TearDown look
        // for it.
        pane->setViewController(screen);
        pane->setUpTableView();
    }
    void TearDown() override {
        // Replies and a running send must finish while the pane still exists, so both waits come
        // before anything is taken apart.
        test::waitUntil([&] { return pane->repliesPending() == 0; }, 20000);
        if (auto* c = pane->composer()) test::waitUntil([&] { return !c->isSending(); }, 20000);
        while (screen->presentedViewController())
            screen->dismissViewController(false);
        pane->removeFromSuperview();
        pane.reset();
        window->setRootViewController(nullptr);
        QApplication::processEvents();
    }
    // A multiset ignores the order in which the two accounts' replies landed but still counts
    // duplicates. A row without a cell is skipped and so shows up as a missing name.
    std::multiset<std::string> rowNames() {
        std::multiset<std::string> out;
        auto& table = *pane->mFollowersTable();
        for (int i = 0; i < table.numberOfRowsInSection(0); ++i)
            if (auto* cell = table.cellForRowAtIndexPath(ui::IndexPath::forRow(i, 0)))
                out.insert(cell->textLabel()->text());
        return out;
    }
    void expectLooksLikeReference(const std::string& name) {
        // Static, so all snapshots of one run share a single directory.
        static const std::string dir = test::makeTempDir("snapshots");
        QApplication::processEvents();
        const std::string path = dir + "/" + name + "@2x.png";
        // ASSERT leaves only this helper; the calling test carries on after the failure.
        ASSERT_TRUE(ui::snapshot(*window, path, 2));
        EXPECT_TRUE(test::matchesReference(path, name));
    }

    // Declared first, so it is destroyed last, after the host and the pane that hold clients
    // pointing at its endpoint.
    test::FakeTwitter twitter;
    std::shared_ptr<FakeAccounts> host = std::make_shared<FakeAccounts>();
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> screen;
    std::shared_ptr<TwitterView> pane;
};

TEST_F(TwitterPaneTest, FollowersOfEveryAccountAndATweetToOne) {
    pane->getTwitterAccounts();
    // The owner's one reload comes before the replies: they reload the table themselves.
    pane->reloadData();
    // Still zero because replies are appended on the main thread, which has not run its event loop
    // since the request.
    EXPECT_EQ(pane->mFollowersTable()->numberOfRowsInSection(0), 0);
    ASSERT_TRUE(test::waitUntil([&] { return pane->repliesPending() == 0; }, 20000));
    QApplication::processEvents();
    EXPECT_EQ(pane->mFollowersTable()->numberOfRowsInSection(0), 5);
    EXPECT_EQ(rowNames(), (std::multiset<std::string>{"Ann Example", "Bob Brown", "Dora", "Ed", "Flo"}));
    // Each account's followers keep their order, whichever reply came first.
    const auto& list = pane->followers();
    // Finds a handle's position in the merged list. An absent handle gives list.size(), here 5, so
    // an absent left-hand side fails the comparisons below.
    const auto at = [&](const std::string& handle) {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].screenName == handle) return i;
        return list.size();
    };
    // Only the order within one account is checked: both abc, bob_b, dora, ed, flo and dora, ed,
    // flo, abc, bob_b pass.
    EXPECT_LT(at("abc"), at("bob_b"));
    EXPECT_LT(at("dora"), at("ed"));
    EXPECT_LT(at("ed"), at("flo"));

    // Row numbers follow the indexes of followers(), so the row is looked up: abc is at 0 if
    // alice's reply landed first, at 3 if carol's did.
    ut::tap(*pane->mFollowersTable()->cellForRowAtIndexPath(ui::IndexPath::forRow(int(at("abc")), 0)));
    QApplication::processEvents();
    ASSERT_NE(pane->composer(), nullptr);
    EXPECT_EQ(screen->presentedViewController(), pane->composer());
    EXPECT_EQ(pane->composer()->textView()->text(), "@abc ");
    expectLooksLikeReference("twitter_compose");
    pane->composer()->send();
    // The composer leaves the screen by itself once the send is through, so its going is the
    // signal that the fake can be asked for the tweet.
    ASSERT_TRUE(test::waitUntil([&] { return screen->presentedViewController() == nullptr; }, 20000));
    // Exactly one tweet, with the prefilled text unchanged down to the trailing space.
    EXPECT_EQ(twitter.tweets(), std::vector<std::string>{"@abc "});
    EXPECT_TRUE(ui::alertLog().empty());
}

// One account: its followers in the reply's order (a picture that does not hang on which reply wins).
TEST_F(TwitterPaneTest, OneAccountsFollowersAsShown) {
    // Drops alice, leaving carol's three followers and a single reply, so the row order is fixed.
    host->accounts.erase(host->accounts.begin());
    pane->getTwitterAccounts();
    ASSERT_TRUE(test::waitUntil([&] { return pane->repliesPending() == 0; }, 20000));
    // Nothing shows before the owner's reload.
    EXPECT_EQ(pane->mFollowersTable()->numberOfRowsInSection(0), 0);
    pane->reloadData();
    QApplication::processEvents();
    ASSERT_EQ(pane->mFollowersTable()->numberOfRowsInSection(0), 3);
    expectLooksLikeReference("twitter_followers");
}

TEST_F(TwitterPaneTest, WithoutAccountsTheListIsEmptyAndSilent) {
    host->accounts.clear();
    pane->getTwitterAccounts();
    pane->reloadData();
    // No waiting here: with no accounts, no request is ever counted as pending.
    EXPECT_EQ(pane->repliesPending(), 0);
    EXPECT_EQ(pane->mFollowersTable()->numberOfRowsInSection(0), 0);
    EXPECT_TRUE(ui::alertLog().empty());
    // An account whose keys the service refuses adds nothing.
    host->accounts.push_back(
        {"alice", std::make_shared<social::TwitterClient>(
                      twitter.endpoint(), social::TwitterCredentials{"k", "s", "t", "x"}, 20)});
    // The same pane asks again and picks up the account just added. The wait ends because a
    // refused request also counts down repliesPending().
    pane->getTwitterAccounts();
    ASSERT_TRUE(test::waitUntil([&] { return pane->repliesPending() == 0; }, 20000));
    EXPECT_TRUE(pane->followers().empty());
    EXPECT_TRUE(ui::alertLog().empty());
}

} // namespace
} // namespace zavrel::sharing
