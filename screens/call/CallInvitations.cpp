/*
 * Turns a whiteboard group record into a checked value, writes that value into XML invitations,
 * and builds and reads the offline-peer notice exchange. Both invitations go through one helper,
 * so they differ only in element name and in the list of values. Nothing here sends anything or
 * keeps state: callers pass the strings in and carry the results on.
 */
#include "screens/call/CallInvitations.h"

#include "platform/foundation/URLRequest.h"
#include "platform/foundation/Xml.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

namespace zavrel::call {

std::optional<WhiteboardGroup> whiteboardGroupFromRecord(const std::vector<std::string>& record,
                                                         std::string* why) {
    auto fail = [&](std::string reason) -> std::optional<WhiteboardGroup> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    if (record.size() < 4)
        return fail("group record: " + std::to_string(record.size()) + " entries, 4 needed");
    int port = 0;
    const std::string& p = record[1];
    const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), port);
    // The whole entry has to be digits: "80x" stops at the x and fails the end check, an empty
    // entry fails with an error code, and "70000" parses but is out of range.
    if (ec != std::errc() || end != p.data() + p.size() || port < 1 || port > 65535)
        return fail("group record: entry 2: \"" + p + "\" is no port number");
    WhiteboardGroup g{record[0], port, record[2], record[3], record.size() > 4 ? record[4] : std::string()};
    return g;
}

namespace {

// Value and key are escaped, the element name is not, so it has to be a literal that is valid as
// XML.
std::string invitation(const char* element, const std::string& value, std::string_view key) {
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n <") + element + " value=\"" +
           foundation::xmlEscape(value) + "\" id=\"" + foundation::xmlEscape(key) + "\" />";
}

} // namespace

std::string whiteboardInvitationBody(const WhiteboardGroup& g, std::string_view meetingKey) {
    // The last comma is written even without an external host: host h, port 80, group g and
    // password p give "h,80,g,p,".
    return invitation("conference",
                      g.host + "," + std::to_string(g.port) + "," + g.group + "," + g.password + "," +
                          g.externalHost,
                      meetingKey);
}

std::string documentInvitationBody(const WhiteboardGroup& g, std::string_view meetingKey) {
    return invitation("conference_mo_open",
                      g.host + "," + std::to_string(g.port) + "," + g.group + "," + g.password, meetingKey);
}

std::string formValue(std::string_view text) {
    return foundation::urlEncode(std::string(text));
}

std::string offlineNoticeRequestBody(std::string_view callerId, std::string_view calleeId) {
    return "x=200&caller_id=" + formValue(callerId) + "&callee_id=" + formValue(calleeId);
}

OfflineNoticeReply parseOfflineNoticeReply(std::string_view body) {
    OfflineNoticeReply reply;
    // The final false turns exceptions off, so malformed text comes back as a discarded value,
    // which is tested next.
    const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded()) {
        reply.reason = "reply is not JSON";
        return reply;
    }
    if (!json.is_object()) {
        reply.reason = "reply is JSON but not an object";
        return reply;
    }
    const auto code = json.find("code");
    // The service writes the code as a number; its decimal text "0" is a refusal.
    std::optional<std::string> codeText;
    // Numbers and strings end up as one text, so 0, 0.0 and "0" all compare equal to "0" below. A
    // code of another type, such as null or true, leaves the text unset and counts as no code.
    if (code != json.end()) {
        if (code->is_number_integer())
            codeText = std::to_string(code->get<long long>());
        else if (code->is_number_float())
            codeText = code->get<double>() == 0 ? "0" : "other";
        else if (code->is_string())
            codeText = code->get<std::string>();
    }
    if (!codeText) {
        reply.reason = "reply has no code";
        return reply;
    }
    if (*codeText == "0") {
        reply.result = OfflineNoticeResult::Refused;
        // A fractional err is cut to its whole part, 2.7 to 2. The size test comes before the cast
        // because converting a double that long long can't hold is undefined; 1e20 therefore gives
        // 0.
        if (const auto err = json.find("err"); err != json.end() && err->is_number())
            reply.err = err->is_number_integer()              ? err->get<long long>()
                        : std::abs(err->get<double>()) < 1e15 ? static_cast<long long>(err->get<double>())
                                                              : 0;
        return reply;
    }
    reply.result = OfflineNoticeResult::Sent;
    return reply;
}

const char* offlineNoticeAlertText(OfflineNoticeResult result) {
    switch (result) {
    case OfflineNoticeResult::Refused:
        return "Server can not send the message to this user, please try again!";
    case OfflineNoticeResult::Sent:
        return "Server send a notify message to this user successfully, please wait!";
    case OfflineNoticeResult::Unreadable:
        break;
    }
    return "Fail to connect server!";
}

} // namespace zavrel::call
