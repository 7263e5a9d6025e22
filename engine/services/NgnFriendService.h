// The signed-in user's social data: the personal contacts ("friends") filed under named groups, and
// the company directory (a tree of groups with their users). Contacts are held in memory, cached in the
// per-account friend database, and brought up to date from the web API after every registration on the
// service's serial loader queue. One recursive lock (mMutex) guards the maps and every database session;
// web requests are made before it is taken. Maps are handed out as copies.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/services/NgnBaseService.h"
#include "platform/foundation/Value.h"

namespace zavrel::engine {

class NgnContact;
class NgnFriendDatabase;
class NgnGroupTree;
class NgnGroupUser;
class NgnPresenceService;

class NgnFriendService : public NgnBaseService {
public:
    using ContactList = std::vector<std::shared_ptr<NgnContact>>;
    using GroupMap = std::map<std::string, ContactList>;
    using NumberMap = std::unordered_map<std::string, std::shared_ptr<NgnContact>>;
    using TreeList = std::vector<std::shared_ptr<NgnGroupTree>>;
    using UserList = std::vector<std::shared_ptr<NgnGroupUser>>;

    NgnFriendService();
    // Waits for a running synchronisation to finish; queued ones are dropped.
    ~NgnFriendService() override;

    // Loads the personal contacts of the current service id from the database (on the main thread).
    bool start() override;
    bool stop() override;
    // Runs syncLoad on the main thread, waiting for it unless asynchronous.
    void load(bool asynchronous);
    void syncLoad();
    void unload();
    bool isLoading() const { return mLoading; }
    bool isStarted() const { return mStarted; }

    // A new service id restarts the service so that its cache follows the signed-in user.
    void setXTARNID(const std::string& xtarnId);
    std::string getXTARNID();

    // Look-ups and copies of the maps.
    ContactList contacts();
    std::vector<std::string> groups();
    std::optional<ContactList> contactsInGroup(const std::string& group);
    NumberMap contactsPhones();
    NumberMap numbers2ContactsMapper();
    GroupMap contactsByGroup();
    // Members sorted by name; groups without members only when includeEmpty.
    GroupMap sortedContactsByGroup(bool includeEmpty);
    // The groups holding the contact (id normalised), once per membership.
    std::vector<std::string> groupsIncludeContact(const std::string& xtarnId);
    ContactList contactsWithPredicate(const std::function<bool(const NgnContact&)>& predicate);
    std::shared_ptr<NgnContact> getContactByUri(const std::string& uri);
    std::shared_ptr<NgnContact> getContactByXtarnId(const std::optional<std::string>& xtarnId);
    virtual std::shared_ptr<NgnContact> getContactByPhoneNumber(const std::optional<std::string>& number);
    bool isMyFriendByUri(const std::string& uri);
    bool isMyFriendByPhoneNumber(const std::string& number);
    bool isMyFriendByXtarnid(const std::string& xtarnId);
    bool isMyPrivateFriendByUri(const std::string& uri);
    // Whether the database has a personal contact row of the id; false too when the file cannot be read.
    bool isMyFriendPersonalByXtarnid(const std::string& xtarnId);

    // Synchronisation with the web API.
    void serverRegistered();
    void asyncGetAllXTARNContactsFromServer();
    // True when the server's list was taken; false (and nothing changed) on a web or database failure.
    bool getAllXTARNContactsFromServer();
    void asyncGetCUGUserGroupTree();
    void getCUGUserGroupTree();
    void asyncGetCUGGroupUsersByGroupId(const std::string& groupId);
    bool getGroupTreeFromServer();
    // Writes the company groups below parentId, each before its sub-groups; needs an open session.
    void insertSubGroupTreeFromParent(const std::string& parentId, const foundation::Array& subGroups,
                                      int depth = 0);
    bool getGroupUsersFromServerByGroupTreeArray(const TreeList& trees);
    bool getGroupUsersFromServerByGroupId(const std::string& groupId);
    // The replace-all variant.
    bool getGroupUsersFromServerByGroupId2(const std::string& groupId);

    // Local edits (memory and database; the matching web requests are the callers' business).
    struct NewContact {
        std::string xtarnId, accountName, name, email, avatar, group;
    };
    struct ContactDetails {
        std::string xtarnId, name, email, avatar, age, gender, country, state, city, group;
    };
    void AddContact(const NewContact& contact);
    // Writes the details of a known contact (the one in memory stays as it is).
    void UpdateContact(const ContactDetails& details);
    void DeleteContact(const std::string& xtarnId);
    void DeleteContacts(const std::vector<std::string>& xtarnIds);
    void DeleteContact(const std::string& xtarnId, const std::string& group);
    void MoveContact(const std::string& xtarnId, const std::string& from,
                     const std::optional<std::string>& to);
    void ChangeGroupName(const std::string& oldName, const std::string& newName);
    // False, changing nothing, while the group has members.
    bool DeleteGroup(const std::string& group);
    // Files a contact in memory (and its row when writeRow); an empty id only makes sure the group exists.
    std::shared_ptr<NgnContact> addContactInner(const std::string& xtarnId, const std::string& accountName,
                                                const std::string& name, const std::string& email,
                                                const std::string& avatar, const std::string& group,
                                                bool writeRow);

    // Database readers; none or empty while no service id is set or the file cannot be read.
    std::optional<GroupMap> loadContactFromDatabase();
    TreeList loadAllGroupTreeFromDatabase();
    TreeList loadGroupTreesFromDatabaseByParentGroupTreeId(const std::string& parentId);
    UserList loadAllGroupUsersFromDatabase();
    // A query over groupTree or groupUser, its "?" bound to the values in order.
    TreeList getGroupTreesFromDatabaseByQueryString(const std::string& sql,
                                                    const std::vector<std::string>& values = {});
    UserList getGroupUsersFromDatabaseByQueryString(const std::string& sql,
                                                    const std::vector<std::string>& values = {});
    UserList loadGroupUsersFromDatabaseByGroupId(const std::string& groupId);
    UserList loadGroupUsersByName(const std::string& text);
    int getGroupUsersCountFromDatabaseByGroupId(const std::string& groupId);

    // Blocks until the loader queue has nothing queued or running (at most the time-out).
    bool waitForLoader(double seconds);

private:
    template <typename Result, typename Read> Result readDatabase(Read read);
    std::string profile() const;
    void queue(std::function<void()> task);
    void loaderLoop();
    void postChanged(int type);
    void tellPresence(const std::function<void(NgnPresenceService&)>& action);

    std::atomic<bool> mStarted{false};
    std::atomic<bool> mLoading{false};
    std::recursive_mutex mMutex; // guards the fields below and the database
    std::string mXTARNID;
    GroupMap mContactsByGroup;
    NumberMap mNumbers2ContacstMapper;
    std::unique_ptr<NgnFriendDatabase> mDatabase;

    // The serial loader queue.
    std::mutex mQueueMutex; // guards mQueue, mQueueBusy, mQueueStop
    std::condition_variable mQueueCond;
    std::deque<std::function<void()>> mQueue;
    bool mQueueBusy = false;
    bool mQueueStop = false;
    std::thread mLoader;
};

} // namespace zavrel::engine
