// The call screens' models without views: the call event's target, the failure messages, the
// invitation and notice formats, and the call duration.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "screens/call/CallDuration.h"
#include "screens/call/CallFailureMessage.h"
#include "screens/call/CallInvitations.h"
#include "screens/call/CallPeer.h"

using namespace zavrel::call;

namespace {

// One `Peer` string of the call event and the target to dial for it: the party, then "#" and the
// meeting id when there is one, so "id=123&m=55" gives "123#55".
struct PeerCase {
    const char* peer;
    const char* target; // "" places nothing
};

class CallPeerTest : public testing::TestWithParam<PeerCase> {};

// Parsing and target building run as one chain, so a row fails whichever of the two goes wrong;
// the peer is printed to tell which row it was.
TEST_P(CallPeerTest, GivesTheCallTarget) {
    EXPECT_EQ(callTargetOfPeer(parseCallPeer(GetParam().peer)), GetParam().target) << GetParam().peer;
}

// The rows fix the parsing rules. Keys match in either letter case and the order of the pieces
// does not matter, but a key is compared whole and untrimmed: "ids" and " id" are not "id". A
// meeting without a party places nothing. A value runs from the first "=" to the next "&", which
// is why the sip address keeps its own "transport=udp".
INSTANTIATE_TEST_SUITE_P(
    Peers, CallPeerTest,
    testing::Values(PeerCase{"id=123&m=55", "123#55"}, PeerCase{"m=55", ""}, PeerCase{"ID=123", "123"},
                    PeerCase{"iD=123&M=7", "123#7"}, PeerCase{"m=55&id=123", "123#55"},
                    PeerCase{"id=1&id=2", "2"},  // a later piece overrides
                    PeerCase{"id=1&id", ""},     // a piece without "=" gives the empty value
                    PeerCase{"id=123&m", "123"}, // empty meeting id: the party alone
                    PeerCase{"", ""}, PeerCase{"&&&", ""}, PeerCase{"x=1&id=01002&y", "01002"},
                    PeerCase{"id=sip:01002@127.0.0.1;transport=udp", "sip:01002@127.0.0.1;transport=udp"},
                    PeerCase{"ids=5", ""}, PeerCase{" id=5", ""}));

// The end of a call as a page learns of it, and the message expected for it. `seconds` is compared
// only when a text is expected; rows without a message carry 0 there.
struct FailureCase {
    CallPage page;
    bool outgoing;
    int code;
    const char* phrase;
    bool meeting;
    const char* text; // "" for no message
    double seconds;
};

class FailureMessageTest : public testing::TestWithParam<FailureCase> {};

TEST_P(FailureMessageTest, ChoosesTheFirstMatchingRow) {
    const auto& c = GetParam();
    // The localiser hands each key back unchanged, so the rows can hold the plain English
    // sentences.
    const auto msg = callFailureMessage(c.page, c.outgoing, c.code, c.phrase, c.meeting,
                                        [](const std::string& s) { return s; });
    // No message means an empty result, not a message with an empty text. `msg->text` is evaluated
    // only when the expectation fails, and then there is a message to read.
    if (!*c.text) {
        EXPECT_FALSE(msg) << c.code << " " << msg->text;
        return;
    }
    // Stops the row when no message came, because the next lines dereference it.
    ASSERT_TRUE(msg) << c.code;
    EXPECT_EQ(msg->text, c.text);
    EXPECT_EQ(msg->seconds, c.seconds);
}

constexpr auto A = CallPage::Audio;
constexpr auto V = CallPage::Video;

// The rows mark where the choice changes. Code 408 has its own sentence on the audio page but the
// general "Call Failed![408]" on the video page, and 488 reads differently for a meeting. The
// general text still covers 300 and 699, while 200 and 700 give nothing. The network rows compare
// the whole phrase, ignoring letter case and a surrounding pair of quotes: a trailing " now" or a
// lone opening quote is no match.
INSTANTIATE_TEST_SUITE_P(
    Codes, FailureMessageTest,
    testing::Values(
        FailureCase{A, true, 402, "Payment Required", false, "You have no access!", 2},
        FailureCase{V, true, 404, "Not Found", false, "The peer is offline!", 2},
        FailureCase{A, true, 408, "Request Timeout", false, "The peer does not answer call!", 2},
        FailureCase{V, true, 408, "Request Timeout", false, "Call Failed![408]", 2},
        FailureCase{A, true, 486, "Busy Here", false, "The peer is busy now! [486]", 2},
        FailureCase{V, true, 406, "Not Acceptable", false, "The peer is busy now! [406]", 2},
        FailureCase{A, true, 500, "Server Internal Error", false,
                    "The number of the peer is invalid or your codec does not support! [500]", 2},
        FailureCase{V, true, 603, "Decline", false, "The peer does not answer call!", 2},
        FailureCase{A, true, 488, "Not Acceptable Here", false,
                    "The peer can not accept call, please check the codec setting!", 3},
        FailureCase{V, true, 488, "Not Acceptable Here", true,
                    "The meeting does not exist or has been finished!", 3},
        FailureCase{A, true, 480, "Temporarily Unavailable", false, "Call Failed![480]", 2},
        FailureCase{A, true, 300, "Multiple Choices", false, "Call Failed![300]", 2},
        FailureCase{A, true, 699, "", false, "Call Failed![699]", 2},
        FailureCase{A, true, 200, "OK", false, "", 0},         // a normal end
        FailureCase{A, true, 700, "x", false, "", 0},          // above the failure range
        FailureCase{A, false, 486, "Busy Here", false, "", 0}, // incoming calls get only the network rows
        FailureCase{A, false, 702, "Transport Error", false, "Now the network is poor, please try later!", 3},
        FailureCase{V, true, 702, "\"transport error\"", false, "Now the network is poor, please try later!",
                    3},
        FailureCase{A, false, 903, "The peer transport error", false,
                    "Now the network of the peer is poor, please try later!", 3},
        FailureCase{V, false, 902, "\"THE PEER TRANSPORT ERROR\"", false,
                    "Now the network of the peer is poor, please try later!", 3},
        FailureCase{A, false, 702, "Transport Error now", false, "", 0},
        FailureCase{A, false, 702, "\"Transport Error", false, "", 0}));

TEST(FailureMessage, FillsTheLocalisedTexts) {
    // The angle brackets show what went through the localiser: the sentence alone is looked up,
    // and " [486]" is appended to the translation.
    const auto msg = callFailureMessage(CallPage::Audio, true, 486, "Busy Here", false,
                                        [](const std::string& s) { return "<" + s + ">"; });
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->text, "<The peer is busy now!> [486]");
    // Here the translation carries the placeholder itself. The code must be filled in after the
    // lookup, at the place the translator chose: "Echec %d!" with 481 gives "Echec 481!".
    const auto failed = callFailureMessage(CallPage::Video, true, 481, "", false,
                                           [](const std::string&) { return std::string("Echec %d!"); });
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text, "Echec 481!");
}

// The value and id attributes as an XML reader gets them back.
std::pair<std::string, std::string> readInvitation(const std::string& body, const char* element) {
    pugi::xml_document doc;
    const auto ok = doc.load_string(body.c_str());
    // These checks do not stop the helper, since gtest's fatal ones need a void function. After a
    // failure pugixml's null node yields empty strings, so the caller's comparisons fail without a
    // crash.
    EXPECT_TRUE(ok) << ok.description() << ": " << body;
    const auto node = doc.child(element);
    EXPECT_TRUE(node) << body;
    return {node.attribute("value").value(), node.attribute("id").value()};
}

// Compares the bodies byte for byte, including the CRLF and the space before the element, which a
// parser would not tell apart. The document invitation has another element name and leaves the
// external host out of its value.
TEST(Invitations, WhiteboardBodyHasTheWrittenLayout) {
    const WhiteboardGroup g{"wb.example.com", 9001, "g17", "pw", "ext.example.com"};
    EXPECT_EQ(whiteboardInvitationBody(g, "55"),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n <conference "
              "value=\"wb.example.com,9001,g17,pw,ext.example.com\" id=\"55\" />");
    EXPECT_EQ(documentInvitationBody(g, "call-id@host"),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n <conference_mo_open "
              "value=\"wb.example.com,9001,g17,pw\" id=\"call-id@host\" />");
}

// A record of four entries leaves the external host empty, but its comma is still written, so the
// value keeps five fields with the last one empty.
TEST(Invitations, FourEntriesEndTheValueWithAComma) {
    const auto g = whiteboardGroupFromRecord({"127.0.0.1", "9001", "g1", "pw"});
    ASSERT_TRUE(g);
    EXPECT_EQ(readInvitation(whiteboardInvitationBody(*g, "k"), "conference").first, "127.0.0.1,9001,g1,pw,");
}

TEST(Invitations, MarkupInValuesComesBackAsWritten) {
    // Group passwords are chosen by people: quotes, angle brackets and ampersands must survive.
    const WhiteboardGroup g{"h", 1, "a&b", "p\"<w>'&", ""};
    // Reading the body back through a parser proves the escaping without tying the test to
    // particular entities. The id needs it as much as the value does.
    const auto [value, id] = readInvitation(whiteboardInvitationBody(g, "m\"1<"), "conference");
    EXPECT_EQ(value, "h,1,a&b,p\"<w>'&,");
    EXPECT_EQ(id, "m\"1<");
    // With no external host field in this form, the value ends at the password and has no trailing
    // comma.
    const auto [docValue, docId] = readInvitation(documentInvitationBody(g, "&"), "conference_mo_open");
    EXPECT_EQ(docValue, "h,1,a&b,p\"<w>'&");
    EXPECT_EQ(docId, "&");
}

// A group record as a list of strings and whether it is accepted; `externalHost` matters only for
// accepted rows.
struct RecordCase {
    std::vector<std::string> record;
    bool ok;
    const char* externalHost;
};

class GroupRecordTest : public testing::TestWithParam<RecordCase> {};

// A refused record has to explain itself through `why`, and the explanation must mention the group
// record so that a log line can be understood alone.
TEST_P(GroupRecordTest, NeedsFourEntriesAndAPort) {
    std::string why;
    const auto g = whiteboardGroupFromRecord(GetParam().record, &why);
    EXPECT_EQ(g.has_value(), GetParam().ok) << why;
    if (g) {
        EXPECT_EQ(g->externalHost, GetParam().externalHost);
    } else {
        EXPECT_NE(why.find("group record"), std::string::npos);
    }
}

// Four entries are the minimum and a fifth becomes the external host. The port must be a whole
// number from 1 to 65535, read to its last character: "9001a" and "" are refused just like "0" and
// "70000".
INSTANTIATE_TEST_SUITE_P(Records, GroupRecordTest,
                         testing::Values(RecordCase{{}, false, ""}, RecordCase{{"h", "1", "g"}, false, ""},
                                         RecordCase{{"h", "1", "g", "p"}, true, ""},
                                         RecordCase{{"h", "65535", "g", "p", "x"}, true, "x"},
                                         RecordCase{{"h", "0", "g", "p"}, false, ""},
                                         RecordCase{{"h", "70000", "g", "p"}, false, ""},
                                         RecordCase{{"h", "9001a", "g", "p"}, false, ""},
                                         RecordCase{{"h", "", "g", "p"}, false, ""}));

TEST(OfflineNotice, FormValuesArePercentEncodedUtf8) {
    EXPECT_EQ(offlineNoticeRequestBody("01001", "01002"), "x=200&caller_id=01001&callee_id=01002");
    // An id with non-ASCII letters or form syntax keeps every byte.
    EXPECT_EQ(offlineNoticeRequestBody("jiří", "a&b=c d+e"),
              "x=200&caller_id=ji%C5%99%C3%AD&callee_id=a%26b%3Dc%20d%2Be");
}

struct ReplyCase {
    const char* body;
    OfflineNoticeResult result;
    long long err;
};

class OfflineReplyTest : public testing::TestWithParam<ReplyCase> {};

// An unreadable reply must also bring a reason, and its `err` stays 0 even when the body contained
// one, as in the row with "err":3 and no code.
TEST_P(OfflineReplyTest, ReadsTheReply) {
    const auto reply = parseOfflineNoticeReply(GetParam().body);
    EXPECT_EQ(reply.result, GetParam().result) << GetParam().body;
    EXPECT_EQ(reply.err, GetParam().err);
    if (reply.result == OfflineNoticeResult::Unreadable) {
        EXPECT_FALSE(reply.reason.empty());
    }
}

// Code 0 is a refusal, whether it comes as a number or as a string; 1 and 200 both count as sent.
// Text that is not a JSON object is unreadable. The value 1e300 does not fit a `long long`, so
// `err` falls back to 0 while the refusal itself still stands.
INSTANTIATE_TEST_SUITE_P(
    Replies, OfflineReplyTest,
    testing::Values(ReplyCase{"{\"code\":0,\"err\":17}", OfflineNoticeResult::Refused, 17},
                    ReplyCase{"{\"code\":\"0\"}", OfflineNoticeResult::Refused, 0},
                    ReplyCase{"{\"code\":1,\"err\":0}", OfflineNoticeResult::Sent, 0},
                    ReplyCase{"{\"code\":200}", OfflineNoticeResult::Sent, 0},
                    ReplyCase{"not json", OfflineNoticeResult::Unreadable, 0},
                    ReplyCase{"", OfflineNoticeResult::Unreadable, 0},
                    ReplyCase{"[0]", OfflineNoticeResult::Unreadable, 0},
                    // No code is no confirmation that the peer was notified.
                    ReplyCase{"{\"err\":3}", OfflineNoticeResult::Unreadable, 0},
                    ReplyCase{"{\"code\":null}", OfflineNoticeResult::Unreadable, 0},
                    ReplyCase{"{\"code\":0,\"err\":1e300}", OfflineNoticeResult::Refused, 0}));

TEST(OfflineNotice, EachResultHasItsAlert) {
    EXPECT_STREQ(offlineNoticeAlertText(OfflineNoticeResult::Unreadable), "Fail to connect server!");
    EXPECT_STREQ(offlineNoticeAlertText(OfflineNoticeResult::Refused),
                 "Server can not send the message to this user, please try again!");
    EXPECT_STREQ(offlineNoticeAlertText(OfflineNoticeResult::Sent),
                 "Server send a notify message to this user successfully, please wait!");
}

// There is no hours field: 6005 seconds read "100:05". A negative duration, such as one from a
// clock set back, reads as zero.
TEST(CallDurationText, MinutesAreNotCapped) {
    EXPECT_EQ(callDurationText(0), "00:00");
    EXPECT_EQ(callDurationText(61), "01:01");
    EXPECT_EQ(callDurationText(100 * 60 + 5), "100:05");
    EXPECT_EQ(callDurationText(-3), "00:00");
}

TEST(CallDurationClock, CountsFromTheConnectMoment) {
    double now = 1000;
    // The clock is injected and reads `now` by reference, so the test moves time by changing the
    // variable instead of waiting.
    CallDuration d([&] { return now; });
    EXPECT_FALSE(d.isCounting());
    EXPECT_EQ(d.text(), "00:00");
    d.connected();
    now += 59.9995; // a timer that fires a hair early still shows the second
    EXPECT_EQ(d.text(), "01:00");
    d.connected(); // the page appearing again keeps the first moment
    now += 5;
    // The clock stands at 1064.9995, so 64.9995 seconds have passed and count as 65. Had the
    // second connected() restarted the count, this would be 5.
    EXPECT_EQ(d.elapsedSeconds(), 65);
    d.reset();
    EXPECT_EQ(d.text(), "00:00");
}

} // namespace
