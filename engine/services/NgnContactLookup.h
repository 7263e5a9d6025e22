// The contact of a number or service id, as the engine's contact lookup finds it: the friend
// service's directory contacts first, then the address book. Used by history events, favourites
// and the URI utilities for the names they show.
#pragma once

#include <memory>
#include <string>

namespace zavrel::engine {

class NgnContact;

// None when no contact has that number (exactly as stored).
std::shared_ptr<NgnContact> ngnLookupContactByPhoneNumber(const std::string& number);

} // namespace zavrel::engine
