// The chat screen's calls over the engine: the audio call to the peer's SIP URI, the video call to
// the plain party; the contact screens and the way back to a call through hooks.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/HookList.h"
#include "screens/chat/CallActionsHost.h"

namespace zavrel::screens {

class ChatCallActions : public chat::CallActionsHost {
public:
    struct Hooks {
        std::function<void(const std::string&party)> showContactDetails, showAddUser, showUserInfo;
        std::function<void()> returnToCall;
        // The callbacks the wiring gives, as (name, set?).
        ui::HookList hooks() const {
            return {ui::hook("showContactDetails", showContactDetails), ui::hook("showAddUser", showAddUser),
                    ui::hook("showUserInfo", showUserInfo), ui::hook("returnToCall", returnToCall)};
        }
    };
    explicit ChatCallActions(Hooks hooks) : hooks_(std::move(hooks)) {}

    std::string remotePartyUri(const std::string& party) override;
    void makeAudioCall(const std::string& remotePartyUri) override;
    void makeVideoCall(const std::string& party) override;
    void showContactDetails(const std::string& party) override;
    void showAddUser(const std::string& party) override;
    void showUserInfo(const std::string& id) override;
    void returnToCall() override;

private:
    Hooks hooks_;
};

} // namespace zavrel::screens
