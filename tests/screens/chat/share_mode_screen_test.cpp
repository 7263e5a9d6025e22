// Share mode driven as a person would: "Share" on a bubble's menu checks it and shows the check boxes
// and the share bar; the checked messages (a checked row scrolled away included) go by mail as MIME,
// to Twitter as one line (or the "No Twitter Accounts" alert), or to Facebook.
#include <QApplication>
#include <QByteArray>
#include <fstream>

#include "platform/ui/Alert.h"
#include "platform/ui/Control.h"
#include "platform/ui/EditMenu.h"
#include "screens/chat/BaloonCell.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/FacebookPosting.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/screens/chat/chat_test_host.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"

namespace chat = zavrel::screens::chat;

namespace share_mode_screen_test {

constexpr double kNow = chat::test::kTestAfternoon;

// Stands in for the menu's other actions, which these tests do not use. It does nothing, and
// pickForwardTargets drops its callback without calling it.
struct MenuActions : chat::MessageActionsHost {
    void copyText(const std::string&) override {}
    void pickForwardTargets(ui::ViewController&,
                            std::function<void(const std::vector<chat::ForwardTarget>&)>) override {}
    bool forwardMessage(const chat::ChatMessage&, const std::string&) override { return false; }
    void forwardIntoNewRoom(const chat::ChatMessage&, const std::vector<chat::ForwardTarget>&) override {}
    void deleteMessage(const chat::ChatMessage&) override {}
    bool saveMedia(const chat::ChatMessage&) override { return false; }
    bool chatGroupMessage() override { return false; }
};

// Each callback runs before the call returns, so a test can read posted straight after the tap.
// The prefix "photo " or "status " tells which kind of post was asked for.
struct ScriptedFacebook : chat::FacebookHost {
    std::vector<std::string> posted;
    std::string linkedUserName() override { return "Alice Novak"; }
    bool sessionCanPublish() override { return true; }
    void requestPublishPermission(std::function<void(chat::FacebookPermission)> done) override {
        done(chat::FacebookPermission::Granted);
    }
    void postPhoto(const std::string& file, std::function<void(const chat::FacebookPost&)> done) override {
        posted.push_back("photo " + file);
        done({true, "1", "", false});
    }
    void postStatus(const std::string& text, std::function<void(const chat::FacebookPost&)> done) override {
        posted.push_back("status " + text);
        done({true, "1", "", false});
    }
};

struct RecordingShare : chat::ShareHost {
    // Has to stay above posting, which is built from it: members are initialised in the order of
    // their declaration.
    ScriptedFacebook facebookHost;
    chat::FacebookPosting posting{facebookHost};
    bool twitter = false;
    std::string picture;
    std::vector<std::string> tweets, mails;
    chat::FacebookPosting* facebook() override { return &posting; }
    bool twitterConfigured() override { return twitter; }
    void tweet(const std::string& text, const std::vector<std::string>& pictures) override {
        // Keeps the first picture's path after " +"; a tweet without pictures is recorded as its
        // text alone.
        tweets.push_back(text + (pictures.empty() ? "" : " +" + pictures.front()));
    }
    void mail(const std::string& mime) override { mails.push_back(mime); }
    // Gives the same path for whichever message is asked about, and an empty one until a test sets
    // picture.
    std::string pictureFileOf(const chat::ChatMessage&) override { return picture; }
    std::string ownName() override { return "Alice"; }
};

// An outgoing message has an empty sender, so the name in its shared line has to come from
// ownName, here "Alice".
chat::ChatMessage message(int64_t id, int kind, const std::string& text, bool incoming = true) {
    chat::ChatMessage m;
    m.id = id;
    m.remoteParty = "1002";
    m.sender = incoming ? "1002" : "";
    // Start times follow the ids a minute apart: id 1 is 5940 seconds before kNow and id 12 is
    // 5280 before it, so order by time and order by id agree.
    m.start = kNow - 6000 + double(id) * 60;
    m.text = text;
    m.kind = kind;
    m.status = incoming ? 2 : 1;
    return m;
}

class ShareModeTest : public uitest::UiTest {
protected:
    // The tests fill host.events first. Both hosts are set before the view appears; they are
    // passed as pointers to members of this fixture, so they have to outlive the screen.
    void open() {
        screen = std::make_shared<chat::ChatViewController>(host);
        screen->setMessageActions(&actions);
        screen->setShareHost(&share);
        screen->setRemoteParty("1002");
        root->addSubview(screen->viewPtr());
        screen->viewWillAppear(false);
        QApplication::processEvents();
    }
    void TearDown() override {
        // The menu and the alerts are shared by the whole process, so they are closed here, or the
        // next test would find them still up.
        ui::MenuController::sharedMenuController().setMenuVisible(false);
        for (auto& alert : ut::shownAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        // The screen is empty if a test ended before open. Its view leaves the root before the
        // base class takes its own things down.
        if (screen) screen->viewPtr()->removeFromSuperview();
        screen.reset();
        uitest::UiTest::TearDown();
    }
    chat::BaloonCell* bubble(int row) {
        // Scrolls the row to the middle as well as returning its cell, and the tests use it for
        // that too. Ask again after scrolling instead of keeping the pointer.
        return chat::test::bubbleAt(*screen, row, ui::TableViewScrollPosition::Middle);
    }
    // "Share" from the row's menu.
    void shareFrom(int row) {
        chat::BaloonCell* cell = bubble(row);
        // A failed assertion leaves this helper only; the test that called it goes on.
        ASSERT_NE(cell, nullptr);
        ut::rightClick(*cell, ui::Point{160, 30});
        QApplication::processEvents();
        ui::Button* item = ui::MenuController::sharedMenuController().buttonWithTitle("Share");
        ASSERT_NE(item, nullptr);
        ut::tap(*item);
        QApplication::processEvents();
    }
    // Toggles: the same call checks a row and unchecks it again. The box has to be showing, so
    // share mode must already be on. Rows count from 0.
    void tick(int row) {
        chat::BaloonCell* cell = bubble(row);
        ASSERT_TRUE(cell && cell->checkBox() && !cell->checkBox()->isHidden());
        ut::tap(*cell->checkBox());
    }
    void choose(const std::string& title) {
        // Titles are compared exactly and the first match is tapped. It returns at once, so the
        // loop does not go on over subviews that the tap may have changed.
        for (const auto& sub : screen->shareMenuBar()->subviews())
            if (auto* b = dynamic_cast<ui::Button*>(sub.get()); b && b->currentTitle() == title) {
                ut::tap(*b);
                QApplication::processEvents();
                return;
            }
        ADD_FAILURE() << "no " << title;
    }

    chat::test::FakeChatHost host = chat::test::FakeChatHost::afternoon();
    MenuActions actions;
    RecordingShare share;
    std::shared_ptr<chat::ChatViewController> screen;
};

// Reads the first text/html part: from after its blank line up to the CRLF before the next
// delimiter, decoded from base64.
std::string mailBody(const std::string& mime) {
    const size_t html = mime.find("text/html");
    const size_t start = mime.find("\r\n\r\n", html) + 4;
    const size_t end = mime.find("\r\n--", start);
    return QByteArray::fromBase64(QByteArray::fromStdString(mime.substr(start, end - start))).toStdString();
}

TEST_F(ShareModeTest, ShareChecksTheMessageAndTheCheckedGoByMailEvenScrolledAway) {
    for (int i = 1; i <= 12; ++i)
        host.events.push_back(message(i, 0, "message " + std::to_string(i), i % 2 == 1));
    open();
    shareFrom(0);
    ASSERT_TRUE(screen->isShareModeAnable());
    // Asked with the message's id, not its row: row 0 holds id 1, and row 11 holds id 12.
    EXPECT_TRUE(screen->isCheckAtIndex(1));
    ASSERT_NE(screen->shareMenuBar(), nullptr);
    EXPECT_FALSE(screen->shareMenuBar()->isHidden());
    tick(11); // the row of message 12, far below the first
    EXPECT_TRUE(bubble(11)->isCheckBoxChecked());
    // The mail must therefore draw on a kept set of checked messages, not on the cells in view.
    bubble(0); // the first row back in view, the last scrolled away
    choose("Email");
    ASSERT_EQ(share.mails.size(), 1u);
    EXPECT_EQ(mailBody(share.mails[0]), "Zavrel chat: \n \n 1002: message 1 \n Alice: message 12");
    EXPECT_NE(share.mails[0].find("Subject: Message from Zavrel"), std::string::npos);
    EXPECT_EQ(share.mails[0].find("image/png"), std::string::npos);

    // Unticked, a message is left out; leaving share mode empties the set.
    tick(11);
    EXPECT_FALSE(screen->isCheckAtIndex(12));
    screen->enableShareMode(false);
    EXPECT_FALSE(screen->isCheckAtIndex(1));
    EXPECT_TRUE(screen->shareMenuBar()->isHidden());
    // Either state will do: a cell that never got a box, or one whose box is hidden.
    EXPECT_TRUE(bubble(0)->checkBox() == nullptr || bubble(0)->checkBox()->isHidden());
}

TEST_F(ShareModeTest, TwitterGetsOneLineAndALonePictureFacebookTheText) {
    host.events = {message(1, chat::body_kind::image, ""), message(2, 0, "nice")};
    const std::string picture = zavrel::test::makeTempDir("share") + "/beach.png";
    // The file exists but holds no real image; only its path is compared.
    std::ofstream(picture) << "png";
    share.picture = picture;
    open();
    shareFrom(0);
    choose("Twitter");
    ASSERT_FALSE(ut::shownAlerts().empty());
    EXPECT_EQ(ut::shownAlerts().back()->title(), "No Twitter Accounts");
    // The message stays checked after the alert, so the next choose needs no new tick.
    ut::answerAlert("OK");

    share.twitter = true;
    choose("Twitter");
    EXPECT_EQ(share.tweets, std::vector<std::string>{"Zavrel chat:   1002: [Photo] +" + picture});
    // The title has to be spelled as the button spells it, since choose compares whole strings.
    choose("Facebbok");
    // A lone picture goes as one photo post, with no status beside it.
    EXPECT_EQ(share.facebookHost.posted, std::vector<std::string>{"photo " + picture});
    ut::answerAlert("OK");

    tick(1); // with a text checked too, no picture goes
    choose("Facebbok");
    // Unlike the tweet, the status keeps its line breaks.
    EXPECT_EQ(share.facebookHost.posted.back(), "status Zavrel chat: \n \n 1002: [Photo] \n 1002: nice");
}

TEST_F(ShareModeTest, LooksLikeItsReference) {
    host.events = {message(1, 0, "Are you coming tonight?"), message(2, 0, "Yes, at five.", false),
                   message(3, 0, "Great!")};
    open();
    shareFrom(0);
    // Rows 0 and 2 are checked and row 1 is not, so the picture shows both states of the box.
    tick(2);
    static const std::string dir = zavrel::test::makeTempDir("share_mode");
    const std::string path = dir + "/chat_share_mode@2x.png";
    // The scale of 2 goes with the "@2x" in the file name.
    ASSERT_TRUE(ui::snapshot(*screen->view(), path, 2));
    EXPECT_TRUE(zavrel::test::matchesReference(path, "chat_share_mode"));
}

} // namespace share_mode_screen_test
