// Chat and file transfer over MSRP (RFC 4975): a SIP session whose INVITE offers a "message" medium.
// The message session of the call reports its connection, received messages, progress and reports
// to the session's MsrpCallback, on the MSRP transport and sender threads (not under the stack lock).
#pragma once

#include <cstdint>
#include <memory>

#include "kit/bindings/CallSession.h"
#include "kit/msrp/tmsrp_event.h"

class MsrpSession;
class SipUri;

// A received or sent MSRP message, borrowed from the event that carries it.
class MsrpMessage {
public:
    explicit MsrpMessage(const tmsrp_message_t* message) : mMessage(message) {}

    bool isRequest() const;
    // The status of a response, 0 for a request.
    short getCode() const;
    // The comment of a response's status line (borrowed), or null.
    const char* getPhrase() const;
    tmsrp_request_type_t getRequestType() const;
    // The Byte-Range values; -1 each when the message has none (total -1 also when "*").
    void getByteRange(int64_t* start, int64_t* end, int64_t* total) const;
    bool isLastChunk() const;
    bool isFirstChunk() const;
    // The value of a header of that name (borrowed), or null.
    const char* getMsrpHeaderValue(const char* name) const;
    unsigned getMsrpContentLength() const;
    // Copies at most maxSize bytes of the content; the number copied.
    unsigned getMsrpContent(void* output, unsigned maxSize) const;

private:
    const tmsrp_message_t* mMessage;
};

// One MSRP event; exists only during the callback.
class MsrpEvent {
public:
    MsrpEvent(const tmsrp_event_t* event, MsrpSession* session);
    ~MsrpEvent();
    MsrpEvent(const MsrpEvent&) = delete;
    MsrpEvent& operator=(const MsrpEvent&) = delete;

    tmsrp_event_type_t getType() const { return mEvent->type; }
    // True when the event is about a message we send.
    bool isOutgoing() const { return mEvent->outgoing; }
    MsrpSession* getSipSession() const { return mSession; }
    // The MSRP message behind the event, or null.
    const MsrpMessage* getMessage() const { return mMessage.get(); }
    // Progress and reports: bytes done and the message's size (-1 when unknown).
    int64_t getBytes() const { return mEvent->bytes; }
    int64_t getTotal() const { return mEvent->total; }
    // Reports and failures: the status code.
    short getStatus() const { return mEvent->status; }
    // Data events: the complete message's content type and bytes (borrowed), else null and 0.
    const char* getContentType() const { return mEvent->content_type; }
    const void* getData() const;
    size_t getDataSize() const;
    // The Message-ID the event is about (borrowed), or null.
    const char* getMessageId() const { return mEvent->message_id; }

private:
    const tmsrp_event_t* mEvent;
    MsrpSession* mSession;
    std::unique_ptr<MsrpMessage> mMessage;
};

class MsrpCallback {
public:
    virtual ~MsrpCallback() = default;
    virtual int OnEvent(const MsrpEvent* e) = 0;
};

class MsrpSession : public InviteSession {
public:
    // An outgoing session; callback may be null (set it before calling).
    MsrpSession(SipStack* stack, MsrpCallback* callback);
    // The session of an incoming INVITE with MSRP media (see InviteEvent::takeMsrpSessionOwnership).
    MsrpSession(SipStack* stack, tsip_ssession_handle_t* handle);
    // Waits for an event being delivered to this session's callback to finish.
    ~MsrpSession() override;

    // Events from now on go to callback (null: none). Safe while events arrive.
    bool setCallback(MsrpCallback* callback);

    // INVITE with a "message" medium to the URI. For a file, the config carries the media strings
    // "file-path" (and optionally "file-disposition", "file-icon"...), set with
    // ActionConfig::setMediaString(twrap_media_msrp, ...); the file goes once the peer connects.
    bool callMsrp(const char* remoteUriString, const ActionConfig* config = nullptr);
    bool callMsrp(const SipUri* remoteUri, const ActionConfig* config = nullptr);
    // Sends one message over the connected session. The config may carry the media string
    // "content-type"; without it the type negotiated in the SDP is used.
    bool sendMessage(const void* payload, unsigned len, const ActionConfig* config = nullptr);
    // Sends a file over the connected session.
    bool sendFile(const char* path);

    // accept, reject and hangup are InviteSession's.

    struct Link; // the callback and this session, shared with the events in flight

private:
    void installCallback();

    std::shared_ptr<Link> mLink;
    uint64_t mToken = 0; // this session's key among the links
};
