/*
 * Checks parsing, building and serialising of single MSRP messages. A table pairs each wire sample
 * with the fields expected from it, and two tests walk that table: one compares the parsed fields,
 * the other serialises the parsed message and expects the original bytes. The remaining tests
 * cover report fields, multi-URI paths, refused header values, messages built from URIs or from a
 * request, and content that must not be serialised. Kit objects are mostly held in Ref, which
 * drops its reference at the end of the scope, and an ErrorLog has to exist before the call whose
 * log lines are checked.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kit/base/tsk_memory.h"
#include "kit/msrp/tmsrp_message.h"
#include "kit/msrp/tmsrp_parser.h"
#include "tests/kit/msrp/msrp_samples.h"
#include "tests/kit/msrp/msrp_test_util.h"

using msrp_test::ErrorLog;
using msrp_test::Ref;

namespace {

// A null buffer becomes the text "<failed>", so a refused message shows up as a readable mismatch
// in the comparison instead of a null dereference. The bytes are copied by size, which keeps NUL
// bytes in the content, and the buffer is released on return.
std::string serialise(const tmsrp_message_t* msg) {
    Ref<tsk_buffer_t> buffer(tmsrp_message_tobuffer(msg));
    return buffer ? std::string((const char*)buffer->data, buffer->size) : std::string("<failed>");
}

// Gives the text of the first URI alone; for a path through a relay that is the relay, and later
// hops are not looked at. A null path gives an empty string. The text from tmsrp_uri_tostring
// belongs to the caller, hence the copy before it is freed.
std::string path_text(const tmsrp_header_Path_t* path) {
    char* text = path ? tmsrp_uri_tostring(path->uri) : nullptr;
    std::string out = text ? text : "";
    tsk_free((void**)&text);
    return out;
}

// Missing content and content of size zero both come back as an empty string, so a test that must
// tell them apart has to look at msg->Content itself.
std::string content(const tmsrp_message_t* msg) {
    return msg->Content ? std::string((const char*)msg->Content->data, msg->Content->size) : std::string();
}

// One row of expectations. A null message_id, content_type or content means that the message must
// not have that part, and the type decides which of method and status is compared.
struct Sample {
    const char* name;
    const char* text;
    tmsrp_message_type_t type;
    const char* tid;
    const char* method; // requests
    short status;       // responses
    const char* to;
    const char* message_id;
    int64_t range_start, range_end, range_total; // 0 0 0: no Byte-Range
    const char* content_type;
    const char* content;
    char flag;
};

const Sample kSamples[] = {
    {"send", msrp_samples::kSend, tmsrp_request, "a786hjs2", "SEND", 0,
     "msrp://biloxi.example.com:12763/kjhd37s2s20w2a;tcp", "87652491", 1, 25, 25, "text/plain",
     "Hey Bob, are you there?\r\n", '$'},
    {"200", msrp_samples::k200, tmsrp_response, "a786hjs2", nullptr, 200,
     "msrp://atlanta.example.com:7654/jshA7weztas;tcp", nullptr, 0, 0, 0, nullptr, nullptr, '$'},
    {"send with reports", msrp_samples::kSendReports, tmsrp_request, "d93kswow", "SEND", 0,
     "msrp://bob.example.com:8888/9di4eae923wzd;tcp", "12339sdqwer", 1, 94, 94, "text/html",
     "<html><body>\r\n<p>See how the chunks come in: its size is in the Byte-Range</p>\r\n"
     "</body></html>",
     '$'},
    {"report", msrp_samples::kReport, tmsrp_request, "dkei38ia", "REPORT", 0,
     "msrp://alicepc.example.com:7777/iau39soe2843z;tcp", "12339sdqwer", 1, 94, 94, nullptr, nullptr, '$'},
    {"first chunk", msrp_samples::kChunk1, tmsrp_request, "dkei38sd", "SEND", 0,
     "msrp://relay.example.net:2855/ahgsfs;tcp", "456s9wlk3", 1, 7, 14, "text/plain", "abcdefg", '+'},
    {"last chunk", msrp_samples::kChunk2, tmsrp_request, "dkei38se", "SEND", 0,
     "msrp://relay.example.net:2855/ahgsfs;tcp", "456s9wlk3", 8, 14, 14, "text/plain", "hijklmn", '$'},
    {"aborted", msrp_samples::kAborted, tmsrp_request, "7a9sdj2k", "SEND", 0,
     "msrp://alice.example.com:7777/iau39soe2843z;tcp", "9384jdf03m", 1, -1, -1, "image/jpeg",
     "\xff\xd8\xff\xe0\x00\x10JFIF\r\n-------7a9sdj2\r\n", '#'},
    {"bodiless", msrp_samples::kBodiless, tmsrp_request, "4b3jd9sl", "SEND", 0,
     "msrp://biloxi.example.com:12763/kjhd37s2s20w2a;tcp", "5dk30wpz2", 1, 0, 0, nullptr, nullptr, '$'},
    {"413", msrp_samples::k413, tmsrp_response, "dkei38sd", nullptr, 413,
     "msrp://bob.example.com:8888/9di4eae923wzd;tcp", nullptr, 0, 0, 0, nullptr, nullptr, '$'},
};

// The aborted sample holds a NUL byte, so sizes come from the arrays, not strlen.
size_t sample_size(const Sample& s) {
    std::string text(s.text);
    // The array form knows its full length including the embedded NUL; the 1 taken off is the
    // terminator added by the compiler. A new sample with a NUL in it needs the same treatment
    // here, because the string built above stops at the first one.
    if (std::string(s.name) == "aborted") return sizeof(msrp_samples::kAborted) - 1;
    return text.size();
}

TEST(TmsrpMessage, ParsesRfc4975Messages) {
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.name);
        Ref<tmsrp_message_t> msg(tmsrp_message_parse(s.text, sample_size(s)));
        // A failed ASSERT leaves the whole test function, so the samples after a failing one are
        // not checked in that run; a failed EXPECT lets the loop go on.
        ASSERT_TRUE(msg);
        EXPECT_EQ(msg->type, s.type);
        EXPECT_STREQ(msg->tid, s.tid);
        if (s.type == tmsrp_request)
            EXPECT_STREQ(msg->line_request.method, s.method);
        else
            EXPECT_EQ(msg->line_response.status, s.status);
        EXPECT_EQ(path_text(msg->To), s.to);
        ASSERT_TRUE(msg->From && msg->From->uri);
        if (s.message_id) {
            ASSERT_TRUE(msg->MessageID);
            EXPECT_STREQ(msg->MessageID->value, s.message_id);
        } else {
            EXPECT_FALSE(msg->MessageID);
        }
        // Zero can mark a missing Byte-Range because a real one starts at 1 or later: the parser
        // is expected to refuse 0-25/25 further down.
        if (s.range_start) {
            ASSERT_TRUE(msg->ByteRange);
            EXPECT_EQ(msg->ByteRange->start, s.range_start);
            EXPECT_EQ(msg->ByteRange->end, s.range_end);
            EXPECT_EQ(msg->ByteRange->total, s.range_total);
        } else {
            EXPECT_FALSE(msg->ByteRange);
        }
        // EXPECT_STREQ treats two null pointers as equal, so rows without a content type require
        // the getter to return null and not an empty string.
        EXPECT_STREQ(tmsrp_message_get_content_type(msg.get()), s.content_type);
        if (s.content) {
            // The expected bytes of the aborted sample are 6 binary ones, 4 for JFIF, a CRLF, 14
            // for the near-miss end line and another CRLF: 6 + 4 + 2 + 14 + 2 = 28. strlen would
            // stop at the NUL after 4 bytes. A change to that sample's body has to be carried over
            // to this number.
            std::string expected(s.content, std::string(s.name) == "aborted" ? 28 : strlen(s.content));
            EXPECT_EQ(content(msg.get()), expected);
        } else {
            EXPECT_FALSE(TMSRP_MESSAGE_HAS_CONTENT(msg.get()));
        }
        EXPECT_EQ(msg->end_line_flag, s.flag);
    }
}

TEST(TmsrpMessage, SerialisesBackToTheSameBytes) {
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.name);
        Ref<tmsrp_message_t> msg(tmsrp_message_parse(s.text, sample_size(s)));
        ASSERT_TRUE(msg);
        // Equality of the full text also pins the order and spelling of the headers, the '*' in
        // open ranges, the continuation flag and headers such as Expires that have no field in the
        // table. Both strings are built with a size, so the bytes after the NUL in the aborted
        // sample are compared too.
        EXPECT_EQ(serialise(msg.get()), std::string(s.text, sample_size(s)));
    }
}

TEST(TmsrpMessage, ReadsReportFields) {
    Ref<tmsrp_message_t> send(
        tmsrp_message_parse(msrp_samples::kSendReports, strlen(msrp_samples::kSendReports)));
    ASSERT_TRUE(send);
    ASSERT_TRUE(send->SuccessReport && send->FailureReport);
    EXPECT_TRUE(send->SuccessReport->yes);
    EXPECT_EQ(send->FailureReport->type, tmsrp_freport_no);

    Ref<tmsrp_message_t> report(tmsrp_message_parse(msrp_samples::kReport, strlen(msrp_samples::kReport)));
    ASSERT_TRUE(report && report->Status);
    EXPECT_TRUE(TMSRP_REQUEST_IS_REPORT(report.get()));
    // The wire text "000 200 OK" splits into namespace 0, code 200 and reason "OK"; the leading
    // zeros are lost in the number, and the serialising test checks that they are written back.
    EXPECT_EQ(report->Status->_namespace, 0);
    EXPECT_EQ(report->Status->code, 200);
    EXPECT_STREQ(report->Status->reason, "OK");

    Ref<tmsrp_message_t> refused(tmsrp_message_parse(msrp_samples::k413, strlen(msrp_samples::k413)));
    ASSERT_TRUE(refused);
    EXPECT_STREQ(refused->line_response.comment, "Message too large");
    // The sample spells the header Expires, so this lookup also requires that header names match
    // regardless of case.
    EXPECT_STREQ(tmsrp_message_get_header(refused.get(), "expires"), "120");
    EXPECT_EQ(TMSRP_RESPONSE_CODE(refused.get()), 413);
}

TEST(TmsrpMessage, KeepsTheSecondUriOfAPath) {
    Ref<tmsrp_message_t> msg(tmsrp_message_parse(msrp_samples::kChunk1, strlen(msrp_samples::kChunk1)));
    ASSERT_TRUE(msg && msg->To);
    // The To-Path of kChunk1 names the relay first and alice second. The table test sees the
    // relay, and this checks that the hop behind it was parsed as well and is reached as the last
    // one.
    const tmsrp_uri_t* last = tmsrp_header_Path_last(msg->To);
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->authority.host, "alice.example.com");
    EXPECT_STREQ(last->session_id, "iau39soe2843z");
}

// Header values the parser must refuse, each inside an otherwise good SEND.
TEST(TmsrpMessage, RefusesBadHeaderValues) {
    struct Case {
        const char* field;
        bool valid;
    };
    // An end one below the start stands for an empty range, so 26-25/25 and 1-0/0 are valid while
    // 10-5/25 is not. 1-30/25 fails because the end lies past the total, and the long row of nines
    // because it exceeds what int64_t can hold. Message-IDs are refused at 3 and at 34 characters
    // as well as with spaces inside, and a Status needs a three-digit namespace and a three-digit
    // code.
    const Case kCases[] = {
        {"Byte-Range: 1-25/25", true},      {"Byte-Range: 1-*/25", true},
        {"Byte-Range: 26-25/25", true},     {"Byte-Range: 1-0/0", true},
        {"Byte-Range: 0-25/25", false},     {"Byte-Range: 10-5/25", false},
        {"Byte-Range: 1-30/25", false},     {"Byte-Range: 1-25", false},
        {"Byte-Range: a-25/25", false},     {"Byte-Range: 1-99999999999999999999/*", false},
        {"Byte-Range: -1-2/3", false},      {"Message-ID: abc", false},
        {"Message-ID: a b c d", false},     {"Message-ID: 0123456789012345678901234567890123", false},
        {"Success-Report: maybe", false},   {"Failure-Report: partial", true},
        {"Failure-Report: often", false},   {"Status: 000 200 OK", true},
        {"Status: 000 2000", false},        {"Status: 0 200", false},
        {"Content-Type: text", false},      {"Content-Type: text/plain; charset=utf-8", true},
        {"From-Path: msrp://x:1/y", false}, {"To-Path: ", false},
        {"Nonsense-Header value", false},   {": no name", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.field);
        // The request already has both paths, so the field under test comes third and the two path
        // cases add a second From-Path or To-Path. There is no blank line before the end line,
        // which means that the accepted Content-Type case is a header without a body.
        std::string text = "MSRP abcd1234 SEND\r\n"
                           "To-Path: msrp://b.example.com:1/s1;tcp\r\n"
                           "From-Path: msrp://a.example.com:2/s2;tcp\r\n";
        text += c.field;
        text += "\r\n-------abcd1234$\r\n";
        // Made anew for each case, which empties the shared list; otherwise a line logged for an
        // earlier case could satisfy the check below.
        ErrorLog log;
        Ref<tmsrp_message_t> msg(tmsrp_message_parse(text.data(), text.size()));
        EXPECT_EQ(msg.get() != nullptr, c.valid);
        if (!c.valid) {
            EXPECT_TRUE(log.contains("MSG: ")) << "no log line";
        }
    }
}

TEST(TmsrpMessage, BuildsTheBodilessRequest) {
    // 29 is the exact length of both URI texts: 7 for the scheme, 8 for the address, 5 for the
    // port, 5 for the session part and 4 for ";tcp". It must follow any edit of the strings.
    Ref<tmsrp_uri_t> to(tmsrp_uri_parse("msrp://10.0.0.2:4001/peer;tcp", 29));
    Ref<tmsrp_uri_t> from(tmsrp_uri_parse("msrp://10.0.0.1:4000/self;tcp", 29));
    ASSERT_TRUE(to && from);
    Ref<tmsrp_message_t> bodiless(tmsrp_create_bodiless(to.get(), from.get()));
    ASSERT_TRUE(bodiless && bodiless->MessageID);
    // The transaction id and the Message-ID are generated, so the expected text is put together
    // from the values read back; the rest of the layout is fixed, with 1-0/0 as the range of zero
    // bytes.
    const std::string tid = bodiless->tid;
    EXPECT_EQ(serialise(bodiless.get()), "MSRP " + tid +
                                             " SEND\r\n"
                                             "To-Path: msrp://10.0.0.2:4001/peer;tcp\r\n"
                                             "From-Path: msrp://10.0.0.1:4000/self;tcp\r\n"
                                             "Message-ID: " +
                                             std::string(bodiless->MessageID->value) +
                                             "\r\n"
                                             "Byte-Range: 1-0/0\r\n"
                                             "-------" +
                                             tid + "$\r\n");
    // Fresh ids each time.
    Ref<tmsrp_message_t> again(tmsrp_create_bodiless(to.get(), from.get()));
    EXPECT_STRNE(again->tid, bodiless->tid);
    EXPECT_STRNE(again->MessageID->value, bodiless->MessageID->value);
    EXPECT_EQ(tmsrp_create_bodiless(nullptr, from.get()), nullptr);
}

TEST(TmsrpMessage, BuildsResponsesAndReportsForARequest) {
    Ref<tmsrp_message_t> send(tmsrp_message_parse(msrp_samples::kSend, strlen(msrp_samples::kSend)));
    ASSERT_TRUE(send);
    Ref<tmsrp_message_t> ok(tmsrp_create_response(send.get(), 200, "OK"));
    ASSERT_TRUE(ok);
    // The response must take over the request's transaction id and swap its paths, which makes it
    // identical to the sample that answers kSend.
    EXPECT_EQ(serialise(ok.get()), msrp_samples::k200);

    Ref<tmsrp_message_t> report(tmsrp_create_report(send.get(), 200, "OK", 25, 25));
    ASSERT_TRUE(report);
    // A report is a request in its own right and gets a new transaction id, unlike the response
    // above. What it copies from the SEND is the Message-ID, and the two 25s passed in come out as
    // the range 1-25/25.
    const std::string tid = report->tid;
    EXPECT_EQ(serialise(report.get()), "MSRP " + tid +
                                           " REPORT\r\n"
                                           "To-Path: msrp://atlanta.example.com:7654/jshA7weztas;tcp\r\n"
                                           "From-Path: msrp://biloxi.example.com:12763/kjhd37s2s20w2a;tcp\r\n"
                                           "Message-ID: 87652491\r\n"
                                           "Byte-Range: 1-25/25\r\n"
                                           "Status: 000 200 OK\r\n"
                                           "-------" +
                                           tid + "$\r\n");
    // Reports are only about SENDs; responses only answer requests.
    EXPECT_EQ(tmsrp_create_report(report.get(), 200, "OK", 1, 1), nullptr);
    EXPECT_EQ(tmsrp_create_response(ok.get(), 200, "OK"), nullptr);
}

TEST(TmsrpMessage, SerialisingRefusesWhatWouldCorruptTheStream) {
    ErrorLog log;
    Ref<tmsrp_message_t> msg(tmsrp_request_create("abcd1234", "SEND"));
    ASSERT_TRUE(msg);
    // Content holding this transaction's end line would end the message early at the receiver.
    const std::string evil = "text\r\n-------abcd1234$\r\nMSRP forged SEND";
    // Adding the content succeeds and the refusal is expected from tmsrp_message_tobuffer, so
    // callers have to check for a null buffer even when each step of building the message went
    // well.
    ASSERT_EQ(tmsrp_message_add_content(msg.get(), "text/plain", evil.data(), evil.size()), 0);
    EXPECT_EQ(tmsrp_message_tobuffer(msg.get()), nullptr);

    // A header value with a line break would forge fields.
    Ref<tmsrp_message_t> injected(tmsrp_request_create("abcd1235", "SEND"));
    ASSERT_EQ(tmsrp_message_add_header(injected.get(), "X-Note", "a\r\nTo-Path: msrp://evil:1/x;tcp"), 0);
    EXPECT_EQ(tmsrp_message_tobuffer(injected.get()), nullptr);
    EXPECT_FALSE(log.lines().empty());
}

TEST(TmsrpMessage, ContentAndTypesRoundTrip) {
    // Null for both arguments leaves the choice to the kit: the method must become SEND, and a
    // transaction id must be made up, since the text is parsed again below.
    Ref<tmsrp_message_t> msg(tmsrp_request_create(nullptr, nullptr));
    ASSERT_TRUE(msg);
    EXPECT_TRUE(TMSRP_REQUEST_IS_SEND(msg.get()));
    // Both paths are needed before serialising, because the parser refuses a message without them
    // and the round trip would stop there. 17 is the length of each URI text.
    msg->To = tmsrp_header_Path_parse("msrp://b:1/s1;tcp", 17);
    msg->From = tmsrp_header_Path_parse("msrp://a:2/s2;tcp", 17);
    // Starts with a NUL and contains a CRLF followed by two dashes, the beginning of an end line
    // but not a whole one. Handling that relied on string length or on the first dashes would lose
    // bytes here.
    const unsigned char binary[] = {0, 1, 2, '\r', '\n', '-', '-', 255};
    ASSERT_EQ(tmsrp_message_add_content(msg.get(), "application/octet-stream", binary, sizeof(binary)), 0);
    ASSERT_EQ(tmsrp_message_add_header(msg.get(), "Content-Disposition", "attachment; filename=\"a.bin\""),
              0);
    // Differs from the '$' that ends the built messages in the tests above, so the check on the
    // parsed copy shows that the flag itself travels.
    msg->end_line_flag = '+';
    const std::string wire = serialise(msg.get());
    Ref<tmsrp_message_t> back(tmsrp_message_parse(wire.data(), wire.size()));
    ASSERT_TRUE(back);
    EXPECT_EQ(content(back.get()), std::string((const char*)binary, sizeof(binary)));
    EXPECT_STREQ(tmsrp_message_get_content_type(back.get()), "application/octet-stream");
    EXPECT_STREQ(tmsrp_message_get_header(back.get(), "Content-Disposition"),
                 "attachment; filename=\"a.bin\"");
    EXPECT_EQ(back->end_line_flag, '+');
    EXPECT_EQ(serialise(back.get()), wire);
}

} // namespace
