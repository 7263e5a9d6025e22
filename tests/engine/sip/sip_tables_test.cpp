// The pure parts of the call interface and the engine's SIP side: header look-ups, URI rules, result
// texts, the realm rule, event packages, presence documents, and the lifetime of session wrappers.
#include <gtest/gtest.h>

#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnMessagingSession.h"
#include "engine/sip/NgnRegistrationSession.h"
#include "engine/sip/NgnSipPreferences.h"
#include "engine/sip/NgnSipStack.h"
#include "engine/sip/NgnSubscriptionSession.h"
#include "kit/base/tsk_memory.h"
#include "kit/bindings/ActionConfig.h"
#include "kit/bindings/SipMessage.h"
#include "kit/bindings/SipStack.h"
#include "kit/bindings/SipUri.h"
#include "kit/sip/tsip_parser.h"

using namespace zavrel::engine;

namespace {

// Repeated headers stand apart from each other, and one Subject uses its compact name, so a
// look-up has to count matches by name and not by position. Content-Length has to stay equal to
// the length of the body when either is edited.
const char kRequest[] = "MESSAGE sip:alice@zavrel.test SIP/2.0\r\n"
                        "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK1\r\n"
                        "Via: SIP/2.0/UDP 10.0.0.2:5060;branch=z9hG4bK2\r\n"
                        "From: \"Bob B\" <sip:bob@zavrel.test>;tag=t1\r\n"
                        "To: <sip:alice@zavrel.test>\r\n"
                        "Call-ID: c1\r\n"
                        "CSeq: 1 MESSAGE\r\n"
                        "Subject: first\r\n"
                        "X-Tag: sws=a\r\n"
                        "s: second\r\n"
                        "X-Tag: ptt=b\r\n"
                        "Content-Type: text/plain\r\n"
                        "Content-Length: 5\r\n\r\nhello";

// The look-up hands over an allocated string that the caller must release, so the text is copied
// before tsk_free. A missing header becomes a marker text that the table can compare like any
// other value.
std::string value(const SipMessage& m, const char* name, unsigned index = 0) {
    char* v = m.getSipHeaderValue(name, index);
    if (!v) return "(none)";
    std::string s(v);
    tsk_free((void**)&v);
    return s;
}

} // namespace

TEST(SipMessage, HeaderLookups) {
    // The array's size includes the closing zero byte, which is not part of the message, hence the
    // minus one.
    auto parsed = tsip_message_parse(kRequest, sizeof(kRequest) - 1, true);
    ASSERT_TRUE(parsed.message) << parsed.error;
    // The wrapper gets a raw pointer; parsed stays in scope until the end of the test and keeps
    // the message alive.
    SipMessage m(parsed.message.get());
    struct Case {
        const char* name;
        unsigned index;
        const char* expected;
    };
    // The index counts only headers of the same name, from 0. For X-Tag, 0 gives sws=a and 1 gives
    // ptt=b although another header lies between them, and 2 finds nothing.
    const Case cases[] = {
        {"from", 0, "sip:bob@zavrel.test"}, // no display name, brackets or tag
        {"f", 0, "sip:bob@zavrel.test"},
        {"To", 0, "sip:alice@zavrel.test"},
        {"X-Tag", 0, "sws=a"},
        {"x-tag", 1, "ptt=b"},
        {"X-Tag", 2, "(none)"},
        {"Subject", 0, "first"},
        {"s", 1, "second"}, // compact and full names find the same headers
        {"via", 1, "SIP/2.0/UDP 10.0.0.2:5060;branch=z9hG4bK2"},
        {"i", 0, "c1"},
        {"X-Missing", 0, "(none)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(value(m, c.name, c.index), c.expected) << c.name << " " << c.index;
    EXPECT_FALSE(m.isResponse());
    // A request has no status line, so its code reads as 0.
    EXPECT_EQ(m.getResponseCode(), 0);
    EXPECT_EQ(m.getSipContentLength(), 5u);
    // The length is passed explicitly because nothing here promises a zero byte after the body.
    EXPECT_EQ(std::string(static_cast<const char*>(m.getSipContentBytes()), 5), "hello");
    EXPECT_EQ(m.getSdpMessage(), nullptr); // not SDP, each time
    EXPECT_EQ(m.getSdpMessage(), nullptr);

    // A wrapper around no message must answer each question with a neutral value instead of
    // following the null pointer.
    SipMessage none(nullptr);
    EXPECT_FALSE(none.isResponse());
    EXPECT_EQ(none.getSipHeader("from"), nullptr);
    EXPECT_EQ(none.getSipContentLength(), 0u);
}

TEST(SipUri, ValidityAndParts) {
    struct Case {
        const char* text;
        bool valid;
    };
    // A known scheme is not enough, since sip:@ has neither user nor host. A tel number is valid
    // without any host.
    const Case cases[] = {{"sip:alice@zavrel.test", true},
                          {"sips:bob@10.0.0.1:5061", true},
                          {"sip:@", false},
                          {"nonsense", false},
                          {"", false},
                          {"tel:+15551234", true}};
    for (const Case& c : cases)
        EXPECT_EQ(SipUri::isValid(c.text), c.valid) << c.text;
    SipUri uri("sip:alice@zavrel.test");
    // The URI names no port, and that is reported as 0, not as SIP's usual 5060.
    EXPECT_EQ(uri.getPort(), 0);
    EXPECT_STREQ(uri.getUserName(), "alice");
    EXPECT_STREQ(uri.getHost(), "zavrel.test");
    // A text that cannot be parsed still gives an object, so callers learn of it through isValid
    // or a null part.
    SipUri bad("not a uri");
    EXPECT_FALSE(bad.isValid());
    EXPECT_EQ(bad.getHost(), nullptr);
}

TEST(ActionConfig, ChainsReturnTheSameObject) {
    ActionConfig config;
    // The setters return the object they were called on, which lets calls be chained; comparing
    // addresses shows that no copy is made on the way.
    EXPECT_EQ(config.setResponseLine(486, "Busy Here")->setMediaInt(twrap_media_audio, "tcp", 1), &config);
    EXPECT_EQ(config.getHandle()->line_code, 486);
    EXPECT_TRUE(config.addHeader("X-Status", "1"));
}

TEST(SipStackSettings, KeepAliveIntervalByNameInAnyCase) {
    // The value goes in as seconds and comes out as milliseconds: 20 becomes 20000. The odd
    // spelling shows that the case of the name does not matter.
    SipStack::setValue("kEePaLiVeSiNtErVaL", 20);
    EXPECT_EQ(SipStack::getKeepAlivesIntervalMs(), 20000);
    // An unknown name must leave the interval alone.
    SipStack::setValue("other", 5);
    EXPECT_EQ(SipStack::getKeepAlivesIntervalMs(), 20000);
    // The setting is static and outlasts this test, so the 20 from above is replaced before later
    // tests in the same process run.
    SipStack::setValue("KeepAlivesInterval", 30);
}

TEST(SipResults, UserVisibleTexts) {
    struct Case {
        int code;
        // A missing phrase and an empty one are different inputs, but neither may leave a trailing
        // blank line in the text.
        std::optional<std::string> phrase;
        std::string registration, invite;
    };
    // Usually a phrase follows the fixed text after a blank line, as for 403. Code 903 breaks the
    // pattern: a registration ignores its phrase, while an invite shows the phrase alone and falls
    // back to the fixed text without one. Code 902 with a phrase appends it for a registration but
    // shows it alone for an invite.
    const Case cases[] = {
        {401, std::nullopt, "The username or password is incorrect!",
         "The username or password is incorrect!"},
        {403, "Forbidden", "The username or password is incorrect!\r\n\r\nForbidden",
         "The peer is busy now!\r\n\r\nForbidden"},
        {404, "", "The username or password is incorrect!", "The peer is offline!"},
        {408, "Request Timeout", "Can not connect the server!\r\n\r\nRequest Timeout",
         "Terminating...!\r\n\r\nRequest Timeout"},
        {702, std::nullopt, "Transport error", "Transport error"},
        {903, "Call ended", "Can not connect the server!", "Call ended"},
        {903, std::nullopt, "Can not connect the server!", "Terminating...!"},
        {902, "Bye", "Can not connect the server!\r\n\r\nBye", "Bye"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NgnSipSession::getRegistrationResult(c.code, c.phrase), c.registration) << c.code;
        EXPECT_EQ(NgnSipSession::getInviteResult(c.code, c.phrase), c.invite) << c.code;
    }
}

TEST(SipPreferences, RealmGetsASchemeOnlyWhenMissing) {
    // What calls for the prefix is a port without a scheme: zavrel.test:5060 gains sip: while the
    // bare host stays as it is. The colon in sip:zavrel.test must not be taken for a port
    // separator, and an unset realm stays unset.
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {"zavrel.test", "zavrel.test"},
        {"zavrel.test:5060", "sip:zavrel.test:5060"},
        {"sip:zavrel.test", "sip:zavrel.test"},
        {"sips:zavrel.test:5061", "sips:zavrel.test:5061"},
        {std::nullopt, std::nullopt}};
    for (const auto& [in, out] : cases) {
        NgnSipPreferences prefs;
        prefs.setRealm(in);
        EXPECT_EQ(prefs.realm, out) << in.value_or("(nil)");
    }
}

TEST(SipService, PushTokenHeaderValue) {
    // The application id differs between builds of the program, so only the text before and after
    // it is pinned down.
    EXPECT_EQ(NgnSipService::xTokenValue("tok").rfind("token=tok;type=izavrel;app-id=", 0), 0u);
    EXPECT_NE(NgnSipService::xTokenValue("tok").find(".pro;tag=l<"), std::string::npos);
}

TEST(SubscriptionPackages, NamesToNumbers) {
    // The numbers are written out so that a reordered enumeration fails here. Case is ignored, an
    // unknown name counts as presence (4), and a missing name has a value of its own (5).
    const std::pair<std::optional<std::string>, int> cases[] = {
        {"PRESENCE", 4},   {"dialog", 2},        {"conference", 1}, {"message-summary", 3},
        {"reg", 6},        {"sip-profile", 7},   {"ua-profile", 8}, {"presence.winfo", 9},
        {"xcap-diff", 10}, {"unknown-thing", 4}, {std::nullopt, 5}};
    for (const auto& [name, number] : cases)
        EXPECT_EQ(NgnEventPackageTypeFromString(name), number) << name.value_or("(none)");
}

TEST(PresenceDocument, StatusTableAndEscaping) {
    struct Case {
        int status;
        std::optional<std::string> note;
        const char *basic, *activity, *noteText;
    };
    // Without a note, the status supplies both the activity and the text, so 1 gives available and
    // Available. With a note, the same status gives the activity open and the note becomes the
    // text. A status outside the table, such as 42, is open with an unknown activity.
    const Case cases[] = {
        {1, std::nullopt, "open", "available", "Available"},
        {1, "here", "open", "open", "here"},
        {0, std::nullopt, "closed", "closed", "Closed"},
        {7, "zzz", "closed", "unknown", "zzz"},
        {5, std::nullopt, "open", "on-the-phone", "On the phone"},
        {42, std::nullopt, "open", "unknown", "Open"},
    };
    for (const Case& c : cases) {
        const std::string doc =
            NgnPublicationSession::createPresenceContentWithEntityUri("sip:a@b", c.status, c.note);
        EXPECT_NE(doc.find(std::string("<basic>") + c.basic + "</basic>"), std::string::npos) << c.status;
        EXPECT_NE(doc.find(std::string("<rpid:") + c.activity + "/>"), std::string::npos) << c.status;
        EXPECT_NE(doc.find(std::string("<dm:note>") + c.noteText + "</dm:note>"), std::string::npos)
            << c.status;
    }
    // The entity stands in single quotes, so an apostrophe in the address would end the attribute
    // early. In the note the ampersand has to be escaped before the brackets, or the one in &lt;
    // would be escaped a second time.
    const std::string doc =
        NgnPublicationSession::createPresenceContentWithEntityUri("sip:a'b@c", 1, std::string("<b>&"));
    EXPECT_NE(doc.find("entity='sip:a&apos;b@c'"), std::string::npos);
    EXPECT_NE(doc.find("<dm:note>&lt;b&gt;&amp;</dm:note>"), std::string::npos);
}

TEST(SessionLifetime, KeepAliveAndRegistries) {
    // The stack is built but not started, which is enough to create sessions and is what makes the
    // send at the end fail.
    auto stack = std::make_shared<NgnSipStack>(nullptr, "sip:127.0.0.1", "alice", "sip:alice@127.0.0.1");
    ASSERT_TRUE(stack->isValid());
    EXPECT_FALSE(NgnMessagingSession::createOutgoingSessionWithStack(nullptr, "sip:bob@127.0.0.1"));

    auto session = NgnMessagingSession::createOutgoingSessionWithStack(stack, "sip:bob@127.0.0.1");
    ASSERT_TRUE(session);
    const long id = session->getId();
    EXPECT_GT(id, 0);
    EXPECT_EQ(NgnMessagingSession::getSessionWithId(id), session);
    EXPECT_EQ(session->getRemotePartyUri(), "sip:bob@127.0.0.1");
    // A rejected address must not disturb the one already set.
    EXPECT_FALSE(session->setToUri("not a uri"));
    EXPECT_EQ(session->getToUri(), "sip:bob@127.0.0.1");

    // The session holds itself: the caller letting go does not end it; its final event does.
    session->keepAlive(true); // a second hold is not taken
    // A weak pointer watches the session without owning it, and it has to be taken while session
    // still points there.
    std::weak_ptr<NgnMessagingSession> weak = session;
    session.reset();
    // The only owner left is the hold the session has on itself, and it can still be found by its
    // id.
    ASSERT_TRUE(NgnMessagingSession::hasSessionWithId(id));
    // lock() gives a temporary owner that keeps the object alive while the call runs and lets go
    // at the end of the statement. One release is enough only because the second keepAlive(true)
    // added no further hold.
    weak.lock()->keepAlive(false);
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(NgnMessagingSession::hasSessionWithId(id));
    EXPECT_FALSE(NgnMessagingSession::hasSessionWithId(123456));

    // A send the stack refuses (not started) is reported, and leaves nothing registered.
    EXPECT_FALSE(
        NgnMessagingSession::sendTextMessageWithSipStack(stack, "sip:bob@127.0.0.1", "hi", "text/plain"));
    // Covers both the refused send and the session ended above, since the count is shared by the
    // whole class.
    EXPECT_EQ(NgnMessagingSession::count(), 0u);
}
