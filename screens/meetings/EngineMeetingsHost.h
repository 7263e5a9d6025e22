// The meeting screens' host over the running engine: the web API client and the call entry.
#pragma once

#include <functional>

#include "screens/meetings/MeetingsHost.h"

namespace zavrel::meetings {

class EngineMeetingsHost : public MeetingsHost {
public:
    // badge: sets the meeting tab's badge (the shell's tab bar); may be empty.
    explicit EngineMeetingsHost(std::function<void(const std::string&)> badge = {});

    WebResult getMeetings() override;
    WebResult getMCUID(const std::string& meetingId) override;
    WebResult getMeetingInfo(const std::string& meetingId) override;
    WebResult createMeeting(const CreateRequest& request) override;
    WebResult cancelMeeting(const std::string& meetingId) override;
    WebResult inviteParticipants(const std::vector<std::string>& ids, const std::string& meetingId,
                                 int role) override;
    std::string ownId() override;
    std::string ownName() override;
    std::string profile() override;
    std::string localAvatarFile(const std::string& number) override;
    std::string displayNameOf(const std::string& number) override;
    void meetingTone(bool play) override;
    bool callMeeting(const std::string& party) override;
    void setMeetingBadge(const std::string& badge) override;

private:
    std::function<void(const std::string&)> badge_;
};

} // namespace zavrel::meetings
