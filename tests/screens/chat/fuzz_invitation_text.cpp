// Reads arbitrary bytes as an invitation text and as a room's participant list: parts come from the
// text, fewer than four give nothing, and a room title is never empty.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "screens/chat/ChatEventRouting.h"
#include "screens/chat/InvitationText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t commas = 0;
    for (char c : text)
        commas += c == ',';
    const auto invitation = zavrel::screens::parseInvitationText(text);
    if (invitation.has_value() != (commas >= 3)) std::abort();
    if (invitation && text.find(invitation->server) != 0) std::abort();
    const std::string title = zavrel::screens::roomTitle("", text, "1001", "Alice", "1001",
                                                         [](const std::string&) { return std::string(); });
    if (title.empty()) std::abort();
    zavrel::screens::sendTimeFromExtra(text, 1700000000);
    return 0;
}
