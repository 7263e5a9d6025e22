// The address book: the vCard files (*.vcf) of the user's contacts folder, read on demand and
// watched for changes.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/addressbook/VCard.h"

namespace zavrel::addressbook {

enum ABAuthorizationStatus : int {
    kABAuthorizationStatusNotDetermined = 0, // the folder does not exist
    kABAuthorizationStatusRestricted = 1,
    kABAuthorizationStatusDenied = 2, // the folder cannot be read
    kABAuthorizationStatusAuthorized = 3,
};

class ABAddressBook {
public:
    // documents/Contacts.
    static std::string defaultContactsDirectory();
    static ABAuthorizationStatus authorizationStatus(const std::string& folder = defaultContactsDirectory());

    // ABAddressBookCreateWithOptions: reads the folder at once.
    static std::shared_ptr<ABAddressBook> create(const std::string& folder = defaultContactsDirectory());
    ~ABAddressBook();
    ABAddressBook(const ABAddressBook&) = delete;
    ABAddressBook& operator=(const ABAddressBook&) = delete;

    // Calls the completion at once on the calling thread: granted when the folder can be read. Asked
    // while undetermined (no folder yet), the desktop's answer is yes: the folder is made, so that
    // contacts put there later are followed.
    void requestAccess(const std::function<void(bool granted)>& completion);
    // Re-reads the files so that changes made elsewhere are seen.
    void revert();
    // The people read by the last revert (or creation), in file-name order.
    std::vector<ABPerson> copyArrayOfAllPeople() const;
    const std::string& folder() const { return mFolder; }
    // Deletes a person read by the last revert: removes its file when the card is alone in it (false,
    // with nothing changed, otherwise), then re-reads the folder.
    bool removePerson(const ABPerson& person);
    // Writes a person into the folder, then re-reads it: one without a source file gets a new file of
    // its own (its sourceFile is set); one read from a file of the folder where it is alone has that
    // file rewritten. False, with nothing changed, otherwise (a card sharing its file, a file
    // elsewhere, a write that failed).
    bool savePerson(ABPerson& person);

    // The callback runs on the watcher's own thread after files of the folder changed (several
    // changes close together give one call). Replaces an earlier callback.
    void registerExternalChangeCallback(std::function<void()> callback);
    void unregisterExternalChangeCallback();

private:
    explicit ABAddressBook(std::string folder);
    void watchLoop(int inotifyFd, int wakeFd);
    void stopWatching();
    // Stops and joins every watcher; runs at exit.
    static void stopAllWatchersAtExit();
    void closeWatchLocked();

    const std::string mFolder;
    mutable std::mutex mMutex; // guards mPeople and mCallback
    std::vector<ABPerson> mPeople;
    std::function<void()> mCallback;
    // Registration and removal may come from different threads.
    std::mutex mWatchMutex; // guards mInotifyFd, mWakeFd and mWatcher (the watcher thread reads the fds
                            // it was started with, which stay open until it is joined)
    int mInotifyFd = -1;
    int mWakeFd = -1;
    std::thread mWatcher;
};

// The composite-name format: whether a name is written family name first. Read from the locale's
// name format (LC_NAME), as the desktop writes names.
bool ABPersonCompositeNameFormatIsLastNameFirst();
// The same for a name format in LC_NAME's notation ("%p%t%g%t%m%t%f": given name first).
bool nameFormatPutsFamilyNameFirst(const std::string& nameFormat);

} // namespace zavrel::addressbook
