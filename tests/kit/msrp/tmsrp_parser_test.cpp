/*
 * Checks how the parser cuts a byte stream into messages, whatever the sizes in which the bytes
 * arrive. Most tests go through feed, which pushes a piece, pulls until the parser reports that it
 * needs more, and returns the transaction ids in order of arrival. The others call
 * tmsrp_message_parse_2 on a fixed buffer to check the consumed count, or push and pull by hand to
 * reach the size limits. An ErrorLog is set up first where the input is meant to be refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kit/msrp/tmsrp_parser.h"
#include "tests/kit/msrp/msrp_samples.h"
#include "tests/kit/msrp/msrp_test_util.h"

using msrp_test::ErrorLog;
using msrp_test::Ref;

namespace {

// Several messages back to back, as one TCP stream would carry them.
std::string stream_of_samples() {
    std::string s;
    s += msrp_samples::kBodiless;
    s += msrp_samples::kChunk1;
    s += msrp_samples::kChunk2;
    // Appended with its size because += would stop at the NUL in the body and leave the message
    // without its end line.
    s.append(msrp_samples::kAborted, sizeof(msrp_samples::kAborted) - 1);
    s += msrp_samples::kSend;
    s += msrp_samples::k200;
    s += msrp_samples::kReport;
    return s;
}
// Follows the order in stream_of_samples and must be changed with it. a786hjs2 appears twice
// because the 200 response carries the id of the SEND it answers.
const std::vector<std::string> kExpectedTids = {"4b3jd9sl", "dkei38sd", "dkei38se", "7a9sdj2k",
                                                "a786hjs2", "a786hjs2", "dkei38ia"};

// Feeds `stream` in pieces whose sizes come from `next_piece`, pulling after each; returns the tids seen.
template <typename NextPiece>
std::vector<std::string> feed(tmsrp_parser_t* parser, const std::string& stream, NextPiece next_piece,
                              int* errors = nullptr) {
    std::vector<std::string> tids;
    size_t pos = 0;
    while (pos < stream.size()) {
        // next_piece has to return at least 1, or pos would stand still and the loop would not
        // end. The last piece is cut to what is left.
        size_t n = std::min(next_piece(), stream.size() - pos);
        EXPECT_EQ(tmsrp_parser_push(parser, stream.data() + pos, n), 0);
        pos += n;
        // One push can complete several messages, so pulling goes on until the parser asks for
        // more bytes.
        while (true) {
            tmsrp_message_t* msg = nullptr;
            int ret = tmsrp_parser_pull(parser, &msg);
            if (ret == TMSRP_ERR_INCOMPLETE) break;
            if (ret != 0) {
                if (errors) ++*errors;
                // An error does not end the pulling, as a good message may already be buffered
                // behind the bad bytes. This relies on the parser dropping something with each
                // error it returns; otherwise the loop would spin.
                continue;
            }
            tids.emplace_back(msg->tid);
            // A pulled message belongs to the caller, and its id has been copied by now.
            tsk_object_unref(msg);
        }
    }
    return tids;
}

TEST(TmsrpParser, StreamSplitAtEveryByte) {
    Ref<tmsrp_parser_t> parser(tmsrp_parser_create(0));
    ASSERT_TRUE(parser);
    // Pieces of one byte put a boundary inside each CRLF, header name and end line of the stream.
    EXPECT_EQ(feed(parser.get(), stream_of_samples(), [] { return (size_t)1; }), kExpectedTids);
    EXPECT_EQ(tmsrp_parser_buffered(parser.get()), 0u);
}

TEST(TmsrpParser, StreamSplitAtRandomBoundaries) {
    const std::string stream = stream_of_samples();
    for (unsigned seed = 1; seed <= 50; ++seed) {
        SCOPED_TRACE(seed);
        // Seeding with the loop counter makes a failure repeatable: the trace names the seed, and
        // the same standard library draws the same sizes from 1 to 300.
        std::mt19937 rng(seed);
        std::uniform_int_distribution<size_t> piece(1, 300);
        Ref<tmsrp_parser_t> parser(tmsrp_parser_create(0));
        EXPECT_EQ(feed(parser.get(), stream, [&] { return piece(rng); }), kExpectedTids);
    }
}

TEST(TmsrpParser, AllAtOnce) {
    Ref<tmsrp_parser_t> parser(tmsrp_parser_create(0));
    const std::string stream = stream_of_samples();
    EXPECT_EQ(feed(parser.get(), stream, [&] { return stream.size(); }), kExpectedTids);
}

TEST(TmsrpParser, EveryPrefixIsIncompleteNeverMalformed) {
    const std::string whole(msrp_samples::kAborted, sizeof(msrp_samples::kAborted) - 1);
    for (size_t n = 0; n < whole.size(); ++n) {
        tmsrp_message_t* msg = nullptr;
        // Starts at 99 so that the check for 0 proves that the call wrote the value.
        tsk_size_t consumed = 99;
        // The aborted sample is a demanding choice: some prefixes stop inside or just after the
        // near-miss end line in its body, and those too must be reported as incomplete.
        ASSERT_EQ(tmsrp_message_parse_2(whole.data(), n, &consumed, &msg), TMSRP_ERR_INCOMPLETE) << n;
        EXPECT_EQ(msg, nullptr);
        EXPECT_EQ(consumed, 0u);
    }
    tmsrp_message_t* msg = nullptr;
    tsk_size_t consumed = 0;
    ASSERT_EQ(tmsrp_message_parse_2(whole.data(), whole.size(), &consumed, &msg), 0);
    EXPECT_EQ(consumed, whole.size());
    tsk_object_unref(msg);
}

// Malformed bytes get an error code and a log line, and the stream picks up at the next message.
TEST(TmsrpParser, RejectsMalformedBytesAndResynchronises) {
    struct Case {
        const char* name;
        std::string bad;
    };
    const std::string paths = "To-Path: msrp://b:1/s1;tcp\r\nFrom-Path: msrp://a:2/s2;tcp\r\n";
    const Case kCases[] = {
        {"not msrp", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"lower-case prefix", "msrp abcd1234 SEND\r\n" + paths + "-------abcd1234$\r\n"},
        {"short tid", "MSRP abc SEND\r\n" + paths + "-------abc$\r\n"},
        {"tid with a bad character", "MSRP abcd/1234 SEND\r\n" + paths + "-------abcd/1234$\r\n"},
        {"no method", "MSRP abcd1234\r\n" + paths + "-------abcd1234$\r\n"},
        {"lower-case method", "MSRP abcd1234 send\r\n" + paths + "-------abcd1234$\r\n"},
        {"bad status", "MSRP abcd1234 20 OK\r\n" + paths + "-------abcd1234$\r\n"},
        {"no To-Path", "MSRP abcd1234 SEND\r\nFrom-Path: msrp://a:2/s2;tcp\r\n-------abcd1234$\r\n"},
        {"no From-Path", "MSRP abcd1234 SEND\r\nTo-Path: msrp://a:2/s2;tcp\r\n-------abcd1234$\r\n"},
        {"bad flag", "MSRP abcd1234 SEND\r\n" + paths + "-------abcd1234!\r\n"},
        {"end line of another transaction", "MSRP abcd1234 SEND\r\n" + paths + "-------zzzz9999$\r\n"},
        {"bad header line", "MSRP abcd1234 SEND\r\n" + paths + "Oops\r\n-------abcd1234$\r\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ErrorLog log;
        Ref<tmsrp_parser_t> parser(tmsrp_parser_create(0));
        // The good message directly follows the bad bytes, so its id in the result shows that
        // skipping stopped at the right place and did not swallow it.
        const std::string stream = c.bad + msrp_samples::kSend;
        int errors = 0;
        const auto tids = feed(
            parser.get(), stream, [] { return (size_t)7; }, &errors);
        // A lower bound, since skipping one bad message may take several pulls that each return an
        // error.
        EXPECT_GE(errors, 1);
        EXPECT_EQ(tids, std::vector<std::string>{"a786hjs2"});
        EXPECT_TRUE(log.contains("MSRP")) << "no log line";

        tmsrp_message_t* msg = nullptr;
        tsk_size_t consumed = 0;
        EXPECT_EQ(tmsrp_message_parse_2(c.bad.data(), c.bad.size(), &consumed, &msg), TMSRP_ERR_MALFORMED);
        EXPECT_EQ(msg, nullptr);
        // A caller that skips by this count needs it above zero to make progress and within the
        // buffer to stay in bounds.
        EXPECT_GT(consumed, 0u);
        EXPECT_LE(consumed, c.bad.size());
    }
}

TEST(TmsrpParser, DropsAMessagePastTheLimit) {
    ErrorLog log;
    Ref<tmsrp_parser_t> parser(tmsrp_parser_create(4096));
    std::string huge = "MSRP abcd1234 SEND\r\nTo-Path: msrp://b:1/s1;tcp\r\nFrom-Path: msrp://a:2/s2;tcp\r\n"
                       "Content-Type: text/plain\r\n\r\n";
    huge += std::string(10000, 'x');
    ASSERT_EQ(tmsrp_parser_push(parser.get(), huge.data(), huge.size()), 0);
    tmsrp_message_t* msg = nullptr;
    // The text has no end line, so without the limit of 4096 the parser would keep waiting for
    // one. The whole buffer is given up with the error.
    EXPECT_EQ(tmsrp_parser_pull(parser.get(), &msg), TMSRP_ERR_TOO_BIG);
    EXPECT_EQ(msg, nullptr);
    EXPECT_EQ(tmsrp_parser_buffered(parser.get()), 0u);
    EXPECT_TRUE(log.contains("longer than 4096"));
}

TEST(TmsrpParser, EndlessHeaderLinesStopBeingBuffered) {
    ErrorLog log;
    Ref<tmsrp_parser_t> parser(tmsrp_parser_create(0));
    std::string start = "MSRP abcd1234 SEND\r\nX-Long: ";
    ASSERT_EQ(tmsrp_parser_push(parser.get(), start.data(), start.size()), 0);
    const std::string filler(4096, 'a');
    int ret = TMSRP_ERR_INCOMPLETE;
    // Stops at the first result other than incomplete; the bound of 64 pieces, 262144 bytes, keeps
    // the test finite if the parser went on buffering.
    for (int i = 0; i < 64 && ret == TMSRP_ERR_INCOMPLETE; ++i) {
        tmsrp_parser_push(parser.get(), filler.data(), filler.size());
        tmsrp_message_t* msg = nullptr;
        ret = tmsrp_parser_pull(parser.get(), &msg);
    }
    // Malformed and not too big: an unfinished header line is cut off well before the size limit
    // of the message comes into play, with less than 16384 bytes kept.
    EXPECT_EQ(ret, TMSRP_ERR_MALFORMED);
    EXPECT_LT(tmsrp_parser_buffered(parser.get()), 16384u);
}

TEST(TmsrpParser, AcceptsAnEndLineRightAfterTheBlankLine) {
    // Empty content written without its closing CRLF.
    const std::string text =
        "MSRP abcd1234 SEND\r\nTo-Path: msrp://b:1/s1;tcp\r\nFrom-Path: msrp://a:2/s2;tcp\r\n"
        "Message-ID: m1234567\r\nContent-Type: text/plain\r\n\r\n-------abcd1234$\r\n";
    Ref<tmsrp_parser_t> parser(tmsrp_parser_create(0));
    EXPECT_EQ(feed(parser.get(), text + msrp_samples::k200, [] { return (size_t)2; }),
              (std::vector<std::string>{"abcd1234", "a786hjs2"}));
    Ref<tmsrp_message_t> msg(tmsrp_message_parse(text.data(), text.size()));
    ASSERT_TRUE(msg && msg->Content);
    // The blank line makes the difference: content exists with size zero, whereas a message
    // without that line has none.
    EXPECT_EQ(msg->Content->size, 0u);
}

TEST(TmsrpParser, RefusesTrailingBytesForASingleMessage) {
    ErrorLog log;
    // tmsrp_message_parse takes exactly one message, so even four bytes that could begin another
    // make it return null.
    const std::string two = std::string(msrp_samples::k200) + "MSRP";
    EXPECT_EQ(tmsrp_message_parse(two.data(), two.size()), nullptr);
    EXPECT_FALSE(log.lines().empty());
}

} // namespace
