#include "screens/ptt/PTT_Room.h"

#include <string_view>

#include "messaging/XMPPService.h"
#include "platform/foundation/RunLoop.h"

namespace zavrel::ptt {

using messaging::XMPPStanza;
using messaging::XMPPStanzaConstPtr;
using messaging::XMPPText;

namespace {

// The user part of a JID or room address ("g1@conference.sip/nick" gives "g1"); the text itself
// when it has none.
std::string userPart(std::string_view jid) {
    const size_t at = jid.find('@');
    return std::string(at == std::string_view::npos ? jid.substr(0, jid.find('/')) : jid.substr(0, at));
}

std::string barePart(std::string_view jid) {
    return std::string(jid.substr(0, jid.find('/')));
}

// Notices name a room by its address or its user part; either must be exactly the bound room (a
// room "g1" never takes the notices of "g12").
bool namesRoom(const std::string& field, const std::string& roomId) {
    return !roomId.empty() && userPart(field) == userPart(roomId);
}

std::vector<std::string> nonEmptyParts(const std::string& text, char separator) {
    std::vector<std::string> out;
    for (auto& part : messaging::splitText(text, separator))
        if (!part.empty()) out.push_back(std::move(part));
    return out;
}

// The identities between the first "[" and the next "]", ";"-separated; none without brackets.
std::vector<std::string> bracketedList(const std::string& field) {
    const size_t open = field.find('[');
    if (open == std::string::npos) return {};
    const size_t close = field.find(']', open + 1);
    if (close == std::string::npos) return {};
    return nonEmptyParts(field.substr(open + 1, close - open - 1), ';');
}

bool contains(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

bool hasDelay(const pugi::xml_node& message) {
    for (pugi::xml_node child : message.children())
        if (child.type() == pugi::node_element && messaging::xmlLocalName(child) == "delay") return true;
    return false;
}

} // namespace

PTT_Room::PTT_Room(foundation::NotificationCenter& center, std::shared_ptr<PTTFloorLink> link)
    : center_(center), link_(std::move(link)) {
    initPTT_Room();
}

PTT_Room::~PTT_Room() {
    center_.removeObserver(this);
    alive_.reset();
}

void PTT_Room::registerObservers() {
    center_.removeObserver(this);
    center_.addObserver(this, messaging::kReceivePTTMessage, [this](const foundation::Notification& n) {
        if (auto stanza = n.objectAs<XMPPStanza>()) onReceivePTTMessage(stanza->element());
    });
    center_.addObserver(this, messaging::kGROUP_CHAT_DISCONNECT, [this](const foundation::Notification& n) {
        if (auto text = n.objectAs<XMPPText>()) onDisConnectfromXmpp(text->text);
    });
    center_.addObserver(this, messaging::kXMPP_RECEIVE_PRESENCE, [this](const foundation::Notification& n) {
        if (auto stanza = n.objectAs<XMPPStanza>()) chatReceivePresenseNotification(stanza);
    });
}

void PTT_Room::initPTT_Room() {
    registerObservers();
    ptt_status_ = kPTTIdle;
    isChairman_ = false;
    isJustCreated_ = true;
    std::lock_guard lock(listsMutex_);
    participants_.clear();
    adminPTT_.clear();
    currentSpeaker_.clear();
}

void PTT_Room::setRoomId(const std::string& roomId) {
    if (roomId == roomId_) return;
    roomId_ = roomId;
    initPTT_Room();
}

void PTT_Room::exitPTT_Room() {
    ptt_status_ = kPTTIdle;
    isChairman_ = false;
    isJustCreated_ = true;
    std::lock_guard lock(listsMutex_);
    participants_.clear();
    adminPTT_.clear();
    currentSpeaker_.clear();
}

XMPPStanza PTT_Room::floorMessage(const std::string& command, const std::string& roomId, bool chairman) {
    XMPPStanza message("message");
    pugi::xml_node m = message.element();
    m.append_attribute("type") = "chat";
    m.append_attribute("to") = kFloorServerJid;
    messaging::xmlAppendText(m, "body", command + "-" + messaging::XMPPService::makeValidMUCUri(roomId));
    messaging::xmlAppendText(m.append_child("extension"), "type", "ptt");
    messaging::xmlAppendText(m, "chairman", chairman ? "YES" : "NO");
    return message;
}

void PTT_Room::sendCommand(const char* command) {
    if (link_) link_->sendPTPMessage(floorMessage(command, roomId_, isChairman_), "", "");
}

void PTT_Room::requestSpeak() {
    sendCommand(isChairman_ ? "PUSHCHAIRMAN" : "PUSH");
    ptt_status_ = kPTTRequesting;
}

void PTT_Room::releaseSpeak() {
    sendCommand("RELEASE");
}

int PTT_Room::getParticipantsCount() const {
    std::lock_guard lock(listsMutex_);
    return participants_.empty() ? 1 : static_cast<int>(participants_.size());
}

std::vector<std::string> PTT_Room::participants() const {
    std::lock_guard lock(listsMutex_);
    return participants_;
}

std::string PTT_Room::adminPTT() const {
    std::lock_guard lock(listsMutex_);
    return adminPTT_;
}

std::string PTT_Room::currentSpeaker() const {
    std::lock_guard lock(listsMutex_);
    return currentSpeaker_;
}

void PTT_Room::setParticipants(std::vector<std::string> list) {
    std::lock_guard lock(listsMutex_);
    participants_ = std::move(list);
}

void PTT_Room::setAdmin(std::string admin) {
    std::lock_guard lock(listsMutex_);
    adminPTT_ = std::move(admin);
}

void PTT_Room::setSpeaker(std::string speaker) {
    std::lock_guard lock(listsMutex_);
    currentSpeaker_ = std::move(speaker);
}

void PTT_Room::reportStatus() {
    if (delegate_) delegate_->onStatusChanged(*this);
}

// ---- notices

void PTT_Room::onReceivePTTMessage(const pugi::xml_node& message) {
    if (!message || hasDelay(message)) return;
    if (roomId_.empty()) return;
    const std::string body = messaging::xmlChildText(message, "body");
    const std::vector<std::string> fields = messaging::splitText(body, '-');
    const std::string from = message.attribute("from").value();
    if (barePart(from) == kFloorServerJid)
        handleFloorServerNotice(body, fields);
    else if (namesRoom(barePart(from), roomId_))
        handleRoomNotice(body, fields);
}

void PTT_Room::applyPush(const std::vector<std::string>& fields) {
    setSpeaker(fields[1]);
    ptt_status_ = fields[1] == (link_ ? link_->ownIdentity() : std::string()) ? kPTTTalking : kPTTListening;
    if (delegate_) delegate_->onSpeakerChanged(*this);
}

void PTT_Room::handleFloorServerNotice(const std::string& body, const std::vector<std::string>& fields) {
    // Notices too short for what their command reads are dropped.
    if (contains(body, "CHAIRMAN")) {
        if (fields.size() < 2 || !namesRoom(fields.back(), roomId_)) return;
        isChairman_ = true;
        if (delegate_) delegate_->onIAmAdmin(*this, isJustCreated_);
        setAdmin(link_ ? link_->ownIdentity() : std::string());
        if (delegate_) delegate_->onAdminChanged(*this);
    } else if (contains(body, "PARTICIPANTS")) {
        if (fields.size() < 3 || !namesRoom(fields[2], roomId_)) return;
        isJustCreated_ = false;
        setParticipants(bracketedList(fields[1]));
        if (delegate_) delegate_->onParticipantsChanged(*this);
        setAdmin(fields.size() >= 4 ? fields[3] : std::string());
        if (delegate_) delegate_->onAdminChanged(*this);
    } else if (contains(body, "PUSH")) {
        if (fields.size() < 3 || !namesRoom(fields.back(), roomId_)) return;
        applyPush(fields);
    }
}

void PTT_Room::handleRoomNotice(const std::string& body, const std::vector<std::string>& fields) {
    if (contains(body, "PUSH")) {
        if (fields.size() < 2) return;
        applyPush(fields);
    } else if (contains(body, "JOIN")) {
        if (fields.size() < 3) return;
        setParticipants(nonEmptyParts(fields.back(), ';'));
        if (delegate_) delegate_->onParticipantJoin(*this, fields[1]);
    } else if (contains(body, "LEAVE")) {
        if (fields.size() < 2) return;
        if (fields[1] == (link_ ? link_->ownIdentity() : std::string())) {
            setParticipants({});
            return;
        }
        if (fields.size() < 3) return;
        setParticipants(nonEmptyParts(fields.back(), ';'));
        if (delegate_) delegate_->onParticipantLeave(*this, fields[1]);
    } else if (contains(body, "RELEASE")) {
        // An empty name never held the floor.
        if (fields.size() < 2 || fields[1].empty() || fields[1] != currentSpeaker()) return;
        setSpeaker({});
        if (ptt_status_ == kPTTTalking || ptt_status_ == kPTTListening) {
            ptt_status_ = kPTTIdle;
            reportStatus();
        }
    } else if (contains(body, "DISCARD")) {
        exitPTT_Room();
    }
}

void PTT_Room::onDisConnectfromXmpp(const std::string& state) {
    if (state == "CONNECTING") {
        ptt_status_ = kPTTChatConnecting;
        setSpeaker({});
        reportStatus();
    } else if (state == "connected") {
        if (ptt_status_ != kPTTChatConnecting && ptt_status_ != kPTTChatDisconnected) return;
        ptt_status_ = kPTTIdle;
        reportStatus();
    } else if (state == "Disconnect") {
        ptt_status_ = kPTTChatDisconnected;
        isChairman_ = false;
        setSpeaker({});
        reportStatus();
    }
}

void PTT_Room::chatReceivePresenseNotification(const XMPPStanzaConstPtr& presence) {
    if (!presence) return;
    if (foundation::isMainThread()) {
        handlePresence(presence->element());
        return;
    }
    // The state fields have no lock and the delegate updates views: handle it where the rest is.
    foundation::dispatchMain([this, life = std::weak_ptr<int>(alive_), presence] {
        if (!life.expired()) handlePresence(presence->element());
    });
}

void PTT_Room::handlePresence(const pugi::xml_node& presence) {
    const std::string from = presence.attribute("from").value();
    const size_t at = from.find('@');
    const size_t slash = from.find('/');
    // A full JID: user, domain and resource, all present.
    if (at == std::string::npos || at == 0 || slash == std::string::npos || slash < at + 2 ||
        slash + 1 >= from.size())
        return;
    if (roomId_.empty() || from.substr(0, at) != userPart(roomId_)) return;
    const std::string nick = from.substr(slash + 1);
    const std::string type = presence.attribute("type").value();
    const bool unavailable = type == "unavailable";
    const bool available = type.empty() || type == "available";
    if (nick == kFloorServerNick) {
        if (available && ptt_status_ == kPTTServerLost) {
            ptt_status_ = kPTTIdle;
            reportStatus();
        } else if (unavailable) {
            ptt_status_ = kPTTServerLost;
            setSpeaker({});
            reportStatus();
        }
        return;
    }
    if (unavailable && !nick.empty() && nick == currentSpeaker()) {
        if (delegate_) delegate_->onSpeakerOffline(*this);
        setSpeaker({});
        ptt_status_ = kPTTIdle;
        reportStatus();
    }
}

} // namespace zavrel::ptt
