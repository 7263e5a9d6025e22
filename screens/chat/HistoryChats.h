// The chat screens' view of the history service: the events as the chats list and the chat screen
// read them, and the changes they make (seen, deleted conversations).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "screens/chat/ChatMessageList.h"
#include "screens/chat/ChatRow.h"

namespace zavrel::engine {
class NgnHistoryEvent;
class NgnHistoryService;
} // namespace zavrel::engine

namespace zavrel::screens::chat {

ChatEvent chatEventOf(engine::NgnHistoryEvent& event);
ChatMessage chatMessageOf(engine::NgnHistoryEvent& event);

// Every loaded chat event (chat messages and whiteboard invitations) for the chats list.
std::vector<ChatEvent> chatListEvents(engine::NgnHistoryService& history);
// The party's chat events for its chat screen.
std::vector<ChatMessage> partyChatMessages(engine::NgnHistoryService& history, const std::string& party);
// Stores the message as seen (with its "displayed" receipt owed, or given); false when it is not loaded.
bool storeSeen(engine::NgnHistoryService& history, int64_t id, bool receiptOwed = false);
// Deletes the party's chat messages; its whiteboard invitations stay.
bool deleteConversation(engine::NgnHistoryService& history, const std::string& party);

} // namespace zavrel::screens::chat
