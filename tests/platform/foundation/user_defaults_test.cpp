/*
 * Checks where the program keeps its data, how settings are stored and recovered, and how the
 * keychain's file store behaves, all on real files. Most settings tests work on a file in a
 * temporary folder and open it again with a second object, so the values checked have been through
 * the disk. The environment variables, the trouble teller and the kit's error callback belong to
 * the whole process, so a test that changes one can affect those run after it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/FileTrouble.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/test_home.h"

using namespace zavrel::foundation;

namespace {

// Collects the kit's error lines while alive.
struct ErrorLog {
    // Static because the kit calls a plain function, and the sink ignores its context argument.
    // All ErrorLogs therefore share this text, and creating one wipes what an earlier one
    // collected.
    static inline std::string text;
    static int sink(const void*, const char* fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        char buf[2048];
        // A longer line is cut to 2047 characters plus the terminator.
        vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        text += buf;
        return 0;
    }
    ErrorLog() {
        text.clear();
        // Read before the swap, so that the destructor can put back whichever callback was active;
        // nested logs unwind in order.
        previous = tsk_debug_get_error_cb();
        tsk_debug_set_error_cb(&ErrorLog::sink);
    }
    ~ErrorLog() { tsk_debug_set_error_cb(previous); }
    tsk_debug_f previous;
};

} // namespace

TEST(FileLocations, FollowZavrelHome) {
    const std::string home = zavrel::test::testHome();
    EXPECT_EQ(documentsDirectory(), home);
    EXPECT_EQ(preferencesDirectory(), home + "/Preferences");
    EXPECT_EQ(cachesDirectory(), home + "/Caches");
    EXPECT_EQ(temporaryDirectory(), home + "/tmp");
    EXPECT_EQ(picturesDirectory(), home + "/Pictures") << "saved pictures stay in the data folder";
    // These folders must exist by the time their paths are returned, so a caller can write into
    // them at once.
    for (const auto& dir : {preferencesDirectory(), cachesDirectory(), temporaryDirectory()})
        EXPECT_TRUE(std::filesystem::is_directory(dir)) << dir;
    EXPECT_EQ(UserDefaults::pathForDomain("com.example"), home + "/Preferences/com.example.plist");
    // A domain name cannot climb out of the folder.
    EXPECT_EQ(UserDefaults::pathForDomain("../x"), home + "/Preferences/.._x.plist");
}

TEST(FileLocations, DocumentsFallBackToXdgThenHome) {
    const std::string saved = zavrel::test::testHome();
    const std::string xdg = zavrel::test::makeTempDir("xdg");
    // ZAVREL_HOME wins while it is set, so it has to go before the fallbacks can show: first
    // XDG_DATA_HOME, then .local/share under HOME.
    unsetenv("ZAVREL_HOME");
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    EXPECT_EQ(documentsDirectory(), xdg + "/zavrel");
    unsetenv("XDG_DATA_HOME");
    const std::string fakeHome = zavrel::test::makeTempDir("home");
    const char* realHome = std::getenv("HOME");
    // Copied because the pointer from getenv may no longer be valid once setenv changes the
    // variable. A null pointer must not reach std::string, hence the empty text.
    const std::string oldHome = realHome ? realHome : "";
    setenv("HOME", fakeHome.c_str(), 1);
    EXPECT_EQ(documentsDirectory(), fakeHome + "/.local/share/zavrel");
    setenv("HOME", oldHome.c_str(), 1);
    // Later tests find their data folder through this variable.
    setenv("ZAVREL_HOME", saved.c_str(), 1);
}

TEST(FileLocations, ResourcesFromTheEnvironmentOrTheSourceTree) {
    const char* fromEnv = std::getenv("ZAVREL_RESOURCES");
    const std::string saved = fromEnv ? fromEnv : "";
    unsetenv("ZAVREL_RESOURCES");
    // The test binary lives in a build folder inside the source tree.
    const std::string found = resourcesDirectory();
    EXPECT_FALSE(found.empty());
    EXPECT_TRUE(std::filesystem::is_directory(found));
    EXPECT_EQ(std::filesystem::path(found).filename(), "resources");
    const std::string custom = zavrel::test::makeTempDir("res");
    ASSERT_TRUE(writeFileAtomically(custom + "/a.txt", "x"));
    setenv("ZAVREL_RESOURCES", custom.c_str(), 1);
    EXPECT_EQ(resourcesDirectory(), custom);
    EXPECT_EQ(resourcePath("a.txt"), custom + "/a.txt");
    // A resource that does not exist gives an empty string, not a path that would fail later.
    EXPECT_EQ(resourcePath("missing.txt"), "");
    // Empty stands for a variable that was not set; it is removed again, not left behind with an
    // empty value.
    if (saved.empty())
        unsetenv("ZAVREL_RESOURCES");
    else
        setenv("ZAVREL_RESOURCES", saved.c_str(), 1);
}

TEST(UserDefaults, TypedValuesPersistAcrossAReload) {
    const std::string path = zavrel::test::makeTempDir("ud") + "/d.plist";
    {
        UserDefaults d("test", path);
        EXPECT_TRUE(d.setString("s", "text"));
        EXPECT_TRUE(d.setInteger("i", -5));
        EXPECT_TRUE(d.setBool("b", true));
        EXPECT_TRUE(d.setDouble("f", 1.5));
        EXPECT_TRUE(d.setObject("a", Array{1, "x"}));
        // Stored and then removed, so the second object also shows that a removal reaches the
        // file.
        EXPECT_TRUE(d.setObject("gone", 1));
        EXPECT_TRUE(d.removeObjectForKey("gone"));
    }
    UserDefaults again("test", path); // a fresh read from disk, as after a restart
    EXPECT_EQ(again.stringForKey("s"), "text");
    EXPECT_EQ(again.integerForKey("i"), -5);
    EXPECT_TRUE(again.boolForKey("b"));
    EXPECT_DOUBLE_EQ(again.doubleForKey("f"), 1.5);
    EXPECT_EQ(again.arrayForKey("a"), (Array{1, "x"}));
    EXPECT_FALSE(again.hasKey("gone"));
    EXPECT_EQ(again.integerForKey("gone", 9), 9);
    EXPECT_EQ(again.stringForKey("a", "fallback"), "fallback"); // an array is no string
}

TEST(UserDefaults, RegisteredDefaultsAnswerUntilAValueIsStored) {
    const std::string path = zavrel::test::makeTempDir("ud") + "/d.plist";
    UserDefaults d("test", path);
    d.registerDefaults({{"k", 7}});
    EXPECT_EQ(d.integerForKey("k"), 7);
    d.setInteger("k", 8);
    EXPECT_EQ(d.integerForKey("k"), 8);
    d.removeObjectForKey("k");
    // Removing the stored 8 uncovers the registered 7 again; without the registered layer the key
    // would simply be missing.
    EXPECT_EQ(d.integerForKey("k"), 7);
    Value onDisk;
    ASSERT_TRUE(readPropertyListFile(path, onDisk));
    EXPECT_FALSE(onDisk.contains("k")); // defaults are never written
}

TEST(UserDefaults, AnUnreadableFileIsKeptAsideSaidOnceAndStartsEmpty) {
    struct Case {
        const char* what;
        // A std::string so that a row can give its own length: the garbage row has 15 characters
        // and takes 16, which puts the literal's closing zero byte into the file.
        std::string bytes;
    } cases[] = {
        {"cut off", "<?xml version=\"1.0\"?><plist><dict><key>a</key>"},
        {"garbage", std::string("\x01\x02\xff not a plist", 16)},
        {"not a dictionary", "<?xml version=\"1.0\"?><plist><array><string>a</string></array></plist>"},
    };
    std::vector<FileTrouble> told;
    setFileTroubleTeller([&](const FileTrouble& t) { told.push_back(t); });
    const std::string dir = zavrel::test::makeTempDir("ud");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        told.clear();
        const std::string path = dir + "/" + c.what + ".plist";
        ASSERT_TRUE(writeFileAtomically(path, c.bytes));
        // Must exist before the UserDefaults below, whose constructor reads the file and reports
        // the trouble.
        ErrorLog log;
        UserDefaults d("broken", path);
        EXPECT_TRUE(d.dictionaryRepresentation().empty());
        EXPECT_NE(log.text.find("broken"), std::string::npos) << log.text;
        EXPECT_NE(log.text.find("starting empty"), std::string::npos) << log.text;
        std::string kept;
        ASSERT_TRUE(readFile(path + ".corrupt", kept));
        // The copy set aside must match byte for byte, so that nothing is lost for someone who
        // wants to rescue it.
        EXPECT_EQ(kept, c.bytes);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].file, path);
        EXPECT_EQ(told[0].keptAs, path + ".corrupt");
        EXPECT_EQ(told[0].what, "The settings");
        // New values are written to a good file, and nothing more is said.
        EXPECT_TRUE(d.setString("a", "b"));
        UserDefaults again("broken", path);
        EXPECT_EQ(again.stringForKey("a"), "b");
        // Still one: setString replaced the bad file with a good one, so the second object had
        // nothing to report.
        EXPECT_EQ(told.size(), 1u);
    }
    // The teller refers to the local vector, so it must be gone before that vector is.
    setFileTroubleTeller(nullptr);
}

// A write killed before its rename leaves a full-size copy beside the file; the next start removes such
// copies and nothing else.
TEST(UserDefaults, CopiesLeftByAKilledWriteGoAtTheNextStart) {
    const std::string dir = zavrel::test::makeTempDir("prefs");
    const std::string path = dir + "/zavrel.plist";
    {
        UserDefaults d("zavrel", path);
        ASSERT_TRUE(d.setString("big", std::string(64 * 1024, 'x')));
    }
    std::string full;
    ASSERT_TRUE(readFile(path, full));
    // A leftover is the settings file's own name, a dot and exactly six letters or digits. Each
    // name in the second list misses that by one thing: corrupt and a1B2c3d have seven characters,
    // ab-12c has a dash, and other.plist is another file.
    const std::vector<std::string> leftovers = {"zavrel.plist.a1B2c3", "zavrel.plist.ZZZZZZ"};
    const std::vector<std::string> kept = {"zavrel.plist.corrupt", "zavrel.plist.ab-12c",
                                           "other.plist.a1B2c3", "zavrel.plist.a1B2c3d"};
    // The leftovers hold complete, readable settings, so it must be the name that gets them
    // removed, not damaged content.
    for (const auto& name : leftovers)
        ASSERT_TRUE(writeFileAtomically(dir + "/" + name, full));
    for (const auto& name : kept)
        ASSERT_TRUE(writeFileAtomically(dir + "/" + name, "keep"));

    // The clean-up happens during construction; the real file must come through it with its value
    // intact.
    UserDefaults again("zavrel", path);
    EXPECT_EQ(again.stringForKey("big"), std::string(64 * 1024, 'x'));
    for (const auto& name : leftovers)
        EXPECT_FALSE(fileExists(dir + "/" + name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(fileExists(dir + "/" + name)) << name;
}

TEST(UserDefaults, NonDictionaryFileStartsEmpty) {
    const std::string path = zavrel::test::makeTempDir("ud") + "/array.plist";
    // Unlike a cut-off file this one parses without error. Only its top-level type is wrong, and
    // the message has to say that.
    ASSERT_TRUE(writePropertyListFile(path, Value(Array{1, 2})));
    ErrorLog log;
    UserDefaults d("array", path);
    EXPECT_TRUE(d.dictionaryRepresentation().empty());
    EXPECT_NE(log.text.find("no dictionary"), std::string::npos);
}

TEST(UserDefaults, FailedWriteKeepsTheValueAndSynchronizeRetries) {
    // A folder where the file should be makes every write fail, whatever the process's rights.
    const std::string path = zavrel::test::makeTempDir("ud") + "/d.plist";
    // Opened while nothing is at the path yet, so loading meets a missing file and not the folder
    // made on the next line.
    UserDefaults d("blocked", path);
    ASSERT_TRUE(ensureDirectory(path));
    {
        ErrorLog log;
        // The failed write is reported through the result and the log, but the new value stays in
        // memory and goes on being answered.
        EXPECT_FALSE(d.setString("k", "v"));
        EXPECT_NE(log.text.find("not saved"), std::string::npos);
    }
    EXPECT_EQ(d.stringForKey("k"), "v");
    // The value still counts as unsaved after a second failure, which is why the later call writes
    // it without another setString.
    EXPECT_FALSE(d.synchronize());
    // Removes the folder, which works because it is empty, and so frees the path for the file.
    std::filesystem::remove(path);
    EXPECT_TRUE(d.synchronize());
    UserDefaults again("blocked", path);
    EXPECT_EQ(again.stringForKey("k"), "v");
}

// A synchronize with nothing new since the last one leaves the flushed file alone (each rewrite is a
// new file, flushed to the disk, at several places of the start-up); anything new is written again,
// and so is a file that went away.
TEST(UserDefaults, SynchronizeRewritesOnlyWhatChanged) {
    const std::string path = zavrel::test::makeTempDir("ud") + "/s.plist";
    // The inode number reveals a rewrite that leaves the content the same: the new file exists
    // beside the old one before taking its name, so the two numbers must differ. Zero stands for a
    // missing file.
    auto inode = [&] {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    UserDefaults d("sync", path);
    ASSERT_TRUE(d.setString("k", "v"));
    ASSERT_TRUE(d.synchronize());
    const ino_t flushed = inode();
    ASSERT_NE(flushed, ino_t(0));
    EXPECT_TRUE(d.synchronize());
    EXPECT_EQ(inode(), flushed) << "rewritten with nothing new";
    ASSERT_TRUE(d.setString("k", "w"));
    // setString already wrote the file by itself; synchronize is not needed for the value to reach
    // it.
    EXPECT_NE(inode(), flushed);
    EXPECT_TRUE(d.synchronize());
    EXPECT_EQ(UserDefaults("sync", path).stringForKey("k"), "w");
    std::filesystem::remove(path);
    // Nothing changed in memory here, so synchronize has to notice that the file is missing; going
    // by unsaved changes alone it would write nothing.
    EXPECT_TRUE(d.synchronize());
    EXPECT_EQ(UserDefaults("sync", path).stringForKey("k"), "w");
}

TEST(UserDefaults, SuitesAreSharedPerDomainAndStoredUnderPreferences) {
    auto a = UserDefaults::suite("suite.one");
    auto b = UserDefaults::suite("suite.one");
    // Callers asking for one domain get the same object. Two objects over one file would each hold
    // their own values and overwrite the other's.
    EXPECT_EQ(a.get(), b.get());
    EXPECT_NE(a.get(), UserDefaults::suite("suite.two").get());
    a->setInteger("n", 3);
    EXPECT_TRUE(fileExists(preferencesDirectory() + "/suite.one.plist"));
    EXPECT_EQ(UserDefaults::standardUserDefaults().domain(), "zavrel");
    a->reload();
    EXPECT_EQ(a->integerForKey("n"), 3);
}

// A worker still under way at quit (a web request) may read the settings while the program exits.
std::weak_ptr<UserDefaults> gDomainAtExit;

// Ends the process with the verdict: 1 if the domain is already destroyed, 0 if it is alive. It
// uses _Exit because calling exit again from an exit handler is undefined, and because this
// replaces the status exit was given.
void checkTheDomainAfterTheStatics() {
    std::_Exit(gDomainAtExit.expired() ? 1 : 0);
}

void exitWithADomainInUse() {
    // Registered before the domain is first asked for: it runs after the statics made from here on go.
    std::atexit(checkTheDomainAfterTheStatics);
    // Only a weak pointer is kept, so the test does not itself hold the domain alive and hide its
    // destruction.
    gDomainAtExit = UserDefaults::suite("outlives.exit");
    UserDefaults::standardUserDefaults().setInteger("n", 1);
    // Runs the static destructors and then the handler, which replaces this status; a 2 seen
    // outside would mean that the handler never gave its verdict.
    std::exit(2);
}

TEST(UserDefaults, DomainsOutliveTheProgramsExit) {
    // This style starts the test program afresh for the child instead of only forking. Statics
    // made by earlier tests would otherwise already exist before the handler is registered, and
    // would then be destroyed after it, too late to be noticed.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWithADomainInUse(), testing::ExitedWithCode(0), "");
}

TEST(UserDefaults, ConcurrentWritersLoseNothing) {
    const std::string path = zavrel::test::makeTempDir("ud") + "/c.plist";
    UserDefaults d("c", path);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Four threads with 25 keys each, from k0_0 to k3_24, and no key twice: 100 entries if
            // no write is lost.
            for (int i = 0; i < 25; ++i)
                d.setInteger("k" + std::to_string(t) + "_" + std::to_string(i), i);
        });
    for (auto& t : threads)
        t.join();
    UserDefaults again("c", path);
    // Counted from the file, so an older state written last would show up too, even with all
    // values correct in memory.
    EXPECT_EQ(again.dictionaryRepresentation().size(), 100u);
}

TEST(Keychain, FileStoreKeepsSecretsPrivate) {
    setenv("ZAVREL_KEYCHAIN", "file", 1);
    // Asserted before anything is stored, so the test cannot go on to write into another kind of
    // keychain.
    ASSERT_EQ(Keychain::backendName(), "file");
    EXPECT_FALSE(Keychain::password("svc", "alice").has_value());
    ASSERT_TRUE(Keychain::setPassword("svc", "alice", "s3cret"));
    ASSERT_TRUE(Keychain::setPassword("svc", "bob", "other"));
    EXPECT_EQ(Keychain::password("svc", "alice").value_or(""), "s3cret");
    ASSERT_TRUE(Keychain::setPassword("svc", "alice", "new"));
    EXPECT_EQ(Keychain::password("svc", "alice").value_or(""), "new");
    EXPECT_TRUE(Keychain::removePassword("svc", "alice"));
    // The second removal returns false because there is nothing left to remove, which lets a
    // caller tell the two cases apart.
    EXPECT_FALSE(Keychain::removePassword("svc", "alice"));
    EXPECT_FALSE(Keychain::password("svc", "alice").has_value());
    // Accounts of one service are separate entries: removing alice leaves bob alone.
    EXPECT_EQ(Keychain::password("svc", "bob").value_or(""), "other");
    struct stat st;
    ASSERT_EQ(::stat((documentsDirectory() + "/keychain.plist").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions; 0600 lets only the owner read
    // and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Keychain, UnreadableFileIsKeptAsideNotOverwritten) {
    setenv("ZAVREL_KEYCHAIN", "file", 1);
    const std::string path = documentsDirectory() + "/keychain.plist";
    const std::string aside = path + ".corrupt";
    std::vector<FileTrouble> told;
    setFileTroubleTeller([&](const FileTrouble& t) { told.push_back(t); });
    // The first text is cut off and does not parse; the second is well formed but has an array
    // where a dictionary belongs.
    for (const std::string& bytes :
         {std::string("<plist><dict><key>svc</key>"), std::string("<plist><array/></plist>")}) {
        SCOPED_TRACE(bytes);
        told.clear();
        // Clears the copy from the round before, so the one compared below can only come from this
        // round.
        std::remove(aside.c_str());
        ASSERT_TRUE(writeFileAtomically(path, bytes, nullptr, 0600));
        // Looking up a password is enough to load the file, find it unreadable and set it aside;
        // the caller just sees no password.
        EXPECT_FALSE(Keychain::password("svc", "alice").has_value());
        // Said, naming where it is kept.
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].keptAs, aside);
        ASSERT_TRUE(Keychain::setPassword("svc", "alice", "fresh"));
        EXPECT_EQ(Keychain::password("svc", "alice").value_or(""), "fresh");
        std::string kept;
        ASSERT_TRUE(readFile(aside, kept));
        // Compared after the new password was saved: that write must leave the copy alone, since
        // it may be the only record of the old passwords.
        EXPECT_EQ(kept, bytes);
    }
    setFileTroubleTeller(nullptr);
}
