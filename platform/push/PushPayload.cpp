/*
 * Reads notification payloads into plain values and packs or unpacks the messages passed between
 * instances. Parsing runs with exceptions off and entries are checked for type before use, so bad
 * input ends in an empty value or an error text. encodeHandOver and decodeHandOver are the two
 * ends of one exchange and must agree on the keys "url" and "push".
 */
#include "platform/push/PushPayload.h"

#include <nlohmann/json.hpp>

namespace zavrel::push {

namespace {

// A wrong type reads like a missing key: {"callid": 7} gives "".
std::string stringAt(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Matching is exact and case-sensitive, and serves both "loc-key" and "type".
PushKind kindOf(const std::string& key) {
    if (key == "zavrel_kickout" || key == "kickout") return PushKind::KickOut;
    if (key == "zavrel_msg" || key == "message") return PushKind::Message;
    if (key == "zavrel_call" || key == "call") return PushKind::Call;
    if (key == "zavrel_mcc") return PushKind::Meeting;
    if (key == "zavrel_mcc_duration") return PushKind::MeetingDuration;
    return PushKind::None;
}

} // namespace

std::optional<PushPayload> readPushPayload(const std::string& json, std::string* error) {
    const nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
    if (doc.is_discarded()) {
        if (error) *error = "the payload is not JSON";
        return std::nullopt;
    }
    if (!doc.is_object()) {
        if (error) *error = "the payload is not an object";
        return std::nullopt;
    }
    PushPayload p;
    p.callId = stringAt(doc, "callid");
    auto aps = doc.find("aps");
    if (aps != doc.end() && aps->is_object()) {
        auto alert = aps->find("alert");
        if (alert != aps->end()) {
            if (alert->is_object())
                p.locKey = stringAt(*alert, "loc-key");
            else
                p.alertIsText = alert->is_string();
        }
    }
    // "type" counts only beside a "loc-key".
    if (!p.locKey.empty()) {
        p.type = stringAt(doc, "type");
        p.kind = kindOf(p.locKey);
        // The type decides only when the "loc-key" is unknown: "x" with type "zavrel_call" gives
        // Call, but "zavrel_msg" with that type stays Message.
        if (p.kind == PushKind::None) p.kind = kindOf(p.type);
    }
    return p;
}

bool stopsProcessing(PushKind kind) {
    return kind == PushKind::KickOut || kind == PushKind::MeetingDuration;
}

std::string encodeHandOver(const HandOver& message) {
    nlohmann::json doc;
    if (message.kind == HandOver::Kind::Url) {
        doc["url"] = message.text;
    } else {
        nlohmann::json payload = nlohmann::json::parse(message.text, nullptr, false);
        // Valid JSON is nested as a value; other text travels as a string, which decodeHandOver
        // refuses because it takes only an object.
        doc["push"] = payload.is_discarded() ? nlohmann::json(message.text) : payload;
    }
    // Compact output has no inner line break, so the final newline alone ends the message. Invalid
    // UTF-8 is replaced instead of throwing, and non-ASCII is escaped, so "é" takes six bytes of
    // the size limit.
    return doc.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<HandOver> decodeHandOver(const std::string& line, std::string* error) {
    if (line.size() > kMaxHandOverBytes) {
        if (error) *error = "the message is too long";
        return std::nullopt;
    }
    const nlohmann::json doc = nlohmann::json::parse(line, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        if (error) *error = "the message is not a JSON object";
        return std::nullopt;
    }
    // When both keys are present the URL wins.
    if (auto url = doc.find("url"); url != doc.end() && url->is_string())
        return HandOver{HandOver::Kind::Url, url->get<std::string>()};
    // The payload is written out anew, so spacing and key order may differ from the sender's:
    // {"b":1, "a":2} becomes {"a":2,"b":1}.
    if (auto push = doc.find("push"); push != doc.end() && push->is_object())
        return HandOver{HandOver::Kind::Push,
                        push->dump(-1, ' ', true, nlohmann::json::error_handler_t::replace)};
    if (error) *error = "the message has neither \"url\" nor \"push\"";
    return std::nullopt;
}

} // namespace zavrel::push
