// SUBSCRIBE and NOTIFY: the subscriptions others make to the user's presence (answered with the
// user's presence in a NOTIFY), and the user's own subscriptions. Also the PUBLISH session of a
// presence document.
#pragma once

#include "engine/sip/NgnSipSession.h"

class SubscriptionSession;
class PublicationSession;
class ActionConfig;
class SipMessage;
class SubscriptionEvent;

namespace zavrel::engine {

class NgnSipService;

// Event packages: 1 conference, 2 dialog, 3 message-summary, 4 presence, 5 presence list, 6 reg,
// 7 sip-profile, 8 ua-profile, 9 presence.winfo, 10 xcap-diff.
enum NgnEventPackageType : int {
    EventPackage_None = 0,
    EventPackage_Conference = 1,
    EventPackage_Dialog = 2,
    EventPackage_MessageSummary = 3,
    EventPackage_Presence = 4,
    EventPackage_PresenceList = 5,
    EventPackage_Reg = 6,
    EventPackage_SipProfile = 7,
    EventPackage_UAProfile = 8,
    EventPackage_WInfo = 9,
    EventPackage_XcapDiff = 10
};

// Any case; unknown names give 4, no text gives 5.
int NgnEventPackageTypeFromString(const std::optional<std::string>& name);

class NgnSubscriptionSession : public NgnSipSession, public NgnSessionRegistry<NgnSubscriptionSession> {
public:
    ~NgnSubscriptionSession() override;

    static std::shared_ptr<NgnSubscriptionSession>
    createOutgoingSessionWithStack(const std::shared_ptr<NgnSipStack>& stack,
                                   const std::optional<std::string>& toUri = std::nullopt,
                                   int package = EventPackage_Presence);
    // Takes the call interface's session (the pointer is cleared); package from the request's "Event".
    static std::shared_ptr<NgnSubscriptionSession>
    takeIncomingSessionWithSipStack(const std::shared_ptr<NgnSipStack>& stack,
                                    std::unique_ptr<SubscriptionSession>& session, const SipMessage* message);

    bool subscribe();
    bool unSubscribe();
    bool accept(const ActionConfig* config = nullptr);
    bool reject(const ActionConfig* config = nullptr);
    // A NOTIFY with the presence document of the entity.
    bool sendPresence(const std::string& entityUri, int status,
                      const std::optional<std::string>& note = std::nullopt);

    int getEventPackage() const { return mPackage; }
    int getExpires() const { return mExpires; }
    void setExpires(int expires) { mExpires = expires; }
    SipSession* getSession() const override;

    // The subscription events of the stack (incoming SUBSCRIBE and NOTIFY).
    static int dispatchSubscriptionEvent(const SubscriptionEvent* e, NgnSipService* service);

private:
    NgnSubscriptionSession(std::shared_ptr<NgnSipStack> stack, std::unique_ptr<SubscriptionSession> session,
                           const std::optional<std::string>& uri, int package);
    unsigned expiresOrDefault() const { return mExpires > 0 ? unsigned(mExpires) : 300; }

    std::unique_ptr<SubscriptionSession> mSession;
    int mPackage;
    std::atomic<int> mExpires{0};
};

class NgnPublicationSession : public NgnSipSession, public NgnSessionRegistry<NgnPublicationSession> {
public:
    ~NgnPublicationSession() override;

    static std::shared_ptr<NgnPublicationSession>
    createOutgoingSessionWithStack(const std::shared_ptr<NgnSipStack>& stack,
                                   const std::optional<std::string>& toUri = std::nullopt,
                                   const std::optional<std::string>& event = std::nullopt,
                                   const std::optional<std::string>& contentType = std::nullopt);
    // The PIDF document of an entity with a status and an optional note (values XML-escaped).
    static std::string
    createPresenceContentWithEntityUri(const std::string& entityUri, int status,
                                       const std::optional<std::string>& note = std::nullopt);

    bool publishContent(const std::string& content, const ActionConfig* config = nullptr);
    bool publishContent(const std::string& content, const std::optional<std::string>& event,
                        const std::optional<std::string>& contentType);
    bool unPublish(const ActionConfig* config = nullptr);
    SipSession* getSession() const override;

private:
    NgnPublicationSession(std::shared_ptr<NgnSipStack> stack, const std::optional<std::string>& uri);

    std::unique_ptr<PublicationSession> mSession;
    std::optional<std::string> mEvent, mContentType;
};

} // namespace zavrel::engine
