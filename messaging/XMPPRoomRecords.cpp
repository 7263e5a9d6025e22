/*
 * Keeps per-room records in the user defaults, keyed by the user part of the room JID plus a
 * suffix, and an account's joined-room list both there and in memory. A participant text is a run
 * of "id,name" entries separated by ";", searched as plain text with the id already escaped.
 * Changes to room records hold one global lock from read to write, while JoinedRooms has a mutex
 * of its own. Its stored key is built from the account, so setAccount must come before loading or
 * changing the list.
 */
#include "messaging/XMPPRoomRecords.h"

#include "messaging/XMPPStanza.h"
#include "platform/foundation/UserDefaults.h"

namespace zavrel::messaging {
namespace {

using foundation::UserDefaults;

// One lock for every record: a participant change is read, changed and written whole.
std::recursive_mutex& recordsMutex() {
    // Made on first use, so it is ready even for a call from another file's static initialisation.
    static std::recursive_mutex mutex;
    return mutex;
}

UserDefaults& defaults() {
    return UserDefaults::standardUserDefaults();
}

void store(const std::string& key, const std::string& value) {
    defaults().setString(key, value);
    defaults().synchronize();
}

std::string storedString(const std::string& key) {
    // v has to stay alive while text is used, since text points to its string. A missing key and a
    // value that is not a string both read as empty.
    foundation::Value v = defaults().objectForKey(key);
    const std::string* text = v.string();
    return text ? *text : std::string();
}

bool endsWith(const std::string& text, const std::string& tail) {
    // The size test comes first because the subtraction would wrap round for a text shorter than
    // its tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string participantKey(const std::string& roomJid) {
    return XMPPRoomRecords::roomUserPart(roomJid) + "_participant";
}

// The comma rule of single-member changes: a text without any comma gets one first.
void applyCommaRule(std::string& text) {
    // Turns a lone "42" into "42,", the form textHasEntry and textRemoveEntry can find at the
    // start. "41,Ann;42" already has a comma and stays as it is, so a bare last entry needs its
    // own test there.
    if (text.find(',') == std::string::npos) text += ",";
}

} // namespace

// A text without "@" comes back whole, so a bare room name leads to the same keys as its full JID.
std::string XMPPRoomRecords::roomUserPart(const std::string& roomJid) {
    const size_t at = roomJid.find("@conference.sip");
    if (at != std::string::npos) return roomJid.substr(0, at);
    const size_t anyAt = roomJid.find('@');
    return anyAt == std::string::npos ? roomJid : roomJid.substr(0, anyAt);
}

std::string XMPPRoomRecords::escapeField(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // The escape sign itself must be escaped, or a name that really contains "%2C" would come
        // back with a comma in it.
        if (c == '%')
            out += "%25";
        else if (c == ';')
            out += "%3B";
        else if (c == ',')
            out += "%2C";
        else
            out += c;
    }
    return out;
}

std::string XMPPRoomRecords::unescapeField(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Two more characters must follow the sign. Each code is decoded once, left to right:
        // "%253B" gives "%3B" and not ";". A sign with no known code after it, as in "50%", is
        // copied unchanged.
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::string code = text.substr(i + 1, 2);
            if (code == "25") {
                out += '%';
                i += 2;
                continue;
            }
            if (code == "3B") {
                out += ';';
                i += 2;
                continue;
            }
            if (code == "2C") {
                out += ',';
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string XMPPRoomRecords::participantEntry(const std::string& id, const std::string& name) {
    return escapeField(id) + "," + escapeField(name);
}

// The id must be escaped already. Anchoring it at the start or after ";" keeps "2" from matching
// "12,Ann", and the comma behind it keeps "4" from matching "42,Bob". allowBareLast also accepts a
// final entry that has no comma, as in "41,Ann;42".
bool XMPPRoomRecords::textHasEntry(const std::string& text, const std::string& id, bool allowBareLast) {
    if (text.rfind(id + ",", 0) == 0) return true;
    if (text.find(";" + id + ",") != std::string::npos) return true;
    return allowBareLast && endsWith(text, ";" + id);
}

std::string XMPPRoomRecords::textRemoveEntry(const std::string& text, const std::string& id) {
    size_t pos = std::string::npos;
    if (text.rfind(id + ",", 0) == 0) {
        pos = 0;
    } else if (size_t at = text.find(";" + id + ","); at != std::string::npos) {
        pos = at + 1;
    } else if (endsWith(text, ";" + id)) {
        pos = text.size() - id.size();
    }
    if (pos == std::string::npos) return text;
    const size_t end = text.find(';', pos);
    std::string out = text;
    // The separators stay: taking 42 out of "41,A;42,B;43,C" erases four characters from position
    // 5 and leaves "41,A;;43,C". Readers of the text must therefore skip empty entries, as
    // getParticipants does.
    out.erase(pos, end == std::string::npos ? std::string::npos : end - pos);
    return out;
}

void XMPPRoomRecords::saveRoomSubject(const std::string& roomJid, const std::string& subject) {
    const std::string user = roomUserPart(roomJid);
    // Without a room name the key would be just "_subject", shared by all such calls.
    if (user.empty()) return;
    std::lock_guard lock(recordsMutex());
    store(user + "_subject", subject);
}

std::string XMPPRoomRecords::getStoredRoomSubject(const std::string& roomJid) {
    std::lock_guard lock(recordsMutex());
    return storedString(roomUserPart(roomJid) + "_subject");
}

std::string XMPPRoomRecords::getParticipantsName(const std::string& roomJid) {
    std::lock_guard lock(recordsMutex());
    return storedString(participantKey(roomJid));
}

// Stores the text as given, so ids and names in it must be escaped beforehand.
void XMPPRoomRecords::setParticipantsName(const std::string& roomJid, const std::string& text) {
    std::lock_guard lock(recordsMutex());
    store(participantKey(roomJid), text);
}

// Merges entries that are already escaped and keeps the stored name on a clash: "41,A" with
// "41,X;42,B" becomes "41,A;42,B". If nothing is stored, other is taken over as it stands.
void XMPPRoomRecords::addParticipantsName(const std::string& roomJid, const std::string& other) {
    std::lock_guard lock(recordsMutex());
    std::string text = storedString(participantKey(roomJid));
    if (text.empty()) {
        store(participantKey(roomJid), other);
        return;
    }
    for (const std::string& entry : splitText(other, ';')) {
        if (entry.empty()) continue;
        const std::string id = entry.substr(0, entry.find(','));
        // text grows inside the loop, so an "id,name" entry repeated within other is added once.
        if (!textHasEntry(text, id, false)) text += ";" + entry;
    }
    store(participantKey(roomJid), text);
}

// A new member gets the id as its name; one already present keeps the name it has.
void XMPPRoomRecords::addParticipantReplaceOld(const std::string& roomJid, const std::string& userId) {
    std::lock_guard lock(recordsMutex());
    std::string text = storedString(participantKey(roomJid));
    const std::string entry = participantEntry(userId, userId);
    if (text.empty()) {
        store(participantKey(roomJid), entry);
        return;
    }
    applyCommaRule(text);
    if (!textHasEntry(text, escapeField(userId), true)) text += ";" + entry;
    store(participantKey(roomJid), text);
}

void XMPPRoomRecords::removeParticipantReplaceOld(const std::string& roomJid, const std::string& userId) {
    std::lock_guard lock(recordsMutex());
    std::string text = storedString(participantKey(roomJid));
    if (text.empty()) return;
    applyCommaRule(text);
    // The text is written back even when the id was not found, possibly with the comma added
    // above.
    store(participantKey(roomJid), textRemoveEntry(text, escapeField(userId)));
}

bool XMPPRoomRecords::hasParticipant(const std::string& roomJid, const std::string& userId) {
    return textHasEntry(getParticipantsName(roomJid), escapeField(userId), false);
}

bool XMPPRoomRecords::isRoomCreatedByMe(const std::string& roomJid, const std::string& myXtarnId) {
    const std::string text = getParticipantsName(roomJid);
    const std::string id = escapeField(myXtarnId);
    // Only the position counts: the own id must head the text, directly or after a single ";" such
    // as textRemoveEntry leaves when it takes out the first entry.
    return !text.empty() && (text.rfind(id + ",", 0) == 0 || text.rfind(";" + id + ",", 0) == 0);
}

unsigned XMPPRoomRecords::getRoomParticipantsCount(const std::string& roomJid) {
    return static_cast<unsigned>(getParticipants(roomJid).size());
}

std::vector<std::pair<std::string, std::string>>
XMPPRoomRecords::getParticipants(const std::string& roomJid) {
    std::vector<std::pair<std::string, std::string>> out;
    // Splitting comes before unescaping, so an escaped separator stays part of its field:
    // "42,A%2CB" gives the id "42" and the name "A,B". An entry without a comma is all id, with an
    // empty name.
    for (const std::string& entry : splitText(getParticipantsName(roomJid), ';')) {
        if (entry.empty()) continue;
        const size_t comma = entry.find(',');
        out.emplace_back(unescapeField(entry.substr(0, comma)),
                         comma == std::string::npos ? std::string() : unescapeField(entry.substr(comma + 1)));
    }
    return out;
}

void XMPPRoomRecords::saveRoomAdmin(const std::string& roomJid, const std::string& admin) {
    std::lock_guard lock(recordsMutex());
    store(roomUserPart(roomJid) + "_admin", admin);
}

std::string XMPPRoomRecords::getRoomAdmin(const std::string& roomJid) {
    std::lock_guard lock(recordsMutex());
    return storedString(roomUserPart(roomJid) + "_admin");
}

// Expects the user part, not the full JID: the key is built without roomUserPart, and
// removeRoomRecords would not find a mark kept under another key.
void XMPPRoomRecords::saveKickedByAdmin(const std::string& roomUser, bool kicked) {
    std::lock_guard lock(recordsMutex());
    defaults().setBool(roomUser + "_kicked", kicked);
    defaults().synchronize();
}

bool XMPPRoomRecords::isKickedFromRoom(const std::string& roomUser) {
    return defaults().boolForKey(roomUser + "_kicked", false);
}

void XMPPRoomRecords::saveBannedByAdmin(const std::string& roomUser, bool banned) {
    std::lock_guard lock(recordsMutex());
    defaults().setBool(roomUser + "_banned", banned);
    defaults().synchronize();
}

bool XMPPRoomRecords::isBannedFromRoom(const std::string& roomUser) {
    return defaults().boolForKey(roomUser + "_banned", false);
}

void XMPPRoomRecords::removeRoomRecords(const std::string& roomJid) {
    std::lock_guard lock(recordsMutex());
    const std::string room = roomUserPart(roomJid);
    // A new kind of record needs its suffix added here, or it outlives the room.
    for (const char* suffix : {"_subject", "_participant", "_admin", "_kicked", "_banned"})
        defaults().removeObjectForKey(room + suffix);
    defaults().synchronize();
}

// ---- joined-room list

void XMPPRoomRecords::JoinedRooms::setAccount(const std::string& myJid, const std::string& server) {
    // Leaves the rooms in memory untouched, so loadSavedRooms has to follow when the account
    // changes.
    std::lock_guard lock(mutex_);
    myJid_ = myJid;
    server_ = server;
}

void XMPPRoomRecords::JoinedRooms::setBackupWriter(BackupWriter writer) {
    std::lock_guard lock(mutex_);
    writer_ = std::move(writer);
}

// Methods such as loadSavedRooms call this with mutex_ already held, which is why the mutex must
// be recursive.
std::string XMPPRoomRecords::JoinedRooms::key() const {
    std::lock_guard lock(mutex_);
    return myJid_ + "_" + server_ + "_groups";
}

void XMPPRoomRecords::JoinedRooms::loadSavedRooms() {
    std::lock_guard lock(mutex_);
    joined_.clear();
    for (const std::string& room : splitText(storedString(key()), ','))
        if (!room.empty()) joined_[room] = true;
}

bool XMPPRoomRecords::JoinedRooms::addJoinedRoomToBackup(const std::string& roomJid) {
    std::lock_guard lock(mutex_);
    if (joined_.count(roomJid)) return false;
    joined_[roomJid] = true;
    // The new room goes in front of the stored text, so the latest comes first; the first room
    // ever gives "a,", whose empty tail readers skip.
    const std::string text = roomJid + "," + storedString(key());
    store(key(), text);
    // The writer runs with mutex_ held: it may call back on this thread but must not wait for
    // another thread that uses the list.
    if (writer_) writer_(text);
    return true;
}

void XMPPRoomRecords::JoinedRooms::removeJoinedRoomFromBackup(const std::string& roomJid) {
    std::lock_guard lock(mutex_);
    joined_.erase(roomJid);
    // Rebuilt from memory, hence sorted by name and with a leading comma, as in ",a,b"; removing
    // the last room gives an empty text. It is stored and passed on even if roomJid was not in the
    // list.
    std::string text;
    for (const auto& [room, yes] : joined_)
        text += "," + room;
    store(key(), text);
    if (writer_) writer_(text);
}

bool XMPPRoomRecords::JoinedRooms::hasJoinedRoomInBackup(const std::string& roomJid) const {
    std::lock_guard lock(mutex_);
    return joined_.count(roomJid) > 0;
}

// Only adds: rooms missing from listText stay. The local copy is saved after each new room, but
// writer_ is not called.
bool XMPPRoomRecords::JoinedRooms::mergeBackup(const std::string& listText) {
    std::lock_guard lock(mutex_);
    bool changed = false;
    for (const std::string& room : splitText(listText, ',')) {
        if (room.empty() || joined_.count(room)) continue;
        joined_[room] = true;
        std::string text;
        for (const auto& [r, yes] : joined_)
            text += (text.empty() ? "" : ",") + r;
        store(key(), text);
        changed = true;
    }
    return changed;
}

void XMPPRoomRecords::JoinedRooms::keepOldSavedRoomsToBackup(const std::string& listText) {
    std::lock_guard lock(mutex_);
    // A list already in memory is left alone. Otherwise the saved rooms are loaded first, and an
    // empty listText ends there without storing anything.
    if (!joined_.empty()) return;
    loadSavedRooms();
    if (listText.empty()) return;
    for (const std::string& room : splitText(listText, ','))
        if (!room.empty()) joined_[room] = true;
    store(key(), listText);
}

std::vector<std::string> XMPPRoomRecords::JoinedRooms::rooms() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [room, yes] : joined_)
        out.push_back(room);
    return out;
}

// Reads the saved text instead of the memory copy, so unlike rooms() it keeps the saved order and
// repeated entries.
std::vector<std::string> XMPPRoomRecords::JoinedRooms::storedRooms() const {
    std::vector<std::string> out;
    for (const std::string& room : splitText(storedString(key()), ','))
        if (!room.empty()) out.push_back(room);
    return out;
}

} // namespace zavrel::messaging
