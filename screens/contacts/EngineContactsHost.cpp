/*
 * Answers the contacts screens from the running engine. Reads fetch a service from NgnEngine at
 * the time of the call and copy its objects into plain structs, mostly through personOf, so the
 * screens do not work on engine data directly. Changes to contacts and groups go to the web API
 * first and reach the friend service only once the server has accepted them. Opening another
 * feature's screen goes through a callback, and an unset one gives false.
 */
#include "screens/contacts/EngineContactsHost.h"

#include <algorithm>

#include "engine/services/NgnContact.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFavorite.h"
#include "engine/services/NgnFriendPresence.h"
#include "engine/services/NgnFriendService.h"
#include "engine/services/NgnGroupUser.h"
#include "engine/services/NgnPresenceService.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnStorageService.h"

namespace zavrel::contacts {
namespace {

using engine::NgnEngine;

// Favourites added from the details screen are of the messages kind.
constexpr int kMessageFavorite = 4;

// Null stands for an empty number, an absent presence service or a number without a known
// presence; personOf treats the three alike.
std::shared_ptr<const engine::NgnFriendPresence> presenceOf(const std::string& number) {
    if (number.empty()) return nullptr;
    auto presence = NgnEngine::getInstance()->getPresenceService();
    return presence ? presence->getPresence(number) : nullptr;
}

} // namespace

Person personOf(const std::shared_ptr<engine::NgnContact>& contact) {
    Person p;
    // A null contact gives a default Person with no source, which openContactDetails then refuses.
    if (!contact) return p;
    p.xtarnId = contact->xtarnId();
    p.displayName = contact->displayName();
    p.firstName = contact->firstName();
    p.lastName = contact->lastName();
    p.namePin = contact->name_pin();
    p.accountName = contact->accountName();
    p.mainNumber = contact->presenceId();
    p.isXTARNContact = contact->isXTARNContact();
    p.avatarFile = contact->getLocalAvatarFile();
    // Directory users are told apart by their runtime type, and only they carry a user name.
    if (auto user = std::dynamic_pointer_cast<engine::NgnGroupUser>(contact)) {
        p.isDirectoryUser = true;
        p.userName = user->userName();
    }
    // Needs isXTARNContact and mainNumber from above. Contacts of other kinds are not looked up
    // and keep presenceKnown at its default.
    if (const auto state = p.isXTARNContact ? presenceOf(p.mainNumber) : nullptr) {
        p.presence = state->presenceStatus();
        p.presenceKnown = true;
    }
    // Keeps the engine's contact with the copy, since showContactDetails takes that object and not
    // a Person.
    p.source = contact;
    return p;
}

// Copies a contact for the details screen. Without a person record d.person keeps its default, and
// null numbers are left out, so allNumbers can be shorter than the contact's own list.
DetailsContact detailsContactOf(const engine::NgnContact& contact) {
    DetailsContact d;
    d.xtarnId = contact.xtarnId();
    d.displayName = contact.displayName();
    d.accountName = contact.accountName();
    d.isXTARNContact = contact.isXTARNContact();
    if (const auto person = contact.person()) d.person = *person;
    for (const auto& number : contact.allNumbers()) {
        if (!number) continue;
        d.allNumbers.push_back(
            {number->type(), number->description(), number->number(), number->normalizePhoneNumber()});
    }
    return d;
}

std::map<std::string, std::vector<Person>> EngineContactsHost::privateGroups() {
    std::map<std::string, std::vector<Person>> out;
    auto friends = NgnEngine::getInstance()->getFriendService();
    if (!friends) return out;
    for (const auto& [group, contacts] : friends->sortedContactsByGroup(true)) {
        // Creating the entry before the loop keeps a group without contacts in the result, with an
        // empty list.
        auto& people = out[group];
        for (const auto& contact : contacts)
            people.push_back(personOf(contact));
    }
    return out;
}

// Works as privateGroups does, but over the engine's whole contact list, with its own group keys.
std::map<std::string, std::vector<Person>> EngineContactsHost::allContactsByGroup() {
    std::map<std::string, std::vector<Person>> out;
    for (const auto& [initial, contacts] : NgnEngine::getInstance()->getAllContactsByGroup()) {
        auto& people = out[initial];
        for (const auto& contact : contacts)
            people.push_back(personOf(contact));
    }
    return out;
}

// The three functions capture nothing and look the engine up on each call, so they may outlive
// this host and give the data as it is when they are called.
CompanyDirectory EngineContactsHost::companyDirectory() {
    CompanyDirectory d;
    d.childGroups = [](const std::string& parentId) {
        std::vector<engine::NgnGroupTree> out;
        for (const auto& tree :
             NgnEngine::getInstance()->getGroupTreesFromDatabaseByParentGroupTreeId(parentId))
            if (tree) out.push_back(*tree);
        return out;
    };
    d.users = [](const std::string& groupId) {
        std::vector<Person> out;
        for (const auto& user : NgnEngine::getInstance()->getGroupUsersByGroupId(groupId)) {
            if (!user) continue;
            // This changes the engine's own user, not a copy, and comes before personOf reads the
            // local avatar file.
            user->setRemotePictureUrl(user->avatar());
            out.push_back(personOf(user));
        }
        return out;
    };
    d.usersCount = [](const std::string& groupId) {
        return NgnEngine::getInstance()->getGroupUsersCountFromDatabaseByGroupId(groupId);
    };
    return d;
}

std::vector<Person> EngineContactsHost::searchDirectory(const std::string& keyword) {
    std::vector<Person> out;
    for (const auto& user : NgnEngine::getInstance()->getGroupUsersByName(keyword))
        if (user) out.push_back(personOf(user));
    return out;
}

std::string EngineContactsHost::ownIdText() {
    // A registrar that names no service id leaves the account's own, the public identity's user.
    auto* engine = NgnEngine::getInstance();
    // The engine's id wins whenever it is not empty, registered or not; the SIP service is
    // consulted only after that and only while registered.
    if (std::string id = engine->xtarnID(); !id.empty()) return id;
    if (!engine->getSipService()->isRegistered()) return {};
    return engine::NgnContact::covertToXTARNId(engine->getSipService()->getXTARNID().value_or(""));
}

// Turns the empty text, which ownIdText gives when there is no id, into nullopt.
std::optional<std::string> EngineContactsHost::ownId() {
    auto id = ownIdText();
    if (id.empty()) return std::nullopt;
    return id;
}

// False when the callback is unset, when the person has no source, or when the callback itself
// reports failure.
bool EngineContactsHost::openContactDetails(const Person& person) {
    return showContactDetails && person.source && showContactDetails(person.source);
}

// A checkResult of 0 means the server accepted. On any other value the friend service is left
// untouched, so the local list does not lose contacts the server still has. An absent friend
// service does not turn a server success into false.
bool EngineContactsHost::deleteUsers(const std::vector<std::string>& numbers) {
    if (engine::NgnWebServiceUtils::checkResult(engine::NgnWebServiceUtils::deleteContacts(numbers)) != 0)
        return false;
    if (auto friends = NgnEngine::getInstance()->getFriendService()) friends->DeleteContacts(numbers);
    return true;
}

// Keeps the same order as deleteUsers: server first, local group after.
bool EngineContactsHost::deleteGroup(const std::string& name) {
    if (engine::NgnWebServiceUtils::checkResult(engine::NgnWebServiceUtils::deleteGroup(name)) != 0)
        return false;
    if (auto friends = NgnEngine::getInstance()->getFriendService()) friends->DeleteGroup(name);
    return true;
}

std::vector<FavoriteEntry> EngineContactsHost::favorites() {
    std::vector<FavoriteEntry> out;
    auto storage = NgnEngine::getInstance()->getStorageService();
    if (!storage) return out;
    for (const auto& [id, f] : storage->favorites()) {
        if (!f) continue;
        out.push_back({id, f->number(), f->displayName(), f->mediaType()});
    }
    // The comparison is by bytes, so "Zoe" comes before "adam"; equal names keep the order in
    // which the storage lists them.
    std::stable_sort(out.begin(), out.end(), [](const FavoriteEntry& a, const FavoriteEntry& b) {
        return a.displayName < b.displayName;
    });
    return out;
}

// Without a storage service this does nothing, and the caller is not told.
void EngineContactsHost::removeFavorite(int64_t id) {
    if (auto storage = NgnEngine::getInstance()->getStorageService()) storage->deleteFavoriteWithId(id);
}

// Moves by sending an add request that names the target group, then repeats the move locally. With
// local groups {A, B} and target C, the friend service is asked to move the contact from A, the
// first one. A contact in no local group changes nothing here and the result is still true.
bool EngineContactsHost::moveContact(const std::string& xtarnId, const std::string& wireGroup) {
    if (engine::NgnWebServiceUtils::checkResult(
            engine::NgnWebServiceUtils::addContactByXtarnId(xtarnId, wireGroup)) != 0)
        return false;
    auto friends = NgnEngine::getInstance()->getFriendService();
    if (!friends) return true;
    const auto groups = friends->groupsIncludeContact(xtarnId);
    if (!groups.empty()) friends->MoveContact(xtarnId, groups.front(), wireGroup);
    return true;
}

// The single-contact form of deleteUsers, with its own web call and the same rule on failure.
bool EngineContactsHost::deleteContact(const std::string& xtarnId) {
    if (engine::NgnWebServiceUtils::checkResult(
            engine::NgnWebServiceUtils::deleteContactByXtarnId(xtarnId)) != 0)
        return false;
    if (auto friends = NgnEngine::getInstance()->getFriendService()) friends->DeleteContact(xtarnId);
    return true;
}

std::vector<DirectoryRecord> EngineContactsHost::lookupDirectory(const std::string& xtarnId) {
    // The first entry is the one used.
    const auto reply = engineGetUserList(xtarnId, 0, 1);
    // A missing reply and one without a contacts array both give an empty list, so the caller
    // cannot tell failure from no match.
    return reply ? readDirectoryRecords(foundation::Value(*reply)).records : std::vector<DirectoryRecord>{};
}

bool EngineContactsHost::openScannedContent(const std::string& firstLine, bool isLink) {
    return showScannedContent && showScannedContent(firstLine, isLink);
}

engine::NgnWebReply EngineContactsHost::getUserList(const std::string& search, int from, int count) {
    return engineGetUserList(search, from, count);
}

// An empty id counts as no friend without asking the service.
bool EngineContactsHost::isPersonalFriend(const std::string& xtarnId) {
    auto friends = NgnEngine::getInstance()->getFriendService();
    return friends && !xtarnId.empty() && friends->isMyFriendPersonalByXtarnid(xtarnId);
}

// Reads the names from contactsByGroup, in that container's order; no sorting is done here.
std::vector<std::string> EngineContactsHost::groupNames() {
    std::vector<std::string> out;
    if (auto friends = NgnEngine::getInstance()->getFriendService())
        for (const auto& [group, contacts] : friends->contactsByGroup())
            out.push_back(group);
    return out;
}

std::vector<std::string> EngineContactsHost::groupsIncludingContact(const std::string& xtarnId) {
    auto friends = NgnEngine::getInstance()->getFriendService();
    return friends ? friends->groupsIncludeContact(xtarnId) : std::vector<std::string>{};
}

std::shared_ptr<AddContactServices> EngineContactsHost::addContactServices() {
    return std::shared_ptr<AddContactServices>(engineAddContactServices());
}

// The lookup by user id comes first, so a person the engine already has is shown as that same
// object and not as a second contact built from the record.
std::shared_ptr<engine::NgnContact> EngineContactsHost::contactForRecord(const DirectoryRecord& record) {
    if (auto known = NgnEngine::getInstance()->getContactByPhoneNumber(record.userId)) return known;
    return engine::NgnContact::createWithXTARNUser(record.userId, "", record.name, record.email,
                                                   record.avatar);
}

// Unlike the overload for a Person, this one needs no source: contactForRecord finds or makes the
// contact.
bool EngineContactsHost::openContactDetails(const DirectoryRecord& record) {
    return showContactDetails && showContactDetails(contactForRecord(record));
}

// Takes the first back camera, else the first camera of whatever position: {Front, Back} gives
// Back, {Front} gives Front, and no devices give nullopt.
std::optional<av::CameraDevice> EngineContactsHost::scannerCamera() {
    const auto devices = av::cameraDevices();
    for (const auto& device : devices)
        if (device.position == av::CameraPosition::Back) return device;
    if (devices.empty()) return std::nullopt;
    return devices.front();
}

bool EngineContactsHost::engineKnowsContact(const std::string& xtarnId) {
    return NgnEngine::getInstance()->getContactByPhoneNumber(xtarnId) != nullptr;
}

// False covers both an unset callback and one that refused; the test comes first because calling
// an empty std::function throws. The other callback wrappers follow the same pattern.
bool EngineContactsHost::openParticipantSelector(const std::vector<MeetingParticipant>& participants) {
    return showParticipantSelector && showParticipantSelector(participants);
}

bool EngineContactsHost::submitMeeting(const std::vector<MeetingParticipant>& participants) {
    return submitMeetingWith && submitMeetingWith(participants);
}

bool EngineContactsHost::callMCU(const std::vector<MeetingParticipant>& participants) {
    return callMCUWith && callMCUWith(participants);
}

bool EngineContactsHost::openChat(const std::string& number) {
    return showChat && showChat(number);
}

bool EngineContactsHost::call(const std::string& number, bool video) {
    return makeCall && makeCall(number, video);
}

// Asks for the same kind that addFavorite stores, so the two must keep using one constant.
bool EngineContactsHost::hasFavorite(const std::string& number) {
    auto storage = NgnEngine::getInstance()->getStorageService();
    return storage && storage->favoriteWithNumber(number, kMessageFavorite) != nullptr;
}

// Does not check for an existing entry itself; hasFavorite is the separate question for that.
bool EngineContactsHost::addFavorite(const std::string& number) {
    auto storage = NgnEngine::getInstance()->getStorageService();
    return storage && storage->addFavorite(std::make_shared<engine::NgnFavorite>(number, kMessageFavorite));
}

} // namespace zavrel::contacts
