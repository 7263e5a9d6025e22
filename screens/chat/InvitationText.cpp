/*
 * Splits an invitation at its commas into server, port, group, password and an optional host, and
 * refuses a text with too few parts.
 */
#include "screens/chat/InvitationText.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "kit/base/tsk_debug.h"

namespace zavrel::screens {

std::optional<InvitationText> parseInvitationText(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        // Empty parts are kept, so "a,,b," gives four: "a", "", "b" and "".
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (parts.size() < 4) {
        TSK_DEBUG_WARN("invitation ignored: %zu parts, 4 needed", parts.size());
        return std::nullopt;
    }
    InvitationText out;
    out.server = parts[0];
    const double port = std::strtod(parts[1].c_str(), nullptr);
    // The range test comes before the cast, as converting a double outside int's range is
    // undefined. "5060.7" gives 5060 and "abc" gives 0.
    out.port = std::isfinite(port) && std::fabs(port) < 1e9 ? static_cast<int>(std::trunc(port)) : 0;
    out.group = parts[2];
    out.password = parts[3];
    if (parts.size() >= 5) out.externalHost = parts[4];
    return out;
}

} // namespace zavrel::screens
