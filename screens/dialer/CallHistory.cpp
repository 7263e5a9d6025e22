#include "screens/dialer/CallHistory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace zavrel::dialer {

std::vector<CallRecord> filterCalls(std::vector<CallRecord> events, int statusMask) {
    // The later start first; equal starts keep their order.
    std::stable_sort(events.begin(), events.end(),
                     [](const CallRecord& a, const CallRecord& b) { return a.start > b.start; });
    std::vector<CallRecord> kept;
    kept.reserve(events.size());
    for (auto& e : events) {
        if (!(e.mediaType & kCallMediaMask)) continue;
        if (!(e.status & statusMask)) continue;
        if (!e.remoteParty || e.remoteParty->find("group") != std::string::npos) continue;
        kept.push_back(std::move(e));
    }
    return kept;
}

std::vector<CallHistory> groupCalls(const std::vector<CallRecord>& calls, bool byStatus) {
    std::vector<CallHistory> groups;
    for (const auto& call : calls) {
        const std::string& party = *call.remoteParty;
        auto found = std::find_if(groups.begin(), groups.end(), [&](const CallHistory& g) {
            return g.remoteNumber == party && (!byStatus || g.status == call.status);
        });
        if (found != groups.end()) {
            ++found->historyNumber;
            found->historyDetails.push_back(call);
            continue;
        }
        CallHistory g;
        g.remoteName = g.remoteNumber = party;
        g.status = call.status;
        g.historyNumber = 1;
        g.historyDetails.push_back(call);
        groups.push_back(std::move(g));
    }
    return groups;
}

std::optional<size_t> findGroup(const std::vector<CallHistory>& groups, const std::string& name) {
    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i].remoteName == name) return i;
    return std::nullopt;
}

std::optional<std::string> setDisplayName(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    if (name->find(',') == std::string::npos) return name;
    std::string out;
    size_t begin = 0;
    bool first = true;
    while (true) {
        const size_t end = name->find(';', begin);
        const std::string piece =
            name->substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        const size_t comma = piece.find(',');
        if (!first) out += ",";
        first = false;
        out += comma == std::string::npos ? piece : piece.substr(comma + 1);
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    return out;
}

std::string durationText(double start, double end) {
    double d = std::trunc(end - start);
    // Clamped so that a corrupt row cannot overflow the conversion.
    d = std::clamp(d, -1e9, 1e9);
    const long long seconds = static_cast<long long>(d);
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

std::string groupDateText(double start, double now, const RecentDateFormats& formats) {
    const std::string day = formats.shortDate(start);
    if (day == formats.shortDate(now)) return formats.shortTime(start);
    if (day == formats.shortDate(now - 86400)) return formats.yesterday;
    return day;
}

std::string detailDateText(double start, const RecentDateFormats& formats) {
    return formats.shortDate(start) + "  " + formats.shortTime(start) + " ";
}

namespace {

std::string shownName(const std::string& party, const ContactNameLookup& lookup) {
    std::optional<std::string> name = lookup ? lookup(party) : std::nullopt;
    if (!name || name->empty()) name = party;
    return setDisplayName(name).value_or("");
}

void statusLook(int status, RecentRowText& row) {
    switch (status) {
    case 1:
        row.icon = "call_outgoing";
        break;
    case 2:
        row.icon = "call_incoming";
        break;
    case 4:
        row.icon = "missed_call";
        row.red = true;
        break;
    case 8:
        row.icon = "call_outgoing";
        row.red = true;
        break;
    default:
        break;
    }
}

} // namespace

RecentRowText groupRow(const CallHistory& group, const ContactNameLookup& lookup, double now,
                       const RecentDateFormats& formats) {
    RecentRowText row;
    std::optional<std::string> name = lookup ? lookup(group.remoteNumber) : std::nullopt;
    if (!name || name->empty()) name = group.remoteName;
    row.name = setDisplayName(name).value_or("") + " (" + std::to_string(group.historyNumber) + ")";
    if (group.historyDetails.empty()) return row;
    const CallRecord& newest = group.historyDetails.front();
    statusLook(newest.status, row);
    row.duration = durationText(newest.start, newest.end);
    row.date = groupDateText(newest.start, now, formats);
    return row;
}

RecentRowText detailRow(const CallRecord& call, const ContactNameLookup& lookup,
                        const RecentDateFormats& formats) {
    RecentRowText row;
    row.name = shownName(call.remoteParty.value_or(""), lookup);
    statusLook(call.status, row);
    row.duration = durationText(call.start, call.end);
    row.date = detailDateText(call.start, formats);
    return row;
}

} // namespace zavrel::dialer
