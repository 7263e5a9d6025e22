/*
 * Turns a presence value into PIDF XML and back. parse() fills the fields from a received document
 * and getXML() builds a document from them, while getPresenceStatus() and GetActivities() map
 * between RPID words and status numbers in the two directions. The fields share one mutex, taken
 * anew for each access; it is not recursive, so a method must not call a locking getter or setter
 * while it holds it. The entity is written through setEntity(), which derives the user from it and
 * stores both under one lock.
 */
#include "engine/services/NgnFriendPresence.h"

#include <atomic>
#include <cstdio>
#include <strings.h>

#include "engine/services/NgnUriUtils.h"
#include "engine/services/NgnXMLDocument.h"
#include "kit/base/tsk_debug.h"

namespace zavrel::engine {

namespace {

// Atomic, so that objects constructed on several threads at once still draw different numbers. The
// person number is written in hex: the first is "id1", the tenth "ida".
std::atomic<unsigned> gPersonCounter{1};
std::atomic<uint32_t> gTupleCounter{0};

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would be found at every position and
// the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string lower(std::string text) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool equalsNoCase(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

} // namespace

NgnFriendPresence::NgnFriendPresence() {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "id%x", gPersonCounter.fetch_add(1));
    m_personId = buffer;
    // Unique per value, as the object's address would be, and never reused while the process lives.
    std::snprintf(buffer, sizeof buffer, "t%08x", unsigned(gTupleCounter.fetch_add(1) + 1));
    m_tupleId = buffer;
}

NgnFriendPresence::NgnFriendPresence(const std::string& entity, int status, const std::string& note)
    : NgnFriendPresence() {
    setEntity(replaceAll(entity, "pres:", "sip:"));
    // Written without the lock, because nobody else can hold the object while it is being
    // constructed.
    m_status = status;
    m_note = note;
}

std::shared_ptr<NgnFriendPresence> NgnFriendPresence::initWithXMLString(const std::string& text) {
    // The Unparsed constructor leaves both ids empty and draws no numbers; parse() fills them from
    // the document. Plain new is used because make_shared cannot reach a private constructor.
    auto presence = std::shared_ptr<NgnFriendPresence>(new NgnFriendPresence(Unparsed{}));
    presence->parse(text);
    return presence;
}

std::shared_ptr<NgnFriendPresence> NgnFriendPresence::initWithXMLData(const std::vector<uint8_t>& bytes) {
    return initWithXMLString(std::string(bytes.begin(), bytes.end()));
}

void NgnFriendPresence::parse(const std::string& bytes) {
    const auto document = NgnXMLDocument::initWithXML(bytes);
    const auto root = document->rootElement();
    // With another root element nothing is changed: the object keeps status 0, an empty entity and
    // empty ids.
    if (root && equalsNoCase(root->name(), "presence")) {
        setEntity(replaceAll(root->getAttribute("entity").value_or(""), "pres:", "sip:"));
        // Collected across the loop and evaluated after it, since the tuple and the person may
        // come in either order.
        std::string activity, basic;
        for (const auto& child : root->childElements()) {
            if (equalsNoCase(child->name(), "tuple")) {
                std::lock_guard lock(mMutex);
                // With several tuples the last one decides both the id and the basic status. A
                // tuple without status/basic counts as closed.
                m_tupleId = child->getAttribute("id").value_or("");
                const auto basicElement = child->getChildElement("status/basic");
                basic = basicElement ? basicElement->value() : "closed";
            } else if (equalsNoCase(child->name(), "dm:person")) {
                {
                    // The lock has a block of its own because setNote() below takes the same mutex
                    // and would deadlock if it were still held.
                    std::lock_guard lock(mMutex);
                    m_personId = child->getAttribute("id").value_or("");
                }
                if (const auto activities = child->getChildElement("rpid:activities")) {
                    for (const auto& word : activities->childElements()) {
                        const std::string name = lower(word->name());
                        // The name is lowered first, so "RPID:Away" gives "away" too. Child names
                        // without the prefix are skipped, and of several activities the last one
                        // stays.
                        const size_t at = name.find("rpid:");
                        if (at != std::string::npos) activity = name.substr(at + 5);
                    }
                }
                const auto note = child->getChildElement("dm:note");
                setNote(note ? note->value() : "");
            }
        }
        setPresenceStatus(getPresenceStatus(activity, basic));
    }
    tsk_system_log("%s", document->asString().c_str());
}

std::string NgnFriendPresence::getXML() const {
    std::lock_guard lock(mMutex);
    // An object parsed from a document without a tuple has no tuple id, so it cannot be encoded
    // again.
    if (m_entity.empty() || m_tupleId.empty()) {
        tsk_system_warn("SIP\tCannot encode Presence XML as no address or no id.");
        return {};
    }
    // Offline (0) and Closed (7) both travel as "closed", so a 7 is read back as 0.
    const std::string basic = m_status == 0 || m_status == 7 ? "closed" : "open";
    // Ids read from a peer's document are written back as values too.
    const std::string note = xmlEscapeExactly(m_note), personId = xmlEscapeExactly(m_personId);
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><presence xmlns=\"urn:ietf:params:xml:ns:pidf\" "
        "xmlns:dm=\"urn:ietf:params:xml:ns:pidf:data-model\" xmlns:rpid=\"urn:ietf:params:xml:ns:pidf:rpid\" "
        "xmlns:c=\"urn:ietf:params:xml:ns:pidf:cipid\" xmlns:lt=\"urn:ietf:params:xml:ns:location-type\" "
        "xmlns:caps=\"urn:ietf:params:xml:ns:pidf:caps\" entity=\"" +
        xmlEscapeExactly(m_entity) + "\"><tuple id=\"" + xmlEscapeExactly(m_tupleId) + "\"><status><basic>" +
        basic + "</basic></status></tuple>";
    // Offline and Available are fully told by the basic element and get no activity. Status 5 is
    // sent as "open" with rpid:on-the-phone and read back as 5; status 8 is sent as rpid:unknown
    // and read back as Available.
    if (m_status == 0 || m_status == 1)
        xml += "<dm:person id=\"" + personId + "\"><dm:note>" + note + "</dm:note></dm:person>";
    else
        xml += "<dm:person id=\"" + personId + "\"><rpid:activities><rpid:" + GetActivities(m_status) +
               "/></rpid:activities><dm:note>" + note + "</dm:note></dm:person>";
    return xml + "</presence>";
}

bool NgnFriendPresence::isSamePresence(const NgnFriendPresence& other) const {
    // Each getter locks and releases its own object, so two mutexes are never held together and an
    // object can be compared with itself.
    return entity() == other.entity() && presenceStatus() == other.presenceStatus();
}

std::string NgnFriendPresence::entity() const {
    std::lock_guard lock(mMutex);
    return m_entity;
}

void NgnFriendPresence::setEntity(const std::string& entity) {
    // Worked out before the lock is taken, which keeps the locked part to the two assignments. An
    // entity without a user part gives an empty user.
    const std::string user = NgnUriUtils::getUserName(NgnUriUtils::makeValidSipUri(entity)).value_or("");
    std::lock_guard lock(mMutex);
    m_entity = entity;
    m_user = user;
}

// Getters return copies, so no reference to a guarded string outlives the lock. A user set through
// setUser() lasts until the next setEntity() derives it again.
#define NGN_PRESENCE_FIELD(Type, getter, setter, field)                                                      \
    Type NgnFriendPresence::getter() const {                                                                 \
        std::lock_guard lock(mMutex);                                                                        \
        return field;                                                                                        \
    }                                                                                                        \
    void NgnFriendPresence::setter(Type value) {                                                             \
        std::lock_guard lock(mMutex);                                                                        \
        field = std::move(value);                                                                            \
    }
NGN_PRESENCE_FIELD(int, presenceStatus, setPresenceStatus, m_status)
NGN_PRESENCE_FIELD(std::string, user, setUser, m_user)
NGN_PRESENCE_FIELD(std::string, note, setNote, m_note)
NGN_PRESENCE_FIELD(std::string, target, setTarget, m_target)
NGN_PRESENCE_FIELD(std::string, personId, setPersonId, m_personId)
#undef NGN_PRESENCE_FIELD

std::string NgnFriendPresence::tupleId() const {
    std::lock_guard lock(mMutex);
    return m_tupleId;
}

// The basic status is tested first and wins: "busy" with "closed" gives 0, "busy" with "open"
// gives 2. An activity not listed here counts as Available unless the basic status is closed.
int NgnFriendPresence::getPresenceStatus(const std::string& activity, const std::string& basic) {
    if (equalsNoCase(basic, "closed")) return PresenceStatus_Offline;
    if (equalsNoCase(activity, "busy")) return PresenceStatus_Busy;
    if (equalsNoCase(activity, "away") || equalsNoCase(activity, "lunch")) return PresenceStatus_Away;
    if (equalsNoCase(activity, "vacation")) return PresenceStatus_Vacation;
    if (equalsNoCase(activity, "on-the-phone") || equalsNoCase(activity, "onthephone"))
        return PresenceStatus_OnThePhone;
    return PresenceStatus_Available;
}

// The words for 2 to 5 must stay ones that getPresenceStatus() recognises, or a status would
// change on its way through a document.
std::string NgnFriendPresence::GetActivities(int status) {
    switch (status) {
    case 0:
        return "closed";
    case 1:
        return "available";
    case 2:
        return "busy";
    case 3:
        return "away";
    case 4:
        return "vacation";
    case 5:
        return "on-the-phone";
    case 7:
        return "closed";
    default:
        return "unknown";
    }
}

// Unlike GetActivities(), a number without a case, such as 8, gives "Available" here and not
// "unknown".
std::string NgnFriendPresence::GetNote(int status) {
    switch (status) {
    case 0:
    case 7:
        return "Closed";
    case 2:
        return "Busy";
    case 3:
        return "Away";
    case 4:
        return "Vacation";
    case 5:
        return "On the phone";
    default:
        return "Available";
    }
}

} // namespace zavrel::engine
