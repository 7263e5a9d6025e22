// Data folders pointed at the local chat server by scripts/local-xmpp and scripts/local-ptt.
#include "tests/fixtures/local_chat_server.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/test_home.h"

namespace zavrel::test::fixtures {
namespace {

using foundation::UserDefaults;

// Reads in binary mode, so the comparison with the original content is byte for byte.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(LocalChatServer, PointsTheFolderTheClientReadsAndKeepsItsOtherKeys) {
    // The client's own preferences in its data folder: an account, and the "not configured" port.
    auto& prefs = UserDefaults::standardUserDefaults();
    prefs.setString("IDENTITY_IMPI", "01001");
    prefs.setInteger("NETWORK_XMPP_SERVER_PORT", 80);
    // pointAtLocalChatServer is given a folder, not this object, so the values have to be on disk
    // before it runs.
    ASSERT_TRUE(prefs.synchronize());

    std::string error;
    ASSERT_TRUE(pointAtLocalChatServer(testHome(), kLocalChatServerPort, &error)) << error;

    // The object rereads the file here, so the checks below see what was written to the folder and
    // not the values set above.
    prefs.reload();
    EXPECT_EQ(prefs.stringForKey("NETWORK_XMPP_SERVER"), "127.0.0.1");
    EXPECT_EQ(prefs.integerForKey("NETWORK_XMPP_SERVER_PORT"), kLocalChatServerPort);
    EXPECT_TRUE(prefs.boolForKey("NETWORK_XMPP_ALLOW_PLAIN"));
    // The account was set before the call and must survive it: the server keys are merged into the
    // existing preferences.
    EXPECT_EQ(prefs.stringForKey("IDENTITY_IMPI"), "01001");
}

TEST(LocalChatServer, AFolderWithoutPreferencesGetsThem) {
    const std::string home = makeTempDir("new-home");
    std::string error;
    // The port passed in is the one expected in the new file.
    ASSERT_TRUE(pointAtLocalChatServer(home, 15999, &error)) << error;
    foundation::Value prefs;
    ASSERT_TRUE(foundation::readPropertyListFile(home + "/Preferences/zavrel.plist", prefs, &error)) << error;
    ASSERT_TRUE(prefs.isDictionary());
    EXPECT_EQ(prefs.dictionary()->at("NETWORK_XMPP_SERVER_PORT").toInt(), 15999);
}

TEST(LocalChatServer, AFileThatIsNoPreferenceListIsRefusedAndLeftAlone) {
    // The first content is no property list at all; the second is one, but its top level is an
    // array where a dictionary is needed.
    for (const char* content : {"not a property list", "<?xml version=\"1.0\"?><plist><array/></plist>"}) {
        const std::string home = makeTempDir("bad-home");
        std::filesystem::create_directories(home + "/Preferences");
        const std::string path = home + "/Preferences/zavrel.plist";
        std::ofstream(path, std::ios::binary) << content;
        std::string error;
        EXPECT_FALSE(pointAtLocalChatServer(home, kLocalChatServerPort, &error)) << content;
        // The error has to name the file, so that the user can find it.
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_EQ(fileText(path), content);
    }
}

TEST(LocalChatServer, HomeOptionsAreTakenOutOfTheArguments) {
    // args goes in, homes is the expected return value, and rest is what should remain in args
    // afterwards, in its old order.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> homes;
        std::vector<std::string> rest;
    } cases[] = {
        {{}, {}, {}},
        {{"pw"}, {}, {"pw"}},
        {{"--home", "/a", "pw"}, {"/a"}, {"pw"}},
        {{"room", "--home", "/a", "--home", "/b", "pw"}, {"/a", "/b"}, {"room", "pw"}},
        {{"room", "--home"}, {}, {"room", "--home"}}, // no folder after it
    };
    // Taken by copy because takeHomeOptions removes the options from the vector it is given. A
    // trailing --home with no folder stays among the arguments and yields no home.
    for (auto c : cases) {
        EXPECT_EQ(takeHomeOptions(c.args), c.homes);
        EXPECT_EQ(c.args, c.rest);
    }
}

} // namespace
} // namespace zavrel::test::fixtures
