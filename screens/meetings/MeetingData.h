// The meeting every meeting screen works on: the record of the meeting being created, looked at or
// joined, one meeting of a list, and the codes and text forms the screens share.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace zavrel::meetings {

// One participant: "name", "id" (call address), "rollUser" (role code), plus whatever else the
// service sent for it.
using Participant = foundation::Dictionary;

// Role codes of the roles menu.
inline constexpr const char* kRoleNormal = "0";
inline constexpr const char* kRolePresenter = "6";
inline constexpr const char* kRoleAuditor = "10";

// Status codes as the service sends them ("2" ends a meeting), and the database's own values.
inline constexpr const char* kStatusUpcoming = "0";
inline constexpr const char* kStatusOngoing = "1";
inline constexpr const char* kStatusEnded = "2";
inline constexpr int kRowKept = 2;
inline constexpr int kRowRemoved = 3;

// "311040000" seconds: a meeting without end.
inline constexpr const char* kUnlimitedDuration = "311040000";

// The meeting being created, looked at or joined. Used on the main thread only: background work
// (the list's reload, downloads) builds its own values and hands them back.
class MCUdata {
public:
    static std::shared_ptr<MCUdata> getInstance();
    static void resetInstance();

    std::vector<std::string> selectedListName;
    std::vector<Participant> selectedListID;
    std::optional<std::string> str_xtarnid_list;
    std::optional<std::string> strDescription;
    std::optional<std::string> strPassword;
    std::optional<std::string> strStartDate;
    std::optional<std::string> strStartTime;
    std::optional<std::string> strTopic;
    std::optional<std::string> secondDuration;
    std::optional<std::string> isSendSMS;  // "1" or "0"
    std::optional<std::string> isStartNow; // "1" or "0"
    std::optional<std::string> meeting_id;
    bool isDismissRoot = false;
    bool isPresentSetting = false;
    bool isCallMCUNow = false;
    bool isShowRolls = false;
    std::optional<std::string> strTimeShow;
    std::optional<std::string> timeInterval; // seconds since 1970 (UTC) as decimal text
    bool isHistory = false;
    bool isOngoing = false;
    bool isUpcoming = false;
};

// One meeting of a list; every field is text. `start_time` is seconds since 1970 (UTC).
struct MeetingInfo {
    std::string meeting_id;
    std::string meeting_status;
    std::string topic;
    std::string start_time;
    std::string duration;
    std::string mcu_id;
    std::string password;

    bool operator==(const MeetingInfo&) const = default;

    // The archived form: a property list with one key per field, named as the field. Missing or
    // non-text keys read back as empty.
    foundation::Dictionary archive() const;
    static MeetingInfo unarchive(const foundation::Dictionary& plist);
};

// A value the service sends as a number or as text, as text ("1" for 1 and for "1").
std::string valueText(const foundation::Value& value);

// The time a meeting starts, as shown: the local date and time of the instant "yyyy-MM-dd  HH:mm"
// (two blanks). Text that is no number of seconds shows 1970-01-01 00:00 UTC.
std::string meetingTimeText(const std::string& secondsSince1970);

// "60 minutes", "1 hours 1 minutes": minutes below 3660 seconds, hours and minutes from there.
std::string durationText(const std::string& seconds);

// The party a meeting is called with: "<MCU number>#<meeting id>#<own service id>".
std::string meetingParty(const std::string& mcuId, const std::string& meetingId, const std::string& ownId);

// Decimal text of the leading integer of a text, 0 when there is none; clamped to 64 bits.
int64_t integerOfText(const std::string& text);

} // namespace zavrel::meetings
