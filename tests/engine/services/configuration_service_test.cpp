// The configuration service over real preference files in the test's folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "engine/media/NgnMediaSettingsSink.h"
#include "engine/services/NgnConfigurationService.h"
#include "kit/dav/tdav.h"
#include "kit/media/tmedia_defaults.h"
#include "kit/media/tmedia_session.h"
#include "kit/sdp/tsdp_header_M.h"
#include "kit/sdp/tsdp_message.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/engine/services/engine_test_util.h"
#include "tests/support/test_home.h"

using namespace zavrel::engine;
using zavrel::foundation::UserDefaults;
using zavrel::foundation::Value;

namespace {

// Gives a test a running configuration service over preference files in a fresh temporary folder,
// with a recording sink in place of the media framework. Values set without a profile land in
// standard.plist and values set under a profile in a file of that profile; restart() reads both
// again through new store objects. Tests that look at the real media defaults or at a call's offer
// first swap the recorder out with install(nullptr).
class ConfigurationTest : public ::testing::Test {
protected:
    // The sink has to be installed before makeService() runs, because start() already pushes the
    // stored settings. A test may therefore read sink_->state() without calling anything first.
    void SetUp() override {
        dir_ = zavrel::test::makeTempDir("config");
        sink_ = std::make_shared<NgnRecordingMediaSettingsSink>();
        NgnMediaSettingsSink::install(sink_);
        service_ = makeService();
    }
    void TearDown() override {
        // A test that resets service_ and then fails an ASSERT before building a new one arrives
        // here with a null pointer.
        if (service_) service_->stop();
        // The installed sink outlives the fixture's own pointer to it, so the recorder is taken
        // out here; otherwise later code would go on pushing its settings into it.
        NgnMediaSettingsSink::install(nullptr);
    }

    std::string standardPath() const { return dir_ + "/standard.plist"; }
    // Builds the path from profileDomainName(), so "user@host" gives profile.user%40host.plist.
    // The store factory in makeService() uses this same method, which lets a test plant or inspect
    // a profile's file behind the service's back.
    std::string profilePath(const std::string& profile) const {
        return dir_ + "/" + NgnConfigurationService::profileDomainName(profile) + ".plist";
    }

    // A service over fresh store objects that read the test's files, as after a restart.
    std::shared_ptr<NgnConfigurationService> makeService() {
        // The explicit path ties the store to the test's own file rather than to a place derived
        // from the domain name.
        auto standard = std::make_shared<UserDefaults>("zavrel", standardPath());
        auto service =
            std::make_shared<NgnConfigurationService>(standard, [this](const std::string& profile) {
                // The lambda holds the fixture's this pointer and reads dir_ whenever the service
                // opens a profile, so a service must not outlive its test.
                return std::make_shared<UserDefaults>(profile, profilePath(profile));
            });
        service->start();
        return service;
    }

    // Simulates a new program run: what is still readable afterwards came from outside the old
    // service object. No profile is selected in the new service, so a test has to call
    // setProfile() again before it reads profile values.
    void restart() {
        service_->stop();
        // Released before makeService() is called. Assigning the result straight to service_ would
        // build and start the new service while the old one still existed.
        service_.reset();
        service_ = makeService();
    }

    std::string dir_;
    std::shared_ptr<NgnRecordingMediaSettingsSink> sink_;
    // Declared last and therefore destroyed first, while dir_, which the profile factory reads
    // through the fixture, is still alive.
    std::shared_ptr<NgnConfigurationService> service_;
};

// The folder is new and no setter has run, so each value read here comes from the defaults and not
// from a file. Later tests rest on these numbers, such as 3478 for the STUN port after a failed
// read.
TEST_F(ConfigurationTest, UnsetKeysGiveTheBuiltInDefaults) {
    EXPECT_EQ(service_->getStringWithKey("NETWORK_TRANSPORT"), "tcp");
    EXPECT_EQ(service_->getStringWithKey("NETWORK_IP_VERSION"), "ipv4");
    EXPECT_EQ(service_->getStringWithKey("SECURITY_IMSAKA_AMF"), "0x0000");
    EXPECT_EQ(service_->getStringWithKey("SECURITY_IMSAKA_OPID"), "0x" + std::string(32, '0'));
    EXPECT_EQ(service_->getIntWithKey("NETWORK_REGISTRATION_TIMEOUT"), 600);
    EXPECT_EQ(service_->getIntWithKey("NATT_STUN_PORT"), 3478);
    EXPECT_EQ(service_->getIntWithKey("WLAN_MEDIA_VIDEO_BANDWIDTH"), 192);
    EXPECT_EQ(service_->getIntWithKey("MEDIA_VIDEO_HARDWARE_ENCODER"), 3);
    EXPECT_TRUE(service_->getBoolWithKey("REMEMBER_IDENTITY_PASSWORD"));
    EXPECT_TRUE(service_->getBoolWithKey("MEDIA_CODEC_USE_OPUS16k"));
    EXPECT_FALSE(service_->getBoolWithKey("MEDIA_CODEC_USE_VP8"));
    // Keys without a default read empty, 0 and false.
    EXPECT_EQ(service_->getStringWithKey("ACCOUNT_NAME"), "");
    EXPECT_EQ(service_->getIntWithKey("MEDIA_PREFERRED_VIDEO_SIZE"), 0);
    EXPECT_EQ(service_->getFloatWithKey("NO_SUCH_KEY"), 0.0f);
    EXPECT_FALSE(service_->getBoolWithKey("DisablePushNotifications"));
}

// Writes one value of each type before setProfile() and again after it, so both stores are
// covered. SOME_FLOAT goes into both, 2.5 in the standard store and 7.25 in the profile; reading
// 2.5 before and 7.25 after selecting the profile shows that the profile's value hides the
// standard one without overwriting it. Both numbers are exact in a float, so plain equality works.
TEST_F(ConfigurationTest, ValuesSurviveARestartWithAndWithoutProfile) {
    service_->setStringWithKey("IDENTITY_IMPI", "1001");
    service_->setIntWithKey("NATT_STUN_PORT", 3479);
    service_->setFloatWithKey("SOME_FLOAT", 2.5f);
    service_->setBoolWithKey("NETWORK_USE_3G", false);
    service_->setProfile("alice");
    service_->setStringWithKey("IDENTITY_DISPLAY_NAME", "Alice");
    service_->setIntWithKey("WLAN_MEDIA_VIDEO_SIZE", 4);
    service_->setFloatWithKey("SOME_FLOAT", 7.25f);
    service_->setBoolWithKey("NATT_USE_ICE", true);

    restart();
    EXPECT_EQ(service_->getStringWithKey("IDENTITY_IMPI"), "1001");
    EXPECT_EQ(service_->getIntWithKey("NATT_STUN_PORT"), 3479);
    EXPECT_EQ(service_->getFloatWithKey("SOME_FLOAT"), 2.5f);
    EXPECT_FALSE(service_->getBoolWithKey("NETWORK_USE_3G"));
    // Empty because the restart left no profile selected; Alice's name is still in her file, as
    // the next step shows.
    EXPECT_EQ(service_->getStringWithKey("IDENTITY_DISPLAY_NAME"), "");

    service_->setProfile("alice");
    EXPECT_EQ(service_->getStringWithKey("IDENTITY_DISPLAY_NAME"), "Alice");
    EXPECT_EQ(service_->getIntWithKey("WLAN_MEDIA_VIDEO_SIZE"), 4);
    EXPECT_EQ(service_->getFloatWithKey("SOME_FLOAT"), 7.25f);
    EXPECT_TRUE(service_->getBoolWithKey("NATT_USE_ICE"));
    // The profile falls back to the standard store for what it does not hold.
    EXPECT_EQ(service_->getStringWithKey("IDENTITY_IMPI"), "1001");
    EXPECT_EQ(service_->getIntWithKey("NATT_STUN_PORT"), 3479);
}

// Switches between two profiles and back. Bob must read an empty name, not Alice's, and his write
// must not touch hers. After leaving both, the standard store must be empty too, which proves that
// no profile write leaked into it.
TEST_F(ConfigurationTest, ProfilesAreSeparate) {
    service_->setProfile("alice");
    service_->setStringWithKey("IDENTITY_DISPLAY_NAME", "Alice");
    service_->setProfile("bob");
    EXPECT_EQ(service_->getStringWithKey("IDENTITY_DISPLAY_NAME"), "");
    service_->setStringWithKey("IDENTITY_DISPLAY_NAME", "Bob");
    service_->setProfile("alice");
    EXPECT_EQ(service_->getStringWithKey("IDENTITY_DISPLAY_NAME"), "Alice");
    service_->setProfile("");
    // An empty profile name means no profile: getProfile() then holds no value rather than an
    // empty string.
    EXPECT_FALSE(service_->getProfile().has_value());
    EXPECT_EQ(service_->getStringWithKey("IDENTITY_DISPLAY_NAME"), "");
    EXPECT_EQ(service_->getDefaultStringWithKey("IDENTITY_DISPLAY_NAME"), "");
}

// A profile name becomes part of a file name, so characters with a meaning in paths have to be
// encoded. The '@' in "user@host" turns into %40, its hexadecimal code, behind the "profile."
// prefix.
TEST_F(ConfigurationTest, ProfileNamesStayInsideThePreferencesFolder) {
    const std::string name = NgnConfigurationService::profileDomainName("../../etc/passwd");
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_EQ(NgnConfigurationService::profileDomainName("user@host"), "profile.user%40host");
    service_->setProfile("../evil");
    service_->setStringWithKey("IDENTITY_DISPLAY_NAME", "x");
    EXPECT_TRUE(std::filesystem::exists(profilePath("../evil")));
    // Compares the path text without resolving it. A '/' surviving in the encoded name would add a
    // folder level, and parent_path() would no longer equal dir_.
    EXPECT_EQ(std::filesystem::path(profilePath("../evil")).parent_path(), std::filesystem::path(dir_));
}

// The value is stored and readable at once, but observers hear nothing while no profile is
// selected. Compare the next test, where the same kind of setter posts.
TEST_F(ConfigurationTest, WithoutProfileASetterPostsNothing) {
    engine_test::NotificationCounter changes(kNgnUserDefaultsDidChangeNotification);
    service_->setIntWithKey("NATT_STUN_PORT", 4000);
    service_->setStringWithKey("NATT_STUN_SERVER", "stun.test");
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(service_->getIntWithKey("NATT_STUN_PORT"), 4000);
}

// Runs each setter three times per type: with the value already in effect, with a new one, and
// with that new one again. The expected counts are 0, 1 and 1. For the port this means 3478, which
// equals the default although the profile holds nothing, then 3480 twice.
TEST_F(ConfigurationTest, WithProfileOnlyARealChangePostsOnce) {
    service_->setProfile("alice");
    struct Case {
        const char* name;
        std::function<void()> sameValue;
        std::function<void()> newValue;
    };
    const Case cases[] = {
        {"int", [&] { service_->setIntWithKey("NATT_STUN_PORT", 3478); },
         [&] { service_->setIntWithKey("NATT_STUN_PORT", 3480); }},
        {"string", [&] { service_->setStringWithKey("NETWORK_TRANSPORT", "tcp"); },
         [&] { service_->setStringWithKey("NETWORK_TRANSPORT", "udp"); }},
        {"float", [&] { service_->setFloatWithKey("A_FLOAT", 0.0f); },
         [&] { service_->setFloatWithKey("A_FLOAT", 1.5f); }},
        {"bool", [&] { service_->setBoolWithKey("NATT_USE_ICE", false); },
         [&] { service_->setBoolWithKey("NATT_USE_ICE", true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh counter per case, so the counts start at 0 again and a failure in one type does
        // not shift the next. It is read right after the setter without waiting, so the
        // notification has to be delivered before the setter returns.
        engine_test::NotificationCounter changes(kNgnUserDefaultsDidChangeNotification);
        c.sameValue();
        EXPECT_EQ(changes.count(), 0);
        c.newValue();
        EXPECT_EQ(changes.count(), 1);
        c.newValue();
        EXPECT_EQ(changes.count(), 1);
    }
}

// An unset string reads as "", yet storing "" for the first time counts as a change and posts.
// Only the second call finds a stored value to compare with and stays quiet. Numbers and flags
// behave differently: in the test above, storing 0.0 or false over an unset key posts nothing.
TEST_F(ConfigurationTest, AnAbsentStringDiffersEvenFromTheEmptyString) {
    service_->setProfile("alice");
    engine_test::NotificationCounter changes(kNgnUserDefaultsDidChangeNotification);
    service_->setStringWithKey("CallAfterLogin", "");
    EXPECT_EQ(changes.count(), 1);
    service_->setStringWithKey("CallAfterLogin", "");
    EXPECT_EQ(changes.count(), 1);
}

// Reading a number through the string getter gives text: integers in decimal, floats with six
// decimals, so 1.5 becomes "1.500000". A flag is the odd one out: it becomes a single character
// whose code is 1 or 0, not the digit.
TEST_F(ConfigurationTest, NumbersOfAProfileReadAsText) {
    service_->setProfile("alice");
    service_->setBoolWithKey("FLAG", true);
    service_->setIntWithKey("NUMBER", -42);
    service_->setFloatWithKey("REAL", 1.5f);
    EXPECT_EQ(service_->getStringWithKey("FLAG"), std::string(1, '\x01'));
    service_->setBoolWithKey("FLAG", false);
    // Built with a length because the text is one NUL character. The literal "\0" would convert to
    // an empty string and the comparison would fail.
    EXPECT_EQ(service_->getStringWithKey("FLAG"), std::string(1, '\0'));
    EXPECT_EQ(service_->getStringWithKey("NUMBER"), "-42");
    EXPECT_EQ(service_->getStringWithKey("REAL"), "1.500000");
}

// Changes three keys and then resets in two groups. The profile reset restores two of them with
// one notification for the whole group, not one per key; the transport stays "udp" until the
// network reset.
TEST_F(ConfigurationTest, ResetPostsOneNotificationAndRestoresTheStandardValues) {
    service_->setProfile("alice");
    service_->setIntWithKey("WLAN_MEDIA_VIDEO_BANDWIDTH", 512);
    service_->setBoolWithKey("MEDIA_CODEC_USE_VP8", true);
    service_->setStringWithKey("NETWORK_TRANSPORT", "udp");
    // Created after the setters, so their three notifications are not counted.
    engine_test::NotificationCounter changes(kNgnUserDefaultsDidChangeNotification);
    service_->resetProfileSettings();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(service_->getIntWithKey("WLAN_MEDIA_VIDEO_BANDWIDTH"), 192);
    EXPECT_FALSE(service_->getBoolWithKey("MEDIA_CODEC_USE_VP8"));
    EXPECT_EQ(service_->getStringWithKey("NETWORK_TRANSPORT"), "udp"); // not a profile key
    service_->resetNetworkSettings();
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(service_->getStringWithKey("NETWORK_TRANSPORT"), "tcp");
}

// Nothing is called here: the state was recorded when SetUp() started the service. The preferred
// size is 3 although the stored code reads 0, because 0 is mapped to 3.
TEST_F(ConfigurationTest, StartPushesTheStoredSettingsToTheMediaDefaults) {
    const auto state = sink_->state();
    EXPECT_EQ(state.prefVideoSize, 3);
    EXPECT_EQ(state.profile, 0);
    EXPECT_EQ(state.srtpMode, 0);
    EXPECT_EQ(state.iceEnabled, 0);
    ASSERT_TRUE(state.codecsSet);
    EXPECT_EQ(state.codecs, 0x105050);
}

// computeCodecs() combines the enabled codecs into one mask, stores it under MEDIA_CODECS and
// hands it to the sink. Storing it must not notify: it is a derived value, and a post would count
// as a settings change that nobody made.
TEST_F(ConfigurationTest, DefaultCodecsAreStoredQuietlyAndPrioritiesComeFirst) {
    service_->setProfile("alice");
    // Drops what start() and setProfile() recorded, so that the call list below holds the calls of
    // computeCodecs() alone.
    sink_->clear();
    engine_test::NotificationCounter changes(kNgnUserDefaultsDidChangeNotification);
    service_->computeCodecs();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(service_->getIntWithKey("MEDIA_CODECS"), 0x105050);
    const auto state = sink_->state();
    // Pairs of codec bit and priority, lowest number first. 0x800 has a priority although its bit
    // is not set in 0x105050, so priorities do not depend on which codecs are enabled.
    const std::vector<std::pair<int64_t, int>> priorities = {{0x1000, 0}, {0x800, 1}, {0x10, 2}, {0x4000, 3}};
    EXPECT_EQ(state.priorities, priorities);
    // The order is part of the check: the four priorities have to be in place before setCodecs
    // applies the mask.
    const std::vector<std::string> calls = {"setCodecPriority", "setCodecPriority", "setCodecPriority",
                                            "setCodecPriority", "setCodecs"};
    EXPECT_EQ(state.calls, calls);
}

// Goes from a setter to the sink without calling a compute method by hand. Enabling VP8 adds its
// bit, so the mask becomes 0x4105050.
TEST_F(ConfigurationTest, AChangeReachesTheMediaDefaults) {
    service_->setProfile("alice");
    engine_test::NotificationCounter changes(kNgnUserDefaultsDidChangeNotification);
    sink_->clear();
    service_->setBoolWithKey("MEDIA_CODEC_USE_VP8", true);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(sink_->state().codecs, 0x105050 | 0x4000000);
    service_->setBoolWithKey("NATT_USE_ICE", true);
    EXPECT_EQ(sink_->state().iceEnabled, 1);
    service_->setIntWithKey("SECURITY_SRTP_MODE", 2);
    EXPECT_EQ(sink_->state().srtpMode, 2);
    EXPECT_EQ(changes.count(), 3); // the quiet MEDIA_CODECS rewrite posted nothing
}

// Although no notification is posted without a profile, the setter still has to bring the sink and
// the stored mask up to date. The PCMA bit turns 0x105050 into 0x105070.
TEST_F(ConfigurationTest, AChangeWithoutProfileStillReachesTheMediaDefaults) {
    sink_->clear();
    service_->setBoolWithKey("MEDIA_CODEC_USE_PCMA", true);
    EXPECT_EQ(sink_->state().codecs, 0x105050 | 0x20);
    EXPECT_EQ(service_->getIntWithKey("MEDIA_CODECS"), 0x105050 | 0x20);
}

// Uses the sink that writes to the tmedia defaults and reads them back through the framework's
// getters. The three cases change all three settings each time, so a value left over from the case
// before cannot pass for the new one.
TEST_F(ConfigurationTest, WithTheDefaultSinkAChangeLandsInTheMediaFrameworkDefaults) {
    NgnMediaSettingsSink::install(nullptr);
    service_->setProfile("alice");
    struct Case {
        bool ice;
        int srtp;
        int videoSize;
    } cases[] = {{true, 2, 7}, {false, 1, 100}, {true, 0, 1}};
    for (const Case& c : cases) {
        service_->setBoolWithKey("NATT_USE_ICE", c.ice);
        service_->setIntWithKey("SECURITY_SRTP_MODE", c.srtp);
        service_->setIntWithKey("MEDIA_PREFERRED_VIDEO_SIZE", c.videoSize);
        service_->computeMedia();
        EXPECT_EQ(tmedia_defaults_get_ice_enabled(), c.ice ? tsk_true : tsk_false);
        EXPECT_EQ(tmedia_defaults_get_srtp_mode(), c.srtp);
        // The getter returns an enum, hence the cast. Code 100 is the one that differs from its
        // result: it selects size 0, since a stored 0 already means the default size.
        EXPECT_EQ(int(tmedia_defaults_get_pref_video_size()), c.videoSize == 100 ? 0 : c.videoSize);
        EXPECT_EQ(tmedia_defaults_get_profile(), 0);
    }
}

// Sizes 1, 7 and 11 pass through unchanged, 100 stands for 0, and 0, 12 and -1 give the default 3.
// SRTP modes 0 to 2 are kept, and 5 and -1 become 0. Each table places valid values between
// invalid ones, so a mapping that merely kept the last result would fail.
TEST_F(ConfigurationTest, PreferredVideoSizeAndSrtpModeAreMapped) {
    service_->setProfile("alice");
    const std::pair<int, int> sizes[] = {{0, 3}, {12, 3}, {100, 0}, {7, 7}, {1, 1}, {11, 11}, {-1, 3}};
    for (const auto& [code, expected] : sizes) {
        service_->setIntWithKey("MEDIA_PREFERRED_VIDEO_SIZE", code);
        service_->computeMedia();
        EXPECT_EQ(sink_->state().prefVideoSize, expected) << "code " << code;
    }
    const std::pair<int, int> modes[] = {{0, 0}, {1, 1}, {2, 2}, {5, 0}, {-1, 0}};
    for (const auto& [stored, expected] : modes) {
        service_->setIntWithKey("SECURITY_SRTP_MODE", stored);
        service_->computeSecurity();
        EXPECT_EQ(sink_->state().srtpMode, expected) << "stored " << stored;
    }
}

// Stores the identity in the standard store and the port in Alice's file, then replaces that file
// with a cut-off list. The port 5000 is lost and reads as the default 3478, while the identity
// still comes from the standard store.
TEST_F(ConfigurationTest, ACorruptProfileFileFallsBackWithoutLosingTheOtherKeys) {
    service_->setStringWithKey("IDENTITY_IMPI", "1001");
    service_->setProfile("alice");
    service_->setIntWithKey("NATT_STUN_PORT", 5000);
    // The old service goes before the file is overwritten, so the new one has to read the broken
    // bytes and cannot answer from stores that were already loaded.
    service_->stop();
    service_.reset();
    ASSERT_TRUE(zavrel::foundation::writeFileAtomically(profilePath("alice"), "<plist><dict><key>broken"));

    // Starts capturing before the service is built, so the message is caught whether the file is
    // read at start or at setProfile().
    engine_test::LogLines log;
    service_ = makeService();
    service_->setProfile("alice");
    EXPECT_TRUE(log.contains("cannot be read")) << "no log line for the corrupt file";
    EXPECT_EQ(service_->getIntWithKey("NATT_STUN_PORT"), 3478);
    EXPECT_EQ(service_->getStringWithKey("IDENTITY_IMPI"), "1001");
}

// The file itself is valid, but an array stands where a number belongs and raw data where a flag
// belongs. Each such entry is treated as absent, giving 3478 and false, and the proper string
// beside them is still used.
TEST_F(ConfigurationTest, AValueOfTheWrongKindFallsBackToTheStandardStore) {
    Value domain = zavrel::foundation::Dictionary{
        {"NATT_STUN_PORT", Value(zavrel::foundation::Array{Value(1)})},
        {"NATT_USE_ICE", Value(zavrel::foundation::Data{1, 2})},
        {"IDENTITY_DISPLAY_NAME", Value("kept")},
    };
    // Written before the profile is first selected, so that setProfile() finds the prepared file.
    ASSERT_TRUE(zavrel::foundation::writePropertyListFile(profilePath("alice"), domain));
    service_->setProfile("alice");
    EXPECT_EQ(service_->getIntWithKey("NATT_STUN_PORT"), 3478);
    EXPECT_FALSE(service_->getBoolWithKey("NATT_USE_ICE"));
    EXPECT_EQ(service_->getStringWithKey("IDENTITY_DISPLAY_NAME"), "kept");
}

// Loads the real resource and checks it against the code's defaults. The loop runs over
// getDefaults(), so the list may hold further keys, but it must not lack or change one of these.
// That also means 5088 cannot be put into getDefaults(): the list would then need 5088 as well,
// and the port could no longer read 0.
TEST_F(ConfigurationTest, TheShippedDefaultSettingsListIsRegistered) {
    const std::string path = zavrel::test::resourcesDir() + "/DefaultSetting.plist";
    engine_test::LogLines log;
    EXPECT_TRUE(service_->loadDefaultSettingsList(path));
    EXPECT_FALSE(log.contains("unusable"));
    EXPECT_FALSE(log.contains("wrong kind"));
    // 0: the realm's port. 5088 is only what a missing list falls back to.
    EXPECT_EQ(service_->getIntWithKey("NETWORK_PCSCF_PORT"), 0);
    EXPECT_FALSE(service_->getStringWithKey("NETWORK_WEBSERVER").empty());
    // Every built-in default is in the list with the same value.
    Value list;
    ASSERT_TRUE(zavrel::foundation::readPropertyListFile(path, list));
    for (const auto& [key, value] : NgnConfigurationService::getDefaults()) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(list.contains(key));
        EXPECT_EQ(list.get(key).toString(), value.toString());
    }
}

// Tries three ways to fail: no file, bytes that do not parse, and a valid list whose top level is
// an array instead of a dictionary.
TEST_F(ConfigurationTest, AMissingOrCorruptDefaultSettingsListFallsBackToBuiltInDefaults) {
    const std::string corrupt = dir_ + "/corrupt.plist";
    ASSERT_TRUE(zavrel::foundation::writeFileAtomically(corrupt, "\x01\x02 not a plist"));
    const std::string notDict = dir_ + "/array.plist";
    ASSERT_TRUE(
        zavrel::foundation::writePropertyListFile(notDict, Value(zavrel::foundation::Array{Value(1)})));
    for (const std::string& path : {dir_ + "/missing.plist", corrupt, notDict}) {
        SCOPED_TRACE(path);
        // Sets the port default back to 0 in each round, so that 5088 afterwards was put there by
        // this failed load and not by the one before. The identity default shows that falling back
        // leaves unrelated defaults alone.
        service_->setDefaultIntWithKey("NETWORK_PCSCF_PORT", 0);
        service_->setDefaultStringWithKey("IDENTITY_IMPI", "1001");
        engine_test::LogLines log;
        EXPECT_FALSE(service_->loadDefaultSettingsList(path));
        EXPECT_TRUE(log.contains("Default settings list '" + path + "' unusable"));
        EXPECT_EQ(service_->getIntWithKey("NETWORK_PCSCF_PORT"), 5088);
        EXPECT_EQ(service_->getStringWithKey("NETWORK_TRANSPORT"), "tcp");
        EXPECT_EQ(service_->getStringWithKey("IDENTITY_IMPI"), "1001");
    }
}

TEST_F(ConfigurationTest, EntriesOfTheWrongKindAreSkippedAndTheOthersKept) {
    const std::string path = dir_ + "/mixed.plist";
    Value list = zavrel::foundation::Dictionary{
        {"NETWORK_PCSCF_PORT", Value("not a number")},
        {"NATT_STUN_SERVER", Value(17)},
        {"NETWORK_REALM", Value("realm.test")},
        {"NATT_STUN_PORT", Value(4000)},
    };
    ASSERT_TRUE(zavrel::foundation::writePropertyListFile(path, list));
    engine_test::LogLines log;
    EXPECT_TRUE(service_->loadDefaultSettingsList(path));
    EXPECT_TRUE(log.contains("'NETWORK_PCSCF_PORT' has the wrong kind"));
    EXPECT_TRUE(log.contains("'NATT_STUN_SERVER' has the wrong kind"));
    // Reads 0 and not 5088: the list as a whole was usable, so the fallback for a missing list
    // does not apply. The STUN server next to it does have a built-in default, which takes over
    // for the skipped 17.
    EXPECT_EQ(service_->getIntWithKey("NETWORK_PCSCF_PORT"), 0);
    EXPECT_EQ(service_->getStringWithKey("NATT_STUN_SERVER"), "stun.example.com");
    EXPECT_EQ(service_->getStringWithKey("NETWORK_REALM"), "realm.test");
    EXPECT_EQ(service_->getIntWithKey("NATT_STUN_PORT"), 4000);
}

// Four threads store 25 keys apiece, 100 in all, with no key shared between threads. What is at
// stake is the common store: a write that overlaps another must not lose it, neither in memory nor
// in the file read after the restart.
TEST_F(ConfigurationTest, SettersFromManyThreadsKeepEveryValue) {
    service_->setProfile("alice");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes t while the threads run.
        // The stored value is i + 1, so a lost key, which reads 0, cannot be mistaken for the
        // entry with i = 0.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                service_->setIntWithKey("K" + std::to_string(t) + "_" + std::to_string(i), i + 1);
        });
    }
    // All threads must have ended before restart(), which replaces the service_ they are using.
    for (auto& th : threads)
        th.join();
    restart();
    service_->setProfile("alice");
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(service_->getIntWithKey("K" + std::to_string(t) + "_" + std::to_string(i)), i + 1);
}

} // namespace

namespace {

// The formats of the offer's first m= line of `media` for a new call, space-separated.
std::string offeredFormats(tmedia_type_t type, const char* media) {
    // A new manager per call, so the offer reflects the media defaults of this moment. The result
    // is empty if there is no manager, no offer, no matching m= line or no format in it.
    tmedia_session_mgr_t* mgr = tmedia_session_mgr_create(type, "127.0.0.1", tsk_false, tsk_true);
    std::string formats;
    if (const tsdp_message_t* lo = mgr ? tmedia_session_mgr_get_lo(mgr) : nullptr) {
        const tsdp_header_M_t* m = tsdp_message_find_media(lo, media);
        for (const tsk_list_item_t* item = m && m->FMTs ? m->FMTs->head : nullptr; item; item = item->next) {
            if (!formats.empty()) formats += ' ';
            formats += static_cast<const tsdp_fmt_t*>(item->data)->value;
        }
    }
    // Comes after the walk: the texts have been copied into formats by now, so nothing returned
    // points into the offer.
    tsk_object_unref(mgr);
    return formats;
}

// Follows a setting through the sink and the media defaults into the SDP of a new call. The codecs
// are registered with tdav_init() first, and the default sink is installed before the setters run;
// with the recorder in place the settings would never reach the framework.
TEST_F(ConfigurationTest, AChangedCodecSettingReachesTheNextCallsOffer) {
    ASSERT_EQ(tdav_init(), 0);
    NgnMediaSettingsSink::install(nullptr);
    service_->setProfile("alice");
    for (const char* key : {"MEDIA_CODEC_USE_GSM", "MEDIA_CODEC_USE_G729AB", "MEDIA_CODEC_USE_OPUS",
                            "MEDIA_CODEC_USE_OPUS16k", "MEDIA_CODEC_USE_SPEEX_NB", "MEDIA_CODEC_USE_G722",
                            "MEDIA_CODEC_USE_PCMA", "MEDIA_CODEC_USE_H264MP"})
        service_->setBoolWithKey(key, false);
    service_->setBoolWithKey("MEDIA_CODEC_USE_PCMU", true);
    service_->setBoolWithKey("MEDIA_CODEC_USE_H264BP", true);
    const std::string before = offeredFormats(tmedia_audio, "audio");
    // rfind with position 0 is a prefix test. Format 0 is PCMU's static payload type and 8 is
    // PCMA's; the next line refuses any digit 8, so a format such as 18 would fail it as well.
    EXPECT_EQ(before.rfind("0", 0), 0u) << before;
    EXPECT_EQ(before.find("8"), std::string::npos) << before;
    EXPECT_EQ(offeredFormats(tmedia_video, "video"), "104");

    // Opus comes first once enabled: the configuration gives it priority 1, behind Opus 16k.
    service_->setBoolWithKey("MEDIA_CODEC_USE_OPUS", true);
    service_->setBoolWithKey("MEDIA_CODEC_USE_PCMA", true);
    const std::string after = offeredFormats(tmedia_audio, "audio");
    // The trailing space demands a second format behind 120. The searches below start with a space
    // for a similar reason: a bare "0" would already be found inside "120".
    EXPECT_EQ(after.rfind("120 ", 0), 0u) << after;
    EXPECT_NE(after.find(" 8"), std::string::npos) << after;
    EXPECT_NE(after.find(" 0"), std::string::npos) << after;
}

} // namespace

// Reads the raw bytes instead of going through UserDefaults, so a search covers whatever is on
// disk, under any key.
std::string fileText(const std::string& path) {
    std::string text;
    zavrel::foundation::readFile(path, text);
    return text;
}

// The password and its MD5 are held for the process and reach the keychain only while remembered;
// no preference file holds them, and one that an older version wrote is emptied on the first read.
TEST_F(ConfigurationTest, PasswordsStayOutOfPreferenceFiles) {
    using zavrel::foundation::Keychain;
    const char* service = NgnConfigurationService::kKeychainService;
    service_->setProfile("carol-secrets");
    const std::string account = service_->secretAccount("IDENTITY_PASSWORD");
    // Has to come before the password is set. Remembering is on by default, and a password stored
    // while it is on goes to the keychain, which would break the check below.
    service_->setBoolWithKey("REMEMBER_IDENTITY_PASSWORD", false);
    service_->setStringWithKey("IDENTITY_PASSWORD", "first pass");
    EXPECT_EQ(service_->getStringWithKey("IDENTITY_PASSWORD"), "first pass");
    EXPECT_FALSE(Keychain::password(service, account));
    // Remembering puts it into the keychain, and only there: a restart finds it.
    service_->setBoolWithKey("REMEMBER_IDENTITY_PASSWORD", true);
    EXPECT_EQ(Keychain::password(service, account), std::optional<std::string>("first pass"));
    // Set while remembering is already on, whereas the password was there before the switch.
    // Together the two values cover both ways into the keychain.
    service_->setStringWithKey("IDENTITY_PASSWORD_MD5", "00ff");
    restart();
    service_->setProfile("carol-secrets");
    EXPECT_EQ(service_->getStringWithKey("IDENTITY_PASSWORD"), "first pass");
    EXPECT_EQ(service_->getStringWithKey("IDENTITY_PASSWORD_MD5"), "00ff");
    const std::string file = fileText(profilePath("carol-secrets"));
    EXPECT_EQ(file.find("first pass"), std::string::npos);
    EXPECT_EQ(file.find("00ff"), std::string::npos);
    // Forgetting removes both from the keychain; this session still knows them, the next does not.
    service_->setBoolWithKey("REMEMBER_IDENTITY_PASSWORD", false);
    EXPECT_FALSE(Keychain::password(service, account));
    EXPECT_FALSE(Keychain::password(service, service_->secretAccount("IDENTITY_PASSWORD_MD5")));
    EXPECT_EQ(service_->getStringWithKey("IDENTITY_PASSWORD"), "first pass");
    restart();
    service_->setProfile("carol-secrets");
    EXPECT_EQ(service_->getStringWithKey("IDENTITY_PASSWORD"), "");
    // Another profile has its own.
    service_->setProfile("dave-secrets");
    EXPECT_EQ(service_->getStringWithKey("IDENTITY_PASSWORD"), "");

    // A clear password left in a file by an older version moves out of it.
    service_->setProfile("");
    // Writes the profile's file through a separate store, so the clear password gets there without
    // passing the service's setter. synchronize() puts it on disk before the restart reads it.
    UserDefaults legacy("erin", profilePath("erin-secrets"));
    legacy.setString("IDENTITY_PASSWORD", "old clear");
    legacy.setBool("REMEMBER_IDENTITY_PASSWORD", true);
    ASSERT_TRUE(legacy.synchronize());
    restart();
    service_->setProfile("erin-secrets");
    // This read is what moves the password, so the checks of the file and the keychain have to
    // come after it.
    EXPECT_EQ(service_->getStringWithKey("IDENTITY_PASSWORD"), "old clear");
    EXPECT_EQ(fileText(profilePath("erin-secrets")).find("old clear"), std::string::npos);
    EXPECT_EQ(Keychain::password(service, service_->secretAccount("IDENTITY_PASSWORD")),
              std::optional<std::string>("old clear"));
}
