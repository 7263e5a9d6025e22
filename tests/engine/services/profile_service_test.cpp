// The profile list in its own preference domain, reloaded from its file.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/services/NgnProfileService.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/test_home.h"

using namespace zavrel::engine;
using zavrel::foundation::UserDefaults;
using zavrel::foundation::Value;

namespace {

// Every test gets its own temporary plist, so no list carries over from one test to the next.
// Assertions made after reload() see what reached the file, since neither the old domain object
// nor the old service is asked again.
class ProfileServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = zavrel::test::makeTempDir("profiles") + "/profiles.plist";
        reload();
    }
    // A new service over a new domain object read from the file, as after a restart.
    void reload() {
        domain_ = std::make_shared<UserDefaults>(kNgnProfilesDomain, path_);
        // The assignment drops the previous service without calling its stop(), so the tests don't
        // lean on stop() to write the list.
        service_ = std::make_unique<NgnProfileService>(domain_);
        service_->start();
    }
    using List = std::vector<std::string>;
    std::string path_;
    std::shared_ptr<UserDefaults> domain_;
    std::unique_ptr<NgnProfileService> service_;
};

TEST_F(ProfileServiceTest, AddMovesToTheFrontAndPersists) {
    service_->addProfile("c");
    service_->addProfile("b");
    service_->addProfile("a");
    // Unlike addProfile, verifyProfile puts an unknown name at the end: the three adds give a, b,
    // c, and d follows them.
    service_->verifyProfile("d");
    EXPECT_EQ(service_->getProfiles(), (List{"a", "b", "c", "d"}));
    service_->addProfile("d"); // from the last position
    EXPECT_EQ(service_->getProfiles(), (List{"d", "a", "b", "c"}));
    service_->addProfile("b"); // from position 3
    EXPECT_EQ(service_->getProfiles(), (List{"b", "d", "a", "c"}));
    reload();
    EXPECT_EQ(service_->getProfiles(), (List{"b", "d", "a", "c"}));
    EXPECT_EQ(domain_->integerForKey("count"), 4);
    // Keys are numbered from 1, so Profile_1 holds the front of the list.
    EXPECT_EQ(domain_->stringForKey("Profile_1"), "b");
}

TEST_F(ProfileServiceTest, RemoveKeepsStaleEntriesUnread) {
    for (const char* name : {"c", "b", "a"})
        service_->addProfile(name);
    // The list a, b, c shrinks to a, c: Profile_1 and Profile_2 are rewritten and count drops to
    // 2, while Profile_3 keeps its old value.
    service_->removeProfile("b");
    reload();
    EXPECT_EQ(service_->getProfiles(), (List{"a", "c"}));
    EXPECT_EQ(domain_->integerForKey("count"), 2);
    EXPECT_EQ(domain_->stringForKey("Profile_3"), "c"); // left from the longer list, never read
}

TEST_F(ProfileServiceTest, UnchangedListsAreNotSaved) {
    service_->addProfile("a");
    // With the file gone, its existence shows whether a later call saved, because a save creates
    // it again.
    std::filesystem::remove(path_);
    service_->verifyProfile("a");  // known: neither moved nor saved
    service_->removeProfile("zz"); // unknown: nothing saved
    EXPECT_FALSE(std::filesystem::exists(path_));
    service_->verifyProfile("b");
    EXPECT_TRUE(std::filesystem::exists(path_));
    EXPECT_EQ(service_->getProfiles(), (List{"a", "b"}));
}

// The count key bounds the reading, and an entry that is missing or not a string is skipped
// without ending it: count 3 with the number 7 in Profile_2 still gives a and c. A count that is
// text or absent gives an empty list, even when Profile_1 is there.
TEST_F(ProfileServiceTest, ADamagedDomainGivesAShorterList) {
    struct Case {
        const char* what;
        zavrel::foundation::Dictionary domain;
        List expected;
    } cases[] = {
        {"count not a number", {{"count", Value("3")}, {"Profile_1", Value("a")}}, {}},
        {"non-string entry",
         {{"count", Value(3)}, {"Profile_1", Value("a")}, {"Profile_2", Value(7)}, {"Profile_3", Value("c")}},
         {"a", "c"}},
        {"missing entry", {{"count", Value(2)}, {"Profile_2", Value("b")}}, {"b"}},
        {"no count", {{"Profile_1", Value("a")}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(zavrel::foundation::writePropertyListFile(path_, Value(c.domain)));
        reload();
        EXPECT_EQ(service_->getProfiles(), c.expected);
    }
}

} // namespace
