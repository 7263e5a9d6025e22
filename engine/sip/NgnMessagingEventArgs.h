#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/sip/NgnSipEventArgs.h"

namespace zavrel::engine {

inline constexpr const char* kNgnMessagingEventArgs_Name = "NgnMessagingEventArgs_Name";

// Event types. 5 is never posted.
enum NgnMessagingEventTypes : int {
    MESSAGING_EVENT_CONNECTING = 0,
    MESSAGING_EVENT_CONNECTED = 1,
    MESSAGING_EVENT_TERMINATING = 2,
    MESSAGING_EVENT_TERMINATED = 3,
    MESSAGING_EVENT_INCOMING = 4,
    MESSAGING_EVENT_SUCCESS = 6, // 2xx answer
    MESSAGING_EVENT_FAILURE = 7, // answer 300 or above
};

// How an incoming message is acknowledged, once: stored (the sender hears it arrived) or not (the sender
// hears it failed and can send it again), or refused for what it asks (the sender hears a refusal).
class NgnIncomingMessageAnswer {
public:
    explicit NgnIncomingMessageAnswer(std::function<void(bool stored)> give,
                                      std::function<void()> refuse = nullptr)
        : mGive(std::move(give)), mRefuse(std::move(refuse)) {}
    // Only the first call answers.
    void give(bool stored) {
        if (!mGiven.exchange(true) && mGive) mGive(stored);
    }
    // Without a refusal of its own, the answer of what was not stored.
    void refuse() {
        if (mGiven.exchange(true)) return;
        if (mRefuse)
            mRefuse();
        else if (mGive)
            mGive(false);
    }

private:
    std::atomic<bool> mGiven{false};
    std::function<void(bool stored)> mGive;
    std::function<void()> mRefuse;
};

// Extras: "from", "username", "displayname", "contentType", "contentTransferEncoding", "msgId", "time".
// Carries no SIP code (0).
class NgnMessagingEventArgs : public NgnSipEventArgs {
public:
    NgnMessagingEventArgs(int32_t sessionId, int eventType, std::string sipPhrase,
                          zavrel::foundation::Data payload)
        : NgnSipEventArgs(sessionId, eventType, 0, std::move(sipPhrase)), mPayload(std::move(payload)) {}

    const zavrel::foundation::Data& payload() const { return mPayload; }

    // An incoming message waits for its answer until whoever stores it calls answerStored; when no
    // one has by the end of its delivery on the main thread, it is taken as stored.
    void setAnswer(std::shared_ptr<NgnIncomingMessageAnswer> answer) { mAnswer = std::move(answer); }
    void answerStored(bool stored) const {
        if (mAnswer) mAnswer->give(stored);
    }
    // Not taken: what it asks is refused here (a 4xx answer).
    void answerRefused() const {
        if (mAnswer) mAnswer->refuse();
    }

private:
    zavrel::foundation::Data mPayload;
    std::shared_ptr<NgnIncomingMessageAnswer> mAnswer;
};

} // namespace zavrel::engine
