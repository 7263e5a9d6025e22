// Whether a typed service id is the user's own. Ids are compared in their stored form (with the
// leading "0"), so "123456" and "0123456" are the same id and "012345" is another.
#pragma once

#include <optional>
#include <string>

namespace zavrel::contacts {

// True when the own id is not configured (nobody can be added then) or when both stored forms match.
bool isOwnId(const std::optional<std::string>& ownId, const std::string& typedId);

} // namespace zavrel::contacts
