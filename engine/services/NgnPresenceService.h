// Presence: the user's own status goes out, and the watched contacts' statuses come back, in SIP
// OPTIONS requests carrying "X-Status: 1" and a small XML body. The last known presence of every
// contact is kept; each change is posted as NgnPresenceEventArgs on the main thread. A repeating
// 300 s query keeps the map current. SIP is reached through NgnPresenceTransport.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/services/NgnBaseService.h"

namespace zavrel::foundation {
class Timer;
struct Notification;
} // namespace zavrel::foundation

namespace zavrel::engine {

class NgnFriendPresence;
class NgnPresenceTransport;

class NgnPresenceService : public NgnBaseService {
public:
    NgnPresenceService();
    ~NgnPresenceService() override;
    // Observes the registration and OPTIONS events and schedules the periodic query (main thread).
    bool start() override;
    // Forgets every presence and watched id, stops observing and drops the timer.
    bool stop() override;

    // A different profile restarts the service.
    void setProfile(const std::string& profile);
    std::string getProfile();
    bool isQueryScheduled();

    // Watched ids in the order added (a copy).
    std::vector<std::string> contacts();
    // False for an empty or already watched id; while registered, publishes and queries.
    bool addContact(const std::string& id);
    // Adds each; while registered, one publish and query afterwards.
    bool addContacts(const std::vector<std::string>& ids);
    bool removeContact(const std::string& id);
    bool removeContacts(const std::vector<std::string>& ids);
    void removeAll();

    // The stored presence of a user id or SIP address; for the own account with nothing stored, the own
    // status (conference rule applied) and note; none otherwise.
    std::shared_ptr<const NgnFriendPresence> getPresence(const std::string& idOrUri);
    // Stores the value under its user when it differs in entity or status from what is stored.
    void setPresence(const std::shared_ptr<const NgnFriendPresence>& presence);

    int getMyPresence();
    std::string getMyPresenceNote();
    void setMyPresence(int status);
    // Stores both and publishes them; while no registration has named the own account nothing is sent
    // (the registration publishes).
    void setMyPresence(int status, const std::string& note);
    void EnterConference();
    void LeaveConference();
    void queryAllContactsPresence();
    // The timer's target: a query unless one is being built.
    void onlyqueryAllContactsPresence();

    void onRegistrationEvent(const foundation::Notification& notification);
    void onOptionEvent(const foundation::Notification& notification);

    // The SIP side (the engine's SIP service unless replaced).
    void setTransport(std::shared_ptr<NgnPresenceTransport> transport);

    // Own status as sent ("0", "1", "3", "4", "7", else "255"), the conference rule applied.
    static std::string wireStatus(int status, bool inConference);
    // A received "status" as a status number.
    static int statusFromWire(const std::optional<std::string>& status);

    static constexpr double kStatusQueryInterval = 300;

private:
    enum class Body { BroadcastAndQuery, BroadcastOnly, QueryOnly };
    void send(Body body);
    std::string idList();
    std::string userOf(const std::string& id) const;
    std::shared_ptr<NgnPresenceTransport> transport();

    std::recursive_mutex mMutex; // guards every field below but the two flags
    std::vector<std::string> mContacts;
    std::map<std::string, std::shared_ptr<const NgnFriendPresence>> mContactsPresence;
    std::string mMyAccount;
    int mMyPresenceStatus = 0;
    std::string mMyPresenceNote;
    bool mInConference = false;
    std::string mProfile;
    std::shared_ptr<foundation::Timer> mStatusTimer;
    std::shared_ptr<NgnPresenceTransport> mTransport;
    std::atomic<bool> mGettingStatus{false};
    std::atomic<bool> mSendingAllNotify{false};
};

} // namespace zavrel::engine
