// What the meeting screens reach outside themselves: the web API's meeting requests, the user's own
// id, the meeting call and the tab's badge. Handed in, so that the screens run against the engine or
// against a test's stand-in alike.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace zavrel::meetings {

// A judged reply: 0 success, 3 no reply, otherwise the service's error code; the reply's keys.
struct WebResult {
    int code = 3;
    foundation::Dictionary reply;
};

// The create request's values as the creation screen holds them.
struct CreateRequest {
    std::string topic, description, chairman, password; // the plain password: the request sends its MD5
    int duration = 0, timezone = 0;
    bool startNow = true;
    std::string startTime; // local "yyyy-MM-dd HH:mm:ss"
    bool sendSMS = true;
    std::string participants; // the participant list text
};

class MeetingsHost {
public:
    virtual ~MeetingsHost() = default;

    // Blocking web requests: never on the main thread.
    virtual WebResult getMeetings() = 0;                                // x=740
    virtual WebResult getMCUID(const std::string& meetingId) = 0;       // x=750
    virtual WebResult getMeetingInfo(const std::string& meetingId) = 0; // x=760
    virtual WebResult createMeeting(const CreateRequest& request) = 0;  // x=190 create
    virtual WebResult cancelMeeting(const std::string& meetingId) = 0;  // x=190 cancel
    virtual WebResult inviteParticipants(const std::vector<std::string>& ids, const std::string& meetingId,
                                         int role) = 0; // x=780

    // Main thread.
    virtual std::string ownId() = 0;
    // The user's own display name (names a meeting without topic) and the profile naming the count files.
    virtual std::string ownName() { return ""; }
    virtual std::string profile() { return "default"; }
    // The local avatar file of the contact with this number ("" for none).
    virtual std::string localAvatarFile(const std::string&) { return ""; }
    // The display name of the contact with this number ("" for none).
    virtual std::string displayNameOf(const std::string&) { return ""; }
    // The meeting notification tone on or off.
    virtual void meetingTone(bool) {}
    // Places the meeting call to "<MCU>#<meeting>#<own id>"; false when no call could start.
    virtual bool callMeeting(const std::string& party) = 0;
    // The meeting tab's badge ("M", or "" for none).
    virtual void setMeetingBadge(const std::string& badge) = 0;
};

} // namespace zavrel::meetings
