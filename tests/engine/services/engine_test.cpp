// The engine: service registry and order, files, account state, and the account changes through the
// web API against the loopback HTTP fixture.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnContact.h"
#include "engine/services/NgnContactService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFriendService.h"
#include "engine/services/NgnNotificationCenter.h"
#include "engine/services/NgnPresenceService.h"
#include "engine/services/NgnProfileService.h"
#include "engine/services/NgnSipService.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/PropertyList.h"
#include "tests/engine/services/engine_test_util.h"
#include "tests/fixtures/http_server.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

using namespace zavrel::engine;
using zavrel::foundation::Value;

namespace {

// A service that records its calls in a shared journal and answers with a fixed result.
class RecordingService : public NgnBaseService {
public:
    // The journal is held by reference, so it must outlive the service. The tests declare it
    // before the engine for that reason.
    RecordingService(std::string name, std::vector<std::string>& journal, bool result = true)
        : name_(std::move(name)), journal_(journal), result_(result) {}
    // The call is recorded before the result is returned, so a failing service shows up in the
    // journal as well.
    bool start() override {
        journal_.push_back("start " + name_);
        return result_;
    }
    bool stop() override {
        journal_.push_back("stop " + name_);
        return result_;
    }

private:
    std::string name_;
    std::vector<std::string>& journal_;
    bool result_;
};

// Indexed by the numeric value of NgnServiceSlot, so the order must match the enum and there must
// be one name for each slot below Count.
const char* const kSlotNames[] = {"configuration", "network", "storage", "contact", "sip",     "httpclient",
                                  "history",       "sound",   "profile", "friend",  "presence"};

// Replaces each slot with a recorder, of which the one in the failing slot returns false from both
// start and stop. Passing Count makes none fail, because the loop ends before reaching that value.
void fillWithRecorders(NgnEngine& engine, std::vector<std::string>& journal, NgnServiceSlot failing) {
    for (int i = 0; i < int(NgnServiceSlot::Count); ++i) {
        const auto slot = NgnServiceSlot(i);
        engine.setService(slot, std::make_shared<RecordingService>(kSlotNames[i], journal, slot != failing));
    }
}

TEST(Engine, OneInstancePerProcess) {
    NgnEngine* first = NgnEngine::getInstance();
    NgnEngine* other = nullptr;
    // The join makes the write to other visible before it is compared, so a per-thread instance
    // would be noticed without a data race.
    std::thread([&] { other = NgnEngine::getInstance(); }).join();
    EXPECT_EQ(first, other);
    EXPECT_EQ(first, NgnEngine::getInstance());
}

// Checks the exact call order, and that start and stop do nothing but return true when the engine
// is already in the requested state.
TEST(Engine, ServicesStartAndStopInTheirOrder) {
    std::vector<std::string> journal;
    NgnEngine engine;
    fillWithRecorders(engine, journal, NgnServiceSlot::Count);
    EXPECT_TRUE(engine.stop()); // not started: nothing happens
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(engine.start());
    const std::vector<std::string> started = {"start configuration", "start network", "start storage",
                                              "start contact",       "start sip",     "start httpclient",
                                              "start history",       "start sound",   "start profile",
                                              "start friend",        "start presence"};
    EXPECT_EQ(journal, started);
    journal.clear();
    EXPECT_TRUE(engine.start()); // already started
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(engine.stop());
    // The stop order is not the reverse of the start order: sip and contact go first, then
    // configuration, and network is stopped only after httpclient, history and sound.
    const std::vector<std::string> stopped = {
        "stop sip",     "stop contact", "stop configuration", "stop httpclient", "stop history", "stop sound",
        "stop network", "stop storage", "stop profile",       "stop friend",     "stop presence"};
    EXPECT_EQ(journal, stopped);
}

TEST(Engine, AFailingServiceFailsTheStartButTheOthersRun) {
    std::vector<std::string> journal;
    NgnEngine engine;
    fillWithRecorders(engine, journal, NgnServiceSlot::Network);
    // One failure makes the overall result false but does not cut the sequence short: all 11
    // services are called, up to presence in the last slot.
    EXPECT_FALSE(engine.start());
    EXPECT_EQ(journal.size(), 11u);
    EXPECT_EQ(journal.back(), "start presence");
    // The engine counts as started despite the failure. The second start therefore returns true
    // without calling the services again, and a stop is still needed.
    EXPECT_TRUE(engine.isStarted());
    journal.clear();
    EXPECT_TRUE(engine.start());
    EXPECT_TRUE(journal.empty());
    // The network recorder fails its stop too, so the result is false, yet all 11 services are
    // stopped and the engine ends up not started.
    EXPECT_FALSE(engine.stop());
    EXPECT_EQ(journal.size(), 11u);
    EXPECT_FALSE(engine.isStarted());
}

// Background items use the engine: going away, it waits for the one under way (stop alone does not).
TEST(Engine, DestructionWaitsForTheRunningBackgroundItem) {
    // The journal and the flags sit outside the inner block because the services and the
    // background item refer to them until the engine's destructor has finished.
    std::vector<std::string> journal;
    std::atomic<bool> started{false}, finished{false};
    {
        NgnEngine engine;
        fillWithRecorders(engine, journal, NgnServiceSlot::Count);
        ASSERT_TRUE(engine.start());
        engine.addBackgroundWork([&] {
            started = true;
            std::this_thread::sleep_for(std::chrono::seconds(1)); // a web request under way
            finished = true;
        });
        // Waits up to 500 times 10 ms, about five seconds, for the item to begin. Without this the
        // engine could be stopped before anything was running, and the test would prove nothing.
        for (int i = 0; i < 500 && !started; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(started);
        EXPECT_TRUE(engine.stop());
        EXPECT_FALSE(finished); // stop does not wait
    }
    // The end of the block ran the engine's destructor, so finished can be true here only if that
    // destructor waited out the item's one-second sleep.
    EXPECT_TRUE(finished);
}

TEST(Engine, RealServicesStartInOrderWithTheirLogs) {
    // Capturing has to begin before the engine starts, or the first lines would be missed.
    engine_test::LogLines log;
    NgnEngine engine;
    EXPECT_TRUE(engine.start());
    const std::vector<std::string> starts = {
        "NgnConfigurationService///: Start()", "NgnNetworkService///: Start()",
        "NgnSipService///: Start()",           "NgnHttpClientService///: Start()",
        "NgnProfileService///: Start()",       "NgnFriendService///: Start()",
        "NgnPresenceService///: Start()"};
    // Holds one position per expected line, in the order of starts. A negative position is treated
    // as a missing line, and each position must be greater than the one before, so other log lines
    // may appear in between.
    const auto startAt = log.indexesOf(starts);
    for (size_t i = 0; i < startAt.size(); ++i) {
        EXPECT_GE(startAt[i], 0) << starts[i];
        if (i > 0) {
            EXPECT_LT(startAt[i - 1], startAt[i]) << starts[i];
        }
    }
    EXPECT_TRUE(log.contains("NgnEngine///: Working in multithreaded mode :)"));
    EXPECT_TRUE(
        std::filesystem::is_directory(zavrel::foundation::documentsDirectory() + "/Quillstream/root/media"));
    EXPECT_TRUE(std::filesystem::is_directory(zavrel::foundation::documentsDirectory() + "/avatar"));
    // The presence query is scheduled by the start and must be gone after the stop, which the last
    // line of this test checks.
    EXPECT_TRUE(engine.getPresenceService()->isQueryScheduled());

    // Emptied so that the positions found below belong to the stop alone.
    log.clear();
    EXPECT_TRUE(engine.stop());
    // The same relative order as in the recorder test, with contact, storage, history and sound
    // left out.
    const std::vector<std::string> stops = {
        "NgnSipService///: Stop()",        "NgnConfigurationService///: Stop()",
        "NgnHttpClientService///: Stop()", "NgnNetworkService///: Stop()",
        "NgnProfileService///: Stop()",    "NgnFriendService///: Stop()",
        "NgnPresenceService///: Stop()"};
    const auto stopAt = log.indexesOf(stops);
    for (size_t i = 0; i < stopAt.size(); ++i) {
        EXPECT_GE(stopAt[i], 0) << stops[i];
        if (i > 0) {
            EXPECT_LT(stopAt[i - 1], stopAt[i]) << stops[i];
        }
    }
    EXPECT_FALSE(engine.getPresenceService()->isQueryScheduled());
}

TEST(Engine, GettersKeepOneServiceEach) {
    NgnEngine engine;
    auto config = engine.getConfigurationService();
    ASSERT_TRUE(config);
    EXPECT_EQ(config, engine.getConfigurationService());
    // The typed getter and the slot lookup must give the same object. The cast to the base is
    // needed because the two pointers differ in type.
    EXPECT_EQ(std::static_pointer_cast<NgnBaseService>(config),
              engine.getService(NgnServiceSlot::Configuration));
    EXPECT_TRUE(engine.getNetworkService());
    EXPECT_TRUE(engine.getHttpClientService());
    EXPECT_TRUE(engine.getSipService());
    EXPECT_TRUE(engine.getProfileService());
    EXPECT_TRUE(engine.getFriendService());
    EXPECT_TRUE(engine.getPresenceService());
    // Count is the bound of the slots and not a slot itself, so looking it up gives null.
    EXPECT_EQ(engine.getService(NgnServiceSlot::Count), nullptr);
}

TEST(Engine, SecondServersPersistAndSurviveACorruptFile) {
    // The path is fixed, so a file left by an earlier run would make the first lookup find a
    // value.
    std::filesystem::remove(NgnEngine::secondServersPath());
    {
        NgnEngine engine;
        engine.start();
        EXPECT_FALSE(engine.getSecondServers("realm.test").has_value());
        engine.putSecondServers("realm.test", "backup.test:5060");
        engine.putSecondServers("other.test", "b2.test");
        engine.stop();
    }
    // Reads the file without going through an engine, which shows that the entries are stored as a
    // property list keyed by realm.
    Value onDisk;
    ASSERT_TRUE(zavrel::foundation::readPropertyListFile(NgnEngine::secondServersPath(), onDisk));
    EXPECT_EQ(onDisk.get("realm.test").toString(), "backup.test:5060");
    {
        // A fresh engine has nothing in memory from the first one, so both values must have come
        // from the file.
        NgnEngine engine;
        engine.start();
        EXPECT_EQ(engine.getSecondServers("realm.test"), "backup.test:5060");
        EXPECT_EQ(engine.getSecondServers("other.test"), "b2.test");
        engine.stop();
    }
    // Two kinds of damage: bytes that are no property list, and a well-formed list whose root is
    // an array and not a dictionary. Both must act like an empty store that still accepts new
    // entries.
    for (const std::string& bytes : {std::string("garbage \x01"), std::string("<plist><array/></plist>")}) {
        ASSERT_TRUE(zavrel::foundation::writeFileAtomically(NgnEngine::secondServersPath(), bytes));
        NgnEngine engine;
        engine.start();
        EXPECT_FALSE(engine.getSecondServers("realm.test").has_value());
        engine.putSecondServers("realm.test", "again.test");
        EXPECT_EQ(engine.getSecondServers("realm.test"), "again.test");
        engine.stop();
    }
}

// Twelve ids go into a list that holds eleven, so call-1, the oldest, is pushed out. A successful
// lookup also uses up the id, which is why call-2 is accepted once and refused the second time.
TEST(Engine, AutoAnswerKeepsTheLastElevenIds) {
    NgnEngine engine;
    for (int i = 1; i <= 12; ++i)
        engine.enableAutoAnswerForCallId("call-" + std::to_string(i));
    EXPECT_FALSE(engine.shouldAutoAcceptCallForCallId("call-1"));
    EXPECT_TRUE(engine.shouldAutoAcceptCallForCallId("call-2"));
    EXPECT_FALSE(engine.shouldAutoAcceptCallForCallId("call-2"));
    EXPECT_TRUE(engine.shouldAutoAcceptCallForCallId("call-12"));
    EXPECT_FALSE(engine.shouldAutoAcceptCallForCallId("unknown"));
}

// In most rows the result is a family base plus the number before the comma: iPhone5,2 gives 0 +
// 5, iPod5,1 gives 30 + 5 and iPad2,4 gives 60 + 2. A missing number counts as 1, so iPad gives
// 61. iPad2,5 is an exception with its own value 91. Letter case is ignored, and unknown or empty
// models give 0.
TEST(Engine, DeviceTypeOfModelStrings) {
    const std::pair<const char*, int> cases[] = {
        {"iPad2,5", 91}, {"iPad2,4", 62}, {"iPhone5,2", 5}, {"iPod5,1", 35}, {"iPhone", 1},
        {"iPod", 31},    {"iPad", 61},    {"x86_64", 0},    {"", 0},         {"IPHONE3,1", 3},
    };
    for (const auto& [model, type] : cases)
        EXPECT_EQ(NgnEngine::deviceTypeOfModel(model), type) << model;
}

// Feeds samples one after another into the same engine, so each expected value also depends on the
// one before. The diagonal and lying-flat rows expect 4 because that was the last clear
// orientation.
TEST(Engine, OrientationFromTheAccelerometer) {
    NgnEngine engine;
    engine_test::NotificationCounter changes(kNgnOrientationTag);
    struct Sample {
        double x, y, z;
        int orientation;
    } samples[] = {
        {0, 1, 0, 2},     {0, -1, 0, 1}, {-1, 0, 0, 3}, {1, 0, 0, 4}, {0.7, -0.7, 0, 4}, // 135 degrees: kept
        {0, 1, 1.0, 4},   // lying flat: ignored
        {0, 1, -0.95, 4}, // lying flat face down: ignored
        {1, 0, 0, 4},     // repeated: no post
    };
    int expectedPosts = 0;
    // Starts from the engine's own value, as the first sample causes a post only if it differs
    // from the initial orientation. The later changes to 1, 3 and 4 add three posts.
    int previous = engine.orientation();
    for (const auto& s : samples) {
        engine.handleAccelerate(s.x, s.y, s.z);
        EXPECT_EQ(engine.orientation(), s.orientation) << s.x << "," << s.y << "," << s.z;
        if (s.orientation != previous) ++expectedPosts;
        previous = s.orientation;
    }
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return changes.count() == expectedPosts; }));
    // The wait above ends as soon as the expected count is reached, so events are processed a
    // little longer to let any surplus post arrive before the final count.
    zavrel::test::processEventsFor(50);
    EXPECT_EQ(changes.count(), expectedPosts);
}

TEST(Engine, PushTokenAndKeepAwake) {
    engine_test::LogLines log;
    NgnEngine engine;
    engine.start();
    engine_test::NotificationCounter tokens(kDeviceTokenTag);
    // Setting the token has three effects checked below: the engine keeps it, the SIP service
    // receives it and a notification is posted. The post is waited for, as it need not have
    // arrived when the setter returns.
    engine.setDeviceToken("tok1");
    EXPECT_TRUE(log.contains("Token Changed: !"));
    EXPECT_EQ(engine.deviceToken(), "tok1");
    EXPECT_EQ(engine.getSipService()->getDeviceToken(), "tok1");
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return tokens.count() == 1; }));

    // With a token, going to the background plays nothing.
    EXPECT_TRUE(engine.startKeepAwake());
    zavrel::test::processEventsFor(50);
    EXPECT_FALSE(log.contains("keepAwakeCallback"));

    // Disabling push writes the setting to the configuration and makes deviceToken() answer with
    // an empty string, even though tok1 was set before. The keep-awake below then behaves as it
    // does without a token.
    engine.setDisablePushNotifications(true);
    EXPECT_TRUE(engine.getConfigurationService()->getBoolWithKey("DisablePushNotifications"));
    EXPECT_EQ(engine.deviceToken(), "");
    EXPECT_TRUE(engine.startKeepAwake());
    // The callback comes from a timer and not from inside startKeepAwake, so the test has to wait
    // for its log line.
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return log.contains("keepAwakeCallback"); }));
    EXPECT_TRUE(engine.stopKeepAwake());

    // A keep-awake stopped before its timer fired plays nothing.
    log.clear();
    EXPECT_TRUE(engine.startKeepAwake());
    EXPECT_TRUE(engine.stopKeepAwake());
    // Gives the timer time to fire, so that the missing log line shows it was cancelled and not
    // merely late.
    zavrel::test::processEventsFor(50);
    EXPECT_FALSE(log.contains("keepAwakeCallback"));
    // Puts the setting back, as it was written to the configuration service and not just to this
    // engine.
    engine.setDisablePushNotifications(false);
    engine.stop();
}

TEST(Engine, ProfileReachesConfigurationAndPresence) {
    NgnEngine engine;
    engine.start();
    engine.getConfigurationService()->setBoolWithKey("DisablePushNotifications", false);
    engine.setProfile("carol");
    EXPECT_EQ(engine.profile(), "carol");
    EXPECT_EQ(engine.getConfigurationService()->getProfile(), "carol");
    EXPECT_EQ(engine.getPresenceService()->getProfile(), "carol");
    // Stored while carol is the current profile, so it belongs to her settings. Dave's profile
    // must not see it, and switching back to carol must bring it back.
    engine.getConfigurationService()->setBoolWithKey("DisablePushNotifications", true);
    engine.setProfile("dave");
    EXPECT_FALSE(engine.disablePushNotifications());
    engine.setProfile("carol");
    EXPECT_TRUE(engine.disablePushNotifications()); // re-read from carol's settings
    engine.setProfile("");
    engine.stop();
}

// A friend list with directory contacts, which the real service does not cache yet.
class FriendsWithContacts : public NgnFriendService {
public:
    // Files the contact under exactly the id given, and adding the same id again replaces the
    // earlier contact.
    void add(const std::string& id, const std::string& name) {
        contacts_[id] = NgnContact::createWithXTARNUser(id, "", name, "", "");
    }
    // Overrides the lookup the engine uses for friends. An absent number and an unknown one both
    // give null, which lets the engine go on to the address book.
    std::shared_ptr<NgnContact> getContactByPhoneNumber(const std::optional<std::string>& number) override {
        if (!number) return nullptr;
        auto it = contacts_.find(*number);
        return it == contacts_.end() ? nullptr : it->second;
    }

private:
    std::map<std::string, std::shared_ptr<NgnContact>> contacts_;
};

// The numbers overlap on purpose: 0815 is known to all three sources, 0700 to the friends and the
// address book, and 0611 to the address book alone. The name that comes back tells which source
// answered.
TEST(Engine, ContactLookupTriesTheUserThenFriendsThenTheAddressBook) {
    const std::string dir = zavrel::test::makeTempDir("vcards");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the contact service reads the folder.
    std::ofstream(dir + "/people.vcf") << "BEGIN:VCARD\nFN:Book Own\nTEL:0815\nEND:VCARD\n"
                                          "BEGIN:VCARD\nFN:Book Friend\nTEL:0700\nEND:VCARD\n"
                                          "BEGIN:VCARD\nFN:Book Only\nTEL:0611\nEND:VCARD\n";
    NgnEngine engine;
    auto friends = std::make_shared<FriendsWithContacts>();
    friends->add("0815", "Friend Own");
    friends->add("0700", "Friend Seven");
    engine.setService(NgnServiceSlot::Friend, friends);
    auto book = std::make_shared<NgnContactService>(dir);
    engine.setService(NgnServiceSlot::Contact, book);
    // The engine itself is not started in this test, so the address book is started by hand here
    // and stopped by hand at the end.
    ASSERT_TRUE(book->start());
    ASSERT_EQ(book->contacts().size(), 3u);

    // Nobody signed in: an empty number is nobody, not the empty own contact.
    EXPECT_EQ(engine.getContactByPhoneNumber(""), nullptr);
    // Set before the id so that the user's own contact can show this name, which differs from
    // "Friend Own" and "Book Own".
    engine.getConfigurationService()->setStringWithKey("IDENTITY_DISPLAY_NAME", "Me Myself");
    // The id is normalised with a leading zero, so 815 is stored as 0815 and then matches the
    // numbers in the other two sources.
    engine.setXtarnID("815");
    ASSERT_EQ(engine.xtarnID(), "0815");

    struct Case {
        const char* number;
        const char* shown; // "" for none
        // The expected result of checkContactByPhoneNumber, which does not consult the address
        // book: 0611 is found by the full lookup, yet the check answers false.
        bool friendKnows;
    };
    const Case cases[] = {
        {"0815", "Me Myself", true},    // the user's own id before friends and address book
        {"0700", "Friend Seven", true}, // friends before the address book
        {"0611", "Book Only", false},   // the address book last
        {"611", "", false},             // the address book's numbers as stored
        {"0999", "", false},
    };
    for (const auto& c : cases) {
        auto found = engine.getContactByPhoneNumber(c.number);
        EXPECT_EQ(found ? found->displayName() : std::string(), c.shown) << c.number;
        EXPECT_EQ(engine.checkContactByPhoneNumber(c.number), c.friendKnows) << c.number;
    }
    // Compares pointers: the engine hands out the own contact itself and not a copy with the same
    // fields.
    EXPECT_EQ(engine.getContactByPhoneNumber("0815"), engine.myContact());
    EXPECT_EQ(engine.myContact()->xtarnId(), "0815");
    book->stop();
}

TEST(Engine, ContactEventsAreObservedOnlyWhileStarted) {
    // The notification center is shared by the whole process, so the count is compared with a
    // baseline and not with zero.
    const size_t observersBefore = zavrel::foundation::NotificationCenter::defaultCenter().observerCount();
    NgnEngine engine;
    ASSERT_TRUE(engine.start());
    EXPECT_GT(zavrel::foundation::NotificationCenter::defaultCenter().observerCount(), observersBefore);
    EXPECT_TRUE(engine.stop());
    // Checked while the engine still exists, so it is the stop that removes the observers and not
    // the destructor.
    EXPECT_EQ(zavrel::foundation::NotificationCenter::defaultCenter().observerCount(), observersBefore);
}

// The account changes go to the process engine, whose web requests read its configuration.
class EngineWebTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.ok());
        // This engine is shared by all tests of the process, so its id and settings carry over
        // from one test to the next. Whatever a test depends on has to be set here or in the test.
        engine_ = NgnEngine::getInstance();
        engine_->start();
        config_ = engine_->getConfigurationService();
        config_->setStringWithKey("NETWORK_WEBSERVER", server_.url(""));
        // Without a registration answer the web API is at the configured default.
        config_->setDefaultStringWithKey("NETWORK_WEBSERVER", server_.url(""));
        config_->setStringWithKey("IDENTITY_PASSWORD_MD5", "5ecret");
        // The handler reads the reply at the time of each request, so a test can change the answer
        // between calls. It takes the mutex because answer() writes the same string from the
        // test's thread.
        server_.route("/service/syncx.php", [this](const zavrel::test::HttpRequest& request) {
            zavrel::test::HttpReply reply;
            std::lock_guard lock(mutex_);
            reply.body = replyBody_;
            (void)request;
            return reply;
        });
    }
    void TearDown() override {
        engine_->stop();
        // The handler captures this fixture, so the server is stopped here, while mutex_ and
        // replyBody_ still exist.
        server_.stop();
    }
    // Sets the service id and lets the information download that it queues reach the server.
    void signIn(const std::string& id) {
        // Setting the same id again queues no download, so without this return the wait for a new
        // request would time out. The id may well be left over from an earlier test.
        if (engine_->xtarnID() == id) return;
        // Taken before the id is set, as the download could reach the server before the next line
        // runs.
        const size_t before = server_.requestCount();
        engine_->setXtarnID(id);
        ASSERT_TRUE(zavrel::test::waitUntil([&] { return server_.requestCount() > before; }));
        // The download still writes the account strings after its request arrived; the work pool runs
        // one item at a time, so a marker queued behind it runs once those writes are done.
        auto drained = std::make_shared<std::atomic<bool>>(false);
        // The flag is shared with the queued item, so it stays valid even if the wait below gives
        // up and this function returns first.
        engine_->addBackgroundWork([drained] { *drained = true; });
        ASSERT_TRUE(zavrel::test::waitUntil([&] { return drained->load(); }, 20000));
    }
    void answer(const std::string& json) {
        std::lock_guard lock(mutex_);
        replyBody_ = json;
    }
    // The body of the latest request, or an empty string if none has arrived. Other requests must
    // have settled first, which is why signIn waits for its download.
    std::string lastBody() const {
        auto requests = server_.requests();
        return requests.empty() ? std::string() : requests.back().body;
    }

    zavrel::test::HttpServer server_;
    NgnEngine* engine_ = nullptr;
    std::shared_ptr<NgnConfigurationService> config_;
    std::mutex mutex_; // guards replyBody_
    // The reply until a test calls answer(): success with no further data.
    std::string replyBody_ = R"({"code":1})";
};

// Setting a new id triggers the download, whose fields land in the configuration and then in the
// user's own contact. An empty account name is replaced by the id, and a null avatar is stored as
// an empty string.
TEST_F(EngineWebTest, ServiceIdIsNormalisedAndTheUsersInformationFetched) {
    answer(R"({"code":1,"accountName":"","user_name":"Eve E","user_email":"eve@test","avatar":null})");
    // The last value the download writes. The user's contact takes it as its avatar URL and fetches
    // it: a closed loopback port keeps that fetch local.
    config_->setStringWithKey("ACCOUNT_AVATAR", "http://127.0.0.1:9/old.png");
    engine_->setXtarnID("4711");
    EXPECT_EQ(engine_->xtarnID(), "04711");
    EXPECT_EQ(engine_->getFriendService()->getXTARNID(), "04711");
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return config_->getStringWithKey("ACCOUNT_AVATAR").empty(); }));
    EXPECT_TRUE(engine_->myInfoDownloaded());
    EXPECT_EQ(config_->getStringWithKey("ACCOUNT_NAME"), "04711"); // empty account name: the id
    EXPECT_EQ(config_->getStringWithKey("IDENTITY_DISPLAY_NAME"), "Eve E");
    EXPECT_EQ(config_->getStringWithKey("ACCOUNT_EMAIL"), "eve@test");
    EXPECT_EQ(config_->getStringWithKey("ACCOUNT_AVATAR"), "");
    // The request carries the id in its normalised form, and the stored digest entry goes out
    // unchanged as the secret.
    EXPECT_EQ(server_.requests().back().body, "x=140&xTarnId=04711&user_secret=5ecret");
    auto me = engine_->myContact();
    EXPECT_EQ(me->xtarnId(), "04711");
    EXPECT_EQ(me->accountName(), "04711");
    EXPECT_EQ(me->displayName(), "Eve E");
    EXPECT_EQ(me->contactEmail(), ""); // kept from construction, as the update never changes it
    ASSERT_NE(me->getMainEmail(), nullptr);
    EXPECT_EQ(me->getMainEmail()->number(), "eve@test");
    engine_->setXtarnID("04711"); // same id after normalising: nothing new
    // Leaves time for an unwanted second download to show up. The server belongs to this test
    // alone, so its total must still be 1.
    zavrel::test::processEventsFor(100);
    EXPECT_EQ(server_.requestCount(), 1u);
}

TEST_F(EngineWebTest, DisplayNameChange) {
    signIn("0815");
    config_->setStringWithKey("IDENTITY_DISPLAY_NAME", "Before");
    // A reply with code 0 is a refusal, and the stored name must stay as it was. The name is
    // written only after the server has agreed.
    answer(R"({"code":0,"err":6080})");
    EXPECT_FALSE(engine_->changeMyDisplayName("Other"));
    EXPECT_EQ(config_->getStringWithKey("IDENTITY_DISPLAY_NAME"), "Before");
    answer(R"({"code":1})");
    EXPECT_TRUE(engine_->changeMyDisplayName("New Name & Co"));
    EXPECT_EQ(config_->getStringWithKey("IDENTITY_DISPLAY_NAME"), "New Name & Co");
    EXPECT_EQ(engine_->myContact()->displayName(), "New Name & Co");
    // The whole display name goes into the first name, without being split at its spaces, and the
    // last name is left empty.
    EXPECT_EQ(engine_->myContact()->firstName(), "New Name & Co");
    EXPECT_EQ(engine_->myContact()->lastName(), "");
    // The name is percent-encoded in the form body. Left as it is, its "&" would end the user_name
    // field after "New Name ".
    EXPECT_EQ(lastBody(), "x=130&xTarnId=0815&user_secret=5ecret&user_name=New%20Name%20%26%20Co");
    // A reply that is not JSON counts as a failure, so the name from the last accepted change
    // stays.
    answer("<html>not json</html>");
    EXPECT_FALSE(engine_->changeMyDisplayName("Third"));
    EXPECT_EQ(config_->getStringWithKey("IDENTITY_DISPLAY_NAME"), "New Name & Co");
}

TEST_F(EngineWebTest, PasswordChangeStoresTheNewPasswordAndItsDigest) {
    // The secret sent with a password change is computed from this plain password. The digest
    // entry "5ecret" from SetUp does not appear in the expected request.
    config_->setStringWithKey("IDENTITY_PASSWORD", "old");
    answer(R"({"code":0})");
    EXPECT_FALSE(engine_->changeMyPassword("n&w"));
    EXPECT_EQ(config_->getStringWithKey("IDENTITY_PASSWORD"), "old");
    answer(R"({"code":1})");
    EXPECT_TRUE(engine_->changeMyPassword("n&w"));
    // Both entries must change together: other requests send the digest as their secret, and the
    // next password change starts from the plain password.
    EXPECT_EQ(config_->getStringWithKey("IDENTITY_PASSWORD"), "n&w");
    EXPECT_EQ(config_->getStringWithKey("IDENTITY_PASSWORD_MD5"), "0917badb38fb5cfbb62e27801cd024cb");
    // md5("old") as the old secret, the new password percent-encoded so that its "&" survives.
    EXPECT_NE(lastBody().find("&user_secret=14aa5149912c046a993d7c83a987a0e9&new_user_secret=n%26w"),
              std::string::npos)
        << lastBody();
}

TEST_F(EngineWebTest, AvatarUploadMovesTheFileUnderTheCookie) {
    // The id has to be in place first because it becomes the first part of the stored file's name.
    signIn("0815");
    const std::string dir = zavrel::test::makeTempDir("avatar-src");
    const std::string picture = dir + "/me.jpg";
    ASSERT_TRUE(zavrel::foundation::writeFileAtomically(picture, "JPEGDATA"));
    // The target name is the id, a dot and the cookie value from the avatar URL in the reply.
    const std::string moved = zavrel::foundation::documentsDirectory() + "/avatar/0815.c00k1e";
    // Clears a leftover from an earlier run, so that finding the file afterwards proves this
    // upload moved it there.
    std::filesystem::remove(moved);
    // The URL has both Cookie and cookie, and the file name must take the value of the lower-case
    // one, c00k1e and not abc.
    answer(R"({"code":1,"avatar":"http://img.test/a.jpg?x=1&Cookie=abc&cookie=c00k1e"})");
    EXPECT_TRUE(engine_->changeMyAvatar(picture));
    EXPECT_TRUE(std::filesystem::exists(moved));
    EXPECT_FALSE(std::filesystem::exists(picture));
    const auto request = server_.requests().back();
    // For an upload, x and act travel in the query string because the body is taken up by the
    // multipart data. A removal, further down, sends them in the form body.
    EXPECT_EQ(request.query("x"), "145");
    EXPECT_EQ(request.query("act"), "upload");
    // The part names the file without its folder, followed by an empty line, the unchanged file
    // bytes and the start of the next boundary.
    EXPECT_NE(request.body.find("name=\"user_photo\";filename=\"me.jpg\"\r\n\r\nJPEGDATA\r\n\r\n--"),
              std::string::npos);

    // A cookie that would lead out of the avatar folder is refused; the file stays.
    ASSERT_TRUE(zavrel::foundation::writeFileAtomically(picture, "JPEGDATA"));
    answer(R"({"code":1,"avatar":"http://img.test/a.jpg?cookie=../../escape"})");
    // The result is still true because the server accepted the picture. Just the local move is
    // skipped.
    EXPECT_TRUE(engine_->changeMyAvatar(picture));
    EXPECT_TRUE(std::filesystem::exists(picture));

    answer(R"({"code":1})");
    // An empty path asks the server to remove the avatar, so the request is a plain form with
    // act=remove and carries no file.
    EXPECT_TRUE(engine_->changeMyAvatar(""));
    EXPECT_EQ(lastBody(), "x=145&user_id=0815&user_secret=5ecret&act=remove");
    answer(R"({"code":0,"err":3})");
    EXPECT_FALSE(engine_->changeMyAvatar(""));
}

// A successful reply posts one notification with "1" or "0". The number 1 and the string "1" both
// count as a meeting, and a missing field counts as none. A refused query posts nothing.
TEST_F(EngineWebTest, MeetingCheckPostsTheAnswer) {
    struct Case {
        const char* reply;
        const char* have; // nullptr: nothing posted
    } cases[] = {
        {R"({"code":1,"meeting":1})", "1"},   {R"({"code":1,"meeting":0})", "0"}, {R"({"code":1})", "0"},
        {R"({"code":1,"meeting":"1"})", "1"}, {R"({"code":0,"err":5})", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        answer(c.reply);
        // Created anew for each case, so its count starts at zero and a post from the previous
        // case is not included.
        engine_test::NotificationCounter app(kNgnAppEventArgs_Name);
        // Needed for the refused case, where there is no notification to wait for and the arrival
        // of the request is the one sign that the query ran.
        const size_t before = server_.requestCount();
        engine_->queryMeetings();
        if (c.have) {
            ASSERT_TRUE(zavrel::test::waitUntil([&] { return app.count() == 1; }));
            const auto info = app.received()[0].userInfo;
            EXPECT_EQ(info.at("key").toString(), "meeting");
            EXPECT_EQ(info.at("have_meeting").toString(), c.have);
        } else {
            ASSERT_TRUE(zavrel::test::waitUntil([&] { return server_.requestCount() > before; }));
            // The request has arrived but its reply may still be in progress, so events are
            // processed for a while before concluding that nothing was posted.
            zavrel::test::processEventsFor(200);
            EXPECT_EQ(app.count(), 0);
        }
    }
}

} // namespace
