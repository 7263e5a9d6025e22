// Push payloads and hand-over messages read into plain values.
#include <gtest/gtest.h>
#include <vector>

#include "platform/push/PushPayload.h"

namespace zavrel::push {
namespace {

TEST(PushPayloadTest, LocKeyOrTypeNameTheNotice) {
    struct Case {
        std::string json;
        PushKind kind;
        std::string callId;
    };
    const Case cases[] = {
        {R"({"aps":{"alert":{"loc-key":"zavrel_msg"}}})", PushKind::Message, ""},
        {R"({"aps":{"alert":{"loc-key":"zavrel_kickout"}}})", PushKind::KickOut, ""},
        {R"({"aps":{"alert":{"loc-key":"zavrel_call"}},"callid":"abc@host"})", PushKind::Call, "abc@host"},
        {R"({"aps":{"alert":{"loc-key":"zavrel_mcc"}}})", PushKind::Meeting, ""},
        {R"({"aps":{"alert":{"loc-key":"zavrel_mcc_duration"}}})", PushKind::MeetingDuration, ""},
        {R"({"aps":{"alert":{"loc-key":"other"}},"type":"message"})", PushKind::Message, ""},
        {R"({"aps":{"alert":{"loc-key":"other"}},"type":"kickout"})", PushKind::KickOut, ""},
        {R"({"aps":{"alert":{"loc-key":"other"}}})", PushKind::None, ""},
        // "type" alone is not read; a text alert is a payload without "loc-key".
        {R"({"type":"message"})", PushKind::None, ""},
        {R"({"aps":{"alert":"You have a message"},"type":"message"})", PushKind::None, ""},
        {R"({"aps":{"alert":{"loc-key":7}},"type":"message"})", PushKind::None, ""},
        {R"({"aps":"x","callid":5})", PushKind::None, ""},
        {R"({})", PushKind::None, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto p = readPushPayload(c.json);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->kind, c.kind);
        EXPECT_EQ(p->callId, c.callId);
    }
    EXPECT_TRUE(readPushPayload(R"({"aps":{"alert":"hi"}})")->alertIsText);
    EXPECT_TRUE(stopsProcessing(PushKind::KickOut));
    EXPECT_TRUE(stopsProcessing(PushKind::MeetingDuration));
    EXPECT_FALSE(stopsProcessing(PushKind::Message));
    EXPECT_FALSE(stopsProcessing(PushKind::None));
}

TEST(PushPayloadTest, MalformedPayloadsAreRefusedWithAReason) {
    for (const std::string json : {"", "{", "[1,2]", "\"text\"", "null", "{\"aps\":}"}) {
        SCOPED_TRACE(json);
        std::string error;
        EXPECT_FALSE(readPushPayload(json, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(PushPayloadTest, HandOverMessagesRoundTripAndRefuseTheRest) {
    const HandOver url{HandOver::Kind::Url, "zavrel://01001:secret@127.0.0.1:5060/call?id=1002"};
    auto decoded = decodeHandOver(encodeHandOver(url));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->kind, HandOver::Kind::Url);
    EXPECT_EQ(decoded->text, url.text);
    decoded = decodeHandOver(
        encodeHandOver({HandOver::Kind::Push, R"({"aps":{"alert":{"loc-key":"zavrel_msg"}}})"}));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->kind, HandOver::Kind::Push);
    EXPECT_EQ(readPushPayload(decoded->text)->kind, PushKind::Message);
    const std::vector<std::string> refused = {"",
                                              "url zavrel://x",
                                              R"({"url":5})",
                                              R"({"push":"text"})",
                                              R"({"other":1})",
                                              std::string(kMaxHandOverBytes + 1, ' ')};
    for (const std::string& line : refused) {
        SCOPED_TRACE(line.substr(0, 40));
        std::string error;
        EXPECT_FALSE(decodeHandOver(line, &error));
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
} // namespace zavrel::push
