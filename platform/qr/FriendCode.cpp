/*
 * Sorts scanned text into friend code, link or plain text and extracts the friend id. Lines are
 * views into the caller's text, but results are copied into strings and do not depend on it. The
 * kind comes from the first line and the id from any line, so a link followed by a "Friend>abc"
 * line is a Link with friendId set.
 */
#include "platform/qr/FriendCode.h"

#include <cctype>
#include <vector>

namespace zavrel::qr {
namespace {

// Gives at least one line, even for empty text, which is what makes front() valid in
// readScannedCode.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
        // Codes written on another system end their lines with "\r\n".
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

std::optional<std::string> friendIdOfLine(std::string_view line) {
    if (line.substr(0, 6) != "Friend") return std::nullopt;
    // The ">" need not follow "Friend" directly: "Friend code>abc>x" gives "abc".
    const size_t first = line.find('>');
    if (first == std::string_view::npos) return std::nullopt;
    std::string_view id = line.substr(first + 1);
    if (const size_t next = id.find('>'); next != std::string_view::npos) id = id.substr(0, next);
    if (id.empty()) return std::nullopt;
    return std::string(id);
}

// The prefix must be lower case, as only the text is folded. The cast matters because tolower is
// undefined for negative char values.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

} // namespace

std::optional<std::string> readFriendId(std::string_view text) {
    // Later ids overwrite earlier ones, while a "Friend" line without an id leaves the last one
    // standing.
    std::optional<std::string> found;
    for (const auto line : lines(text))
        if (auto id = friendIdOfLine(line)) found = std::move(id);
    return found;
}

ScannedCode readScannedCode(std::string_view text) {
    ScannedCode code;
    const auto all = lines(text);
    code.firstLine = std::string(all.front());
    code.friendId = readFriendId(text);
    if (all.front().substr(0, 6) == "Friend")
        code.kind = ScannedCode::Kind::Friend;
    else if (startsWithIgnoringCase(code.firstLine, "http://") ||
             startsWithIgnoringCase(code.firstLine, "https://"))
        code.kind = ScannedCode::Kind::Link;
    return code;
}

} // namespace zavrel::qr
