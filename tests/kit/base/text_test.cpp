// Strings, name=value parameters and buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/base/tsk_buffer.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_params.h"
#include "kit/base/tsk_string.h"
#include "tests/kit/base/log_capture.h"

namespace {

using kitbase_test::LogCapture;

// Owns a tsk_malloc'ed text for a test.
struct Text {
    // Must be null or come from the tsk allocator, because the destructor releases it with
    // tsk_free. Functions given &s may replace the pointer, and the destructor then frees
    // whichever one is current. Keep one Text per allocation, since a copy would hold the same
    // pointer.
    char* s = nullptr;
    ~Text() { tsk_free(reinterpret_cast<void**>(&s)); }
    // Null becomes a visible marker, which keeps a missing text apart from an empty one and avoids
    // building a std::string from a null pointer.
    std::string str() const { return s ? s : "<null>"; }
};

TEST(TskString, DuplicateAndUpdate) {
    Text t;
    t.s = tsk_strdup("hello");
    EXPECT_EQ(t.str(), "hello");
    EXPECT_EQ(tsk_strdup(nullptr), nullptr);
    Text n;
    // The count is an upper limit: 3 cuts "abcdef" to "abc", while 10 on "ab" further down stops
    // at the terminator.
    n.s = tsk_strndup("abcdef", 3);
    EXPECT_EQ(n.str(), "abc");
    Text longer;
    longer.s = tsk_strndup("ab", 10);
    EXPECT_EQ(longer.str(), "ab");
    EXPECT_EQ(tsk_strupdate(&t.s, "world"), 0);
    EXPECT_EQ(t.str(), "world");
    // The source is the very allocation being replaced, so freeing the old text before copying it
    // would lose the content.
    EXPECT_EQ(tsk_strupdate(&t.s, t.s), 0); // updating with itself keeps the text
    EXPECT_EQ(t.str(), "world");
    // Updating with null is valid and leaves no text, whereas a null address for the destination
    // is an error.
    EXPECT_EQ(tsk_strupdate(&t.s, nullptr), 0);
    EXPECT_EQ(t.s, nullptr);
    LogCapture capture;
    EXPECT_EQ(tsk_strupdate(nullptr, "x"), -1);
    EXPECT_TRUE(capture.errorLogged("Invalid parameter"));
}

TEST(TskString, SprintfAndAppend) {
    Text t;
    // The return value is the length without the terminator: "a=42" has 4 characters.
    EXPECT_EQ(tsk_sprintf(&t.s, "%s=%d", "a", 42), 4);
    EXPECT_EQ(t.str(), "a=42");
    // The arguments may use the old text.
    EXPECT_EQ(tsk_sprintf(&t.s, "[%s]", t.s), 6);
    EXPECT_EQ(t.str(), "[a=42]");
    EXPECT_EQ(tsk_strcat(&t.s, ";x"), 0);
    // Formats first and appends the result, here ";7". The strncat after it takes just 2
    // characters of "yzw", which gives "[a=42];x;7yz".
    EXPECT_EQ(tsk_strcat_2(&t.s, "%c%u", ';', 7u), 0);
    EXPECT_EQ(tsk_strncat(&t.s, "yzw", 2), 0);
    EXPECT_EQ(t.str(), "[a=42];x;7yz");
    Text fresh;
    EXPECT_EQ(tsk_strcat(&fresh.s, "start"), 0); // appending to no text
    EXPECT_EQ(fresh.str(), "start");
    // Formatting nothing must leave an allocated empty string; a null pointer would show as
    // "<null>" in the next check.
    EXPECT_EQ(tsk_sprintf(&fresh.s, "%s", ""), 0);
    EXPECT_EQ(fresh.str(), "");
    LogCapture capture;
    EXPECT_EQ(tsk_sprintf(nullptr, "x"), -1);
    EXPECT_EQ(tsk_strcat(&t.s, nullptr), -1);
    EXPECT_EQ(tsk_strcat(nullptr, "x"), -1);
    EXPECT_EQ(tsk_strncat(nullptr, "x", 1), -1);
    EXPECT_TRUE(capture.errorLogged("Invalid parameter"));
}

TEST(TskString, IndexOf) {
    // size limits how far the search may look, and -1 means no match. In "abcabc" the text "ca"
    // covers indexes 2 and 3, so it is found with size 4 but not with size 3. A size of 100 on
    // "abc" stops at the terminator. An empty sub matches at 0 from the front and at 3, the end,
    // from the back.
    struct Case {
        const char* str;
        size_t size;
        const char* sub;
        int first, last;
    } cases[] = {
        {"abcabc", 6, "bc", 1, 4}, {"abcabc", 6, "x", -1, -1}, {"abcabc", 3, "ca", -1, -1},
        {"abcabc", 4, "ca", 2, 2}, {"abc", 100, "c", 2, 2},    {"", 0, "a", -1, -1},
        {"abc", 3, "", 0, 3},      {nullptr, 3, "a", -1, -1},  {"abc", 3, nullptr, -1, -1},
    };
    for (const Case& c : cases) {
        // The message replaces a null str, as streaming a null char pointer is not allowed.
        EXPECT_EQ(tsk_strindexOf(c.str, c.size, c.sub), c.first) << (c.str ? c.str : "null") << " " << c.size;
        EXPECT_EQ(tsk_strLastIndexOf(c.str, c.size, c.sub), c.last)
            << (c.str ? c.str : "null") << " " << c.size;
    }
    EXPECT_TRUE(tsk_strcontains("RTP/SAVPF", 9, "SAVP"));
    EXPECT_FALSE(tsk_strcontains("RTP/AVP", 7, "SAVP"));
}

TEST(TskString, Comparisons) {
    EXPECT_EQ(tsk_stricmp("Sendrecv", "sendRECV"), 0);
    // Shows that case is folded before ordering: in plain ASCII 'B' (66) sorts before 'a' (97),
    // which would give the opposite sign.
    EXPECT_LT(tsk_stricmp("a", "B"), 0);
    // Two nulls compare as equal, and a null on either side differs from a text.
    EXPECT_EQ(tsk_stricmp(nullptr, nullptr), 0);
    EXPECT_NE(tsk_stricmp(nullptr, "a"), 0);
    EXPECT_NE(tsk_stricmp("a", nullptr), 0);
    EXPECT_TRUE(tsk_striequals("H264", "h264"));
    EXPECT_FALSE(tsk_strequals("H264", "h264"));
    EXPECT_TRUE(tsk_strequals("x", "x"));
    // Only the first 4 characters count, "RTP/" against "rtp/"; the texts differ after that.
    EXPECT_TRUE(tsk_strniequals("RTP/AVP", "rtp/savp", 4));
    EXPECT_FALSE(tsk_strnequals("abc", "abd", 3));
}

TEST(TskString, TrimQuoteAndCase) {
    // The last three fields are the expected results of trimming the same input on the left, on
    // the right and on both sides. Tabs and line ends count as blanks, blanks between words stay,
    // and a text of blanks alone becomes empty, not null.
    struct Case {
        const char* in;
        const char* left;
        const char* right;
        const char* both;
    } cases[] = {
        {"  a b \t\r\n", "a b \t\r\n", "  a b", "a b"},
        {"x", "x", "x", "x"},
        {" \t ", "", "", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        // Each trim changes its text through the pointer, so every variant needs its own copy of
        // the input.
        Text l, r, b;
        l.s = tsk_strdup(c.in);
        r.s = tsk_strdup(c.in);
        b.s = tsk_strdup(c.in);
        tsk_strtrim_left(&l.s);
        tsk_strtrim_right(&r.s);
        tsk_strtrim_both(&b.s);
        EXPECT_EQ(l.str(), c.left);
        EXPECT_EQ(r.str(), c.right);
        EXPECT_EQ(b.str(), c.both);
    }
    // A null address and the address of a null text are both accepted and do nothing.
    tsk_strtrim_both(nullptr);
    char* none = nullptr;
    tsk_strtrim_both(&none);
    Text q;
    q.s = tsk_strdup("\"quoted\"");
    tsk_strunquote(&q.s);
    EXPECT_EQ(q.str(), "quoted");
    // The text no longer has quotes around it, so a second call must change nothing.
    tsk_strunquote(&q.s);
    EXPECT_EQ(q.str(), "quoted");
    tsk_strquote(&q.s);
    EXPECT_EQ(q.str(), "\"quoted\"");
    Text lone;
    // A single quote cannot serve as both the opening and the closing one, so the text stays as it
    // is.
    lone.s = tsk_strdup("\"");
    tsk_strunquote(&lone.s);
    EXPECT_EQ(lone.str(), "\"");
    Text angle;
    angle.s = tsk_strdup("<sip:a@b>");
    tsk_strunquote_2(&angle.s, '<', '>');
    EXPECT_EQ(angle.str(), "sip:a@b");
    tsk_strtolower(angle.s);
    Text upper;
    upper.s = tsk_strdup("MiXeD1");
    // The case functions take the text itself, not its address: the length does not change, so
    // they work in place.
    tsk_strtoupper(upper.s);
    EXPECT_EQ(upper.str(), "MIXED1");
    tsk_strtolower(upper.s);
    EXPECT_EQ(upper.str(), "mixed1");
    tsk_strtolower(nullptr);
}

TEST(TskString, Numbers) {
    tsk_istr_t out;
    // The two extremes of the type are included because the magnitude of INT64_MIN does not fit in
    // an int64_t, so a conversion that simply negates the value would overflow.
    struct Case {
        int64_t value;
        const char* text;
    } cases[] = {
        {0, "0"}, {-42, "-42"}, {INT64_MAX, "9223372036854775807"}, {INT64_MIN, "-9223372036854775808"}};
    for (const Case& c : cases) {
        tsk_itoa(c.value, &out);
        EXPECT_STREQ(out, c.text);
        EXPECT_EQ(tsk_atoi64(c.text), c.value);
    }
    // Parsing stops at the first character that is not a digit, so "12abc" gives 12. With no
    // digits, or with null, the result is 0.
    EXPECT_EQ(tsk_atoi64("12abc"), 12);
    EXPECT_EQ(tsk_atoi64("abc"), 0);
    EXPECT_EQ(tsk_atoi64(nullptr), 0);
    // Two digits for each of the 3 bytes plus the terminator make 7. Digits are lower case and
    // 0x00 keeps both of its zeros.
    char hex[7];
    const uint8_t bytes[] = {0x00, 0xAB, 0x7f};
    tsk_str_from_hex(bytes, 3, hex);
    EXPECT_STREQ(hex, "00ab7f");
}

TEST(TskString, StringObjectAndPredicates) {
    tsk_list_t* list = tsk_list_create();
    for (const char* s : {"one", "Two"}) {
        tsk_string_t* str = tsk_string_create(s);
        ASSERT_NE(str, nullptr);
        // The list takes over the object, which is why the loop does not release str; freeing the
        // list later releases its items.
        tsk_list_push_back_data(list, &str);
    }
    EXPECT_EQ(tsk_string_create(nullptr), nullptr);
    // The predicate ignores case, so "two" finds "Two". The exact predicate used further down
    // finds nothing for the same text.
    const auto* two =
        static_cast<const tsk_string_t*>(tsk_list_find_object_by_pred(list, tsk_string_pred_icmp, "two"));
    ASSERT_NE(two, nullptr);
    EXPECT_STREQ(two->value, "Two");
    EXPECT_EQ(tsk_list_find_object_by_pred(list, tsk_string_pred_cmp, "two"), nullptr);
    // A separate object with equal text, so a match proves comparison by content and not by
    // address. The test owns it and releases it.
    tsk_string_t* probe = tsk_string_create("one");
    EXPECT_NE(tsk_list_find_object_by_data(list, probe), nullptr); // by comparator
    TSK_OBJECT_SAFE_FREE(probe);
    TSK_OBJECT_SAFE_FREE(list);
}

// Turns a list into pairs in list order, so one comparison covers names, values and order. A null
// value becomes "<bare>", which keeps a name without '=' apart from an empty value.
std::vector<std::pair<std::string, std::string>> pairs(const tsk_params_L_t* params) {
    std::vector<std::pair<std::string, std::string>> out;
    tsk_list_foreach(item, params) {
        const auto* p = static_cast<const tsk_param_t*>(item->data);
        out.emplace_back(p->name, p->value ? p->value : "<bare>");
    }
    return out;
}

TEST(TskParams, ParseOneParameter) {
    // The split is at the first '=', so "k=v=w" gives k and "v=w". Blanks around name and value
    // go, those inside "b c" stay. Without '=' the value is null; with nothing after it the value
    // is empty.
    struct Case {
        const char* line;
        const char* name;
        const char* value; // null: a bare name
    } cases[] = {
        {"profile-level-id=42e01f", "profile-level-id", "42e01f"},
        {"  lr  ", "lr", nullptr},
        {" a = b c ", "a", "b c"},
        {"empty=", "empty", ""},
        {"k=v=w", "k", "v=w"},
    };
    for (const Case& c : cases) {
        tsk_param_t* p = tsk_param_parse(c.line, strlen(c.line));
        ASSERT_NE(p, nullptr) << c.line;
        EXPECT_STREQ(p->name, c.name);
        if (c.value) {
            EXPECT_STREQ(p->value, c.value);
        } else {
            EXPECT_EQ(p->value, nullptr);
        }
        TSK_OBJECT_SAFE_FREE(p);
    }
    // The length 5 covers just "ab=cd", so the rest of the text must not reach the value.
    tsk_param_t* part = tsk_param_parse("ab=cd;ef", 5);
    ASSERT_NE(part, nullptr);
    EXPECT_STREQ(part->value, "cd");
    TSK_OBJECT_SAFE_FREE(part);
    LogCapture capture;
    // Once trimmed, these have no name, and a parameter without a name is refused whether or not a
    // value follows.
    for (const char* bad : {"=value", "   ", " = x"})
        EXPECT_EQ(tsk_param_parse(bad, strlen(bad)), nullptr) << bad;
    EXPECT_EQ(tsk_param_parse(nullptr, 3), nullptr);
    EXPECT_EQ(tsk_param_parse("a", 0), nullptr);
    EXPECT_EQ(tsk_param_create(nullptr, "v"), nullptr);
    EXPECT_EQ(tsk_param_create("", "v"), nullptr);
    EXPECT_TRUE(capture.errorLogged("Invalid parameter"));
}

// The empty piece between the two semicolons adds no parameter, so the list has three entries in
// their original order. Names are looked up without regard to case.
TEST(TskParams, FromStringSplitsAndTrims) {
    tsk_params_L_t* params =
        tsk_params_fromstring(" packetization-mode=1; profile-level-id=42e01f ;;lr ", ";", tsk_true);
    ASSERT_NE(params, nullptr);
    using P = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(pairs(params),
              (P{{"packetization-mode", "1"}, {"profile-level-id", "42e01f"}, {"lr", "<bare>"}}));
    EXPECT_TRUE(tsk_params_have_param(params, "LR"));
    EXPECT_FALSE(tsk_params_have_param(params, "maxbr"));
    EXPECT_STREQ(tsk_params_get_param_value(params, "Profile-Level-Id"), "42e01f");
    // A bare name is present but has no value, so this returns null although tsk_params_have_param
    // finds the same name.
    EXPECT_EQ(tsk_params_get_param_value(params, "lr"), nullptr);
    EXPECT_EQ(tsk_params_get_param_value_as_int(params, "packetization-mode"), 1);
    EXPECT_EQ(tsk_params_get_param_value_as_int(params, "missing"), -1);
    TSK_OBJECT_SAFE_FREE(params);
    // Without trimming the blanks stay; multi-character separators work.
    params = tsk_params_fromstring("a= 1, b=2", ", ", tsk_false);
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(pairs(params), (P{{"a", " 1"}, {"b", "2"}}));
    TSK_OBJECT_SAFE_FREE(params);
    // Empty input is valid and gives an empty list; null is the answer for input that is refused.
    params = tsk_params_fromstring("", ";", tsk_true);
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(tsk_list_count_all(params), 0u);
    TSK_OBJECT_SAFE_FREE(params);
}

TEST(TskParams, MalformedListsAreRefused) {
    LogCapture capture;
    // One bad piece fails the whole list: "a=1" is fine, but "=2" has no name.
    EXPECT_EQ(tsk_params_fromstring("a=1;=2", ";", tsk_true), nullptr);
    EXPECT_EQ(tsk_params_fromstring(nullptr, ";", tsk_true), nullptr);
    EXPECT_EQ(tsk_params_fromstring("a=1", "", tsk_true), nullptr);
    EXPECT_EQ(tsk_params_fromstring("a=1", nullptr, tsk_true), nullptr);
    EXPECT_TRUE(capture.errorLogged("Invalid parameter"));
    EXPECT_FALSE(tsk_params_have_param(nullptr, "a"));
    EXPECT_EQ(tsk_params_get_param_value(nullptr, "a"), nullptr);
    EXPECT_EQ(tsk_params_get_param_value_as_int(nullptr, "a"), -1);
    EXPECT_EQ(tsk_params_remove_param(nullptr, "a"), -1);
    EXPECT_EQ(tsk_params_add_param(nullptr, "a", "1"), -1);
    char* out = nullptr;
    EXPECT_EQ(tsk_params_tostring(nullptr, ';', &out), -1);
}

TEST(TskParams, AddReplaceRemoveAndSerialise) {
    tsk_params_L_t* params = nullptr;
    // Adding takes the address of the list pointer because it may have to create the list;
    // removing takes the list itself.
    ASSERT_EQ(tsk_params_add_param(&params, "a", "1"), 0); // creates the list
    ASSERT_NE(params, nullptr);
    ASSERT_EQ(tsk_params_add_param(&params, "b", nullptr), 0);
    ASSERT_EQ(tsk_params_add_param(&params, "c", "3"), 0);
    // "A" matches the stored "a": the value becomes 9, while the old spelling and the place in the
    // list stay, as the text "a=9;b;c=3" shows.
    ASSERT_EQ(tsk_params_add_param(&params, "A", "9"), 0); // replaces by name
    EXPECT_EQ(tsk_params_add_param(&params, "", "x"), -1);
    Text out;
    ASSERT_EQ(tsk_params_tostring(params, ';', &out.s), 0);
    EXPECT_EQ(out.str(), "a=9;b;c=3");
    // The first removal matches "b" whatever its case, so the second finds nothing and returns -1.
    EXPECT_EQ(tsk_params_remove_param(params, "B"), 0);
    EXPECT_EQ(tsk_params_remove_param(params, "b"), -1);
    tsk_param_t* d = tsk_param_create("d", "4");
    EXPECT_EQ(tsk_params_add_param_2(&params, d), 0);
    // The test gives up its own reference here, yet the list still prints d=4 below, so the list
    // must hold one of its own.
    TSK_OBJECT_SAFE_FREE(d);
    Text again;
    ASSERT_EQ(tsk_params_tostring(params, ',', &again.s), 0);
    EXPECT_EQ(again.str(), "a=9,c=3,d=4");
    TSK_OBJECT_SAFE_FREE(params);
}

// Builds the string from the size and not up to a terminator, so zero bytes take part in
// comparisons. An empty buffer has null data, which is replaced by "".
std::string contents(const tsk_buffer_t* b) {
    return std::string(
        static_cast<const char*>(TSK_BUFFER_DATA(b)) ? static_cast<const char*>(TSK_BUFFER_DATA(b)) : "",
        TSK_BUFFER_SIZE(b));
}

// Each step works on the bytes left by the one before, so a change to one step alters the expected
// contents of those after it.
TEST(TskBuffer, AppendInsertRemoveCopy) {
    tsk_buffer_t* b = tsk_buffer_create("hello", 5);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(contents(b), "hello");
    EXPECT_EQ(tsk_buffer_append(b, " world", 6), 0);
    EXPECT_EQ(tsk_buffer_append_2(b, "%c%d", '!', 12), 0);
    EXPECT_STREQ(TSK_BUFFER_TO_STRING(b), "hello world!12"); // always zero-terminated
    // Takes 6 bytes from offset 5, which is " world", out of "hello world!12".
    EXPECT_EQ(tsk_buffer_remove(b, 5, 6), 0);
    EXPECT_EQ(contents(b), "hello!12");
    EXPECT_EQ(tsk_buffer_remove(b, 6, 100), 0); // clipped at the end
    EXPECT_EQ(contents(b), "hello!");
    EXPECT_EQ(tsk_buffer_insert(b, 0, ">>", 2), 0);
    // A position equal to the size is allowed and appends.
    EXPECT_EQ(tsk_buffer_insert(b, TSK_BUFFER_SIZE(b), "<", 1), 0);
    EXPECT_EQ(contents(b), ">>hello!<");
    // Inserting and copying from the buffer's own bytes.
    EXPECT_EQ(tsk_buffer_insert(b, 0, TSK_BUFFER_DATA(b), 4), 0);
    EXPECT_EQ(contents(b), ">>he>>hello!<");
    // The buffer holds 13 bytes. Writing 4 at offset 11 overwrites "!<" and extends the size to 11
    // + 4 = 15. The source is the start of the same buffer, so it must still be readable if
    // growing moves the data.
    EXPECT_EQ(tsk_buffer_copy(b, 11, TSK_BUFFER_DATA(b), 4), 0);
    EXPECT_EQ(contents(b), ">>he>>hello>>he");
    EXPECT_EQ(tsk_buffer_copy(b, 0, "XY", 2), 0);
    EXPECT_EQ(contents(b), "XYhe>>hello>>he");
    // Changes the size and not just the capacity: 4 cuts the contents to "XYhe", and going to 6
    // afterwards adds two zero bytes.
    EXPECT_EQ(tsk_buffer_realloc(b, 4), 0);
    EXPECT_EQ(contents(b), "XYhe");
    EXPECT_EQ(tsk_buffer_realloc(b, 6), 0);
    EXPECT_EQ(contents(b), std::string("XYhe\0\0", 6));
    // With a null source, insert makes room filled with zeros: 6 + 2 = 8 bytes.
    EXPECT_EQ(tsk_buffer_insert(b, 2, nullptr, 2), 0);
    EXPECT_EQ(contents(b), std::string("XY\0\0he\0\0", 8));
    EXPECT_EQ(tsk_buffer_cleanup(b), 0);
    EXPECT_EQ(TSK_BUFFER_SIZE(b), 0u);
    EXPECT_EQ(TSK_BUFFER_DATA(b), nullptr);
    // Allocated with the tsk allocator because the buffer will own and release this memory. The 3
    // bytes have no terminator, so the string check below also proves that the buffer supplies
    // one.
    void* owned = tsk_malloc(3);
    std::memcpy(owned, "abc", 3);
    EXPECT_EQ(tsk_buffer_takeownership(b, &owned, 3), 0);
    EXPECT_EQ(owned, nullptr);
    EXPECT_STREQ(TSK_BUFFER_TO_STRING(b), "abc");
    TSK_OBJECT_SAFE_FREE(b);
}

TEST(TskBuffer, BadInputIsRefused) {
    LogCapture capture;
    tsk_buffer_t* b = tsk_buffer_create_null();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(TSK_BUFFER_SIZE(b), 0u);
    EXPECT_EQ(tsk_buffer_append(nullptr, "x", 1), -1);
    EXPECT_EQ(tsk_buffer_append_2(nullptr, "x"), -1);
    // The buffer is empty, so position 1 is already past its end.
    EXPECT_EQ(tsk_buffer_remove(b, 1, 1), -1); // beyond the end
    EXPECT_EQ(tsk_buffer_insert(b, 1, "x", 1), -1);
    // Unlike insert, copy does not accept a null source.
    EXPECT_EQ(tsk_buffer_copy(b, 0, nullptr, 1), -1);
    EXPECT_EQ(tsk_buffer_copy(b, 2, "x", 1), -1);
    void* none = nullptr;
    EXPECT_EQ(tsk_buffer_takeownership(b, &none, 1), -1);
    EXPECT_EQ(tsk_buffer_cleanup(nullptr), -1);
    EXPECT_EQ(tsk_buffer_realloc(nullptr, 1), -1);
    EXPECT_TRUE(capture.errorLogged("Invalid parameter"));
    EXPECT_EQ(TSK_BUFFER_SIZE(static_cast<tsk_buffer_t*>(nullptr)), 0u);
    TSK_OBJECT_SAFE_FREE(b);
}

TEST(TskMemory, AllocationHelpers) {
    EXPECT_EQ(tsk_malloc(0), nullptr);
    EXPECT_EQ(tsk_calloc(0, 4), nullptr);
    EXPECT_EQ(tsk_calloc(SIZE_MAX, 2), nullptr); // overflow refused
    auto* p = static_cast<uint8_t*>(tsk_calloc(4, 2));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(p[i], 0);
    // Marks the last of the 8 bytes, so the next check shows that growing to 64 keeps the whole
    // old content.
    p[7] = 9;
    p = static_cast<uint8_t*>(tsk_realloc(p, 64));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[7], 9);
    EXPECT_EQ(tsk_realloc(p, 0), nullptr); // frees
    // Reallocating null acts as a plain allocation.
    void* q = tsk_realloc(nullptr, 8);
    ASSERT_NE(q, nullptr);
    tsk_free(&q);
    EXPECT_EQ(q, nullptr);
    // q is already null after the first call, so freeing it again does nothing.
    tsk_free(&q);
    tsk_free(nullptr);
}

} // namespace
