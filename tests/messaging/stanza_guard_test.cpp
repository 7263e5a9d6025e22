// The stream's guard: which bytes reach the parser, however the stream is cut into reads.
#include <gtest/gtest.h>

#include "messaging/stream/XMPPStanzaGuard.h"

namespace zavrel::messaging {
namespace {

// `depth` elements one in another, the innermost holding `inner`.
std::string nested(int depth, const std::string& inner = "") {
    // The tag pairs wrap `inner`, so a depth of 0 returns `inner` alone.
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "<a>";
    s += inner;
    for (int i = 0; i < depth; ++i)
        s += "</a>";
    return s;
}

// The stream element is left open here. A case that ends the stream must add the end tag itself.
const std::string kHeader = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                            "xmlns:stream='http://etherx.jabber.org/streams' id='s1'>";
// Each part would mislead a scanner that only counts angle brackets: a '>' and a '/' inside quoted
// attribute values, and end tags inside CDATA and a comment. Only the last tag ends the stanza.
const std::string kGood = "<message to='a@b'><body a='x>y' b=\"/\">hi<![CDATA[</body><c>]]></body>"
                          "<!-- </message> --><x/></message>";

struct Case {
    const char* name;
    std::string stream;
    std::string passed;
    int refused;
};

TEST(StanzaGuard, PassesTheStreamAndLeavesOutOnlyTheStanzasBeyondItsBounds) {
    const std::string deep = "<message><body>x</body>" + nested(30000) + "</message>";
    // 64 levels: the message, then 63 more; one more is refused.
    const std::string atBound = "<message>" + nested(63) + "</message>";
    const std::string beyond = "<message>" + nested(64) + "</message>";
    // The text alone fills the byte limit, so the tags around it push the stanza over.
    const std::string large =
        "<message><body>" + std::string(XMPPStanzaGuard::kMaxStanzaBytes, 'x') + "</body></message>";
    // The second header reaches the same guard with no reset between, as after a TLS upgrade. It
    // must open a new stream, not count as a level inside the first.
    const std::string restart = kHeader + "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>" + kHeader;
    // A self-closing element takes a level too: <message>, 62 <a> and <x/> make 64 and pass, while
    // 63 <a> make 65 and are refused.
    const Case cases[] = {
        {"plain stanzas, whitespace and the end", kHeader + kGood + " \n<presence/>" + "</stream:stream>",
         kHeader + kGood + " \n<presence/>" + "</stream:stream>", 0},
        {"deep stanza between good ones", kHeader + kGood + deep + kGood, kHeader + kGood + kGood, 1},
        {"at the bound and beyond", kHeader + atBound + beyond + kGood, kHeader + atBound + kGood, 1},
        {"a self-closing element at the bound", kHeader + "<message>" + nested(62, "<x/>") + "</message>",
         kHeader + "<message>" + nested(62, "<x/>") + "</message>", 0},
        {"a self-closing element beyond", kHeader + "<message>" + nested(63, "<x />") + "</message>" + kGood,
         kHeader + kGood, 1},
        {"too large", kHeader + large + kGood, kHeader + kGood, 1},
        {"the stream restarts", restart + deep + kGood, restart + kGood, 1},
    };
    for (const Case& c : cases) {
        // Single bytes cut every tag, quote and comment marker apart, which shows that the
        // scanning state survives from one read to the next.
        for (std::size_t chunk : {c.stream.size(), std::size_t(1), std::size_t(7), std::size_t(4096)}) {
            int refused = 0;
            // A guard carries its state between reads, so each chunk size starts with a new one.
            XMPPStanzaGuard guard([&](const std::string&) { ++refused; });
            std::string passed;
            for (std::size_t at = 0; at < c.stream.size(); at += chunk)
                passed += guard.feed(c.stream.data() + at, std::min(chunk, c.stream.size() - at));
            EXPECT_EQ(passed, c.passed) << c.name << ", read by " << chunk;
            EXPECT_EQ(refused, c.refused) << c.name << ", read by " << chunk;
        }
    }
}

TEST(StanzaGuard, HoldsAStanzaUntilItIsWholeAndForgetsItOnReset) {
    XMPPStanzaGuard guard(nullptr);
    EXPECT_EQ(guard.feed(kHeader.data(), kHeader.size()), kHeader);
    // The 19 bytes are 9 for <message>, 6 for <body> and 4 for the text.
    EXPECT_EQ(guard.feed("<message><body>half", 19), "");
    guard.reset();
    const std::string again = kHeader + kGood;
    // Equality also shows that the held half stanza is not put in front of the new stream.
    EXPECT_EQ(guard.feed(again.data(), again.size()), again);
}

} // namespace
} // namespace zavrel::messaging
