/*
 * Loads the people of an address book into a sorted list and number maps, and answers lookups from
 * them. A load goes from syncLoad(), which opens a fresh book, through the access callback into
 * loadData(), which fills the lists and posts the list-loaded event; a change of the folder enters
 * at loadData() directly. Asynchronous loads take the same path on one loader thread. start() has
 * to come before a load, since loadData() adds nobody while mStarted is false.
 */
#include "engine/services/NgnContactService.h"

#include <algorithm>

#include "engine/services/NgnContact.h"
#include "engine/services/NgnContactEventArgs.h"
#include "engine/services/NgnContactLookup.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnNotificationCenter.h"
#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_thread.h"
#include "platform/addressbook/ABAddressBook.h"

namespace zavrel::engine {

namespace {
constexpr const char* kContactServiceTag = "NgnContactService///: ";
std::mutex g_activeMutex; // guards g_active
std::weak_ptr<NgnContactService> g_active;
} // namespace

// Null once the service is stopped or gone; otherwise the result keeps it alive while the caller
// holds it.
std::shared_ptr<NgnContactService> NgnContactService::activeInstance() {
    std::lock_guard lock(g_activeMutex);
    return g_active.lock();
}

NgnContactService::NgnContactService(std::string folder)
    : mFolder(folder.empty() ? addressbook::ABAddressBook::defaultContactsDirectory() : std::move(folder)) {}

NgnContactService::~NgnContactService() {
    // The loader first: a load still under way would open a watched address book after stop() closed
    // it, whose watcher would then call back into members already destroyed.
    {
        std::lock_guard lock(mQueueMutex);
        mQueueStop = true;
    }
    mQueueCond.notify_all();
    // loaderLoop() leaves only when the queue is empty, so loads already queued still run before
    // join() returns. The thread is not joinable when no asynchronous load was ever asked for.
    if (mLoader.joinable()) mLoader.join();
    stop();
}

bool NgnContactService::start() {
    tsk_system_log("%sStart()\n", kContactServiceTag);
    mStarted = true;
    {
        std::lock_guard lock(g_activeMutex);
        g_active = weak_from_this();
    }
    load(false);
    return true;
}

bool NgnContactService::stop() {
    tsk_system_log("%sStop()\n", kContactServiceTag);
    // Cleared first, so that a load under way on another thread ends at its next person and gives
    // up mMutex, which unload() waits for.
    mStarted = false;
    {
        std::lock_guard lock(g_activeMutex);
        auto active = g_active.lock();
        // In the destructor the weak pointer to this object has already expired, hence the test
        // for null. Another live service that started later keeps its place.
        if (!active || active.get() == this) g_active.reset();
    }
    unload();
    closeAddressBook();
    return true;
}

void NgnContactService::closeAddressBook() {
    std::shared_ptr<addressbook::ABAddressBook> book;
    {
        std::lock_guard lock(mMutex);
        book = std::move(mAddressBook);
    }
    // Outside the lock: the change callback may be waiting for it.
    if (book) book->unregisterExternalChangeCallback();
}

void NgnContactService::load(bool asynchronous) {
    if (!asynchronous) {
        syncLoad();
        return;
    }
    {
        std::lock_guard lock(mQueueMutex);
        mQueue.push_back([this] { syncLoad(); });
        // The first asynchronous load starts the thread and later ones reuse it, so queued loads
        // run one after another. Checking under the lock keeps two callers from both starting it.
        if (!mLoader.joinable()) mLoader = std::thread([this] { loaderLoop(); });
    }
    mQueueCond.notify_one();
}

void NgnContactService::loaderLoop() {
    tsk_thread_set_name("contact-loader");
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mQueueMutex);
            mQueueCond.wait(lock, [&] { return mQueueStop || !mQueue.empty(); });
            if (mQueue.empty()) return;
            work = std::move(mQueue.front());
            mQueue.pop_front();
        }
        work();
    }
}

void NgnContactService::syncLoad() {
    closeAddressBook();
    auto book = addressbook::ABAddressBook::create(mFolder);
    // Without a book the lists of the previous load stay and no event is posted.
    if (!book) return;
    {
        std::lock_guard lock(mMutex);
        mAddressBook = book;
    }
    book->requestAccess([this](bool granted) {
        // A refusal is only logged; loadData() still runs and posts its event.
        if (!granted)
            tsk_system_log("%sNo access to the contacts folder %s\n", kContactServiceTag, mFolder.c_str());
        setNotifyEvent();
        loadData();
    });
}

void NgnContactService::setNotifyEvent() {
    std::shared_ptr<addressbook::ABAddressBook> book;
    {
        std::lock_guard lock(mMutex);
        book = mAddressBook;
    }
    // The callback holds a bare this, so closeAddressBook() must unregister it before the service
    // goes.
    if (book) book->registerExternalChangeCallback([this] { loadData(); });
}

void NgnContactService::loadData() {
    std::shared_ptr<addressbook::ABAddressBook> book;
    {
        std::lock_guard lock(mMutex);
        book = mAddressBook;
    }
    if (book) book->revert();
    {
        std::lock_guard lock(mMutex);
        mLoading = true;
        mContacts.clear();
        mNumbers2ContacstMapper.clear();
        // Dropped with the list it was built from; getContactByRealNumber() builds it again when
        // next asked.
        mRealNumbers.reset();
        if (book) {
            auto people = book->copyArrayOfAllPeople();
            // By composite name, ordinary comparison; people without one come first, in file order.
            std::stable_sort(people.begin(), people.end(),
                             [](const auto& a, const auto& b) { return a.compositeName < b.compositeName; });
            for (auto& person : people) {
                if (!mStarted) break;
                auto contact = NgnContact::createWithABRecord(
                    std::make_shared<const addressbook::ABPerson>(std::move(person)));
                // A number shared by two people ends up with the later one in name order: with
                // Anna and Boris both on 100, the map gives Boris, though both are in the list.
                for (const auto& n : contact->phoneNumbers())
                    mNumbers2ContacstMapper[n->number()] = contact;
                if (!contact->allNumbers().empty()) mContacts.push_back(contact);
            }
        }
        mLoading = false;
    }
    NgnNotificationCenter::postNotificationOnMainThreadWithName(
        kNgnContactEventArgs_Name, std::make_shared<NgnContactEventArgs>(CONTACT_LIST_LOADED));
}

void NgnContactService::unload() {
    std::lock_guard lock(mMutex);
    mContacts.clear();
    mNumbers2ContacstMapper.clear();
    mRealNumbers.reset();
}

NgnContactService::ContactList NgnContactService::contacts() {
    std::lock_guard lock(mMutex);
    return mContacts;
}

NgnContactService::NumberMap NgnContactService::numbers2ContactsMapper() {
    std::lock_guard lock(mMutex);
    return mNumbers2ContacstMapper;
}

NgnContactService::ContactList
NgnContactService::contactsWithPredicate(const std::function<bool(const NgnContact&)>& predicate) {
    // The predicate runs with mMutex held; the mutex is recursive, so it may call back into this
    // service on the same thread.
    std::lock_guard lock(mMutex);
    ContactList out;
    for (const auto& c : mContacts)
        if (predicate(*c)) out.push_back(c);
    return out;
}

std::shared_ptr<NgnContact>
NgnContactService::getContactByPhoneNumber(const std::optional<std::string>& number) {
    if (!number) return nullptr;
    std::lock_guard lock(mMutex);
    auto it = mNumbers2ContacstMapper.find(*number);
    return it == mNumbers2ContacstMapper.end() ? nullptr : it->second;
}

std::shared_ptr<NgnContact> NgnContactService::getContactByRealNumber(const std::string& number) {
    const std::string real = NgnPhoneNumber(number, std::string()).normalizePhoneNumber();
    // An empty result matches nobody, so a stored number that normalises to nothing is never found
    // through this map.
    if (real.empty()) return nullptr;
    std::lock_guard lock(mMutex);
    if (!mRealNumbers) {
        mRealNumbers.emplace();
        for (const auto& c : mContacts)
            for (const auto& n : c->phoneNumbers())
                (*mRealNumbers)[n->real_number()] = c;
    }
    auto it = mRealNumbers->find(real);
    return it == mRealNumbers->end() ? nullptr : it->second;
}

bool NgnContactService::isAuthorized() {
    return addressbook::ABAddressBook::authorizationStatus() == addressbook::kABAuthorizationStatusAuthorized;
}

// The engine's lookup, then the address book that loaded last by normalised number, so that a number
// written with its country code still finds the name stored in national form.
std::shared_ptr<NgnContact> ngnLookupContactByPhoneNumber(const std::string& number) {
    if (number.empty()) return nullptr;
    if (auto c = NgnEngine::getInstance()->getContactByPhoneNumber(number)) return c;
    auto service = NgnContactService::activeInstance();
    if (!service) return nullptr;
    // The exact spelling wins over the normalised one: two contacts may store one number in two
    // spellings, and the normalised map keeps only the later contact.
    if (auto c = service->getContactByPhoneNumber(number)) return c;
    return service->getContactByRealNumber(number);
}

} // namespace zavrel::engine
