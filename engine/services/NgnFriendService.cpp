/*
 * Keeps the signed-in account's contacts in two maps in memory, one by group and one by id, and
 * brings them and the database in line with the web service's replies. Local edits change memory
 * and database under mMutex and, once it is released, tell the presence service or post a change.
 * The async calls queue refreshes for one loader thread, and a refresh fetches its reply before it
 * takes the lock. Methods that hold mMutex call others that take it again, so it must be
 * recursive. Database statements need an open Session around them.
 */
#include "engine/services/NgnFriendService.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "engine/services/NgnContact.h"
#include "engine/services/NgnContactEventArgs.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFriendDatabase.h"
#include "engine/services/NgnGroupTree.h"
#include "engine/services/NgnGroupUser.h"
#include "engine/services/NgnNotificationCenter.h"
#include "engine/services/NgnPresenceService.h"
#include "engine/services/NgnUriUtils.h"
#include "engine/services/NgnWebServiceUtils.h"
#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_thread.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"

namespace zavrel::engine {

namespace {

constexpr const char* kFriendServiceTag = "NgnFriendService///: ";
// Company groups nested deeper than this are left out: a hostile reply or a stored cycle.
constexpr int kMaxGroupDepth = 64;
using Session = NgnFriendDatabase::Session;

std::string text(const foundation::Value& entry, const char* key) {
    return entry.get(key).toString();
}

// Anything that is not an array is treated as an empty one, so callers can loop over a reply
// without checks. The result is a reference: the value it came from must stay alive while it is
// used.
const foundation::Array& arrayOf(const foundation::Value& value) {
    static const foundation::Array empty;
    const auto* array = value.array();
    return array ? *array : empty;
}

// Removes the first member with the id; the removed contact or none.
std::shared_ptr<NgnContact> removeFirst(NgnFriendService::ContactList& members, const std::string& xtarnId) {
    const auto it =
        std::find_if(members.begin(), members.end(), [&](const auto& c) { return c->xtarnId() == xtarnId; });
    if (it == members.end()) return nullptr;
    // The pointer is copied before the erase, so the contact survives for the caller, who may
    // still need its presence id or file it in another group.
    auto contact = *it;
    members.erase(it);
    return contact;
}

// The items of from that do not occur in other, in order.
std::vector<std::string> minus(const std::vector<std::string>& from, const std::vector<std::string>& other) {
    // The set makes each look-up cheap. Repeated items of the first list stay repeated: {1,2,2,3}
    // minus {3} gives {1,2,2}.
    const std::set<std::string> others(other.begin(), other.end());
    std::vector<std::string> out;
    for (const auto& id : from)
        if (!others.count(id)) out.push_back(id);
    return out;
}

} // namespace

NgnFriendService::NgnFriendService() : mDatabase(std::make_unique<NgnFriendDatabase>()) {
    // Started in the body, when the queue, its mutex and the other members have been constructed,
    // since the new thread uses them at once.
    mLoader = std::thread([this] { loaderLoop(); });
}

NgnFriendService::~NgnFriendService() {
    {
        std::lock_guard lock(mQueueMutex);
        // Set under the queue mutex, so the loader cannot miss it between testing its condition
        // and going to sleep. Waiting tasks are dropped; a running one is finished before join()
        // returns, so it never meets a destroyed service.
        mQueueStop = true;
        mQueue.clear();
    }
    mQueueCond.notify_all();
    mLoader.join();
}

// Life cycle ---------------------------------------------------------------------------------------------

bool NgnFriendService::start() {
    tsk_system_log("%sStart()\n", kFriendServiceTag);
    mStarted = true;
    load(false);
    return true;
}

bool NgnFriendService::stop() {
    tsk_system_log("%sStop()\n", kFriendServiceTag);
    mStarted = false;
    unload();
    return true;
}

void NgnFriendService::load(bool asynchronous) {
    // The maps are filled on the main thread, whichever thread calls. start() passes false for
    // asynchronous, which makes the last argument true.
    foundation::performOnMainThread([this] { syncLoad(); }, !asynchronous);
}

void NgnFriendService::syncLoad() {
    mLoading = true;
    std::lock_guard lock(mMutex);
    // Rows are added to whatever the maps hold, so unload() must have run before, as it does in
    // setXTARNID() through stop(); otherwise each group would list its contacts twice.
    if (!mXTARNID.empty()) {
        Session session(*mDatabase, profile());
        if (session.isOpen()) {
            for (const auto& row : mDatabase->personalContacts()) {
                if (row.userId.empty()) {
                    // A marker row has no user id. It creates the group without a member, which is
                    // how an empty group survives a restart.
                    mContactsByGroup.try_emplace(row.groupName); // a group marker row
                    continue;
                }
                auto contact = NgnContact::createWithXTARNUser(row.userId, row.accountName,
                                                               row.name.empty() ? row.userId : row.name,
                                                               row.email, row.avatar);
                // A person stored in several groups has a contact object for each row; the id map
                // keeps the one read last.
                mNumbers2ContacstMapper[row.userId] = contact;
                mContactsByGroup[row.groupName].push_back(contact);
            }
        }
    }
    mLoading = false;
}

void NgnFriendService::unload() {
    // Empties the memory only; the database keeps its rows and the next syncLoad() reads them
    // again.
    std::lock_guard lock(mMutex);
    mContactsByGroup.clear();
    mNumbers2ContacstMapper.clear();
}

void NgnFriendService::setXTARNID(const std::string& xtarnId) {
    {
        std::lock_guard lock(mMutex);
        // Setting the same account again does nothing, which spares a reload and leaves the
        // current contacts in place.
        if (xtarnId == mXTARNID) return;
        mXTARNID = xtarnId;
    }
    // Called after the lock is released: the reload runs on the main thread and takes mMutex
    // there, so holding it here would hold that thread up.
    stop();
    start();
}

std::string NgnFriendService::getXTARNID() {
    std::lock_guard lock(mMutex);
    return mXTARNID;
}

std::string NgnFriendService::profile() const {
    return NgnEngine::getInstance()->profile();
}

void NgnFriendService::postChanged(int type) {
    NgnNotificationCenter::postNotificationOnMainThreadWithName(kNgnContactEventArgs_Name,
                                                                std::make_shared<NgnContactEventArgs>(type));
}

void NgnFriendService::tellPresence(const std::function<void(NgnPresenceService&)>& action) {
    // Does nothing when there is no presence service. The callers in this class release mMutex
    // first, so the action runs without it.
    if (auto presence = NgnEngine::getInstance()->getPresenceService()) action(*presence);
}

// Loader queue --------------------------------------------------------------------------------------------

void NgnFriendService::queue(std::function<void()> task) {
    {
        std::lock_guard lock(mQueueMutex);
        // Once the destructor has begun, new tasks are dropped, since the loader would not run
        // them any more.
        if (mQueueStop) return;
        mQueue.push_back(std::move(task));
    }
    mQueueCond.notify_all();
}

void NgnFriendService::loaderLoop() {
    tsk_thread_set_name("friend-loader");
    std::unique_lock lock(mQueueMutex);
    while (true) {
        mQueueCond.wait(lock, [this] { return mQueueStop || !mQueue.empty(); });
        // Tested before the queue, so stopping wins over tasks that are still waiting.
        if (mQueueStop) return;
        auto task = std::move(mQueue.front());
        mQueue.pop_front();
        // Set before the mutex is released. Without it waitForLoader() would see an empty queue
        // and report the loader idle while the last task is still running.
        mQueueBusy = true;
        // The task runs without the queue mutex, so other threads, and the task itself, can queue
        // more work meanwhile.
        lock.unlock();
        task();
        lock.lock();
        mQueueBusy = false;
        // Wakes waitForLoader(), whose condition can become true only now that the busy flag is
        // cleared.
        mQueueCond.notify_all();
    }
}

bool NgnFriendService::waitForLoader(double seconds) {
    std::unique_lock lock(mQueueMutex);
    // True when the queue is empty and no task runs, or when the service is stopping; false when
    // the time runs out first. Called from inside a task it waits the full time, because that task
    // keeps the loader busy.
    return mQueueCond.wait_for(lock, std::chrono::duration<double>(seconds),
                               [this] { return mQueueStop || (mQueue.empty() && !mQueueBusy); });
}

// Look-ups -------------------------------------------------------------------------------------------------

NgnFriendService::ContactList NgnFriendService::contacts() {
    std::lock_guard lock(mMutex);
    ContactList all;
    // Taken from the id map, so a person in several groups appears once. Colleagues added by
    // getGroupUsersFromServerByGroupId() are included although they belong to no personal group.
    for (const auto& [id, contact] : mNumbers2ContacstMapper)
        all.push_back(contact);
    return all;
}

std::vector<std::string> NgnFriendService::groups() {
    std::lock_guard lock(mMutex);
    std::vector<std::string> names;
    for (const auto& [name, members] : mContactsByGroup)
        names.push_back(name);
    return names;
}

std::optional<NgnFriendService::ContactList> NgnFriendService::contactsInGroup(const std::string& group) {
    std::lock_guard lock(mMutex);
    const auto it = mContactsByGroup.find(group);
    // An unknown group gives no value, an existing group without members gives an empty list.
    return it == mContactsByGroup.end() ? std::nullopt : std::optional<ContactList>(it->second);
}

NgnFriendService::NumberMap NgnFriendService::contactsPhones() {
    return numbers2ContactsMapper();
}

NgnFriendService::NumberMap NgnFriendService::numbers2ContactsMapper() {
    std::lock_guard lock(mMutex);
    // The map is copied under the lock, so the caller can walk it freely; the contact objects in
    // it are still the shared ones.
    return mNumbers2ContacstMapper;
}

NgnFriendService::GroupMap NgnFriendService::contactsByGroup() {
    std::lock_guard lock(mMutex);
    return mContactsByGroup;
}

NgnFriendService::GroupMap NgnFriendService::sortedContactsByGroup(bool includeEmpty) {
    std::lock_guard lock(mMutex);
    GroupMap sorted;
    for (const auto& [name, members] : mContactsByGroup) {
        if (members.empty() && !includeEmpty) continue;
        // A copy is sorted, which leaves the stored order alone. The stable sort keeps contacts
        // with equal names in that stored order.
        auto copy = members;
        std::stable_sort(copy.begin(), copy.end(),
                         [](const auto& a, const auto& b) { return a->compareName(*b) < 0; });
        sorted[name] = std::move(copy);
    }
    return sorted;
}

std::vector<std::string> NgnFriendService::groupsIncludeContact(const std::string& xtarnId) {
    // The id is converted first because members are filed under converted ids by
    // addContactInner(). A group is named once for each matching member.
    const std::string id = NgnContact::covertToXTARNId(xtarnId);
    std::lock_guard lock(mMutex);
    std::vector<std::string> names;
    for (const auto& [name, members] : mContactsByGroup)
        for (const auto& member : members)
            if (member->xtarnId() == id) names.push_back(name);
    return names;
}

NgnFriendService::ContactList
NgnFriendService::contactsWithPredicate(const std::function<bool(const NgnContact&)>& predicate) {
    ContactList out;
    // Works on the copy from contacts(), so the predicate runs without the lock and may call back
    // into the service.
    for (const auto& contact : contacts())
        if (predicate(*contact)) out.push_back(contact);
    return out;
}

std::shared_ptr<NgnContact> NgnFriendService::getContactByUri(const std::string& uri) {
    // A URI without a user part has no contact; otherwise the user part must equal a key of the id
    // map exactly.
    const auto user = NgnUriUtils::getUserName(NgnUriUtils::makeValidSipUri(uri));
    return user ? getContactByPhoneNumber(*user) : nullptr;
}

std::shared_ptr<NgnContact> NgnFriendService::getContactByXtarnId(const std::optional<std::string>& xtarnId) {
    return getContactByPhoneNumber(xtarnId);
}

std::shared_ptr<NgnContact>
NgnFriendService::getContactByPhoneNumber(const std::optional<std::string>& number) {
    // Having no number is not an error and gives no contact. The number is looked up as it stands,
    // without the conversion that AddContact() applies.
    if (!number) return nullptr;
    std::lock_guard lock(mMutex);
    const auto it = mNumbers2ContacstMapper.find(*number);
    return it == mNumbers2ContacstMapper.end() ? nullptr : it->second;
}

bool NgnFriendService::isMyFriendByUri(const std::string& uri) {
    return getContactByUri(uri) != nullptr;
}

bool NgnFriendService::isMyFriendByPhoneNumber(const std::string& number) {
    return getContactByPhoneNumber(number) != nullptr;
}

bool NgnFriendService::isMyFriendByXtarnid(const std::string& xtarnId) {
    return getContactByXtarnId(xtarnId) != nullptr;
}

bool NgnFriendService::isMyPrivateFriendByUri(const std::string& uri) {
    // Asks the database and not the id map, so a company colleague who is only in the directory is
    // not counted, as isMyFriendByUri() would.
    return isMyFriendPersonalByXtarnid(
        NgnUriUtils::getUserName(NgnUriUtils::makeValidSipUri(uri)).value_or(""));
}

bool NgnFriendService::isMyFriendPersonalByXtarnid(const std::string& xtarnId) {
    // Group marker rows have an empty user id, so an empty id could match one of them and must be
    // refused here.
    if (xtarnId.empty()) return false;
    std::lock_guard lock(mMutex);
    Session session(*mDatabase, profile());
    // A file that cannot be read answers no, never "is my friend".
    return session.isOpen() && mDatabase->hasPersonalContact(xtarnId).value_or(false);
}

// Database readers
// -------------------------------------------------------------------------------------------

std::optional<NgnFriendService::GroupMap> NgnFriendService::loadContactFromDatabase() {
    std::lock_guard lock(mMutex);
    // No value means the stored contacts could not be read, which a caller must tell apart from an
    // empty map: getAllXTARNContactsFromServer() gives up on the first and goes on with the
    // second.
    if (mXTARNID.empty()) return std::nullopt;
    Session session(*mDatabase, profile());
    if (!session.isOpen()) return std::nullopt;
    GroupMap groups;
    for (const auto& row : mDatabase->personalContacts()) {
        // Marker rows are left out, so a group without contacts is missing from the result. The
        // maps in memory are not touched.
        if (row.userId.empty()) continue;
        auto contact = NgnContact::createWithXTARNUser(
            row.userId, row.accountName, row.name.empty() ? row.userId : row.name, row.email, row.avatar);
        contact->setGroupName(row.groupName);
        groups[row.groupName].push_back(contact);
    }
    return groups;
}

// A read of the directory cache in a database session of its own; the empty result without a
// signed-in account or an open database.
template <typename Result, typename Read> Result NgnFriendService::readDatabase(Read read) {
    std::lock_guard lock(mMutex);
    // Result() is an empty list for the list readers and 0 for the user count, so callers cannot
    // tell a failed open from an empty directory.
    if (mXTARNID.empty()) return Result();
    Session session(*mDatabase, profile());
    if (!session.isOpen()) return Result();
    return read(*mDatabase);
}

NgnFriendService::TreeList
NgnFriendService::getGroupTreesFromDatabaseByQueryString(const std::string& sql,
                                                         const std::vector<std::string>& values) {
    return readDatabase<TreeList>(
        [&](NgnFriendDatabase& db) { return db.getGroupTreesFromDatabaseByQueryString(sql, values); });
}

NgnFriendService::UserList
NgnFriendService::getGroupUsersFromDatabaseByQueryString(const std::string& sql,
                                                         const std::vector<std::string>& values) {
    return readDatabase<UserList>(
        [&](NgnFriendDatabase& db) { return db.getGroupUsersFromDatabaseByQueryString(sql, values); });
}

NgnFriendService::TreeList NgnFriendService::loadAllGroupTreeFromDatabase() {
    // Filtered after the query, so groups that cannot be reached from Root are not shown and the
    // name order of the query is kept.
    return soundGroupTrees(getGroupTreesFromDatabaseByQueryString(
        "SELECT * FROM groupTree ORDER BY group_name COLLATE NOCASE ASC"));
}

NgnFriendService::TreeList
NgnFriendService::loadGroupTreesFromDatabaseByParentGroupTreeId(const std::string& parentId) {
    return soundGroupTrees(getGroupTreesFromDatabaseByQueryString(
        "SELECT * FROM groupTree WHERE parent_id = ? ORDER BY group_name COLLATE NOCASE ASC", {parentId}));
}

NgnFriendService::TreeList NgnFriendService::soundGroupTrees(TreeList trees) {
    // Keeps those rows whose link to their parent was accepted in a walk down from Root. The walk
    // is done once for a profile and remembered; getGroupTreeFromServer() resets it when it stores
    // a new tree.
    std::lock_guard lock(mMutex);
    const std::string owner = profile();
    if (!mSoundTree || mSoundTreeProfile != owner) {
        // Breadth first from Root, each group taken the first time it is met.
        std::multimap<std::string, std::string> children;
        for (const auto& tree : getGroupTreesFromDatabaseByQueryString("SELECT * FROM groupTree"))
            if (tree) children.emplace(tree->parentGroupId(), tree->groupId());
        // Root counts as seen from the start, so a stored row cannot make it a child of another
        // group.
        std::set<std::string> sound, seen{"Root"};
        std::vector<std::string> level{"Root"};
        // Depth runs from 0 to 64, so groups down to 65 levels below Root are kept. The loop ends
        // earlier once a level has no children.
        for (int depth = 0; depth <= kMaxGroupDepth && !level.empty(); ++depth) {
            std::vector<std::string> next;
            for (const auto& parent : level) {
                const auto [from, to] = children.equal_range(parent);
                for (auto child = from; child != to; ++child) {
                    // With the rows A under Root, B under A and A under B, the walk accepts the
                    // first two and meets A again below B. That third link is left out, which
                    // breaks the cycle.
                    if (!seen.insert(child->second).second) {
                        TSK_DEBUG_WARN("stored group %s under %s is in the tree already: left out",
                                       child->second.c_str(), parent.c_str());
                        continue;
                    }
                    // The parent is part of the key because a group may be stored under two
                    // parents: "A|Root" can be accepted while the row of A under B is dropped.
                    sound.insert(child->second + "|" + parent);
                    next.push_back(child->second);
                }
            }
            level = std::move(next);
        }
        mSoundTree = std::move(sound);
        mSoundTreeProfile = owner;
    }
    // The list passed in may be only part of the tree, such as the children of one parent; each
    // row is judged against the walk over the whole table.
    std::erase_if(trees, [&](const auto& tree) {
        return !tree || !mSoundTree->count(tree->groupId() + "|" + tree->parentGroupId());
    });
    return trees;
}

NgnFriendService::UserList NgnFriendService::loadAllGroupUsersFromDatabase() {
    return getGroupUsersFromDatabaseByQueryString(
        "SELECT * FROM groupUser ORDER BY user_name COLLATE NOCASE ASC");
}

NgnFriendService::UserList NgnFriendService::loadGroupUsersFromDatabaseByGroupId(const std::string& groupId) {
    // Membership is held in groupRelationship and not in the user's row, so one row can appear in
    // the lists of several groups.
    return getGroupUsersFromDatabaseByQueryString(
        "SELECT * FROM groupUser WHERE user_id IN (SELECT user_id FROM groupRelationship WHERE group_id=?) "
        "ORDER BY user_name COLLATE NOCASE ASC",
        {groupId});
}

// The stored id is searched with a "0" put before it, so both ways of typing it match: for the id
// 812, "0812" and "81" are both found. The name is compared in lower case on both sides.
NgnFriendService::UserList NgnFriendService::loadGroupUsersByName(const std::string& text) {
    // instr() rather than LIKE: "%" and "_" typed by the user are plain characters, as in the name.
    return getGroupUsersFromDatabaseByQueryString("SELECT * FROM groupUser WHERE instr(lower(user_name), "
                                                  "lower(?1)) > 0 OR instr('0' || user_id, ?1) > 0 "
                                                  "ORDER BY user_name COLLATE NOCASE ASC",
                                                  {text});
}

int NgnFriendService::getGroupUsersCountFromDatabaseByGroupId(const std::string& groupId) {
    return readDatabase<int>(
        [&](NgnFriendDatabase& db) { return db.getGroupUsersCountFromDatabaseByGroupId(groupId); });
}

// Local edits
// ---------------------------------------------------------------------------------------------------

std::shared_ptr<NgnContact>
NgnFriendService::addContactInner(const std::string& xtarnId, const std::string& accountName,
                                  const std::string& name, const std::string& email,
                                  const std::string& avatar, const std::string& group, bool writeRow) {
    const std::string id = NgnContact::covertToXTARNId(xtarnId);
    std::lock_guard lock(mMutex);
    // Writing needs a session opened by the caller. Without writeRow only the memory changes,
    // which the server refresh uses because it works out the row changes itself.
    if (writeRow) {
        if (id.empty())
            mDatabase->ensureGroupMarker(group);
        else
            mDatabase->InsertDatabase({id, name, email, avatar, group, accountName});
    }
    // An empty id stands for the group alone: the group "Work" is created without members if it
    // does not exist, and no contact is returned. Callers must expect that null result.
    if (id.empty()) {
        mContactsByGroup.try_emplace(group);
        return nullptr;
    }
    auto contact = NgnContact::createWithXTARNUser(id, accountName, name, email, avatar);
    contact->setGroupName(group);
    mNumbers2ContacstMapper[id] = contact;
    // No check for an existing member is made here; AddContact() looks for the id in the groups
    // first, and the server refresh starts from cleared maps.
    mContactsByGroup[group].push_back(contact);
    return contact;
}

void NgnFriendService::AddContact(const NewContact& contact) {
    const std::string id = NgnContact::covertToXTARNId(contact.xtarnId);
    // Only a friend already in a personal group moves: the look-up also knows the company's colleagues,
    // who are no friends yet.
    const auto groups = groupsIncludeContact(id);
    if (!groups.empty()) {
        // MoveContact() posts its own change, so this path returns without a second one. If the
        // friend is in several groups, the first one found is the source.
        MoveContact(id, groups.front(), contact.group);
        return;
    }
    bool written = false;
    {
        std::lock_guard lock(mMutex);
        Session session(*mDatabase, profile());
        if (session.isOpen()) {
            addContactInner(id, contact.accountName, contact.name, contact.email, contact.avatar,
                            contact.group, true);
            written = true;
        }
    }
    // Done outside the block above, so neither the lock nor the database session is held while the
    // presence service works.
    tellPresence([&](NgnPresenceService& presence) { presence.addContact(id); });
    if (written) postChanged(CONTACT_FRIENDS_CHANGED);
}

void NgnFriendService::UpdateContact(const ContactDetails& details) {
    const std::string id = NgnContact::covertToXTARNId(details.xtarnId);
    // An id unknown to the memory is ignored and the database is not opened.
    if (!getContactByPhoneNumber(id)) return;
    bool written = false;
    {
        std::lock_guard lock(mMutex);
        Session session(*mDatabase, profile());
        // Changes the stored row only; the contact object in memory is left as it is.
        written = session.isOpen() &&
                  mDatabase->updateContactDetails(id, details.name, details.email, details.avatar,
                                                  details.age, details.gender, details.country, details.state,
                                                  details.city, details.group);
    }
    if (written) postChanged(CONTACT_FRIENDS_CHANGED);
}

void NgnFriendService::DeleteContact(const std::string& xtarnId) {
    const std::string id = NgnContact::covertToXTARNId(xtarnId);
    bool written = false;
    {
        std::lock_guard lock(mMutex);
        mNumbers2ContacstMapper.erase(id);
        // The contact is taken out of every group, since the same person may be filed in more than
        // one.
        for (auto& [name, members] : mContactsByGroup)
            removeFirst(members, id);
        Session session(*mDatabase, profile());
        // The memory has changed already, but listeners are told only when the database delete
        // succeeded too.
        written = session.isOpen() && mDatabase->deletePersonalContact(id);
    }
    tellPresence([&](NgnPresenceService& presence) { presence.removeContact(id); });
    if (written) postChanged(CONTACT_FRIENDS_CHANGED);
}

void NgnFriendService::DeleteContacts(const std::vector<std::string>& xtarnIds) {
    std::vector<std::string> presenceIds;
    bool written = false;
    {
        std::lock_guard lock(mMutex);
        // These ids are used as they stand, unlike in DeleteContact(), so they must be in the
        // converted form that the maps use as keys.
        for (const auto& id : xtarnIds) {
            mNumbers2ContacstMapper.erase(id);
            for (auto& [name, members] : mContactsByGroup)
                if (auto removed = removeFirst(members, id)) presenceIds.push_back(removed->presenceId());
        }
        Session session(*mDatabase, profile());
        written = session.isOpen() && mDatabase->deletePersonalContacts(xtarnIds);
    }
    tellPresence([&](NgnPresenceService& presence) { presence.removeContacts(presenceIds); });
    if (written) postChanged(CONTACT_FRIENDS_CHANGED);
}

void NgnFriendService::DeleteContact(const std::string& xtarnId, const std::string& group) {
    std::string presenceId;
    bool written = false;
    {
        std::lock_guard lock(mMutex);
        mNumbers2ContacstMapper.erase(xtarnId);
        const auto it = mContactsByGroup.find(group);
        if (it != mContactsByGroup.end())
            if (auto removed = removeFirst(it->second, xtarnId)) presenceId = removed->presenceId();
        Session session(*mDatabase, profile());
        written = session.isOpen() && mDatabase->deleteContactFromGroup(xtarnId, group);
    }
    // Empty when the contact was not in this group; then there is nothing for the presence service
    // to drop.
    if (!presenceId.empty())
        tellPresence([&](NgnPresenceService& presence) { presence.removeContact(presenceId); });
    if (written) postChanged(CONTACT_FRIENDS_CHANGED);
}

void NgnFriendService::MoveContact(const std::string& xtarnId, const std::string& from,
                                   const std::optional<std::string>& to) {
    // No target means the group with the empty name, which holds the contacts that belong to no
    // named group.
    const std::string target = to.value_or("");
    bool written = false;
    {
        std::lock_guard lock(mMutex);
        const auto source = mContactsByGroup.find(from);
        std::shared_ptr<NgnContact> moved =
            source == mContactsByGroup.end() ? nullptr : removeFirst(source->second, xtarnId);
        // The target group comes into being only with the contact moved into it.
        if (moved) {
            auto& members = mContactsByGroup[target];
            const bool present = std::any_of(members.begin(), members.end(),
                                             [&](const auto& c) { return c->xtarnId() == xtarnId; });
            // If the target already lists this person, the entry from the source is dropped, so
            // the group does not get a second one.
            if (!present) {
                moved->setGroupName(target);
                members.push_back(moved);
            }
        }
        Session session(*mDatabase, profile());
        written = session.isOpen() && mDatabase->moveContact(xtarnId, from, target);
    }
    if (written) postChanged(CONTACT_FRIENDS_CHANGED);
}

void NgnFriendService::ChangeGroupName(const std::string& oldName, const std::string& newName) {
    if (oldName == newName) return;
    bool written = false;
    {
        std::lock_guard lock(mMutex);
        const auto old = mContactsByGroup.find(oldName);
        // A group unknown to the memory is not renamed in the database either.
        if (old == mContactsByGroup.end()) return;
        // The members are moved out first, because erasing the entry destroys the list it holds.
        auto members = std::move(old->second);
        mContactsByGroup.erase(old);
        for (auto& member : members)
            member->setGroupName(newName);
        auto& target = mContactsByGroup[newName];
        // Renaming to an existing group merges the two: A with {1,2} renamed to B with {3} leaves
        // B with {3,1,2}.
        target.insert(target.end(), members.begin(), members.end());
        Session session(*mDatabase, profile());
        written = session.isOpen() && mDatabase->renameGroup(oldName, newName);
    }
    if (written) postChanged(CONTACT_FRIENDS_CHANGED);
}

bool NgnFriendService::DeleteGroup(const std::string& group) {
    bool written = false;
    {
        std::lock_guard lock(mMutex);
        const auto it = mContactsByGroup.find(group);
        // A group that still has members is refused, and this is the only case that returns false.
        // True therefore does not say that the database was changed.
        if (it != mContactsByGroup.end() && !it->second.empty()) return false;
        if (it != mContactsByGroup.end()) mContactsByGroup.erase(it);
        Session session(*mDatabase, profile());
        // The empty user id addresses the marker row of the group, the only row that a group
        // without contacts has.
        written = session.isOpen() && mDatabase->deleteContactFromGroup("", group);
    }
    if (written) postChanged(CONTACT_FRIENDS_CHANGED);
    return true;
}

// Synchronisation
// ----------------------------------------------------------------------------------------------

void NgnFriendService::serverRegistered() {
    std::vector<std::string> ids;
    {
        std::lock_guard lock(mMutex);
        // The ids are copied out so that the presence service can be called without the lock.
        for (const auto& [id, contact] : mNumbers2ContacstMapper)
            ids.push_back(id);
    }
    tellPresence([&](NgnPresenceService& presence) { presence.addContacts(ids); });
    postChanged(CONTACT_LIST_LOADED);
    // The contacts already in memory were announced above without waiting for the network. The
    // loader then refreshes them and announces the ids again, so that newly fetched contacts are
    // covered too.
    queue([this] {
        // The order matters: the contact refresh clears the id map, and the directory refresh
        // after it puts the company colleagues back.
        getAllXTARNContactsFromServer();
        getCUGUserGroupTree();
        std::vector<std::string> known;
        for (const auto& [id, contact] : numbers2ContactsMapper())
            known.push_back(id);
        tellPresence([&](NgnPresenceService& presence) { presence.addContacts(known); });
    });
}

void NgnFriendService::asyncGetAllXTARNContactsFromServer() {
    queue([this] { getAllXTARNContactsFromServer(); });
}

void NgnFriendService::asyncGetCUGUserGroupTree() {
    queue([this] { getCUGUserGroupTree(); });
}

void NgnFriendService::asyncGetCUGGroupUsersByGroupId(const std::string& groupId) {
    // The group id is captured by value, because the caller's string may be gone when the loader
    // gets to the task.
    queue([this, groupId] { getGroupUsersFromServerByGroupId(groupId); });
}

bool NgnFriendService::getAllXTARNContactsFromServer() {
    if (getXTARNID().empty()) return false;
    // Requested before the lock is taken, so look-ups on other threads are not held up by the
    // network. The reply is dereferenced only after checkResult() has returned 0.
    const NgnWebReply reply = NgnWebServiceUtils::getAllXTARNContacts();
    if (NgnWebServiceUtils::checkResult(reply) != 0) return false;
    const foundation::Value root(*reply);
    tsk_system_log("contact list : %s", foundation::dumpJson(root).c_str());
    std::vector<std::pair<std::string, const foundation::Array*>> serverGroups;
    for (const auto& entry : arrayOf(root.get("group_contacts"))) {
        // Entries that are not dictionaries or have the group id -1 are not taken over as groups.
        if (!entry.isDictionary() || entry.get("group_id").toInt() == -1) continue;
        // Only pointers to the member arrays are kept, so root must stay alive until the loop over
        // serverGroups is done.
        serverGroups.emplace_back(text(entry, "group"), &arrayOf(entry.get("contacts")));
    }
    // The contacts listed outside the groups are filed under the empty group name, the same one
    // that MoveContact() uses without a target.
    serverGroups.emplace_back("", &arrayOf(root.get("contacts")));

    // A unique_lock, because it has to be released by hand before the change is posted at the end.
    std::unique_lock lock(mMutex);
    const auto local = loadContactFromDatabase();
    if (!local) return false; // the cache cannot be read: keep the list in memory as it is
    std::vector<std::string> localIds;
    std::map<std::string, std::shared_ptr<NgnContact>> localMap;
    for (const auto& [group, members] : *local)
        for (const auto& contact : members) {
            localIds.push_back(contact->xtarnId());
            localMap[contact->xtarnId()] = contact;
        }
    {
        // The session and its transaction end under the lock: closing the file changes what the
        // other threads' sessions share.
        Session session(*mDatabase, profile());
        if (!session.isOpen()) return false;
        // Declared after the session and so destroyed before it: a rollback still finds the file
        // open.
        NgnFriendDatabase::Transaction transaction(*mDatabase);
        // Cleared only after the reply was accepted and the database opened, so each earlier
        // failure leaves the lists in memory as they were.
        mContactsByGroup.clear();
        mNumbers2ContacstMapper.clear();
        std::vector<std::string> serverIds;
        std::map<std::string, std::shared_ptr<NgnContact>> serverMap;
        for (const auto& [group, members] : serverGroups) {
            // The empty id creates the group and its marker row, so a group that the server lists
            // without contacts is kept as well.
            addContactInner("", "", "", "", "", group, true);
            for (const auto& member : *members) {
                if (!member.isDictionary()) continue;
                // A member without an id cannot be filed; it is skipped.
                auto contact = addContactInner(text(member, "user_id"), text(member, "accountName"),
                                               text(member, "name"), text(member, "email"),
                                               text(member, "avatar"), group, false);
                if (!contact) continue;
                // A person listed in several groups ends up here with the last of them, and that
                // entry is the one compared with the stored row.
                serverMap[contact->xtarnId()] = contact;
                serverIds.push_back(contact->xtarnId());
            }
        }
        // With 1, 2, 3 stored and 2, 3, 4 on the server, 1 is deleted here, 4 is inserted next,
        // and 2 and 3 are compared below.
        for (const auto& id : minus(localIds, serverIds))
            mDatabase->deletePersonalContact(id);
        const auto added = minus(serverIds, localIds);
        for (const auto& id : added) {
            const auto& c = serverMap[id];
            mDatabase->InsertDatabase({c->xtarnId(), c->displayName(), c->contactEmail(),
                                       c->remotePictureUrl(), c->groupName(), c->accountName()});
        }
        for (const auto& id : minus(serverIds, added)) {
            const auto server = serverMap.find(id);
            const auto stored = localMap.find(id);
            if (server == serverMap.end() || stored == localMap.end()) continue;
            const auto& s = *server->second;
            const auto& l = *stored->second;
            // A row that matches in all five values is not written again, so an unchanged list
            // causes no updates.
            if (s.displayName() == l.displayName() && s.contactEmail() == l.contactEmail() &&
                s.accountName() == l.accountName() && s.remotePictureUrl() == l.remotePictureUrl() &&
                s.groupName() == l.groupName())
                continue;
            mDatabase->updatePersonalContact({id, s.displayName(), s.contactEmail(), s.remotePictureUrl(),
                                              s.groupName(), s.accountName()});
        }
        // Everything since the transaction began becomes permanent here; leaving the block without
        // this call would roll the rows back.
        transaction.commit();
    }
    // Released before posting, so the listeners do not find the service locked by this thread.
    lock.unlock();
    postChanged(CONTACT_FRIENDS_CHANGED);
    tsk_system_log("==== GET CONTACT DONE ====");
    return true;
}

void NgnFriendService::getCUGUserGroupTree() {
    // The groups are read back from the database and not from the reply, so users are fetched only
    // for groups that pass soundGroupTrees().
    if (getGroupTreeFromServer()) getGroupUsersFromServerByGroupTreeArray(loadAllGroupTreeFromDatabase());
}

bool NgnFriendService::getGroupTreeFromServer() {
    if (getXTARNID().empty()) return false;
    const NgnWebReply reply = NgnWebServiceUtils::getCUGUserGoupTree();
    if (NgnWebServiceUtils::checkResult(reply) != 0) return false;
    const foundation::Value root(*reply);
    std::lock_guard lock(mMutex);
    Session session(*mDatabase, profile());
    // True tells that the server answered properly, not that the tree was stored.
    if (!session.isOpen()) return true;
    NgnFriendDatabase::Transaction transaction(*mDatabase);
    // The old tree is removed and the new one inserted in one transaction, so a failure in between
    // does not leave an empty or partial tree behind.
    mDatabase->clearGroupTree();
    std::set<std::string> seen{"Root"};
    insertSubGroupTreeFromParent("Root", arrayOf(root.get("group")), seen);
    transaction.commit();
    // The remembered walk describes the old rows. Without the reset, soundGroupTrees() would go on
    // filtering out groups that are new in this reply.
    mSoundTree.reset();
    return true;
}

void NgnFriendService::insertSubGroupTreeFromParent(const std::string& parentId,
                                                    const foundation::Array& subGroups,
                                                    std::set<std::string>& seen, int depth) {
    // Depth first, every node before its children; nesting is bounded against hostile replies.
    if (depth > kMaxGroupDepth) {
        if (!subGroups.empty())
            TSK_DEBUG_WARN("groups nested deeper than %d under %s: left out", kMaxGroupDepth,
                           parentId.c_str());
        return;
    }
    std::lock_guard lock(mMutex);
    for (const auto& node : subGroups) {
        if (!node.isDictionary()) continue;
        const std::string id = text(node, "group_id");
        // The set is shared by the whole recursion, so a group is stored only where it is met
        // first. For a repeated group the subgroups are skipped too, which ends a cycle such as A,
        // B, A.
        if (!seen.insert(id).second) {
            TSK_DEBUG_WARN("group %s under %s is in the tree already: left out", id.c_str(),
                           parentId.c_str());
            continue;
        }
        mDatabase->insertGroupTreeDatabaseWithGroupId(id, text(node, "group_name"), parentId);
        // The recursion takes mMutex again on each level, which works only because the mutex is
        // recursive.
        insertSubGroupTreeFromParent(id, arrayOf(node.get("sub_group")), seen, depth + 1);
    }
}

bool NgnFriendService::getGroupUsersFromServerByGroupTreeArray(const TreeList& trees) {
    // One request for each group. A group whose request fails is passed over and the others are
    // still refreshed; listeners are told once, at the end.
    for (const auto& tree : trees)
        getGroupUsersFromServerByGroupId(tree->groupId());
    tsk_system_log("======= GET GROUP USERS FROM SERVER DONE =======");
    postChanged(CONTACT_LIST_LOADED);
    return true;
}

bool NgnFriendService::getGroupUsersFromServerByGroupId(const std::string& groupId) {
    if (getXTARNID().empty()) return false;
    const NgnWebReply reply = NgnWebServiceUtils::getCUGGoupUser(groupId);
    if (NgnWebServiceUtils::checkResult(reply) != 0) return false;
    const foundation::Value root(*reply);
    std::lock_guard lock(mMutex);
    // Read before the transaction begins, so it is the state that the reply is compared with. The
    // lock is held from here to the end, so no other thread can change the rows in between.
    const UserList stored = loadGroupUsersFromDatabaseByGroupId(groupId);
    Session session(*mDatabase, profile());
    if (!session.isOpen()) return true;
    NgnFriendDatabase::Transaction transaction(*mDatabase);
    std::vector<std::string> localIds, serverIds;
    std::map<std::string, std::shared_ptr<NgnGroupUser>> localMap, serverMap;
    for (const auto& user : stored) {
        localIds.push_back(user->userId());
        localMap[user->userId()] = user;
    }
    for (const auto& entry : arrayOf(root.get("group_users"))) {
        // Entries that are not dictionaries are skipped, so they count as not listed by the
        // server.
        if (!entry.dictionary()) continue;
        auto user = NgnGroupUser::fromReply(*entry.dictionary());
        serverIds.push_back(user->userId());
        serverMap[user->userId()] = user;
        // This makes colleagues known to look-ups by number or URI. They go into the id map only
        // and not into a personal group, which is why AddContact() does not take them for friends.
        mNumbers2ContacstMapper[user->xtarnId()] = user;
    }
    for (const auto& id : minus(localIds, serverIds))
        mDatabase->deleteRelationship(groupId, id);
    const auto added = minus(serverIds, localIds);
    for (const auto& id : added) {
        // A user of several groups has one row, refreshed by each group that lists it.
        const auto values = NgnFriendDatabase::valuesOf(serverMap[id]->fields());
        if (mDatabase->hasGroupUser(id))
            mDatabase->updateGroupUser(values, groupId);
        else
            mDatabase->insertGroupUserDatabaseWithUserId(values);
        // The membership is written for new and for known users alike: a user whose row came from
        // another group still lacks the link to this one.
        mDatabase->insertRelationship(groupId, id);
    }
    for (const auto& id : minus(serverIds, added)) {
        const auto server = serverMap.find(id);
        const auto local = localMap.find(id);
        if (server == serverMap.end() || local == localMap.end()) continue;
        // The fields are compared as a whole, so a user's row is written again only when at least
        // one of them differs.
        if (server->second->fields() == local->second->fields()) continue;
        mDatabase->updateGroupUser(NgnFriendDatabase::valuesOf(server->second->fields()), groupId);
    }
    transaction.commit();
    return true;
}

bool NgnFriendService::getGroupUsersFromServerByGroupId2(const std::string& groupId) {
    if (getXTARNID().empty()) return false;
    const NgnWebReply reply = NgnWebServiceUtils::getCUGGoupUser(groupId);
    if (NgnWebServiceUtils::checkResult(reply) != 0) return false;
    const foundation::Value root(*reply);
    std::lock_guard lock(mMutex);
    Session session(*mDatabase, profile());
    if (!session.isOpen()) return true;
    NgnFriendDatabase::Transaction transaction(*mDatabase);
    // Replaces the group's users without comparing: the rows and memberships go first and those of
    // the reply are inserted. Unlike getGroupUsersFromServerByGroupId(), it leaves the id map in
    // memory alone.
    mDatabase->deleteGroupUsersOfGroup(groupId);
    mDatabase->deleteRelationshipsOfGroup(groupId);
    for (const auto& entry : arrayOf(root.get("group_users"))) {
        if (!entry.dictionary()) continue;
        const auto user = NgnGroupUser::fromReply(*entry.dictionary());
        mDatabase->insertGroupUserDatabaseWithUserId(NgnFriendDatabase::valuesOf(user->fields()));
        mDatabase->insertRelationship(groupId, user->userId());
    }
    // Until this commit the deletions are not final; if it is not reached, the rollback brings the
    // group's former users back.
    transaction.commit();
    return true;
}

} // namespace zavrel::engine
