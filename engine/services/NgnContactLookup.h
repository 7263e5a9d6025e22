// The contact of a number or service id, as the engine's contact lookup finds it: the signed-in user,
// the friend service's directory contacts, then the address book. Used by history events, favourites
// and the URI utilities for the names they show.
#pragma once

#include <memory>
#include <string>

namespace zavrel::engine {

class NgnContact;

// NgnEngine::getContactByPhoneNumber of the process engine; failing that, the address book by the
// normalised number. None when no contact has the number.
std::shared_ptr<NgnContact> ngnLookupContactByPhoneNumber(const std::string& number);

} // namespace zavrel::engine
