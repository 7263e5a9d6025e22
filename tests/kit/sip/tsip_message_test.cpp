/*
 * Exercises SIP message parsing, writing, stream framing, header-name lookup and URI handling on
 * fixed sample texts and tables of odd or damaged input. A parse yields either a finished message
 * or an error with a status and, for requests that deserve an answer, a partial message; the tests
 * check both outcomes. Accepted messages are often written out and parsed again, so reader and
 * writer are checked against each other. The tests share no mutable state and can run in any
 * order. Within a test, ASSERT guards pointers before they are read, while EXPECT lets the
 * remaining checks go on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "kit/base/tsk_memory.h"
#include "kit/sip/headers/tsip_header_X_Web.h"
#include "kit/sip/tsip_parser.h"
#include "tests/kit/sip/sip_samples.h"

namespace {

// Parses text that is meant to be valid, and on failure prints the parser's error with the text.
// The failure does not stop the caller, which gets a null reference, so callers assert on the
// result before reading it. The default is stream mode, in which a request without Content-Length
// is refused.
tsip_ref<tsip_message_t> parse(const std::string& text, bool datagram = false) {
    tsip_parse_result_t r = tsip_message_parse(text.data(), text.size(), datagram);
    EXPECT_TRUE(r.message) << r.error << "\n" << text;
    return std::move(r.message);
}

// Copies the header's value into a std::string and frees the C string that the call hands over. A
// null value becomes a visible marker, because building a std::string from a null pointer is
// undefined behaviour.
std::string value_of(const tsip_header_t* h) {
    char* v = tsip_header_value_tostring(h);
    std::string s = v ? v : "<null>";
    tsk_free((void**)&v);
    return s;
}

// The first output is not compared with the sample, since writing may normalise names, folding or
// blanks. It is compared with the output of a second parse and write, so the written form must be
// a fixed point. Body and header count are compared as well, because a part lost in the first
// parse or write need not show in the two outputs.
TEST(SipMessage, TypicalMessagesParseOnStreamsAndRoundTrip) {
    for (const std::string& text : sip_samples::all()) {
        auto msg = parse(text);
        ASSERT_TRUE(msg);
        std::string out;
        ASSERT_EQ(0, tsip_message_serialize(msg.get(), &out));
        auto again = parse(out);
        ASSERT_TRUE(again);
        std::string out2;
        tsip_message_serialize(again.get(), &out2);
        EXPECT_EQ(out, out2);
        EXPECT_EQ(msg->content, again->content);
        EXPECT_EQ(msg->headers.size(), again->headers.size());
    }
}

TEST(SipMessage, RegisterFieldsAreTyped) {
    auto msg = parse(sip_samples::kRegister);
    ASSERT_TRUE(msg);
    EXPECT_EQ(tsip_request, msg->type);
    EXPECT_EQ(tsip_REGISTER, msg->request_type);
    EXPECT_EQ("zavrel.test", msg->uri->host);
    EXPECT_EQ("z9hG4bK776asdhds", tsip_message_get_branch(msg.get()));
    EXPECT_TRUE(tsip_params_have(msg->firstVia->params, "rport"));
    EXPECT_EQ(5060, msg->firstVia->port);
    EXPECT_EQ("1928301774", tsip_message_get_from_tag(msg.get()));
    // A To header without a tag gives an empty string here, not a missing value.
    EXPECT_EQ("", tsip_message_get_to_tag(msg.get()));
    EXPECT_EQ(1u, msg->CSeq->seq);
    EXPECT_EQ("REGISTER", msg->CSeq->method);
    EXPECT_EQ(3600, tsip_message_get_expires(msg.get()));
    EXPECT_EQ("3600", *tsip_header_get_param(msg->Contact.get(), "expires"));
    EXPECT_TRUE(tsip_params_have(msg->Contact->params, "+g.oma.sip-im"));
    EXPECT_EQ("udp", *tsip_params_get(msg->Contact->uri->params, "transport"));
    // The cast relies on the parser building a token-list header for the Allow type. A change to
    // the class used for that type has to be made here too, as static_cast checks nothing at run
    // time.
    auto* allow =
        static_cast<const tsip_header_Tokens_t*>(tsip_message_get_header(msg.get(), tsip_htype_Allow));
    ASSERT_TRUE(allow);
    EXPECT_EQ(10u, allow->values.size());
    // A header name without a type of its own is kept as a Dummy header, with its value as text,
    // and can still be found by name.
    const tsip_header_t* token = tsip_message_get_header_by_name(msg.get(), "x-token");
    ASSERT_TRUE(token);
    EXPECT_EQ(tsip_htype_Dummy, token->type);
    EXPECT_EQ("3f2a9c", value_of(token));
}

TEST(SipMessage, ChallengeAndRegistrarAnswer) {
    auto challenge = parse(sip_samples::kRegister401);
    ASSERT_TRUE(challenge);
    EXPECT_EQ(401, challenge->status_code);
    EXPECT_EQ("Unauthorized", challenge->reason_phrase);
    // As with Allow, the type code decides the class: a WWW-Authenticate header is read through
    // the Auth struct, with the scheme held apart from the parameters.
    auto* auth = static_cast<const tsip_header_Auth_t*>(
        tsip_message_get_header(challenge.get(), tsip_htype_WWW_Authenticate));
    ASSERT_TRUE(auth);
    EXPECT_EQ("Digest", auth->scheme);
    EXPECT_EQ("5c9e8f7d6a5b4c3d2e1f", *tsip_params_get(auth->params, "nonce"));
    // The parameter is present with an empty value. The lookup returns a pointer, so present but
    // empty can be told from absent, which would be null.
    EXPECT_EQ("", *tsip_params_get(auth->params, "opaque"));
    EXPECT_EQ("auth", *tsip_params_get(auth->params, "qop"));
    EXPECT_EQ("MD5", *tsip_params_get(auth->params, "algorithm"));

    auto ok = parse(sip_samples::kRegister200);
    ASSERT_TRUE(ok);
    auto* xweb = static_cast<const tsip_header_X_Web_t*>(tsip_message_get_header(ok.get(), tsip_htype_X_Web));
    ASSERT_TRUE(xweb);
    EXPECT_STREQ("web.zavrel.test:8080", xweb->value);
    // Looking up by type and by name must give the very same object, and the name is matched
    // without regard to letter case.
    EXPECT_EQ(xweb, tsip_message_get_header_by_name(ok.get(), "X-WEB"));
    EXPECT_EQ("88812", value_of(tsip_message_get_header_by_name(ok.get(), "X-ID")));
    EXPECT_EQ("wb=192.0.2.20:7000;ptt=192.0.2.21",
              value_of(tsip_message_get_header_by_name(ok.get(), "x-tag")));
}

TEST(SipMessage, GrammarCorners) {
    // compact names, folding, repeated and comma-separated headers, escapes, IPv6
    std::string text =
        "OPTIONS sip:%61lice@[2001:db8::1]:5070;transport=tcp SIP/2.0\r\n"
        "v: SIP/2.0/TCP [2001:db8::9]:5080;branch=z9hG4bK1,SIP/2.0/UDP host.example;branch=z9hG4bK0\r\n"
        "Via: SIP / 2.0 / UDP  10.0.0.1 ;branch=z9hG4bKx\r\n"
        "f: \"Bob \\\"the\\\" Builder\" <sip:bob@example.com>;tag=a\r\n"
        "t: sip:alice@example.com\r\n"
        "i: 12345@example\r\n"
        "CSeq: 7\r\n"
        "  OPTIONS\r\n"
        "m: <sip:bob@[2001:db8::9]:5080>;q=0.7, \"X\" <sip:x@example.com;lr>;expires=60\r\n"
        "Subject: first line\r\n"
        "\tcontinued\r\n"
        "s: again\r\n"
        "Route: <sip:p1.example;lr>, <sip:p2.example;lr>\r\n"
        "Route: <sip:p3.example;lr>\r\n"
        "l: 0\r\n"
        "\r\n";
    auto msg = parse(text);
    ASSERT_TRUE(msg);
    // The user part is stored as it was written, escapes included, and is decoded only on request:
    // %61 is the byte 0x61, the letter a. Keeping the raw form lets the URI be written back
    // unchanged.
    EXPECT_EQ("%61lice", msg->uri->user_name);
    EXPECT_EQ("alice", tsip_uri_unescape(msg->uri->user_name));
    EXPECT_EQ(host_ipv6, msg->uri->host_type);
    // The brackets belong to the URI syntax and are not part of the stored host. The host type
    // records that it is IPv6, and the port is read after the closing bracket.
    EXPECT_EQ("2001:db8::1", msg->uri->host);
    EXPECT_EQ(5070, msg->uri->port);
    // Two Vias come from the comma-separated compact line and one from the full line with blanks
    // around its slashes, so entries are counted, not lines.
    EXPECT_EQ(3u, tsip_message_count_via(msg.get()));
    EXPECT_TRUE(msg->firstVia->host_ipv6);
    EXPECT_EQ(5080, msg->firstVia->port);
    // Quoted-pairs are resolved in the stored name, so each backslash and quote in the header
    // becomes a plain quote here. The writer has to put the backslashes back, which is checked
    // further down.
    EXPECT_EQ("Bob \"the\" Builder", msg->From->display_name);
    EXPECT_EQ("alice", msg->To->uri->user_name);
    // The number and the method stand on separate lines of the text. The fold has to be joined
    // before the value is read, or the method would be missing.
    EXPECT_EQ(7u, msg->CSeq->seq);
    EXPECT_EQ("OPTIONS", msg->CSeq->method);
    EXPECT_EQ("0.7", *tsip_params_get(msg->Contact->params, "q"));
    // The first Contact lives in the message's own field, so index 0 of the type lookup is the
    // second one. The q parameter of 0.7 is read from the field and the expires of 60 from the
    // list.
    ASSERT_TRUE(tsip_message_get_header(msg.get(), tsip_htype_Contact, 0));
    EXPECT_EQ("60",
              *tsip_header_get_param(tsip_message_get_header(msg.get(), tsip_htype_Contact, 0), "expires"));
    // The line break and the tab after it collapse into a single space.
    EXPECT_EQ("first line continued", value_of(tsip_message_get_header(msg.get(), tsip_htype_Subject, 0)));
    // The compact name s counts as Subject, also when looking up by the full name, so this line is
    // the second occurrence, at index 1.
    EXPECT_EQ("again", value_of(tsip_message_get_header_by_name(msg.get(), "subject", 1)));
    // Two lines carry three routes, at indexes 0 to 2, and an index past the last one gives null.
    // Routes have no entry held in a separate field here, unlike Contact.
    EXPECT_TRUE(tsip_message_get_header(msg.get(), tsip_htype_Route, 2));
    EXPECT_FALSE(tsip_message_get_header(msg.get(), tsip_htype_Route, 3));
    std::string out;
    tsip_message_serialize(msg.get(), &out);
    // The writer quotes the display name again and escapes the inner quotes. Without that, the
    // name would end at its first inner quote when read back.
    EXPECT_NE(std::string::npos,
              out.find("From: \"Bob \\\"the\\\" Builder\" <sip:bob@example.com>;tag=a\r\n"));
    // Each Via is written on a line of its own under the full name, even though this one arrived
    // in compact form and shared its line with another.
    EXPECT_NE(std::string::npos, out.find("Via: SIP/2.0/TCP [2001:db8::9]:5080;branch=z9hG4bK1\r\n"));
}

TEST(SipMessage, DatagramBodies) {
    // Ends after the CSeq line without the blank line that closes the head, so each case can add
    // its own length header first.
    std::string base =
        "MESSAGE sip:a@b SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\r\nFrom: <sip:c@d>;tag=1\r\n"
        "To: <sip:a@b>\r\nCall-ID: x\r\nCSeq: 1 MESSAGE\r\n";
    // A datagram has a known end, so without Content-Length the body is whatever follows the head.
    auto no_length = parse(base + "\r\nhello", true);
    ASSERT_TRUE(no_length);
    EXPECT_EQ("hello", no_length->content);
    // When the length is smaller than what arrived, the surplus is dropped: of the five bytes of
    // hello, three are kept and the message is still accepted.
    auto shorter = parse(base + "Content-Length: 3\r\n\r\nhello", true);
    ASSERT_TRUE(shorter);
    EXPECT_EQ("hel", shorter->content);
    // A length of 30 with five bytes present means a cut-off datagram, which is refused. The
    // parser is called directly, since the parse helper would report the expected refusal as a
    // test failure.
    std::string longer = base + "Content-Length: 30\r\n\r\nhello";
    tsip_parse_result_t r = tsip_message_parse(longer.data(), longer.size(), true);
    EXPECT_FALSE(r.message);
    EXPECT_EQ(400, r.status);
    // The headers read before the refusal stay available in the partial message, so an answer can
    // be built from them.
    ASSERT_TRUE(r.partial);
    EXPECT_TRUE(r.partial->Call_ID);
}

// One refused input with the expected status and a piece of the error text. The text is a
// std::string because some cases hold NUL bytes. An empty error part matches any error, since find
// returns 0 for an empty string.
struct bad_case {
    const char* name;
    std::string text;
    short status; // what a request deserves; 0: nothing to answer
    const char* error_part;
};

// Builds a request head with the five headers the parser requires. The extra text must bring the
// blank line that ends the head, and Content-Length where it is wanted. The CSeq method has to
// equal the one in the request line, or the message is refused for that instead of for the fault
// under test.
std::string head(const std::string& request_line, const std::string& extra,
                 const std::string& cseq = "1 OPTIONS") {
    return request_line +
           "\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\r\nFrom: <sip:c@d>;tag=1\r\nTo: <sip:a@b>\r\n"
           "Call-ID: x\r\nCSeq: " +
           cseq + "\r\n" + extra;
}

TEST(SipMessage, MalformedInputIsRefusedWithTheRightStatus) {
    // 300 short header lines, meant to go past the parser's limit on the number of headers.
    std::string flood;
    for (int i = 0; i < 300; ++i)
        flood += "X-H: " + std::to_string(i) + "\r\n";
    // The same excess on a single line: one Via followed by 300 more after commas. The limit
    // therefore has to count the entries after splitting, not the lines.
    std::string via_flood = "Via: SIP/2.0/UDP h;branch=z9hG4bK2";
    for (int i = 0; i < 300; ++i)
        via_flood += ",SIP/2.0/UDP h" + std::to_string(i);
    via_flood += "\r\n";
    // Each request carries one fault, and a valid Content-Length unless that is the subject, as
    // stream mode would refuse its absence first. Literals with a NUL are given an explicit
    // length, 35 for the Subject case, or the string would end at the NUL. The literal after \x01
    // is split because the following b would otherwise be read as another hex digit.
    const bad_case cases[] = {
        {"negative length", head("OPTIONS sip:a@b SIP/2.0", "Content-Length: -1\r\n\r\n"), 400,
         "Content-Length"},
        {"huge length", head("OPTIONS sip:a@b SIP/2.0", "Content-Length: 99999999999999999999\r\n\r\n"), 400,
         "Content-Length"},
        {"length past end", head("OPTIONS sip:a@b SIP/2.0", "Content-Length: 10\r\n\r\nabc"), 400,
         "Content-Length"},
        {"unterminated quote",
         head("OPTIONS sip:a@b SIP/2.0", "Contact: \"Bob <sip:b@c>\r\nContent-Length: 0\r\n\r\n"), 400,
         "Contact"},
        {"missing Call-ID",
         "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\r\nFrom: <sip:c@d>;tag=1\r\nTo: "
         "<sip:a@b>\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n",
         400, "Call-ID"},
        {"missing Via",
         "OPTIONS sip:a@b SIP/2.0\r\nFrom: <sip:c@d>;tag=1\r\nTo: <sip:a@b>\r\nCall-ID: x\r\nCSeq: 1 "
         "OPTIONS\r\nContent-Length: 0\r\n\r\n",
         400, "Via"},
        {"CSeq method mismatch", head("OPTIONS sip:a@b SIP/2.0", "Content-Length: 0\r\n\r\n", "1 INVITE"),
         400, "CSeq"},
        {"CSeq not a number", head("OPTIONS sip:a@b SIP/2.0", "Content-Length: 0\r\n\r\n", "-3 OPTIONS"), 400,
         "CSeq"},
        {"NUL in header",
         head("OPTIONS sip:a@b SIP/2.0", std::string("Subject: a\0b\r\nContent-Length: 0\r\n\r\n", 35)), 400,
         "NUL"},
        {"control byte",
         head("OPTIONS sip:a@b SIP/2.0", "Subject: a\x01"
                                         "b\r\nContent-Length: 0\r\n\r\n"),
         400, "control"},
        {"control byte deep in a long value",
         head("OPTIONS sip:a@b SIP/2.0", "Subject: a subject long enough\x1b[31m for words\r\n"
                                         "Content-Length: 0\r\n\r\n"),
         400, "control"},
        {"NUL deep in a long value",
         head("OPTIONS sip:a@b SIP/2.0",
              std::string("User-Agent: zavrel/1.0 (linux)\0\r\nContent-Length: 0\r\n\r\n", 54)),
         400, "NUL"},
        {"bracket in a parameter value",
         head("OPTIONS sip:a@b SIP/2.0", "Event: presence;id=a>z\r\nContent-Length: 0\r\n\r\n"), 400,
         "Event"},
        {"bad parameter name",
         head("OPTIONS sip:a@b SIP/2.0", "Event: presence;i(d=1\r\nContent-Length: 0\r\n\r\n"), 400, "Event"},
        {"unknown scheme", head("OPTIONS http://a.b/ SIP/2.0", "Content-Length: 0\r\n\r\n"), 416, "scheme"},
        {"version", head("OPTIONS sip:a@b SIP/7.0", "Content-Length: 0\r\n\r\n"), 505, "version"},
        {"header flood", head("OPTIONS sip:a@b SIP/2.0", flood + "Content-Length: 0\r\n\r\n"), 400,
         "too many"},
        {"one line of many Vias", head("OPTIONS sip:a@b SIP/2.0", via_flood + "Content-Length: 0\r\n\r\n"),
         400, "too many"},
        {"no colon", head("OPTIONS sip:a@b SIP/2.0", "Subject\r\nContent-Length: 0\r\n\r\n"), 400, "colon"},
        {"bad port", head("OPTIONS sip:a@b:99999 SIP/2.0", "Content-Length: 0\r\n\r\n"), 400, "Request-URI"},
        {"bad Max-Forwards",
         head("OPTIONS sip:a@b SIP/2.0", "Max-Forwards: ten\r\nContent-Length: 0\r\n\r\n"), 400,
         "Max-Forwards"},
        {"stream without length", head("OPTIONS sip:a@b SIP/2.0", "\r\n"), 400, "Content-Length"},
        {"two Call-IDs", head("OPTIONS sip:a@b SIP/2.0", "Call-ID: y\r\nContent-Length: 0\r\n\r\n"), 400,
         "duplicate Call-ID"},
        {"two Call-IDs, one compact", head("OPTIONS sip:a@b SIP/2.0", "i: x\r\nContent-Length: 0\r\n\r\n"),
         400, "duplicate Call-ID"},
        {"two Tos", head("OPTIONS sip:a@b SIP/2.0", "To: <sip:z@b>\r\nContent-Length: 0\r\n\r\n"), 400,
         "duplicate To"},
        {"two Tos on one line",
         "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\r\nFrom: <sip:c@d>;tag=1\r\n"
         "To: <sip:a@b>, <sip:z@b>\r\nCall-ID: x\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n",
         400, "To"},
        {"two Froms", head("OPTIONS sip:a@b SIP/2.0", "f: <sip:e@d>;tag=2\r\nContent-Length: 0\r\n\r\n"), 400,
         "duplicate From"},
        {"two CSeqs", head("OPTIONS sip:a@b SIP/2.0", "CSeq: 2 OPTIONS\r\nContent-Length: 0\r\n\r\n"), 400,
         "duplicate CSeq"},
        {"two Max-Forwards",
         head("OPTIONS sip:a@b SIP/2.0", "Max-Forwards: 70\r\nMax-Forwards: 69\r\nContent-Length: 0\r\n\r\n"),
         400, "duplicate Max-Forwards"},
        {"two equal Content-Lengths", head("OPTIONS sip:a@b SIP/2.0", "Content-Length: 0\r\nl: 0\r\n\r\n"),
         400, "duplicate Content-Length"},
        {"two Content-Lengths that disagree",
         head("OPTIONS sip:a@b SIP/2.0", "Content-Length: 3\r\nContent-Length: 0\r\n\r\nabc"), 400,
         "duplicate Content-Length"},
        {"damaged Via",
         "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/??? h;branch=z9hG4bK1\r\nFrom: <sip:c@d>;tag=1\r\n"
         "To: <sip:a@b>\r\nCall-ID: x\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n",
         400, "Via"},
        {"damaged From",
         "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\r\nFrom: <sip:c@d;tag=1\r\n"
         "To: <sip:a@b>\r\nCall-ID: x\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n",
         400, "From"},
        {"damaged To",
         "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\r\nFrom: <sip:c@d>;tag=1\r\n"
         "To: \"open <sip:a@b>\r\nCall-ID: x\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n",
         400, "To"},
        {"damaged Call-ID",
         "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\r\nFrom: <sip:c@d>;tag=1\r\n"
         "To: <sip:a@b>\r\nCall-ID: x y\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n",
         400, "Call-ID"},
        {"request line of four parts", head("OPTIONS sip:a@b SIP/2.0 now", "Content-Length: 0\r\n\r\n"), 400,
         "request line"},
        {"request line without version", head("OPTIONS sip:a@b", "Content-Length: 0\r\n\r\n"), 400,
         "request line"},
        {"method of bad bytes", head("OPT(ONS sip:a@b SIP/2.0", "Content-Length: 0\r\n\r\n"), 400, "method"},
        {"control byte outside a quoted-pair",
         head("OPTIONS sip:a@b SIP/2.0", "Contact: \"A\x01\" <sip:b@c>\r\nContent-Length: 0\r\n\r\n"), 400,
         "control byte in Contact"},
        {"garbage", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 0, ""},
        {"bad status code", "SIP/2.0 2x0 OK\r\n\r\n", 0, "status"},
        {"empty", "\r\n\r\n", 0, ""},
    };
    for (const auto& c : cases) {
        tsip_parse_result_t r = tsip_message_parse(c.text.data(), c.text.size(), false);
        EXPECT_FALSE(r.message) << c.name;
        EXPECT_EQ(c.status, r.status) << c.name << ": " << r.error;
        // Status 400 covers many faults, so the error text shows that the refusal came from the
        // intended check.
        EXPECT_NE(std::string::npos, r.error.find(c.error_part)) << c.name << ": " << r.error;
        // A nonzero status means a request that should be answered, and building that answer needs
        // the partial message. With status 0 nothing is demanded of it.
        if (c.status) {
            EXPECT_TRUE(r.partial) << c.name;
        }
    }
}

// A request with a damaged Via, From, To, Call-ID or CSeq still leaves what a 400 needs: every other
// header read, the damaged one kept as text.
TEST(SipMessage, DamagedHeadersLeaveEnoughToAnswer) {
    // This array and the next run in parallel: index 0 is Via, 1 From, 2 To, 3 Call-ID and 4 CSeq.
    // The checks in the loop depend on that order, so a header added or moved here must be changed
    // there too.
    const std::string lines[] = {"Via: SIP/2.0/UDP h;branch=z9hG4bK1", "From: <sip:c@d>;tag=1",
                                 "To: <sip:a@b>", "Call-ID: x", "CSeq: 1 OPTIONS"};
    const std::string damaged[] = {"Via: SIP/2.0/??? h;branch=z9hG4bK1", "From: <sip:c@d;tag=1",
                                   "To: \"open <sip:a@b>", "Call-ID: x y", "CSeq: one OPTIONS"};
    for (size_t bad = 0; bad < 5; ++bad) {
        std::string text = "OPTIONS sip:a@b SIP/2.0\r\n";
        // Takes four good lines and the one damaged line, so each pass has exactly one typed field
        // that must stay empty.
        for (size_t i = 0; i < 5; ++i)
            text += (i == bad ? damaged[i] : lines[i]) + "\r\n";
        text += "Content-Length: 0\r\n\r\n";
        tsip_parse_result_t r = tsip_message_parse(text.data(), text.size(), false);
        ASSERT_FALSE(r.message) << damaged[bad];
        EXPECT_EQ(400, r.status) << damaged[bad];
        ASSERT_TRUE(r.partial) << damaged[bad];
        const tsip_message_t* m = r.partial.get();
        EXPECT_EQ(bad != 0, (bool)m->firstVia) << damaged[bad];
        EXPECT_EQ(bad != 1, (bool)m->From) << damaged[bad];
        EXPECT_EQ(bad != 2, (bool)m->To) << damaged[bad];
        EXPECT_EQ(bad != 3, (bool)m->Call_ID) << damaged[bad];
        EXPECT_EQ(bad != 4, (bool)m->CSeq) << damaged[bad];
        // Content-Length follows the damaged header in every pass, so this shows that the parser
        // reads on after the damage.
        EXPECT_TRUE(m->Content_Length) << damaged[bad];
        // The name is the part before the colon, and the value starts two characters after it,
        // past the colon and the blank. For Via the name has three characters and the value begins
        // at offset 5.
        const std::string name = damaged[bad].substr(0, damaged[bad].find(':'));
        const tsip_header_t* raw = tsip_message_get_header_by_name(m, name.c_str());
        ASSERT_TRUE(raw) << damaged[bad];
        EXPECT_EQ(damaged[bad].substr(name.size() + 2), value_of(raw));
    }
}

// What RFC 3261's grammar allows, however unusual, is read.
TEST(SipMessage, UnusualButValidRequests) {
    // An accepted input with the checks to run on it. The check runs twice, on the parsed message
    // and on the one read back from its written form, so it must hold for both and should not
    // depend on the original spacing.
    struct good_case {
        const char* name;
        std::string request_line;
        std::string extra;
        std::function<void(const tsip_message_t*)> check;
    };
    const good_case cases[] = {
        {"blanks and tabs between the parts", "OPTIONS  sip:a@b \t SIP/2.0", "",
         [](const tsip_message_t* m) {
             EXPECT_EQ("OPTIONS", m->method);
             EXPECT_EQ("b", m->uri->host);
         }},
        {"blanks before and after the line", " \tOPTIONS sip:a@b SIP/2.0 ", "",
         [](const tsip_message_t* m) { EXPECT_EQ(tsip_OPTIONS, m->request_type); }},
        {"'?' and reserved bytes in the user part",
         "OPTIONS sip:a?b;c=d/e&f%20g@h.example;lr?subject=x SIP/2.0", "",
         [](const tsip_message_t* m) {
             // Everything up to the at sign belongs to the user part, including the question mark,
             // semicolon and slash that would end other parts of a URI. Only after the host do the
             // semicolon and question mark begin parameters and headers, and the latter are stored
             // without their question mark.
             EXPECT_EQ("a?b;c=d/e&f%20g", m->uri->user_name);
             EXPECT_EQ("h.example", m->uri->host);
             EXPECT_TRUE(tsip_params_have(m->uri->params, "lr"));
             EXPECT_EQ("subject=x", m->uri->headers);
         }},
        {"quoted-pairs with control bytes in a display name", "OPTIONS sip:a@b SIP/2.0",
         std::string("Contact: \"A\\\x01"
                     "B\\") +
             std::string(1, '\0') + "C\\\x7f\\\"\" <sip:b@c>\r\n",
         [](const tsip_message_t* m) {
             // An ASSERT inside a lambda leaves only the lambda, so the test goes on with the next
             // step.
             ASSERT_TRUE(m->Contact);
             // The backslashes go and the bytes they protect stay, even control bytes and NUL.
             // That leaves seven bytes: A, 0x01, B, 0x00, C, 0x7f and a quote. The length is given
             // because the NUL would otherwise cut the expected string to three bytes.
             EXPECT_EQ(std::string("A\x01"
                                   "B\0C\x7f\"",
                                   7),
                       m->Contact->display_name);
         }},
        {"unknown method", "FROB sip:a?b@h SIP/2.0", "",
         [](const tsip_message_t* m) {
             // A method the parser does not know is still valid: its text is kept and the type
             // code says none.
             EXPECT_EQ("FROB", m->method);
             EXPECT_EQ(tsip_NONE, m->request_type);
         }},
    };
    for (const auto& c : cases) {
        // Takes the method out of the request line so that CSeq agrees with it. Leading blanks and
        // tabs are skipped first, then the text up to the first space is taken, so the indented
        // OPTIONS line gives 1 OPTIONS.
        std::string cseq = c.request_line.substr(c.request_line.find_first_not_of(" \t"));
        cseq = "1 " + cseq.substr(0, cseq.find(' '));
        const std::string text = head(c.request_line, c.extra + "Content-Length: 0\r\n\r\n", cseq);
        tsip_parse_result_t r = tsip_message_parse(text.data(), text.size(), false);
        ASSERT_TRUE(r.message) << c.name << ": " << r.error;
        c.check(r.message.get());
        // What is written reads back the same.
        std::string out;
        ASSERT_EQ(0, tsip_message_serialize(r.message.get(), &out)) << c.name;
        tsip_parse_result_t again = tsip_message_parse(out.data(), out.size(), false);
        ASSERT_TRUE(again.message) << c.name << ": " << again.error << "\n" << out;
        c.check(again.message.get());
    }
}

// Every named type is found by its name in any letter case, and names one letter off are not.
TEST(SipMessage, HeaderNamesInAnyCase) {
    // Counts on the named types being numbered from 0 to the last named one without gaps. A new
    // named type inside that range is tested without any change here.
    for (int t = 0; t <= TSIP_HEADER_TYPE_LAST_NAMED; ++t) {
        const std::string name = tsip_header_get_name((tsip_header_type_t)t);
        std::string upper = name, lower = name, off = name;
        for (auto& c : upper)
            c = (char)toupper((unsigned char)c);
        for (auto& c : lower)
            c = (char)tolower((unsigned char)c);
        // Replaces the last letter with x, or with y where it already is x, so the name always
        // changes. The result only has to differ from t, which leaves room for it to be another
        // known name.
        off.back() = off.back() == 'x' ? 'y' : 'x';
        EXPECT_EQ(t, tsip_header_type_from_name(name)) << name;
        EXPECT_EQ(t, tsip_header_type_from_name(upper)) << name;
        EXPECT_EQ(t, tsip_header_type_from_name(lower)) << name;
        EXPECT_NE(t, tsip_header_type_from_name(off)) << name;
        EXPECT_EQ(tsip_htype_Dummy, tsip_header_type_from_name(name + "s")) << name;
        // Zero means the type has no compact form. Where there is one, its capital letter must be
        // recognised too.
        if (char compact = tsip_header_get_compact((tsip_header_type_t)t)) {
            EXPECT_EQ(t, tsip_header_type_from_name(std::string(1, (char)toupper(compact)))) << name;
        }
    }
    // Bytes that differ from a name's only by the capital bit are other names.
    EXPECT_EQ(tsip_htype_Dummy, tsip_header_type_from_name("Call\rID"));
    EXPECT_EQ(tsip_htype_Dummy, tsip_header_type_from_name("Max\rForwards"));
    // The last byte is 0xD9, the letter Y (0x59) with the top bit set, and must not pass for that
    // letter.
    EXPECT_EQ(tsip_htype_Dummy, tsip_header_type_from_name("P-ASSERTED-IDENTIT\xd9"));
}

TEST(SipMessage, StreamFraming) {
    // Two messages back to back, as they may arrive in one read. The framer gives the size of the
    // first complete message, 0 when more bytes are needed, and -1 when the stream cannot be
    // framed.
    std::string two = std::string(sip_samples::kMessage) + sip_samples::kInvite;
    std::string error;
    ptrdiff_t first = tsip_stream_frame(two.data(), two.size(), &error);
    EXPECT_EQ((ptrdiff_t)strlen(sip_samples::kMessage), first);
    EXPECT_EQ(0, tsip_stream_frame(two.data(), 40, &error));
    // One byte short of the first message still means waiting, not an error.
    EXPECT_EQ(0, tsip_stream_frame(two.data(), first - 1, &error));
    // Dropping the framed bytes leaves the buffer at the start of the next message, which is how a
    // reader steps through a stream.
    std::string rest = two.substr(first);
    EXPECT_EQ((ptrdiff_t)rest.size(), tsip_stream_frame(rest.data(), rest.size(), &error));
    std::string bad = "MESSAGE sip:a@b SIP/2.0\r\nl: x\r\n\r\n";
    EXPECT_EQ(-1, tsip_stream_frame(bad.data(), bad.size(), &error));
    EXPECT_NE(std::string::npos, error.find("Content-Length"));
    // The framer reads Content-Length as the parser does: folded lines joined, a continuation line no
    // header of its own, and two that disagree leave the stream without framing.
    struct frame_case {
        const char* name;
        std::string headers;
        std::string body;
        ptrdiff_t expected; // -2: the whole text
        const char* error_part;
    };
    // Folding joins lines with a blank, so l: followed by an indented 3 reads as 3, while 3
    // continued by 4 reads as two numbers and is refused.
    const frame_case frames[] = {
        {"folded value", "l:\r\n 3\r\n", "abc", -2, ""},
        {"continuation line is no header", "Subject: x\r\n l: 99\r\nContent-Length: 3\r\n", "abc", -2, ""},
        {"folded into two numbers", "Content-Length: 3\r\n 4\r\n", "abc", -1, "Content-Length"},
        {"two that disagree", "Content-Length: 3\r\nContent-Length: 0\r\n", "abc", -1, "disagree"},
        {"two that disagree, compact", "l: 0\r\nContent-Length: 3\r\n", "abc", -1, "disagree"},
    };
    for (const auto& c : frames) {
        const std::string text = "MESSAGE sip:a@b SIP/2.0\r\n" + c.headers + "\r\n" + c.body;
        // Cleared for each case, so that an error left by an earlier one cannot satisfy the check
        // on the text.
        error.clear();
        const ptrdiff_t n = tsip_stream_frame(text.data(), text.size(), &error);
        EXPECT_EQ(c.expected == -2 ? (ptrdiff_t)text.size() : c.expected, n) << c.name;
        EXPECT_NE(std::string::npos, error.find(c.error_part)) << c.name << ": " << error;
    }
    // A head that never ends must not make the reader wait and buffer for ever: past the size
    // limit the answer turns from 0 to -1.
    std::string endless(TSIP_PARSER_MAX_HEAD_SIZE + 10, 'a');
    EXPECT_EQ(-1, tsip_stream_frame(endless.data(), endless.size(), &error));
    // Only the two leading line breaks are skipped, four of the ten bytes; the start of the
    // request is left alone.
    EXPECT_EQ(4u, tsip_stream_skip_keepalives("\r\n\r\nINVITE", 10));
}

struct xweb_case {
    std::string line;
    bool ok;
    const char* value; // null: no value
};

TEST(SipMessage, XWebLines) {
    // Blanks before the value are skipped, but those behind it are kept. A value of blanks alone
    // is accepted and stored as null, not as an empty string. The given size must end exactly at
    // the line break, so both a missing one and text after it are refused.
    const xweb_case cases[] = {
        {"X-Web: web.zavrel.test:8080\r\n", true, "web.zavrel.test:8080"},
        {"x-web:web.zavrel.test:8080\r\n", true, "web.zavrel.test:8080"},
        {"X-WEB \t: \t http://h/x  \r\n", true, "http://h/x  "},
        {"X-Web:   \r\n", true, nullptr},
        {"X-Web: a b\tc\r\n", true, "a b\tc"},
        {"X-Web: value", false, nullptr},
        {"X-Web: value\r\nmore", false, nullptr},
        {"X-Webs: value\r\n", false, nullptr},
        {"X-Web value\r\n", false, nullptr},
    };
    for (const auto& c : cases) {
        tsip_header_X_Web_t* h = tsip_header_X_Web_parse(c.line.data(), c.line.size());
        EXPECT_EQ(c.ok, h != nullptr) << c.line;
        if (h && c.value) {
            EXPECT_STREQ(c.value, h->value) << c.line;
        }
        if (h && !c.value) {
            EXPECT_EQ(nullptr, h->value) << c.line;
        }
        // The parse function hands the caller a reference, which has to be released. This also
        // runs for refused lines, where the pointer is null.
        tsk_object_unref(h);
    }
    // Other names beginning with X-Web stay untyped; the typed one serialises under its name.
    auto msg = parse(
        head("OPTIONS sip:a@b SIP/2.0", "X-Webs: v\r\nX-Web: bad\r\n \tfolded\r\nContent-Length: 0\r\n\r\n"));
    ASSERT_TRUE(msg);
    EXPECT_EQ(tsip_htype_Dummy, tsip_message_get_header_by_name(msg.get(), "X-Webs")->type);
    // A folded X-Web line does not become a typed header, yet it does not make the whole message
    // fail either.
    EXPECT_FALSE(tsip_message_get_header(msg.get(), tsip_htype_X_Web));
    tsip_header_X_Web_t* built = tsip_header_X_Web_create("w.example");
    std::string out;
    tsip_header_serialize(built, &out);
    EXPECT_EQ("X-Web: w.example\r\n", out);
    tsk_object_unref(built);
}

TEST(SipUri, ParseAndCompare) {
    // Expected fields of one URI. For refused texts only the flag counts and the rest is filler,
    // because the fields are read only when a URI comes back. Port 0 stands for no port in the
    // text.
    struct uri_case {
        const char* text;
        bool ok;
        tsip_uri_type_t type;
        const char* user;
        const char* host;
        int port;
    };
    // The password is not part of the stored user name. A tel number fills both user and host. An
    // unfamiliar scheme such as mailto is accepted with an unknown type and empty fields, while a
    // text with no scheme, a broken escape or a port above 65535 is refused.
    const uri_case cases[] = {
        {"sip:alice@example.com", true, uri_sip, "alice", "example.com", 0},
        {"sips:alice:secret@10.0.0.1:5061;transport=tls", true, uri_sips, "alice", "10.0.0.1", 5061},
        {"sip:[::1]:5060", true, uri_sip, "", "::1", 5060},
        {"\"Al\" <sip:al@h.example;lr>", true, uri_sip, "al", "h.example", 0},
        {"tel:+1-555-123", true, uri_tel, "+1-555-123", "+1-555-123", 0},
        {"mailto:a@b", true, uri_unknown, "", "", 0},
        {"sip:", false, uri_unknown, "", "", 0},
        {"sip:a@", false, uri_unknown, "", "", 0},
        {"sip:a@[::1", false, uri_unknown, "", "", 0},
        {"sip:a@h:70000", false, uri_unknown, "", "", 0},
        {"sip:a%zz@h", false, uri_unknown, "", "", 0},
        {"no scheme", false, uri_unknown, "", "", 0},
    };
    for (const auto& c : cases) {
        tsip_uri_t* uri = tsip_uri_parse(c.text, strlen(c.text));
        EXPECT_EQ(c.ok, uri != nullptr) << c.text;
        if (uri) {
            EXPECT_EQ(c.type, uri->type) << c.text;
            EXPECT_EQ(c.user, uri->user_name) << c.text;
            EXPECT_EQ(c.host, uri->host) << c.text;
            EXPECT_EQ(c.port, uri->port) << c.text;
        }
        tsk_object_unref(uri);
    }
    tsip_uri_t* a = tsip_uri_parse_quiet("sip:%61lice@EXAMPLE.com;transport=TCP");
    tsip_uri_t* b = tsip_uri_parse_quiet("sip:alice@example.com;transport=tcp;lr");
    tsip_uri_t* c = tsip_uri_parse_quiet("sip:alice@example.com");
    // Equal although the texts differ: the escape is decoded, and case is ignored in the host and
    // in the transport value. The lr parameter, present on one side only, does not count.
    EXPECT_TRUE(tsip_uri_equals(a, b));
    // Transport, unlike lr, does count when only one side has it.
    EXPECT_FALSE(tsip_uri_equals(a, c));
    // With both flags off the parameters are left out, while the escape and the capitals of the
    // host stay as they were read. The returned string belongs to the caller and is freed below.
    char* text = tsip_uri_tostring(a, false, false);
    EXPECT_STREQ("sip:%61lice@EXAMPLE.com", text);
    tsk_free((void**)&text);
    tsk_object_unref(a);
    tsk_object_unref(b);
    tsk_object_unref(c);
}

} // namespace
