#include "screens/chat/ChatInvitation.h"

#include <vector>

namespace zavrel::screens::chat {

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

} // namespace

std::optional<std::string> pttInviteRoom(const std::string& text) {
    if (text.find("PTT-INVITE-") == std::string::npos) return std::nullopt;
    const std::vector<std::string> parts = split(text, '-');
    if (parts.size() < 3 || parts[2].empty()) return std::nullopt;
    return parts[2];
}

std::optional<WhiteboardInvitation> whiteboardInvitation(const std::string& text) {
    const std::vector<std::string> parts = split(text, ',');
    if (parts.size() < 4) return std::nullopt;
    // Digits only, read without overflow.
    const std::string& port = parts[1];
    if (port.empty() || port.size() > 5) return std::nullopt;
    int value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    return WhiteboardInvitation{parts[0], value, parts[2], parts[3]};
}

} // namespace zavrel::screens::chat
