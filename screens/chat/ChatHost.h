// What the chat screen needs from the rest of the application: the party's stored messages, contacts
// and rooms, sending, typing notices, receipts and the stored drafts. The window hands in the real
// one; tests a recording fake.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "screens/chat/ChatMessageList.h"

namespace zavrel::screens::chat {

struct ChatContact {
    std::string displayName;
    std::string mainNumber;
};

class ChatHost {
public:
    virtual ~ChatHost() = default;
    virtual std::vector<ChatMessage> chatEvents() = 0;
    virtual double now() = 0;
    virtual std::optional<ChatContact> contactFor(const std::string& party) = 0;
    virtual std::string ownDisplayName() = 0;
    virtual std::string ownId() = 0;
    virtual std::string roomSubject(const std::string& room) = 0;
    virtual int roomParticipants(const std::string& room) = 0;
    // Day, time and full-date texts of a start time.
    virtual std::string dayText(double start) = 0;
    virtual std::string timeText(double start) = 0;
    virtual std::string fullDateText(double start) = 0;
    // Sends a text (SIP MESSAGE one to one, the room otherwise) and stores it in the history.
    virtual void sendText(const std::string& party, const std::string& text, double schedule) = 0;
    // "composing" or "paused".
    virtual void sendChatState(const std::string& party, const std::string& state, bool room) = 0;
    // A message drawn for the first time: stored as seen; a one-to-one one answers "displayed".
    virtual void markSeen(const ChatMessage& message, bool sendReceipt) = 0;
    // The user's stored texts (drafts, schedule state).
    virtual std::string storedText(const std::string& key) = 0;
    virtual void storeText(const std::string& key, const std::string& value) = 0;
};

} // namespace zavrel::screens::chat
