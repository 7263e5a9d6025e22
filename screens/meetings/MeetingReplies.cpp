/*
 * Turns the service's reply dictionaries into plain structs and texts for the screens and the
 * database. The functions hold no shared state and work only on their arguments, so the reload can
 * call them on its worker thread. A list reply goes through meetingsOfReply and then sectionsOf; a
 * single meeting goes through meetingDetailsOfReply, whose participants participantListText later
 * flattens for the stored row. Where a result code is passed to a parser, anything but 0 yields no
 * value at all.
 */
#include "screens/meetings/MeetingReplies.h"

#include <cmath>
#include <cstdio>

namespace zavrel::meetings {

namespace {

// A missing key and an empty value both come back as empty text.
std::string field(const foundation::Dictionary& d, const char* key) {
    const auto it = d.find(key);
    return it == d.end() ? std::string() : valueText(it->second);
}

} // namespace

std::vector<MeetingInfo> meetingsOfReply(const foundation::Dictionary& reply) {
    std::vector<MeetingInfo> out;
    const auto it = reply.find("meetings");
    if (it == reply.end() || !it->second.array()) return out;
    for (const foundation::Value& entry : *it->second.array()) {
        const foundation::Dictionary* d = entry.dictionary();
        // runningMeetingOfReply walks the same array and advances its index only for dictionary
        // entries. Both must skip by the same rule, or its participants would be paired with the
        // wrong meeting.
        if (!d) continue;
        MeetingInfo m;
        m.topic = field(*d, "topic");
        m.mcu_id = field(*d, "mcu_id");
        m.meeting_id = field(*d, "meeting_id");
        m.meeting_status = field(*d, "meeting_status");
        m.start_time = field(*d, "start_time");
        m.password = field(*d, "password");
        m.duration = field(*d, "duration");
        out.push_back(std::move(m));
    }
    return out;
}

MeetingSections sectionsOf(const std::vector<MeetingInfo>& meetings) {
    MeetingSections s;
    for (const MeetingInfo& m : meetings) {
        if (m.meeting_status == kStatusOngoing)
            s.ongoing.push_back(m);
        else if (m.meeting_status == kStatusUpcoming)
            s.upcoming.push_back(m);
    }
    return s;
}

std::optional<std::string> mcuIdOfReply(int resultCode, const foundation::Dictionary& reply) {
    if (resultCode != 0) return std::nullopt;
    const auto it = reply.find("mcu_id");
    if (it == reply.end()) return std::nullopt;
    const foundation::Value& v = it->second;
    std::string text;
    if (v.isString()) {
        text = *v.string();
    } else if (v.isInteger()) {
        if (v.toInt() < 0) return std::nullopt;
        text = std::to_string(v.toInt());
    } else if (v.isReal()) {
        // NaN fails the range test too, and the test comes before the cast because converting a
        // double that does not fit is undefined. 7001.0 gives "7001", while 7001.5 gives nothing.
        const double d = v.toDouble();
        // Only a whole number that fits is a number to call.
        if (!(d >= 0 && d < 9.0e18) || std::floor(d) != d) return std::nullopt;
        text = std::to_string(static_cast<long long>(d));
    }
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<MeetingDetails> meetingDetailsOfReply(int resultCode, const foundation::Dictionary& reply,
                                                    const std::string& meetingId, const std::string& ownId) {
    if (resultCode != 0) return std::nullopt;
    const auto it = reply.find("meeting");
    if (it == reply.end() || !it->second.dictionary()) return std::nullopt;
    const foundation::Dictionary& meeting = *it->second.dictionary();
    MeetingDetails details;
    details.meeting_id = meetingId;
    details.topic = field(meeting, "topic");
    details.duration = field(meeting, "duration");
    details.start_time = field(meeting, "start_time");
    const auto people = meeting.find("participants");
    bool ownRemoved = false;
    if (people != meeting.end() && people->second.array()) {
        for (const foundation::Value& entry : *people->second.array()) {
            const foundation::Dictionary* d = entry.dictionary();
            if (!d) continue;
            // A copy, so the reply keeps its own ids.
            Participant p = *d;
            // An id of 4711 becomes "04711", so ownId must carry the leading "0" to match. Only
            // the first match is dropped; a second entry with the same id stays in the list.
            const std::string id = "0" + field(*d, "id");
            if (!ownRemoved && id == ownId) {
                ownRemoved = true;
                continue;
            }
            p["id"] = id;
            // A role already present is kept; the default only fills a gap.
            if (!p.count("rollUser")) p["rollUser"] = std::string(kRoleNormal);
            details.participants.push_back(std::move(p));
        }
    }
    return details;
}

// Ids "0101" and "0102" give "0101,0,0102,0". The role is written as the normal one whatever the
// participant's own rollUser says.
std::string participantListText(const std::vector<Participant>& participants) {
    std::string text;
    for (const Participant& p : participants) {
        if (!text.empty()) text += ",";
        text += field(p, "id") + "," + kRoleNormal;
    }
    return text;
}

std::optional<std::string> createdMeetingId(int resultCode, const foundation::Dictionary& reply) {
    if (resultCode != 0) return std::nullopt;
    const std::string id = field(reply, "meeting_id");
    if (id.empty()) return std::nullopt;
    return id;
}

CancelOutcome cancelOutcome(int resultCode) {
    switch (resultCode) {
    case 0:
        return {true, "Cancel this conference successfully."};
    // An already closed meeting counts as success, so the controller reloads the list just as
    // after a real cancellation.
    case 6080:
        return {true, "This conference has been closed!"};
    case 6060:
        return {false,
                "You can not cancel this conference because you are not the chairman of this conference!"};
    default:
        return {false, "Error happened when you cancel this conference, please try later!"};
    }
}

} // namespace zavrel::meetings
