// The contacts screens over the running engine: the friend service's groups reach the buddy list.
#include <QApplication>
#include <gtest/gtest.h>

#include "engine/services/NgnContact.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFriendService.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/contacts/BuddyListContact.h"
#include "screens/contacts/EngineContactsHost.h"
#include "tests/engine/services/web_test_util.h"

namespace zavrel::contacts {
namespace {

using engine::NgnEngine;

void startEngineOnce() {
    static const bool started = [] {
        setenv("ZAVREL_KEYCHAIN", "file", 1);
        NgnEngine::initialize();
        return NgnEngine::getInstance()->start();
    }();
    ASSERT_TRUE(started);
}

class EngineContactsHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        startEngineOnce();
        ui::setTestMode(true);
        web = std::make_unique<web_test::FakeOperatorSetup>(); // own id 01001
        friends = NgnEngine::getInstance()->getFriendService();
        friends->AddContact({"01002", "bob", "Bob Brown", "bob@example.com", "", "Work"});
        friends->AddContact({"01001", "me", "Me", "", "", ""});
    }
    void TearDown() override {
        friends->DeleteContact("01002");
        friends->DeleteContact("01001");
        web.reset();
        QApplication::processEvents();
    }
    std::unique_ptr<web_test::FakeOperatorSetup> web;
    std::shared_ptr<engine::NgnFriendService> friends;
};

TEST_F(EngineContactsHostTest, CopiesTheFriendServicesGroups) {
    EngineContactsHost host;
    EXPECT_EQ(host.ownId(), "01001");
    const auto groups = host.privateGroups();
    ASSERT_TRUE(groups.count("Work"));
    ASSERT_EQ(groups.at("Work").size(), 1u);
    const auto& bob = groups.at("Work")[0];
    EXPECT_EQ(bob.xtarnId, "01002");
    EXPECT_EQ(bob.displayName, "Bob Brown");
    EXPECT_EQ(bob.accountName, "bob");
    EXPECT_TRUE(bob.isXTARNContact);
    ASSERT_NE(bob.source, nullptr);
    EXPECT_TRUE(host.isPersonalFriend("01002"));
    EXPECT_FALSE(host.isPersonalFriend("01009"));
    const auto names = host.groupNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "Work"), names.end());
    // Details of a contact without a details screen set: not opened, no crash.
    EXPECT_FALSE(host.openContactDetails(bob));
}

TEST_F(EngineContactsHostTest, TheBuddyListShowsTheFriendAndNotTheOwnAccount) {
    auto host = std::make_shared<EngineContactsHost>();
    std::vector<std::string> shown;
    host->showContactDetails = [&](const std::shared_ptr<engine::NgnContact>& c) {
        shown.push_back(c->xtarnId());
        return true;
    };
    auto list = std::make_shared<BuddyListContact>(host);
    auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    window->setRootViewController(std::make_shared<ui::NavigationController>(list));
    window->makeKeyAndVisible();
    ui::testing::ensureShown(*window);
    QApplication::processEvents();
    const TreeViewItem* work = nullptr;
    for (const auto& item : list->privateData())
        if (item.groupName == "Work") work = &item;
    ASSERT_NE(work, nullptr);
    ASSERT_EQ(work->subTreeViewItemArray.size(), 1u);
    EXPECT_EQ(work->subTreeViewItemArray[0].person.xtarnId, "01002");
    for (const auto& item : list->privateData())
        for (const auto& child : item.subTreeViewItemArray)
            EXPECT_NE(child.person.xtarnId, "01001");
    list->OpenDetailContact(work->subTreeViewItemArray[0].person);
    EXPECT_EQ(shown, std::vector<std::string>{"01002"});
    window->setRootViewController(nullptr);
}

} // namespace
} // namespace zavrel::contacts
