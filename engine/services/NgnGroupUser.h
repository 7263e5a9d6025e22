// A user of the company directory. It is also a contact: service id = the user id normalised with a
// leading "0", display name = the user name (the service id when empty), e-mail = the sign-up address,
// picture = the avatar.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "engine/services/NgnContact.h"
#include "platform/foundation/Value.h"

namespace zavrel::engine {

class NgnGroupUser : public NgnContact {
public:
    struct Fields {
        std::string userId{}, userName{}, userEmail{}, accountName{}, age{}, avatar{}, city{}, country{},
            dob{}, email{};
        int gender = 0;
        std::string name{}, roleId{}, state{};
        bool operator==(const Fields&) const = default;
    };

    // initWithUserId:UserName:...:State:
    static std::shared_ptr<NgnGroupUser> create(Fields fields);
    // From a "group_users" entry of the web API: numbers become their decimal text, a missing or null
    // value the empty text, "gender" the integer of its text.
    static std::shared_ptr<NgnGroupUser> fromReply(const foundation::Dictionary& entry);

    // All the fields at once (a copy taken under the lock).
    Fields fields() const;
    // Plain properties: a setter changes that property only, not what the contact took from it at
    // creation (service id, display name, e-mail, picture).
    std::string userId() const;
    std::string userName() const;
    std::string userEmail() const;
    std::string age() const;
    std::string avatar() const;
    std::string city() const;
    std::string country() const;
    std::string dob() const;
    std::string email() const;
    std::string name() const;
    std::string roleId() const;
    std::string state() const;
    int gender() const;
    void setUserId(std::string value);
    void setUserName(std::string value);
    void setUserEmail(std::string value);
    void setAge(std::string value);
    void setAvatar(std::string value);
    void setCity(std::string value);
    void setCountry(std::string value);
    void setDob(std::string value);
    void setEmail(std::string value);
    void setName(std::string value);
    void setRoleId(std::string value);
    void setState(std::string value);
    void setGender(int value);

private:
    mutable std::mutex mMutex; // guards mFields
    Fields mFields;
};

} // namespace zavrel::engine
