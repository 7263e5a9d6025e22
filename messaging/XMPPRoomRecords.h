// Per-room records kept in the standard preferences (subject, participant text, admin, kicked and
// banned marks) and the joined-room list with its in-memory mirror. Keys and value formats are the
// ones the screens read: "<room>_subject", "<room>_participant", "<room>_admin", "<room>_kicked",
// "<room>_banned" and "<user>_<server>_groups".
//
// Every read-modify-write of a record happens under one lock (presences, admin lists and the main
// thread change the same participant text). Ids and names are written with "%", ";" and "," escaped
// as %25, %3B and %2C, so a name holding a separator cannot split or merge entries.
#pragma once
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zavrel::messaging {

class XMPPRoomRecords {
public:
    // The user part of a room JID (before "@conference.sip"); empty when there is none.
    static std::string roomUserPart(const std::string& roomJid);

    // One participant entry "id,name" with both parts escaped.
    static std::string participantEntry(const std::string& id, const std::string& name);
    static std::string escapeField(const std::string& text);
    static std::string unescapeField(const std::string& text);

    static void saveRoomSubject(const std::string& roomJid, const std::string& subject);
    static std::string getStoredRoomSubject(const std::string& roomJid);
    static std::string getParticipantsName(const std::string& roomJid);
    static void setParticipantsName(const std::string& roomJid, const std::string& text);
    static void addParticipantsName(const std::string& roomJid, const std::string& other);
    static void addParticipantReplaceOld(const std::string& roomJid, const std::string& userId);
    static void removeParticipantReplaceOld(const std::string& roomJid, const std::string& userId);
    static bool hasParticipant(const std::string& roomJid, const std::string& userId);
    static bool isRoomCreatedByMe(const std::string& roomJid, const std::string& myXtarnId);
    static unsigned getRoomParticipantsCount(const std::string& roomJid);
    // The entries as (id, name), unescaped, empty entries skipped.
    static std::vector<std::pair<std::string, std::string>> getParticipants(const std::string& roomJid);
    static void saveRoomAdmin(const std::string& roomJid, const std::string& admin);
    static std::string getRoomAdmin(const std::string& roomJid);
    static void saveKickedByAdmin(const std::string& roomUser, bool kicked);
    static bool isKickedFromRoom(const std::string& roomUser);
    static void saveBannedByAdmin(const std::string& roomUser, bool banned);
    static bool isBannedFromRoom(const std::string& roomUser);
    // Forgets the room: subject, participant text, admin and the kicked and banned marks.
    static void removeRoomRecords(const std::string& roomJid);

    // Text helpers on a participant text (exposed for the tests' tables).
    static bool textHasEntry(const std::string& text, const std::string& escapedId, bool allowBareLast);
    static std::string textRemoveEntry(const std::string& text, const std::string& escapedId);

    // The joined-room list of one account on one server.
    class JoinedRooms {
    public:
        // store is called with the new list text whenever the backup must be written.
        using BackupWriter = std::function<void(const std::string& listText)>;
        void setAccount(const std::string& myJid, const std::string& server);
        void setBackupWriter(BackupWriter writer);
        std::string key() const;

        void loadSavedRooms();
        bool addJoinedRoomToBackup(const std::string& roomJid);
        void removeJoinedRoomFromBackup(const std::string& roomJid);
        bool hasJoinedRoomInBackup(const std::string& roomJid) const;
        // Adds the rooms of a backup reply; true when any was new.
        bool mergeBackup(const std::string& listText);
        void keepOldSavedRoomsToBackup(const std::string& listText);
        std::vector<std::string> rooms() const;
        // The stored list's entries, in order, empty ones skipped.
        std::vector<std::string> storedRooms() const;

    private:
        mutable std::recursive_mutex mutex_; // guards the fields below
        std::map<std::string, bool> joined_;
        std::string myJid_, server_;
        BackupWriter writer_;
    };
};

} // namespace zavrel::messaging
