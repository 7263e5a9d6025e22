/*
 * Turns a loosely typed list into schedule items, orders them and makes the two texts of a row.
 * The functions share no state. Reading fills each item's numeric id, which is all that the sort
 * compares. The detail text passes through the date formatter, which takes seconds while items
 * hold microseconds.
 */
#include "screens/chat/ScheduleItems.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace zavrel::screens::chat {

namespace {

// A number the list may give as a number or as its text; anything else (or not finite) is 0.
double numberOf(const foundation::Value& v) {
    if (v.isNumber() || v.isString()) {
        const double d = v.toDouble(0);
        return std::isfinite(d) ? d : 0;
    }
    return 0;
}

} // namespace

std::vector<ScheduleItem> scheduleItemsFromList(const foundation::Value& list) {
    std::vector<ScheduleItem> out;
    const auto* array = list.array();
    if (!array) return out;
    for (const foundation::Value& entry : *array) {
        if (!entry.isDictionary()) continue;
        ScheduleItem item;
        item.id = entry.get("id").toString();
        item.idValue = numberOf(entry.get("id"));
        item.type = entry.get("type").toString();
        item.message = entry.get("message").toString();
        item.timestamp = numberOf(entry.get("timestamp"));
        item.to = entry.get("to").toString();
        out.push_back(std::move(item));
    }
    return out;
}

std::vector<ScheduleItem> sortListArray(std::vector<ScheduleItem> items) {
    // By number, id "9" comes before "10", which text order would reverse. Ids that read as 0 come
    // ahead of positive ones, and equal ids keep their incoming order.
    std::stable_sort(items.begin(), items.end(),
                     [](const ScheduleItem& a, const ScheduleItem& b) { return a.idValue < b.idValue; });
    return items;
}

std::optional<ScheduleTitle> scheduleRowTitle(const ScheduleItem& item) {
    if (item.type == "message") return ScheduleTitle{item.message, false};
    if (item.type == "photo") return ScheduleTitle{"Photo", true};
    if (item.type == "video") return ScheduleTitle{"video", true};
    return std::nullopt;
}

std::string scheduleParty(const std::string& to) {
    // Without an "@", find gives npos and the whole string is returned.
    return to.substr(0, to.find('@'));
}

std::string datetoformat(double seconds) {
    // Beyond what a time_t and a calendar year hold there is no date to show.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) return "";
    // The range check must come first: converting a double that time_t cannot hold is undefined.
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&t, &local)) return "";
    char text[32];
    if (std::strftime(text, sizeof text, "%y/%m/%d %H:%M", &local) == 0) return "";
    return text;
}

std::string scheduleRowDetail(const ScheduleItem& item, const std::string& receiverName) {
    // 90000000 microseconds become 90 seconds. An unshowable date leaves the first line empty, but
    // the receiver line stays.
    return datetoformat(item.timestamp / 1000000.0) + "\nto:" + receiverName;
}

} // namespace zavrel::screens::chat
