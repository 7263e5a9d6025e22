/*
 * Keeps the one shared meeting record and converts between the text values meetings are stored in
 * and the forms the screens show. Numbers held as text go through integerOfText, so odd input
 * yields a number and not an error, and the time and duration texts build on that.
 */
#include "screens/meetings/MeetingData.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/foundation/StringsTable.h"

namespace zavrel::meetings {

namespace {

// Returns a reference so that getInstance and resetInstance change the same pointer; the record is
// created on first request.
std::shared_ptr<MCUdata>& current() {
    static std::shared_ptr<MCUdata> record;
    return record;
}

} // namespace

std::shared_ptr<MCUdata> MCUdata::getInstance() {
    auto& record = current();
    if (!record) record = std::make_shared<MCUdata>();
    return record;
}

void MCUdata::resetInstance() {
    // Drops only the shared reference: a holder of the old pointer keeps the old record, while the
    // next getInstance makes a fresh one.
    current().reset();
}

foundation::Dictionary MeetingInfo::archive() const {
    return {{"meeting_id", meeting_id}, {"meeting_status", meeting_status},
            {"topic", topic},           {"start_time", start_time},
            {"duration", duration},     {"mcu_id", mcu_id},
            {"password", password}};
}

MeetingInfo MeetingInfo::unarchive(const foundation::Dictionary& plist) {
    auto field = [&](const char* key) {
        const auto it = plist.find(key);
        // A value stored as a number reads as empty here; it is not converted as valueText would
        // do.
        return it != plist.end() && it->second.isString() ? *it->second.string() : std::string();
    };
    MeetingInfo m;
    m.meeting_id = field("meeting_id");
    m.meeting_status = field("meeting_status");
    m.topic = field("topic");
    m.start_time = field("start_time");
    m.duration = field("duration");
    m.mcu_id = field("mcu_id");
    m.password = field("password");
    return m;
}

std::string valueText(const foundation::Value& value) {
    return value.toString();
}

int64_t integerOfText(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // No digits were read, as with "" or "abc"; "12abc" gives 12.
    if (end == text.c_str()) return 0;
    return v; // strtoll saturates at the 64-bit limits
}

std::string meetingTimeText(const std::string& secondsSince1970) {
    // The instant's own local time; no shift by the zone's offset at another date.
    const int64_t seconds = integerOfText(secondsSince1970);
    // time_t and the calendar both hold any year up to 9999 comfortably; beyond is no meeting.
    constexpr int64_t kLimit = 253402300799; // 9999-12-31 23:59:59 UTC
    const std::time_t t = std::time_t(seconds < -kLimit ? -kLimit : seconds > kLimit ? kLimit : seconds);
    std::tm local{};
    // An instant that cannot be converted shows as empty text.
    if (!localtime_r(&t, &local)) return "";
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d  %H:%M", &local);
    return text;
}

std::string durationText(const std::string& seconds) {
    const int64_t s = integerOfText(seconds);
    char text[160];
    const std::string minutes = foundation::localizedString("minutes");
    // The split is at 3660, not 3600, so 3600 to 3659 read "60 minutes" and "1 hours 0 minutes"
    // never appears.
    if (s < 3660) {
        std::snprintf(text, sizeof text, "%lld %s", static_cast<long long>(s / 60), minutes.c_str());
    } else {
        const std::string hours = foundation::localizedString("hours");
        // Leftover seconds are dropped: 9000 is 150 minutes, shown as 2 hours and 150 % 60 = 30
        // minutes.
        std::snprintf(text, sizeof text, "%lld %s %lld %s", static_cast<long long>(s / 3600), hours.c_str(),
                      static_cast<long long>((s / 60) % 60), minutes.c_str());
    }
    return text;
}

std::string meetingParty(const std::string& mcuId, const std::string& meetingId, const std::string& ownId) {
    // The parts are joined unchecked, so "800", "42" and "7" give "800#42#7" and an empty part
    // leaves its separator in place.
    return mcuId + "#" + meetingId + "#" + ownId;
}

} // namespace zavrel::meetings
