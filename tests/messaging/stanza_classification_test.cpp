// Classification, field getters and packing of the service's message stanzas, as tables over XML.
#include <gtest/gtest.h>

#include "messaging/XMPPMessageManager.h"

namespace zavrel::messaging {
namespace {

using M = XMPPMessageManager;

// EXPECT is used because the ASSERT macros return without a value and so do not compile in a
// function with a result. A failed parse is reported together with its XML, but the empty pointer
// still reaches the caller, which has to check it or pass XML known to be well formed.
XMPPStanzaPtr parse(const std::string& xml) {
    std::string error;
    auto stanza = XMPPStanza::parse(xml, &error);
    EXPECT_TRUE(stanza) << error << " in " << xml;
    return stanza;
}

// One letter per recogniser, in this order: group-with-body, sent, schedule, delivered, seen, media,
// ptt, invite, friend, composing, paused, text, response, subject, server, offline.
std::string classify(const pugi::xml_node& m) {
    // The position in this array is the position in the result, so a recogniser added here needs
    // its letter at the same place below and one more character in each expected string. All of
    // them run on each stanza, since a stanza may be of several kinds at once.
    const bool flags[] = {M::isChatGroupMessageWithBody(m),
                          M::isSentMessage(m),
                          M::isMessageSchedule(m),
                          M::isDeliveredMessage(m),
                          M::isSeenMessage(m),
                          M::isMediaMessage(m),
                          M::isPTTMessage(m),
                          M::isInviteMessage(m),
                          M::isFriendRequestMessage(m),
                          M::isComposingState(m),
                          M::isPausedState(m),
                          M::isTextMessage(m),
                          M::isResponseMessage(m),
                          M::isSubjectMessage(m),
                          M::isServerMessage(m),
                          M::isOfflineMessage(m)};
    const char letters[] = "GSHDYMPIFCATRBVO";
    std::string out;
    // sizeof counts bytes, which equals the number of flags as long as bool takes one byte.
    for (size_t i = 0; i < sizeof flags; ++i)
        out += flags[i] ? letters[i] : '.';
    return out;
}

struct ClassCase {
    const char* what;
    const char* xml;
    const char* expected;
};

// Near misses stand beside the matches to pin down each condition. An empty body counts as text in
// a personal chat but not in a room. A delivered element is a receipt only with an id beside it;
// without one, next to offline, it is the request for a receipt. Receipts and schedule replies
// also set R, and the sender service.sip sets V, so a server receipt reads S, R and V. Namespaces
// are compared as resolved, whether by prefix or by default.
const ClassCase kClassCases[] = {
    {"room text", R"(<message type="groupchat" from="r@conference.sip/12345"><body>hi</body></message>)",
     "G..........T...."},
    {"room message with empty body is no text", R"(<message type="groupchat"><body/></message>)",
     "................"},
    {"chat with empty body is text", R"(<message type="chat"><body/></message>)", "...........T...."},
    {"chat without body", R"(<message type="chat"/>)", "................"},
    {"server receipt",
     R"(<message from="service.sip" id="7"><x xmlns="jabber:x:sevent"><sent/></x></message>)",
     ".S..........R.V."},
    {"delivery receipt", R"(<message><x xmlns="jabber:x:event"><id>7</id><delivered/></x></message>)",
     "...D........R..."},
    {"delivery receipt without id is none",
     R"(<message><x xmlns="jabber:x:event"><delivered/></x></message>)", "................"},
    {"receipt request is no receipt",
     R"(<message type="chat"><body>x</body><x xmlns="jabber:x:event"><offline/><delivered/></x></message>)",
     "...........T...."},
    {"seen receipt", R"(<message><x xmlns="jabber:x:event"><id>7</id><displayed/></x></message>)",
     "....Y.......R..."},
    {"receipt in another namespace is none",
     R"(<message><x xmlns="jabber:x:other"><id>7</id><displayed/></x></message>)", "................"},
    {"schedule reply",
     R"(<message from="service.sip" type="chat"><body>{"code":1}</body><x xmlns="jabber:x:schedule_event"/></message>)",
     "..H........TR.V."},
    {"media",
     R"(<message type="groupchat"><body>cap</body><extension><type>media</type></extension><file><type>photo</type><src>u</src></file></message>)",
     "G....M.....T...."},
    {"push-to-talk",
     R"(<message type="groupchat"><body>INVITE</body><extension><type>ptt</type></extension></message>)",
     "G.....P....T...."},
    {"mediated invitation",
     R"(<message from="r@conference.sip"><x xmlns="http://jabber.org/protocol/muc#user"><invite from="5@sip"><reason/></invite></x></message>)",
     ".......I........"},
    {"direct invitation",
     R"(<message from="5@sip/a"><x xmlns="jabber:x:conference" jid="r@conference.sip"/></message>)",
     ".......I........"},
    {"friend request",
     R"(<message type="chat" from="5@sip" to="6@sip"><x xmlns="jabber:x:zavrel:command"><add_contact>-1</add_contact></x></message>)",
     "........F......."},
    {"friend request in muc#user",
     R"(<message><x xmlns="http://jabber.org/protocol/muc#user"><add_contact>1</add_contact></x></message>)",
     "........F......."},
    {"composing",
     R"(<message type="chat"><composing xmlns="http://jabber.org/protocol/chatstates"/></message>)",
     ".........C......"},
    {"paused", R"(<message type="chat"><paused xmlns="http://jabber.org/protocol/chatstates"/></message>)",
     "..........A....."},
    {"composing without its namespace", R"(<message type="chat"><composing/></message>)", "................"},
    {"subject", R"(<message type="groupchat" from="r@conference.sip"><subject>S</subject></message>)",
     ".............B.."},
    {"subject and receipt",
     R"(<message><subject>S</subject><x xmlns="jabber:x:sevent"><sent/></x></message>)", ".S..........RB.."},
    {"offline marker",
     R"(<message from="service.sip"><x xmlns="jabber:x:delay"/><timestamp>1500000</timestamp></message>)",
     "..............VO"},
    {"delay marker from elsewhere is no offline marker",
     R"(<message from="service.sip.evil"><x xmlns="jabber:x:delay"/></message>)", "................"},
    {"namespace by prefix",
     R"(<message xmlns:e="jabber:x:event"><e:x><e:id>7</e:id><e:delivered/></e:x></message>)",
     "...D........R..."},
    {"namespace inherited from the stanza's default",
     R"(<message xmlns="jabber:client" type="chat"><body>x</body></message>)", "...........T...."},
};

class Classification : public ::testing::TestWithParam<ClassCase> {};

TEST_P(Classification, RecognisesEachKind) {
    auto stanza = parse(GetParam().xml);
    // Stops the test before element() is called on an empty pointer.
    ASSERT_TRUE(stanza);
    EXPECT_EQ(classify(stanza->element()), GetParam().expected) << GetParam().what;
}

// Makes one test of each row. The generated names carry only the row's index, so the text in what
// tells which stanza failed.
INSTANTIATE_TEST_SUITE_P(Stanzas, Classification, ::testing::ValuesIn(kClassCases));

TEST(StanzaFields, SenderAndGroupOfRoomAndPersonalMessages) {
    struct Case {
        const char* from;
        const char* group;
        const char* sender;
    } cases[] = {
        {"room1@conference.sip/12345", "room1@conference.sip", "12345"},
        {"42@sip/phone", "42@sip", "42@sip"},
        {"42@sip", "42@sip", "42@sip"},
        {"room1@conference.sip", "room1@conference.sip", "room1@conference.sip"},
        {"service.sip", "service.sip", "service.sip"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        auto stanza = parse(std::string("<message from=\"") + c.from + "\"/>");
        EXPECT_EQ(M::getGroupID(stanza->element()), c.group) << c.from;
        EXPECT_EQ(M::getSenderID(stanza->element()), c.sender) << c.from;
    }
}

TEST(StanzaFields, MediaTypeLinkLocationTimeAndReason) {
    struct Case {
        const char* type;
        const char* mediaType;
    } types[] = {{"photo", "img"},
                 {"video", "video"},
                 {"audio", "audio"},
                 {"vcard", "vcard"},
                 {"location", "location"},
                 {"sticker", ""},
                 {"", ""}};
    // Of the known types only photo is renamed, to img. An unknown type such as sticker gives an
    // empty string, the same as an empty type.
    for (const auto& c : types) {
        auto stanza = parse(std::string("<message><file><type>") + c.type + "</type></file></message>");
        EXPECT_EQ(M::getMediaType(stanza->element()), c.mediaType) << c.type;
    }
    // The raw string keeps the backslashes, so the link reaches the getter with its slashes
    // escaped as in JSON, and getMediaLink has to remove them. The location text is split at its
    // comma into two strings.
    auto media = parse(R"(<message><file><type>location</type><src>http:\/\/h\/m2\/x.php?f=1</src>)"
                       R"(<location>48.1,11.5</location></file><timestamp>99</timestamp>)"
                       R"(<delay xmlns="urn:xmpp:delay"/><subject>Topic</subject></message>)");
    EXPECT_EQ(M::getMediaLink(media->element()), "http://h/m2/x.php?f=1");
    EXPECT_EQ(M::getLocation(media->element()), (std::vector<std::string>{"48.1", "11.5"}));
    // The time is returned because the stanza also has a delay element; the plain stanza below has
    // a timestamp alone and gives an empty string.
    EXPECT_EQ(M::getMessageTime(media->element()), "99");
    EXPECT_EQ(M::getRoomSubject(media->element()), "Topic");
    EXPECT_EQ(M::getOfflineTime(media->element()), 99.0);

    auto plain = parse("<message><timestamp>5</timestamp></message>");
    EXPECT_EQ(M::getMessageTime(plain->element()), ""); // no delay element
    // The temporary stanza lives until the end of the full expression, so its node stays valid
    // during the call.
    EXPECT_EQ(M::getOfflineTime(parse("<message/>")->element()), 0.0);
    EXPECT_EQ(M::getRoomSubject(plain->element()), "");

    std::string reason;
    auto invite =
        parse(R"(<message><x xmlns="http://jabber.org/protocol/muc#user"><invite><reason>join us</reason>)"
              R"(</invite></x></message>)");
    EXPECT_TRUE(M::getMessageReason(invite->element(), &reason));
    EXPECT_EQ(reason, "join us");
    EXPECT_FALSE(M::getMessageReason(plain->element(), &reason));
}

TEST(StanzaFields, InvitationRoomIsTheNamedRoomForADirectInvitation) {
    auto direct = parse(
        R"(<message from="5@sip/a"><x xmlns="jabber:x:conference" jid="g1@conference.sip"/></message>)");
    // A direct invitation comes from a person, so from would give 5@sip/a and the room has to be
    // read from the jid attribute. A mediated one is sent by the room itself, and there from is
    // the answer while the invite element names the person.
    EXPECT_EQ(M::getInvitationRoom(direct->element()), "g1@conference.sip");
    auto mediated =
        parse(R"(<message from="g2@conference.sip"><x xmlns="http://jabber.org/protocol/muc#user">)"
              R"(<invite from="5@sip"/></x></message>)");
    EXPECT_EQ(M::getInvitationRoom(mediated->element()), "g2@conference.sip");
}

TEST(StanzaFields, RosterItems) {
    auto item = parse(R"(<item jid="77@sip" name="x"><group>g3@conference.sip</group></item>)");
    EXPECT_EQ(M::getUserFromRosterItem(item->element()), "77");
    EXPECT_EQ(M::getRoomFromRosterItem(item->element()), "g3@conference.sip");
    EXPECT_EQ(M::getUserFromRosterItem(parse("<item/>")->element()), "");
    // Only the service's own domain is cut off: 77@sip becomes 77, but an address in another
    // domain stays whole.
    EXPECT_EQ(M::getUserFromRosterItem(parse(R"(<item jid="a@b"/>)")->element()), "a@b");
}

// An empty url and type mean a message without media, an empty coordinate leaves out the location
// element, and a schedule of 0 means no scheduling. The schedule is given in seconds.
struct PackCase {
    const char* what;
    const char* text;
    const char* url;
    const char* type;
    bool group;
    const char* coordinate;
    double schedule;
    const char* expected;
};

// The expected text is compared character by character, so the order of elements matters as well
// as their content. A scheduled message goes to service.sip, with the real recipient R inside the
// schedule element and the time in microseconds: 1.5 becomes 1500000. Only personal messages ask
// for receipts, and an empty text still produces a body element.
const PackCase kPackCases[] = {
    {"room photo", "caption", "http://h/p.jpg", "photo", true, "", 0,
     R"(<message type="groupchat" to="R" id="I"><body>caption</body><extension><type>media</type></extension>)"
     R"(<file><type>photo</type><src>http://h/p.jpg</src></file></message>)"},
    {"personal text asks for receipts", "hi", "", "", false, "", 0,
     R"(<message type="chat" to="R" id="I"><body>hi</body><x xmlns="jabber:x:event"><offline/><delivered/></x></message>)"},
    {"empty text keeps the body", "", "", "", true, "", 0,
     R"(<message type="groupchat" to="R" id="I"><body/></message>)"},
    {"location with coordinate", "", "http://h/map.png", "location", true, "1.5,2.5", 0,
     R"(<message type="groupchat" to="R" id="I"><body/><extension><type>media</type></extension><file>)"
     R"(<type>location</type><src>http://h/map.png</src><location>1.5,2.5</location></file></message>)"},
    {"scheduled at 1.5 s", "later", "", "", true, "", 1.5,
     R"(<message type="groupchat" to="service.sip" id="I"><x xmlns="jabber:x:schedule_event"><action>set</action>)"
     R"(<timestamp>1500000</timestamp><to>R</to></x><body>later</body></message>)"},
    {"text that needs escaping", "a<b & \"c\"", "", "", true, "", 0,
     R"(<message type="groupchat" to="R" id="I"><body>a&lt;b &amp; "c"</body></message>)"},
};

class Packing : public ::testing::TestWithParam<PackCase> {};

TEST_P(Packing, BuildsTheStanzaInItsOrder) {
    const PackCase& c = GetParam();
    auto stanza = M::packedMessage(c.text, c.url, c.type, c.group, "R", "I", c.coordinate, c.schedule);
    EXPECT_EQ(stanza->toString(), c.expected) << c.what;
    // What is packed reads back as the same kind.
    auto back = XMPPStanza::parse(stanza->toString());
    ASSERT_TRUE(back);
    // A non-empty type is what makes a row a media message, and a schedule other than 0 what makes
    // it a scheduled one, so both expectations come from the input and not from a further column.
    EXPECT_EQ(M::isMediaMessage(back->element()), std::string(c.type) != "") << c.what;
    EXPECT_EQ(M::isMessageSchedule(back->element()), c.schedule != 0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Messages, Packing, ::testing::ValuesIn(kPackCases));

// The function takes no text and no schedule, yet the body element must still be there. As the
// message is personal, the receipt request follows the file element.
TEST(Packing, DataMessageHasEmptyTextAndNoSchedule) {
    auto stanza = M::packedDataMessage("http://h/v.mp4", "video", false, "9@sip", "m1", "");
    EXPECT_EQ(
        stanza->toString(),
        R"(<message type="chat" to="9@sip" id="m1"><body/><extension><type>media</type></extension>)"
        R"(<file><type>video</type><src>http://h/v.mp4</src></file><x xmlns="jabber:x:event"><offline/>)"
        R"(<delivered/></x></message>)");
}

TEST(StanzaParsing, MalformedXmlIsRefusedWithAReason) {
    // In order: no input, a tag cut off, an end tag with the wrong name, text without an element,
    // and two root elements. The last is refused because a stanza has exactly one root.
    const char* bad[] = {"", "<message", "<message></mess>", "text only", "<a/><b/>"};
    for (const char* xml : bad) {
        // Declared inside the loop so that a reason left from the previous input cannot satisfy
        // the check below.
        std::string error;
        EXPECT_FALSE(XMPPStanza::parse(xml, &error)) << xml;
        EXPECT_FALSE(error.empty()) << xml;
    }
}

} // namespace
} // namespace zavrel::messaging
