// A dialer host that keeps a call history in memory, posts the history notifications the engine
// posts, and records what the screens asked for.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/services/NgnHistoryEventArgs.h"
#include "platform/foundation/NotificationCenter.h"
#include "screens/dialer/DialerHost.h"

namespace zavrel::dialer::testing {

// Stands in for the real host behind the dialer screens. The screens read state the test sets in
// public fields, and their requests end up in lists and counters the test checks afterwards.
// History changes made through the methods alter the events first and then post to the shared
// notification center, so an observer that reads the history back sees the new state. Writing to
// the events directly posts nothing.
class FakeDialerHost : public DialerHost {
public:
    bool registered = true;
    std::string impi = "01001";
    bool refuseCalls = false;
    std::vector<std::string> audioCalls, videoCalls, chats, contactsOpened;
    std::vector<int> tones;
    int speakerRequests = 0, signOuts = 0, seenMarks = 0;
    std::vector<CallRecord> events;
    std::map<std::string, std::string> contacts;

    bool isRegistered() override { return registered; }
    std::string identity() override { return impi; }
    // Only counts the request: registered stays as the test set it, so a test that needs the
    // signed-out state must clear it itself.
    void signOut() override { ++signOuts; }
    bool makeAudioCall(const std::string& party) override {
        // A refused or empty number leaves no trace in the list, so the lists hold accepted calls
        // only.
        if (refuseCalls || party.empty()) return false;
        audioCalls.push_back(party);
        return true;
    }
    bool makeAudioVideoCall(const std::string& party) override {
        if (refuseCalls || party.empty()) return false;
        videoCalls.push_back(party);
        return true;
    }
    void openChat(const std::string& party) override { chats.push_back(party); }
    void setKeytoneToSpeaker() override { ++speakerRequests; }
    void playDtmf(int tone) override { tones.push_back(tone); }
    // Hands out a copy, so a caller can walk the result while deleteEvent changes the stored list.
    std::vector<CallRecord> historyEvents() override { return events; }
    void deleteEvent(int64_t id) override {
        auto it = std::find_if(events.begin(), events.end(), [&](const CallRecord& r) { return r.id == id; });
        if (it == events.end()) return;
        // Read before the erase, which invalidates the iterator; the notification still needs the
        // media type of the removed record. An unknown id has already returned without posting.
        const int media = it->mediaType;
        events.erase(it);
        post(engine::HISTORY_EVENT_ITEM_REMOVED, id, media);
    }
    void deleteAllCalls() override {
        // Only records sharing a bit with the call mask go; other history stays. The reset below
        // is posted even when nothing matched.
        events.erase(std::remove_if(events.begin(), events.end(),
                                    [](const CallRecord& r) { return (r.mediaType & kCallMediaMask) != 0; }),
                     events.end());
        post(engine::HISTORY_EVENT_RESET, 0, kCallMediaMask);
    }
    void markCallsSeen() override {
        ++seenMarks;
        for (auto& e : events)
            if (e.mediaType & kCallMediaMask) e.seen = true;
        post(engine::HISTORY_EVENT_RESET, 0, kCallMediaMask);
    }
    std::optional<std::string> contactDisplayName(const std::string& party) override {
        auto found = contacts.find(party);
        if (found == contacts.end()) return std::nullopt;
        return found->second;
    }
    void openContact(const std::string& party) override { contactsOpened.push_back(party); }

    // A call arriving in the history.
    void addCall(CallRecord r) {
        // Stored before posting, so an observer that looks the id up finds the record.
        events.push_back(r);
        post(engine::HISTORY_EVENT_ITEM_ADDED, r.id, r.mediaType);
    }
    int unseenMissed() const {
        return int(std::count_if(events.begin(), events.end(),
                                 [](const CallRecord& r) { return r.status == 4 && !r.seen; }));
    }

    static void post(int type, int64_t id, int media) {
        auto e = std::make_shared<engine::NgnHistoryEventArgs>(id, type);
        e->setMediaType(media);
        foundation::NotificationCenter::defaultCenter().postNotificationName(
            engine::kNgnHistoryEventArgs_Name, e);
    }
};

// The end time is derived from the length: a start of 1000 with a length of 30 ends at 1030, and
// the default length makes start and end equal.
inline CallRecord makeCall(int64_t id, const std::string& party, int status, double start, double length = 0,
                           int media = 1) {
    CallRecord r;
    r.id = id;
    r.remoteParty = party;
    r.status = status;
    r.start = start;
    r.end = start + length;
    r.mediaType = media;
    return r;
}

} // namespace zavrel::dialer::testing
