#include "messaging/iZavrelMessageManager.h"

#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnNotificationCenter.h"
#include "engine/services/NgnSipMessageSender.h"
#include "engine/services/NgnStorageService.h"
#include "engine/services/UploadService.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "engine/sip/NgnSMS.h"
#include "kit/base/tsk_debug.h"
#include "messaging/XMPPMessageManager.h"
#include "messaging/XMPPNamespaces.h"
#include "messaging/XMPPService.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Xml.h"

namespace zavrel::messaging {

using engine::NgnHistoryEvent;
using engine::NgnHistorySMSEvent;
using engine::NgnSMS;

namespace {

constexpr int kStatusOutgoing = engine::HistoryEventStatus_Outgoing;   // 1
constexpr int kStatusFailed = engine::HistoryEventStatus_Failed;       // 8
constexpr int kStatusSent = engine::HistoryEventStatus_Sent;           // 16
constexpr int kStatusDelivered = engine::HistoryEventStatus_Delivered; // 32
constexpr int kStatusSeen = engine::HistoryEventStatus_Seen;           // 128
constexpr int kMsgNew = 1, kMsgFailed = 3, kMsgSending = 4, kMsgTaken = 5, kMsgDone = 6, kMsgRefused = 8;
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n";

void logInfo(const std::string& text) {
    TSK_DEBUG_INFO("iZavrelMessageManager///: %s", text.c_str());
}

std::string contentTypeOf(uint32_t kind) {
    if (kind & engine::SMS_KIND_COMMAND) return "application/cmd+xml";
    if (kind & engine::SMS_KIND_PRESENTATION) return "application/presentation+xml";
    if (kind & engine::SMS_KIND_PTT) return "application/ptt";
    if (kind & (engine::SMS_KIND_IMAGE | engine::SMS_KIND_LOCATION | engine::SMS_KIND_AUDIO |
                engine::SMS_KIND_VIDEO | engine::SMS_KIND_VCARD))
        return "text/html";
    return "text/plain";
}

// A party such as "sip:42@realm" or "42@sip" reduced to its user name.
std::string userNameOf(const std::string& party) {
    std::string user = party;
    if (user.rfind("sip:", 0) == 0) user = user.substr(4);
    return user.substr(0, user.find('@'));
}

std::string bodyText(const std::shared_ptr<NgnHistorySMSEvent>& event) {
    return event->getContentAsString().value_or(std::string());
}

// The "value" of a location body ("lat,lon").
std::string locationOf(const std::string& body) {
    pugi::xml_document doc;
    if (!doc.load_string(body.c_str())) return {};
    return doc.child("location").attribute("value").value();
}

std::vector<uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

} // namespace

iZavrelMessageManager::iZavrelMessageManager(Context context) : context_(std::move(context)) {}

iZavrelMessageManager& iZavrelMessageManager::sharedInstance() {
    static iZavrelMessageManager instance{Context{}};
    return instance;
}

void iZavrelMessageManager::setContext(Context context) {
    std::lock_guard lock(mutex_);
    context_ = std::move(context);
}

iZavrelMessageManager::Context iZavrelMessageManager::ctx() const {
    std::lock_guard lock(mutex_);
    return context_;
}

std::string iZavrelMessageManager::commandSMS(const std::string& cmd, const std::string& value,
                                              const std::string& meetingId) {
    return std::string(kDeclaration) + "<command cmd=\"" + foundation::xmlEscape(cmd) + "\" value=\"" +
           foundation::xmlEscape(value) + "\" mid=\"" + foundation::xmlEscape(meetingId) + "\" />";
}

bool iZavrelMessageManager::store(const std::shared_ptr<NgnHistoryEvent>& event, bool insert) {
    auto history = ctx().history;
    if (!history) return false;
    return insert ? history->addEvent(event) : history->updateEvent(event);
}

void iZavrelMessageManager::post(const std::string& name, foundation::ObjectPtr object) {
    if (auto poster = ctx().postNotification) {
        poster(name, std::move(object));
        return;
    }
    foundation::NotificationCenter::defaultCenter().postNotificationOnMainThread(
        {name, std::move(object), {}});
}

bool iZavrelMessageManager::sendOverSip(const std::string& user, const std::string& content,
                                        const std::string& contentType,
                                        const std::shared_ptr<NgnHistorySMSEvent>& event) {
    const Context c = ctx();
    if (!c.sip) {
        logInfo("no SIP sender: message to " + user + " not sent");
        return false;
    }
    std::function<void(bool)> whenAnswered;
    if (event) {
        // "Sending..." until the peer answers: delivered on its 2xx; refused, timed out or cut off by
        // the stack's stop, failed. Until then the history keeps it as failed (see storedStatus), so
        // a program ended meanwhile shows it not sent after the restart.
        event->setAwaitingAnswer(true);
        whenAnswered = [event, history = c.history](bool delivered) {
            foundation::dispatchMain([event, history, delivered] {
                if (!event->awaitingAnswer()) return;
                event->setAwaitingAnswer(false);
                // A receipt that came first (seen) has said more already.
                if (event->status() == kStatusOutgoing) {
                    logInfo("message " + event->msgId() +
                            (delivered ? " delivered" : " not delivered: failed"));
                    event->setStatus(delivered ? kStatusDelivered : kStatusFailed);
                    if (auto sms = std::dynamic_pointer_cast<NgnHistorySMSEvent>(event))
                        sms->setMessageStatus(delivered ? kMsgDone : kMsgFailed);
                }
                if (history && event->id()) history->updateEvent(event);
            });
        };
    }
    const bool accepted = c.sip->sendSipMessage(user, content, contentType, std::move(whenAnswered),
                                                event ? event->msgId() : "");
    if (event && !accepted) event->setAwaitingAnswer(false);
    return accepted;
}

// ---- sending

void iZavrelMessageManager::sendMessage(const std::shared_ptr<NgnHistorySMSEvent>& event) {
    if (!event) return;
    const std::string party = event->remoteParty();
    auto sms = event->getSMSParser();
    const bool room = XMPPService::isMUCChat(party);
    // A person's scheduled message goes to the chat service, which holds it until its time: a SIP
    // MESSAGE would arrive at once.
    if (!room && event->schedule() <= 0) {
        event->setStatus(kStatusOutgoing);
        event->setMessageStatus(kMsgSending);
        if (!sendOverSip(userNameOf(party), bodyText(event), contentTypeOf(sms->smsKind()), event)) {
            event->setStatus(kStatusFailed);
            event->setMessageStatus(kMsgFailed);
        }
        if (event->id()) store(event, false);
        return;
    }
    event->setMessageStatus(kMsgSending);
    event->setSender("Me");
    const uint32_t kind = sms->smsKind();
    std::string type, coordinate;
    if (kind & engine::SMS_KIND_IMAGE)
        type = "photo";
    else if (kind & engine::SMS_KIND_VCARD)
        type = "vcard";
    else if (kind & engine::SMS_KIND_LOCATION)
        type = "location", coordinate = locationOf(sms->fullString());
    else if (kind & engine::SMS_KIND_VIDEO)
        type = "video";
    else if (kind & engine::SMS_KIND_AUDIO)
        type = "audio";
    const std::string text = kind ? sms->text() : bodyText(event);
    auto packed =
        XMPPMessageManager::packedMessage(text, event->getMediaUrl().value_or(std::string()), type, room,
                                          room ? party : XMPPService::makeValidPTPUri(userNameOf(party)),
                                          event->msgId(), coordinate, event->schedule());
    XMPPService* xmpp = ctx().xmpp;
    if (!room) {
        // Without the chat service the schedule cannot be kept: failed, to be tried again.
        const bool ok = xmpp && xmpp->connected() && xmpp->sendElement(*packed);
        if (!ok) logInfo("chat service not connected: scheduled message " + event->msgId() + " failed");
        event->setStatus(ok ? kStatusOutgoing : kStatusFailed);
    } else {
        // Kept as failed until the server's receipt, so that a program ended before it shows the
        // message not sent after the restart.
        event->setAwaitingAnswer(true);
        if (!xmpp || !xmpp->sendRoomMessage(*packed, party, event->msgId())) {
            // A room that is not joined (or no connection) fails visibly instead of waiting for ever.
            logInfo("room " + party + " not joined: message " + event->msgId() + " failed");
            event->setAwaitingAnswer(false);
            event->setStatus(kStatusFailed);
        }
    }
    if (event->id()) store(event, false);
}

bool iZavrelMessageManager::sendSipMessage(const std::string& text, const std::string& remoteParty) {
    if (text.empty() || XMPPService::isMUCChat(remoteParty)) {
        TSK_DEBUG_INFO("SendSipMessage error: content length = %d to %s", int(text.size()),
                       remoteParty.c_str());
        return false;
    }
    auto event = std::make_shared<NgnHistorySMSEvent>(kStatusOutgoing, userNameOf(remoteParty), bytes(text),
                                                      std::string("text/plain"));
    return addAndSendMessage(event) && event->status() != kStatusFailed;
}

void iZavrelMessageManager::sendTextMessage(const std::string& text, const std::string& remoteParty) {
    if (text.empty()) return;
    const bool room = XMPPService::isMUCChat(remoteParty);
    const std::string party = room ? remoteParty : userNameOf(remoteParty);
    auto event =
        std::make_shared<NgnHistorySMSEvent>(kStatusOutgoing, party, bytes(text), std::string("text/plain"));
    if (!room) {
        addAndSendMessage(event);
        return;
    }
    event->setSender("Me");
    event->setMessageStatus(kMsgSending);
    markAwaitingAnswer(*event);
    // What could not be stored is not sent.
    if (!store(event, true)) {
        logInfo("message to " + party + " not stored: not sent");
        return;
    }
    XMPPService* xmpp = ctx().xmpp;
    if (!xmpp || !xmpp->connected() || !xmpp->sendRoomTextMessage(text, remoteParty, event->msgId())) {
        event->setAwaitingAnswer(false);
        event->setStatus(kStatusFailed);
        event->setMessageStatus(kMsgFailed);
        store(event, false);
    }
}

void iZavrelMessageManager::markAwaitingAnswer(NgnHistoryEvent& event) {
    if (event.schedule() <= 0) event.setAwaitingAnswer(true);
}

bool iZavrelMessageManager::addAndSendMessage(const std::shared_ptr<NgnHistorySMSEvent>& event) {
    if (!event) return false;
    markAwaitingAnswer(*event);
    // What could not be stored is not sent: the peer would hold a message this side never shows.
    if (!store(event, true)) {
        event->setAwaitingAnswer(false);
        logInfo("message to " + event->remoteParty() + " not stored: not sent");
        return false;
    }
    sendMessage(event);
    return true;
}

std::shared_ptr<NgnHistorySMSEvent>
iZavrelMessageManager::forwardMessage(const std::shared_ptr<NgnHistorySMSEvent>& event,
                                      const std::string& remoteParty) {
    if (!event) return nullptr;
    auto sms = event->getSMSParser();
    auto copy = std::make_shared<NgnHistorySMSEvent>(kStatusOutgoing, remoteParty, event->content(),
                                                     contentTypeOf(sms->smsKind()));
    const std::string mediaUrl = event->getMediaUrl().value_or(std::string());
    if (event->status() != kStatusFailed || mediaUrl.empty()) {
        // Not stored, not sent: the copy fails where it was asked for.
        if (!addAndSendMessage(copy)) copy->setStatus(kStatusFailed);
        return copy;
    }
    copy->getSMSParser()->setUrlLocal(sms->urlLocal());
    copy->setSender("Me");
    copy->setMessageStatus(kMsgNew);
    markAwaitingAnswer(*copy);
    if (!store(copy, true)) {
        logInfo("forwarded message to " + remoteParty + " not stored: not sent");
        copy->setStatus(kStatusFailed);
        return copy;
    }
    uploadMediaMessage(copy);
    return copy;
}

void iZavrelMessageManager::sendContactMessage(const std::string& action, const std::string& friendId) {
    const std::string value = action == "add_contact" ? "invite" : action == "agree_contact" ? "accept" : "";
    const std::string own = ctx().ownServiceId ? ctx().ownServiceId() : std::string();
    sendOverSip(userNameOf(friendId), commandSMS("friend", value, own), "application/cmd+xml");
}

bool iZavrelMessageManager::uploadMediaMessage(const std::shared_ptr<NgnHistorySMSEvent>& event) {
    auto upload = ctx().upload;
    return event && upload && upload(event);
}

void iZavrelMessageManager::finishUpload(const std::shared_ptr<NgnHistorySMSEvent>& event, bool result,
                                         const std::string& reply) {
    if (!event) return;
    bool done = false;
    if (result) {
        logInfo("finishUpload " + reply);
        foundation::Value json;
        auto webUrl = ctx().webUrl;
        if (foundation::parseJson(reply, json) && json.isDictionary() && json.get("i").toString() == "Done" &&
            webUrl) {
            const std::string local = event->getLocalMediaFile().value_or(std::string());
            const std::string name = local.substr(local.find_last_of('/') + 1);
            const std::string url =
                engine::uploadedFileAddress(webUrl(engine::kUploadPath), json.get("f").toString(), name);
            auto sms = event->getSMSParser();
            // The body names the address it had before this upload. A body read back from the history
            // (Try Again after a restart, a forward) knows no local address of its own: that one is it.
            if (sms->urlLocal().empty()) sms->setUrlLocal(event->getMediaUrl().value_or(std::string()));
            sms->setImage(url);
            sms->setUrl(url);
            event->resetContent();
            // What goes out names what this upload produced, or it does not go.
            NgnHistorySMSEvent written(kStatusOutgoing, event->remoteParty(), event->content());
            if (written.getMediaUrl().value_or(std::string()) == url) {
                sendMessage(event);
                done = true;
            } else {
                logInfo("message " + event->msgId() + " names another address than its upload's: not sent");
            }
        }
    }
    if (!done) {
        event->setMessageStatus(kMsgFailed);
        event->setStatus(kStatusFailed);
        store(event, false);
    }
}

// ---- incoming

void iZavrelMessageManager::xmppChatMessageIncoming(const XMPPStanzaConstPtr& message) {
    if (!message) return;
    const pugi::xml_node m = message->element();
    using M = XMPPMessageManager;
    if (M::isResponseMessage(m))
        updateMessageStatus(m);
    else if (M::isSubjectMessage(m))
        renameRoomSubject(m);
    else if (M::isMediaMessage(m) || M::isTextMessage(m))
        receivedChatMessage(m);
    else if (M::isFriendRequestMessage(m))
        receivedAddFriendMessage(m);
    else if (M::isComposingState(m) || M::isPausedState(m))
        post(kChatStateChanged, message);
}

void iZavrelMessageManager::updateMessageStatus(const pugi::xml_node& m) {
    auto history = ctx().history;
    if (!history) return;
    // Receipts come in bursts: those of one read from the server share a commit.
    engine::NgnStorageService::DeferredWrites batch;
    using M = XMPPMessageManager;
    // Receipts and replies name the user's own messages; an incoming one may carry the same id (ids
    // are made from each sender's clock).
    auto find = [&](const std::string& id) -> std::shared_ptr<NgnHistoryEvent> {
        if (id.empty()) return nullptr;
        for (const auto& event : history->eventsWithMsgId(id))
            if (!engine::isIncomingStatus(event->status())) return event;
        return nullptr;
    };
    auto setSms = [](const std::shared_ptr<NgnHistoryEvent>& e, int status, int messageStatus) {
        e->setStatus(status);
        if (auto sms = std::dynamic_pointer_cast<NgnHistorySMSEvent>(e)) sms->setMessageStatus(messageStatus);
    };
    // A receipt changes the status alone; only that is written. It is the answer a message waited for.
    auto moveTo = [&](const std::shared_ptr<NgnHistoryEvent>& e, int status, int messageStatus) {
        e->setAwaitingAnswer(false);
        setSms(e, status, messageStatus);
        history->updateEventStatus(e);
    };
    const std::string from = m.attribute("from").value();
    auto drop = [&](const char* what) {
        TSK_DEBUG_WARN("iZavrelMessageManager///: dropped %s from \"%s\"", what, from.c_str());
    };
    // The server's receipts and schedule replies come from the service component.
    if ((M::isSentMessage(m) || M::isMessageSchedule(m)) && !M::isServerMessage(m)) {
        drop("a server receipt not from the service component");
        return;
    }
    if (M::isSentMessage(m)) {
        auto event = find(m.attribute("id").value());
        if (event && event->status() == kStatusOutgoing) moveTo(event, kStatusSent, kMsgTaken);
        return;
    }
    const std::string receiptId = xmlChildText(xmlChild(m, "x", ns::kEvent), "id");
    std::shared_ptr<NgnHistoryEvent> receiptEvent;
    if ((M::isDeliveredMessage(m) || M::isSeenMessage(m))) {
        receiptEvent = find(receiptId);
        if (receiptEvent && !isFromParty(receiptEvent->remoteParty(), from)) {
            drop("a receipt not from the message's party");
            return;
        }
    }
    // The person's receipt is their word that they have the message: it outweighs a failure this side
    // only assumed (an answer that never came, the program ended before it).
    if (M::isDeliveredMessage(m)) {
        const auto& event = receiptEvent;
        const int s = event ? event->status() : 0;
        if (event && (s == kStatusOutgoing || s == kStatusSent || s == kStatusFailed))
            moveTo(event, kStatusDelivered, kMsgDone);
        return;
    }
    if (M::isSeenMessage(m)) {
        const auto& event = receiptEvent;
        const int s = event ? event->status() : 0;
        if (event &&
            (s == kStatusOutgoing || s == kStatusSent || s == kStatusDelivered || s == kStatusFailed))
            moveTo(event, kStatusSeen, kMsgDone);
        return;
    }
    if (M::isMessageSchedule(m)) {
        foundation::Value reply;
        if (!foundation::parseJson(xmlChildText(m, "body"), reply) || !reply.isDictionary()) return;
        const int64_t code = reply.get("code").toInt(0);
        const std::string serverId = reply.get("id").toString();
        if (code == 1) {
            // The scheduled message is the one the stanza's "id" names.
            auto event = find(m.attribute("id").value());
            const int s = event ? event->status() : 0;
            if (!event || !(s == kStatusOutgoing || s == kStatusSent || s == kStatusFailed ||
                            s == kStatusDelivered || s == kStatusSeen))
                return;
            auto sms = std::dynamic_pointer_cast<NgnHistorySMSEvent>(event);
            if (reply.dictionary()->size() < 2) {
                setSms(event, kStatusFailed, kMsgRefused);
            } else if (sms) {
                sms->setMessageStatus(kMsgSending);
            }
            event->setMsgId(serverId);
            store(event, false);
        } else if (code == 2) {
            if (auto event = find(serverId)) moveTo(event, kStatusDelivered, kMsgDone);
            post(kREFESHSCHEDULELIST, nullptr);
        } else {
            logInfo("code : 0 -------" + std::string(m.attribute("id").value()));
        }
    }
}

std::shared_ptr<engine::NgnHistoryEvent>
iZavrelMessageManager::storedIncoming(const std::string& msgId, const std::string& sender,
                                      const std::string& party) const {
    auto history = ctx().history;
    if (msgId.empty() || !history) return nullptr;
    // Ids are made from the sender's clock: another member may use the one of our own message. The
    // same message is an incoming one from the same sender (its sender, else its party).
    for (const auto& event : history->eventsWithMsgId(msgId)) {
        if (!engine::isIncomingStatus(event->status())) continue;
        auto sms = std::dynamic_pointer_cast<NgnHistorySMSEvent>(event);
        const std::string from = sms && !sms->sender().empty() ? sms->sender() : event->remoteParty();
        if (from == sender || from == party) return event;
    }
    return nullptr;
}

bool iZavrelMessageManager::isFromParty(const std::string& party, const std::string& from) const {
    const std::string bare = from.substr(0, from.find('/'));
    const size_t at = bare.find('@');
    if (at == std::string::npos || bare.substr(at + 1) != "sip") return false;
    const std::string user = bare.substr(0, at);
    if (!XMPPService::isMUCChat(party)) return user == userNameOf(party);
    // A room message is answered by the room's members.
    if (XMPPRoomRecords::hasParticipant(party, user)) return true;
    XMPPService* xmpp = ctx().xmpp;
    auto room = xmpp ? xmpp->searchRoomFromId(party) : nullptr;
    return room && room->hasOccupant(user);
}

void iZavrelMessageManager::postChat(const std::string& content, const std::string& contentType,
                                     const std::string& username, const std::string& from,
                                     const std::string& time, const std::string& msgId,
                                     std::shared_ptr<engine::NgnIncomingMessageAnswer> answer) {
    auto event = std::make_shared<engine::NgnMessagingEventArgs>(100, engine::MESSAGING_EVENT_INCOMING,
                                                                 "Incoming Request.", bytes(content));
    if (answer) event->setAnswer(std::move(answer));
    event->putExtraWithKey("contentType", contentType);
    event->putExtraWithKey("username", username);
    event->putExtraWithKey("from", from);
    if (!time.empty()) event->putExtraWithKey("time", time);
    if (!msgId.empty()) event->putExtraWithKey("msgId", msgId);
    if (auto sink = ctx().postChatEvent) {
        sink(std::move(event));
        return;
    }
    engine::NgnNotificationCenter::postNotificationOnMainThreadWithName(engine::kNgnMessagingEventArgs_Name,
                                                                        std::move(event));
}

void iZavrelMessageManager::receivedChatMessage(const pugi::xml_node& m) {
    using M = XMPPMessageManager;
    const Context c = ctx();
    if (M::isServerMessage(m)) {
        if (M::isOfflineMessage(m) && c.xmpp) c.xmpp->setOfflinePoint(M::getOfflineTime(m));
        return;
    }
    const std::string sender = M::getSenderID(m);
    if (c.xmpp && sender == XMPPService::getUserFromUri(c.xmpp->streamJID())) return; // our own, echoed
    const std::string msgId = m.attribute("id").value();
    std::string username = M::getGroupID(m);
    username = username.substr(0, username.find("@sip"));
    // A person's message is acknowledged once stored: what could not be kept is not, so that its
    // sender sees it undelivered and can send it again. A room's members send no receipts.
    const bool acknowledged = std::string_view(m.attribute("type").value()) != "groupchat";
    if (const auto kept = storedIncoming(msgId, sender, username)) {
        // A duplicate: kept already, perhaps sent again because its receipt never reached the sender.
        // Read already, it is said read too: the sender's resend must not end at "Delivered".
        if (acknowledged && c.xmpp) {
            c.xmpp->sendResponseMessage(msgId, username, "delivered");
            if (kept->seen()) c.xmpp->sendResponseMessage(msgId, username, "displayed");
        }
        return;
    }
    std::string content = xmlChildText(m, "body"), contentType = "text/plain";
    const std::string mediaType = M::getMediaType(m);
    if (!mediaType.empty()) {
        contentType = "text/html";
        const std::string link = NgnSMS::makeValidURLAttribute(M::getMediaLink(m));
        const std::string caption = content.empty() ? std::string() : foundation::xmlEscape(content);
        if (mediaType == "location") {
            const auto parts = M::getLocation(m);
            const std::string lat = foundation::xmlEscape(parts.size() > 0 ? parts[0] : ""),
                              lon = foundation::xmlEscape(parts.size() > 1 ? parts[1] : "");
            content = std::string(kDeclaration) + "<location value=\"" + lat + "," + lon + "\" img=\"" +
                      link + "\" " + (caption.empty() ? "/>" : ">" + caption + "</location>");
        } else {
            content = std::string(kDeclaration) + "<" + mediaType + " src=\"" + link + "\" " +
                      (caption.empty() ? "/>" : ">" + caption + "</" + mediaType + ">");
        }
    }
    if (!acknowledged) {
        postChat(content, contentType, username, sender, M::getMessageTime(m), msgId);
        return;
    }
    // The manager may be gone by the time the answer comes.
    auto answer = std::make_shared<engine::NgnIncomingMessageAnswer>(
        [this, alive = std::weak_ptr<int>(alive_), msgId, username](bool stored) {
            if (alive.expired()) return;
            if (!stored) {
                logInfo("message " + msgId + " from " + username + " not stored: not acknowledged");
                return;
            }
            if (XMPPService* xmpp = ctx().xmpp) xmpp->sendResponseMessage(msgId, username, "delivered");
        });
    postChat(content, contentType, username, sender, M::getMessageTime(m), msgId, answer);
    // Whoever stores it has answered by then (the main thread runs its calls in order); unanswered,
    // it is taken as stored.
    foundation::dispatchMain([answer] { answer->give(true); });
}

void iZavrelMessageManager::receivedAddFriendMessage(const pugi::xml_node& m) {
    const std::string value = xmlChildText(xmlChild(m, "x", ns::kCommand), "add_contact");
    const std::string from = m.attribute("from").value(), to = m.attribute("to").value();
    const std::string sender = from.substr(0, from.find('@')), recipient = to.substr(0, to.find('@'));
    const Context c = ctx();
    const std::string own = c.ownServiceId ? c.ownServiceId() : std::string();
    std::string answer;
    if (value == "-1") {
        if (c.isMyPrivateFriend && c.isMyPrivateFriend(sender) && c.xmpp)
            // The own address is the signed-in service id.
            c.xmpp->sendAddContactSMS(own + "@sip", sender + "@sip", m.attribute("id").value(), "1");
        answer = "invite";
    } else if (value == "1") {
        answer = "accept";
    } else {
        return;
    }
    postChat(commandSMS("friend", answer, own), "text/plain", sender, recipient, "", "");
}

void iZavrelMessageManager::renameRoomSubject(const pugi::xml_node& m) {
    const std::string room = XMPPMessageManager::getGroupID(m);
    const std::string subject = XMPPMessageManager::getRoomSubject(m);
    XMPPRoomRecords::saveRoomSubject(room, subject);
    if (XMPPService* xmpp = ctx().xmpp)
        if (auto joined = xmpp->searchRoomFromId(room)) joined->setRoomSubject(subject);
    post(kXMPP_ROOM_DID_SUBJECT_CHANGE, std::make_shared<XMPPText>(room));
}

} // namespace zavrel::messaging
