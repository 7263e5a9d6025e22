// The add-contact routine against the operator's web API fake and the engine's friend service.
#include <gtest/gtest.h>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFriendService.h"
#include "platform/ui/Ui.h"
#include "screens/contacts/AddContactRoutine.h"
#include "tests/engine/services/web_test_util.h"

namespace zavrel::contacts {
namespace {

using engine::NgnEngine;

// The static is initialized by the first call, and later calls only check the stored result. A
// failed start is thus not tried again, and each test whose SetUp comes here reports it. The
// variable is set before initialize() so that the engine finds it in its environment from the
// start.
void startEngineOnce() {
    static const bool started = [] {
        setenv("ZAVREL_KEYCHAIN", "file", 1);
        NgnEngine::initialize();
        return NgnEngine::getInstance()->start();
    }();
    ASSERT_TRUE(started);
}

// The web fake, the services and the list of requests are new for each test, while the engine and
// its friend service live on through the whole process. What a test leaves in the friend service
// has to be taken out by hand.
class AddContactRoutineTest : public ::testing::Test {
protected:
    void SetUp() override {
        startEngineOnce();
        web = std::make_unique<web_test::FakeOperatorSetup>();
        // The callback given to the services only notes the id, so a test can check for whom a
        // friend request was due.
        services = engineAddContactServices([this](const std::string& id) { requests.push_back(id); });
    }
    void TearDown() override {
        // Without this, 01002 would still be a friend in the next test, and its add would end as
        // AlreadyFriend before anything is sent.
        if (auto friends = NgnEngine::getInstance()->getFriendService()) friends->DeleteContact("01002");
        web.reset();
    }
    AddContactOutcome add(AddContactRequest request) {
        // The request is captured by reference. That holds because the call returns the routine's
        // outcome, so the routine is done before the parameter goes away.
        return web_test::offMain([&] { return runAddContact(*services, request); });
    }

    std::unique_ptr<web_test::FakeOperatorSetup> web;
    std::unique_ptr<AddContactServices> services;
    std::vector<std::string> requests;
};

TEST_F(AddContactRoutineTest, AddsToANewGroupStoresTheFriendAndSendsTheRequest) {
    web->fake().setReply(3050, R"({"code":1,"contacts":[{"user_id":"01002","name":"Bob Brown",
        "email":"bob@example.com","avatar":"","accountName":"bob"}]})");
    const auto outcome = add({"01002", "Work", true});
    EXPECT_EQ(outcome.kind, AddContactOutcome::Kind::Added);
    // The friends stored are those listed in the server's reply, one here.
    EXPECT_EQ(outcome.friendsStored, 1u);
    const auto forms = web->fake().forms(3050);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].at("contact"), "01002");
    EXPECT_EQ(forms[0].at("group"), "Work");
    EXPECT_EQ(requests, std::vector<std::string>{"01002"});
    auto friends = NgnEngine::getInstance()->getFriendService();
    EXPECT_TRUE(friends->isMyPrivateFriendByUri("01002"));
    const auto groups = friends->contactsByGroup();
    EXPECT_TRUE(groups.count("Work"));

    // Now a friend: the copies that check send nothing more.
    const auto again = add({"01002", "Work", true});
    EXPECT_EQ(again.kind, AddContactOutcome::Kind::AlreadyFriend);
    EXPECT_EQ(again.alertMessage, ui::localized("Contact is exist!"));
    // The fake keeps the forms it has received, so the single one is that of the first add. A
    // count of 2 would mean that the routine asked the server before it looked at the friend list.
    EXPECT_EQ(web->fake().forms(3050).size(), 1u);
    EXPECT_EQ(requests.size(), 1u);
}

// The name shown for the default group is a localized text, which must not reach the server as the
// name of a group.
TEST_F(AddContactRoutineTest, MyContactsIsTheEmptyGroupOnTheWire) {
    web->fake().setReply(3050, R"({"code":1,"contacts":[{"user_id":"01002","name":"Bob"}]})");
    ASSERT_EQ(add({"01002", ui::localized("My Contacts"), false}).kind, AddContactOutcome::Kind::Added);
    const auto forms = web->fake().forms(3050);
    ASSERT_EQ(forms.size(), 1u);
    // The field may be left out or be empty. The count is looked at first because at() throws for
    // a missing key.
    EXPECT_TRUE(forms[0].count("group") == 0 || forms[0].at("group").empty());
}

// A refusal comes as a normal reply with code 0, whose "info" becomes the reason in the alert. An
// HTTP error brings no such text, so the message ends after the blank line.
TEST_F(AddContactRoutineTest, AFailureSaysWhyAndStoresNothing) {
    struct Case {
        const char* name;
        std::function<void(test::FakeOperator&)> set;
        std::string reason;
    };
    const Case cases[] = {
        {"refused",
         [](test::FakeOperator& f) { f.setReply(3050, R"({"code":0,"err":7,"info":"Group full"})"); },
         "Group full"},
        {"http_error", [](test::FakeOperator& f) { f.setHttpFailure(500); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(web->fake());
        const auto outcome = add({"01002", "Work", false});
        EXPECT_EQ(outcome.kind, AddContactOutcome::Kind::Failed);
        EXPECT_EQ(outcome.alertTitle, "Add Contact");
        EXPECT_EQ(outcome.alertMessage, ui::localized("Failed to add contact!") + "\r\n\r\n" + c.reason);
        // The list is not cleared between the cases, so this also covers the ones before.
        EXPECT_TRUE(requests.empty());
        EXPECT_FALSE(NgnEngine::getInstance()->getFriendService()->isMyPrivateFriendByUri("01002"));
    }
}

} // namespace
} // namespace zavrel::contacts
