// A user of the company directory. It is also a contact: service id = the user id normalised with a
// leading "0", display name = the user name (the service id when empty), e-mail = the sign-up address,
// picture = the avatar.
#pragma once

#include <memory>
#include <string>

#include "engine/services/NgnContact.h"
#include "platform/foundation/Value.h"

namespace zavrel::engine {

class NgnGroupUser : public NgnContact {
public:
    struct Fields {
        std::string userId, userName, userEmail, accountName, age, avatar, city, country, dob, email;
        int gender = 0;
        std::string name, roleId, state;
        bool operator==(const Fields&) const = default;
    };

    // initWithUserId:UserName:...:State:
    static std::shared_ptr<NgnGroupUser> create(Fields fields);
    // From a "group_users" entry of the web API: numbers become their decimal text, a missing or null
    // value the empty text, "gender" the integer of its text.
    static std::shared_ptr<NgnGroupUser> fromReply(const foundation::Dictionary& entry);

    const Fields& fields() const { return mFields; }
    const std::string& userId() const { return mFields.userId; }
    const std::string& userName() const { return mFields.userName; }
    const std::string& userEmail() const { return mFields.userEmail; }
    const std::string& age() const { return mFields.age; }
    const std::string& avatar() const { return mFields.avatar; }
    const std::string& city() const { return mFields.city; }
    const std::string& country() const { return mFields.country; }
    const std::string& dob() const { return mFields.dob; }
    const std::string& email() const { return mFields.email; }
    int gender() const { return mFields.gender; }
    const std::string& name() const { return mFields.name; }
    const std::string& roleId() const { return mFields.roleId; }
    const std::string& state() const { return mFields.state; }

private:
    Fields mFields; // set once at creation
};

} // namespace zavrel::engine
