// One person's presence as the system exchanges it: the entity (a "sip:" URI), a status number and a
// note, written as and read from a PIDF document (with RPID activities and the data-model person).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zavrel::engine {

enum NgnPresenceStatus : int {
    PresenceStatus_Offline = 0,
    PresenceStatus_Available = 1,
    PresenceStatus_Busy = 2,
    PresenceStatus_Away = 3,
    PresenceStatus_Vacation = 4,
    PresenceStatus_OnThePhone = 5,
    PresenceStatus_Closed = 7,
    PresenceStatus_Idle = 8,
};

class NgnFriendPresence {
public:
    // Status 0 and fresh ids: the person id "id<n>" of a process-wide counter, the tuple id "t%08x".
    NgnFriendPresence();
    // As above, then the entity with "pres:" read as "sip:", the status and the note.
    NgnFriendPresence(const std::string& entity, int status, const std::string& note);
    // Reads a PIDF document; status 0 and no entity when it is not one. The counter does not move.
    static std::shared_ptr<NgnFriendPresence> initWithXMLString(const std::string& text);
    static std::shared_ptr<NgnFriendPresence> initWithXMLData(const std::vector<uint8_t>& bytes);

    // The PIDF document; "" (logged) without entity or tuple id. Every value is escaped so that a reader
    // gets it back unchanged.
    std::string getXML() const;
    // Same entity text and same status number (the note does not count).
    bool isSamePresence(const NgnFriendPresence& other) const;

    std::string entity() const;
    // Keeps the entity and sets user to the user part of it made a valid SIP URI.
    void setEntity(const std::string& entity);
    int presenceStatus() const;
    void setPresenceStatus(int status);
    std::string user() const;
    void setUser(std::string user);
    std::string note() const;
    void setNote(std::string note);
    std::string target() const;
    void setTarget(std::string target);
    std::string personId() const;
    void setPersonId(std::string id);
    std::string tupleId() const;

    static int getPresenceStatus(const std::string& activity, const std::string& basic);
    static std::string GetActivities(int status);
    static std::string GetNote(int status);

private:
    struct Unparsed {};
    explicit NgnFriendPresence(Unparsed) {}
    void parse(const std::string& bytes);

    mutable std::mutex mMutex; // guards every field below
    int m_status = PresenceStatus_Offline;
    std::string m_tupleId, m_user, m_entity, m_note, m_target, m_personId;
};

} // namespace zavrel::engine
