// The one contact type: a person of the address book, or a user of the service directory identified
// by a service id. Built on one thread and read on others: accessors hand out copies.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/services/NgnImage.h"
#include "engine/services/NgnPhoneNumber.h"
#include "platform/foundation/Value.h"

namespace zavrel::addressbook {
struct ABPerson;
}

namespace zavrel::engine {

class NgnContact : public std::enable_shared_from_this<NgnContact> {
public:
    using NumberList = std::vector<std::shared_ptr<NgnPhoneNumber>>;

    NgnContact() = default;
    virtual ~NgnContact() = default;
    NgnContact(const NgnContact&) = delete;
    NgnContact& operator=(const NgnContact&) = delete;

    // initWithABRecordRef:
    static std::shared_ptr<NgnContact>
    createWithABRecord(std::shared_ptr<const addressbook::ABPerson> person);
    // initWithXTARNUser:accountName:name:email:avatar:
    static std::shared_ptr<NgnContact> createWithXTARNUser(const std::optional<std::string>& xtarnId,
                                                           const std::string& accountName,
                                                           const std::string& name, const std::string& email,
                                                           const std::string& avatar);
    void updateWithXTARNInfo(const std::optional<std::string>& xtarnId, const std::string& accountName,
                             const std::string& name, const std::string& email, const std::string& avatar);
    // Re-reads an address-book contact from its record.
    void refreshData();

    // A service id with the leading "0" the directory uses.
    static std::string covertToXTARNId(const std::string& id);

    std::shared_ptr<NgnPhoneNumber> getMainPhoneNumber() const;
    std::shared_ptr<NgnPhoneNumber> getMainEmail() const;
    std::shared_ptr<NgnPhoneNumber>
    getPhoneNumberWithPredicate(const std::function<bool(const NgnPhoneNumber&)>& predicate) const;
    // The number of the main phone entry ("" without one).
    std::string presenceId() const;

    std::string remotePictureUrl() const;
    void setRemotePictureUrl(const std::string& url);
    void setAvatarCookie(const std::string& cookie);
    // documents/avatar/<id>.<cookie>; "" without a cookie.
    std::string getLocalAvatarFile() const;
    NgnImage getLocalAvatar() const;
    // Fetches the avatar URL into the avatar file (blocking; runs on the engine's work thread).
    void downloadAvatar();

    // By index key ignoring case, then by display name ignoring case in the user's locale.
    int compareName(const NgnContact& other) const;

    // Keyed archive of the keys "xtarnId", "displayName", "firstName", "lastName", "name_pin",
    // "remotePictureUrl", "picture", "isXTARNContact", "phoneNumbers", "emails", "allNumbers". Reading
    // sets the avatar URL through setRemotePictureUrl (which may queue a download).
    zavrel::foundation::Dictionary encodeWithCoder() const;
    static std::shared_ptr<NgnContact> initWithCoder(const zavrel::foundation::Dictionary& archive);

    // Accessors.
    std::string xtarnId() const;
    void setXtarnId(std::string id);
    std::string accountName() const;
    void setAccountName(std::string name);
    std::string displayName() const;
    void setDisplayName(std::string name);
    std::string firstName() const;
    void setFirstName(std::string name);
    std::string lastName() const;
    void setLastName(std::string name);
    std::string name_pin() const;
    void setName_pin(std::string pin);
    std::string contactEmail() const;
    void setContactEmail(std::string email);
    std::string groupName() const;
    void setGroupName(std::string name);
    bool isXTARNContact() const;
    void setIsXTARNContact(bool directory);
    std::vector<uint8_t> picture() const;
    void setPicture(std::vector<uint8_t> data);
    NumberList phoneNumbers() const;
    NumberList emails() const;
    NumberList allNumbers() const;
    std::shared_ptr<const addressbook::ABPerson> person() const;

    std::shared_ptr<void> opaque;

private:
    void readPerson(const addressbook::ABPerson& person, bool compose, bool addresses);
    void fillXTARN(const std::string& id, const std::string& accountName, const std::string& name,
                   const std::string& email);
    void postAvatarChanged() const;
    void queueDownload();

    mutable std::mutex mMutex; // guards every field below
    std::optional<std::string> mXtarnId;
    std::string mAccountName, mDisplayName, mFirstName, mLastName, mNamePin, mContactEmail, mGroupName;
    std::string mRemotePictureUrl, mPictureCookie;
    std::vector<uint8_t> mPicture;
    std::shared_ptr<const addressbook::ABPerson> mPerson;
    bool mIsXTARNContact = false;
    NumberList mPhoneNumbers, mEmails, mAllNumbers;
};

} // namespace zavrel::engine
