// What an MSRP chat or file session reports: its connection, a complete incoming message, the
// progress of a message going out or coming in, and the peer's reports.
#pragma once

#include <cstdint>
#include <string>

#include "engine/sip/NgnSipEventArgs.h"

namespace zavrel::engine {

inline constexpr const char* kNgnMsrpEventArgs_Name = "NgnMsrpEventArgs_Name";

enum NgnMsrpEventTypes : int {
    MSRP_EVENT_CONNECTED = 0,
    MSRP_EVENT_DISCONNECTED = 1,
    MSRP_EVENT_DATA = 2,           // an incoming message is complete: content and content type
    MSRP_EVENT_BYTES_SENT = 3,     // progress of a message going out
    MSRP_EVENT_BYTES_RECEIVED = 4, // progress of a message coming in
    MSRP_EVENT_SUCCESS_REPORT = 5, // the peer has bytes 1..bytes of a message we sent
    MSRP_EVENT_FAILURE_REPORT = 6, // a message we sent failed (SIP code: the MSRP status)
    MSRP_EVENT_ABORTED = 7,        // a message was abandoned by either side
    MSRP_EVENT_ERROR = 8,          // the peer sent bytes that are not MSRP
};

// The SIP code is the MSRP status of reports and failures (0 otherwise).
class NgnMsrpEventArgs : public NgnSipEventArgs {
public:
    NgnMsrpEventArgs(int32_t sessionId, int eventType, int16_t status = 0)
        : NgnSipEventArgs(sessionId, eventType, status, "") {}

    // Progress and reports: bytes done, and the message's size (-1 when unknown).
    int64_t bytes() const { return mBytes; }
    int64_t total() const { return mTotal; }
    // Data events: the message as received and its content type.
    const zavrel::foundation::Data& content() const { return mContent; }
    const std::string& contentType() const { return mContentType; }
    // The Message-ID the event is about, empty when none.
    const std::string& messageId() const { return mMessageId; }

    void setProgress(int64_t bytes, int64_t total) {
        mBytes = bytes;
        mTotal = total;
    }
    void setContent(zavrel::foundation::Data content, std::string contentType) {
        mContent = std::move(content);
        mContentType = std::move(contentType);
    }
    void setMessageId(std::string id) { mMessageId = std::move(id); }

private:
    int64_t mBytes = 0, mTotal = -1;
    zavrel::foundation::Data mContent;
    std::string mContentType, mMessageId;
};

} // namespace zavrel::engine
