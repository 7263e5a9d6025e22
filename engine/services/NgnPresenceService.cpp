/*
 * Exchanges presence with the server as small XML documents and caches what comes back. Own
 * status, contact list and cache are guarded by mMutex; public calls change them and send() builds
 * a document from them for the transport. Replies and pushes arrive in onOptionEvent(), which
 * feeds setPresence(), and that stores each value and posts the change. Registration events supply
 * the own account and trigger the first exchange, and a repeating timer renews the query. Methods
 * call each other with mMutex held, so it has to be recursive.
 */
#include "engine/services/NgnPresenceService.h"

#include <algorithm>
#include <strings.h>

#include "engine/services/NgnFriendPresence.h"
#include "engine/services/NgnPresenceEventArgs.h"
#include "engine/services/NgnPresenceTransport.h"
#include "engine/services/NgnUriUtils.h"
#include "engine/services/NgnXMLDocument.h"
#include "engine/sip/NgnOptionEventArgs.h"
#include "engine/sip/NgnRegistrationEventArgs.h"
#include "engine/sip/NgnSipSession.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"

namespace zavrel::engine {

namespace {
constexpr const char* kPresenceServiceTag = "NgnPresenceService///: ";
constexpr const char* kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root>";

void post(int type, std::shared_ptr<const NgnFriendPresence> presence) {
    NgnNotificationCenter::postNotificationOnMainThreadWithName(
        kNgnPresenceEventArgs_Name, std::make_shared<NgnPresenceEventArgs>(type, std::move(presence)));
}
} // namespace

NgnPresenceService::NgnPresenceService() = default;

NgnPresenceService::~NgnPresenceService() {
    // The observers and the timer capture this, so both must be gone before the object is.
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    std::lock_guard lock(mMutex);
    if (mStatusTimer) mStatusTimer->invalidate();
}

bool NgnPresenceService::start() {
    tsk_system_log("%sStart()\n", kPresenceServiceTag);
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Dropping earlier observers and the earlier timer makes a repeated start() harmless;
    // otherwise every event would be handled twice.
    center.removeObserver(this);
    center.addObserver(this, kNgnRegistrationEventArgs_Name,
                       [this](const foundation::Notification& n) { onRegistrationEvent(n); });
    center.addObserver(this, kNgnOptionEventArgs_Name,
                       [this](const foundation::Notification& n) { onOptionEvent(n); });
    std::lock_guard lock(mMutex);
    if (mStatusTimer) mStatusTimer->invalidate();
    mStatusTimer = foundation::Timer::scheduledTimer(
        kStatusQueryInterval, true, [this](foundation::Timer&) { onlyqueryAllContactsPresence(); });
    return true;
}

// Forgets contacts and their presence but keeps the own status, note, account, profile and
// transport for a following start().
bool NgnPresenceService::stop() {
    tsk_system_log("%sStop()\n", kPresenceServiceTag);
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    std::lock_guard lock(mMutex);
    mContactsPresence.clear();
    mContacts.clear();
    if (mStatusTimer) mStatusTimer->invalidate();
    mStatusTimer.reset();
    return true;
}

void NgnPresenceService::setProfile(const std::string& profile) {
    {
        std::lock_guard lock(mMutex);
        // An unchanged profile must not restart the service, because stop() empties the contact
        // list.
        if (profile == mProfile) return;
        mProfile = profile;
    }
    stop();
    start();
}

std::string NgnPresenceService::getProfile() {
    std::lock_guard lock(mMutex);
    return mProfile;
}

bool NgnPresenceService::isQueryScheduled() {
    std::lock_guard lock(mMutex);
    return mStatusTimer && mStatusTimer->isValid();
}

void NgnPresenceService::setTransport(std::shared_ptr<NgnPresenceTransport> transport) {
    std::lock_guard lock(mMutex);
    mTransport = std::move(transport);
}

std::shared_ptr<NgnPresenceTransport> NgnPresenceService::transport() {
    std::lock_guard lock(mMutex);
    // Created on first use unless setTransport() supplied one. Callers such as send() already hold
    // mMutex here.
    if (!mTransport) mTransport = makeSipPresenceTransport();
    return mTransport;
}

std::vector<std::string> NgnPresenceService::contacts() {
    std::lock_guard lock(mMutex);
    return mContacts;
}

// Returns false for an empty or already listed id. The message carries the whole list, not just
// the new id; while unregistered nothing is sent, and the list goes out with the registration
// event.
bool NgnPresenceService::addContact(const std::string& id) {
    std::lock_guard lock(mMutex);
    if (id.empty() || std::find(mContacts.begin(), mContacts.end(), id) != mContacts.end()) return false;
    mContacts.push_back(id);
    if (transport()->isRegistered()) send(Body::BroadcastAndQuery);
    return true;
}

bool NgnPresenceService::addContacts(const std::vector<std::string>& ids) {
    for (const auto& id : ids) {
        std::lock_guard lock(mMutex);
        if (!id.empty() && std::find(mContacts.begin(), mContacts.end(), id) == mContacts.end())
            mContacts.push_back(id);
    }
    // Sent once after the loop, so adding many contacts costs one message.
    if (transport()->isRegistered()) send(Body::BroadcastAndQuery);
    return true;
}

// Nothing is sent: later messages simply omit the id. The cached presence is left in place.
bool NgnPresenceService::removeContact(const std::string& id) {
    std::lock_guard lock(mMutex);
    const auto it = std::find(mContacts.begin(), mContacts.end(), id);
    if (it == mContacts.end()) return false;
    mContacts.erase(it);
    return true;
}

bool NgnPresenceService::removeContacts(const std::vector<std::string>& ids) {
    for (const auto& id : ids)
        removeContact(id);
    return true;
}

void NgnPresenceService::removeAll() {
    std::lock_guard lock(mMutex);
    mContactsPresence.clear();
    mContacts.clear();
}

std::string NgnPresenceService::userOf(const std::string& id) const {
    return NgnUriUtils::getUserName(NgnUriUtils::makeValidSipUri(id)).value_or("");
}

std::shared_ptr<const NgnFriendPresence> NgnPresenceService::getPresence(const std::string& idOrUri) {
    if (idOrUri.empty()) return nullptr;
    std::lock_guard lock(mMutex);
    // Accepts a full URI or a bare id: the cache is keyed by user name, and text from which none
    // can be taken is used as the key itself.
    std::string key = NgnUriUtils::getUserName(idOrUri).value_or("");
    if (key.empty()) key = idOrUri;
    const auto it = mContactsPresence.find(key);
    if (it != mContactsPresence.end()) return it->second;
    // Own presence is made up from local fields when the server has sent no entry for it. During a
    // conference a status of 1 shows as 5, while 0 and 7 stay, matching what wireStatus() sends.
    if (!mMyAccount.empty() && key == userOf(mMyAccount)) {
        const int status =
            mInConference && mMyPresenceStatus != 0 && mMyPresenceStatus != 7 ? 5 : mMyPresenceStatus;
        return std::make_shared<NgnFriendPresence>(key, status, mMyPresenceNote);
    }
    return nullptr;
}

void NgnPresenceService::setPresence(const std::shared_ptr<const NgnFriendPresence>& presence) {
    if (!presence) return;
    const std::string user = presence->user();
    if (user.empty()) return;
    std::lock_guard lock(mMutex);
    const auto it = mContactsPresence.find(user);
    // The older object stays cached, including its older note.
    if (it != mContactsPresence.end() && it->second->isSamePresence(*presence))
        return; // a note alone is no change
    mContactsPresence[user] = presence;
    // During a full refresh the single events are held back; onOptionEvent() posts one for the
    // whole set.
    if (!mSendingAllNotify) post(PRESENCE_CHANGED, presence);
}

int NgnPresenceService::getMyPresence() {
    std::lock_guard lock(mMutex);
    return mMyPresenceStatus;
}

std::string NgnPresenceService::getMyPresenceNote() {
    std::lock_guard lock(mMutex);
    return mMyPresenceNote;
}

void NgnPresenceService::setMyPresence(int status) {
    setMyPresence(status, "");
}

// Storing and sending happen under one lock, so two threads setting a status cannot send them in
// the wrong order. If no account is known yet, send() holds the message back and the stored values
// remain.
void NgnPresenceService::setMyPresence(int status, const std::string& note) {
    std::lock_guard lock(mMutex);
    mMyPresenceStatus = status;
    mMyPresenceNote = note;
    send(Body::BroadcastAndQuery);
}

void NgnPresenceService::EnterConference() {
    std::lock_guard lock(mMutex);
    // The chosen status itself is untouched, so leaving the conference brings it back: status 1
    // goes out as "7" during the conference and as "0" afterwards.
    mInConference = true;
    send(Body::BroadcastOnly);
}

void NgnPresenceService::LeaveConference() {
    std::lock_guard lock(mMutex);
    mInConference = false;
    send(Body::BroadcastOnly);
}

void NgnPresenceService::queryAllContactsPresence() {
    send(Body::QueryOnly);
}

void NgnPresenceService::onlyqueryAllContactsPresence() {
    // The flag covers the building and sending of a query, not the wait for its answer, so the
    // timer skips its turn just when another query is being sent at that moment.
    if (!mGettingStatus) queryAllContactsPresence();
}

// Status values without a case, 0 and 7 among them, go out as "255", which statusFromWire() reads
// back as 0.
std::string NgnPresenceService::wireStatus(int status, bool inConference) {
    if (inConference && status != 0 && status != 7) status = 5;
    switch (status) {
    case 1:
        return "0";
    case 2:
        return "1";
    case 3:
        return "3";
    case 4:
        return "4";
    case 5:
        return "7";
    default:
        return "255";
    }
}

// Not an exact inverse of wireStatus(): "2" and "7" both give 5, and "3" and "5" both give 3. A
// missing or unknown value gives 0.
int NgnPresenceService::statusFromWire(const std::optional<std::string>& status) {
    if (!status) return 0;
    if (*status == "0") return 1;
    if (*status == "1") return 2;
    if (*status == "2") return 5;
    if (*status == "3") return 3;
    if (*status == "4") return 4;
    if (*status == "5") return 3;
    if (*status == "7") return 5;
    if (*status == "253") return 8;
    return 0;
}

// The caller must hold mMutex. Every id is followed by a comma, the last one too: contacts a and b
// give "a,b,".
std::string NgnPresenceService::idList() {
    std::string list;
    for (const auto& id : mContacts)
        list += xmlEscapeExactly(userOf(id)) + ",";
    return list;
}

void NgnPresenceService::send(Body kind) {
    const bool query = kind != Body::BroadcastOnly;
    // Raised before the lock is taken and lowered on both ways out; left standing, it would stop
    // the timer's queries for good.
    if (query) mGettingStatus = true;
    std::string body;
    {
        std::lock_guard lock(mMutex);
        // Before the registration event has named the own account, a registered stack knows it; without
        // either, a broadcast would speak for a made-up uid: the status is kept and goes out with the
        // registration.
        std::string account = mMyAccount;
        // A pure query names no sender, so it goes on without an account.
        if (account.empty() && kind != Body::QueryOnly && transport()->isRegistered())
            account = transport()->getPreferredIdentity().value_or("");
        if (account.empty() && kind != Body::QueryOnly) {
            tsk_system_log("%sown status held until the account is known\n", kPresenceServiceTag);
            if (query) mGettingStatus = false;
            return;
        }
        const std::string ids = idList();
        const std::string broadcast = "<e type=\"broadcast\" status=\"" +
                                      wireStatus(mMyPresenceStatus, mInConference) + "\" status_string=\"" +
                                      xmlEscapeExactly(mMyPresenceNote) + "\" uid=\"" +
                                      xmlEscapeExactly(userOf(account)) + "\">" + ids + "</e>";
        const std::string get = "<e type=\"get\">" + ids + "</e>";
        if (kind == Body::BroadcastAndQuery)
            body = kHead + broadcast + get + "</root>";
        else if (kind == Body::BroadcastOnly)
            body = kHead + broadcast + "</root>";
        else if (!ids.empty())
            body = kHead + get + "</root>";
        // Sent under the lock, so that statuses leave in the order they were set.
        if (!body.empty()) transport()->sendStatusOptions(body);
    }
    if (query) mGettingStatus = false;
}

void NgnPresenceService::onRegistrationEvent(const foundation::Notification& notification) {
    const auto args = notification.objectAs<NgnRegistrationEventArgs>();
    if (args && args->eventType() == REGISTRATION_REPLACED) return;
    const auto sip = transport();
    // The state is taken from the transport rather than from the event, so an event delivered late
    // acts on the current registration. States in between, such as connecting, change nothing.
    const int state = sip->getRegistrationState();
    if (state == CONN_STATE_CONNECTED) {
        {
            std::lock_guard lock(mMutex);
            // Each new connection starts with status 1, whatever was set before. Status and
            // account must be stored before send(), which builds the message from them.
            mMyPresenceStatus = 1;
            mMyAccount = sip->getPreferredIdentity().value_or("");
        }
        send(Body::BroadcastAndQuery);
    } else if (state == CONN_STATE_NONE || state == CONN_STATE_TERMINATED) {
        {
            std::lock_guard lock(mMutex);
            mMyPresenceStatus = 0;
            mMyAccount.clear(); // the next registration may be another account
        }
        // Contacts go along with their presence, so they have to be added again after the next
        // registration.
        removeAll();
    }
}

void NgnPresenceService::onOptionEvent(const foundation::Notification& notification) {
    const auto args = notification.objectAs<NgnOptionEventArgs>();
    if (!args || args->xStatus() != std::optional<std::string>("1")) return;
    const auto& content = args->content();
    // Missing content is parsed as empty data; without a root element the cache is left alone.
    const auto document = NgnXMLDocument::initWithData(
        content ? std::vector<uint8_t>(content->begin(), content->end()) : std::vector<uint8_t>());
    if (const auto root = document->rootElement()) {
        mSendingAllNotify = false;
        // Pushed messages update just the users they list. An answer replaces the cache, so it is
        // emptied first and users absent from the answer disappear.
        if (!args->input()) {
            // The answer to our own request: a full refresh.
            std::lock_guard lock(mMutex);
            mContactsPresence.clear();
            mSendingAllNotify = true;
        }
        for (const auto& entry : root->childElements()) {
            // Element names are compared without regard to case and other elements are skipped. An
            // entry without a uid gets an empty user, which setPresence() drops.
            if (strcasecmp(entry->name().c_str(), "e") != 0) continue;
            setPresence(std::make_shared<NgnFriendPresence>(
                entry->getAttribute("uid").value_or(""), statusFromWire(entry->getAttribute("status")),
                entry->getAttribute("status_string").value_or("")));
        }
        // Posted after the loop, when the cache is complete, so observers can read the whole new
        // set.
        if (mSendingAllNotify) post(PRESENCE_REFRESHED, nullptr);
        mSendingAllNotify = false;
    }
    tsk_system_log("%s", document->asString().c_str());
}

} // namespace zavrel::engine
