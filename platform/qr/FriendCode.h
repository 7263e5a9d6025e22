// What a scanned QR code says. A friend code holds a line "Friend>" followed by a service id (more
// ">"-separated fields may follow); every other code is a link or plain text shown as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zavrel::qr {

struct ScannedCode {
    enum class Kind { Friend, Link, Text };
    Kind kind = Kind::Text;
    // The id of the last "Friend…>id" line; none when the code has no such line with an id.
    std::optional<std::string> friendId;
    // The code's first line (without a trailing carriage return).
    std::string firstLine;
};

// The id of the last line that starts with "Friend" and holds ">": the text after the first ">" up to
// the next ">" or the end of the line. A "Friend" line without ">" or with nothing after it does not
// count; a code without any counting line is not a friend code.
std::optional<std::string> readFriendId(std::string_view text);

// Friend when the first line starts with "Friend" (its id, that of the last counting line, may be
// missing: nothing to look up); Link when the first line starts with "http://" or "https://" in any
// case; Text otherwise.
ScannedCode readScannedCode(std::string_view text);

} // namespace zavrel::qr
