// The friend database (a real SQLite file), the friend service's look-ups and local edits, and its
// synchronisation with the fake web API.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sqlite3.h>
#include <tuple>

#include "engine/services/NgnContact.h"
#include "engine/services/NgnContactEventArgs.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFriendDatabase.h"
#include "engine/services/NgnFriendService.h"
#include "engine/services/NgnGroupTree.h"
#include "engine/services/NgnGroupUser.h"
#include "engine/services/NgnUriUtils.h"
#include "platform/foundation/FileLocations.h"
#include "tests/engine/services/engine_test_util.h"
#include "tests/engine/services/web_test_util.h"
#include "tests/fixtures/local_directory.h"
#include "tests/support/wait_until.h"

using namespace zavrel::engine;

namespace {

std::string dbPath() {
    return zavrel::foundation::documentsDirectory() + "/" +
           NgnFriendDatabase::fileNameForProfile(NgnEngine::getInstance()->profile());
}

// Rows of a query on the friend database file, each row's columns joined by "|".
std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(dbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return out;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const auto* text = sqlite3_column_text(stmt, i);
                row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "");
            }
            out.push_back(row);
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

const char* kContacts = R"({"code":1,
  "group_contacts":[
    {"group":"Team \"A\"","group_id":7,"contacts":[
      {"user_id":42,"accountName":"o'brien","name":"O'Brien","email":"ob@x","avatar":""},
      {"user_id":"0043","accountName":"b","name":"","email":null,"avatar":""}]},
    {"group":"Skipped","group_id":-1,"contacts":[{"user_id":"99","name":"nobody"}]}],
  "contacts":[{"user_id":"50","accountName":"c","name":"Carol","email":"c@x","avatar":""},{"user_id":""}]})";

const char* kTree = R"({"code":1,"group":[
  {"group_id":"10","group_name":"Sales","sub_group":[{"group_id":"11","group_name":"North"}]},
  {"group_id":"20","sub_group":[]}]})";

class FriendSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::remove(dbPath());
        std::filesystem::remove(dbPath() + ".rejected");
        service_ = std::make_unique<NgnFriendService>();
        service_->setXTARNID(setup_.fake().accountId);
    }
    void TearDown() override { service_.reset(); }
    bool sync() {
        return web_test::offMain([&] { return service_->getAllXTARNContactsFromServer(); });
    }
    web_test::FakeOperatorSetup setup_;
    std::unique_ptr<NgnFriendService> service_;
};

} // namespace

TEST(FriendDatabase, FileNamesAndTheTemplate) {
    EXPECT_EQ(NgnFriendDatabase::fileNameForProfile(""), "contact.db");
    EXPECT_EQ(NgnFriendDatabase::fileNameForProfile("work"), "contact3_work.db");
    NgnFriendDatabase database;
    const std::string path = zavrel::foundation::documentsDirectory() + "/contact3_tpl.db";
    std::filesystem::remove(path);
    ASSERT_TRUE(database.databaseCheckAndCopy("tpl"));
    EXPECT_EQ(database.path(), path);
    ASSERT_TRUE(database.databaseOpen());
    EXPECT_TRUE(database.getGroupUsersFromDatabaseByQueryString("SELECT * FROM groupUser").empty());
    database.databaseClose();
    // The check passes again on the file it made.
    EXPECT_TRUE(database.databaseCheckAndCopy("tpl"));
    database.databaseClose();

    // A groupUser with 13 columns is set aside and replaced by a fresh file.
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE groupUser(a,b,c,d,e,f,g,h,i,j,k,l,m); CREATE TABLE dbSettings(version);"
                 "INSERT INTO dbSettings VALUES(2);",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_TRUE(database.databaseCheckAndCopy("tpl"));
    EXPECT_TRUE(std::filesystem::exists(path + ".rejected"));
    ASSERT_TRUE(database.databaseOpen());
    EXPECT_TRUE(database.insertGroupUserDatabaseWithUserId(
        {"1", "n", "", "", "", "", "", "", "", "", "0", "", "", ""}));
    database.databaseClose();
}

// Each property of a company user has its setter; the contact taken from it at creation stays.
TEST(GroupUser, SettersChangeTheirPropertyOnly) {
    auto user = NgnGroupUser::create({.userId = "77", .userName = "Seven", .userEmail = "s@x"});
    using Setter = void (NgnGroupUser::*)(std::string);
    using Getter = std::string (NgnGroupUser::*)() const;
    const std::vector<std::tuple<const char*, Setter, Getter>> properties = {
        {"userId", &NgnGroupUser::setUserId, &NgnGroupUser::userId},
        {"userName", &NgnGroupUser::setUserName, &NgnGroupUser::userName},
        {"userEmail", &NgnGroupUser::setUserEmail, &NgnGroupUser::userEmail},
        {"age", &NgnGroupUser::setAge, &NgnGroupUser::age},
        {"avatar", &NgnGroupUser::setAvatar, &NgnGroupUser::avatar},
        {"city", &NgnGroupUser::setCity, &NgnGroupUser::city},
        {"country", &NgnGroupUser::setCountry, &NgnGroupUser::country},
        {"dob", &NgnGroupUser::setDob, &NgnGroupUser::dob},
        {"email", &NgnGroupUser::setEmail, &NgnGroupUser::email},
        {"name", &NgnGroupUser::setName, &NgnGroupUser::name},
        {"roleId", &NgnGroupUser::setRoleId, &NgnGroupUser::roleId},
        {"state", &NgnGroupUser::setState, &NgnGroupUser::state},
    };
    for (const auto& [property, set, get] : properties) {
        std::vector<std::string> before;
        for (const auto& [name, s, g] : properties)
            before.push_back(((*user).*g)());
        ((*user).*set)(std::string("new ") + property);
        for (size_t i = 0; i < properties.size(); ++i) {
            const auto& [name, s, g] = properties[i];
            const std::string expected = name == property ? std::string("new ") + property : before[i];
            EXPECT_EQ(((*user).*g)(), expected) << "after setting " << property;
        }
    }
    user->setGender(2);
    EXPECT_EQ(user->gender(), 2);
    EXPECT_EQ(user->xtarnId(), NgnContact::covertToXTARNId("77"));
}

TEST_F(FriendSyncTest, PersonalContactsReachMemoryAndTheFileAndSurviveARestart) {
    setup_.fake().setReply(3040, kContacts);
    engine_test::NotificationCounter changed(kNgnContactEventArgs_Name);
    ASSERT_TRUE(sync());
    // Numbers become their digits with a leading 0; the -1 group is skipped; an empty id is skipped.
    EXPECT_TRUE(service_->getContactByPhoneNumber("042"));
    EXPECT_EQ(service_->getContactByPhoneNumber("042")->displayName(), "O'Brien");
    EXPECT_FALSE(service_->getContactByPhoneNumber("099"));
    EXPECT_TRUE(service_->isMyFriendByUri("sip:050@127.0.0.1"));
    EXPECT_EQ(service_->contacts().size(), 3u);
    EXPECT_EQ(service_->groupsIncludeContact("42"), std::vector<std::string>{"Team \"A\""});
    EXPECT_FALSE(service_->getContactByXtarnId("42"));
    EXPECT_TRUE(service_->isMyFriendPersonalByXtarnid("042"));
    EXPECT_FALSE(service_->isMyFriendPersonalByXtarnid("099"));
    EXPECT_FALSE(service_->isMyFriendPersonalByXtarnid(""));
    // Quotes in server names are stored as they are.
    EXPECT_EQ(rows("SELECT user_id, name, group_name, accountName FROM personalContact WHERE user_id <> '' "
                   "ORDER BY user_id"),
              (std::vector<std::string>{"0043|0043|Team \"A\"|b", "042|O'Brien|Team \"A\"|o'brien",
                                        "050|Carol||c"}));
    EXPECT_EQ(rows("SELECT group_name FROM personalContact WHERE user_id = '' ORDER BY group_name"),
              (std::vector<std::string>{"", "Team \"A\""}));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return changed.count() == 1; }));

    // The same reply again writes no contact row; a friend deleted on the server goes.
    setup_.fake().setReply(
        3040,
        R"({"code":1,"group_contacts":[],"contacts":[{"user_id":"50","accountName":"c","name":"Caroline","email":"c@x"}]})");
    ASSERT_TRUE(sync());
    EXPECT_EQ(rows("SELECT user_id, name FROM personalContact WHERE user_id <> ''"),
              std::vector<std::string>{"050|Caroline"});

    // A new service object (the application's next start) loads the list from the file.
    service_ = std::make_unique<NgnFriendService>();
    service_->setXTARNID(setup_.fake().accountId);
    ASSERT_TRUE(service_->getContactByPhoneNumber("050"));
    EXPECT_EQ(service_->getContactByPhoneNumber("050")->displayName(), "Caroline");
    EXPECT_EQ(service_->groups().size(), 2u); // "" and the marker row of Team "A"
}

// The file's change counter (header bytes 24-27): one more for every write transaction.
uint32_t changeCounter() {
    std::ifstream in(dbPath(), std::ios::binary);
    unsigned char header[28] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    return uint32_t(header[24]) << 24 | uint32_t(header[25]) << 16 | uint32_t(header[26]) << 8 | header[27];
}

// A refresh replaces the directory in one change of the file: killed at any point, the file holds the
// directory before or after it, never a part of each.
TEST_F(FriendSyncTest, ARefreshIsOneChangeOfTheFile) {
    setup_.fake().setReply(3040, kContacts);
    ASSERT_TRUE(sync());
    const uint32_t before = changeCounter();
    // Deletions, insertions and updates together.
    setup_.fake().setReply(3040, R"({"code":1,"group_contacts":[{"group":"B","group_id":8,"contacts":[
          {"user_id":"61","accountName":"d","name":"Dan","email":"","avatar":""},
          {"user_id":"62","accountName":"e","name":"Eve","email":"","avatar":""}]}],
          "contacts":[{"user_id":"50","accountName":"c","name":"Caroline","email":"c@x","avatar":""}]})");
    ASSERT_TRUE(sync());
    EXPECT_EQ(rows("SELECT user_id, name FROM personalContact WHERE user_id <> '' ORDER BY user_id"),
              (std::vector<std::string>{"050|Caroline", "061|Dan", "062|Eve"}));
    EXPECT_EQ(changeCounter(), before + 1);

    setup_.fake().setReply(3100, kTree);
    const uint32_t beforeTree = changeCounter();
    ASSERT_TRUE(web_test::offMain([&] { return service_->getGroupTreeFromServer(); }));
    EXPECT_EQ(rows("SELECT group_id FROM groupTree ORDER BY group_id"),
              (std::vector<std::string>{"10", "11", "20"}));
    EXPECT_EQ(changeCounter(), beforeTree + 1);
}

TEST_F(FriendSyncTest, AFailedSynchronisationKeepsTheList) {
    setup_.fake().setReply(3040, kContacts);
    ASSERT_TRUE(sync());
    zavrel::test::processEventsFor(50); // the "changed" of that synchronisation
    engine_test::NotificationCounter changed(kNgnContactEventArgs_Name);
    setup_.fake().setHttpFailure(503);
    EXPECT_FALSE(sync());
    setup_.fake().setHttpFailure(0);
    setup_.fake().setReply(3040, R"({"code":0,"err":12})");
    EXPECT_FALSE(sync());
    EXPECT_EQ(service_->contacts().size(), 3u);

    // The database cannot be opened: the list in memory stays, nothing says "changed", nobody is a friend.
    std::filesystem::remove(dbPath());
    std::filesystem::create_directory(dbPath());
    setup_.fake().setReply(3040, R"({"code":1,"contacts":[]})");
    EXPECT_FALSE(sync());
    EXPECT_EQ(service_->contacts().size(), 3u);
    EXPECT_FALSE(service_->isMyFriendPersonalByXtarnid("042"));
    service_->DeleteContact("042");
    EXPECT_FALSE(service_->getContactByPhoneNumber("042"));
    zavrel::test::processEventsFor(100);
    EXPECT_EQ(changed.count(), 0);
    std::filesystem::remove(dbPath());

    // Without a service id nothing is asked.
    NgnFriendService anonymous;
    const size_t asked = setup_.fake().rawBodies(3040).size();
    EXPECT_FALSE(anonymous.getAllXTARNContactsFromServer());
    EXPECT_FALSE(anonymous.getGroupTreeFromServer());
    EXPECT_FALSE(anonymous.getGroupUsersFromServerByGroupId("10"));
    EXPECT_EQ(setup_.fake().rawBodies(3040).size(), asked);
}

// The company as the local operator fake serves it is read whole: every level under its parent and
// each group's people.
TEST_F(FriendSyncTest, TheLocalOperatorsCompanyIsReadWhole) {
    zavrel::test::OperatorDirectory directory(setup_.fake(), zavrel::test::localDirectoryUsers());
    directory.setCompany(zavrel::test::localCompany());
    web_test::offMain([&] {
        service_->getCUGUserGroupTree();
        return true;
    });
    auto names = [&](const std::string& parent) {
        std::vector<std::string> out;
        for (const auto& g : service_->loadGroupTreesFromDatabaseByParentGroupTreeId(parent))
            out.push_back(g->groupName());
        return out;
    };
    EXPECT_EQ(names("Root"), (std::vector<std::string>{"Branch", "Head Office"})); // by name
    EXPECT_EQ(names("10"), (std::vector<std::string>{"Engineering", "Sales"}));
    EXPECT_EQ(names("12"), std::vector<std::string>{"Video"});
    EXPECT_TRUE(names("121").empty());
    std::vector<std::string> video;
    for (const auto& u : service_->loadGroupUsersFromDatabaseByGroupId("121"))
        video.push_back(u->userName());
    std::sort(video.begin(), video.end());
    EXPECT_EQ(video, (std::vector<std::string>{"Heidi Horák", "Ivan Ivanov"}));
    EXPECT_EQ(service_->getGroupUsersCountFromDatabaseByGroupId("11"), 3);
    setup_.fake().server().stop(); // before the directory it answers from
}

// A company tree with cycles (a group its own sub-group, two groups each the other's): the sync ends,
// the good part is stored and no cycle is; a cycle stored by an older build is never read back.
TEST_F(FriendSyncTest, CyclesInTheCompanyTreeAreLeftOut) {
    setup_.fake().setReply(3100, R"({"code":1,"group":[
      {"group_id":"g1","group_name":"x","sub_group":[{"group_id":"g1","group_name":"self-loop","sub_group":[]}]},
      {"group_id":"g2","group_name":"y","sub_group":[{"group_id":"g3","group_name":"z","sub_group":[
        {"group_id":"g2","group_name":"back","sub_group":[]},{"group_id":"g4","group_name":"w"}]}]}]})");
    setup_.fake().setReply(3105, R"({"code":1,"group_users":[]})");
    web_test::offMain([&] {
        service_->getCUGUserGroupTree();
        return true;
    });
    EXPECT_EQ(rows("SELECT group_id, group_name, parent_id FROM groupTree ORDER BY group_id"),
              (std::vector<std::string>{"g1|x|Root", "g2|y|Root", "g3|z|g2", "g4|w|g3"}));

    // As an older build stored the same reply; a new start reads it.
    service_.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT INTO groupTree (group_id, group_name, parent_id) VALUES "
                           "('g1','self-loop','g1'), ('g2','back','g3'), ('g5','orphan','g9')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    service_ = std::make_unique<NgnFriendService>();
    service_->setXTARNID(setup_.fake().accountId);
    auto ids = [](const NgnFriendService::TreeList& trees) {
        std::vector<std::string> out;
        for (const auto& t : trees)
            out.push_back(t->groupId() + "<" + t->parentGroupId());
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(ids(service_->loadAllGroupTreeFromDatabase()),
              (std::vector<std::string>{"g1<Root", "g2<Root", "g3<g2", "g4<g3"}));
    EXPECT_TRUE(service_->loadGroupTreesFromDatabaseByParentGroupTreeId("g1").empty());
    EXPECT_EQ(ids(service_->loadGroupTreesFromDatabaseByParentGroupTreeId("g3")),
              std::vector<std::string>{"g4<g3"});
}

// The operator keeps a change of the user's display name: the next sign-in reads it back from the
// user's information, and not the name the directory had before.
TEST_F(FriendSyncTest, TheNextSignInReadsTheDisplayNameTheUserChanged) {
    zavrel::test::OperatorDirectory directory(setup_.fake(), zavrel::test::localDirectoryUsers());
    auto engine = NgnEngine::getInstance();
    auto config = engine->getConfigurationService();
    // A sign-in as the account again, with the reading of its information that follows it.
    auto signInAgain = [&] {
        engine->setXtarnID("");
        engine->setXtarnID(setup_.fake().accountId);
        web_test::offMain([&] {
            engine->downloadMyInformation();
            return true;
        });
        EXPECT_TRUE(engine->myInfoDownloaded());
    };
    ASSERT_NO_FATAL_FAILURE(signInAgain());
    EXPECT_EQ(config->getStringWithKey("IDENTITY_DISPLAY_NAME"), "Alice Adams");
    ASSERT_TRUE(web_test::offMain([&] { return engine->changeMyDisplayName("Ali Čapek"); }));
    ASSERT_NO_FATAL_FAILURE(signInAgain());
    EXPECT_EQ(config->getStringWithKey("IDENTITY_DISPLAY_NAME"), "Ali Čapek");
    EXPECT_EQ(engine->myContact()->displayName(), "Ali Čapek");
    setup_.fake().server().stop(); // before the directory it answers from
}

TEST_F(FriendSyncTest, CompanyTreeAndUsers) {
    setup_.fake().setReply(3100, kTree);
    setup_.fake().setReplyHandler(3105, [](const zavrel::test::Form& form) -> std::string {
        if (form.at("group_id") == "10")
            return R"({"code":1,"group_users":[{"user_id":1234,"user_name":"Zed","gender":"2","age":30,"state":null},
                                               {"user_id":"77","user_name":"","gender":1}]})";
        return R"({"code":1,"group_users":[]})";
    });
    engine_test::NotificationCounter events(kNgnContactEventArgs_Name);
    web_test::offMain([&] {
        service_->getCUGUserGroupTree();
        return true;
    });
    EXPECT_EQ(rows("SELECT group_id, group_name, parent_id FROM groupTree"),
              (std::vector<std::string>{"10|Sales|Root", "11|North|10", "20||Root"}));
    const auto top = service_->loadGroupTreesFromDatabaseByParentGroupTreeId("Root");
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0]->groupName(), ""); // ordered by name
    auto users = service_->loadGroupUsersFromDatabaseByGroupId("10");
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[1]->userId(), "1234");
    EXPECT_EQ(users[1]->xtarnId(), "01234");
    EXPECT_EQ(users[1]->gender(), 2);
    EXPECT_EQ(users[1]->age(), "30");
    EXPECT_EQ(users[0]->displayName(), "077");
    EXPECT_EQ(service_->getGroupUsersCountFromDatabaseByGroupId("10"), 2);
    EXPECT_EQ(service_->getGroupUsersCountFromDatabaseByGroupId("11"), 0);
    EXPECT_EQ(service_->loadGroupUsersByName("zE").size(), 1u);
    EXPECT_EQ(service_->loadGroupUsersByName("0123").size(), 1u);
    // The query readers bind their values: quotes in a value are data, not statement text.
    EXPECT_EQ(
        service_->getGroupTreesFromDatabaseByQueryString("SELECT * FROM groupTree WHERE group_id = ?", {"11"})
            .at(0)
            ->groupName(),
        "North");
    EXPECT_TRUE(service_
                    ->getGroupUsersFromDatabaseByQueryString("SELECT * FROM groupUser WHERE user_name = ?",
                                                             {"Zed\" OR \"1\"=\"1"})
                    .empty());
    EXPECT_TRUE(service_->getGroupTreesFromDatabaseByQueryString("not a statement").empty());
    EXPECT_TRUE(service_->getContactByPhoneNumber("01234"));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return events.count() >= 1; }));
    EXPECT_EQ(events.received().back().objectAs<NgnContactEventArgs>()->eventType(), CONTACT_LIST_LOADED);

    // A user leaving the group loses only the membership; the engine forwards its look-ups.
    setup_.fake().setReply(3105,
                           R"({"code":1,"group_users":[{"user_id":"77","user_name":"Seven","gender":1}]})");
    EXPECT_TRUE(web_test::offMain([&] { return service_->getGroupUsersFromServerByGroupId("10"); }));
    EXPECT_EQ(rows("SELECT user_id FROM groupRelationship WHERE group_id = '10'"),
              std::vector<std::string>{"77"});
    EXPECT_EQ(rows("SELECT user_name FROM groupUser WHERE user_id = '77'"),
              std::vector<std::string>{"Seven"});
    EXPECT_EQ(rows("SELECT COUNT(*) FROM groupUser"), std::vector<std::string>{"2"});
}

TEST_F(FriendSyncTest, LocalEdits) {
    setup_.fake().setReply(3040, kContacts);
    ASSERT_TRUE(sync());
    // Adding a friend who is already there moves it.
    service_->AddContact({.xtarnId = "42", .accountName = "o'brien", .name = "O'Brien", .group = "Family"});
    EXPECT_EQ(service_->groupsIncludeContact("042"), std::vector<std::string>{"Family"});
    EXPECT_EQ(rows("SELECT group_name FROM personalContact WHERE user_id = '042'"),
              std::vector<std::string>{"Family"});
    service_->AddContact(
        {.xtarnId = "61", .accountName = "d", .name = "Dan \"D\"", .email = "d@x", .group = "Family"});
    EXPECT_EQ(rows("SELECT name FROM personalContact WHERE user_id = '061'"),
              std::vector<std::string>{"Dan \"D\""});
    // Details land in their own columns; an unknown contact is not written.
    service_->UpdateContact({.xtarnId = "61",
                             .name = "Dan",
                             .email = "dan@x",
                             .avatar = "a.png",
                             .age = "40",
                             .gender = "1",
                             .country = "CZ",
                             .state = "S",
                             .city = "Brno",
                             .group = "Family"});
    EXPECT_EQ(
        rows(
            "SELECT name || '|' || email || '|' || avatar || '|' || age || '|' || gender || '|' || country "
            "|| '|' || state || '|' || city || '|' || group_name FROM personalContact WHERE user_id = '061'"),
        std::vector<std::string>{"Dan|dan@x|a.png|40|1|CZ|S|Brno|Family"});
    service_->UpdateContact({.xtarnId = "999", .name = "Nobody"});
    EXPECT_TRUE(rows("SELECT name FROM personalContact WHERE user_id = '0999'").empty());
    // Nothing to move (not in that group, or no such contact): no target group appears.
    for (const auto& [id, from] :
         {std::pair<std::string, std::string>{"061", "Nowhere"}, {"999", "Family"}}) {
        service_->MoveContact(id, from, std::string("Ghost"));
        const auto names = service_->groups();
        EXPECT_EQ(std::count(names.begin(), names.end(), "Ghost"), 0) << id << " from " << from;
        EXPECT_FALSE(service_->sortedContactsByGroup(false).count("Ghost"));
    }
    // No target: the group with the empty name.
    service_->MoveContact("061", "Family", std::nullopt);
    EXPECT_EQ(service_->groupsIncludeContact("061"), std::vector<std::string>{""});
    // Renaming onto an existing group merges the lists.
    service_->ChangeGroupName("Family", "");
    const auto groups = service_->groups();
    EXPECT_EQ(std::count(groups.begin(), groups.end(), "Family"), 0);
    EXPECT_EQ(service_->contactsInGroup("")->size(), 3u);
    EXPECT_FALSE(service_->DeleteGroup(""));
    EXPECT_TRUE(service_->DeleteGroup("Team \"A\"") == false); // 0043 is still in it
    service_->DeleteContacts({"0043"});
    EXPECT_TRUE(service_->DeleteGroup("Team \"A\""));
    EXPECT_TRUE(rows("SELECT * FROM personalContact WHERE group_name = 'Team \"A\"'").empty());
    EXPECT_FALSE(service_->sortedContactsByGroup(false).count("Team \"A\""));
}

// A colleague the company's groups already list is no friend yet: adding one stores a friend, as for
// anybody else, instead of a move out of a personal group the colleague is not in.
TEST_F(FriendSyncTest, AColleagueAddedAsAFriendBecomesOne) {
    setup_.fake().setReply(3040, kContacts);
    ASSERT_TRUE(sync());
    setup_.fake().setReply(3105, R"({"code":1,"group_users":[{"user_id":"88","user_name":"Eve"}]})");
    ASSERT_TRUE(web_test::offMain([&] { return service_->getGroupUsersFromServerByGroupId("10"); }));
    ASSERT_TRUE(service_->getContactByPhoneNumber("088"));
    ASSERT_FALSE(service_->isMyFriendPersonalByXtarnid("088"));

    service_->AddContact({.xtarnId = "88", .accountName = "eve", .name = "Eve", .email = "e@x", .group = ""});
    EXPECT_EQ(service_->groupsIncludeContact("088"), std::vector<std::string>{""});
    EXPECT_TRUE(service_->isMyFriendPersonalByXtarnid("088"));
    EXPECT_EQ(rows("SELECT name || '|' || group_name FROM personalContact WHERE user_id = '088'"),
              std::vector<std::string>{"Eve|"});
}

TEST_F(FriendSyncTest, AfterRegistrationEverythingArrivesOnTheLoaderQueue) {
    setup_.fake().setReply(3040, kContacts);
    setup_.fake().setReply(3100, kTree);
    setup_.fake().setReply(3105, R"({"code":1,"group_users":[{"user_id":"88","user_name":"Eve"}]})");
    zavrel::test::processEventsFor(50); // events of earlier tests
    engine_test::NotificationCounter events(kNgnContactEventArgs_Name);
    // The engine's own friend service, so that the engine's look-ups see what it learns.
    auto friends = NgnEngine::getInstance()->getFriendService();
    friends->serverRegistered();
    ASSERT_TRUE(friends->waitForLoader(20));
    EXPECT_TRUE(friends->getContactByPhoneNumber("042"));
    EXPECT_TRUE(friends->getContactByPhoneNumber("088"));
    EXPECT_EQ(setup_.fake().rawBodies(3105).size(), 3u); // one request per stored group
    // Type 3 first (registered), then 0 (personal contacts), then 3 (company users).
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return events.count() >= 3; }));
    std::vector<int> types;
    for (const auto& n : events.received())
        types.push_back(n.objectAs<NgnContactEventArgs>()->eventType());
    EXPECT_EQ(types, (std::vector<int>{CONTACT_LIST_LOADED, CONTACT_FRIENDS_CHANGED, CONTACT_LIST_LOADED}));

    // The engine's look-ups go through the friend service.
    EXPECT_EQ(NgnUriUtils::getDisplayName(std::string("sip:042@127.0.0.1")),
              std::optional<std::string>("O'Brien"));
    EXPECT_EQ(NgnEngine::getInstance()->getGroupUsersByGroupId("11").size(), 1u);
    EXPECT_EQ(NgnEngine::getInstance()->getAllGroupTree().size(), 3u);
    EXPECT_EQ(NgnEngine::getInstance()->getGroupUsersCountFromDatabaseByGroupId("10"), 1);
    const auto byKey = NgnEngine::getInstance()->getAllContactsByGroup();
    ASSERT_TRUE(byKey.count("O"));
    EXPECT_EQ(byKey.at("O").front()->displayName(), "O'Brien");
    EXPECT_TRUE(NgnEngine::getInstance()->checkContactByPhoneNumber("050"));
}
