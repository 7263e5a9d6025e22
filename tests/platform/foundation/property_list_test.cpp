#include <gtest/gtest.h>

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

TEST(Value, ConversionsFollowTheStoredType) {
    struct Case {
        Value v;
        bool b;
        int64_t i;
        double d;
        std::string s;
    } cases[] = {
        {Value(true), true, 1, 1, "1"},
        {Value(42), true, 42, 42, "42"},
        {Value(2.5), true, 2, 2.5, "2.5"},
        {Value("17"), true, 17, 17, "17"},
        {Value("YES"), true, 0, 0, "YES"},
        {Value("0"), false, 0, 0, "0"},
        {Value(), false, 0, 0, ""},
        {Value(Array{}), false, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(c.v.toBool(), c.b);
        EXPECT_EQ(c.v.toInt(), c.i);
        EXPECT_DOUBLE_EQ(c.v.toDouble(), c.d);
        EXPECT_EQ(c.v.toString(), c.s);
    }
    EXPECT_EQ(Value(0.1).toString(), "0.1");
    EXPECT_EQ(Value(Array{}).toInt(-5), -5);
}

TEST(Value, DictionaryAccess) {
    Value v;
    v["a"]["b"] = 5;
    EXPECT_TRUE(v.isDictionary());
    EXPECT_EQ(v.get("a").get("b").toInt(), 5);
    EXPECT_TRUE(v.get("missing").isNull());
    EXPECT_TRUE(Value(3).get("x").isNull());
    EXPECT_TRUE(v.contains("a"));
    EXPECT_FALSE(v.contains("b"));
}

TEST(PropertyList, RoundTripsEveryTypeInBothFormats) {
    const Value original = sample();
    for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
        SCOPED_TRACE(format == PlistFormat::Xml ? "xml" : "binary");
        std::string bytes, error;
        ASSERT_TRUE(serializePropertyList(original, format, bytes, &error)) << error;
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
        EXPECT_NEAR(back.get("when").date()->secondsSince1970, format == PlistFormat::Xml ? 1700000000 : 1700000000.5,
                    1e-3);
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
        Value out("untouched");
        std::string error;
        EXPECT_FALSE(parsePropertyList(bytes, out, &error)) << bytes.substr(0, 20);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(out, Value("untouched"));
    }
}

TEST(PropertyList, DeepNestingIsRefused) {
    std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < 5000; ++i) xml += "<array>";
    for (int i = 0; i < 5000; ++i) xml += "</array>";
    xml += "</plist>";
    Value out;
    std::string error;
    EXPECT_FALSE(parsePropertyList(xml, out, &error));
    EXPECT_NE(error.find("deep"), std::string::npos);
}

TEST(PropertyList, FilesAreWrittenAtomically) {
    const std::string dir = zavrel::test::makeTempDir("plist");
    const std::string path = dir + "/sub/settings.plist";
    std::string error;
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
    ASSERT_TRUE(parseJson(R"({"a":[1,2.5,"x",true,null],"b":{"c":18446744073709551615}})", v, &error)) << error;
    const Array& a = *v.get("a").array();
    ASSERT_EQ(a.size(), 5u);
    EXPECT_EQ(a[0], Value(1));
    EXPECT_EQ(a[1], Value(2.5));
    EXPECT_EQ(a[2], Value("x"));
    EXPECT_EQ(a[3], Value(true));
    EXPECT_TRUE(a[4].isNull());
    EXPECT_TRUE(v.get("b").get("c").isReal()); // beyond int64
    EXPECT_EQ(dumpJson(Value(Dictionary{{"d", Data{'a', 'b'}}, {"n", 1}})), R"({"d":"YWI=","n":1})");
}

TEST(Json, MalformedTextGivesAnErrorNotAnException) {
    for (const char* text : {"", "{", "[1,]", "{\"a\" 1}", "nul", "\"\\u12\""}) {
        nlohmann::json j = "untouched";
        std::string error;
        EXPECT_FALSE(parseJson(text, j, &error)) << text;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(j, "untouched");
    }
    // Invalid UTF-8 is replaced when dumping instead of thrown on.
    EXPECT_NO_THROW(dumpJson(nlohmann::json(std::string("a\xff"))));
}

TEST(Xml, ParsesPrintsAndEscapes) {
    pugi::xml_document doc;
    std::string error;
    ASSERT_TRUE(parseXml("<a x=\"1\"><b>t&amp;u</b></a>", doc, &error)) << error;
    EXPECT_STREQ(doc.child("a").child("b").text().get(), "t&u");
    EXPECT_EQ(xmlToString(doc.child("a")), "<a x=\"1\"><b>t&amp;u</b></a>");
    pugi::xml_document bad;
    EXPECT_FALSE(parseXml("<a><b></a>", bad, &error));
    EXPECT_NE(error.find("offset"), std::string::npos);
    EXPECT_EQ(xmlEscape("<a & 'b' \"c\">"), "&lt;a &amp; &apos;b&apos; &quot;c&quot;&gt;");
}
