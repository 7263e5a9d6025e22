/*
 * Has the kit parse a URI once, in the constructor, and then serves its parts from the parsed
 * object, with null for an empty text part.
 */
#include "kit/bindings/SipUri.h"

#include <cstring>

SipUri::SipUri(const char* uriString, const char* displayName)
    : mUri(tsip_uri_parse_quiet(uriString ? std::string_view(uriString) : std::string_view())) {
    if (mUri && displayName) mUri->display_name = displayName;
}

SipUri::~SipUri() {
    if (mUri) tsk_object_unref(mUri);
}

bool SipUri::isValid(const char* uriString) {
    SipUri uri(uriString);
    return uri.mUri && uri.mUri->type != uri_unknown && !uri.mUri->host.empty();
}

// The text belongs to the parsed URI, so this pointer and those of the getters below end with the
// SipUri.
const char* SipUri::getHost() const {
    return mUri && !mUri->host.empty() ? mUri->host.c_str() : nullptr;
}
unsigned short SipUri::getPort() const {
    return mUri ? (unsigned short)mUri->port : 0;
}
const char* SipUri::getUserName() const {
    return mUri && !mUri->user_name.empty() ? mUri->user_name.c_str() : nullptr;
}
const char* SipUri::getDisplayName() const {
    return mUri && !mUri->display_name.empty() ? mUri->display_name.c_str() : nullptr;
}
