// Read-only wrappers of a received SIP message and of its SDP body.
#pragma once

#include <cstddef>

#include "kit/sip/tsip.h"

struct tsdp_message_s;

class SdpMessage {
public:
    explicit SdpMessage(struct tsdp_message_s* message); // takes a reference
    virtual ~SdpMessage();
    const struct tsdp_message_s* getWrappedSdpMessage() const { return mMessage; }

private:
    struct tsdp_message_s* mMessage;
};

class SipMessage {
public:
    explicit SipMessage(const tsip_message_t* message = nullptr); // takes a reference; null allowed
    virtual ~SipMessage();
    SipMessage(const SipMessage&) = delete;
    SipMessage& operator=(const SipMessage&) = delete;

    bool isResponse() const;
    short getResponseCode() const;
    // The index-th header of that name (compact or full, any case), borrowed; null when absent.
    const tsip_header_t* getSipHeader(const char* name, unsigned index = 0) const;
    // New text (free with tsk_free): From, To and P-Asserted-Identity give the URI alone; other headers
    // their value. Null when absent.
    char* getSipHeaderValue(const char* name, unsigned index = 0) const;
    unsigned getSipContentLength() const;
    const void* getSipContentBytes() const;
    // The body parsed as SDP on first call (owned here), or null.
    const SdpMessage* getSdpMessage();
    const tsip_message_t* getWrappedSipMessage() const { return mMessage; }

private:
    tsip_message_t* mMessage = nullptr;
    SdpMessage* mSdpMessage = nullptr;
};
