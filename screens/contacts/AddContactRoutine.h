// Adding a person to one of the user's private groups: the web request, the local friend record and
// the friend request message. Blocking: run it off the main thread and show its outcome on it. The
// user search, the add-by-id screen and the details screen all run this one routine.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/services/NgnWebServiceUtils.h"
#include "screens/contacts/DirectoryRecords.h"

namespace zavrel::contacts {

class AddContactServices {
public:
    virtual ~AddContactServices() = default;
    virtual bool isPrivateFriend(const std::string& xtarnId) = 0;
    virtual engine::NgnWebReply addContact(const std::string& xtarnId, const std::string& wireGroup) = 0;
    virtual void storeFriend(const DirectoryRecord& record, const std::string& wireGroup) = 0;
    virtual void sendFriendRequest(const std::string& xtarnId) = 0;
};

// The engine's: x=3050, the friend service, and the "add_contact" message of the message manager. A
// given friend-request sender replaces the message manager's.
std::unique_ptr<AddContactServices>
engineAddContactServices(std::function<void(const std::string&)> friendRequestSender = {});

struct AddContactRequest {
    std::string xtarnId;
    std::string groupName;           // as shown: the localised "My Contacts" is the default group
    bool checkAlreadyFriend = false; // the add-by-id and details copies test it first
};

struct AddContactOutcome {
    enum class Kind { Added, Failed, AlreadyFriend };
    Kind kind = Kind::Failed;
    std::string alertTitle, alertMessage; // empty when added
    size_t friendsStored = 0;
};

AddContactOutcome runAddContact(AddContactServices& services, const AddContactRequest& request);

} // namespace zavrel::contacts
