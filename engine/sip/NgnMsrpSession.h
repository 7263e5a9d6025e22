// A chat or file session over MSRP with one peer: an INVITE whose SDP offers a "message" medium, then
// MSRP over its own TCP connection. Texts sent before the connection is up wait for it; a file goes
// as soon as the peer connects. Everything the MSRP side reports is posted to the main thread as
// NgnMsrpEventArgs; the dialog's states arrive as NgnInviteEventArgs with media type 4.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "engine/sip/NgnSipSession.h"
#include "kit/bindings/MsrpSession.h"

class SipMessage;
class InviteEvent;
class DialogEvent;

namespace zavrel::engine {

class NgnMsrpSession : public NgnSipSession, public NgnSessionRegistry<NgnMsrpSession>, private MsrpCallback {
public:
    // The media type of the session's invite events (the call interface's MSRP type).
    static constexpr int kMediaType = twrap_media_msrp;

    ~NgnMsrpSession() override;

    // A session to the URI; nothing is sent until the first message or the file.
    static std::shared_ptr<NgnMsrpSession>
    createOutgoingSessionWithStack(const std::shared_ptr<NgnSipStack>& stack, const std::string& toUri);
    // Takes the call interface's session (the pointer is cleared); the remote party is the INVITE's From.
    static std::shared_ptr<NgnMsrpSession>
    takeIncomingSessionWithSipStack(const std::shared_ptr<NgnSipStack>& stack,
                                    std::unique_ptr<MsrpSession>& session, const SipMessage* message);

    // Sends a text over the session. On an outgoing session the first one places the call; texts wait
    // until the MSRP connection is up. False when the session cannot send (ended, or a file session).
    bool sendMessage(const std::string& text, const std::string& contentType = "text/plain");
    // Places a call that offers the file (name, size and type in the SDP); the file goes once the peer
    // connects. Only on an outgoing session that has not called yet; false when the file cannot be read.
    bool sendFile(const std::string& path);
    // An incoming session: answer it (the peer then connects) or refuse it.
    bool accept();
    bool reject();
    bool hangUp();

    // The session offers or received a file transfer (its SDP names a file).
    bool isFileTransfer() const { return mFileTransfer; }
    SipSession* getSession() const override;

    // The MSRP rows of the event dispatch, for the sessions of `stack`. True when the event was an MSRP
    // session's: a new incoming call offering MSRP (taken, posted as invite event 0), or an event of a
    // registered NgnMsrpSession.
    static bool dispatchInviteEvent(const InviteEvent* e, const std::shared_ptr<NgnSipStack>& stack);
    // Dialog codes 900 to 903 of a registered NgnMsrpSession: connection state, last code, invite event
    // (1 connecting, 4 connected, 7 terminating, 8 terminated); at 903 the session lets go of itself.
    static bool dispatchDialogEvent(const DialogEvent* e);

private:
    NgnMsrpSession(std::shared_ptr<NgnSipStack> stack, std::unique_ptr<MsrpSession> session,
                   const std::optional<std::string>& remoteUri);
    // On the MSRP threads.
    int OnEvent(const MsrpEvent* e) override;
    // Posts progress at whole-percent steps (and the last byte), not for every chunk.
    bool progressWorthPosting(bool outgoing, const MsrpEvent* e);
    bool placeCall(const ActionConfig* config);
    void flushPending();

    std::unique_ptr<MsrpSession> mSession;
    std::atomic<bool> mFileTransfer{false};
    std::mutex mMutex; // guards the fields below
    bool mCalled = false, mConnected = false, mEnded = false;
    std::vector<std::pair<std::string, std::string>> mPending; // texts and their content types
    int mSentPercent = -1, mReceivedPercent = -1;
};

} // namespace zavrel::engine
