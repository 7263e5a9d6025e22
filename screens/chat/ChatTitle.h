// The chat screen's title for its party.
#pragma once

#include <string>

namespace zavrel::screens::chat {

// One-to-one: "<name> (<main number>)" for a named contact, else the party, else "Unknown".
std::string oneToOneChatTitle(const std::string& party, const std::string& contactName,
                              const std::string& mainNumber);
// A room: "<subject> (<count>)", or "Group chat (<count>)" without a subject.
std::string roomChatTitle(const std::string& subject, int participants);

} // namespace zavrel::screens::chat
