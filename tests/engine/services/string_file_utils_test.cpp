/*
 * Checks the string and file helpers through direct calls with fixed inputs. The string checks
 * compare plain results, except the one on string tables, which points ZAVREL_RESOURCES at a
 * temporary directory and has to reload the tables both after setting and after restoring it. The
 * file checks work on real directories, under the test home or in temporary ones, and read the log
 * through SystemLogLines. That helper takes over the log's sink, so each capture is scoped to end
 * before the next one starts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "engine/services/NgnFileUtils.h"
#include "engine/services/NgnStringUtils.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/StringsTable.h"
#include "tests/engine/services/system_log_lines.h"
#include "tests/support/test_home.h"

using namespace zavrel::engine;
using zavrel::foundation::Data;
using zavrel::foundation::Value;

namespace {

// Copies the characters unchanged as raw bytes, so that "ab" compares equal to decoder output 0x61
// 0x62.
Data bytes(const std::string& s) {
    return Data(s.begin(), s.end());
}

} // namespace

TEST(NgnStringUtils, EmptinessAndContainment) {
    EXPECT_EQ(NgnStringUtils::emptyValue(), "");
    EXPECT_EQ(NgnStringUtils::nullValue(), "(null)");
    // Each kind of argument is checked on its own: a null Value, an absent optional, a null
    // pointer and an empty string all count as empty, while a space and the number 0 do not.
    EXPECT_TRUE(NgnStringUtils::isNullOrEmpty(Value()));
    EXPECT_TRUE(NgnStringUtils::isNullOrEmpty(std::optional<std::string>()));
    EXPECT_TRUE(NgnStringUtils::isNullOrEmpty(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(NgnStringUtils::isNullOrEmpty(std::string()));
    EXPECT_FALSE(NgnStringUtils::isNullOrEmpty(" "));
    EXPECT_FALSE(NgnStringUtils::isNullOrEmpty(Value(0)));
    EXPECT_TRUE(NgnStringUtils::isEmptyOrSpaceAndNewline(" \n"));
    EXPECT_TRUE(NgnStringUtils::isEmptyOrSpaceAndNewline(""));
    EXPECT_FALSE(NgnStringUtils::isEmptyOrSpaceAndNewline(" x\n"));
    // An absent text counts as containing whatever is asked for, so a true result does not prove
    // that there is a text.
    EXPECT_TRUE(NgnStringUtils::contains(std::optional<std::string>(), "anything"));
    EXPECT_TRUE(NgnStringUtils::contains(std::string("abcdef"), "cd"));
    EXPECT_FALSE(NgnStringUtils::contains(std::string("abcdef"), "dc"));
}

TEST(NgnStringUtils, Conversions) {
    // has_value() is asked directly because value_or("") would hide the difference between an
    // absent string and an empty one.
    EXPECT_FALSE(NgnStringUtils::toNSString(nullptr).has_value());
    EXPECT_EQ(NgnStringUtils::toNSString("žluť").value_or(""), "žluť");
    std::string s = "abc";
    EXPECT_STREQ(NgnStringUtils::toCString(s), "abc");
    EXPECT_EQ(NgnStringUtils::objectToNSString(Value()), "");
    EXPECT_EQ(NgnStringUtils::objectToNSString(Value("t")), "t");
    EXPECT_EQ(NgnStringUtils::objectToNSString(Value(42)), "42");
    // 0xFF8000 splits into 0xFF, 0x80 and 0x00, which divided by 255 give 1.0, 128/255 and 0.0;
    // the alpha is 1.0, as the number carries none.
    EXPECT_EQ(NgnStringUtils::colorFromRGBValue(0xFF8000), (NgnColor{1.0, 128 / 255.0, 0.0, 1.0}));
    EXPECT_EQ(NgnStringUtils::stringBetweenString("a<b>c</b>", "<b>", "</b>").value_or("?"), "c");
    // The end marker is searched for behind the start marker: the first ";" stands before "y=" and
    // must not be taken.
    EXPECT_EQ(NgnStringUtils::stringBetweenString("x=1;y=2;", "y=", ";").value_or("?"), "2");
    // Either marker missing gives no value, not the rest of the text.
    EXPECT_FALSE(NgnStringUtils::stringBetweenString("abc", "x", "c").has_value());
    EXPECT_FALSE(NgnStringUtils::stringBetweenString("abc", "a", "x").has_value());
    // Counted from one, the characters 1, 3 and 5 are kept.
    EXPECT_EQ(NgnStringUtils::oddString("abcdef"), "ace");
    EXPECT_EQ(NgnStringUtils::oddString(""), "");
    // The picking goes by character, not by byte: these letters take two bytes each in UTF-8, and
    // taking every second byte would tear them apart.
    EXPECT_EQ(NgnStringUtils::oddString("čřžý"), "čž");
    EXPECT_EQ(NgnStringUtils::hexString(Data{0x00, 0xAB, 0x0F}), "00ab0f");
}

TEST(NgnStringUtils, RandomTexts) {
    // The fixed 4 and the [89AB] are the version and variant digits of a random UUID; lower-case
    // digits would fail the match.
    const std::regex uuid("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
    std::set<std::string> uuids;
    for (int i = 0; i < 50; ++i) {
        std::string u = NgnStringUtils::generateUuidString();
        EXPECT_TRUE(std::regex_match(u, uuid)) << u;
        uuids.insert(u);
    }
    // The set drops duplicates, so 50 entries mean that no UUID came twice.
    EXPECT_EQ(uuids.size(), 50u);
    EXPECT_EQ(NgnStringUtils::genRandStringLength(0), "");
    // A negative length is treated like zero and must not turn into a huge unsigned size.
    EXPECT_EQ(NgnStringUtils::genRandStringLength(-3), "");
    const std::string r = NgnStringUtils::genRandStringLength(200);
    EXPECT_EQ(r.size(), 200u);
    EXPECT_TRUE(std::regex_match(r, std::regex("^[a-zA-Z0-9]+$")));
}

TEST(NgnStringUtils, DigestsAreLowerCaseHex) {
    struct Case {
        std::string input, md5, sha1;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", "c12252ceda8be8994d5fa0290a47231c1d16aae3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NgnStringUtils::md5(c.input), c.md5);
        EXPECT_EQ(NgnStringUtils::sha1(c.input), c.sha1);
    }
    // Absent input is not hashed, so the result is no 32-digit digest; callers can tell it from
    // the digest of an empty text in the first row.
    EXPECT_EQ(NgnStringUtils::md5(std::nullopt), "");
    EXPECT_EQ(NgnStringUtils::sha1(std::nullopt), "");
}

TEST(NgnStringUtils, UrlEncoding) {
    // A space becomes %20 and not "+", and "&" is escaped so that a value cannot split a form
    // field.
    EXPECT_EQ(NgnStringUtils::urlEncodedString("a b&c"), "a%20b%26c");
    EXPECT_EQ(NgnStringUtils::urlEncodedString("!*'();:@&=+$,/?%#[]"),
              "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");
    EXPECT_EQ(NgnStringUtils::urlEncodedString("Az09-_.~"), "Az09-_.~");
    // Escaping works on UTF-8 bytes, so one letter of two bytes gives two escapes.
    EXPECT_EQ(NgnStringUtils::urlEncodedString("é"), "%C3%A9");
}

TEST(NgnStringUtils, Base64Encoding) {
    // Two bytes left over need one "=", a single byte needs two, and a full group of three needs
    // none.
    EXPECT_EQ(NgnStringUtils::base64Encoding(bytes("ab")), "YWI=");
    EXPECT_EQ(NgnStringUtils::base64Encoding(bytes("a")), "YQ==");
    EXPECT_EQ(NgnStringUtils::base64Encoding(bytes("abc")), "YWJj");
    EXPECT_EQ(NgnStringUtils::base64Encoding(Data()), "");
    // 57 bytes are 19 groups of three and encode to exactly 76 characters. Even this one full line
    // gets its newline, hence 77 characters with the newline at index 76.
    Data d57(57);
    for (size_t i = 0; i < d57.size(); ++i)
        d57[i] = uint8_t(i * 7);
    const std::string lined = NgnStringUtils::base64EncodingWithLineLength(d57, 76);
    ASSERT_EQ(lined.size(), 77u);
    EXPECT_EQ(lined.back(), '\n');
    EXPECT_EQ(lined.find('\n'), 76u);
    // A line length that is not a multiple of four is rounded up.
    const std::string ten = NgnStringUtils::base64EncodingWithLineLength(bytes("abcdefghijklmnop"), 10);
    // Sixteen bytes encode to 24 characters; with 10 rounded up to 12 they make two lines, each
    // closed by a newline.
    EXPECT_EQ(ten, "YWJjZGVmZ2hp\namtsbW5vcA==\n");
}

TEST(NgnStringUtils, Base64Decoding) {
    EXPECT_EQ(NgnStringUtils::base64Decoding("YWI=").value(), bytes("ab"));
    EXPECT_EQ(NgnStringUtils::base64Decoding("YW\nI=").value(), bytes("ab"));
    EXPECT_EQ(NgnStringUtils::base64Decoding("YQ==").value(), bytes("a"));
    // Characters outside the alphabet are skipped wherever they stand, here a space, a line end
    // and "*".
    EXPECT_EQ(NgnStringUtils::base64Decoding("YW Jj\r\n*").value(), bytes("abc"));
    EXPECT_EQ(NgnStringUtils::base64Decoding("YWJj=ZGVm").value(), bytes("abc")); // "=" ends it
    EXPECT_FALSE(NgnStringUtils::base64Decoding(std::nullopt).has_value());
    // Every byte value occurs once, and 256 is 85 * 3 + 1, so the round trip covers padding too.
    Data all(256);
    for (int i = 0; i < 256; ++i)
        all[size_t(i)] = uint8_t(i);
    for (int line : {0, 4, 76})
        EXPECT_EQ(
            NgnStringUtils::base64Decoding(NgnStringUtils::base64EncodingWithLineLength(all, line)).value(),
            all);
}

TEST(NgnStringUtils, StringTablesFromTheResources) {
    const std::string dir = zavrel::test::makeTempDir("res");
    ASSERT_TRUE(zavrel::foundation::writeFileAtomically(
        dir + "/countrycode.strings", "/* calling codes */\n\"CZ\" = \"420\";\n\"US\" = \"1\";\n"));
    ASSERT_TRUE(
        zavrel::foundation::writeFileAtomically(dir + "/agent.strings", "\"ua\" = \"zavrel/1.0\";\n"));
    ASSERT_TRUE(
        zavrel::foundation::writeFileAtomically(dir + "/Localizable.strings", "\"other\" = \"Other\";\n"));
    // The old value is copied into a string at once, because setenv may invalidate the pointer
    // that getenv returned.
    const char* old = std::getenv("ZAVREL_RESOURCES");
    const std::string saved = old ? old : "";
    setenv("ZAVREL_RESOURCES", dir.c_str(), 1);
    zavrel::foundation::reloadStringTables();
    EXPECT_EQ(NgnStringUtils::getTelephoneArea("CZ"), "420");
    EXPECT_EQ(NgnStringUtils::getTelephoneArea("XX"), "XX"); // the key itself
    EXPECT_EQ(NgnStringUtils::getAgentString("ua"), "zavrel/1.0");
    EXPECT_EQ(NgnStringUtils::getAgentString("other"), "Other"); // from the default table
    EXPECT_EQ(NgnStringUtils::getAgentString("none"), "none");
    if (saved.empty())
        unsetenv("ZAVREL_RESOURCES");
    else
        setenv("ZAVREL_RESOURCES", saved.c_str(), 1);
    // Reloaded again after the variable is restored, or later tests in the same process would
    // still see the temporary tables.
    zavrel::foundation::reloadStringTables();
}

TEST(NgnFileUtils, PathsAndDirectories) {
    const std::string docs = NgnFileUtils::getDocumentDirectory();
    EXPECT_EQ(docs, zavrel::test::testHome());
    EXPECT_EQ(NgnFileUtils::generateFilePathFromFileOrDirectory("media/x.png"), docs + "/media/x.png");
    // Slashes at both ends are dropped, so the joined path has neither a double nor a trailing
    // one.
    EXPECT_EQ(NgnFileUtils::generateFilePathFromFileOrDirectory("/avatar/"), docs + "/avatar");
    EXPECT_TRUE(NgnFileUtils::createDirectoryAndSubDirectory("single"));
    EXPECT_TRUE(std::filesystem::is_directory(docs + "/single"));
    EXPECT_TRUE(NgnFileUtils::createDirectoryAndSubDirectory("a/b/c"));
    EXPECT_TRUE(std::filesystem::is_directory(docs + "/a/b/c"));
    EXPECT_TRUE(NgnFileUtils::createDirectory("a")); // exists already
    {
        SystemLogLines log;
        EXPECT_FALSE(NgnFileUtils::createDirectory("missing/level")); // no intermediate levels
        EXPECT_NE(log.text().find("Create directory error: "), std::string::npos);
    }
    // Starts only after the inner capture has ended, as that one's destructor clears the sink and
    // would silence this one.
    SystemLogLines log;
    auto names = NgnFileUtils::listFileInDirectory("a", false);
    ASSERT_TRUE(names.has_value());
    // Only the direct child is listed: a/b/c exists from the calls above, but "c" does not appear.
    EXPECT_EQ(*names, std::vector<std::string>{"b"});
    EXPECT_NE(log.text().find("listFileInDirectory " + docs + "/a"), std::string::npos);
    EXPECT_FALSE(NgnFileUtils::listFileInDirectory("nowhere", true).has_value());
}

TEST(NgnFileUtils, DeleteMoveAndDates) {
    const std::string dir = zavrel::test::makeTempDir("fu");
    // Deleting a file that is not there counts as success, as does emptying a missing directory
    // further down.
    EXPECT_TRUE(NgnFileUtils::deleteFileWithPath(dir + "/missing"));
    ASSERT_TRUE(zavrel::foundation::writeFileAtomically(dir + "/f1", "1"));
    ASSERT_TRUE(zavrel::foundation::writeFileAtomically(dir + "/sub/f2", "2"));
    {
        SystemLogLines log;
        EXPECT_TRUE(NgnFileUtils::deleteFileWithPath(dir + "/f1"));
        EXPECT_NE(log.text().find("deleteFileWithPath " + dir + "/f1\n"), std::string::npos);
        EXPECT_NE(log.text().find("deleteFileWithPath 1\n"), std::string::npos);
    }
    EXPECT_FALSE(NgnFileUtils::isFileExist(dir + "/f1"));
    ASSERT_TRUE(zavrel::foundation::writeFileAtomically(dir + "/f3", "3"));
    // At this point f3 and sub/f2 are left, so the directory is only empty afterwards if
    // subdirectories are removed as well as files.
    EXPECT_TRUE(NgnFileUtils::deleteAllFilesInDirectory(dir));
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    EXPECT_TRUE(NgnFileUtils::deleteAllFilesInDirectory(dir + "/nowhere"));

    ASSERT_TRUE(zavrel::foundation::writeFileAtomically(dir + "/src", "data"));
    {
        SystemLogLines log;
        EXPECT_TRUE(NgnFileUtils::moveFileFromSoure(dir + "/src", dir + "/dst"));
        EXPECT_NE(log.text().find("Move File successfully"), std::string::npos);
    }
    EXPECT_FALSE(NgnFileUtils::isFileExist(dir + "/src"));
    ASSERT_TRUE(zavrel::foundation::writeFileAtomically(dir + "/other", "x"));
    {
        SystemLogLines log;
        EXPECT_FALSE(NgnFileUtils::moveFileFromSoure(dir + "/missing", dir + "/dst2"));
        EXPECT_FALSE(NgnFileUtils::moveFileFromSoure(dir + "/other", dir + "/dst")); // never overwrites
        EXPECT_NE(log.text().find("Unable to move file: "), std::string::npos);
    }
    // The content of dst shows that the refused second move left the file from the first one
    // untouched.
    std::string content;
    ASSERT_TRUE(zavrel::foundation::readFile(dir + "/dst", content));
    EXPECT_EQ(content, "data");

    const double now = zavrel::foundation::Date::now().secondsSince1970;
    // A missing file reports the current time instead of an error, so callers cannot use the date
    // to test for existence.
    EXPECT_NEAR(NgnFileUtils::getFileLastModified(dir + "/missing").secondsSince1970, now, 5);
    std::filesystem::last_write_time(dir + "/dst",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
    EXPECT_NEAR(NgnFileUtils::getFileLastModified(dir + "/dst").secondsSince1970, now - 48 * 3600, 60);
}
