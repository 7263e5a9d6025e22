// The dialer's host over the engine: its SIP, configuration, presence, sound and history services and
// the call entry of the call screens. Chats and contact screens open through hooks the application
// sets, since they live in other tabs.
#pragma once

#include <functional>

#include "platform/ui/HookList.h"
#include "screens/dialer/DialerHost.h"

namespace zavrel::dialer {

class EngineDialerHost : public DialerHost {
public:
    std::function<void(const std::string& party)> openChatHook;
    std::function<void(const std::string& party)> openContactHook;

    bool isRegistered() override;
    std::string identity() override;
    void signOut() override;
    bool makeAudioCall(const std::string& party) override;
    bool makeAudioVideoCall(const std::string& party) override;
    void openChat(const std::string& party) override;
    void setKeytoneToSpeaker() override;
    void playDtmf(int tone) override;
    std::vector<CallRecord> historyEvents() override;
    void deleteEvent(int64_t id) override;
    void deleteAllCalls() override;
    void markCallsSeen() override;
    std::optional<std::string> contactDisplayName(const std::string& party) override;
    void openContact(const std::string& party) override;
    // The callbacks the wiring gives, as (name, set?).
    ui::HookList hooks() const {
        return {ui::hook("openChatHook", openChatHook), ui::hook("openContactHook", openContactHook)};
    }
};

} // namespace zavrel::dialer
