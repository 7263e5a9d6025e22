// Mirrors the address book (the vCard folder): every person with at least one entry as a contact,
// a list in name order and a map from each phone number, as stored, to its contact. Reloads when the
// folder changes and posts NgnContactEventArgs_Name (type 3) after each load.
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

namespace zavrel::addressbook {
class ABAddressBook;
}

namespace zavrel::engine {

class NgnContact;

class NgnContactService : public NgnBaseService, public std::enable_shared_from_this<NgnContactService> {
public:
    using ContactList = std::vector<std::shared_ptr<NgnContact>>;
    using NumberMap = std::unordered_map<std::string, std::shared_ptr<NgnContact>>;

    // The folder of vCards; empty means the address book's default folder (documents/Contacts).
    explicit NgnContactService(std::string folder = std::string());
    ~NgnContactService() override;

    bool start() override;
    bool stop() override;

    // Loads now (false) or on the service's loader thread (true).
    void load(bool asynchronous);
    void unload();
    bool isLoading() const { return mLoading; }
    bool isStarted() const { return mStarted; }

    // Copies taken under the lock (the contacts themselves are shared).
    ContactList contacts();
    NumberMap numbers2ContactsMapper();
    ContactList contactsWithPredicate(const std::function<bool(const NgnContact&)>& predicate);
    // Exact lookup: the number as the address book stores it.
    std::shared_ptr<NgnContact> getContactByPhoneNumber(const std::optional<std::string>& number);
    // Lookup by normalised number (digits with country code), both sides normalised.
    std::shared_ptr<NgnContact> getContactByRealNumber(const std::string& number);

    static bool isAuthorized();
    // The service started last and not stopped since (the address book is one per process).
    static std::shared_ptr<NgnContactService> activeInstance();

private:
    void syncLoad();
    void setNotifyEvent();
    void loadData();
    void closeAddressBook();
    void loaderLoop();

    const std::string mFolder;
    std::recursive_mutex mMutex; // guards mContacts, mNumbers2ContacstMapper, mRealNumbers, mAddressBook
    ContactList mContacts;
    NumberMap mNumbers2ContacstMapper;
    std::optional<NumberMap> mRealNumbers; // built on first use after each load
    std::shared_ptr<addressbook::ABAddressBook> mAddressBook;
    std::atomic<bool> mLoading{false};
    std::atomic<bool> mStarted{false};

    // The serial loader queue ("com.quillstream.ios.services.contacts").
    std::mutex mQueueMutex; // guards mQueue and mQueueStop
    std::condition_variable mQueueCond;
    std::deque<std::function<void()>> mQueue;
    bool mQueueStop = false;
    std::thread mLoader;
};

} // namespace zavrel::engine
