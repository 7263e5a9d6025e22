// Remote notifications: the operator's payload (JSON, as the platform delivers it) read into a plain
// value before anything acts on it, and the messages a second start hands to the running instance.
#pragma once

#include <optional>
#include <string>

namespace zavrel::push {

// What a payload asks for.
enum class PushKind {
    None,            // no "loc-key" (or an unknown one): only the re-registration
    KickOut,         // "zavrel_kickout" / "kickout": nothing at all
    Message,         // "zavrel_msg" / "message": the chats tab
    Call,            // "zavrel_call" / "call": auto-answer the call id
    Meeting,         // "zavrel_mcc": the meeting notice
    MeetingDuration, // "zavrel_mcc_duration": nothing at all
};

struct PushPayload {
    PushKind kind = PushKind::None;
    std::string locKey;       // "aps" -> "alert" -> "loc-key", "" when absent
    std::string type;         // "type", read only beside "loc-key"
    std::string callId;       // "callid" of a call notice
    bool alertIsText = false; // "alert" was plain text (a payload without "loc-key")
};

// Reads a payload's JSON text. Malformed JSON or a payload that is not an object gives none (with the
// reason in `error` when given); missing or mistyped entries are read as absent.
std::optional<PushPayload> readPushPayload(const std::string& json, std::string* error = nullptr);

// Whether processing stops before the re-registration (kick-out and meeting-duration notices).
bool stopsProcessing(PushKind kind);

// A message over the local socket: a URL of the application's scheme or a payload.
struct HandOver {
    enum class Kind { Url, Push } kind = Kind::Url;
    std::string text; // the URL, or the payload's JSON text
};

// Longest message accepted over the socket.
constexpr size_t kMaxHandOverBytes = 64 * 1024;

// One line of JSON: {"url": "..."} or {"push": {...}}.
std::string encodeHandOver(const HandOver& message);
std::optional<HandOver> decodeHandOver(const std::string& line, std::string* error = nullptr);

} // namespace zavrel::push
