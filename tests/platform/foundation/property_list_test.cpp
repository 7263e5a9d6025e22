/*
 * Checks Value and the code that reads and writes it as property lists, in XML and binary form,
 * and as JSON, along with the XML and UTF-8 helpers. Many tests send a value through a serialiser
 * and back through the parser, then compare. Others feed input that is malformed, too deep,
 * looping or damaged, and expect a plain refusal, mostly with an error text and the output left
 * alone. One shared sample covers the value types, and a small writer builds binary lists byte by
 * byte for shapes such as loops.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Xml.h"
#include "tests/support/test_home.h"

using namespace zavrel::foundation;

namespace {

// Picks values that a careless format would lose: an integer beyond 32 bits, a date with half a
// second, bytes including 0 and 255, text outside ASCII, and an empty string, array and
// dictionary. It holds no null.
Value sample() {
    Dictionary inner{{"level", 3}, {"ratio", 0.25}, {"flag", false}};
    return Value(Dictionary{
        {"name", "Zavřel ☎"},
        {"empty", ""},
        {"count", int64_t(1) << 40},
        {"negative", -17},
        {"pi", 3.14159},
        {"on", true},
        {"blob", Data{0, 1, 2, 254, 255}},
        {"when", Date{1700000000.5}},
        {"list", Array{1, "two", Array{}, Dictionary{}}},
        {"inner", inner},
    });
}

} // namespace

// Numeric text converts by its number, so "17" gives 17 and "0" is false, while "YES" is true yet
// 0 as a number. Reals are cut to integers (2.5 gives 2), and null or a container gives false, 0
// and empty text.
TEST(Value, ConversionsFollowTheStoredType) {
    struct Case {
        Value v;
        bool b;
        int64_t i;
        double d;
        std::string s;
    } cases[] = {
        {Value(true), true, 1, 1, "1"},    {Value(42), true, 42, 42, "42"},
        {Value(2.5), true, 2, 2.5, "2.5"}, {Value("17"), true, 17, 17, "17"},
        {Value("YES"), true, 0, 0, "YES"}, {Value("0"), false, 0, 0, "0"},
        {Value(), false, 0, 0, ""},        {Value(Array{}), false, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(c.v.toBool(), c.b);
        EXPECT_EQ(c.v.toInt(), c.i);
        EXPECT_DOUBLE_EQ(c.v.toDouble(), c.d);
        EXPECT_EQ(c.v.toString(), c.s);
    }
    EXPECT_EQ(Value(0.1).toString(), "0.1");
    // The argument is the fallback for a value with no numeric form, in place of the usual 0.
    EXPECT_EQ(Value(Array{}).toInt(-5), -5);
}

// Each byte that belongs to no valid sequence becomes its own U+FFFD (EF BF BD), not one mark per
// broken sequence: the two bytes C0 AF give two marks, the surrogate's three bytes give three.
TEST(Value, Utf8IsCheckedAndMended) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"\xC5\x99\xE2\x98\x8E\xF0\x9F\x98\x80", "\xC5\x99\xE2\x98\x8E\xF0\x9F\x98\x80"},
        {"a\xF7"
         "b",
         "a\xEF\xBF\xBD"
         "b"},                                                    // stray byte
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong "/"
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate
        {"\xE2\x98", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // cut short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitizeUtf8(c.in), c.out);
        // Text is valid exactly when mending leaves it unchanged, so the table needs no separate
        // column for this.
        EXPECT_EQ(isValidUtf8(c.in), c.in == c.out);
        EXPECT_TRUE(isValidUtf8(sanitizeUtf8(c.in)));
    }
}

TEST(PropertyList, InvalidUtf8IsMendedSoTheFileReadsBack) {
    const Value v(Dictionary{{"k\xF7", "v\xFF"}, {"ok", "fine"}});
    for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
        std::string bytes, error;
        ASSERT_TRUE(serializePropertyList(v, format, bytes, &error)) << error;
        Value back;
        ASSERT_TRUE(parsePropertyList(bytes, back, &error)) << error;
        // Keys are mended as well as values, so the entry is found only under its mended key.
        EXPECT_EQ(back.get("k\xEF\xBF\xBD"), Value("v\xEF\xBF\xBD"));
        EXPECT_EQ(back.get("ok"), Value("fine"));
    }
}

TEST(Value, DictionaryAccess) {
    Value v;
    // Indexing a null value turns it into a dictionary and adds the missing key, so one assignment
    // builds both levels.
    v["a"]["b"] = 5;
    EXPECT_TRUE(v.isDictionary());
    EXPECT_EQ(v.get("a").get("b").toInt(), 5);
    EXPECT_TRUE(v.get("missing").isNull());
    // Reading is forgiving: get on something that is no dictionary gives null, just as a missing
    // key does.
    EXPECT_TRUE(Value(3).get("x").isNull());
    EXPECT_TRUE(v.contains("a"));
    // Only the value's own keys count; "b" lies one level further down.
    EXPECT_FALSE(v.contains("b"));
}

TEST(PropertyList, RoundTripsEveryTypeInBothFormats) {
    const Value original = sample();
    for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
        SCOPED_TRACE(format == PlistFormat::Xml ? "xml" : "binary");
        std::string bytes, error;
        ASSERT_TRUE(serializePropertyList(original, format, bytes, &error)) << error;
        // A round trip alone would pass even if the format argument were ignored, so the opening
        // bytes are checked too.
        if (format == PlistFormat::Xml) {
            EXPECT_NE(bytes.find("<plist"), std::string::npos);
        } else {
            EXPECT_EQ(bytes.rfind("bplist", 0), 0u);
        }
        Value back;
        ASSERT_TRUE(parsePropertyList(bytes, back, &error)) << error;
        EXPECT_EQ(back.get("name").toString(), "Zavřel ☎");
        EXPECT_EQ(back.get("count").toInt(), int64_t(1) << 40);
        EXPECT_EQ(back.get("negative").toInt(), -17);
        EXPECT_DOUBLE_EQ(back.get("pi").toDouble(), 3.14159);
        ASSERT_TRUE(back.get("when").isDate());
        // XML dates hold whole seconds; binary ones keep the fraction.
        EXPECT_NEAR(back.get("when").date()->secondsSince1970,
                    format == PlistFormat::Xml ? 1700000000 : 1700000000.5, 1e-3);
        EXPECT_EQ(back.get("blob"), original.get("blob"));
        EXPECT_EQ(back.get("list"), original.get("list"));
        EXPECT_EQ(back.get("inner"), original.get("inner"));
        EXPECT_EQ(back.get("on"), Value(true));
        EXPECT_EQ(back.get("empty"), Value(""));
    }
}

TEST(PropertyList, RejectsBadInputWithAReason) {
    const std::string cases[] = {
        "",
        "not a plist at all",
        "<?xml version=\"1.0\"?><plist><dict><key>a</key><string>unterminated",
        "bplist00\x01\x02garbage",
        std::string(100, '\0'),
        std::string(300, '<') + "dict>",
    };
    for (const auto& bytes : cases) {
        // The output starts with a known value because a failed parse must leave it as it was; a
        // caller can then keep its defaults.
        Value out("untouched");
        std::string error;
        EXPECT_FALSE(parsePropertyList(bytes, out, &error)) << bytes.substr(0, 20);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(out, Value("untouched"));
    }
}

TEST(PropertyList, DatesOutsideTheFormatAreClamped) {
    // Infinitely far dates are not needed to overflow: these are finite but far outside 32 bits of
    // seconds, and NaN compares with nothing, so a plain range check would let it through.
    for (double t : {1e300, -1e300, std::nan("")}) {
        std::string bytes;
        ASSERT_TRUE(serializePropertyList(Value(Array{Date{t}}), PlistFormat::Binary, bytes));
        Value back;
        ASSERT_TRUE(parsePropertyList(bytes, back));
        ASSERT_TRUE(back.array() && back.array()->at(0).isDate());
        const double s = back.array()->at(0).date()->secondsSince1970;
        // 978307200 is the start of 2001 in Unix seconds, from which property list dates count.
        // The limits are thus about 3125790847 and -1169176448, with two seconds of slack. Either
        // end is accepted for each input, so the side NaN falls on is not fixed here.
        EXPECT_TRUE(s > 978307200.0 + INT32_MAX - 2 || s < 978307200.0 + INT32_MIN + 2) << s;
    }
}

TEST(PropertyList, DeepNestingIsRefused) {
    std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < 5000; ++i)
        xml += "<array>";
    for (int i = 0; i < 5000; ++i)
        xml += "</array>";
    xml += "</plist>";
    Value out;
    std::string error;
    EXPECT_FALSE(parsePropertyList(xml, out, &error));
    // The text is well formed, so depth is the only ground for refusal; the word in the error
    // tells it from a syntax error.
    EXPECT_NE(error.find("deep"), std::string::npos);
}

// A binary list of n arrays, each holding the next (object i refers to i + 1); with loop the last
// refers back to the first.
std::string nestedBinary(uint32_t n, bool loop) {
    // Objects and offset table grow side by side, as each table entry is its object's position: 8
    // header bytes plus the objects written so far. A one-element array takes 5 bytes, a marker
    // and a 4-byte reference, so for n = 3 the offsets are 8, 13 and 18.
    std::string objects, table;
    auto be32 = [](std::string& out, uint64_t v) {
        for (int i = 3; i >= 0; --i)
            out += char((v >> (8 * i)) & 0xFF);
    };
    for (uint32_t i = 0; i < n; ++i) {
        be32(table, 8 + objects.size());
        if (i + 1 == n && !loop) {
            objects += char(0xA0); // the innermost, empty array
        } else {
            // The high half of the marker means array, the low half is its element count, here 1.
            objects += char(0xA1);
            // Reference 0 is reached only by the last object of a looping list and closes the
            // circle to the root.
            be32(objects, i + 1 < n ? i + 1 : 0);
        }
    }
    std::string out = "bplist00" + objects + table;
    // The trailer must come to exactly 32 bytes: six zeros, the widths of an offset and of a
    // reference (both 4), then the object count, the root's index and the table's position as
    // 64-bit numbers. For n = 3 without a loop the objects take 11 bytes, so the table starts at
    // 19.
    std::string trailer(6, '\0');
    trailer += char(4);
    trailer += char(4);
    auto be64 = [](std::string& o, uint64_t v) {
        for (int i = 7; i >= 0; --i)
            o += char((v >> (8 * i)) & 0xFF);
    };
    be64(trailer, n);
    be64(trailer, 0);
    be64(trailer, 8 + objects.size());
    return out + trailer;
}

TEST(PropertyList, DeepOrLoopingBinaryListsAreRefusedBeforeParsing) {
    // The limit lies somewhere from 200 up to 299 levels. The 200000 case would exhaust the stack
    // of a recursive parser, and the loop, though only three objects long, would never end, so
    // both need refusing beforehand.
    struct Case {
        uint32_t n;
        bool loop;
        bool ok;
    } cases[] = {
        {10, false, true}, {200, false, true}, {300, false, false}, {200000, false, false}, {3, true, false}};
    for (const auto& c : cases) {
        Value v;
        std::string error;
        EXPECT_EQ(parsePropertyList(nestedBinary(c.n, c.loop), v, &error), c.ok) << c.n << " " << error;
        if (c.ok) {
            int depth = 0;
            // Stops at the innermost array, which is empty and not counted: 10 arrays give a depth
            // of 9.
            for (const Value* p = &v; p->array() && !p->array()->empty(); p = &p->array()->front())
                ++depth;
            EXPECT_EQ(depth, int(c.n) - 1);
        }
    }
}

TEST(PropertyList, FilesAreWrittenAtomically) {
    const std::string dir = zavrel::test::makeTempDir("plist");
    const std::string path = dir + "/sub/settings.plist";
    std::string error;
    // The "sub" folder does not exist yet, so writing has to create it.
    ASSERT_TRUE(writePropertyListFile(path, sample(), PlistFormat::Binary, &error)) << error;
    Value back;
    ASSERT_TRUE(readPropertyListFile(path, back, &error)) << error;
    EXPECT_EQ(back.get("inner"), sample().get("inner"));
    // No temporary file is left beside it.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir + "/sub")) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
    EXPECT_FALSE(readPropertyListFile(dir + "/missing.plist", back, &error));
    EXPECT_NE(error.find("missing.plist"), std::string::npos);
    EXPECT_FALSE(writePropertyListFile(path, Value(), PlistFormat::Xml, &error)); // a bare null
}

TEST(Json, ParsesAndConvertsToValues) {
    Value v;
    std::string error;
    ASSERT_TRUE(parseJson(R"({"a":[1,2.5,"x",true,null],"b":{"c":18446744073709551615}})", v, &error))
        << error;
    const Array& a = *v.get("a").array();
    ASSERT_EQ(a.size(), 5u);
    EXPECT_EQ(a[0], Value(1));
    EXPECT_EQ(a[1], Value(2.5));
    EXPECT_EQ(a[2], Value("x"));
    EXPECT_EQ(a[3], Value(true));
    EXPECT_TRUE(a[4].isNull());
    EXPECT_TRUE(v.get("b").get("c").isReal()); // beyond int64
    // JSON has no type for raw bytes, so data is written as Base64 text: the bytes of "ab" become
    // "YWI=".
    EXPECT_EQ(dumpJson(Value(Dictionary{{"d", Data{'a', 'b'}}, {"n", 1}})), R"({"d":"YWI=","n":1})");
}

TEST(Json, MalformedTextGivesAnErrorNotAnException) {
    for (const char* text : {"", "{", "[1,]", "{\"a\" 1}", "nul", "\"\\u12\""}) {
        // Holds a string beforehand to show that a failed parse does not touch the output.
        nlohmann::json j = "untouched";
        std::string error;
        EXPECT_FALSE(parseJson(text, j, &error)) << text;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(j, "untouched");
    }
    nlohmann::json j;
    std::string error;
    // 500 levels pass here, more than binary property lists are allowed. The exact error below
    // shows that the depth check refused the larger text, not the parser.
    EXPECT_TRUE(parseJson(std::string(500, '[') + std::string(500, ']'), j, &error)) << error;
    EXPECT_FALSE(parseJson(std::string(100000, '[') + std::string(100000, ']'), j, &error));
    EXPECT_EQ(error, "nesting too deep");
    EXPECT_TRUE(parseJson("[\"[[[[\"]", j, &error)); // brackets inside strings do not count
    // Invalid UTF-8 is replaced when dumping instead of thrown on.
    EXPECT_NO_THROW(dumpJson(nlohmann::json(std::string("a\xff"))));
}

TEST(Xml, ParsesPrintsAndEscapes) {
    pugi::xml_document doc;
    std::string error;
    ASSERT_TRUE(parseXml("<a x=\"1\"><b>t&amp;u</b></a>", doc, &error)) << error;
    EXPECT_STREQ(doc.child("a").child("b").text().get(), "t&u");
    // Entities are decoded on reading and encoded again on printing, and the output carries no
    // added indentation or line end.
    EXPECT_EQ(xmlToString(doc.child("a")), "<a x=\"1\"><b>t&amp;u</b></a>");
    pugi::xml_document bad;
    EXPECT_FALSE(parseXml("<a><b></a>", bad, &error));
    EXPECT_NE(error.find("offset"), std::string::npos);
    EXPECT_EQ(xmlEscape("<a & 'b' \"c\">"), "&lt;a &amp; &apos;b&apos; &quot;c&quot;&gt;");
}

TEST(PropertyList, DamagedFilesNeverCrashTheReader) {
    // Every single-byte change and every truncation of a small binary list, and random damage to
    // both formats: each either parses to something that serialises again or is refused.
    std::string binary, xml;
    const Value small(Dictionary{{"a", Array{1, "x", Data{9}}}, {"b", Date{5}}, {"c", 2.5}});
    ASSERT_TRUE(serializePropertyList(small, PlistFormat::Binary, binary));
    ASSERT_TRUE(serializePropertyList(sample(), PlistFormat::Xml, xml));
    auto check = [](const std::string& bytes) {
        Value v;
        // A null result is skipped because a bare null cannot be written as a property list.
        if (parsePropertyList(bytes, v) && !v.isNull()) {
            std::string again;
            EXPECT_TRUE(serializePropertyList(v, PlistFormat::Binary, again));
        }
    };
    for (size_t i = 0; i < binary.size(); ++i) {
        check(binary.substr(0, i));
        // Added modulo 256, these raise the byte by one, flip its top bit and lower it by one:
        // 0x41 becomes 0x42, 0xC1 and 0x40.
        for (int delta : {1, 0x80, 0xFF}) {
            std::string damaged = binary;
            damaged[i] = char(uint8_t(damaged[i]) + delta);
            check(damaged);
        }
    }
    // A fixed seed repeats the same damage on each run, so a failure can be reproduced. The
    // unsigned arithmetic wraps by design of the language, without undefined behaviour.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 2000; ++round) {
        std::string damaged = (round % 2) ? binary : xml;
        // Up to four bytes change, fewer if a position repeats or a byte is replaced by itself.
        // The new byte comes from the top bits, which vary better than the low ones in a generator
        // of this kind.
        for (int k = 0; k < 4; ++k)
            damaged[next() % damaged.size()] = char(next() >> 24);
        check(damaged);
    }
}
