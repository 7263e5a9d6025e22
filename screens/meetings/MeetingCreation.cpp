/*
 * Carries a meeting from the creation screen's choices to the service request and turns the reply
 * code into messages. prepareSubmission must run before createRequestOf, which only copies the
 * start, topic and participant list that the former fills into the record. Separately,
 * countMeeting adds the participants to two stored dictionaries, one for single ids and one for
 * pairs, which the contact ranking takes as its input. Dates and times are formatted in the local
 * zone through one helper.
 */
#include "screens/meetings/MeetingCreation.h"

#include <algorithm>
#include <cstdio>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StringsTable.h"

namespace zavrel::meetings {

namespace {

// A missing key reads as empty text, so callers cannot tell it from an empty value.
std::string field(const Participant& p, const char* key) {
    const auto it = p.find(key);
    return it == p.end() ? std::string() : valueText(it->second);
}

std::tm localAt(std::time_t instant) {
    std::tm local{};
    localtime_r(&instant, &local);
    return local;
}

std::string formatted(std::time_t instant, const char* pattern) {
    const std::tm local = localAt(instant);
    char text[64];
    std::strftime(text, sizeof text, pattern, &local);
    return text;
}

// The count of a key plus one; a value that is no number counts from 0.
void addOne(foundation::Dictionary& counts, const std::string& key) {
    const auto it = counts.find(key);
    int64_t n = it == counts.end() ? 0 : integerOfText(valueText(it->second));
    // The clamp leaves room for the addition below: "7" becomes "8", "-5" becomes "1", and a count
    // at the 64-bit limit stays there instead of overflowing.
    n = std::max<int64_t>(0, std::min<int64_t>(n, INT64_MAX - 1));
    counts[key] = std::to_string(n + 1);
}

bool writeCountFile(const std::string& path, const foundation::Dictionary& counts) {
    std::string error;
    if (foundation::writePropertyListFile(path, counts, foundation::PlistFormat::Xml, &error)) return true;
    tsk_system_warn("could not write to file %s: %s\n", path.c_str(), error.c_str());
    return false;
}

} // namespace

std::string durationLabelText(const std::string& seconds) {
    const std::string hours = foundation::localizedString("hours");
    if (seconds.empty()) return "4 " + hours;
    // durationText would show 3600 as "60 minutes", so the one-hour choice is caught first. The
    // comparison is on the exact text.
    if (seconds == "3600") return "1 " + hours;
    if (seconds == kUnlimitedDuration) return foundation::localizedString("Unlimited");
    return durationText(seconds);
}

PickedDuration pickedDuration(int hours, int minutes) {
    // Out-of-range input is pulled to the nearest limit, so the longest pick is 23:59, or 86340
    // seconds; 1 and 30 give "5400".
    hours = std::clamp(hours, 0, 23);
    minutes = std::clamp(minutes, 0, 59);
    PickedDuration d;
    d.seconds = std::to_string(hours * 3600 + minutes * 60);
    d.label = std::to_string(hours) + " " + foundation::localizedString("hours") + " " +
              std::to_string(minutes) + " " + foundation::localizedString("minutes");
    return d;
}

PickedStart pickedStart(std::time_t instant) {
    PickedStart s;
    s.timeInterval = std::to_string(static_cast<long long>(instant));
    s.startDate = formatted(instant, "%Y-%m-%d");
    s.startTime = formatted(instant, "%H:%M:%S");
    s.timeShow = formatted(instant, "%Y-%m-%d %H:%M");
    return s;
}

int zoneOffsetAt(std::time_t instant) {
    // The offset includes daylight saving if it applies at that instant, and is positive east of
    // Greenwich.
    return int(localAt(instant).tm_gmtoff);
}

std::string submissionListText(const std::vector<Participant>& participants) {
    std::string text;
    for (const Participant& p : participants) {
        std::string id = field(p, "id");
        std::erase_if(id, [](char c) { return c == '-' || c == ' ' || c == '(' || c == ')'; });
        // Checked after the cleaning; ids "12-3" and "45" give "123,0,45,0".
        if (id.find(',') != std::string::npos) continue;
        if (!text.empty()) text += ",";
        text += id + "," + kRoleNormal;
    }
    return text;
}

void prepareSubmission(MCUdata& record, std::time_t now, const std::string& ownName) {
    // An absent flag counts as "1", the same default createRequestOf uses; the two must agree, or
    // the request could say start now with no start filled in. A later start keeps the date and
    // time already in the record.
    if (record.isStartNow.value_or("1") == "1") {
        record.strStartDate = formatted(now, "%Y-%m-%d");
        record.strStartTime = formatted(now, "%H:%M:%S");
        record.timeInterval = std::to_string(static_cast<long long>(now));
    }
    if (record.strTopic.value_or("").empty()) {
        std::string topic = foundation::localizedString("%@'s meeting");
        const size_t at = topic.find("%@");
        // A translation without the placeholder is used as it stands, without the name.
        if (at != std::string::npos) topic.replace(at, 2, ownName);
        record.strTopic = topic;
    }
    // The list text is rebuilt on every call, so changes to the participants reach the request
    // only through here.
    record.str_xtarnid_list = submissionListText(record.selectedListID);
}

CreateRequest createRequestOf(const MCUdata& record, const std::string& ownId, std::time_t now) {
    CreateRequest r;
    r.topic = record.strTopic.value_or("");
    r.description = record.strDescription.value_or("");
    r.chairman = ownId;
    r.password = record.strPassword.value_or("");
    // An absent duration means 14400 seconds, four hours. Clamping before the cast keeps the value
    // within int, and a negative one becomes 0.
    r.duration =
        int(std::clamp<int64_t>(integerOfText(record.secondDuration.value_or("14400")), 0, INT32_MAX));
    r.timezone = zoneOffsetAt(now);
    r.startNow = record.isStartNow.value_or("1") == "1";
    r.startTime = record.strStartDate.value_or("") + " " + record.strStartTime.value_or("");
    r.sendSMS = record.isSendSMS.value_or("1") == "1";
    r.participants = record.str_xtarnid_list.value_or("");
    return r;
}

CreateOutcome createOutcome(int resultCode) {
    CreateOutcome o;
    switch (resultCode) {
    case 0:
        o.created = true;
        o.indicator = "Meeting Created!";
        // Success returns here so that the failure indicator set after the switch applies to every
        // other code.
        return o;
    case 200:
        o.alert = "The current account does not exist!";
        break;
    case 3:
        o.alert = "Fail to connect server!";
        break;
    case 6050:
        o.alert = "You have conference now. Please join this meeting or try again after cancel this meeting.";
        o.selectMeetingTab = true;
        break;
    default:
        o.alert = "Failed to create meeting, please try again!";
        break;
    }
    o.indicator = "Failed to create meeting!";
    return o;
}

CountFiles CountFiles::of(const std::string& folder, const std::string& profile) {
    return {folder + "/" + profile + "_countNode3Dmeeting.tmp",
            folder + "/" + profile + "_count2Node3Dmeeting.tmp"};
}

void countParticipants(const std::vector<Participant>& participants, foundation::Dictionary& nodes,
                       foundation::Dictionary& pairs) {
    std::vector<std::string> ids;
    ids.reserve(participants.size());
    for (const Participant& p : participants)
        ids.push_back(field(p, "id"));
    for (size_t i = 0; i < ids.size(); ++i) {
        // Each participant is paired with those before it, so every pair is counted once: a, b, c
        // adds "ba", "ca" and "cb". An id listed twice also counts a pair with itself.
        for (size_t j = 0; j < i; ++j)
            addOne(pairs, ids[i] + ids[j]);
        addOne(nodes, ids[i]);
    }
}

foundation::Dictionary readCountFile(const std::string& path) {
    foundation::Value value;
    if (!foundation::readPropertyListFile(path, value)) return {};
    const foundation::Dictionary* d = value.dictionary();
    return d ? *d : foundation::Dictionary();
}

bool countMeeting(const CountFiles& files, const std::vector<Participant>& participants) {
    foundation::Dictionary nodes = readCountFile(files.nodePath);
    foundation::Dictionary pairs = readCountFile(files.pairPath);
    countParticipants(participants, nodes, pairs);
    // Both writes run before the results are combined; joining the calls directly with && would
    // skip the node file when the pair file fails.
    const bool pairsWritten = writeCountFile(files.pairPath, pairs);
    const bool nodesWritten = writeCountFile(files.nodePath, nodes);
    return pairsWritten && nodesWritten;
}

} // namespace zavrel::meetings
