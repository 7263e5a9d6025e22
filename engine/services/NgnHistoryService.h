// The call and chat history: a map of events mirrored row for row in hist_event, with notifications
// (NgnHistoryEventArgs_Name) for every change.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/services/NgnBaseService.h"

namespace zavrel::engine {

class NgnHistoryEvent;
class NgnStorageService;

class NgnHistoryService : public NgnBaseService {
public:
    using EventMap = std::map<int64_t, std::shared_ptr<NgnHistoryEvent>>;

    NgnHistoryService();
    // A service over a given storage service (tests, benchmarks); the default one asks the engine.
    explicit NgnHistoryService(std::shared_ptr<NgnStorageService> storage);

    bool start() override;
    bool stop() override;

    bool load();
    bool reload() { return load(); }
    bool isLoading() const { return false; }

    bool addEvent(const std::shared_ptr<NgnHistoryEvent>& event);
    bool updateEvent(const std::shared_ptr<NgnHistoryEvent>& event);
    // Writes only the event's status and seen flag (a receipt changes nothing else).
    bool updateEventStatus(const std::shared_ptr<NgnHistoryEvent>& event);
    bool deleteEvent(const std::shared_ptr<NgnHistoryEvent>& event);
    bool deleteEventAtIndex(int index);
    bool deleteEventWithId(int64_t id);
    bool deleteEvents(int mediaTypeMask);
    bool deleteEvents(int mediaTypeMask, const std::optional<std::string>& remoteParty);
    bool deleteEventsArray(const std::vector<std::shared_ptr<NgnHistoryEvent>>& events);
    bool clear();

    // A copy of the map (sharing the events); callers sort the values.
    EventMap events();
    EventMap partyEvents(const std::string& remoteParty);
    unsigned getUnSeenCount(int mediaTypeMask);
    unsigned getUnSeenCount(int mediaTypeMask, const std::optional<std::string>& remoteParty);
    // The first argument is a media mask: every unseen event of those kinds (and party) becomes seen.
    bool setSeen(int mediaTypeMask, const std::optional<std::string>& remoteParty);
    std::shared_ptr<NgnHistoryEvent> eventWithId(int64_t id);
    std::shared_ptr<NgnHistoryEvent> eventWithMsgId(const std::string& msgId);
    // Every event with that message id (ids are unique per sender, not across senders).
    std::vector<std::shared_ptr<NgnHistoryEvent>> eventsWithMsgId(const std::string& msgId);

    // The media types of the mask table that a mask selects, in table order.
    static std::vector<int> selectedMediaTypes(int mediaTypeMask);

private:
    std::shared_ptr<NgnStorageService> storage();
    bool databaseLoad();
    bool databaseAddEvent(const std::shared_ptr<NgnHistoryEvent>& event);
    bool writeEvent(const std::shared_ptr<NgnHistoryEvent>& event, bool insert);
    void post(int eventType, int64_t id, int mediaType);

    std::shared_ptr<NgnStorageService> mStorage; // fixed at construction, or null: the engine's
    std::recursive_mutex mMutex;                 // guards mEvents
    EventMap mEvents;
};

} // namespace zavrel::engine
