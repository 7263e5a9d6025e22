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
    const std::string second = ChatShareActions::writeMail("two", dir);
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second) << "nothing written before is overwritten";
    std::ifstream in(first);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "MIME-Version: 1.0\r\n\r\none");
    EXPECT_EQ(std::filesystem::path(first).extension(), ".eml");

    ui::setTestMode(true);
    ChatShareActions actions(nullptr);
    const size_t before = ui::Application::sharedApplication().openedURLs().size();
    actions.mail("MIME-Version: 1.0\r\n\r\nbody");
    const auto opened = ui::Application::sharedApplication().openedURLs();
    ASSERT_EQ(opened.size(), before + 1);
    EXPECT_EQ(opened.back().rfind("file://", 0), 0u);
    EXPECT_NE(opened.back().find(".eml"), std::string::npos);
    EXPECT_EQ(actions.pictureFileOf({}), "") << "no history: no picture";
    EXPECT_FALSE(actions.twitterConfigured());
    EXPECT_EQ(actions.facebook(), nullptr);
}
