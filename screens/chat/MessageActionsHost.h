// What a bubble's long-press actions need beyond the chat screen: the desktop clipboard, forwarding
// through the contact picker, deleting a stored message and saving its media.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "screens/chat/ChatMessageList.h"

namespace ui {
class ViewController;
}

namespace zavrel::screens::chat {

struct ForwardTarget {
    std::string xtarnId;
    std::string displayName;
};

class MessageActionsHost {
public:
    virtual ~MessageActionsHost() = default;
    virtual void copyText(const std::string& text) = 0;
    // The buddy list in multi-select with Done, over the window of the chat screen that asks (a call's
    // page during a call); chosen gets the people (never called on Back).
    virtual void pickForwardTargets(ui::ViewController& over,
                                    std::function<void(const std::vector<ForwardTarget>&)> chosen) = 0;
    // Forwards the message to one person; true once it went out.
    virtual bool forwardMessage(const ChatMessage& message, const std::string& xtarnId) = 0;
    // A new room with these people, opened, that gets the message once it is joined.
    virtual void forwardIntoNewRoom(const ChatMessage& message, const std::vector<ForwardTarget>& people) = 0;
    // Deletes the stored message (the history then notifies its removal).
    virtual void deleteMessage(const ChatMessage& message) = 0;
    // Saves the message's picture, clip or card (the card becomes a new .vcf in the contacts folder);
    // true when saved.
    virtual bool saveMedia(const ChatMessage& message) = 0;
    // The user default "chatgroupmessage".
    virtual bool chatGroupMessage() = 0;
};

} // namespace zavrel::screens::chat
