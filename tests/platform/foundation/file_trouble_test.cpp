// Files found unusable before the window is there are told once it is, and each trouble once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/FileTrouble.h"

using namespace zavrel::foundation;

TEST(FileTrouble, WaitsForItsTellerAndIsToldOnce) {
    std::vector<std::string> told;
    // Only this test's files: others may wait from earlier tests.
    auto teller = [&](const FileTrouble& t) {
        if (t.file.rfind("/home/", 0) == 0) told.push_back(t.file + " -> " + t.keptAs);
    };
    setFileTroubleTeller(nullptr);
    reportFileTrouble({"The settings", "/home/a.plist", "/home/a.plist.corrupt", "cut off"});
    reportFileTrouble({"The message history", "/home/h.db", "", "database is locked"});
    EXPECT_TRUE(told.empty());

    setFileTroubleTeller(teller);
    EXPECT_EQ(told, (std::vector<std::string>{"/home/a.plist -> /home/a.plist.corrupt", "/home/h.db -> "}));
    // The same lock again is not said again; the file set aside anew is.
    reportFileTrouble({"The message history", "/home/h.db", "", "database is locked"});
    reportFileTrouble(
        {"The message history", "/home/h.db", "/home/h.db.rejected-2", "file is not a database"});
    EXPECT_EQ(told.size(), 3u);
    EXPECT_EQ(told.back(), "/home/h.db -> /home/h.db.rejected-2");

    // Without a teller (the window gone), a new trouble waits for the next one.
    setFileTroubleTeller(nullptr);
    reportFileTrouble({"The settings", "/home/b.plist", "/home/b.plist.corrupt", "garbage"});
    EXPECT_EQ(told.size(), 3u);
    setFileTroubleTeller(teller);
    EXPECT_EQ(told.size(), 4u);
    setFileTroubleTeller(nullptr);
}
