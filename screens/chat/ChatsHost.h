// What the chats list needs from the rest of the application: the stored chats, contacts, drafts,
// the buddy-list picker and the chat screen. The window hands in the real one; tests a recording fake.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "screens/chat/ChatRow.h"

namespace zavrel::screens::chat {

class ChatsHost {
public:
    virtual ~ChatsHost() = default;
    // The chat events loaded by the history service.
    virtual std::vector<ChatEvent> chatEvents() = 0;
    // The newest matching message of each party (case-insensitive, content or contact name).
    virtual std::vector<MessageHistoryEntry> searchMessages(const std::string& text) = 0;
    virtual bool chatAutoErase() = 0;
    virtual double now() = 0;
    virtual std::optional<RowContact> contactFor(const std::string& party) = 0;
    virtual std::string roomSubject(const std::string& party) = 0;
    virtual std::string draftFor(const std::string& party) = 0;
    virtual std::string rowTime(double start) = 0;
    // Opens the conversation; searchString marks the message to show.
    virtual void openChat(const std::string& party, const std::string& searchString) = 0;
    // Deletes the party's chat messages (not its whiteboard invitations).
    virtual void deleteConversation(const std::string& party) = 0;
    virtual bool pushToTalkRunningIn(const std::string& party) = 0;
    // The room's push-to-talk flag, as the chat service keeps it (false one to one).
    virtual bool roomPTTFlag(const std::string& /*party*/) { return false; }
    // The group-chat service is signed in but not connected: it is connecting, or tries again soon.
    virtual bool groupChatConnecting() { return false; }
    // Presents the buddy list to pick one contact; the pick comes back through contactPicked.
    virtual void presentBuddyPicker() = 0;
    virtual void setTabBadge(const std::string& text) = 0;
    // Forward mode: sends the held message to the party; true once the forward was made.
    virtual bool forwardTo(const std::string& party) = 0;
    // Forward mode: the held message is dropped (forwarded or cancelled).
    virtual void releaseForward() = 0;
};

} // namespace zavrel::screens::chat
