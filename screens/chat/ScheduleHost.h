// What the scheduled messages list needs: the service's list and deletes, and the receivers' names.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "screens/chat/ScheduleItems.h"

namespace zavrel::screens::chat {

struct ScheduleReceiver {
    std::string displayName;
    std::string avatarPath; // empty: the default avatar
};

// The service's answers, on the main thread.
class ScheduleEvents {
public:
    virtual ~ScheduleEvents() = default;
    // "XMPP_RECEIVE_SCHEDULE_LIST": the list, or none when the reply held no list.
    virtual void dataComed(const std::optional<std::vector<ScheduleItem>>& items) = 0;
    // "REFESHSCHEDULELIST": a scheduled message went out.
    virtual void refeshList() = 0;
};

class ScheduleHost {
public:
    virtual ~ScheduleHost() = default;
    virtual void getScheduleList() = 0;
    virtual void deleteScheduleSms(const std::string& id) = 0;
    virtual std::optional<ScheduleReceiver> contactFor(const std::string& party) = 0;
    // One observer at a time (null: none).
    virtual void setObserver(ScheduleEvents* observer) = 0;
};

} // namespace zavrel::screens::chat
