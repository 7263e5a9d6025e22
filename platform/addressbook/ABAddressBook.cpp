/*
 * Reads the vCard files of one folder into a list of people, writes and removes single cards
 * there, and runs a thread that reports changes in the folder. revert() parses the files into a
 * fresh list and swaps it in under mMutex; removePerson and savePerson change the disk under that
 * mutex, release it and then call revert(), which takes it again. The watcher thread re-reads
 * nothing itself: it waits on inotify, lets a burst of changes settle and runs the registered
 * callback. Starting and stopping that thread goes through mWatchMutex, and a process-wide set of
 * address books lets an exit handler stop the watchers.
 */
#include "platform/addressbook/ABAddressBook.h"

#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "kit/base/tsk_debug.h"
#include "platform/addressbook/UnreadableContactFiles.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/FileUtil.h"

namespace zavrel::addressbook {

namespace fs = std::filesystem;

namespace {

// Changes closer together than this give one callback (an editor writes a file in several steps).
constexpr int kSettleMs = 150;

bool isVCardFile(const fs::path& p) {
    std::string ext = p.extension().string();
    // Lower-cased so that "Anna.VCF" counts too; the unsigned char keeps tolower defined for bytes
    // above 127.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".vcf" || ext == ".vcard";
}

// The address books that may have a watcher. At exit their watchers are stopped and joined before any
// static is destroyed: a callback still running then would post to main-thread queues already gone,
// whoever keeps the address book (the application's engine is never destroyed). Left allocated so
// that it outlives every static itself.
struct Watching {
    std::mutex mutex; // guards books and ending
    std::set<ABAddressBook*> books;
    bool ending = false;
};

Watching& watching() {
    static Watching* w = new Watching;
    return *w;
}

} // namespace

void ABAddressBook::stopAllWatchersAtExit() {
    Watching& w = watching();
    // Held throughout, so that no address book goes meanwhile (its destructor leaves the set first).
    std::lock_guard lock(w.mutex);
    // A registration that takes this mutex later sees the flag and returns without starting a
    // thread.
    w.ending = true;
    for (ABAddressBook* book : w.books)
        book->stopWatching();
}

std::string ABAddressBook::defaultContactsDirectory() {
    return foundation::documentsDirectory() + "/Contacts";
}

// Listing the folder needs R_OK and opening files in it needs X_OK, so both are asked. A path that
// is missing or is no directory counts as not determined, the one state in which requestAccess
// makes the folder.
ABAuthorizationStatus ABAddressBook::authorizationStatus(const std::string& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return kABAuthorizationStatusNotDetermined;
    return ::access(folder.c_str(), R_OK | X_OK) == 0 ? kABAuthorizationStatusAuthorized
                                                      : kABAuthorizationStatusDenied;
}

// The constructor is private, so make_shared cannot be used. The first read happens before the
// caller gets the pointer.
std::shared_ptr<ABAddressBook> ABAddressBook::create(const std::string& folder) {
    std::shared_ptr<ABAddressBook> book(new ABAddressBook(folder));
    book->revert();
    return book;
}

ABAddressBook::ABAddressBook(std::string folder) : mFolder(std::move(folder)) {}

ABAddressBook::~ABAddressBook() {
    {
        std::lock_guard lock(watching().mutex);
        watching().books.erase(this);
    }
    // A std::thread destroyed while joinable ends the program, so it is joined or detached before
    // the members go.
    stopWatching();
}

void ABAddressBook::requestAccess(const std::function<void(bool)>& completion) {
    if (authorizationStatus(mFolder) == kABAuthorizationStatusNotDetermined) {
        std::error_code ec;
        fs::create_directories(mFolder, ec);
        if (ec)
            TSK_DEBUG_ERROR("Cannot make the contacts folder %s: %s", mFolder.c_str(), ec.message().c_str());
    }
    // The status is read afresh, so a folder that could not be made answers false here.
    if (completion) completion(authorizationStatus(mFolder) == kABAuthorizationStatusAuthorized);
}

// Files are read and parsed without the mutex; it is taken for the swap alone. A folder that
// cannot be listed leaves the list empty.
void ABAddressBook::revert() {
    std::vector<fs::path> files;
    std::error_code ec;
    // increment(ec) sets ec anew, so an error from is_regular_file skips that entry and does not
    // end the loop.
    for (fs::directory_iterator it(mFolder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && isVCardFile(it->path())) files.push_back(it->path());
    // A directory is listed in no fixed order; sorting gives the file-name order the header
    // promises.
    std::sort(files.begin(), files.end());
    std::vector<ABPerson> people;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            reportUnreadableContactFile(file.string(), "it cannot be opened");
            continue;
        }
        std::ostringstream text;
        text << in.rdbuf();
        // One file may hold several cards, and those that parsed are kept when other lines had
        // problems. An empty file gives neither people nor problems, so it is not reported.
        VCardParseResult result = parseVCards(text.str());
        for (const auto& problem : result.problems)
            TSK_DEBUG_WARN("Contact file %s, line %s", file.filename().c_str(), problem.c_str());
        // Nothing but skipped lines: the file is not a contact card at all (a garbled or foreign file).
        if (result.people.empty() && !result.problems.empty())
            reportUnreadableContactFile(file.string(), "it holds no contact card");
        // The path kept here is what removePerson and savePerson count by to tell whether a card
        // is alone in its file.
        for (auto& person : result.people) {
            person.sourceFile = file.string();
            people.push_back(std::move(person));
        }
    }
    std::lock_guard lock(mMutex);
    mPeople = std::move(people);
}

bool ABAddressBook::removePerson(const ABPerson& person) {
    {
        std::lock_guard lock(mMutex);
        // Counted in the list of the last read: two cards from one file give 2 and are refused,
        // and 0 means that read did not have the file.
        const auto fromFile = std::count_if(mPeople.begin(), mPeople.end(), [&](const ABPerson& p) {
            return p.sourceFile == person.sourceFile;
        });
        const fs::path file(person.sourceFile);
        std::error_code ec;
        // Compares the directories themselves, not their spelling, so a path through a symbolic
        // link still matches. An error gives false and so a refusal.
        const bool ours = !person.sourceFile.empty() && fs::equivalent(file.parent_path(), mFolder, ec);
        if (!ours || fromFile != 1) {
            // Removing the file would take other people with it, or it is not ours.
            TSK_DEBUG_WARN("Cannot remove %s: its card is not alone in a file of the contacts folder",
                           person.compositeName.c_str());
            return false;
        }
        if (!fs::remove(file, ec)) {
            TSK_DEBUG_WARN("Cannot remove the contact file %s: %s", file.c_str(), ec.message().c_str());
            return false;
        }
    }
    // revert() locks mMutex, which is not recursive, so the block above has to end first.
    revert();
    return true;
}

bool ABAddressBook::savePerson(ABPerson& person) {
    // A copy, so that person.sourceFile stays as it was when the save is refused or fails.
    std::string path = person.sourceFile;
    {
        std::lock_guard lock(mMutex);
        std::error_code ec;
        if (path.empty()) {
            fs::create_directories(mFolder, ec);
            // Takes the first free number: with person-1.vcf and person-2.vcf present, n runs to
            // 3. The mutex is held until the file is written, so two saves through this object
            // cannot choose the same name.
            for (int n = 1; path.empty() || fs::exists(path, ec); ++n)
                path = (fs::path(mFolder) / ("person-" + std::to_string(n) + ".vcf")).string();
        } else {
            const auto fromFile = std::count_if(mPeople.begin(), mPeople.end(),
                                                [&](const ABPerson& p) { return p.sourceFile == path; });
            if (!fs::equivalent(fs::path(path).parent_path(), mFolder, ec) || fromFile != 1) {
                TSK_DEBUG_WARN("Cannot save %s: its card is not alone in a file of the contacts folder",
                               person.compositeName.c_str());
                return false;
            }
        }
        std::string error;
        if (!foundation::writeFileAtomically(path, formatVCard(person), &error)) {
            TSK_DEBUG_WARN("Cannot write the contact file %s: %s", path.c_str(), error.c_str());
            return false;
        }
    }
    person.sourceFile = path;
    revert();
    return true;
}

std::vector<ABPerson> ABAddressBook::copyArrayOfAllPeople() const {
    std::lock_guard lock(mMutex);
    return mPeople;
}

void ABAddressBook::registerExternalChangeCallback(std::function<void()> callback) {
    {
        std::lock_guard lock(mMutex);
        mCallback = std::move(callback);
    }
    {
        // Registered after the statics this program made at load, so it runs before their destructors.
        static std::once_flag once;
        std::call_once(once, [] { std::atexit(&ABAddressBook::stopAllWatchersAtExit); });
        std::lock_guard lock(watching().mutex);
        if (watching().ending) return;
        watching().books.insert(this);
    }
    std::lock_guard watchLock(mWatchMutex);
    // The running thread fetches mCallback before each call, so replacing it above was enough.
    if (mWatcher.joinable()) return;
    // Non-blocking, so that the draining read in watchLoop returns once the queue is empty.
    mInotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    mWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (mInotifyFd < 0 || mWakeFd < 0 ||
        inotify_add_watch(mInotifyFd, mFolder.c_str(),
                          IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                              IN_ATTRIB) < 0) {
        TSK_DEBUG_ERROR("Cannot watch the contacts folder %s", mFolder.c_str());
        // Closes whichever descriptor was opened and sets both to -1, so a later registration can
        // try again.
        closeWatchLocked();
        return;
    }
    mWatcher =
        std::thread([this, inotifyFd = mInotifyFd, wakeFd = mWakeFd] { watchLoop(inotifyFd, wakeFd); });
}

// The join waits for a callback in progress, so the caller must not hold a lock that the callback
// needs.
void ABAddressBook::unregisterExternalChangeCallback() {
    stopWatching();
    std::lock_guard lock(mMutex);
    mCallback = nullptr;
}

void ABAddressBook::stopWatching() {
    std::lock_guard watchLock(mWatchMutex);
    closeWatchLocked();
}

// The caller holds mWatchMutex. The wake-up comes before the join because the thread may be in a
// poll without a timeout. With nothing started this does nothing.
void ABAddressBook::closeWatchLocked() {
    if (mWakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(mWakeFd, &one, sizeof one);
    }
    if (mWatcher.joinable()) {
        // From inside the callback the thread cannot wait for itself; it ends at the wake-up.
        if (mWatcher.get_id() == std::this_thread::get_id())
            mWatcher.detach();
        else
            mWatcher.join();
    }
    if (mInotifyFd >= 0) ::close(mInotifyFd);
    if (mWakeFd >= 0) ::close(mWakeFd);
    mInotifyFd = mWakeFd = -1;
}

// Waits without limit while idle, and kSettleMs after a change. Each new event restarts that wait:
// events at 0, 100 and 200 ms give one callback at about 350 ms.
void ABAddressBook::watchLoop(int inotifyFd, int wakeFd) {
    pthread_setname_np(pthread_self(), "contacts-watch");
    bool pending = false;
    for (;;) {
        pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int n = ::poll(fds, 2, pending ? kSettleMs : -1);
        if (n < 0 && errno != EINTR) return;
        // Looked at before the events, so a stop drops a callback that is still pending.
        if ((fds[1].revents & (POLLIN | POLLNVAL)) || (fds[0].revents & (POLLNVAL | POLLERR))) return;
        if (n > 0 && (fds[0].revents & POLLIN)) {
            // The events' contents are dropped, as the callback carries no details. Left unread,
            // they would make poll return at once every time.
            alignas(inotify_event) char buf[4096];
            while (::read(inotifyFd, buf, sizeof buf) > 0) {
            }
            pending = true;
            continue;
        }
        if (n == 0 && pending) {
            pending = false;
            std::function<void()> callback;
            {
                // Copied so that the callback runs without mMutex and may itself call revert() or
                // copyArrayOfAllPeople().
                std::lock_guard lock(mMutex);
                callback = mCallback;
            }
            if (callback) callback();
        }
    }
}

bool nameFormatPutsFamilyNameFirst(const std::string& nameFormat) {
    // %f and %F are the family name, %g and %G the given name; whichever comes first leads.
    size_t family = std::string::npos, given = std::string::npos;
    for (size_t i = 0; i + 1 < nameFormat.size(); ++i) {
        if (nameFormat[i] != '%') continue;
        // Steps over the letter as well, so "%%f" is a percent sign and a plain f, not a family
        // name.
        const char c = nameFormat[++i];
        if ((c == 'f' || c == 'F') && family == std::string::npos) family = i;
        if ((c == 'g' || c == 'G') && given == std::string::npos) given = i;
    }
    // "%p%t%g%t%m%t%f" finds the given name at 5 and the family name at 13: false. A format with
    // the family name alone gives true, one with neither gives false.
    return family != std::string::npos && (given == std::string::npos || family < given);
}

bool ABPersonCompositeNameFormatIsLastNameFirst() {
    // A glibc item that follows the locale set by setlocale; without such a call it is that of the
    // "C" locale.
    const char* format = nl_langinfo(_NL_NAME_NAME_FMT);
    return format && nameFormatPutsFamilyNameFirst(format);
}

} // namespace zavrel::addressbook
