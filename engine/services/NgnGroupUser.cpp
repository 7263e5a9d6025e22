/*
 * Builds directory users and keeps their fields behind one mutex. A reply entry is turned into
 * Fields, and create then fills the inherited contact part from them before storing them in the
 * user. From then on the accessors copy values in and out under mMutex, so one thread may read a
 * user while another changes it.
 */
#include "engine/services/NgnGroupUser.h"

#include <cstdlib>

namespace zavrel::engine {

std::shared_ptr<NgnGroupUser> NgnGroupUser::create(Fields fields) {
    auto user = std::make_shared<NgnGroupUser>();
    // The contact part reads these strings while fields still owns them; the move below takes them
    // away, so this call has to come first.
    user->updateWithXTARNInfo(fields.userId, fields.accountName, fields.userName, fields.userEmail,
                              fields.avatar);
    user->mFields = std::move(fields);
    return user;
}

std::shared_ptr<NgnGroupUser> NgnGroupUser::fromReply(const foundation::Dictionary& entry) {
    // A key the entry lacks gives an empty string; find is used so that the lookup inserts
    // nothing.
    auto text = [&](const char* key) {
        const auto it = entry.find(key);
        return it == entry.end() ? std::string() : it->second.toString();
    };
    // Values are matched to Fields by position, so this list must keep the struct's declaration
    // order; two swapped strings would still compile. For gender, "2" gives 2, while empty or
    // non-numeric text gives 0, the same as the field's default.
    Fields fields{text("user_id"),
                  text("user_name"),
                  text("user_email"),
                  text("accountName"),
                  text("age"),
                  text("avatar"),
                  text("city"),
                  text("country"),
                  text("dob"),
                  text("email"),
                  std::atoi(text("gender").c_str()),
                  text("name"),
                  text("role_id"),
                  text("state")};
    return create(std::move(fields));
}

// One lock covers the whole copy, so the values belong together; calling single getters in turn
// could mix values from before and after another thread's setter.
NgnGroupUser::Fields NgnGroupUser::fields() const {
    std::lock_guard lock(mMutex);
    return mFields;
}

// Returns a copy made before the lock is released; a reference would let the caller read the
// string while a setter replaces it.
std::string NgnGroupUser::userId() const {
    std::lock_guard lock(mMutex);
    return mFields.userId;
}
void NgnGroupUser::setUserId(std::string value) {
    std::lock_guard lock(mMutex);
    mFields.userId = std::move(value);
}
std::string NgnGroupUser::userName() const {
    std::lock_guard lock(mMutex);
    return mFields.userName;
}
void NgnGroupUser::setUserName(std::string value) {
    std::lock_guard lock(mMutex);
    mFields.userName = std::move(value);
}
std::string NgnGroupUser::userEmail() const {
    std::lock_guard lock(mMutex);
    return mFields.userEmail;
}
void NgnGroupUser::setUserEmail(std::string value) {
    std::lock_guard lock(mMutex);
    mFields.userEmail = std::move(value);
}
std::string NgnGroupUser::age() const {
    std::lock_guard lock(mMutex);
    return mFields.age;
}
void NgnGroupUser::setAge(std::string value) {
    std::lock_guard lock(mMutex);
    mFields.age = std::move(value);
}
std::string NgnGroupUser::avatar() const {
    std::lock_guard lock(mMutex);
    return mFields.avatar;
}
void NgnGroupUser::setAvatar(std::string value) {
    std::lock_guard lock(mMutex);
    mFields.avatar = std::move(value);
}
std::string NgnGroupUser::city() const {
    std::lock_guard lock(mMutex);
    return mFields.city;
}
void NgnGroupUser::setCity(std::string value) {
    std::lock_guard lock(mMutex);
    mFields.city = std::move(value);
}
std::string NgnGroupUser::country() const {
    std::lock_guard lock(mMutex);
    return mFields.country;
}
void NgnGroupUser::setCountry(std::string value) {
    std::lock_guard lock(mMutex);
    mFields.country = std::move(value);
}
std::string NgnGroupUser::dob() const {
    std::lock_guard lock(mMutex);
    return mFields.dob;
}
void NgnGroupUser::setDob(std::string value) {
    std::lock_guard lock(mMutex);
    mFields.dob = std::move(value);
}
std::string NgnGroupUser::email() const {
    std::lock_guard lock(mMutex);
    return mFields.email;
}
void NgnGroupUser::setEmail(std::string value) {
    std::lock_guard lock(mMutex);
    mFields.email = std::move(value);
}
std::string NgnGroupUser::name() const {
    std::lock_guard lock(mMutex);
    return mFields.name;
}
void NgnGroupUser::setName(std::string value) {
    std::lock_guard lock(mMutex);
    mFields.name = std::move(value);
}
std::string NgnGroupUser::roleId() const {
    std::lock_guard lock(mMutex);
    return mFields.roleId;
}
void NgnGroupUser::setRoleId(std::string value) {
    std::lock_guard lock(mMutex);
    mFields.roleId = std::move(value);
}
std::string NgnGroupUser::state() const {
    std::lock_guard lock(mMutex);
    return mFields.state;
}
void NgnGroupUser::setState(std::string value) {
    std::lock_guard lock(mMutex);
    mFields.state = std::move(value);
}
// A plain int, not an atomic, so it needs the lock just as the strings do.
int NgnGroupUser::gender() const {
    std::lock_guard lock(mMutex);
    return mFields.gender;
}
void NgnGroupUser::setGender(int value) {
    std::lock_guard lock(mMutex);
    mFields.gender = value;
}

} // namespace zavrel::engine
