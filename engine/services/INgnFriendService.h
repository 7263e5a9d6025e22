// The friend service's operations as screens reach them: the personal contacts by group with their
// look-ups and edits, the company directory cache and its refreshes. Screens hold this, so a test can
// hand them a fake instead of the engine's.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zavrel::engine {

// Forward declarations are enough, because the interface handles these types through shared
// pointers and references. Code that looks inside one needs its full definition.
class NgnContact;
class NgnGroupTree;
class NgnGroupUser;

class INgnFriendService {
public:
    using ContactList = std::vector<std::shared_ptr<NgnContact>>;
    using GroupMap = std::map<std::string, ContactList>;
    using NumberMap = std::unordered_map<std::string, std::shared_ptr<NgnContact>>;
    using TreeList = std::vector<std::shared_ptr<NgnGroupTree>>;
    using UserList = std::vector<std::shared_ptr<NgnGroupUser>>;

    // Fields left out when filling this in are empty strings. Naming the fields also keeps six
    // values of the same type from being swapped by position.
    struct NewContact {
        std::string xtarnId{}, accountName{}, name{}, email{}, avatar{}, group{};
    };
    // Plain strings cannot tell a field that was left out from one meant to be empty. Unlike
    // NewContact, this carries no accountName.
    struct ContactDetails {
        std::string xtarnId{}, name{}, email{}, avatar{}, age{}, gender{}, country{}, state{}, city{},
            group{};
    };

    // Virtual, so a holder may destroy an implementation through this interface.
    virtual ~INgnFriendService() = default;

    virtual bool isLoading() const = 0;
    virtual bool isStarted() const = 0;
    virtual std::string getXTARNID() = 0;

    // Look-ups and copies of the maps.
    virtual ContactList contacts() = 0;
    virtual std::vector<std::string> groups() = 0;
    // The optional lets an absent result differ from an empty list, so test it before use.
    virtual std::optional<ContactList> contactsInGroup(const std::string& group) = 0;
    // NumberMap is unordered, so do not rely on its iteration order.
    virtual NumberMap contactsPhones() = 0;
    virtual NumberMap numbers2ContactsMapper() = 0;
    virtual GroupMap contactsByGroup() = 0;
    // GroupMap iterates by group name in std::string order, so any other sorting can concern just
    // the lists inside it.
    virtual GroupMap sortedContactsByGroup(bool includeEmpty) = 0;
    virtual std::vector<std::string> groupsIncludeContact(const std::string& xtarnId) = 0;
    virtual ContactList contactsWithPredicate(const std::function<bool(const NgnContact&)>& predicate) = 0;
    virtual std::shared_ptr<NgnContact> getContactByUri(const std::string& uri) = 0;
    // Takes an optional, so a caller can pass on an id it may not have, unlike the URI look-up,
    // which needs a string.
    virtual std::shared_ptr<NgnContact> getContactByXtarnId(const std::optional<std::string>& xtarnId) = 0;
    virtual std::shared_ptr<NgnContact> getContactByPhoneNumber(const std::optional<std::string>& number) = 0;
    virtual bool isMyFriendByUri(const std::string& uri) = 0;
    virtual bool isMyFriendByPhoneNumber(const std::string& number) = 0;
    virtual bool isMyFriendByXtarnid(const std::string& xtarnId) = 0;
    virtual bool isMyPrivateFriendByUri(const std::string& uri) = 0;
    virtual bool isMyFriendPersonalByXtarnid(const std::string& xtarnId) = 0;

    // Refreshes from the web API, on the service's loader queue.
    virtual void asyncGetAllXTARNContactsFromServer() = 0;
    // Returns nothing, so the caller cannot take the refreshed tree from this call.
    virtual void asyncGetCUGUserGroupTree() = 0;
    virtual void asyncGetCUGGroupUsersByGroupId(const std::string& groupId) = 0;

    // Local edits.
    virtual void AddContact(const NewContact& contact) = 0;
    virtual void UpdateContact(const ContactDetails& details) = 0;
    virtual void DeleteContact(const std::string& xtarnId) = 0;
    virtual void DeleteContacts(const std::vector<std::string>& xtarnIds) = 0;
    // The argument count picks the overload; this one names a single group.
    virtual void DeleteContact(const std::string& xtarnId, const std::string& group) = 0;
    // The source group is required, while the destination may be nullopt.
    virtual void MoveContact(const std::string& xtarnId, const std::string& from,
                             const std::optional<std::string>& to) = 0;
    virtual void ChangeGroupName(const std::string& oldName, const std::string& newName) = 0;
    // The one local edit that reports a result.
    virtual bool DeleteGroup(const std::string& group) = 0;

    // The company directory cache.
    virtual std::optional<GroupMap> loadContactFromDatabase() = 0;
    virtual TreeList loadAllGroupTreeFromDatabase() = 0;
    virtual TreeList loadGroupTreesFromDatabaseByParentGroupTreeId(const std::string& parentId) = 0;
    virtual UserList loadAllGroupUsersFromDatabase() = 0;
    virtual UserList loadGroupUsersFromDatabaseByGroupId(const std::string& groupId) = 0;
    virtual UserList loadGroupUsersByName(const std::string& text) = 0;
    // Gives a number without handing over the list of users.
    virtual int getGroupUsersCountFromDatabaseByGroupId(const std::string& groupId) = 0;
};

} // namespace zavrel::engine
