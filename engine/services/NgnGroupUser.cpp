#include "engine/services/NgnGroupUser.h"

#include <cstdlib>

namespace zavrel::engine {

std::shared_ptr<NgnGroupUser> NgnGroupUser::create(Fields fields) {
    auto user = std::make_shared<NgnGroupUser>();
    user->updateWithXTARNInfo(fields.userId, fields.accountName, fields.userName, fields.userEmail,
                              fields.avatar);
    user->mFields = std::move(fields);
    return user;
}

std::shared_ptr<NgnGroupUser> NgnGroupUser::fromReply(const foundation::Dictionary& entry) {
    auto text = [&](const char* key) {
        const auto it = entry.find(key);
        return it == entry.end() ? std::string() : it->second.toString();
    };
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

} // namespace zavrel::engine
