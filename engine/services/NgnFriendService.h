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
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/services/INgnFriendService.h"
#include "engine/services/NgnBaseService.h"
#include "platform/foundation/Value.h"

namespace zavrel::engine {

class NgnContact;
class NgnFriendDatabase;
class NgnGroupTree;
class NgnGroupUser;
class NgnPresenceService;

class NgnFriendService : public NgnBaseService, public INgnFriendService {
public:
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
    bool isLoading() const override { return mLoading; }
    bool isStarted() const override { return mStarted; }

    // A new service id restarts the service so that its cache follows the signed-in user.
    void setXTARNID(const std::string& xtarnId);
    std::string getXTARNID() override;

    // Look-ups and copies of the maps.
    ContactList contacts() override;
    std::vector<std::string> groups() override;
    std::optional<ContactList> contactsInGroup(const std::string& group) override;
    NumberMap contactsPhones() override;
    NumberMap numbers2ContactsMapper() override;
    GroupMap contactsByGroup() override;
    // Members sorted by name; groups without members only when includeEmpty.
    GroupMap sortedContactsByGroup(bool includeEmpty) override;
    // The groups holding the contact (id normalised), once per membership.
    std::vector<std::string> groupsIncludeContact(const std::string& xtarnId) override;
    ContactList contactsWithPredicate(const std::function<bool(const NgnContact&)>& predicate) override;
    std::shared_ptr<NgnContact> getContactByUri(const std::string& uri) override;
    std::shared_ptr<NgnContact> getContactByXtarnId(const std::optional<std::string>& xtarnId) override;
    std::shared_ptr<NgnContact> getContactByPhoneNumber(const std::optional<std::string>& number) override;
    bool isMyFriendByUri(const std::string& uri) override;
    bool isMyFriendByPhoneNumber(const std::string& number) override;
    bool isMyFriendByXtarnid(const std::string& xtarnId) override;
    bool isMyPrivateFriendByUri(const std::string& uri) override;
    // Whether the database has a personal contact row of the id; false too when the file cannot be read.
    bool isMyFriendPersonalByXtarnid(const std::string& xtarnId) override;

    // Synchronisation with the web API.
    void serverRegistered();
    void asyncGetAllXTARNContactsFromServer() override;
    // True when the server's list was taken; false (and nothing changed) on a web or database failure.
    bool getAllXTARNContactsFromServer();
    void asyncGetCUGUserGroupTree() override;
    void getCUGUserGroupTree();
    void asyncGetCUGGroupUsersByGroupId(const std::string& groupId) override;
    bool getGroupTreeFromServer();
    // Writes the company groups below parentId, each before its sub-groups; needs an open session.
    // A group already in the tree (a cycle) or nested beyond the bound is left out with what is below.
    void insertSubGroupTreeFromParent(const std::string& parentId, const foundation::Array& subGroups,
                                      std::set<std::string>& seen, int depth = 0);
    bool getGroupUsersFromServerByGroupTreeArray(const TreeList& trees);
    bool getGroupUsersFromServerByGroupId(const std::string& groupId);
    // The replace-all variant.
    bool getGroupUsersFromServerByGroupId2(const std::string& groupId);

    // Local edits (memory and database; the matching web requests are the callers' business).
    void AddContact(const NewContact& contact) override;
    // Writes the details of a known contact (the one in memory stays as it is).
    void UpdateContact(const ContactDetails& details) override;
    void DeleteContact(const std::string& xtarnId) override;
    void DeleteContacts(const std::vector<std::string>& xtarnIds) override;
    void DeleteContact(const std::string& xtarnId, const std::string& group) override;
    void MoveContact(const std::string& xtarnId, const std::string& from,
                     const std::optional<std::string>& to) override;
    void ChangeGroupName(const std::string& oldName, const std::string& newName) override;
    // False, changing nothing, while the group has members.
    bool DeleteGroup(const std::string& group) override;
    // Files a contact in memory (and its row when writeRow); an empty id only makes sure the group exists.
    std::shared_ptr<NgnContact> addContactInner(const std::string& xtarnId, const std::string& accountName,
                                                const std::string& name, const std::string& email,
                                                const std::string& avatar, const std::string& group,
                                                bool writeRow);

    // Database readers; none or empty while no service id is set or the file cannot be read.
    std::optional<GroupMap> loadContactFromDatabase() override;
    TreeList loadAllGroupTreeFromDatabase() override;
    TreeList loadGroupTreesFromDatabaseByParentGroupTreeId(const std::string& parentId) override;
    // Keeps the stored groups that hang from Root by a path within the depth bound on which no group
    // comes twice: a stored cycle is never handed out.
    TreeList soundGroupTrees(TreeList trees);
    UserList loadAllGroupUsersFromDatabase() override;
    // A query over groupTree or groupUser, its "?" bound to the values in order.
    TreeList getGroupTreesFromDatabaseByQueryString(const std::string& sql,
                                                    const std::vector<std::string>& values = {});
    UserList getGroupUsersFromDatabaseByQueryString(const std::string& sql,
                                                    const std::vector<std::string>& values = {});
    UserList loadGroupUsersFromDatabaseByGroupId(const std::string& groupId) override;
    UserList loadGroupUsersByName(const std::string& text) override;
    int getGroupUsersCountFromDatabaseByGroupId(const std::string& groupId) override;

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
    // The "group_id|parent_id" rows of the stored tree that soundGroupTrees keeps, for mSoundTreeProfile.
    std::optional<std::set<std::string>> mSoundTree;
    std::string mSoundTreeProfile;

    // The serial loader queue.
    std::mutex mQueueMutex; // guards mQueue, mQueueBusy, mQueueStop
    std::condition_variable mQueueCond;
    std::deque<std::function<void()>> mQueue;
    bool mQueueBusy = false;
    bool mQueueStop = false;
    std::thread mLoader;
};

} // namespace zavrel::engine
