// The scheduled messages as the service lists them, apart from the screen: items read from the
// service's "list" (whatever it holds), ordered by the numeric value of their ids, and what a row shows.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace zavrel::screens::chat {

struct ScheduleItem {
    std::string id;       // passed back to delete it
    double idValue = 0;   // its numeric value (0 when none), the order of the list
    std::string type;     // "message", "photo", "video", or what the service says
    std::string message;  // the text of a "message"
    double timestamp = 0; // send time, microseconds since 1970
    std::string to;       // the receiver's JID
};

// The items of the service's list; entries that are no dictionary are skipped, missing or mistyped
// fields read as empty or 0.
std::vector<ScheduleItem> scheduleItemsFromList(const foundation::Value& list);

// Ascending by idValue, items of equal ids all kept. (Sorted in place rather than by recursion, so a
// long list of equal ids cannot run the stack out.)
std::vector<ScheduleItem> sortListArray(std::vector<ScheduleItem> items);

// A row's title: the text, "Photo" or "video"; none for another type. Media titles are grey.
struct ScheduleTitle {
    std::string text;
    bool grey = false;
};
std::optional<ScheduleTitle> scheduleRowTitle(const ScheduleItem& item);

// The party of a receiver's JID: the part before the first "@".
std::string scheduleParty(const std::string& to);

// "yy/MM/dd HH:mm" in the local time zone; a time out of range reads as empty.
std::string datetoformat(double secondsSince1970);

// "<send time>\nto:<receiver's name>".
std::string scheduleRowDetail(const ScheduleItem& item, const std::string& receiverName);

} // namespace zavrel::screens::chat
