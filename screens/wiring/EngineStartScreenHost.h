// The start screen over the engine: the friend service's contacts with their presence, the own
// contact, the meetings database; meetings, chats and calls through the application's hooks.
#pragma once

#include <functional>

#include "platform/ui/HookList.h"
#include "screens/wiring/ImageConTactViewController.h"

namespace zavrel::screens {

class EngineStartScreenHost : public StartScreenHost {
public:
    std::function<void(const std::vector<std::pair<std::string, std::string>>&)> submitMeetingHook;
    std::function<void(const std::string&)> openChatHook;

    std::vector<StartContact> contacts() override;
    StartContact ownContact() override;
    std::string profile() override;
    std::vector<meetings::MeetingInfo> meetingHistory() override;
    void submitMeeting(const std::vector<std::pair<std::string, std::string>>& people) override;
    void openChat(const std::string& xtarnId) override;
    void call(const std::string& number, bool video) override;
    // The callbacks the wiring gives, as (name, set?).
    ui::HookList hooks() const {
        return {ui::hook("submitMeetingHook", submitMeetingHook), ui::hook("openChatHook", openChatHook)};
    }
};

} // namespace zavrel::screens
