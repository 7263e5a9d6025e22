// Share mode's mail on the desktop: written as a new .eml file and handed to the mail program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "screens/chat/ChatShareActions.h"
#include "tests/support/test_home.h"

using zavrel::screens::ChatShareActions;

TEST(ChatShareActions, TheMailIsANewEmlFileHandedToTheMailProgram) {
    const std::string dir = zavrel::test::makeTempDir("mail");
    const std::string first = ChatShareActions::writeMail("MIME-Version: 1.0\r\n\r\none", dir);
    // Both mails go into one directory, one straight after the other, so the names must differ
    // even when nothing but the text tells them apart.
    const std::string second = ChatShareActions::writeMail("two", dir);
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second) << "nothing written before is overwritten";
    // The first file is read back only after the second was written, so a match also shows that
    // the second write left it alone.
    std::ifstream in(first);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "MIME-Version: 1.0\r\n\r\none");
    EXPECT_EQ(std::filesystem::path(first).extension(), ".eml");

    ui::setTestMode(true);
    ChatShareActions actions(nullptr);
    // The list belongs to the shared application and may already hold entries from elsewhere, so
    // the test checks that it grows by exactly one instead of expecting a size of 1.
    const size_t before = ui::Application::sharedApplication().openedURLs().size();
    actions.mail("MIME-Version: 1.0\r\n\r\nbody");
    const auto opened = ui::Application::sharedApplication().openedURLs();
    ASSERT_EQ(opened.size(), before + 1);
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" check: 0 when the prefix is there, npos otherwise.
    EXPECT_EQ(opened.back().rfind("file://", 0), 0u);
    EXPECT_NE(opened.back().find(".eml"), std::string::npos);
    EXPECT_EQ(actions.pictureFileOf({}), "") << "no history: no picture";
    EXPECT_FALSE(actions.twitterConfigured()) << "no Twitter account handed in";
    EXPECT_EQ(actions.facebook(), nullptr) << "no Facebook client handed in";
}

namespace {

// Both posting calls and the permission request drop their callbacks, so nothing waiting on an
// answer would get one. That is enough here, where only the pointer is checked against null.
struct NoFacebook : zavrel::screens::chat::FacebookHost {
    std::string linkedUserName() override { return ""; }
    bool sessionCanPublish() override { return false; }
    void requestPublishPermission(std::function<void(zavrel::screens::chat::FacebookPermission)>) override {}
    void postPhoto(const std::string&,
                   std::function<void(const zavrel::screens::chat::FacebookPost&)>) override {}
    void postStatus(const std::string&,
                    std::function<void(const zavrel::screens::chat::FacebookPost&)>) override {}
};

} // namespace

// The clients handed in are the ones share mode reaches: Facebook's posting, the Twitter account and
// its composer with the text.
TEST(ChatShareActions, FacebookAndTwitterGoThroughTheClientsHandedIn) {
    ChatShareActions::Social social;
    social.facebook = std::make_shared<NoFacebook>();
    bool account = false;
    // The flag is captured by reference and declared before `actions`, so it outlives the object
    // that asks for it.
    social.twitterConfigured = [&] { return account; };
    std::vector<std::string> tweets;
    social.tweet = [&](const std::string& text, const std::vector<std::string>& pictures) {
        // Only the first picture is recorded: "hello" with p.png becomes "hello +p.png", and a
        // text without pictures stays as it is.
        tweets.push_back(text + (pictures.empty() ? "" : " +" + pictures.front()));
    };
    ChatShareActions actions(nullptr, social);
    EXPECT_NE(actions.facebook(), nullptr);
    EXPECT_FALSE(actions.twitterConfigured());
    // Changed after construction: the answer can turn true only if the function is asked again on
    // each call and not remembered.
    account = true;
    EXPECT_TRUE(actions.twitterConfigured());
    actions.tweet("hello", {"p.png"});
    EXPECT_EQ(tweets, std::vector<std::string>{"hello +p.png"});
}
