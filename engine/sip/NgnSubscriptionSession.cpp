/*
 * Wraps the native subscription and publication sessions and turns incoming SUBSCRIBE and NOTIFY
 * events into answers, presence updates and notifications. Static factories check the stack, let a
 * private constructor set addresses and headers, and register the new object.
 * dispatchSubscriptionEvent looks up a registered session by its native id for a NOTIFY, or builds
 * one for a new SUBSCRIBE, decides whether to accept it and then sends the user's own presence.
 * Publishing is separate: the caller passes finished document text to publishContent.
 */
#include "engine/sip/NgnSubscriptionSession.h"

#include <strings.h>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFriendPresence.h"
#include "engine/services/NgnFriendService.h"
#include "engine/services/NgnNotificationCenter.h"
#include "engine/services/NgnPresenceService.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnUriUtils.h"
#include "engine/sip/NgnSipMessageText.h"
#include "engine/sip/NgnSipStack.h"
#include "engine/sip/NgnSubscriptionEventArgs.h"
#include "kit/base/tsk_debug.h"
#include "kit/bindings/DDebugCallback.h"
#include "kit/bindings/SipEvent.h"
#include "kit/bindings/SipSession.h"
#include "platform/foundation/Xml.h"

namespace zavrel::engine {

namespace {

// The multipart and rlmi types are for resource lists, where one NOTIFY carries the state of
// several entities; pidf and rpid describe a single one.
constexpr const char* kPresenceAccept = "multipart/related, application/pidf+xml, application/rlmi+xml, "
                                        "application/rpid+xml";

// Both pointers refer to string literals, so the struct can be returned by value without owning
// anything.
struct PackageHeaders {
    const char* event;
    const char* accept;
};

// The default branch serves presence, presence list and none alike. A list subscription therefore
// also uses the "presence" event, and the constructor tells it apart with an extra "Supported"
// header.
PackageHeaders headersOf(int package) {
    switch (package) {
    case EventPackage_Conference:
        return {"conference", "application/conference-info+xml"};
    case EventPackage_Dialog:
        return {"dialog", "application/dialog-info+xml"};
    case EventPackage_MessageSummary:
        return {"message-summary", "application/simple-message-summary"};
    case EventPackage_Reg:
        return {"reg", "application/reginfo+xml"};
    case EventPackage_SipProfile:
        return {"sip-profile", "application/vnd.oma.im.deferred-list+xml"};
    case EventPackage_UAProfile:
        return {"ua-profile", "application/xcap-diff+xml"};
    case EventPackage_WInfo:
        return {"presence.winfo", "application/watcherinfo+xml"};
    case EventPackage_XcapDiff:
        return {"xcap-diff", "application/xcap-diff+xml"};
    default:
        return {"presence", kPresenceAccept};
    }
}

// The text is passed as an argument of "%s", so a percent sign in it is not read as a format. A
// negative result of the first logger sends the same text to the second; MSG can thus be evaluated
// twice and should be a plain literal.
#define SUBSCRIPTION_ERROR(MSG)                                                                              \
    do {                                                                                                     \
        if (TWRAP_DEBUG_ERROR("%s", MSG) < 0) TSK_DEBUG_ERROR("%s", MSG);                                    \
    } while (0)

} // namespace

int NgnEventPackageTypeFromString(const std::optional<std::string>& name) {
    if (!name) return EventPackage_PresenceList;
    // The numbers are the NgnEventPackageType values written as digits, so a change of the enum
    // has to be repeated here. No row gives 5, which comes only from an absent name.
    // "Presence.WInfo" gives 9, for example.
    static const std::pair<const char*, int> kNames[] = {
        {"conference", 1},  {"dialog", 2},     {"message-summary", 3}, {"presence", 4},  {"reg", 6},
        {"sip-profile", 7}, {"ua-profile", 8}, {"presence.winfo", 9},  {"xcap-diff", 10}};
    for (const auto& [text, number] : kNames)
        if (strcasecmp(name->c_str(), text) == 0) return number;
    return EventPackage_Presence;
}

NgnSubscriptionSession::NgnSubscriptionSession(std::shared_ptr<NgnSipStack> stack,
                                               std::unique_ptr<SubscriptionSession> session,
                                               const std::optional<std::string>& uri, int package)
    : NgnSipSession(stack), mSession(std::move(session)), mPackage(package) {
    // No native session means the user is the one subscribing, so one is created on the stack. An
    // incoming session arrives already made and keeps mOutgoing as the base class set it.
    if (!mSession) {
        mOutgoing = true;
        mSession = std::make_unique<SubscriptionSession>(stack->getStack());
    }
    // mSession is filled before this point, so getSession() already returns the native session to
    // the base class.
    initialize();
    setSigCompId(stack->getSigCompId());
    // The URI names the other party in both directions: the target of an outgoing subscription, or
    // the sender of an incoming one, which the factory reads from the "f" header.
    if (uri) {
        if (mOutgoing)
            setToUri(*uri);
        else
            setFromUri(*uri);
    }
    const PackageHeaders headers = headersOf(package);
    addHeaderWithName("Event", headers.event);
    addHeaderWithName("Accept", headers.accept);
    // Announces support for list notifications; without it the request would have the same headers
    // as one for a single presence.
    if (package == EventPackage_PresenceList) addHeaderWithName("Supported", "eventlist");
    if (package == EventPackage_Reg && mSession) mSession->setSilentHangup(true);
}

NgnSubscriptionSession::~NgnSubscriptionSession() {
    // Members are destroyed after this body, so the id is read while the native session still
    // exists.
    unregisterSession(getId(), this);
}

std::shared_ptr<NgnSubscriptionSession>
NgnSubscriptionSession::createOutgoingSessionWithStack(const std::shared_ptr<NgnSipStack>& stack,
                                                       const std::optional<std::string>& toUri, int package) {
    // The constructor dereferences the stack without a check, so a null one has to be stopped
    // here.
    if (!stack) {
        SUBSCRIPTION_ERROR("Null Sip Stack");
        return nullptr;
    }
    return keptAndRegistered(new NgnSubscriptionSession(stack, nullptr, toUri, package));
}

std::shared_ptr<NgnSubscriptionSession>
NgnSubscriptionSession::takeIncomingSessionWithSipStack(const std::shared_ptr<NgnSipStack>& stack,
                                                        std::unique_ptr<SubscriptionSession>& taken,
                                                        const SipMessage* message) {
    // Returns before anything is moved out of "taken", so after this failure the caller still owns
    // the native session and can reject it.
    if (!stack || !taken) return nullptr;
    return keptAndRegistered(
        new NgnSubscriptionSession(stack, std::move(taken), sipHeaderValue(message, "f"),
                                   NgnEventPackageTypeFromString(sipHeaderValue(message, "Event"))));
}

// The expiry is handed to the native session at each call, so a value given to setExpires takes
// effect with the next subscribe. setExpires(600) gives 600 seconds, while 0 or a negative value
// gives 300.
bool NgnSubscriptionSession::subscribe() {
    if (!mSession) {
        SUBSCRIPTION_ERROR("Null session");
        return false;
    }
    mSession->setExpires(expiresOrDefault());
    return mSession->subscribe();
}

bool NgnSubscriptionSession::unSubscribe() {
    if (!mSession) {
        SUBSCRIPTION_ERROR("Null session");
        return false;
    }
    return mSession->unSubscribe();
}

bool NgnSubscriptionSession::accept(const ActionConfig* config) {
    if (!mSession) {
        SUBSCRIPTION_ERROR("Null session");
        return false;
    }
    // Set before accepting, so the native session has the same lifetime that sendPresence later
    // writes into "Subscription-State".
    mSession->setExpires(expiresOrDefault());
    return mSession->accept(config);
}

bool NgnSubscriptionSession::reject(const ActionConfig* config) {
    if (!mSession) {
        SUBSCRIPTION_ERROR("Null session");
        return false;
    }
    return mSession->reject(config);
}

// Builds the document through NgnFriendPresence and sends it as the body of a NOTIFY. An empty
// document or an absent native session gives false and nothing is sent.
bool NgnSubscriptionSession::sendPresence(const std::string& entityUri, int status,
                                          const std::optional<std::string>& note) {
    const std::string body = NgnFriendPresence(entityUri, status, note.value_or("")).getXML();
    if (body.empty() || !mSession) {
        SUBSCRIPTION_ERROR("Invalid");
        return false;
    }
    ActionConfig config;
    config.addHeader("Content-Type", "application/pidf+xml");
    // The whole configured lifetime is written, not the time left since the subscription was
    // accepted. With no expiry set, the header reads "active;expires=300".
    config.addHeader("Subscription-State", ("active;expires=" + std::to_string(expiresOrDefault())).c_str());
    config.addHeader("Event", "presence");
    return mSession->notify(body.data(), unsigned(body.size()), &config);
}

// The pointer is borrowed: mSession keeps ownership, so it must not be deleted or used after this
// object is gone.
SipSession* NgnSubscriptionSession::getSession() const {
    return mSession.get();
}

// Handles one event and returns 0 on each path, so the result does not tell whether it was
// dropped. Only NOTIFY and SUBSCRIBE requests lead to action; other types fall through to the
// default.
int NgnSubscriptionSession::dispatchSubscriptionEvent(const SubscriptionEvent* e, NgnSipService* service) {
    const SipMessage* message = e->getSipMessage();
    const bool hasMessage = message && message->getWrappedSipMessage();
    switch (e->getType()) {
    case tsip_i_notify: {
        if (!e->getBaseSession()) return 0;
        if (!hasMessage) {
            SUBSCRIPTION_ERROR("Invalid session");
            return 0;
        }
        // The native id is the key into the registry. A NOTIFY whose session is not registered is
        // logged and dropped, before its body is read.
        const long id = long(e->getBaseSession()->getId());
        auto session = getSessionWithId(id);
        if (!session) {
            TSK_DEBUG_ERROR("cannot find session with id=%u", unsigned(id));
            return 0;
        }
        const auto event = sipHeaderValue(message, "Event");
        const auto contentType = sipHeaderValue(message, "c");
        const auto body = sipContent(message);
        // Stays none when the message has no body, which observers can tell from empty data.
        std::optional<foundation::Data> content;
        if (body) content = foundation::Data(body->begin(), body->end());
        // The header decides here, not the package of the session. A NOTIFY without "Event" counts
        // as a presence list and an unknown name as presence, so both are still parsed as presence
        // documents.
        const int package = NgnEventPackageTypeFromString(event);
        if ((package == EventPackage_Presence || package == EventPackage_PresenceList) && content) {
            if (auto presence = NgnFriendPresence::initWithXMLData(*content))
                if (auto presenceService = NgnEngine::getInstance()->getPresenceService())
                    presenceService->setPresence(presence);
        }
        // Posted whether or not the body was a presence document that could be parsed, so
        // observers of the other packages get their content too. A null phrase is replaced by an
        // empty one, because a std::string cannot be built from null.
        NgnNotificationCenter::postNotificationOnMainThreadWithName(
            kNgnSubscriptionEventArgs_Name,
            std::make_shared<NgnSubscriptionEventArgs>(id, INCOMING_NOTIFY, e->getCode(),
                                                       e->getPhrase() ? e->getPhrase() : "", content,
                                                       contentType, session->getEventPackage()));
        return 0;
    }
    case tsip_i_subscribe: {
        // A new SUBSCRIBE has no session object yet, so one already attached marks an event that
        // does not belong to this branch.
        if (e->getBaseSession()) {
            SUBSCRIPTION_ERROR("Incoming subscribe cannot contain non-null session");
            return 0;
        }
        // From here the native session belongs to this function, and the early returns below
        // release it unless the factory has taken it.
        std::unique_ptr<SubscriptionSession> taken(e->takeSessionOwnership());
        if (!taken) {
            SUBSCRIPTION_ERROR("Failed to take session ownership");
            return 0;
        }
        // The factory may clear "taken", so the plain pointer is kept for the rejection. On a null
        // stack nothing has been moved and the pointer still refers to a live session.
        SubscriptionSession* raw = taken.get();
        auto session = takeIncomingSessionWithSipStack(service->getSipStack(), taken, message);
        if (!session) {
            raw->reject();
            SUBSCRIPTION_ERROR("Failed to create NGN session base on messaging session");
            return 0;
        }
        // Names such as "dialog" or "reg" are rejected here. A missing or unknown "Event" has
        // already become presence list or presence, so such a request goes on.
        const int package = session->getEventPackage();
        if (package != EventPackage_Presence && package != EventPackage_PresenceList) {
            session->reject();
            return 0;
        }
        // Presence goes to the user's friends only, once a friend list is known.
        auto friends = NgnEngine::getInstance()->getFriendService();
        // A request without a sender gives an empty text, which is then checked against the
        // friends like any other URI.
        const std::string from = sipHeaderValue(message, "f").value_or("");
        // With no friend service or an empty contact list the check is skipped and the subscriber
        // is accepted. Once there is at least one contact, a sender who is not a friend gets 403.
        if (friends && !friends->contacts().empty() && !friends->isMyFriendByUri(from)) {
            ActionConfig config;
            config.setResponseLine(403, "Forbidden");
            session->reject(&config);
            return 0;
        }
        // The subscription is accepted first, and only then does the NOTIFY with the current state
        // follow. Without a presence service, status 1 and no note are sent.
        session->accept();
        auto presenceService = NgnEngine::getInstance()->getPresenceService();
        session->sendPresence(NgnUriUtils::makeValidSipUri(service->getDefaultIdentity()),
                              presenceService ? presenceService->getMyPresence() : 1,
                              presenceService
                                  ? std::optional<std::string>(presenceService->getMyPresenceNote())
                                  : std::nullopt);
        return 0;
    }
    default:
        return 0;
    }
}

// Both addresses get the same URI, since a publisher reports its own state. The two headers make a
// presence document the default for this session.
NgnPublicationSession::NgnPublicationSession(std::shared_ptr<NgnSipStack> stack,
                                             const std::optional<std::string>& uri)
    : NgnSipSession(stack), mSession(std::make_unique<PublicationSession>(stack->getStack())) {
    initialize();
    setSigCompId(stack->getSigCompId());
    if (uri) {
        setToUri(*uri);
        setFromUri(*uri);
    }
    addHeaderWithName("Event", "presence");
    addHeaderWithName("Content-Type", "application/pidf+xml");
}

NgnPublicationSession::~NgnPublicationSession() {
    // As for subscriptions, the id is read here because the native session goes away after this
    // body.
    unregisterSession(getId(), this);
}

std::shared_ptr<NgnPublicationSession> NgnPublicationSession::createOutgoingSessionWithStack(
    const std::shared_ptr<NgnSipStack>& stack, const std::optional<std::string>& toUri,
    const std::optional<std::string>& event, const std::optional<std::string>& contentType) {
    // The constructor uses the stack at once, so null is refused before the object is created.
    if (!stack) {
        SUBSCRIPTION_ERROR("Null Sip Stack");
        return nullptr;
    }
    auto session = keptAndRegistered(new NgnPublicationSession(stack, toUri));
    session->mEvent = event;
    session->mContentType = contentType;
    return session;
}

// Picks the row for the status, then builds the document around it. Without a note, status 1 gives
// basic "open", activity "available" and the text "Available". With the note "At lunch" the same
// status gives activity "open" and the text "At lunch".
std::string
NgnPublicationSession::createPresenceContentWithEntityUri(const std::string& entityUri, int status,
                                                          const std::optional<std::string>& note) {
    struct Row {
        const char *basic, *activity, *note, *activityWithNote;
    };
    Row row;
    switch (status) {
    // Two status values share the only row whose basic state is "closed"; a status not listed
    // below counts as open with an unknown activity.
    case 0:
    case 7:
        row = {"closed", "closed", "Closed", "unknown"};
        break;
    case 1:
        row = {"open", "available", "Available", "open"};
        break;
    case 2:
        row = {"open", "busy", "Busy", "busy"};
        break;
    case 3:
        row = {"open", "away", "Away", "away"};
        break;
    case 4:
        row = {"open", "vacation", "Vacation", "vacation"};
        break;
    case 5:
        row = {"open", "on-the-phone", "On the phone", "on-the-phone"};
        break;
    default:
        row = {"open", "unknown", "Open", "unknown"};
        break;
    }
    // The activity becomes an XML element name and is not escaped, so it must come from the fixed
    // rows above. An empty note that is present still counts as a note and replaces the default
    // text.
    const std::string activity = note ? row.activityWithNote : row.activity;
    const std::string noteText = note ? *note : row.note;
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><presence xmlns='urn:ietf:params:xml:ns:pidf' "
           "xmlns:dm='urn:ietf:params:xml:ns:pidf:data-model' xmlns:rpid='urn:ietf:params:xml:ns:pidf:rpid' "
           "xmlns:c='urn:ietf:params:xml:ns:pidf:cipid' xmlns:lt='urn:ietf:params:xml:ns:location-type' "
           "xmlns:caps='urn:ietf:params:xml:ns:pidf:caps' entity='" +
           foundation::xmlEscape(entityUri) + "'><tuple id='tdb887fc9'><status><basic>" + row.basic +
           "</basic></status></tuple><dm:person id='pf8968f34'><rpid:activities><rpid:" + activity +
           "/></rpid:activities><dm:note>" + foundation::xmlEscape(noteText) +
           "</dm:note></dm:person></presence>";
}

// Passes the bytes and their length on as they are, without checking that they form a presence
// document. Empty content is refused before the native session is reached.
bool NgnPublicationSession::publishContent(const std::string& content, const ActionConfig* config) {
    if (content.empty() || !mSession) {
        SUBSCRIPTION_ERROR("Invalid parameter");
        return false;
    }
    return mSession->publish(content.data(), unsigned(content.size()), config);
}

bool NgnPublicationSession::publishContent(const std::string& content,
                                           const std::optional<std::string>& event,
                                           const std::optional<std::string>& contentType) {
    if (content.empty() || !mSession) {
        SUBSCRIPTION_ERROR("Invalid");
        return false;
    }
    ActionConfig config;
    // A header is added only when its value is given, so with both absent an empty configuration
    // goes to the other overload.
    if (event) config.addHeader("Event", event->c_str());
    if (contentType) config.addHeader("Content-Type", contentType->c_str());
    return publishContent(content, &config);
}

bool NgnPublicationSession::unPublish(const ActionConfig* config) {
    if (!mSession) {
        SUBSCRIPTION_ERROR("Null session");
        return false;
    }
    return mSession->unPublish(config);
}

SipSession* NgnPublicationSession::getSession() const {
    return mSession.get();
}

} // namespace zavrel::engine
