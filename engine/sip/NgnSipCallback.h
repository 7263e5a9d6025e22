// The engine's receiver of the SIP stack's events. Runs on the kit's threads, one event at a time per
// stack: it moves the session wrappers' states, takes the sessions that the network opens, answers at
// once where an answer is due, keeps what the registration answer names, and posts each event object
// to the main thread under its notification name.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "kit/bindings/SipCallback.h"

namespace zavrel::engine {

class NgnSipService;
class NgnAVSession;

class NgnSipCallback : public SipCallback {
public:
    explicit NgnSipCallback(NgnSipService* service);
    ~NgnSipCallback() override;

    int OnDialogEvent(const DialogEvent* e) override;
    int OnStackEvent(const StackEvent* e) override;
    int OnInviteEvent(const InviteEvent* e) override;
    int OnMessagingEvent(const MessagingEvent* e) override;
    int OnInfoEvent(const InfoEvent* e) override;
    int OnOptionsEvent(const OptionsEvent* e) override;
    int OnPublicationEvent(const PublicationEvent* e) override;
    int OnRegistrationEvent(const RegistrationEvent* e) override;
    int OnSubscriptionEvent(const SubscriptionEvent* e) override;

    // The session id of the call the user is in; 0 when none.
    long getCurrentCallId() const { return mCurrentCallId; }

    // Transport errors on the registration: the first is retried at once, the ones that follow while
    // the registration stays down wait 1, 2, 4... up to 60 seconds.
    static constexpr std::chrono::seconds kMaxRetryDelay{60};

private:
    // The call rows of the dialog events: states, current call, the busy rule, the end of the keep-alive.
    void onCallDialogEvent(const std::shared_ptr<NgnAVSession>& call, short code, short sipCode,
                           const std::string& phrase);
    void onRegistrationTransportError();
    void retryLoop();

    NgnSipService* mService; // owns this object
    std::atomic<long> mCurrentCallId{0};

    std::mutex mRetryMutex;
    std::condition_variable mRetryCondition;
    std::thread mRetryThread;
    bool mStopping = false;
    int mTransportErrors = 0; // since the last connected registration
    std::optional<std::chrono::steady_clock::time_point> mRetryAt;
};

} // namespace zavrel::engine
