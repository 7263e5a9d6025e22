// A bubble's "shareFacebook" as a person meets it: linked, an alert asks first with the picture or the
// text ("YES" posts it, "NO" nothing); not linked (missing, empty or "Not linked"), the sign-in sheet
// holds the client's login view, and signing in there stores "fbusername" and closes the sheet.
#include <QApplication>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/chat/FacebookShareAsk.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/test_home.h"

#include <QImage>

namespace chat = zavrel::screens::chat;

namespace facebook_share_ask_test {

// Permission requests and posts go into one log, so a test can check their order as well as their
// number: "permission asked" must come before the post that needed it.
struct ScriptedFacebook : chat::FacebookHost {
    std::string user = "Alice Novak";
    std::vector<std::string> posted;
    std::string linkedUserName() override { return user; }
    bool canPublish = true;
    bool sessionCanPublish() override { return canPublish; }
    void requestPublishPermission(std::function<void(chat::FacebookPermission)> done) override {
        posted.push_back("permission asked");
        // Stays granted afterwards, so a test that wants the request again must clear it first.
        canPublish = true;
        done(chat::FacebookPermission::Granted);
    }
    void postPhoto(const std::string& file, std::function<void(const chat::FacebookPost&)> done) override {
        posted.push_back("photo " + file);
        // Reports success at once, which brings up the outcome alert that the test has to answer
        // before its next round.
        done({true, "1_2", "", false});
    }
    void postStatus(const std::string& text, std::function<void(const chat::FacebookPost&)> done) override {
        posted.push_back("status " + text);
        done({true, "1_3", "", false});
    }
};

// Puts the real asking and posting code over the scripted client. The two callbacks given to the
// asking object only record: one counts the login views it requests, the other keeps the names it
// wants stored.
class FacebookShareAskTest : public uitest::UiTest {
protected:
    void SetUp() override {
        uitest::UiTest::SetUp();
        // The client's login view stands in as a button that signs Bob Brown in when tapped.
        ask = std::make_unique<chat::FacebookShareAsk>(
            posting, facebook,
            [this](std::function<void(const std::string&, const std::string&)> signedIn) {
                ++loginViews;
                auto button = std::make_shared<ui::Button>(ui::Rect(0, 0, 180, 40));
                button->setTitle("Log in with Facebook");
                // The callback is captured by value because the tap comes long after this function
                // has returned.
                button->addTarget([signedIn] { signedIn("Bob", "Brown"); }, ui::TouchUpInside);
                return button;
            },
            [this](const std::string& name) { stored.push_back(name); });
    }
    void TearDown() override {
        for (auto& alert : ut::shownAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        // Sheets and alerts still up after a failed check go first, while the object that opened
        // them is alive.
        for (auto& sheet : ut::shownActionSheets())
            sheet->dismissWithClickedButtonIndex(0, false);
        // Released by hand, since as a member it would otherwise outlive the base class's
        // teardown.
        ask.reset();
        uitest::UiTest::TearDown();
    }

    ScriptedFacebook facebook;
    // The order of these members matters: the client first, then the posting built from it, then
    // the asking object that uses both. They are destroyed in reverse.
    chat::FacebookPosting posting{facebook};
    std::unique_ptr<chat::FacebookShareAsk> ask;
    // Never reset within a test, so it gives the total over all rounds.
    int loginViews = 0;
    // Only a log: the linked name in the scripted client does not change when a sign-in is
    // recorded here.
    std::vector<std::string> stored;
};

TEST_F(FacebookShareAskTest, LinkedAsksFirstAndYesPosts) {
    const std::string dir = zavrel::test::makeTempDir("fbask");
    // A real picture file, so the alert has something to load for its preview.
    QImage photo(40, 30, QImage::Format_RGB32);
    photo.fill(Qt::red);
    ASSERT_TRUE(photo.save(QString::fromStdString(dir + "/p.png")));
    // Tag 200 goes with a picture and 201 with a text. The last field defaults to true; rows that
    // set it false expect "permission asked" ahead of the post. The "NO" row expects an empty log,
    // so neither a request nor a post may happen.
    struct Case {
        std::string text, picture, answer;
        int tag;
        std::string message;
        std::vector<std::string> posted;
        bool canPublish = true;
    } cases[] = {
        {"",
         dir + "/p.png",
         "YES",
         200,
         "Do you want to post this image to facebook?",
         {"photo " + dir + "/p.png"}},
        // Without the permission yet, the picture waits for it, as the text does.
        {"",
         dir + "/p.png",
         "YES",
         200,
         "Do you want to post this image to facebook?",
         {"permission asked", "photo " + dir + "/p.png"},
         false},
        {"hello",
         "",
         "YES",
         201,
         "Do you want to post this message to facebook?",
         {"permission asked", "status hello"},
         false},
        {"hello", "", "YES", 201, "Do you want to post this message to facebook?", {"status hello"}},
        {"hello", "", "NO", 201, "Do you want to post this message to facebook?", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + c.picture + " " + c.answer);
        facebook.posted.clear();
        // Needed in each round, because the scripted grant leaves the permission on: the third row
        // would otherwise start with what the second one obtained.
        facebook.canPublish = c.canPublish;
        ask->shareFacebook(root.get(), c.text, c.picture);
        QApplication::processEvents();
        auto alerts = ut::shownAlerts();
        // Exactly one alert also proves that the previous round left none behind.
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->title(), "Facebook Post");
        EXPECT_EQ(alerts[0]->message(), c.message);
        EXPECT_EQ(alerts[0]->tag(), c.tag);
        ASSERT_NE(alerts[0]->contentView(), nullptr);
        // The alert shows what would be posted: the text in a label, or for a picture a view with
        // tag 1.
        if (c.tag == 201) {
            auto* label = dynamic_cast<ui::Label*>(alerts[0]->contentView());
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), c.text);
        } else {
            EXPECT_EQ(alerts[0]->contentView()->tag(), 1);
        }
        // Answers by the button's title. Posting follows from that, so the log is compared only
        // after the pending events have run.
        ASSERT_TRUE(ut::answerAlert(c.answer));
        QApplication::processEvents();
        EXPECT_EQ(facebook.posted, c.posted);
        // A post's own outcome alert ("Success") is answered too.
        for (auto& alert : ut::shownAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
    }
    // A message without text or picture asks nothing.
    ask->shareFacebook(root.get(), "", "");
    EXPECT_TRUE(ut::shownAlerts().empty());
    // A linked user never gets as far as the sign-in, so no login view was built in any of the
    // rounds.
    EXPECT_EQ(loginViews, 0);
}

TEST_F(FacebookShareAskTest, NotLinkedShowsTheSignInSheetAndSigningInClosesIt) {
    for (const char* user : {"", "Not linked"}) {
        SCOPED_TRACE(user);
        facebook.user = user;
        stored.clear();
        ask->shareFacebook(root.get(), "hello", "");
        QApplication::processEvents();
        // Without an account the sheet takes the place of the question; the two are not shown
        // together.
        EXPECT_TRUE(ut::shownAlerts().empty());
        auto sheets = ut::shownActionSheets();
        ASSERT_EQ(sheets.size(), 1u);
        EXPECT_EQ(sheets[0]->title(), "\n\n\n\n");
        ASSERT_EQ(sheets[0]->numberOfButtons(), 1);
        EXPECT_EQ(sheets[0]->buttonTitleAtIndex(0), "Cancel");
        // The sheet must hold the very kind of view the login callback returned, here a button,
        // and it must be attached to a window to be tapped.
        auto* login = dynamic_cast<ui::Button*>(sheets[0]->contentView());
        ASSERT_NE(login, nullptr);
        EXPECT_NE(login->window(), nullptr) << "the login view is not shown in the sheet";
        EXPECT_EQ(ask->menu(), sheets[0].get());

        // The tap runs the whole way back: the button reports "Bob" and "Brown", the two are
        // joined with a space and handed over for storing, and the sheet closes. The text "hello"
        // is not posted by signing in.
        ut::tap(*login);
        QApplication::processEvents();
        EXPECT_EQ(stored, std::vector<std::string>{"Bob Brown"});
        EXPECT_TRUE(ut::shownActionSheets().empty());
        EXPECT_TRUE(facebook.posted.empty());
    }
    // One view for each of the two unlinked values, so a new one is made every time the sheet
    // opens.
    EXPECT_EQ(loginViews, 2);
}

} // namespace facebook_share_ask_test
