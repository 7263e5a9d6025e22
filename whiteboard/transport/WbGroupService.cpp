/*
 * Builds the HTTP texts for the whiteboard group service and turns its replies into plain values.
 * A request goes from wbRequestGroup through wbGroupRequestBody and wbSendRequest, and the answer
 * comes back through wbParseGroupReply, which reports failure as an outcome and a reason for the
 * log. The status link, status list and invitation functions are separate, pure text work. Nothing
 * here keeps state between calls.
 */
#include "whiteboard/transport/WbGroupService.h"

#include <nlohmann/json.hpp>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/URLRequest.h"
#include "platform/foundation/Xml.h"
#include "whiteboard/command/WbCommand.h"

namespace zavrel::whiteboard {

namespace {

// Skips n characters (not bytes) of UTF-8 text.
size_t skipCharacters(const std::string& s, size_t n) {
    // A character is one lead byte plus the continuation bytes (10xxxxxx) after it: with n = 1,
    // the bytes C3 A9 7B give 2. The result never passes s.size(), so it is a valid substr
    // position even for a short text.
    size_t i = 0;
    while (n > 0 && i < s.size()) {
        ++i;
        while (i < s.size() && (uint8_t(s[i]) & 0xC0) == 0x80)
            ++i;
        --n;
    }
    return i;
}

} // namespace

std::string wbGroupRequestBody(const std::string& token, const std::string& username,
                               const std::string& password) {
    using foundation::urlEncode;
    return "cross=" + urlEncode(token) + "&username=" + urlEncode(username) +
           "&password=" + urlEncode(password);
}

std::string wbGroupStatusLink(const std::string& webBase, const std::string& group) {
    return webBase + "/Simple_Whiteboard/service/groupstatus.php?g=" + foundation::urlEncode(group);
}

std::vector<WbParticipant> wbParseGroupStatus(const std::string& body) {
    std::vector<WbParticipant> out;
    // Starting at the first line break drops the first line; a body without a break gives an empty
    // list. "x\nAnn>1>3\r\n" gives one participant: name Ann, level 1, status 3.
    size_t start = body.find('\n');
    while (start != std::string::npos) {
        const size_t end = body.find('\n', start + 1);
        std::string line =
            body.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Moved on before the field check, so that skipping a short line still advances the loop.
        start = end;
        const auto fields = splitFields(line);
        if (fields.size() < 3) continue;
        out.push_back({{"name", std::string(fields[0])},
                       {"level", std::string(fields[1])},
                       {"status", std::string(fields[2])}});
    }
    return out;
}

WbGroupResult wbParseGroupReply(bool gotReply, const std::string& body) {
    WbGroupResult r;
    // Needs gotReply, so that a failed request counts as NoHost and not as TooShort. Past this
    // check the body has at least 11 bytes.
    if (gotReply && body.size() <= 10) {
        r.outcome = WbGroupResult::Outcome::TooShort;
        r.reason = "reply of " + std::to_string(body.size()) + " bytes";
        return r;
    }
    if (!gotReply) {
        r.reason = "no reply";
        return r;
    }
    // With exceptions off, malformed JSON gives a discarded value, which fails the object check
    // like any array or number.
    auto j = nlohmann::json::parse(body.substr(skipCharacters(body, 11)), nullptr, false);
    if (!j.is_object()) {
        r.reason = "the reply holds no JSON object";
        return r;
    }
    auto text = [&](const char* key, std::string& out) {
        auto it = j.find(key);
        if (it == j.end() || it->is_null()) return false;
        // A value that is not a string is kept as its JSON text: 42 becomes "42". A missing or
        // null key leaves the field untouched.
        out = it->is_string() ? it->get<std::string>() : it->dump();
        return true;
    };
    r.hasGroup = text("group", r.group);
    r.hasGroupPassword = text("groupPassword", r.groupPassword);
    if (auto it = j.find("Port"); it != j.end()) {
        if (it->is_number()) r.port = wholeNumber(it->get<double>());
        // The port may come as a number or a string; without either it stays 0.
        if (it->is_string()) r.port = std::atoi(it->get<std::string>().c_str());
    }
    text("ExHost", r.exHost);
    if (!text("Host", r.host)) {
        r.reason = "the reply names no host";
        return r;
    }
    // Set last: each earlier return keeps a failing outcome, though group and port may already be
    // filled in.
    r.outcome = WbGroupResult::Outcome::Ok;
    return r;
}

WbGroupResult wbRequestGroup(const std::string& swsServer, const std::string& token,
                             const std::string& username, const std::string& password,
                             const std::shared_ptr<WbRequestCancel>& cancel) {
    foundation::URLRequest request;
    request.url = "http://" + swsServer + "/Simple_Whiteboard/service/requestConferenceGroup.php";
    request.method = "POST";
    request.body = wbGroupRequestBody(token, username, password);
    request.headers = {{"Content-Length", std::to_string(request.body.size())},
                       {"Content-Type", "application/x-www-form-urlencoded"}};
    request.timeoutSeconds = 30;
    auto response = wbSendRequest(request, cancel);
    // An empty body counts as no reply, so a successful but empty answer ends as NoHost, not
    // TooShort.
    const bool got = response.ok() && !response.body.empty();
    if (!response.ok())
        TSK_DEBUG_WARN("whiteboard group request to %s failed: %s", request.url.c_str(),
                       response.errorMessage.c_str());
    return wbParseGroupReply(got, response.body);
}

std::string wbInvitationText(const std::string& host, int port, const std::string& group,
                             const std::string& groupPassword, const std::string& exHost) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n <conference value=\"" +
           foundation::xmlEscape(host) + "," + std::to_string(port) + "," + foundation::xmlEscape(group) +
           "," + foundation::xmlEscape(groupPassword) + "," + foundation::xmlEscape(exHost) + "\"/>";
}

} // namespace zavrel::whiteboard
