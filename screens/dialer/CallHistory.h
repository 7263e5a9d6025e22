// The call history's rows: calls filtered and grouped by party (and status on the dialer's page), the
// display form of a party's name and the texts a row shows. Plain values, no view.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zavrel::dialer {

// One call of the history service.
struct CallRecord {
    int64_t id = 0;
    std::optional<std::string> remoteParty;
    int mediaType = 1; // bit 1 audio, bit 2 video
    int status = 4;    // 1 outgoing, 2 incoming, 4 missed, 8 failed
    double start = 0;  // seconds since 1970
    double end = 0;
    bool seen = false;
};

// Status masks of the filter.
constexpr int kFilterAll = 255;
constexpr int kFilterMissed = 12;
// Media mask of calls.
constexpr int kCallMediaMask = 3;

// One group row.
struct CallHistory {
    std::string remoteName;
    std::string remoteNumber;
    int status = 0;
    int historyNumber = 0;
    std::vector<CallRecord> historyDetails; // newest first
};

// The calls kept by the filter, newest first: audio or video, status sharing a bit with the mask, with
// a remote party that does not contain "group".
std::vector<CallRecord> filterCalls(std::vector<CallRecord> events, int statusMask);
// Groups in the order of their newest call; by party and status (the dialer's page) or by party alone.
std::vector<CallHistory> groupCalls(const std::vector<CallRecord>& calls, bool byStatus);
// The index of the first group named `name`, or none.
std::optional<size_t> findGroup(const std::vector<CallHistory>& groups, const std::string& name);

// The display form of a name: "101,Ann;102,Bob" gives "Ann,Bob"; each piece is cut after its own
// first ","; a name without "," is unchanged.
std::optional<std::string> setDisplayName(const std::optional<std::string>& name);

// Looks a party's contact up: its display name, or none when there is no contact with a name.
using ContactNameLookup = std::function<std::optional<std::string>(const std::string& party)>;

// What a row shows.
struct RecentRowText {
    std::string name;     // through setDisplayName, with " (count)" on a group row
    std::string icon;     // "call_outgoing", "call_incoming", "missed_call" or ""
    bool red = false;     // missed and failed calls
    std::string duration; // "%02d:%02d"
    std::string date;
};

// Formats of the date column (the locale's short date and short time).
struct RecentDateFormats {
    std::function<std::string(double)> shortDate;
    std::function<std::string(double)> shortTime;
    std::string yesterday = "Yesterday";
};

std::string durationText(double start, double end);
// Today: the time; yesterday: "Yesterday"; else the short date.
std::string groupDateText(double start, double now, const RecentDateFormats& formats);
// The short date, two spaces, "HH:mm" and a space.
std::string detailDateText(double start, const RecentDateFormats& formats);

RecentRowText groupRow(const CallHistory& group, const ContactNameLookup& lookup, double now,
                       const RecentDateFormats& formats);
RecentRowText detailRow(const CallRecord& call, const ContactNameLookup& lookup,
                        const RecentDateFormats& formats);

} // namespace zavrel::dialer
