// What the contacts screens need of the rest of the application: copies of the private groups and of
// the company directory with presence, the own id, and the screens of other features (contact
// details, chat, calls). The application hands in one backed by the engine; tests hand in fakes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/av/Camera.h"
#include "screens/contacts/ContactTree.h"
#include "screens/contacts/DirectoryRecords.h"

namespace zavrel::contacts {

// The data calls (privateGroups, companyDirectory and its functions, ownId) are also made off the main
// thread, by the coalesced reload: they must be safe to call from any thread.
struct FavoriteEntry {
    int64_t id = 0;
    std::string number, displayName;
    int mediaType = 4; // 1 voice call, 2 and 3 video call, 4 messages
};

// A person as a meeting's participant: the display name, the role ("0": a plain participant) and the
// service number.
struct MeetingParticipant {
    std::string name, rollUser = "0", id;
    bool operator==(const MeetingParticipant&) const = default;
};

class ContactsHost {
public:
    virtual ~ContactsHost() = default;
    // The private groups (group name -> people), the default group under "".
    virtual std::map<std::string, std::vector<Person>> privateGroups() = 0;
    // Everyone, the service's contacts and the address book's people, by the upper-case initial of the
    // name ("~" for any other initial).
    virtual std::map<std::string, std::vector<Person>> allContactsByGroup() { return {}; }
    virtual CompanyDirectory companyDirectory() = 0;
    // Directory users whose name matches the keyword.
    virtual std::vector<Person> searchDirectory(const std::string& keyword) = 0;
    // The configured own service id; none when not configured.
    virtual std::optional<std::string> ownId() = 0;
    // Pushes the details screen of a person; false when the details screen is not available.
    virtual bool openContactDetails(const Person& person) = 0;
    // Blocking web requests (x=3060, x=3065) and, on success only, the local change; called off the
    // main thread. False when the server refused or did not answer: nothing changed.
    virtual bool deleteUsers(const std::vector<std::string>& numbers) = 0;
    virtual bool deleteGroup(const std::string& name) = 0;
    // Favourites of the storage service, by display name (main thread).
    virtual std::vector<FavoriteEntry> favorites() = 0;
    virtual bool hasFavorite(const std::string& number) = 0;
    // False when the favourite was not stored.
    virtual bool addFavorite(const std::string& number) = 0;
    virtual void removeFavorite(int64_t id) = 0;
    // The scanner: the camera it reads, the directory lookup of a scanned friend id (x=120, blocking,
    // off the main thread), the details of the record found, and what a code that is not a friend code
    // says (false when that screen is not available here).
    virtual std::optional<av::CameraDevice> scannerCamera() = 0;
    virtual std::vector<DirectoryRecord> lookupDirectory(const std::string& xtarnId) = 0;
    virtual bool openContactDetails(const DirectoryRecord& record) = 0;
    virtual bool openScannedContent(const std::string& firstLine, bool isLink) = 0;
    // Screens of other features (main thread). False when not available in this window: the list
    // says so.
    // The meeting participant selector, with these participants already listed.
    virtual bool openParticipantSelector(const std::vector<MeetingParticipant>&) { return false; }
    // A meeting submitted at once with these participants (nothing is shown).
    virtual bool submitMeeting(const std::vector<MeetingParticipant>&) { return false; }
    // The contact grid's meeting: submitted at once with these participants and joined at once when
    // the meeting record already asks for it.
    virtual bool callMCU(const std::vector<MeetingParticipant>&) { return false; }
    virtual bool openChat(const std::string& /*number*/) { return false; }
    virtual bool call(const std::string& /*number*/, bool /*video*/) { return false; }
};

} // namespace zavrel::contacts
