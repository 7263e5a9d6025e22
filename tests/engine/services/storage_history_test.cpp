// Storage service (database file, check, upgrade, rejection), favourites and the history service over
// real SQLite files in the test home.
#include <QCoreApplication>
#include <csignal>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "engine/services/NgnFavorite.h"
#include "engine/services/NgnFavoriteEventArgs.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryEventArgs.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnStorageService.h"
#include "engine/services/NgnWalCheckpointer.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/FileTrouble.h"
#include "platform/foundation/RunLoop.h"
#include "tests/engine/services/engine_test_util.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

// POSIX leaves it to the program to declare environ; runChild copies its entries for the child
// process.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace zavrel::engine;

std::string docs() {
    return zavrel::foundation::documentsDirectory();
}

std::vector<uint8_t> bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Runs statements on a file of our own, outside the service.
void sqlOnFile(const std::string& path, const std::string& sql) {
    // sqlite3_open creates a missing file, so the statements can build a database from nothing. A
    // failed ASSERT returns from this helper, while the test that called it goes on.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

std::vector<std::string> filesIn(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A real history with a few hundred rows, written by the service itself and closed.
void writeHistory(const std::string& profile) {
    // Starting the profile creates its file, and 300 events with 200 padding characters each make
    // over 60,000 bytes of party names alone. stop() closes the connection, after which callers
    // may read or cut the file as a whole.
    auto storage = std::make_shared<NgnStorageService>();
    storage->setProfile(profile);
    NgnHistoryService history(storage);
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(history.addEvent(NgnHistoryEvent::createAudioVideoEventWithRemoteParty(
            "bob-" + std::to_string(i) + std::string(200, 'x'), false)));
    storage->stop();
}

// The troubles the storage reports while the object lives.
struct ReportedTroubles {
    ReportedTroubles() {
        // The teller holds this pointer, so the object must stay where it is, and the destructor
        // has to take the teller away before the list is gone.
        zavrel::foundation::setFileTroubleTeller(
            [this](const zavrel::foundation::FileTrouble& t) { troubles.push_back(t); });
    }
    ~ReportedTroubles() { zavrel::foundation::setFileTroubleTeller(nullptr); }
    // Those of that file (others may have waited from earlier tests).
    std::vector<zavrel::foundation::FileTrouble> of(const std::string& file) const {
        std::vector<zavrel::foundation::FileTrouble> out;
        for (const auto& t : troubles)
            if (t.file == file) out.push_back(t);
        return out;
    }
    std::vector<zavrel::foundation::FileTrouble> troubles;
};

// Each test works on its own profile's file, so files of other tests never interfere.
class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The name comes without its suite, so two tests of the same name in StorageTest and
        // HistoryTest would share a file. The test Favourites works on NgnDataBase_Favourites.db.
        profile = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        path = docs() + "/" + NgnStorageService::databaseFileName(profile);
    }
    void TearDown() override {
        if (storage) storage->stop();
    }
    std::shared_ptr<NgnStorageService> startStorage() {
        storage = std::make_shared<NgnStorageService>();
        storage->setProfile(profile); // stops, then starts on the profile's file
        return storage;
    }
    std::string profile, path;
    std::shared_ptr<NgnStorageService> storage;
    engine_test::LogLines log;
};

TEST_F(StorageTest, FileNamesFollowTheProfile) {
    EXPECT_EQ(NgnStorageService::databaseFileName(""), "NgnDataBase.db");
    EXPECT_EQ(NgnStorageService::databaseFileName("A"), "NgnDataBase_A.db");
    startStorage();
    ASSERT_NE(storage->database(), nullptr);
    EXPECT_EQ(NgnStorageService::databasePath(), path);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(log.contains("NgnStorageService///: creating (copy) new database from:"));
    // The same profile again does not restart the service.
    log.clear();
    storage->setProfile(profile);
    EXPECT_FALSE(log.contains("Stop()"));
    // Another profile restarts it once, on that profile's file.
    storage->setProfile(profile + "_other");
    int stops = 0;
    for (const auto& line : log.lines())
        stops += line.find("NgnStorageService///: Stop()") != std::string::npos;
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(NgnStorageService::databasePath(), docs() + "/NgnDataBase_" + profile + "_other.db");
    ASSERT_NE(storage->database(), nullptr);
}

TEST_F(StorageTest, ExecSqlReportsOnlyCompletedStatements) {
    startStorage();
    EXPECT_TRUE(storage->execSQL("delete from hist_event"));
    EXPECT_TRUE(storage->execSQL("insert into favorites(number,mediaType) values(?,?)",
                                 {std::string("1"), int64_t(1)}));
    // The row inserted just above is what makes this select return something, so the two must keep
    // their order.
    EXPECT_FALSE(storage->execSQL("select * from favorites")); // gives a row
    EXPECT_FALSE(storage->execSQL("this is not sql"));
    EXPECT_TRUE(log.contains("NgnStorageService///: error: "));
}

struct RejectCase {
    // Becomes part of the profile and of file names, so it must be unique in the table and fit for
    // a file name.
    const char* name;
    // Makes the file at the path before the service starts.
    void (*prepare)(const std::string& path);
    const char* reason;
};

// The first two files can't be read as databases; the other three are well-formed SQLite files
// that fail the checks of the service, by version, by a missing table and by a table that can't be
// upgraded. The lambdas capture nothing, which lets them convert to plain function pointers.
const RejectCase kRejectCases[] = {
    {"garbage", [](const std::string& p) { writeFile(p, std::string(4096, 'x') + "not a database"); },
     "not a database"},
    // A real history cut off at the middle (a full disk, a copy stopped half-way).
    {"truncated",
     [](const std::string& p) {
         const std::string profile = "truncated_source";
         writeHistory(profile);
         const std::string full = readAll(docs() + "/" + NgnStorageService::databaseFileName(profile));
         // Makes sure that half of the file is still more than 8192 bytes, so the start with the
         // SQLite header is kept and the damage shows further in. A failed ASSERT returns from the
         // lambda and leaves no file at p.
         ASSERT_GT(full.size(), 16384u);
         writeFile(p, full.substr(0, full.size() / 2));
     },
     "malformed"},
    {"version3",
     [](const std::string& p) {
         sqlOnFile(p, "create table hist_event(id integer); PRAGMA user_version=3;");
     },
     "version 3"},
    {"no_history_table", [](const std::string& p) { sqlOnFile(p, "create table other(x integer);"); },
     "no readable hist_event table"},
    {"half_upgraded",
     [](const std::string& p) {
         // Eight columns, as many as the table in FirstFormTableIsUpgradedAndKeepsItsRows, but
         // with msgId already there and end missing, so an upgrade from that form can't be
         // completed.
         sqlOnFile(
             p,
             "create table hist_event(id integer primary key, seen, status, mediaType, remoteParty, start, "
             "msgId varchar(128), content);");
     },
     "upgrade failed"},
};

TEST_F(StorageTest, DamagedOrForeignFilesAreKeptAsideAndReplaced) {
    for (const auto& c : kRejectCases) {
        SCOPED_TRACE(c.name);
        profile = std::string("reject_") + c.name;
        path = docs() + "/" + NgnStorageService::databaseFileName(profile);
        const std::string neighbour = docs() + "/neighbour_" + c.name + ".txt";
        writeFile(neighbour, "keep me");
        c.prepare(path);
        // Read before the service starts, since the start moves the file away.
        const std::string original = readAll(path);
        // Cleared after prepare, because making the truncated case runs a storage service that
        // logs too.
        log.clear();
        ReportedTroubles reported;
        startStorage();

        ASSERT_NE(storage->database(), nullptr);
        EXPECT_TRUE(log.contains("Rejected database")) << c.name;
        EXPECT_TRUE(log.contains(c.reason));
        const auto aside = filesIn(docs(), NgnStorageService::databaseFileName(profile) + ".rejected-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readAll(docs() + "/" + aside[0]), original); // kept byte for byte
        // Said once, naming where it was kept.
        const auto told = reported.of(path);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].keptAs, docs() + "/" + aside[0]);
        EXPECT_NE(told[0].reason.find(c.reason), std::string::npos) << told[0].reason;
        EXPECT_EQ(readAll(neighbour), "keep me");
        // The fresh file works.
        NgnHistoryService history(storage);
        EXPECT_TRUE(history.addEvent(NgnHistoryEvent::createAudioVideoEventWithRemoteParty("bob", false)));
        storage->stop();
        storage.reset();
    }
}

// A good history the service cannot use for now is left as it is and said, never set aside.
TEST_F(StorageTest, AHistoryThatCannotBeOpenedIsLeftAloneAndSaid) {
    // hinder returns a guard: the hindrance lasts as long as the pointer it returns, and the
    // deleter of that pointer takes it away.
    struct Case {
        const char* name;
        // Makes the history unusable while it lives; gone, the history is usable again.
        std::function<std::shared_ptr<void>(const std::string& path)> hinder;
    } cases[] = {
        {"locked by another program",
         [](const std::string& p) -> std::shared_ptr<void> {
             sqlite3* db = nullptr;
             EXPECT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
             char* err = nullptr;
             EXPECT_EQ(
                 sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, &err),
                 SQLITE_OK)
                 << (err ? err : "");
             sqlite3_free(err);
             return std::shared_ptr<void>(db, [](void* d) { sqlite3_close(static_cast<sqlite3*>(d)); });
         }},
        {"write-ahead log cannot be read",
         [](const std::string& p) -> std::shared_ptr<void> {
             // Where the log belongs, something that is no file.
             fs::create_directory(p + "-wal");
             // A shared_ptr made from null with a deleter still runs that deleter. p is copied, as
             // the guard outlives this call, and fs::remove can take the directory away because it
             // is empty.
             return std::shared_ptr<void>(nullptr, [p](void*) { fs::remove(p + "-wal"); });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // c is a reference, so its address less the start of the array is the index: left_alone_0
        // and left_alone_1. With a copy the difference would mean nothing.
        profile = "left_alone_" + std::to_string(&c - cases);
        path = docs() + "/" + NgnStorageService::databaseFileName(profile);
        writeHistory(profile);
        const std::string original = readAll(path);
        {
            // Declared first in the block, so it is released last, after the service has been
            // stopped and the teller removed. The start after the block then runs with nothing in
            // the way.
            auto hindrance = c.hinder(path);
            ReportedTroubles reported;
            startStorage();
            EXPECT_EQ(storage->database(), nullptr);
            EXPECT_TRUE(filesIn(docs(), NgnStorageService::databaseFileName(profile) + ".rejected-").empty());
            EXPECT_EQ(readAll(path), original);
            const auto told = reported.of(path);
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].keptAs, "");
            EXPECT_FALSE(told[0].reason.empty());
            storage->stop();
        }
        // Once free, the same history with all its rows.
        storage->start();
        ASSERT_NE(storage->database(), nullptr);
        NgnHistoryService history(storage);
        ASSERT_TRUE(history.load());
        // The 300 rows from writeHistory: the failed start has neither replaced nor shortened the
        // history.
        EXPECT_EQ(history.events().size(), 300u);
        storage->stop();
    }
}

TEST_F(StorageTest, FirstFormTableIsUpgradedAndKeepsItsRows) {
    // An eight-column hist_event table without msgId, made before the service starts. It holds one
    // row with start 10 and end 20, and its version stays 0, as no user_version is set.
    sqlOnFile(
        path,
        "create table hist_event(id integer primary key autoincrement, seen integer, status integer, "
        "mediaType integer, remoteParty text, start double, end double, content blob);"
        "create table favorites(id integer primary key autoincrement, number text, mediaType integer);"
        "insert into hist_event(seen,status,mediaType,remoteParty,start,end) values(0,4,1,'ann',10,20);");
    startStorage();
    ASSERT_NE(storage->database(), nullptr);
    EXPECT_TRUE(filesIn(docs(), NgnStorageService::databaseFileName(profile) + ".rejected-").empty());
    NgnHistoryService history(storage);
    ASSERT_TRUE(history.load());
    ASSERT_EQ(history.events().size(), 1u);
    const auto event = history.events().begin()->second;
    EXPECT_EQ(event->remoteParty(), "ann");
    // The old table has no message id, so it is made from the start time with two decimals: 10
    // becomes 10.00.
    EXPECT_EQ(event->msgId(), "10.00");
    // The next start sees twelve columns and changes nothing.
    storage->stop();
    log.clear();
    storage->start();
    EXPECT_FALSE(log.contains("Rejected database"));
    EXPECT_FALSE(log.contains("creating (copy)"));
}

TEST_F(StorageTest, MissingTemplateLeavesTheServiceWithoutConnection) {
    const std::string saved = std::getenv("ZAVREL_RESOURCES") ? std::getenv("ZAVREL_RESOURCES") : "";
    const std::string empty = zavrel::test::makeTempDir("res");
    setenv("ZAVREL_RESOURCES", empty.c_str(), 1);
    storage = std::make_shared<NgnStorageService>();
    profile = "no_template";
    // setProfile gives no result to check; the lambda reaches its return only if the call comes
    // back without an exception.
    EXPECT_TRUE([&] {
        storage->setProfile(profile);
        return true;
    }());
    // The variable belongs to the whole process, so it is restored before the checks; later tests
    // need the real template to create their files.
    if (saved.empty())
        unsetenv("ZAVREL_RESOURCES");
    else
        setenv("ZAVREL_RESOURCES", saved.c_str(), 1);
    EXPECT_EQ(storage->database(), nullptr);
    EXPECT_TRUE(log.contains("Failed to copy database to the file system"));
    EXPECT_FALSE(storage->execSQL("delete from hist_event"));
    EXPECT_TRUE(log.contains("NgnStorageService///: Invalid database"));
}

TEST_F(StorageTest, Favourites) {
    startStorage();
    engine_test::NotificationCounter posted(kNgnFavoriteEventArgs_Name);
    auto call = std::make_shared<NgnFavorite>("O'Brien 1", 1);
    ASSERT_TRUE(storage->addFavorite(call));
    EXPECT_GT(call->id1(), 0);
    EXPECT_EQ(storage->favorites().at(call->id1()), call);
    // Number and media type together make a favourite a duplicate: media type 1 again is refused,
    // while the same number with 4 is added.
    EXPECT_FALSE(storage->addFavorite(std::make_shared<NgnFavorite>("O'Brien 1", 1)));
    ASSERT_TRUE(storage->addFavorite(std::make_shared<NgnFavorite>("O'Brien 1", 4)));
    EXPECT_EQ(storage->favorites().size(), 2u);
    EXPECT_EQ(call->displayName(), "O'Brien 1"); // no contact: the number
    EXPECT_FALSE(storage->deleteFavoriteWithId(9999));

    // Reloaded from the file.
    storage->stop();
    storage->start();
    ASSERT_EQ(storage->favorites().size(), 2u);
    EXPECT_EQ(storage->favoriteWithNumber("O'Brien 1", 4)->mediaType(), 4);
    ASSERT_TRUE(storage->deleteFavoriteWithId(storage->favoriteWithNumber("O'Brien 1", 1)->id1()));
    EXPECT_EQ(storage->favorites().size(), 1u);
    ASSERT_TRUE(storage->clearFavorites());
    EXPECT_TRUE(storage->favorites().empty());
    // The four posts are two adds, one delete and the clear; the refused duplicate, the unknown id
    // 9999 and the reload are expected to post nothing. They are waited for, so they need not
    // arrive within the calls.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return posted.count() == 4; }));
    const auto last = posted.received().back().objectAs<NgnFavoriteEventArgs>();
    EXPECT_EQ(last->eventType(), FAVORITE_RESET);
    EXPECT_EQ(last->mediaType(), 511);
}

// History ---------------------------------------------------------------------------------------------

class HistoryTest : public StorageTest {
protected:
    void SetUp() override {
        // The base sets the profile and path that startStorage() needs, and the history service
        // needs a started storage, so the order is fixed. A failed ASSERT here keeps the test body
        // from running.
        StorageTest::SetUp();
        startStorage();
        history = std::make_shared<NgnHistoryService>(storage);
        ASSERT_TRUE(history->start());
    }
    std::shared_ptr<NgnHistoryEvent> chat(int status, const std::string& party, const std::string& body) {
        return NgnHistoryEvent::createSMSEventWithStatus(status, party, bytes(body));
    }
    std::shared_ptr<NgnHistoryService> history;
};

TEST_F(HistoryTest, RecordsListsCountsAndMarksSeen) {
    auto missed = NgnHistoryEvent::createAudioVideoEventWithRemoteParty("bob", true);
    auto outgoing = NgnHistoryEvent::createAudioVideoEventWithRemoteParty("bob", false);
    outgoing->setStatus(HistoryEventStatus_Outgoing);
    auto incoming = chat(HistoryEventStatus_Incoming, "ann", "hello");
    auto incoming2 = chat(HistoryEventStatus_Incoming, "O'Neil", "it's me");
    auto sent = chat(HistoryEventStatus_Outgoing, "ann", "hi");
    for (const auto& e : {missed, outgoing, incoming, incoming2, sent})
        ASSERT_TRUE(history->addEvent(e));
    EXPECT_EQ(history->eventWithId(incoming->id()), incoming);
    EXPECT_EQ(history->events().size(), 5u);
    EXPECT_EQ(history->partyEvents("ann").size(), 2u);

    struct Count {
        int mask;
        std::optional<std::string> party;
        unsigned expected;
    };
    // The outgoing call and the sent message are not counted. 3 finds the missed call and 4 the
    // two incoming messages, and 132, which is 128 + 4, finds the same two. Mask 7 is expected to
    // give 1, so the counts for 3 and 4 do not add up.
    const Count counts[] = {{3, std::nullopt, 1}, {4, std::nullopt, 2}, {7, std::nullopt, 1},
                            {4, "ann", 1},        {4, "O'Neil", 1},     {132, std::nullopt, 2}};
    for (const auto& c : counts)
        EXPECT_EQ(history->getUnSeenCount(c.mask, c.party), c.expected)
            << c.mask << " " << c.party.value_or("-");

    ASSERT_TRUE(history->setSeen(4, std::string("O'Neil")));
    EXPECT_EQ(history->getUnSeenCount(4), 1u);
    ASSERT_TRUE(history->setSeen(3, std::nullopt));
    EXPECT_EQ(history->getUnSeenCount(3), 0u);

    // Update keeps the row and changes the stored status.
    sent->setStatus(HistoryEventStatus_Delivered);
    ASSERT_TRUE(history->updateEvent(sent));
    // load() reads the rows again, so the following checks look at what the update stored and not
    // at the object changed above.
    ASSERT_TRUE(history->load());
    EXPECT_EQ(history->events().size(), 5u);
    EXPECT_EQ(history->eventWithId(sent->id())->status(), HistoryEventStatus_Delivered);
    EXPECT_EQ(history->eventWithMsgId(sent->msgId())->id(), sent->id());
    EXPECT_EQ(history->eventWithMsgId(""), nullptr);
}

TEST_F(HistoryTest, EventsMadeTogetherHaveTheirOwnMessageIds) {
    std::set<std::string> ids;
    for (int i = 0; i < 300; ++i) {
        auto e = chat(HistoryEventStatus_Outgoing, "ann", "burst");
        // insert() reports false for an id already in the set. 300 different numbers with two
        // decimals span at least 2.99, so in a loop that takes less than that many seconds,
        // creation times alone would give repeated ids.
        EXPECT_TRUE(ids.insert(e->msgId()).second) << e->msgId();
        EXPECT_EQ(e->msgId(), NgnHistoryEvent::formatMsgId(std::stod(e->msgId()))); // still "%.2f"
    }
}

TEST_F(HistoryTest, DeletesByMaskPartyIdAndList) {
    engine_test::NotificationCounter posted(kNgnHistoryEventArgs_Name);
    // Filled in pairs, message then call: 0 and 1 are ann's, 2 and 3 bob's, 4 and 5 those of the
    // party that looks like SQL. The deletes below use these indexes.
    std::vector<std::shared_ptr<NgnHistoryEvent>> all;
    for (const char* party : {"ann", "bob", "x' OR '1'='1"}) {
        all.push_back(chat(HistoryEventStatus_Incoming, party, "m"));
        all.push_back(NgnHistoryEvent::createAudioVideoEventWithRemoteParty(party, false));
    }
    for (const auto& e : all)
        ASSERT_TRUE(history->addEvent(e));

    // A party that looks like SQL only matches itself.
    ASSERT_TRUE(history->deleteEvents(4, std::string("x' OR '1'='1")));
    EXPECT_EQ(history->events().size(), 5u);
    ASSERT_TRUE(history->deleteEvents(4, std::string("ann")));
    EXPECT_EQ(history->events().size(), 4u);
    // A mask of nothing deletes nothing, in memory and in the table.
    ASSERT_TRUE(history->deleteEvents(0x200));
    // 0x200 is 512, one above 511, so it shares no bit with the mask that the clear reports.
    // Loading again shows that table and memory agree.
    ASSERT_TRUE(history->load());
    EXPECT_EQ(history->events().size(), 4u);

    EXPECT_FALSE(history->deleteEventWithId(123456));
    ASSERT_TRUE(history->deleteEventWithId(all[1]->id()));
    ASSERT_TRUE(history->deleteEventsArray({all[3], all[5]}));
    ASSERT_TRUE(history->load());
    ASSERT_EQ(history->events().size(), 1u);
    // Removed by now: the two messages above, ann's call by id, and the calls of bob and the
    // SQL-like party by list. What is left is bob's message, all[2].
    EXPECT_EQ(history->events().begin()->second->remoteParty(), "bob");
    EXPECT_FALSE(history->deleteEventAtIndex(-1));
    EXPECT_FALSE(history->deleteEventAtIndex(1));
    ASSERT_TRUE(history->deleteEventAtIndex(0));
    EXPECT_TRUE(history->events().empty());
    ASSERT_TRUE(history->clear());
    EXPECT_TRUE(history->events().empty());

    // clear() posts last, with 511 as media type, so once that has arrived the earlier posts can
    // be counted too. back() must not be called on an empty list, hence the first check.
    ASSERT_TRUE(zavrel::test::waitUntil([&] {
        const auto r = posted.received();
        return !r.empty() && r.back().objectAs<NgnHistoryEventArgs>()->mediaType() == 511;
    }));
    // The party deletes: one reset each with the mask as media type.
    int resetsOfMask4 = 0;
    for (const auto& n : posted.received()) {
        auto args = n.objectAs<NgnHistoryEventArgs>();
        if (args->eventType() == HISTORY_EVENT_RESET && args->mediaType() == 4) ++resetsOfMask4;
    }
    EXPECT_EQ(resetsOfMask4, 2);
}

TEST_F(HistoryTest, LoadSkipsUnknownKindsAndDerivesSeen) {
    // Four rows go in through a second connection and three are loaded: media type 8 is skipped, 2
    // comes out as 3, status 1 counts as seen although the column says 0, and the missing msgId is
    // made from start, 4 to 4.00.
    sqlOnFile(path,
              "insert into hist_event(seen,status,mediaType,remoteParty,start,end,msgId) values"
              "(0,4,8,'skip',1,1,'a'),(0,4,2,'video',2,2,'b'),(0,1,1,'out',3,3,'c'),(0,2,4,'chat',4,4,NULL)");
    ASSERT_TRUE(history->load());
    ASSERT_EQ(history->events().size(), 3u);
    for (const auto& [id, e] : history->events()) {
        if (e->remoteParty() == "video") {
            EXPECT_EQ(e->mediaType(), 3);
            EXPECT_FALSE(e->seen());
        } else if (e->remoteParty() == "out") {
            EXPECT_TRUE(e->seen());
        } else {
            EXPECT_EQ(e->msgId(), "4.00");
        }
    }
}

TEST_F(HistoryTest, ConcurrentWritersKeepEveryEvent) {
    constexpr int kThreads = 8, kPerThread = 150;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run; the rest is
        // captured by reference and outlives them, as they are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                auto e = chat(HistoryEventStatus_Incoming, "party" + std::to_string(t),
                              "msg " + std::to_string(i));
                if (!history->addEvent(e)) ++failures;
                e->setStatus(HistoryEventStatus_Seen);
                if (!history->updateEvent(e)) ++failures;
                history->getUnSeenCount(4, "party" + std::to_string(t));
                if (i % 50 == 0) history->events();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    const auto events = history->events();
    // 8 threads with 150 events each give 1200. An id handed to two events would make them share a
    // map key and lower the size.
    ASSERT_EQ(events.size(), size_t(kThreads * kPerThread));
    for (const auto& [id, e] : events)
        EXPECT_EQ(id, e->id());
    ASSERT_TRUE(history->load());
    EXPECT_EQ(history->events().size(), size_t(kThreads * kPerThread));
    for (const auto& [id, e] : history->events())
        ASSERT_EQ(e->status(), HistoryEventStatus_Seen);
}

// The stored status of a row as another connection reads it: what a commit has put in the file.
int committedStatus(const std::string& path, int64_t id) {
    // Stays -1 if the file can't be opened or the row isn't there, so the status checks then fail.
    // SQLite shows another connection only committed changes, which is what lets the tests tell a
    // waiting batch from a written one.
    sqlite3* db = nullptr;
    int status = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT status FROM hist_event WHERE id = ?", -1, &stmt, nullptr) ==
                SQLITE_OK &&
            sqlite3_bind_int64(stmt, 1, id) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            status = sqlite3_column_int(stmt, 0);
        // Runs on the failure paths too: finalize and close accept null, and a handle from a
        // failed open has to be closed as well.
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return status;
}

// Runs what waits for the main thread, with or without a Qt application.
void runMainCalls() {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    else
        zavrel::foundation::runPendingMainCalls();
}

// Receipts that come together: their status changes share one commit, which the main loop makes; the
// rows read back from memory at once.
TEST_F(HistoryTest, DeferredStatusChangesCommitTogetherOnTheMainLoop) {
    std::vector<std::shared_ptr<NgnHistoryEvent>> sent;
    for (int i = 0; i < 3; ++i) {
        sent.push_back(chat(HistoryEventStatus_Outgoing, "ann", "m" + std::to_string(i)));
        ASSERT_TRUE(history->addEvent(sent.back()));
    }
    {
        // Status changes made inside this scope wait in an open batch. Leaving the scope does not
        // commit them, as the check after the block shows.
        NgnStorageService::DeferredWrites batch;
        for (const auto& e : sent) {
            e->setStatus(HistoryEventStatus_Delivered);
            ASSERT_TRUE(history->updateEventStatus(e));
        }
        // The same connection reads its own batch.
        EXPECT_EQ(history->eventWithMsgId(sent[0]->msgId()), sent[0]);
    }
    // No main loop turn has run yet, so the file must still hold the status from addEvent.
    for (const auto& e : sent)
        EXPECT_EQ(committedStatus(path, e->id()), HistoryEventStatus_Outgoing) << "committed before its turn";
    // The wait drives the main loop itself through runMainCalls(). It watches the last event; the
    // others are then checked without waiting, because one commit carries the three.
    ASSERT_TRUE(zavrel::test::waitUntil([&] {
        runMainCalls();
        return committedStatus(path, sent.back()->id()) == HistoryEventStatus_Delivered;
    }));
    for (const auto& e : sent)
        EXPECT_EQ(committedStatus(path, e->id()), HistoryEventStatus_Delivered);
}

// A write reported done outside the scope, on this thread or another, never waits in an open batch: it
// commits the batch before itself, with no turn of the main loop.
TEST_F(HistoryTest, AWriteOutsideTheBatchCommitsItFirst) {
    struct Case {
        const char* name;
        bool otherThread;
    };
    for (const Case& c : {Case{"this thread", false}, Case{"another thread", true}}) {
        auto receipt = chat(HistoryEventStatus_Outgoing, "bob", "hello");
        ASSERT_TRUE(history->addEvent(receipt));
        {
            NgnStorageService::DeferredWrites batch;
            receipt->setStatus(HistoryEventStatus_Delivered);
            ASSERT_TRUE(history->updateEventStatus(receipt));
        }
        // Makes sure the batch is still open; otherwise the check after the second write would
        // prove nothing.
        ASSERT_EQ(committedStatus(path, receipt->id()), HistoryEventStatus_Outgoing) << c.name;
        auto other = chat(HistoryEventStatus_Outgoing, "bob", "second");
        bool added = false;
        if (c.otherThread)
            std::thread([&] { added = history->addEvent(other); }).join();
        else
            added = history->addEvent(other);
        ASSERT_TRUE(added) << c.name;
        EXPECT_EQ(committedStatus(path, receipt->id()), HistoryEventStatus_Delivered) << c.name;
        EXPECT_EQ(committedStatus(path, other->id()), HistoryEventStatus_Outgoing) << c.name;
    }
}

// Closing the file commits an open batch.
TEST_F(HistoryTest, StoppingTheStorageCommitsAnOpenBatch) {
    auto receipt = chat(HistoryEventStatus_Outgoing, "carol", "hi");
    ASSERT_TRUE(history->addEvent(receipt));
    {
        NgnStorageService::DeferredWrites batch;
        receipt->setStatus(HistoryEventStatus_Seen);
        ASSERT_TRUE(history->updateEventStatus(receipt));
    }
    // No main loop turn is run between the batch and stop(), so the commit has to come from stop()
    // itself.
    storage->stop();
    EXPECT_EQ(committedStatus(path, receipt->id()), HistoryEventStatus_Seen);
}

// Runs one test of this binary as a child process writing this test's profile; its wait status.
int runChild(const std::string& test, const std::string& docsDir, const std::string& profile) {
    const std::string self = fs::read_symlink("/proc/self/exe");
    std::vector<std::string> args = {self, "--gtest_filter=" + test};
    std::vector<std::string> env = {"LOCALDATA_CHILD_HOME=" + docsDir, "LOCALDATA_CHILD_PROFILE=" + profile};
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    // argv and envp point into the strings above, so args and env must be complete before this:
    // growing them could move the strings. Both lists end in null, as posix_spawn needs.
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    for (auto& e : env)
        envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    // Gives the raw status, to be taken apart with WIFEXITED and WIFSIGNALED; a failed start or
    // wait gives -1, which on Linux is neither.
    return waitpid(pid, &status, 0) == pid ? status : -1;
}

// A process killed right after its commits (its log not yet copied into the file) loses none of them.
TEST_F(HistoryTest, CommitsSurviveAKilledProcess) {
    storage->stop(); // the other process owns the file meanwhile
    const int status = runChild("HistoryChild.WritesAndIsKilled", docs(), profile);
    // A child that fails a check first exits in the normal way, which this rules out; the rows
    // counted below then come from a process that never closed its database.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    storage->start();
    ASSERT_TRUE(history->load());
    // 600 events, each added and then updated twice in the child. Status 32 is the last of the
    // three writes, so a lost final commit would show as 16 or 1.
    ASSERT_EQ(history->events().size(), 600u);
    for (const auto& [id, e] : history->events())
        EXPECT_EQ(e->status(), 32) << e->msgId();
}

// The log is copied into the database file on the checkpoint thread once it holds enough pages.
TEST_F(StorageTest, TheLogGoesIntoTheFileOffTheCommittingThread) {
    startStorage();
    sqlite3* db = storage->database();
    ASSERT_NE(db, nullptr);
    // Rows in the database file alone, its log left out.
    const std::string copy = path + ".copy";
    // Copies the database file without its log and counts the favourites in it. immutable=1 makes
    // SQLite open the copy without locks and without looking for a log; SQLITE_OPEN_URI is needed
    // for that part of the name to be understood. A copy that can't be read gives -1, which the
    // loop below treats like no rows yet.
    auto rowsInTheFileAlone = [&] {
        fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
        sqlite3* alone = nullptr;
        int rows = -1;
        if (sqlite3_open_v2(("file:" + copy + "?immutable=1").c_str(), &alone,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
            sqlite3_stmt* count = nullptr;
            if (sqlite3_prepare_v2(alone, "select count(*) from favorites", -1, &count, nullptr) ==
                    SQLITE_OK &&
                sqlite3_step(count) == SQLITE_ROW)
                rows = sqlite3_column_int(count, 0);
            sqlite3_finalize(count);
        }
        sqlite3_close(alone);
        fs::remove(copy);
        return rows;
    };
    EXPECT_EQ(rowsInTheFileAlone(), 0);
    // Lives inside the test body, so it is gone before TearDown stops the storage whose connection
    // it was given.
    NgnWalCheckpointer checkpointer(db, path, 8);
    // A checkpoint copies what no reader still needs, so the rows reach the file after some commits,
    // not after a set number of them.
    int inserted = 0, rows = 0;
    // Adds 20 rows a round, at most 2000 in 100 rounds. A wait that runs out is no failure here,
    // it just leads to more commits.
    while (rows <= 0 && inserted < 2000) {
        for (int i = 0; i < 20; ++i, ++inserted)
            ASSERT_TRUE(storage->execSQL("insert into favorites (number,mediaType) values (?,1)",
                                         {std::string("n") + std::to_string(inserted)}));
        // The checkpoint count is tested first, so the file isn't copied before there has been a
        // checkpoint. The condition also stores the row count in rows, which the loop and the
        // final check use.
        zavrel::test::waitUntil(
            [&] { return checkpointer.checkpoints() > 0 && (rows = rowsInTheFileAlone()) > 0; }, 200);
    }
    EXPECT_GT(rows, 0) << "after " << inserted << " rows and " << checkpointer.checkpoints()
                       << " checkpoints";
    EXPECT_GT(checkpointer.checkpoints(), 0);
}

// Another process writes the history; this one reads it after that process has ended.
TEST_F(HistoryTest, SurvivesAProcessRestart) {
    storage->stop(); // the other process owns the file meanwhile
    const int status = runChild("HistoryChild.WritesHistory", docs(), profile);
    // A skipped child test exits with 0 as well; the three events checked below show that it did
    // write.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    storage->start();
    ASSERT_TRUE(history->load());
    ASSERT_EQ(history->events().size(), 3u);
    EXPECT_EQ(history->getUnSeenCount(3, std::string("carol")), 1u);
    EXPECT_EQ(history->getUnSeenCount(4, std::string("carol")), 1u);
    ASSERT_TRUE(history->deleteEvents(511, std::string("carol")));
    EXPECT_EQ(history->events().size(), 1u);
}

// The storage of a child process on its parent's home and profile; null when not run as a child.
std::shared_ptr<NgnStorageService> childStorage() {
    const char* home = std::getenv("LOCALDATA_CHILD_HOME");
    if (!home) return nullptr;
    // Set before the service is made, since the path of the database follows from it. runChild
    // passes the two variables together, so the profile is there whenever the home is.
    setenv("ZAVREL_HOME", home, 1);
    auto storage = std::make_shared<NgnStorageService>();
    storage->setProfile(std::getenv("LOCALDATA_CHILD_PROFILE"));
    return storage;
}

// The writer half of SurvivesAProcessRestart, run only as that test's child process.
TEST(HistoryChild, WritesHistory) {
    auto storage = childStorage();
    if (!storage) GTEST_SKIP() << "runs as the child of HistoryTest.SurvivesAProcessRestart";
    NgnHistoryService history(storage);
    ASSERT_TRUE(history.start());
    ASSERT_TRUE(history.addEvent(NgnHistoryEvent::createAudioVideoEventWithRemoteParty("carol", true)));
    ASSERT_TRUE(history.addEvent(NgnHistoryEvent::createSMSEventWithStatus(2, "carol", bytes("hey"))));
    ASSERT_TRUE(history.addEvent(NgnHistoryEvent::createSMSEventWithStatus(1, "dave", bytes("yo"))));
    storage->stop();
}

// The writer half of CommitsSurviveAKilledProcess: chat messages with their receipts, then SIGKILL.
TEST(HistoryChild, WritesAndIsKilled) {
    auto storage = childStorage();
    if (!storage) GTEST_SKIP() << "runs as the child of HistoryTest.CommitsSurviveAKilledProcess";
    NgnHistoryService history(storage);
    ASSERT_TRUE(history.start());
    for (int i = 0; i < 600; ++i) {
        auto event = NgnHistoryEvent::createSMSEventWithStatus(1, "erin", bytes("m" + std::to_string(i)));
        event->setMsgId("k" + std::to_string(i));
        ASSERT_TRUE(history.addEvent(event));
        event->setStatus(16);
        ASSERT_TRUE(history.updateEventStatus(event));
        event->setStatus(32);
        ASSERT_TRUE(history.updateEventStatus(event));
    }
    // SIGKILL can't be handled, so no destructor and no stop() runs, and the log stays as it is at
    // this moment.
    raise(SIGKILL);
}

} // namespace
