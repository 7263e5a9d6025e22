// The invitation bubbles' replies over the engine: "Agree" adds the requester to the default private
// group with the add-contact routine (off the main thread) and answers "agree_contact"; "Rejoin"
// starts the push-to-talk call; "Join" opens the whiteboard a call opens (the sharing screen's
// factory), joined to the invitation's group as a partner and marked as coming from a message.
#pragma once

#include <functional>
#include <memory>

#include "screens/chat/BubbleActionsHost.h"
#include "screens/contacts/AddContactRoutine.h"

namespace zavrel::screens {

class ChatBubbleActions : public chat::BubbleActionsHost {
public:
    // Makes the services for one accept (the engine's, sending "agree_contact", unless a test gives
    // its own); isFriend answers the private-friend question.
    using ServicesMaker = std::function<std::shared_ptr<contacts::AddContactServices>()>;
    ChatBubbleActions(ServicesMaker services, std::function<bool(const std::string& user)> isFriend,
                      std::function<void(const std::string& room)> rejoin);
    // The engine's.
    static std::unique_ptr<ChatBubbleActions> engineActions();

    // The requester's user id: the user part of the party made a SIP address.
    static std::string requesterId(const std::string& party);

    bool isMyPrivateFriend(const std::string& party) override;
    void agreeRequestFriend(const std::string& party, std::function<void()> done) override;
    void rejoinPTTRoom(const std::string& room) override;
    // Presented over the chat: the landscape whiteboard takes the whole window, inside a call too.
    void enterGroup(const chat::WhiteboardInvitation& invitation, ui::ViewController& chat) override;

private:
    ServicesMaker services_;
    std::function<bool(const std::string&)> isFriend_;
    std::function<void(const std::string&)> rejoin_;
};

} // namespace zavrel::screens
