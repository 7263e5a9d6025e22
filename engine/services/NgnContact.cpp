/*
 * Builds contacts from a directory entry, an address-book record or an archive, and manages their
 * names, number lists and avatar. Fields are guarded by mMutex: readPerson relies on its caller
 * holding it, the other methods take it where they touch fields. A changed picture URL yields a
 * cookie, the cookie names a file in the avatar folder, and a missing file queues a background
 * download that ends in an avatar-changed notification. The id must be set before the URL, because
 * it is the first part of that file name. Locks are released before avatar files are read, written
 * or deleted and before a notification is posted.
 */
#include "engine/services/NgnContact.h"

#include <QLocale>
#include <QString>

#include "engine/services/Hanzal.h"
#include "engine/services/NgnContactEventArgs.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFileUtils.h"
#include "engine/services/NgnNotificationCenter.h"
#include "engine/services/NgnStringUtils.h"
#include "engine/services/NgnWebServiceUtils.h"
#include "kit/base/tsk_debug.h"
#include "platform/addressbook/VCard.h"
#include "platform/foundation/StringsTable.h"

#include <QSaveFile>

namespace zavrel::engine {

namespace {

std::string label(const std::string& key) {
    return foundation::localizedString(key);
}

// The value of the last "cookie" query parameter (name in any case); none when there is none.
std::optional<std::string> cookieOf(const std::string& url) {
    // For "/a?x=1&Cookie=ab#f" the query is cut to "x=1&Cookie=ab" and the result is "ab". The
    // value is returned as written, with no percent-decoding.
    const size_t q = url.find('?');
    if (q == std::string::npos) return std::nullopt;
    std::string query = url.substr(q + 1);
    query = query.substr(0, query.find('#'));
    std::optional<std::string> cookie;
    size_t pos = 0;
    // The bound is inclusive so that an empty query still gets one pass. After the last part amp
    // equals the size, pos becomes size + 1 and the loop ends.
    while (pos <= query.size()) {
        const size_t amp = std::min(query.find('&', pos), query.size());
        const std::string part = query.substr(pos, amp - pos);
        const size_t eq = part.find('=');
        // A bare "cookie" without "=" counts as present with an empty value, and the caller treats
        // that like no cookie. Only the first "=" splits the part, so later ones stay in the
        // value.
        if (QString::fromStdString(part.substr(0, eq)).compare("cookie", Qt::CaseInsensitive) == 0)
            cookie = eq == std::string::npos ? std::string() : part.substr(eq + 1);
        pos = amp + 1;
    }
    return cookie;
}

// The locale's composite-name format: family name first in East Asian and Hungarian names.
bool lastNameFirst() {
    // Asks the system locale, whereas compareName works with the application's default QLocale.
    switch (QLocale::system().language()) {
    case QLocale::Chinese:
    case QLocale::Japanese:
    case QLocale::Korean:
    case QLocale::Hungarian:
    case QLocale::Vietnamese:
        return true;
    default:
        return false;
    }
}

// QSaveFile writes to a temporary file and renames it on commit, so a reader never sees half an
// avatar and a failure leaves an existing file as it was.
bool writeFileAtomically(const std::string& path, const std::string& bytes) {
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) return false;
    // The result needs no check here: after a failed write, commit() discards the temporary file
    // and returns false.
    file.write(bytes.data(), qint64(bytes.size()));
    return file.commit();
}

} // namespace

// Ids are kept with a leading zero: "123" becomes "0123", while "0123" and an empty id come back
// unchanged. Applying it twice is harmless. setXtarnId does not go through here and stores its
// value as given.
std::string NgnContact::covertToXTARNId(const std::string& id) {
    if (id.empty() || id[0] == '0') return id;
    return "0" + id;
}

// Directory contacts ------------------------------------------------------------------------------------

std::shared_ptr<NgnContact> NgnContact::createWithXTARNUser(const std::optional<std::string>& xtarnId,
                                                            const std::string& accountName,
                                                            const std::string& name, const std::string& email,
                                                            const std::string& avatar) {
    // Without an id the result is an empty contact, not a null pointer.
    auto contact = std::make_shared<NgnContact>();
    if (!xtarnId) return contact;
    contact->fillXTARN(*xtarnId, accountName, name, email);
    {
        // The lock covers just this assignment, since setRemotePictureUrl takes it again.
        // updateWithXTARNInfo renews the e-mail list but leaves contactEmail as it was.
        std::lock_guard lock(contact->mMutex);
        if (!email.empty()) contact->mContactEmail = email;
    }
    contact->setRemotePictureUrl(avatar);
    return contact;
}

void NgnContact::updateWithXTARNInfo(const std::optional<std::string>& xtarnId,
                                     const std::string& accountName, const std::string& name,
                                     const std::string& email, const std::string& avatar) {
    // Without an id the contact stays untouched, names and avatar included.
    if (!xtarnId) return;
    fillXTARN(*xtarnId, accountName, name, email);
    // Comes after fillXTARN because the avatar file name starts with the id. An unchanged URL
    // returns early there, so repeated updates with the same data start no download.
    setRemotePictureUrl(avatar);
}

// Replaces names, lists and picture in one locked step, so other threads see either the old entry
// or the new one. The account name and the e-mail may be empty; an empty e-mail adds no entry.
void NgnContact::fillXTARN(const std::string& rawId, const std::string& accountName, const std::string& name,
                           const std::string& email) {
    const std::string id = covertToXTARNId(rawId);
    std::lock_guard lock(mMutex);
    mXtarnId = id;
    mAccountName = accountName;
    mPhoneNumbers.clear();
    mEmails.clear();
    mAllNumbers.clear();
    // Directory contacts show the downloaded avatar file, so picture bytes from an earlier source
    // are dropped.
    mPicture.clear();
    mDisplayName = mFirstName = name;
    mLastName.clear();
    mIsXTARNContact = true;
    // The same entry object goes into both lists. It is the only phone entry after this call, so
    // getMainPhoneNumber and presenceId look at the id.
    auto idEntry = NgnPhoneNumber::zavrel(id, label("Phone"));
    mAllNumbers.push_back(idEntry);
    mPhoneNumbers.push_back(idEntry);
    // Must run before the pinyin conversion so that a nameless contact still gets a sort key: raw
    // id "123" with no name gives display name and key source "0123", while firstName stays empty.
    if (mDisplayName.empty()) mDisplayName = id;
    mNamePin = Hanzal::convert2Pinyin(mDisplayName);
    if (!email.empty()) {
        auto emailEntry = std::make_shared<NgnPhoneNumber>(email, label("Email"), NgnPhoneNumberType_Email);
        mAllNumbers.push_back(emailEntry);
        mEmails.push_back(emailEntry);
    }
}

// Address-book contacts ---------------------------------------------------------------------------------

std::shared_ptr<NgnContact>
NgnContact::createWithABRecord(std::shared_ptr<const addressbook::ABPerson> person) {
    // A null record gives an empty contact. Otherwise the record is kept in mPerson so that
    // refreshData can read it again.
    auto contact = std::make_shared<NgnContact>();
    if (!person) return contact;
    std::lock_guard lock(contact->mMutex);
    contact->mPerson = person;
    contact->readPerson(*person, true, true);
    return contact;
}

void NgnContact::refreshData() {
    std::lock_guard lock(mMutex);
    // Contacts from the directory or an archive hold no record, so a refresh leaves them
    // unchanged, id included.
    if (!mPerson) return;
    mXtarnId.reset();
    // With both flags off the display name becomes the record's composite name, even an empty one.
    // The postal addresses read at construction disappear from allNumbers, and the sort key from
    // construction is kept.
    readPerson(*mPerson, false, false);
}

// Reads names, picture and entries from the record (caller holds the lock). The address book here
// gives every phone and e-mail property as a multi-value list with labels. Postal addresses, read only
// on construction, are entries of allNumbers alone, all labelled "Address", so that a person with only
// an address is still listed.
void NgnContact::readPerson(const addressbook::ABPerson& person, bool compose, bool addresses) {
    mPhoneNumbers.clear();
    mEmails.clear();
    mAllNumbers.clear();
    mDisplayName = person.compositeName;
    mFirstName = person.firstName;
    mLastName = person.lastName;
    // Joins both names only when both are present, so no stray space appears: first "Anna" and
    // last "Nagy" give "Nagy Anna" in a Hungarian locale and "Anna Nagy" in an English one. A lone
    // name is used by itself.
    if (compose && mDisplayName.empty()) {
        if (!mLastName.empty() && !mFirstName.empty())
            mDisplayName = lastNameFirst() ? mLastName + " " + mFirstName : mFirstName + " " + mLastName;
        else if (!mLastName.empty())
            mDisplayName = mLastName;
        else
            mDisplayName = mFirstName;
    }
    if (compose) mNamePin = Hanzal::convert2Pinyin(mDisplayName);
    mPicture = person.imageData;
    // Every value goes to allNumbers, and also to the given list unless that is null. A fixed
    // label replaces the value's own; both are localized.
    auto add = [&](const std::vector<addressbook::ABLabeledValue>& values, int type, NumberList* list,
                   const char* fixedLabel = nullptr) {
        for (const auto& v : values) {
            auto entry =
                std::make_shared<NgnPhoneNumber>(v.value, label(fixedLabel ? fixedLabel : v.label), type);
            mAllNumbers.push_back(entry);
            if (list) list->push_back(entry);
            // Multi-value entries name a contact only when it is built; a refresh keeps the name empty.
            if (compose && mDisplayName.empty()) mDisplayName = v.value;
        }
    };
    // The order decides which value names a nameless person: phones first, then e-mails, then
    // addresses. With no names, phone "555" and an e-mail, the display name is "555". allNumbers
    // keeps the same order.
    add(person.phones, NgnPhoneNumberType_Number, &mPhoneNumbers);
    add(person.emails, NgnPhoneNumberType_Email, &mEmails);
    if (addresses) add(person.addresses, NgnPhoneNumberType_Number, nullptr, "Address");
    // Converted again because the entries just added may have supplied the display name.
    if (compose) mNamePin = Hanzal::convert2Pinyin(mDisplayName);
}

// Entries ------------------------------------------------------------------------------------------------

std::shared_ptr<NgnPhoneNumber> NgnContact::getMainPhoneNumber() const {
    // Takes the first entry of either phone type in list order, or null when there is none. E-mail
    // entries live in a separate list and are not considered.
    return getPhoneNumberWithPredicate([](const NgnPhoneNumber& n) {
        return n.type() == NgnPhoneNumberType_Number || n.type() == NgnPhoneNumberType_Zavrel;
    });
}

std::shared_ptr<NgnPhoneNumber> NgnContact::getMainEmail() const {
    std::lock_guard lock(mMutex);
    for (const auto& n : mEmails)
        if (n->type() == NgnPhoneNumberType_Email) return n;
    return nullptr;
}

std::shared_ptr<NgnPhoneNumber>
NgnContact::getPhoneNumberWithPredicate(const std::function<bool(const NgnPhoneNumber&)>& predicate) const {
    // The predicate runs with the lock held, so it should be quick and work on the entry it is
    // given instead of calling back into the contact.
    std::lock_guard lock(mMutex);
    for (const auto& n : mPhoneNumbers)
        if (predicate(*n)) return n;
    return nullptr;
}

std::string NgnContact::presenceId() const {
    // Empty when the contact has no phone entry. Avatar notifications carry this value to say
    // whose picture changed.
    auto main = getMainPhoneNumber();
    return main ? main->number() : std::string();
}

// Avatar ------------------------------------------------------------------------------------------------

std::string NgnContact::remotePictureUrl() const {
    std::lock_guard lock(mMutex);
    return mRemotePictureUrl;
}

void NgnContact::setRemotePictureUrl(const std::string& url) {
    std::string cookie;
    {
        std::lock_guard lock(mMutex);
        // Stops here for the same URL, which also keeps a generated cookie from being replaced by
        // a new one. A fresh contact given an empty URL ends here too, without a notification.
        if (url == mRemotePictureUrl) return;
        mRemotePictureUrl = url;
    }
    if (!url.empty()) {
        cookie = cookieOf(url).value_or(std::string());
        // A URL without a usable cookie gets a random one, so the new address leads to a new file
        // name and its picture is fetched instead of the old file being reused.
        if (cookie.empty()) cookie = NgnStringUtils::generateUuidString();
    }
    setAvatarCookie(cookie);
}

std::string NgnContact::getLocalAvatarFile() const {
    std::lock_guard lock(mMutex);
    // No cookie means no avatar, reported as an empty path that callers must test before touching
    // the disk. Otherwise id "0123" and cookie "ab" give the file "0123.ab" in the avatar folder.
    if (mPictureCookie.empty()) return {};
    // The cookie comes from a server URL: it must not lead out of the avatar folder.
    if (mPictureCookie.find('/') != std::string::npos || mPictureCookie == "." || mPictureCookie == "..")
        return {};
    return NgnFileUtils::generateFilePathFromFileOrDirectory(NgnEngine::avatarDirectoryName()) + "/" +
           mXtarnId.value_or(std::string()) + "." + mPictureCookie;
}

void NgnContact::setAvatarCookie(const std::string& cookie) {
    std::string old;
    {
        std::lock_guard lock(mMutex);
        old = mPictureCookie;
    }
    // A different URL can carry the same cookie. The picture then counts as unchanged: a file
    // already on disk is kept without a download, and a missing one is fetched again.
    if (cookie == old) {
        const std::string file = getLocalAvatarFile();
        const bool exists = !file.empty() && NgnFileUtils::isFileExist(file);
        if (cookie.empty() && exists)
            postAvatarChanged();
        else if (!exists)
            queueDownload();
        return;
    }
    // The old path has to be worked out and its file deleted before mPictureCookie changes,
    // because the path is derived from that field.
    const std::string oldFile = getLocalAvatarFile();
    if (!oldFile.empty()) NgnFileUtils::deleteFileWithPath(oldFile);
    {
        std::lock_guard lock(mMutex);
        mPictureCookie = cookie;
    }
    // The avatar was removed, so there is nothing to fetch and observers are told at once. With a
    // new cookie, the notification comes from downloadAvatar instead.
    if (cookie.empty()) {
        postAvatarChanged();
        return;
    }
    const std::string file = getLocalAvatarFile();
    if (!file.empty() && !NgnFileUtils::isFileExist(file)) queueDownload();
}

void NgnContact::queueDownload() {
    // The queued work holds only a weak reference, so it does not keep a released contact alive
    // and does nothing once the contact is gone. The contact must be owned by a shared_ptr, as the
    // factories here ensure; otherwise the reference is empty and no download runs.
    std::weak_ptr<NgnContact> weak = weak_from_this();
    NgnEngine::getInstance()->addBackgroundWork([weak] {
        if (auto self = weak.lock()) self->downloadAvatar();
    });
}

void NgnContact::postAvatarChanged() const {
    NgnNotificationCenter::postNotificationOnMainThreadWithName(
        kNgnContactEventArgs_Name,
        std::make_shared<NgnContactEventArgs>(presenceId(), CONTACT_AVATAR_CHANGED));
}

void NgnContact::downloadAvatar() {
    // Reads the URL when the work runs, not when it was queued. If the avatar has been removed
    // meanwhile, it is empty and the work ends without a notification.
    const std::string url = remotePictureUrl();
    if (url.empty()) return;
    // No lock is held during the transfer, so other threads can go on using the contact.
    const auto bytes = NgnWebServiceUtils::downloadAvatar(url);
    const std::string file = getLocalAvatarFile();
    if (bytes && !file.empty() && !writeFileAtomically(file, *bytes))
        tsk_system_warn("Cannot write the avatar file %s\n", file.c_str());
    // Posted even when the download or the write failed, so observers must be ready to find no
    // local avatar.
    postAvatarChanged();
}

NgnImage NgnContact::getLocalAvatar() const {
    bool directory;
    std::vector<uint8_t> picture;
    {
        // Copies what is needed and lets go of the lock, since getLocalAvatarFile takes it again
        // and image decoding may take time.
        std::lock_guard lock(mMutex);
        directory = mIsXTARNContact;
        picture = mPicture;
    }
    // Directory contacts use only the downloaded file and get an empty image until it exists.
    // Other contacts use the bytes stored in mPicture.
    if (directory) {
        const std::string file = getLocalAvatarFile();
        if (file.empty() || !NgnFileUtils::isFileExist(file)) return {};
        return NgnImage::fromFile(file);
    }
    return NgnImage::fromData(picture);
}

// Sorts by the pinyin key without regard to case, then by lower-cased display name in locale
// order: keys "Li" and "li" tie, so the names decide. The getters return copies, so the two
// contacts' locks are never held together here. setDisplayName does not renew the key, so a caller
// that renames a contact must set name_pin as well.
int NgnContact::compareName(const NgnContact& other) const {
    const QString a = QString::fromStdString(name_pin()), b = QString::fromStdString(other.name_pin());
    int c = a.compare(b, Qt::CaseInsensitive);
    if (c == 0)
        c = QLocale()
                .toLower(QString::fromStdString(displayName()))
                .localeAwareCompare(QLocale().toLower(QString::fromStdString(other.displayName())));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Archive ------------------------------------------------------------------------------------------------

zavrel::foundation::Dictionary NgnContact::encodeWithCoder() const {
    // Each list is written out in full, so an entry found in both phoneNumbers and allNumbers is
    // stored twice and comes back as two separate objects.
    auto list = [](const NumberList& numbers) {
        zavrel::foundation::Array out;
        for (const auto& n : numbers)
            out.emplace_back(n->encodeWithCoder());
        return out;
    };
    std::lock_guard lock(mMutex);
    // Account name, contact e-mail, group name and the address-book record are not stored. A
    // restored contact therefore has no record, and refreshData does nothing on it. The avatar
    // cookie is left out too and is worked out again from the URL.
    zavrel::foundation::Dictionary d{{"displayName", mDisplayName},
                                     {"firstName", mFirstName},
                                     {"lastName", mLastName},
                                     {"name_pin", mNamePin},
                                     {"remotePictureUrl", mRemotePictureUrl},
                                     {"isXTARNContact", mIsXTARNContact},
                                     {"phoneNumbers", list(mPhoneNumbers)},
                                     {"emails", list(mEmails)},
                                     {"allNumbers", list(mAllNumbers)}};
    // Written only when set, so a contact without an id is restored without one instead of with an
    // empty id.
    if (mXtarnId) d["xtarnId"] = *mXtarnId;
    if (!mPicture.empty()) d["picture"] = mPicture;
    return d;
}

std::shared_ptr<NgnContact> NgnContact::initWithCoder(const zavrel::foundation::Dictionary& archive) {
    auto contact = std::make_shared<NgnContact>();
    // An absent key reads as a null value, which lets archives lacking some fields load without
    // separate checks.
    auto value = [&](const char* key) -> const zavrel::foundation::Value& {
        auto it = archive.find(key);
        return it == archive.end() ? zavrel::foundation::Value::null() : it->second;
    };
    auto list = [&](const char* key) {
        NumberList out;
        // A value that is not an array gives an empty list, and items that are not dictionaries
        // are dropped.
        if (const auto* array = value(key).array())
            for (const auto& item : *array)
                if (const auto* d = item.dictionary()) out.push_back(NgnPhoneNumber::initWithCoder(*d));
        return out;
    };
    {
        std::lock_guard lock(contact->mMutex);
        if (value("xtarnId").string()) contact->mXtarnId = *value("xtarnId").string();
        contact->mDisplayName = value("displayName").toString();
        contact->mFirstName = value("firstName").toString();
        contact->mLastName = value("lastName").toString();
        contact->mNamePin = value("name_pin").toString();
        if (const auto* data = value("picture").data()) contact->mPicture = *data;
        contact->mIsXTARNContact = value("isXTARNContact").toBool();
        contact->mPhoneNumbers = list("phoneNumbers");
        contact->mEmails = list("emails");
        contact->mAllNumbers = list("allNumbers");
    }
    // Done last and outside the lock: it needs the id for the file name and takes the lock itself.
    // Restoring can therefore queue a download when the avatar file is not on disk.
    contact->setRemotePictureUrl(value("remotePictureUrl").toString());
    return contact;
}

// Accessors ---------------------------------------------------------------------------------------------

#define NGN_GETTER(type, name, expr)                                                                         \
    type NgnContact::name() const {                                                                          \
        std::lock_guard lock(mMutex);                                                                        \
        return expr;                                                                                         \
    }
// Getters return copies made under the lock, so a list stays stable while the contact changes,
// though its entries are still the shared objects. A missing id reads as an empty string.
NGN_GETTER(std::string, xtarnId, mXtarnId.value_or(std::string()))
NGN_GETTER(std::string, accountName, mAccountName)
NGN_GETTER(std::string, displayName, mDisplayName)
NGN_GETTER(std::string, firstName, mFirstName)
NGN_GETTER(std::string, lastName, mLastName)
NGN_GETTER(std::string, name_pin, mNamePin)
NGN_GETTER(std::string, contactEmail, mContactEmail)
NGN_GETTER(std::string, groupName, mGroupName)
NGN_GETTER(bool, isXTARNContact, mIsXTARNContact)
NGN_GETTER(std::vector<uint8_t>, picture, mPicture)
NGN_GETTER(NgnContact::NumberList, phoneNumbers, mPhoneNumbers)
NGN_GETTER(NgnContact::NumberList, emails, mEmails)
NGN_GETTER(NgnContact::NumberList, allNumbers, mAllNumbers)
NGN_GETTER(std::shared_ptr<const addressbook::ABPerson>, person, mPerson)
#undef NGN_GETTER

#define NGN_SETTER(type, name, member)                                                                       \
    void NgnContact::name(type value) {                                                                      \
        std::lock_guard lock(mMutex);                                                                        \
        member = std::move(value);                                                                           \
    }
NGN_SETTER(std::string, setXtarnId, mXtarnId)
NGN_SETTER(std::string, setAccountName, mAccountName)
NGN_SETTER(std::string, setDisplayName, mDisplayName)
NGN_SETTER(std::string, setFirstName, mFirstName)
NGN_SETTER(std::string, setLastName, mLastName)
NGN_SETTER(std::string, setName_pin, mNamePin)
NGN_SETTER(std::string, setContactEmail, mContactEmail)
NGN_SETTER(std::string, setGroupName, mGroupName)
NGN_SETTER(bool, setIsXTARNContact, mIsXTARNContact)
NGN_SETTER(std::vector<uint8_t>, setPicture, mPicture)
#undef NGN_SETTER

} // namespace zavrel::engine
