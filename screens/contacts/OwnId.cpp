/*
 * Matches ids by passing both through the same conversion.
 */
#include "screens/contacts/OwnId.h"

#include "engine/services/NgnContact.h"

namespace zavrel::contacts {

bool isOwnId(const std::optional<std::string>& ownId, const std::string& typedId) {
    // Must come first, because the comparison below dereferences ownId.
    if (!ownId || ownId->empty()) return true;
    return engine::NgnContact::covertToXTARNId(*ownId) == engine::NgnContact::covertToXTARNId(typedId);
}

} // namespace zavrel::contacts
