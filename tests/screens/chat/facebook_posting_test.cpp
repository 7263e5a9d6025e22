// Posting to Facebook from the chat screens over a scripted client: the account check (one rule,
// "Not linked" included), the publish permission asked once, and the alert of each outcome.
#include <QApplication>

#include "platform/ui/Alert.h"
#include "screens/chat/FacebookPosting.h"
#include "tests/platform/ui/ui_fixture.h"

namespace chat = zavrel::screens::chat;

namespace {

// A client that answers inside the call itself, so a test can check the result on the next line
// without waiting. Tests set the user, permission and outcome beforehand, then read the count of
// permission requests and the log of posts.
struct ScriptedFacebook : chat::FacebookHost {
    std::string user = "Alice Novak";
    bool canPublish = true;
    chat::FacebookPermission answer = chat::FacebookPermission::Granted;
    // In order: whether the post succeeded, its id, the id when the answer gives only "postId",
    // and whether the client has already told the user of a failure.
    chat::FacebookPost outcome{true, "100001_1", "", false};
    int asked = 0;
    std::vector<std::string> posted;
    std::string linkedUserName() override { return user; }
    bool sessionCanPublish() override { return canPublish; }
    void requestPublishPermission(std::function<void(chat::FacebookPermission)> done) override {
        ++asked;
        // A grant lasts, as in a real session: later posts find the permission in place. It is set
        // before the callback, so code run from there already sees it.
        if (answer == chat::FacebookPermission::Granted) canPublish = true;
        done(answer);
    }
    void postPhoto(const std::string& file, std::function<void(const chat::FacebookPost&)> done) override {
        posted.push_back("photo " + file);
        done(outcome);
    }
    void postStatus(const std::string& text, std::function<void(const chat::FacebookPost&)> done) override {
        // Logged before the outcome is given, so a post that fails still counts as one that
        // reached the client.
        posted.push_back("status " + text);
        done(outcome);
    }
};

class FacebookPostingTest : public uitest::UiTest {
protected:
    // A check that failed midway can leave its alert up, so what remains is dismissed before the
    // base class tears down.
    void TearDown() override {
        for (auto& alert : ut::shownAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        uitest::UiTest::TearDown();
    }
    // The newest alert's title and message, answered; empty when none is up.
    std::string lastAlert() {
        auto alerts = ut::shownAlerts();
        if (alerts.empty()) return "";
        const std::string text = alerts.back()->title() + ": " + alerts.back()->message();
        // Answering it here keeps the next call from reading the same alert again, which lets a
        // loop compare one alert per round.
        alerts.back()->dismissWithClickedButtonIndex(0, false);
        return text;
    }
    ScriptedFacebook facebook;
    // Built from the scripted client, so it must stay declared after it: members are initialised
    // in order of declaration.
    chat::FacebookPosting posting{facebook};
};

} // namespace

TEST_F(FacebookPostingTest, WithoutALinkedAccountNothingIsPosted) {
    // Two values count as no account: an empty name and the literal text "Not linked".
    for (const char* user : {"", "Not linked"}) {
        facebook.user = user;
        posting.shareFacebookWithText("hello");
        EXPECT_EQ(lastAlert(), "No Facebook Accounts: There are no Facebook accounts configured. You can "
                               "bound an account in Profile.")
            << user;
        posting.shareFacebookWithImage("/tmp/p.png");
        // Finding the title at position 0 means the text starts with it; the full message was
        // already compared for the text post.
        EXPECT_EQ(lastAlert().rfind("No Facebook Accounts", 0), 0u) << user;
    }
    EXPECT_TRUE(facebook.posted.empty());
    EXPECT_TRUE(chat::facebookLinked("Alice Novak"));
}

TEST_F(FacebookPostingTest, OutcomesSayWhatHappened) {
    // The permission answer matters only where the session cannot publish yet. The first two rows
    // hold Refused and still post, which shows that nobody was asked. The posted flag means the
    // client was called, not that it succeeded: "failed" has it true. An empty alert text means no
    // alert at all.
    struct Case {
        const char* what;
        bool canPublish;
        chat::FacebookPermission answer;
        chat::FacebookPost outcome;
        bool posted;
        std::string alert;
    } cases[] = {
        {"posted at once",
         true,
         chat::FacebookPermission::Refused,
         {true, "100001_1", "", false},
         true,
         "Success: Successfully posted 'hello'.\nPost ID: 100001_1"},
        {"only postId",
         true,
         chat::FacebookPermission::Refused,
         {true, "", "100001_8", false},
         true,
         "Success: Successfully posted 'hello'.\nPost ID: 100001_8"},
        {"granted first",
         false,
         chat::FacebookPermission::Granted,
         {true, "100001_2", "", false},
         true,
         "Success: Successfully posted 'hello'.\nPost ID: 100001_2"},
        {"cancelled in the browser", false, chat::FacebookPermission::Cancelled, {}, false, ""},
        {"refused",
         false,
         chat::FacebookPermission::Refused,
         {},
         false,
         "Permission denied: Unable to get permission to post"},
        {"failed",
         true,
         chat::FacebookPermission::Granted,
         {false, "", "", false},
         true,
         "Error: Operation failed due to a connection problem, retry later."},
        {"failed, told by the client",
         true,
         chat::FacebookPermission::Granted,
         {false, "", "", true},
         true,
         ""},
    };
    for (const Case& c : cases) {
        // One fixture serves every row, so all the scripted state is set anew. Without this the
        // grant of one row, or its logged post, would carry over into the next.
        facebook.canPublish = c.canPublish;
        facebook.answer = c.answer;
        facebook.outcome = c.outcome;
        facebook.posted.clear();
        facebook.asked = 0;
        posting.shareFacebookWithText("hello");
        EXPECT_EQ(facebook.posted.size(), c.posted ? 1u : 0u) << c.what;
        // Asked exactly once when the permission is missing and not at all when it is there,
        // whatever the answer was.
        EXPECT_EQ(facebook.asked, c.canPublish ? 0 : 1) << c.what;
        EXPECT_EQ(lastAlert(), c.alert) << c.what;
    }
}

TEST_F(FacebookPostingTest, APictureIsPostedAsAPhotoPost) {
    // With the first id empty the alert has to fall back to the second, and it names the post
    // 'Photo Post' instead of the file.
    facebook.outcome = {true, "", "100001_9", false};
    posting.shareFacebookWithImage("/data/beach.png");
    EXPECT_EQ(facebook.posted, std::vector<std::string>{"photo /data/beach.png"});
    EXPECT_EQ(lastAlert(), "Success: Successfully posted 'Photo Post'.\nPost ID: 100001_9");
}
