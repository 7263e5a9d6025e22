/*
 * Checks the SDP kit from outside through its public calls: text is parsed, inspected or changed,
 * and written back, and the result is compared with exact expected text. Parameterised suites run
 * the same steps over sample descriptions, malformed inputs and direction attributes, while plain
 * tests cover building messages and editing m= lines. Objects a test owns sit in a Ref or in a
 * fixture; headers looked up inside a message are borrowed and last only as long as it does. Tests
 * that expect a refusal usually hold an ErrorLog, which must exist before the failing call because
 * it swaps the kit's global error callback.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/sdp/tsdp.h"
#include "tests/kit/sdp/sdp_samples.h"

namespace {

// Owns one kit reference.
template <typename T> struct Ref {
    // Null when the wrapped call failed, which is why tests check get() before they use the
    // object.
    T* p = nullptr;
    // Takes over the caller's reference without adding one. Pointers borrowed from a message, such
    // as the result of tsdp_message_find_media, must not be wrapped, or they would be released
    // once too often.
    explicit Ref(T* obj = nullptr) : p(obj) {}
    ~Ref() { tsk_object_unref(p); }
    // A copy would hold the same pointer and release the one reference twice.
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* operator->() const { return p; }
    T* get() const { return p; }
};

// Copies the text and then frees the kit's allocation, so call it directly on the returned
// pointer: only the local copy of that pointer is passed to tsk_free, and a variable in the caller
// would be left dangling. Null becomes "<null>", because building a std::string from null is
// undefined, and a failed serialisation then shows up as a readable mismatch.
std::string take(char* text) {
    std::string s = text ? text : "<null>";
    tsk_free(reinterpret_cast<void**>(&text));
    return s;
}

std::string toString(const tsdp_message_t* msg) {
    return take(tsdp_message_tostring(msg));
}

// Passes the length explicitly, so the parser gets the whole string whatever bytes it holds. The
// caller owns the returned message.
tsdp_message_t* parse(const std::string& text) {
    return tsdp_message_parse(text.data(), text.size());
}

// Turns CRLF text into bare line feeds by dropping each carriage return, wherever it stands.
std::string withoutCr(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != '\r') out += c;
    }
    return out;
}

// Flattens the attributes in list order, so that a test can compare content and position together.
// A null value gives the bare name and an empty one keeps the colon: a=foo becomes "foo", while
// a=bar: becomes "bar:".
std::vector<std::string> attributeFields(const tsdp_header_M_t* m) {
    std::vector<std::string> out;
    tsk_list_foreach(item, m->Attributes) {
        const auto* a = static_cast<const tsdp_header_A_t*>(item->data);
        out.push_back(a->value ? std::string(a->field) + ":" + a->value : std::string(a->field));
    }
    return out;
}

// Records the error lines of the kit's log while alive.
class ErrorLog {
public:
    // Clears the shared lines first, so that errors left from an earlier test cannot satisfy a
    // check in this one, and remembers the callback in use before replacing it.
    ErrorLog() {
        lines().clear();
        previous_ = tsk_debug_get_error_cb();
        tsk_debug_set_error_cb(&ErrorLog::sink);
    }
    // Puts the earlier callback back even when a failed ASSERT leaves the test early. The recorded
    // lines stay until the next ErrorLog is built.
    ~ErrorLog() { tsk_debug_set_error_cb(previous_); }
    // Static because the callback is a plain function with no object to write to. Two logs alive
    // together would therefore share these lines, and building the second would empty what the
    // first had recorded.
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }

private:
    // Must match the kit's variadic callback type. vsnprintf cuts a message at 2047 characters and
    // still terminates it, so a long line is shortened rather than overrunning the buffer.
    static int sink(const void*, const char* fmt, ...) {
        char buf[2048];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        lines().push_back(buf);
        return 0;
    }
    tsk_debug_f previous_;
};

// ---- real-world descriptions ----------------------------------------------------------------------

class RealWorldSdp : public ::testing::TestWithParam<sdp_samples::Sample> {};

// The comparison is byte for byte, so a sample has to be stored in exactly the form the serialiser
// writes: CRLF endings, single blanks and the standard line order. A new sample in another form
// would fail here even if it parsed well.
TEST_P(RealWorldSdp, ParsesAndSerialisesUnchanged) {
    const auto& sample = GetParam();
    Ref<tsdp_message_t> msg(parse(sample.text));
    ASSERT_NE(msg.get(), nullptr);
    EXPECT_EQ(toString(msg.get()), sample.text);

    ASSERT_EQ(tsdp_message_get_header_count(msg.get(), tsdp_htype_M), sample.media_count);
    const auto* m =
        reinterpret_cast<const tsdp_header_M_t*>(tsdp_message_get_header(msg.get(), tsdp_htype_M));
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->media, sample.first_media);
    EXPECT_EQ(m->port, sample.first_port);
    EXPECT_STREQ(m->proto, sample.first_proto);
    // With a null predicate the list count covers all items, here the formats on the first m=
    // line.
    EXPECT_EQ(tsk_list_count(m->FMTs, nullptr, nullptr), sample.first_fmt_count);
    // Compares pointers: the lookup by media name must return the very header stored in the
    // message, and the first one when several share the name.
    EXPECT_EQ(tsdp_message_find_media(msg.get(), sample.first_media), m);
}

// The input has no carriage returns left, so the result can equal the sample only if the writer
// supplies them itself.
TEST_P(RealWorldSdp, AcceptsBareLineFeedsAndWritesCrLf) {
    const auto& sample = GetParam();
    Ref<tsdp_message_t> msg(parse(withoutCr(sample.text)));
    ASSERT_NE(msg.get(), nullptr);
    EXPECT_EQ(toString(msg.get()), sample.text);
}

// Changes the port in the copy and serialises both messages. If the clone shared its m= line with
// the source, the source text would change too. The check needs a sample whose first port is not
// already 1.
TEST_P(RealWorldSdp, CloneIsDeepAndEqual) {
    Ref<tsdp_message_t> msg(parse(GetParam().text));
    ASSERT_NE(msg.get(), nullptr);
    Ref<tsdp_message_t> copy(tsdp_message_clone(msg.get()));
    ASSERT_NE(copy.get(), nullptr);
    auto* m = const_cast<tsdp_header_M_t*>(
        reinterpret_cast<const tsdp_header_M_t*>(tsdp_message_get_header(copy.get(), tsdp_htype_M)));
    m->port = 1;
    EXPECT_EQ(toString(msg.get()), GetParam().text);
    EXPECT_NE(toString(copy.get()), GetParam().text);
}

// Starts with one byte in the buffer: it must survive in front of the message, which shows that
// serialising adds to the buffer and does not reset it.
TEST_P(RealWorldSdp, SerialiseAppendsToABuffer) {
    Ref<tsdp_message_t> msg(parse(GetParam().text));
    ASSERT_NE(msg.get(), nullptr);
    Ref<tsk_buffer_t> buffer(tsk_buffer_create("X", 1));
    ASSERT_EQ(tsdp_message_serialize(msg.get(), buffer.get()), 0);
    EXPECT_EQ(std::string(static_cast<const char*>(buffer->data), buffer->size),
              std::string("X") + GetParam().text);
}

// The sample names become test names, so they must be unique and use only characters googletest
// accepts there.
INSTANTIATE_TEST_SUITE_P(Agents, RealWorldSdp, ::testing::ValuesIn(sdp_samples::kSamples),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TsdpParse, ReadsEveryFieldOfTheSeminarExample) {
    Ref<tsdp_message_t> msg(parse(sdp_samples::kRfcSeminar));
    ASSERT_NE(msg.get(), nullptr);
    const auto* o =
        reinterpret_cast<const tsdp_header_O_t*>(tsdp_message_get_header(msg.get(), tsdp_htype_O));
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->username, "jdoe");
    // This value and the ones for the version and start time lie above 2147483647, so reading them
    // into a signed 32-bit integer would spoil them.
    EXPECT_EQ(o->sess_id, 2890844526u);
    EXPECT_EQ(o->sess_version, 2890842807u);
    EXPECT_STREQ(o->addr, "10.47.16.5");
    const auto* c =
        reinterpret_cast<const tsdp_header_C_t*>(tsdp_message_get_header(msg.get(), tsdp_htype_C));
    ASSERT_NE(c, nullptr);
    // The "/127" suffix stays part of the address text and is not split off.
    EXPECT_STREQ(c->addr, "224.2.17.12/127");
    const auto* b =
        reinterpret_cast<const tsdp_header_B_t*>(tsdp_message_get_header(msg.get(), tsdp_htype_B));
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->bwtype, "CT");
    EXPECT_EQ(b->bandwidth, 1000u);
    ASSERT_EQ(tsdp_message_get_header_count(msg.get(), tsdp_htype_T), 2u);
    const auto* t =
        reinterpret_cast<const tsdp_header_T_t*>(tsdp_message_get_header(msg.get(), tsdp_htype_T));
    EXPECT_EQ(t->start, 2873397496u);
    // r= lines belong to the t= line before them: the first timing owns two, and the second,
    // checked below, owns none.
    EXPECT_EQ(tsk_list_count(t->repeat_fields, nullptr, nullptr), 2u);
    const auto* t2 =
        reinterpret_cast<const tsdp_header_T_t*>(tsdp_message_get_headerAt(msg.get(), tsdp_htype_T, 1));
    EXPECT_EQ(tsk_list_count(t2->repeat_fields, nullptr, nullptr), 0u);
    // An index past the last header of the type gives null, which lets callers loop until the
    // lookup fails.
    EXPECT_EQ(tsdp_message_get_headerAt(msg.get(), tsdp_htype_T, 2), nullptr);
    EXPECT_STREQ(tsdp_message_get_headerA(msg.get(), "recvonly")->field, "recvonly");

    // Asks in upper case to check that media names are matched without regard to letter case.
    const auto* video = tsdp_message_find_media(msg.get(), "VIDEO");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->port, 51372u);
    EXPECT_EQ(video->nports, 2u);
    const auto* audio = tsdp_message_find_media(msg.get(), "audio");
    ASSERT_NE(audio, nullptr);
    ASSERT_NE(audio->I, nullptr);
    EXPECT_STREQ(audio->I->value, "Audio stream");
    ASSERT_NE(audio->K, nullptr);
    EXPECT_STREQ(audio->K->value, "clear:secret");
    EXPECT_EQ(tsdp_message_find_media(msg.get(), "text"), nullptr);
    // A header on its own is written without the "m=" prefix and line ending, and without the i=
    // and k= lines that belong to this media.
    EXPECT_EQ(take(tsdp_header_tostring(TSDP_HEADER_CONST(audio))), "audio 49170 RTP/AVP 0");
}

// Runs of blanks and tabs collapse to one blank, trailing blanks and empty lines vanish, and the
// blank after "AS:" is dropped. Lines are also put in order: b= comes before a= within the media
// although it was read after it. The s= line is the exception on blanks: its value is a single
// blank and has to survive.
TEST(TsdpParse, NormalisesSpacingBlankLinesAndOrder) {
    const char* loose = "v=0\n"
                        "o=-  1   2 IN\tIP4 10.0.0.1 \n"
                        "s= \n"
                        "t=0 0\n"
                        "c=IN IP4 10.0.0.1\n" // c= after t= is moved to its place
                        "\n"
                        "m=audio  4000  RTP/AVP  0   8 \n"
                        "a=sendrecv \n"
                        "b=AS: 64\n"
                        "\r\n\r\n";
    Ref<tsdp_message_t> msg(parse(loose));
    ASSERT_NE(msg.get(), nullptr);
    EXPECT_EQ(toString(msg.get()), "v=0\r\no=- 1 2 IN IP4 10.0.0.1\r\ns= \r\nc=IN IP4 10.0.0.1\r\nt=0 0\r\n"
                                   "m=audio 4000 RTP/AVP 0 8\r\nb=AS:64\r\na=sendrecv\r\n");
}

// The name ends at the first colon and the rest is the value, so "baz::x" gives ":x". No colon
// means a null value and a colon with nothing after it means an empty one; merging the two would
// lose the colon of "a=bar:" on writing.
TEST(TsdpParse, KeepsEmptyAndAbsentAttributeValuesApart) {
    Ref<tsdp_message_t> msg(parse("v=0\r\nm=audio 1 RTP/AVP 0\r\na=foo\r\na=bar:\r\na=baz::x\r\n"));
    ASSERT_NE(msg.get(), nullptr);
    const auto* m = tsdp_message_find_media(msg.get(), "audio");
    EXPECT_EQ(tsdp_header_M_findA(m, "foo")->value, nullptr);
    EXPECT_STREQ(tsdp_header_M_findA(m, "bar")->value, "");
    EXPECT_STREQ(tsdp_header_M_findA(m, "baz")->value, ":x");
    EXPECT_EQ(toString(msg.get()), "v=0\r\nm=audio 1 RTP/AVP 0\r\na=foo\r\na=bar:\r\na=baz::x\r\n");
}

// These are the top values of the 64-bit, 32-bit and port ranges. The malformed table holds the
// neighbours one higher, such as 4294967296 for the bandwidth and 65536 for the port, so together
// they pin both sides of the limits.
TEST(TsdpParse, AcceptsTheLargestNumbers) {
    Ref<tsdp_message_t> msg(parse("v=0\r\no=- 18446744073709551615 0 IN IP4 h\r\nb=AS:4294967295\r\n"
                                  "t=0 18446744073709551615\r\nm=audio 65535/65535 RTP/AVP 0\r\n"));
    ASSERT_NE(msg.get(), nullptr);
    const auto* o =
        reinterpret_cast<const tsdp_header_O_t*>(tsdp_message_get_header(msg.get(), tsdp_htype_O));
    EXPECT_EQ(o->sess_id, UINT64_MAX);
    EXPECT_EQ(tsdp_message_find_media(msg.get(), "audio")->port, 65535u);
}

// ---- malformed input --------------------------------------------------------------------------

struct Malformed {
    const char* name;
    std::string text;
};

// Gives head followed by count copies of line. The line must bring its own CRLF.
std::string manyLines(const std::string& head, const std::string& line, size_t count) {
    std::string out = head;
    for (size_t i = 0; i < count; ++i)
        out += line;
    return out;
}

// Writes the formats 0 to count - 1 on a single m= line, so a count of TSDP_MAX_FMTS + 1 goes one
// past the limit.
std::string manyFormats(size_t count) {
    std::string out = "v=0\r\nm=audio 1 RTP/AVP";
    for (size_t i = 0; i < count; ++i)
        out += " " + std::to_string(i);
    return out + "\r\n";
}

// Names serve as test names, so keep them unique and to letters, digits and underscores.
// "nul_byte" gives its length, 5 + 7 = 12, because a string built from the bare literal would end
// at the NUL. "too_many_lines" needs no + 1, since the v= line already counts as one.
// "message_too_large" has 300 lines of 1004 bytes plus 5, that is 301205 bytes.
const Malformed kMalformed[] = {
    {"not_sdp", "hello world"},
    {"xml_body", "<?xml version=\"1.0\"?><media_control/>"},
    {"no_version_first", "o=- 1 1 IN IP4 h\r\nv=0\r\n"},
    {"version_not_a_number", "v=zero\r\n"},
    {"version_negative", "v=-1\r\n"},
    {"second_version", "v=0\r\nv=0\r\n"},
    {"missing_equals", "v=0\r\ns-\r\n"},
    {"space_before_equals", "v=0\r\ns =x\r\n"},
    {"unknown_letter", "v=0\r\nx=1\r\n"},
    {"upper_case_letter", "v=0\r\nS=x\r\n"},
    {"origin_five_fields", "v=0\r\no=- 1 1 IN IP4\r\n"},
    {"origin_seven_fields", "v=0\r\no=a b 1 1 IN IP4 h\r\n"},
    {"origin_id_not_numeric", "v=0\r\no=- 1x 1 IN IP4 h\r\n"},
    {"origin_id_overflow", "v=0\r\no=- 18446744073709551616 1 IN IP4 h\r\n"},
    {"second_origin", "v=0\r\no=- 1 1 IN IP4 h\r\no=- 1 1 IN IP4 h\r\n"},
    {"connection_two_fields", "v=0\r\nc=IN IP4\r\n"},
    {"second_session_connection", "v=0\r\nc=IN IP4 a\r\nc=IN IP4 b\r\n"},
    {"second_media_connection", "v=0\r\nm=audio 1 RTP/AVP 0\r\nc=IN IP4 a\r\nc=IN IP4 b\r\n"},
    {"bandwidth_without_colon", "v=0\r\nb=AS64\r\n"},
    {"bandwidth_not_numeric", "v=0\r\nb=AS:lots\r\n"},
    {"bandwidth_overflow", "v=0\r\nb=AS:4294967296\r\n"},
    {"timing_one_number", "v=0\r\nt=0\r\n"},
    {"timing_negative", "v=0\r\nt=-1 0\r\n"},
    {"repeat_without_timing", "v=0\r\nr=7d 1h 0 25h\r\n"},
    {"origin_in_media", "v=0\r\nm=audio 1 RTP/AVP 0\r\no=- 1 1 IN IP4 h\r\n"},
    {"timing_in_media", "v=0\r\nm=audio 1 RTP/AVP 0\r\nt=0 0\r\n"},
    {"zone_in_media", "v=0\r\nm=audio 1 RTP/AVP 0\r\nz=0 -1h\r\n"},
    {"media_two_fields", "v=0\r\nm=audio 1\r\n"},
    {"media_port_too_big", "v=0\r\nm=audio 65536 RTP/AVP 0\r\n"},
    {"media_port_negative", "v=0\r\nm=audio -1 RTP/AVP 0\r\n"},
    {"media_port_count_zero", "v=0\r\nm=audio 1000/0 RTP/AVP 0\r\n"},
    {"media_port_count_empty", "v=0\r\nm=audio 1000/ RTP/AVP 0\r\n"},
    {"media_port_not_numeric", "v=0\r\nm=audio port RTP/AVP 0\r\n"},
    {"format_too_long", "v=0\r\nm=audio 1 RTP/AVP " + std::string(TSDP_MAX_FMT_SIZE + 1, '9') + "\r\n"},
    {"attribute_without_name", "v=0\r\na=\r\n"},
    {"attribute_name_empty", "v=0\r\na=:value\r\n"},
    {"attribute_name_with_space", "v=0\r\na=foo bar:baz\r\n"},
    {"nul_byte", std::string("v=0\r\ns=a\0b\r\n", 12)},
    {"cr_inside_line", "v=0\r\ns=a\rb\r\n"},
    {"only_blank_lines", "\r\n\r\n"},
    {"too_many_formats", manyFormats(TSDP_MAX_FMTS + 1)},
    {"too_many_media", manyLines("v=0\r\n", "m=audio 1 RTP/AVP 0\r\n", TSDP_MAX_MEDIA + 1)},
    {"too_many_attributes", manyLines("v=0\r\nm=audio 1 RTP/AVP 0\r\n", "a=x\r\n", TSDP_MAX_ATTRIBUTES + 1)},
    {"too_many_lines", manyLines("v=0\r\n", "e=x\r\n", TSDP_MAX_LINES)},
    {"line_too_long", "v=0\r\ns=" + std::string(TSDP_MAX_LINE_SIZE, 'x') + "\r\n"},
    {"message_too_large", manyLines("v=0\r\n", "e=" + std::string(1000, 'x') + "\r\n", 300)},
};

class MalformedSdp : public ::testing::TestWithParam<Malformed> {};

// A refusal has two parts: null is returned and at least one error line is logged. The wording of
// that line is not checked, so messages may change freely.
TEST_P(MalformedSdp, IsRejectedWithALogLine) {
    ErrorLog log;
    const std::string& text = GetParam().text;
    tsdp_message_t* msg = tsdp_message_parse(text.data(), text.size());
    EXPECT_EQ(msg, nullptr);
    // Releases the message in case the parser wrongly accepted the input.
    tsk_object_unref(msg);
    EXPECT_FALSE(ErrorLog::lines().empty());
}

INSTANTIATE_TEST_SUITE_P(Inputs, MalformedSdp, ::testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.name); });

// Both halves of the input are checked separately: a null pointer with a non-zero size, and a
// valid pointer with size zero.
TEST(TsdpParse, RefusesNullAndEmptyInput) {
    EXPECT_EQ(tsdp_message_parse(nullptr, 10), nullptr);
    EXPECT_EQ(tsdp_message_parse("v=0", 0), nullptr);
}

TEST(TsdpParse, ReadsOnlyTheGivenBytes) {
    // The size stops the parser before the second, malformed line.
    const char text[] = "v=0\r\ns=x\r\nbogus";
    // The first two lines take 5 bytes each including CRLF, so 10 ends exactly before "bogus".
    Ref<tsdp_message_t> msg(tsdp_message_parse(text, 10));
    ASSERT_NE(msg.get(), nullptr);
    EXPECT_EQ(toString(msg.get()), "v=0\r\ns=x\r\n");
}

// ---- building messages ------------------------------------------------------------------------

TEST(TsdpMessage, EmptyMessageCarriesOurOrigin) {
    // The version is given by the caller and must appear as the second number of the o= line; the
    // ipv6 flag goes with IP6 in the expected text.
    struct Case {
        const char* addr;
        tsk_bool_t ipv6;
        uint64_t version;
        const char* expected;
    } cases[] = {
        {"192.168.0.10", tsk_false, 678901,
         "v=0\r\no=zavrel 2012 678901 IN IP4 192.168.0.10\r\ns=-\r\nt=0 0\r\n"},
        {"2001:db8::1", tsk_true, 678902,
         "v=0\r\no=zavrel 2012 678902 IN IP6 2001:db8::1\r\ns=-\r\nt=0 0\r\n"},
    };
    for (const auto& c : cases) {
        Ref<tsdp_message_t> msg(tsdp_message_create_empty(c.addr, c.ipv6, c.version));
        ASSERT_NE(msg.get(), nullptr);
        EXPECT_EQ(toString(msg.get()), c.expected);
        const auto* o =
            reinterpret_cast<const tsdp_header_O_t*>(tsdp_message_get_header(msg.get(), tsdp_htype_O));
        EXPECT_EQ(o->sess_version, c.version);
    }
    ErrorLog log;
    // The address is one blank-separated field of the o= line, so null, empty text or text with a
    // blank cannot be written there and no message is made.
    EXPECT_EQ(tsdp_message_create_empty(nullptr, tsk_false, 1), nullptr);
    EXPECT_EQ(tsdp_message_create_empty("a b", tsk_false, 1), nullptr);
    EXPECT_EQ(tsdp_message_create_empty("", tsk_false, 1), nullptr);
}

TEST(TsdpMessage, BuildsAnOfferInLineOrderWhateverTheAddingOrder) {
    Ref<tsdp_message_t> msg(tsdp_message_create_empty("10.0.0.1", tsk_false, 678901));
    ASSERT_NE(msg.get(), nullptr);
    // This Ref is released before msg, which was declared earlier, so the message needs its own
    // reference to the m= line once it has been added.
    Ref<tsdp_header_M_t> audio(tsdp_header_M_create("audio", 20000, "RTP/AVP"));
    ASSERT_NE(audio.get(), nullptr);
    ASSERT_EQ(tsdp_header_M_add_fmt(audio.get(), "0"), 0);
    ASSERT_EQ(tsdp_header_M_add_fmt(audio.get(), "101"), 0);
    // The list ends at the last nullptr. The nullptr inside the "rtcp-mux" entry is that
    // attribute's missing value and does not end the list. In the output c= and b= move ahead of
    // the attributes, while ptime and rtcp-mux keep the order in which they were added.
    ASSERT_EQ(tsdp_header_M_add_headers(audio.get(), TSDP_HEADER_A_VA_ARGS("ptime", "20"),
                                        TSDP_HEADER_C_VA_ARGS("IN", "IP4", "10.0.0.1"),
                                        TSDP_HEADER_A_VA_ARGS("rtcp-mux", nullptr),
                                        TSDP_HEADER_B_VA_ARGS("AS", 64), nullptr),
              0);
    // m= first, then the session-level c=: the message still writes c= before t= and m= last.
    ASSERT_EQ(tsdp_message_add_header(msg.get(), TSDP_HEADER_CONST(audio.get())), 0);
    ASSERT_EQ(tsdp_message_add_headers(msg.get(), TSDP_HEADER_C_VA_ARGS("IN", "IP4", "10.0.0.1"), nullptr),
              0);
    ASSERT_EQ(tsdp_message_add_headers(msg.get(), TSDP_HEADER_A_VA_ARGS("group", "BUNDLE audio"), nullptr),
              0);
    Ref<tsdp_header_M_t> video(tsdp_header_M_create("video", 0, "RTP/AVPF"));
    ASSERT_EQ(tsdp_header_M_add_fmt(video.get(), "96"), 0);
    ASSERT_EQ(tsdp_message_add_header(msg.get(), TSDP_HEADER_CONST(video.get())), 0);

    const char* expected =
        "v=0\r\no=zavrel 2012 678901 IN IP4 10.0.0.1\r\ns=-\r\nc=IN IP4 10.0.0.1\r\nt=0 0\r\n"
        "a=group:BUNDLE audio\r\n"
        "m=audio 20000 RTP/AVP 0 101\r\nc=IN IP4 10.0.0.1\r\nb=AS:64\r\na=ptime:20\r\na=rtcp-mux\r\n"
        "m=video 0 RTP/AVPF 96\r\n";
    EXPECT_EQ(toString(msg.get()), expected);
    // Index 1 is the second m= line in adding order, and the pointer is the test's own object, not
    // a copy.
    EXPECT_EQ(tsdp_message_get_headerAt(msg.get(), tsdp_htype_M, 1), TSDP_HEADER_CONST(video.get()));

    // The message shares the m= line: a change made through the session's reference shows.
    audio->port = 20002;
    EXPECT_NE(toString(msg.get()).find("m=audio 20002 "), std::string::npos);
    // Text built through the API must also be accepted by the parser.
    Ref<tsdp_message_t> reparsed(parse(expected));
    ASSERT_NE(reparsed.get(), nullptr);
}

TEST(TsdpMessage, RefusesASecondSingleLineAndRepeatWithoutTiming) {
    ErrorLog log;
    Ref<tsdp_message_t> msg(tsdp_message_create());
    // An r= line has no place of its own: it attaches to a t= line, and this message has none yet.
    EXPECT_EQ(tsdp_message_add_headers(msg.get(), TSDP_HEADER_R_VA_ARGS("7d 1h 0 25h"), nullptr), -1);
    EXPECT_EQ(tsdp_message_add_headers(msg.get(), TSDP_HEADER_C_VA_ARGS("IN", "IP4", "a"), nullptr), 0);
    EXPECT_EQ(tsdp_message_add_headers(msg.get(), TSDP_HEADER_C_VA_ARGS("IN", "IP4", "b"), nullptr), -1);
    // The entries are added in order, so the t= line is already there when the r= line needs it.
    // Swapped, the r= line would be refused as above.
    EXPECT_EQ(tsdp_message_add_headers(msg.get(), TSDP_HEADER_T_VA_ARGS(1, 2),
                                       TSDP_HEADER_R_VA_ARGS("1d 1h 0"), nullptr),
              0);
    // Neither refused line left a trace, and the first c= line kept its value. A message without
    // v= can be written, although the parser would not accept it.
    EXPECT_EQ(toString(msg.get()), "c=IN IP4 a\r\nt=1 2\r\nr=1d 1h 0\r\n");
    EXPECT_EQ(tsdp_message_add_header(msg.get(), nullptr), -1);
    // A valid kit object of another type, cast to a header. The call has to look at the object's
    // real type and cannot rely on the pointer's declared one.
    Ref<tsk_buffer_t> notAHeader(tsk_buffer_create_null());
    EXPECT_EQ(tsdp_message_add_header(msg.get(), reinterpret_cast<const tsdp_header_t*>(notAHeader.get())),
              -1);
}

// The result is the number of headers removed, and zero is no error. Removing the m= lines takes
// their attributes along, so the three a= lines removed next are the session's own.
TEST(TsdpMessage, RemovesHeadersOfAType) {
    Ref<tsdp_message_t> msg(parse(sdp_samples::kChromeOffer));
    ASSERT_NE(msg.get(), nullptr);
    EXPECT_EQ(tsdp_message_remove_header(msg.get(), tsdp_htype_M), 3);
    EXPECT_EQ(tsdp_message_remove_header(msg.get(), tsdp_htype_A), 3);
    EXPECT_EQ(tsdp_message_remove_header(msg.get(), tsdp_htype_A), 0);
    EXPECT_EQ(toString(msg.get()), "v=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n");
}

// Each value here would change meaning once written. A line break would start a new line, such as
// an extra m=; "a:b" would read back as name "a" with value "b"; and a blank inside a field would
// shift the fields after it. Hence the constructor returns null instead of escaping anything.
TEST(TsdpHeaders, ConstructorsRefuseLineBreakingValues) {
    ErrorLog log;
    EXPECT_EQ(tsdp_header_A_create("x", "evil\r\nm=audio 1 RTP/AVP 0"), nullptr);
    EXPECT_EQ(tsdp_header_A_create("a:b", "v"), nullptr);
    EXPECT_EQ(tsdp_header_A_create("", nullptr), nullptr);
    EXPECT_EQ(tsdp_header_A_create(nullptr, "v"), nullptr);
    EXPECT_EQ(tsdp_header_C_create("IN", "IP4", "1.2.3.4 5"), nullptr);
    EXPECT_EQ(tsdp_header_M_create("audio", 65536, "RTP/AVP"), nullptr);
    EXPECT_EQ(tsdp_header_M_create("au dio", 1, "RTP/AVP"), nullptr);
    EXPECT_EQ(tsdp_header_S_create("a\nb"), nullptr);
    EXPECT_EQ(tsdp_header_B_create("A:S", 1), nullptr);
    EXPECT_EQ(tsdp_header_O_create("a b", 1, 1, "IN", "IP4", "h"), nullptr);
    EXPECT_FALSE(ErrorLog::lines().empty());
}

// Header fields can be written directly after creation, which bypasses the constructors' checks.
// The serialiser therefore has to check again, and it must give no text at all when one field is
// bad.
TEST(TsdpHeaders, SerialiserRefusesFieldsBrokenAfterCreation) {
    Ref<tsdp_message_t> msg(parse(sdp_samples::kAsteriskAnswer));
    ASSERT_NE(msg.get(), nullptr);
    auto* m = const_cast<tsdp_header_M_t*>(tsdp_message_find_media(msg.get(), "audio"));
    auto* a = const_cast<tsdp_header_A_t*>(tsdp_header_M_findA(m, "ptime"));
    ASSERT_EQ(tsk_strupdate(&a->value, "20\r\na=injected"), 0);
    ErrorLog log;
    EXPECT_EQ(tsdp_message_tostring(msg.get()), nullptr);
    Ref<tsk_buffer_t> out(tsk_buffer_create_null());
    EXPECT_EQ(tsdp_message_serialize(msg.get(), out.get()), -1);
    EXPECT_FALSE(ErrorLog::lines().empty());

    // Restores a valid value, so that the failure below can come only from the port.
    ASSERT_EQ(tsk_strupdate(&a->value, "30"), 0);
    // The field can hold more than 65535, so the range has to be checked when the line is written.
    m->port = 70000;
    EXPECT_EQ(tsdp_message_tostring(msg.get()), nullptr);
}

// Maps letters to types and back, so the two functions have to stay in step when a type is added.
// Dummy stands for an unknown letter and has no letter of its own.
TEST(TsdpHeaders, NamesAndTypes) {
    const std::string letters = "abceikmoprstuvz";
    for (char c : letters) {
        const tsdp_header_type_t type = tsdp_header_get_type(c);
        EXPECT_NE(type, tsdp_htype_Dummy) << c;
        EXPECT_EQ(tsdp_header_get_name(type), c);
    }
    EXPECT_EQ(tsdp_header_get_type('x'), tsdp_htype_Dummy);
    EXPECT_EQ(tsdp_header_get_name(tsdp_htype_Dummy), '\0');
}

// ---- m= line operations -----------------------------------------------------------------------

class MediaLine : public ::testing::Test {
protected:
    // Parses anew for each test, so edits made by one test cannot reach another. The lookup
    // returns a const header; the cast is needed because the operations under test change it.
    void SetUp() override {
        msg_ = parse(sdp_samples::kChromeOffer);
        ASSERT_NE(msg_, nullptr);
        audio_ = const_cast<tsdp_header_M_t*>(tsdp_message_find_media(msg_, "audio"));
        ASSERT_NE(audio_, nullptr);
    }
    void TearDown() override { TSK_OBJECT_SAFE_FREE(msg_); }

    tsdp_message_t* msg_ = nullptr;
    // Borrowed from msg_, so it must not be released and is invalid once msg_ is.
    tsdp_header_M_t* audio_ = nullptr;
};

// The value begins with the format, then a blank, then the part returned: "111 opus/48000/2" gives
// "opus/48000/2". The format has to match as a whole, or asking for 11 would find 111. Attribute
// names ignore letter case.
TEST_F(MediaLine, GetAValueReadsTheValueForAFormat) {
    struct Case {
        const char* field;
        const char* fmt;
        const char* expected; // null: none
    } cases[] = {
        {"rtpmap", "111", "opus/48000/2"},
        {"RTPMAP", "0", "PCMU/8000"},
        {"fmtp", "111", "minptime=10;useinbandfec=1"},
        {"fmtp", "63", "111/111"},
        {"rtcp-fb", "111", "transport-cc"},
        {"rtpmap", "11", nullptr}, // a prefix of 111 is another format
        {"rtpmap", "12", nullptr}, // a prefix of 126
        {"fmtp", "9", nullptr},    // no fmtp for 9
        {"rtpmap", "", nullptr},   // formats have 1 to 3 characters
        {"rtpmap", "1111", nullptr},
        {"absent", "111", nullptr},
    };
    // Nothing here reads the log; it keeps error lines away from the usual callback.
    ErrorLog log;
    for (const auto& c : cases) {
        // The result is a new string owned by the caller, unlike the lookups that return borrowed
        // headers, so it is freed in every round.
        char* value = tsdp_header_M_getAValue(audio_, c.field, c.fmt);
        if (c.expected) {
            EXPECT_STREQ(value, c.expected) << c.field << " " << c.fmt;
        } else {
            EXPECT_EQ(value, nullptr) << c.field << " " << c.fmt;
        }
        tsk_free(reinterpret_cast<void**>(&value));
    }
    EXPECT_EQ(tsdp_header_M_getAValue(nullptr, "rtpmap", "0"), nullptr);
}

TEST_F(MediaLine, FindsAttributesByNameAndIndex) {
    EXPECT_STREQ(tsdp_header_M_findA(audio_, "mid")->value, "0");
    // The index starts at zero and counts only attributes with the given name. The line has three
    // candidates, so 2 is the last valid index and 3 gives null.
    const tsdp_header_A_t* second = tsdp_header_M_findA_at(audio_, "candidate", 1);
    ASSERT_NE(second, nullptr);
    // rfind with position 0 can match only at the start, which makes this a test for the prefix.
    EXPECT_EQ(std::string(second->value).rfind("435653019 1 tcp", 0), 0u);
    EXPECT_NE(tsdp_header_M_findA_at(audio_, "candidate", 2), nullptr);
    EXPECT_EQ(tsdp_header_M_findA_at(audio_, "candidate", 3), nullptr);
    EXPECT_NE(tsdp_header_M_findA(audio_, "RTCP-MUX"), nullptr);
    EXPECT_EQ(tsdp_header_M_findA(audio_, "crypto"), nullptr);
    EXPECT_EQ(tsdp_header_M_findA(nullptr, "mid"), nullptr);
}

// Matching ignores letter case, and a name that does not occur still returns 0. The counts 8 and 3
// are the rtpmap and candidate lines in the sample and must follow it if it changes. The first and
// last attributes are checked to show that the rest stayed in place.
TEST_F(MediaLine, RemoveAllByFieldKeepsTheOthersInOrder) {
    const size_t before = tsk_list_count(audio_->Attributes, nullptr, nullptr);
    ASSERT_EQ(tsdp_header_A_removeAll_by_field(audio_->Attributes, "rtpmap"), 0);
    ASSERT_EQ(tsdp_header_A_removeAll_by_field(audio_->Attributes, "Candidate"), 0);
    ASSERT_EQ(tsdp_header_A_removeAll_by_field(audio_->Attributes, "not-there"), 0);
    EXPECT_EQ(tsk_list_count(audio_->Attributes, nullptr, nullptr), before - 8 - 3);
    EXPECT_EQ(tsdp_header_M_findA(audio_, "rtpmap"), nullptr);
    const auto fields = attributeFields(audio_);
    EXPECT_EQ(fields.front(), "rtcp:9 IN IP4 0.0.0.0");
    EXPECT_EQ(fields.back(), "ssrc:3570614608 msid:stream1 audiotrack1");
    ErrorLog log;
    EXPECT_EQ(tsdp_header_A_removeAll_by_field(nullptr, "x"), -1);
    EXPECT_EQ(tsdp_header_A_removeAll_by_field(audio_->Attributes, nullptr), -1);
}

// Removing an absent format returns -1, unlike removing an absent attribute. A new format goes to
// the end, and a line whose formats are all cleared can still be written.
TEST_F(MediaLine, FormatsCanBeAddedRemovedAndCleared) {
    EXPECT_TRUE(tsdp_header_M_have_fmt(audio_, "126"));
    EXPECT_EQ(tsdp_header_M_remove_fmt(audio_, "126"), 0);
    EXPECT_EQ(tsdp_header_M_remove_fmt(audio_, "126"), -1);
    EXPECT_FALSE(tsdp_header_M_have_fmt(audio_, "126"));
    EXPECT_EQ(tsdp_header_M_add_fmt(audio_, "96"), 0);
    EXPECT_EQ(take(tsdp_header_tostring(TSDP_HEADER(audio_))),
              "audio 9 UDP/TLS/RTP/SAVPF 111 63 9 0 8 13 110 96");
    EXPECT_EQ(tsdp_header_M_clear_fmts(audio_), 0);
    EXPECT_EQ(take(tsdp_header_tostring(TSDP_HEADER(audio_))), "audio 9 UDP/TLS/RTP/SAVPF");

    ErrorLog log;
    EXPECT_NE(tsdp_header_M_add_fmt(audio_, ""), 0);
    EXPECT_NE(tsdp_header_M_add_fmt(audio_, "1 2"), 0);
    EXPECT_NE(tsdp_header_M_add_fmt(audio_, nullptr), 0);
    EXPECT_NE(tsdp_header_M_add_fmt(nullptr, "0"), 0);
    // Starts from the list emptied above, so the refused additions must not have left anything
    // behind. The loop fills it to exactly TSDP_MAX_FMTS, and the next format is then refused
    // because of the limit.
    for (int i = 0; i < TSDP_MAX_FMTS; ++i)
        ASSERT_EQ(tsdp_header_M_add_fmt(audio_, std::to_string(i).c_str()), 0);
    EXPECT_NE(tsdp_header_M_add_fmt(audio_, "x"), 0);
}

TEST_F(MediaLine, ListLookupsByDataMatchTheHeaderItself) {
    const size_t before = tsk_list_count(audio_->Attributes, nullptr, nullptr);
    // Has the same name and value as an attribute on the line but is a separate object. The list
    // must match by identity, otherwise it could remove an equal attribute that the caller did not
    // mean.
    Ref<tsdp_header_A_t> stranger(tsdp_header_A_create("mid", "0"));
    EXPECT_EQ(tsk_list_find_object_by_data(audio_->Attributes, stranger.get()), nullptr);
    EXPECT_NE(tsk_list_remove_item_by_data(audio_->Attributes, stranger.get()), 0);
    EXPECT_EQ(tsk_list_count(audio_->Attributes, nullptr, nullptr), before);

    // Borrowed from the list, so it must not be read after the removal below.
    const tsdp_header_A_t* mid = tsdp_header_M_findA(audio_, "mid");
    EXPECT_EQ(tsk_list_find_object_by_data(audio_->Attributes, mid), mid);
    EXPECT_EQ(tsk_list_remove_item_by_data(audio_->Attributes, mid), 0);
    EXPECT_EQ(tsdp_header_M_findA(audio_, "mid"), nullptr);
    EXPECT_EQ(tsk_list_count(audio_->Attributes, nullptr, nullptr), before - 1);
}

TEST_F(MediaLine, AddHeaderReplacesSingleLinesAndRefusesSessionLines) {
    Ref<tsdp_header_C_t> c(tsdp_header_C_create("IN", "IP6", "::1"));
    ASSERT_EQ(tsdp_header_M_add_header(audio_, TSDP_HEADER_CONST(c.get())), 0);
    // The line now refers to the very object added, in place of its earlier c= line if it had one.
    // A message refuses a second session-level c=, so the two calls differ here.
    EXPECT_EQ(audio_->C, c.get());
    ErrorLog log;
    Ref<tsdp_header_O_t> o(tsdp_header_O_create("-", 1, 1, "IN", "IP4", "h"));
    EXPECT_EQ(tsdp_header_M_add_header(audio_, TSDP_HEADER_CONST(o.get())), -1);
    // The line break makes the first entry invalid. Processing stops there, so the good attribute
    // after it is not added either.
    EXPECT_EQ(tsdp_header_M_add_headers(audio_, TSDP_HEADER_A_VA_ARGS("bad\n", "x"),
                                        TSDP_HEADER_A_VA_ARGS("never", "added"), nullptr),
              -1);
    EXPECT_EQ(tsdp_header_M_findA(audio_, "never"), nullptr);
    // Name and value pairs without a definition are refused, not read as one.
    EXPECT_EQ(tsdp_header_M_add_headers(audio_, "ptime", "20", nullptr), -1);
    EXPECT_EQ(tsdp_header_M_findA(audio_, "ptime"), nullptr);
}

// ---- direction attributes ---------------------------------------------------------------------

Ref<tsdp_header_M_t>* lineWith(const char* direction) {
    // Ref cannot be copied, so it is built on the heap and the caller takes ownership. The
    // direction goes between rtpmap and ptime, which lets check() see whether a rewritten
    // attribute kept its position.
    auto* m = new Ref<tsdp_header_M_t>(tsdp_header_M_create("audio", 4000, "RTP/AVP"));
    tsdp_header_M_add_headers(m->get(), TSDP_HEADER_A_VA_ARGS("rtpmap", "0 PCMU/8000"), nullptr);
    if (direction) tsdp_header_M_add_headers(m->get(), TSDP_HEADER_A_VA_ARGS(direction, nullptr), nullptr);
    tsdp_header_M_add_headers(m->get(), TSDP_HEADER_A_VA_ARGS("ptime", "20"), nullptr);
    return m;
}

struct DirectionCase {
    const char* start; // null: no direction attribute
    const char* holdresume_att;
    // The flag of is_held names the opposite side from that of hold. A local hold turns sendrecv
    // into sendonly, and sendonly counts as held for the remote flag, not the local one. Held
    // locally means that sending is missing: recvonly or inactive.
    bool held_local;
    bool held_remote;
    const char* after_hold_local;
    const char* after_hold_remote;
    // A line without a direction means sendrecv, so there is nothing to resume and no attribute is
    // added.
    const char* after_resume_local; // null: still none
    const char* after_resume_remote;
};

const DirectionCase kDirectionCases[] = {
    {nullptr, "sendrecv", false, false, "sendonly", "recvonly", nullptr, nullptr},
    {"sendrecv", "sendrecv", false, false, "sendonly", "recvonly", "sendrecv", "sendrecv"},
    {"sendonly", "sendonly", false, true, "sendonly", "inactive", "sendrecv", "sendonly"},
    {"recvonly", "recvonly", true, false, "inactive", "recvonly", "recvonly", "sendrecv"},
    {"inactive", "inactive", true, true, "inactive", "inactive", "recvonly", "sendonly"},
};

class Direction : public ::testing::TestWithParam<DirectionCase> {
protected:
    // Gives an empty string when there is no direction and "several" when there is more than one,
    // so a leftover attribute fails the comparison.
    static std::string directionOf(const tsdp_header_M_t* m) {
        std::string found;
        int count = 0;
        for (const char* d : {"sendrecv", "sendonly", "recvonly", "inactive"}) {
            if (tsdp_header_M_findA(m, d)) {
                found = d;
                ++count;
            }
        }
        return count > 1 ? "several" : found;
    }
    // Applies op and checks the resulting direction and that it took the old one's place.
    void check(int (*op)(tsdp_header_M_t*, tsk_bool_t), tsk_bool_t local, const char* expected) {
        std::unique_ptr<Ref<tsdp_header_M_t>> m(lineWith(GetParam().start));
        ASSERT_EQ(op(m->get(), local), 0);
        // A null expectation becomes an empty string, the value directionOf gives for a line
        // without a direction.
        EXPECT_EQ(directionOf(m->get()), expected ? expected : "");
        const auto fields = attributeFields(m->get());
        EXPECT_EQ(fields.front(), "rtpmap:0 PCMU/8000");
        // With a starting direction the line must still have three attributes and ptime must still
        // be last, which leaves only the middle place for the new direction. Without one, the
        // place of an added attribute is not checked.
        if (GetParam().start) {
            ASSERT_EQ(fields.size(), 3u);
            EXPECT_EQ(fields[2], "ptime:20");
        }
    }
};

TEST_P(Direction, ReportsTheAttributeAndHeldState) {
    std::unique_ptr<Ref<tsdp_header_M_t>> m(lineWith(GetParam().start));
    EXPECT_STREQ(tsdp_header_M_get_holdresume_att(m->get()), GetParam().holdresume_att);
    // Converted to bool, so that any non-zero result compares equal to true.
    EXPECT_EQ(bool(tsdp_header_M_is_held(m->get(), tsk_true)), GetParam().held_local);
    EXPECT_EQ(bool(tsdp_header_M_is_held(m->get(), tsk_false)), GetParam().held_remote);
}

// A local hold takes away receiving and leaves sending as it was: sendrecv becomes sendonly and
// recvonly becomes inactive. Holding twice changes nothing more.
TEST_P(Direction, HoldLocal) {
    check(tsdp_header_M_hold, tsk_true, GetParam().after_hold_local);
}
// The mirror case takes away sending: sendrecv becomes recvonly and sendonly becomes inactive.
TEST_P(Direction, HoldRemote) {
    check(tsdp_header_M_hold, tsk_false, GetParam().after_hold_remote);
}
// Gives back receiving only. From inactive the result is recvonly, not sendrecv, because the
// missing sending half belongs to the remote hold.
TEST_P(Direction, ResumeLocal) {
    check(tsdp_header_M_resume, tsk_true, GetParam().after_resume_local);
}
// Gives back sending only, so inactive becomes sendonly and a line that was sendonly stays so.
TEST_P(Direction, ResumeRemote) {
    check(tsdp_header_M_resume, tsk_false, GetParam().after_resume_remote);
}

INSTANTIATE_TEST_SUITE_P(Attributes, Direction, ::testing::ValuesIn(kDirectionCases), [](const auto& info) {
    return std::string(info.param.start ? info.param.start : "none");
});

TEST(DirectionWriter, WritesOneAttributeForEachHeldPair) {
    struct Case {
        // lo removes receiving and ro removes sending, so 1, 0 gives sendonly and 0, 1 gives
        // recvonly.
        tsk_bool_t lo, ro;
        const char* expected;
    } cases[] = {{0, 0, "sendrecv"}, {1, 0, "sendonly"}, {0, 1, "recvonly"}, {1, 1, "inactive"}};
    for (const auto& c : cases) {
        // A line that (wrongly) carries two directions ends with exactly one, where the first was.
        Ref<tsdp_header_M_t> m(tsdp_header_M_create("video", 5000, "RTP/AVP"));
        ASSERT_EQ(tsdp_header_M_add_headers(m.get(), TSDP_HEADER_A_VA_ARGS("recvonly", nullptr),
                                            TSDP_HEADER_A_VA_ARGS("x", "1"),
                                            TSDP_HEADER_A_VA_ARGS("sendonly", nullptr), nullptr),
                  0);
        ASSERT_EQ(tsdp_header_M_set_holdresume_att(m.get(), c.lo, c.ro), 0);
        EXPECT_EQ(attributeFields(m.get()), (std::vector<std::string>{c.expected, "x:1"}));

        // With no attribute to replace, the writer adds one, and it writes sendrecv out even when
        // neither side is held. Resuming a line without a direction behaves differently and leaves
        // it bare.
        Ref<tsdp_header_M_t> bare(tsdp_header_M_create("video", 5000, "RTP/AVP"));
        ASSERT_EQ(tsdp_header_M_set_holdresume_att(bare.get(), c.lo, c.ro), 0);
        EXPECT_EQ(attributeFields(bare.get()), (std::vector<std::string>{c.expected}));
    }
    ErrorLog log;
    // On a null line the changing calls fail with -1, while the queries answer as for a line
    // without a direction: sendrecv and not held.
    EXPECT_EQ(tsdp_header_M_set_holdresume_att(nullptr, 0, 0), -1);
    EXPECT_EQ(tsdp_header_M_hold(nullptr, 1), -1);
    EXPECT_EQ(tsdp_header_M_resume(nullptr, 1), -1);
    EXPECT_STREQ(tsdp_header_M_get_holdresume_att(nullptr), "sendrecv");
    EXPECT_FALSE(tsdp_header_M_is_held(nullptr, 1));
}

TEST(DirectionWriter, RemoteHoldFromAsteriskIsSeenAsHeld) {
    Ref<tsdp_message_t> offer(parse(sdp_samples::kAsteriskAnswer));
    Ref<tsdp_message_t> hold(parse(sdp_samples::kAsteriskHold));
    ASSERT_NE(offer.get(), nullptr);
    ASSERT_NE(hold.get(), nullptr);
    // False asks about the remote flag, which is set when the line read is sendonly or inactive.
    EXPECT_FALSE(tsdp_header_M_is_held(tsdp_message_find_media(offer.get(), "audio"), tsk_false));
    EXPECT_TRUE(tsdp_header_M_is_held(tsdp_message_find_media(hold.get(), "audio"), tsk_false));
    EXPECT_STRNE(tsdp_header_M_get_holdresume_att(tsdp_message_find_media(offer.get(), "audio")),
                 tsdp_header_M_get_holdresume_att(tsdp_message_find_media(hold.get(), "audio")));
}

} // namespace
