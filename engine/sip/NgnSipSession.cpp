/*
 * Puts the engine's state of a SIP session over the kit's session, which subclasses supply through
 * getSession() and which may be null. Changes to headers, capabilities, URIs and expiry go to the
 * kit's session and report false without one. The texts kept for the getters are guarded by
 * mMutex, while the id, connection state and last code are atomics. The session can also hold a
 * shared pointer to itself, and the end of the file turns result codes into localized texts for
 * the user.
 */
#include "engine/sip/NgnSipSession.h"

#include "engine/sip/NgnSipStack.h"
#include "kit/base/tsk_debug.h"
#include "kit/bindings/ActionConfig.h"
#include "kit/bindings/SipSession.h"
#include "platform/foundation/StringsTable.h"

namespace zavrel::engine {

NgnSipSession::NgnSipSession(std::shared_ptr<NgnSipStack> stack) : mSipStack(std::move(stack)) {}

NgnSipSession::~NgnSipSession() = default;

// getSession() is pure virtual in this class, so the base constructor cannot do this work; a
// subclass calls it once its kit session is in place. With a null session it does nothing.
void NgnSipSession::initialize() {
    if (SipSession* session = getSession()) {
        session->addCaps("+g.oma.sip-im");
        session->addCaps("language", "\"en,fr\"");
    }
}

long NgnSipSession::getId() {
    long id = mId;
    // -1 means not read yet. A missing session is cached as 0 as well, so the first call belongs
    // after the kit session has been made.
    if (id == -1) {
        const SipSession* session = getSession();
        id = session ? long(session->getId()) : 0;
        mId = id;
    }
    return id;
}

bool NgnSipSession::addHeaderWithName(const std::string& name, const std::string& value) {
    SipSession* s = getSession();
    return s && s->addHeader(name.c_str(), value.c_str());
}
bool NgnSipSession::removeHeaderWithName(const std::string& name) {
    SipSession* s = getSession();
    return s && s->removeHeader(name.c_str());
}
bool NgnSipSession::addCapsWithName(const std::string& name) {
    SipSession* s = getSession();
    return s && s->addCaps(name.c_str());
}
bool NgnSipSession::addCapsWithName(const std::string& name, const std::string& value) {
    SipSession* s = getSession();
    return s && s->addCaps(name.c_str(), value.c_str());
}
bool NgnSipSession::removeCapsWithName(const std::string& name) {
    SipSession* s = getSession();
    return s && s->removeCaps(name.c_str());
}

std::string NgnSipSession::getFromUri() const {
    std::lock_guard lock(mMutex);
    return mFromUri;
}

std::string NgnSipSession::getToUri() const {
    std::lock_guard lock(mMutex);
    return mToUri;
}

bool NgnSipSession::setFromUri(const std::string& uri) {
    return setUri(uri, true);
}
bool NgnSipSession::setToUri(const std::string& uri) {
    return setUri(uri, false);
}

// The kit judges the URI before the lock is taken, and mMutex covers only the copy. After a
// refusal the getters still return the previous URI.
bool NgnSipSession::setUri(const std::string& uri, bool from) {
    SipSession* s = getSession();
    if (!s || !(from ? s->setFromUri(uri.c_str()) : s->setToUri(uri.c_str()))) {
        TSK_DEBUG_ERROR("%s is invalid as %s", uri.c_str(), from ? "FromUri" : "ToUri");
        return false;
    }
    std::lock_guard lock(mMutex);
    (from ? mFromUri : mToUri) = uri;
    return true;
}

std::string NgnSipSession::getLocalPartyUri() const {
    std::lock_guard lock(mMutex);
    // A party set explicitly wins over the direction; setting it to an empty string brings the
    // fallback back.
    if (!mLocalPartyUri.empty()) return mLocalPartyUri;
    return mOutgoing ? mFromUri : mToUri;
}

void NgnSipSession::setLocalPartyUri(const std::string& uri) {
    std::lock_guard lock(mMutex);
    mLocalPartyUri = uri;
}

std::string NgnSipSession::getRemotePartyUri() const {
    std::lock_guard lock(mMutex);
    if (!mRemotePartyUri.empty()) return mRemotePartyUri;
    return mOutgoing ? mToUri : mFromUri;
}

void NgnSipSession::setRemotePartyUri(const std::string& uri) {
    std::lock_guard lock(mMutex);
    mRemotePartyUri = uri;
}

// The old compartment is removed before the new one is added. Going from "a" to "b" removes and
// then adds, while going from "a" to none only removes. Without a kit session the id is just
// stored.
void NgnSipSession::setSigCompId(const std::optional<std::string>& compId) {
    SipSession* s = getSession();
    std::lock_guard lock(mMutex);
    if (mCompId && mCompId != compId && s) s->removeSigCompCompartment();
    mCompId = compId;
    if (compId && s) s->addSigCompCompartment(compId->c_str());
}

bool NgnSipSession::setExpires(unsigned seconds) {
    SipSession* s = getSession();
    return s && s->setExpires(seconds);
}

std::string NgnSipSession::getCallId() const {
    std::lock_guard lock(mMutex);
    return mCallId;
}

void NgnSipSession::setCallId(const std::string& callId) {
    std::lock_guard lock(mMutex);
    mCallId = callId;
}

void NgnSipSession::setLastSipCode(short code, const std::string& phrase) {
    std::lock_guard lock(mMutex);
    mLastResponseCode = code;
    mLastSipPhrase = phrase;
}

std::string NgnSipSession::getLastSipPhrase() const {
    std::lock_guard lock(mMutex);
    return mLastSipPhrase;
}

bool NgnSipSession::configInt(const std::string& name, int value) {
    // The cast makes a negative value wrap: -1 is sent as "4294967295".
    return configString(name, std::to_string(static_cast<unsigned>(value)));
}

bool NgnSipSession::configString(const std::string& name, const std::string& value) {
    SipSession* s = getSession();
    if (!s) return false;
    // The config lives for this one call and carries a single header, so nothing adds up from one
    // call to the next.
    ActionConfig config;
    config.addHeader(name.c_str(), value.c_str());
    return s->config(&config);
}

void NgnSipSession::keepAlive(bool keep) {
    std::shared_ptr<NgnSipSession> released; // let go after the lock: it may free this session
    {
        // The mutex is a member of this session, so dropping the last reference inside this block
        // would destroy it while locked. A caller that goes on using the session after
        // keepAlive(false) needs a shared pointer of its own.
        std::lock_guard lock(mMutex);
        if (keep && !mKeepAliveHold)
            mKeepAliveHold = shared_from_this();
        else if (!keep)
            released = std::move(mKeepAliveHold);
    }
}

bool NgnSipSession::isKeptAlive() const {
    std::lock_guard lock(mMutex);
    return mKeepAliveHold != nullptr;
}

namespace {

// Adds the localized phrase below the text after an empty line. An absent or empty phrase leaves
// the text as it is, and so does code 903.
std::string withPhrase(const std::string& text, int code, const std::optional<std::string>& phrase) {
    if (code == 903 || !phrase || phrase->empty()) return text;
    return text + "\r\n\r\n" + foundation::localizedString(*phrase);
}

} // namespace

// The code picks a key, the key is localized, and the phrase is then added: 404 with "Not Found"
// gives the password text, an empty line and the localized "Not Found". Codes not listed, 903
// among them, read as a failed connection.
std::string NgnSipSession::getRegistrationResult(int code, const std::optional<std::string>& phrase) {
    std::string key;
    switch (code) {
    case 401:
    case 407:
    case 421:
    case 494:
    // The server was reached and refused the account ("Unknown account", "Not Found"): connecting
    // was never the trouble.
    case 403:
    case 404:
        key = "The username or password is incorrect!";
        break;
    case 702:
        key = "Transport error";
        break;
    default:
        key = "Can not connect the server!";
        break;
    }
    return withPhrase(foundation::localizedString(key), code, phrase);
}

std::string NgnSipSession::getInviteResult(int code, const std::optional<std::string>& phrase) {
    std::string key;
    switch (code) {
    case 401:
    case 407:
    case 421:
    case 494:
        key = "The username or password is incorrect!";
        break;
    // In a call, 403 and 404 speak of the peer and not of the account, so they are kept apart from
    // the credential codes, unlike in getRegistrationResult.
    case 403:
    case 406:
    case 486:
        key = "The peer is busy now!";
        break;
    case 404:
        key = "The peer is offline!";
        break;
    case 702:
        key = "Transport error";
        break;
    default:
        key = "Terminating...!";
        break;
    }
    // For these two codes the phrase replaces the text instead of following it. Without a phrase
    // they fall through and show the default "Terminating...!".
    if ((code == 902 || code == 903) && phrase && !phrase->empty())
        return foundation::localizedString(*phrase);
    return withPhrase(foundation::localizedString(key), code, phrase);
}

} // namespace zavrel::engine
