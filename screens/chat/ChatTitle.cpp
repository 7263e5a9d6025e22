/*
 * Formats chat titles from values the caller has already looked up; a contact with an empty name
 * is passed over even when its main number is known.
 */
#include "screens/chat/ChatTitle.h"

namespace zavrel::screens::chat {

std::string oneToOneChatTitle(const std::string& party, const std::string& contactName,
                              const std::string& mainNumber) {
    if (!contactName.empty()) return contactName + " (" + mainNumber + ")";
    return party.empty() ? "Unknown" : party;
}

std::string roomChatTitle(const std::string& subject, int participants) {
    return (subject.empty() ? std::string("Group chat") : subject) + " (" + std::to_string(participants) +
           ")";
}

} // namespace zavrel::screens::chat
