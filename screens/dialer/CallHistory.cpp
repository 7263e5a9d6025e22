/*
 * Turns raw call records into the text of a recent-calls list. filterCalls selects and sorts the
 * records, groupCalls gathers them by party, and groupRow or detailRow formats one group or one
 * call. groupCalls dereferences remoteParty unchecked, so records without a party must be gone by
 * then, as they are after filterCalls. It also keeps the input's order, so a group starts with its
 * newest call only if the input was sorted that way.
 */
#include "screens/dialer/CallHistory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <unordered_map>

namespace zavrel::dialer {

std::vector<CallRecord> filterCalls(std::vector<CallRecord> events, int statusMask) {
    std::vector<uint32_t> order;
    order.reserve(events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        const CallRecord& e = events[i];
        if (!(e.mediaType & kCallMediaMask)) continue;
        // Tested as bits, so a mask of 6 keeps statuses 2 and 4.
        if (!(e.status & statusMask)) continue;
        // The search is case-sensitive and matches "group" anywhere in the party.
        if (!e.remoteParty || e.remoteParty->find("group") != std::string::npos) continue;
        order.push_back(uint32_t(i));
    }
    // The later start first; equal starts keep their order. (Sorted as indexes: cheaper to move.)
    std::stable_sort(order.begin(), order.end(),
                     [&events](uint32_t a, uint32_t b) { return events[a].start > events[b].start; });
    std::vector<CallRecord> kept;
    kept.reserve(order.size());
    // Moving out of events is possible because it was taken by value and each index occurs once;
    // it must wait until the sort has finished reading the start times.
    for (uint32_t i : order)
        kept.push_back(std::move(events[i]));
    return kept;
}

namespace {

// A group's key: the party (a view into the calls being grouped) and, on the dialer's page, the status.
struct GroupKey {
    // Stays valid because calls is const and outlives the index that holds these keys.
    std::string_view party;
    int status;
    bool operator==(const GroupKey&) const = default;
};
struct GroupKeyHash {
    size_t operator()(const GroupKey& k) const {
        return std::hash<std::string_view>()(k.party) * 31 + std::hash<int>()(k.status);
    }
};

} // namespace

std::vector<CallHistory> groupCalls(const std::vector<CallRecord>& calls, bool byStatus) {
    // First the group of every call, through an index of the first call of each key; then the groups,
    // each filled at its final size.
    std::unordered_map<GroupKey, uint32_t, GroupKeyHash> index;
    // Room for one key per four calls; the map still grows when there are more.
    index.reserve(calls.size() / 4 + 1);
    std::vector<uint32_t> groupOf(calls.size());
    std::vector<uint32_t> firstCall, counts;
    for (size_t i = 0; i < calls.size(); ++i) {
        const CallRecord& call = calls[i];
        // The value offered is the next free group number, used only when the key is new, so
        // groups are numbered by first appearance. Parties A, B, A give groupOf 0, 1, 0 and counts
        // 2, 1. Without byStatus the status is fixed at 0, so all of a party's calls share one
        // key.
        auto [found, added] = index.try_emplace(GroupKey{*call.remoteParty, byStatus ? call.status : 0},
                                                uint32_t(firstCall.size()));
        if (added) {
            firstCall.push_back(uint32_t(i));
            counts.push_back(0);
        }
        groupOf[i] = found->second;
        ++counts[found->second];
    }
    std::vector<CallHistory> groups(firstCall.size());
    for (size_t g = 0; g < groups.size(); ++g) {
        const CallRecord& first = calls[firstCall[g]];
        groups[g].remoteName = groups[g].remoteNumber = *first.remoteParty;
        // Taken from the group's first call; unless grouping was by status, the others may differ.
        groups[g].status = first.status;
        groups[g].historyNumber = int(counts[g]);
        groups[g].historyDetails.reserve(counts[g]);
    }
    // A second pass in input order, so each group's details keep that order and groupRow can read
    // the newest from the front.
    for (size_t i = 0; i < calls.size(); ++i)
        groups[groupOf[i]].historyDetails.push_back(calls[i]);
    return groups;
}

std::optional<size_t> findGroup(const std::vector<CallHistory>& groups, const std::string& name) {
    // The first match wins, which matters when grouping by status has given one party several
    // groups.
    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i].remoteName == name) return i;
    return std::nullopt;
}

std::optional<std::string> setDisplayName(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    // A name without a comma is returned whole, even if it contains semicolons.
    if (name->find(',') == std::string::npos) return name;
    std::string out;
    size_t begin = 0;
    bool first = true;
    while (true) {
        // Cuts the name at each ";" and keeps what follows the first comma of a piece:
        // "a,Ann;b,Bob" becomes "Ann,Bob". A piece without a comma is kept entire.
        const size_t end = name->find(';', begin);
        const std::string piece =
            name->substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        const size_t comma = piece.find(',');
        if (!first) out += ",";
        first = false;
        out += comma == std::string::npos ? piece : piece.substr(comma + 1);
        if (end == std::string::npos) break;
        // After a final ";" this equals the length, which substr accepts and answers with an empty
        // piece.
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
    // Minutes are not carried into hours: 125.9 seconds show as "02:05" and 3725 as "62:05".
    std::snprintf(text, sizeof text, "%02lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

std::string groupDateText(double start, double now, const RecentDateFormats& formats) {
    // Days are compared as formatted text, so the day boundary is whatever shortDate uses;
    // yesterday is the day that contains the moment 86400 seconds before now.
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
    // The lookup may be unset; a missing name and an empty one both fall back to the party.
    std::optional<std::string> name = lookup ? lookup(party) : std::nullopt;
    if (!name || name->empty()) name = party;
    return setDisplayName(name).value_or("");
}

void statusLook(int status, RecentRowText& row) {
    // Compares whole values, not bits, so a combined status such as 6 leaves the icon and colour
    // as they were.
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
    // Leaves before front() is called on an empty list; the row then has its name and count but no
    // icon, duration or date.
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
    // A missing party is looked up as an empty string, so the row is still built.
    row.name = shownName(call.remoteParty.value_or(""), lookup);
    statusLook(call.status, row);
    row.duration = durationText(call.start, call.end);
    row.date = detailDateText(call.start, formats);
    return row;
}

} // namespace zavrel::dialer
