// What the reply buttons of invitation bubbles do beyond the chat screen: accepting a friend request
// (the web request runs off the main thread), joining a push-to-talk room and opening a whiteboard.
#pragma once

#include <functional>
#include <string>

#include "screens/chat/ChatInvitation.h"

namespace ui {
class ViewController;
}

namespace zavrel::screens::chat {

class BubbleActionsHost {
public:
    virtual ~BubbleActionsHost() = default;
    // The requester is already one of the user's private friends.
    virtual bool isMyPrivateFriend(const std::string& party) = 0;
    // "Agree": adds the requester to the default group and answers "agree_contact" once the server
    // agreed; done runs on the main thread afterwards, whatever the outcome.
    virtual void agreeRequestFriend(const std::string& party, std::function<void()> done) = 0;
    // "Rejoin": the push-to-talk call into the room.
    virtual void rejoinPTTRoom(const std::string& room) = 0;
    // "Join" on a whiteboard invitation: the whiteboard joined to its group, shown over the chat.
    virtual void enterGroup(const WhiteboardInvitation& invitation, ui::ViewController& chat) = 0;
};

} // namespace zavrel::screens::chat
