// The user's membership in one whiteboard group on one relay, as the whiteboard screen runs it: the
// transport, the join (handshake, register, retry, give-up), the join states, the keep-alive, the send
// queue and its thread, the receive path up to the replay, the move to another relay and the
// disconnect. The screen owns one; its effects on the screen go through WbSessionHost on the main
// thread, the replay's through WbReplayTarget on the session's strand.
//
// Received texts are read where they arrive (split and parsed, pure), filtered and queued under one
// lock, and run on one strand in arrival order. While joining, only the join texts run (in the order
// they came); the rest wait for the documents to go live and then run in order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "whiteboard/command/WbCommand.h"
#include "whiteboard/command/WbReplayTarget.h"
#include "whiteboard/command/WhiteBoardCommands.h"
#include "whiteboard/command/WhiteBoardReplay.h"
#include "whiteboard/transport/OltarZMQ.h"
#include "whiteboard/transport/WbGroupService.h"
#include "whiteboard/transport/WbStrand.h"

namespace zavrel::whiteboard {

// What the session changes on the screen. Called on the main thread, never after detachHost().
class WbSessionHost {
public:
    virtual ~WbSessionHost() = default;
    virtual void showProgress(const std::string& text) = 0; // over a mask that blocks touches
    virtual void hideProgress() = 0;
    virtual void setInviteEnabled(bool enabled) = 0;
    virtual void setConnectTitle(const std::string& title) = 0;
    virtual void showAlert(const std::string& title, const std::string& message) = 0;
    // The join gave up: the screen closes right after, so what is said must outlive it.
    virtual void showJoinFailure(const std::string& title, const std::string& message) {
        showAlert(title, message);
    }
    // Closes the screen.
    virtual void returnToCall() = 0;
    // The group's participants as the relay's web service lists them.
    virtual void showParticipants(const std::vector<WbParticipant>& /*participants*/) {}
};

// Sends a chat message to a user (the message manager); false when it did not go out.
using WbMessenger = std::function<bool(const std::string& text, const std::string& remoteParty)>;

struct WbSessionConfig {
    std::string server; // relay host
    int port = 0;       // relay port; broadcasts on port + 1
    std::string group, groupPass, exHost;
    std::string user;     // the signed-in user's name (DataApp username)
    std::string identity; // IDENTITY_IMPI: with the user name, what marks a command as own
    // The relay's web service: "http://" + server unless set (tests point it at a fake's port).
    std::string webBase;
    double replyWaitSeconds = 10;
};

class WhiteBoardSession : public WbCommandSink {
public:
    // Give-up checks: 16 s after appearing, 7 s after a re-register or a relay switch.
    static constexpr double kAppearGiveUp = 16, kRejoinGiveUp = 7, kKeepAlive = 9, kRegisterRetry = 2;
    // The relay answers every keep-alive ("pong"): after this many in a row without a word from it,
    // the connection is taken as lost.
    static constexpr int kKeepAliveMisses = 2;

    WhiteBoardSession(WbSessionConfig config, WbReplayTarget& target, WbSessionHost* host,
                      std::shared_ptr<WbTimers> timers = std::make_shared<WbMainLoopTimers>());
    ~WhiteBoardSession() override;
    WhiteBoardSession(const WhiteBoardSession&) = delete;
    WhiteBoardSession& operator=(const WhiteBoardSession&) = delete;

    // The screen goes away: no effect reaches it after this returns. Main thread (where effects run).
    void detachHost();

    // Appearing: the transport is made if there is none (initWB); the duplicate filter and the
    // received queue are emptied; the 16-s give-up is armed; the send thread runs.
    void appear();
    // Creates and starts the transport (progress "Connecting whiteboard...").
    void initWB();
    void ConnectToZMQwithHot(const std::string& host, const std::string& port);

    // WbCommandSink: the builders' texts and pictures, one queue, sent in order by one thread; what
    // the relay does not take stays at the head and is sent again. They go only while the board is
    // live (the register texts of a join go before them): a join's stored pages, fetched first, never
    // hold what is sent after, and a stroke drawn on a page that a join then rebuilt shows again when
    // the relay brings it back.
    void sendQueueMessage(const std::string& text) override;
    void sendQueueImage(const std::string& text, const std::string& bytes) override;

    void startSendThread();
    void stopSendThread();
    bool isRunning() const { return sendRunning_; }

    // The documents have synchronised their first page: live (wb_status 6); what waited runs in order.
    void documentsSynchronised();
    // A stored text (a page's command kept from the document information) replayed on the strand as if
    // the relay had sent it, after what the strand holds already. Any thread.
    void replayText(const std::string& text);
    // The give-up check: still joining, the transport is stopped and the screen closed.
    void trackTimeOut();
    // Every keep-alive period while live: sends one, or ends a connection the relay left silent.
    void keepAlive();
    // Stops and releases the transport, then closes the screen.
    void disconnectWB();
    // The Disconnect button: sending stops, "Connect" is shown; the transport stays.
    void disconnectButton();
    // End of the call: disconnect, stop sending and the keep-alive.
    void exit();

    // The Connect button's group request: a new group from the group service at swsServer, asked with
    // the signed-in account and the service's access token. Runs off the calling thread; on success
    // the session joins the group obtained, on failure the screen is told and nothing changes.
    void clientRequestOpenGroup(const std::string& swsServer);
    // The Invite alert's Submit: sends the invitee the invitation to the board this session is on
    // (its relay's host and port, group, password and external host). An invitation to oneself is
    // ignored; a failed one is reported.
    void sendInvitation(const std::string& invitee, const WbMessenger& messenger);

    // The group's participants from the group status list of the relay's web service, fetched off the
    // calling thread and shown through the host. Nothing before the relay has accepted the register;
    // a request while one runs is that one.
    void requestParticipants();

    // The receive path (the transport's "ChatMessageReceived"). Any thread.
    void ReceiveZMQsms(const std::string& text, OltarZMQ::Source source);

    // State, for the screen and tests.
    int32_t wbStatus() const;
    bool isConnected() const { return isConnected_; }
    bool needGroupSwith() const { return needGroupSwith_; }
    bool hasTransport() const;
    WbSessionConfig config() const;
    size_t queuedToSend() const;
    WhiteBoardReplay& replay() { return replay_; }
    // Waits until the strand has run everything posted so far (tests and orderly shutdown).
    void drain() { strand_.drain(); }

    // The handshake answer: field 0, ">", the SHA-1 of field 1 without its last character; empty when
    // the challenge has fewer than two fields or an empty field 1.
    static std::string handshakeAnswer(const std::string& challenge);
    // register_group>{"u":...,"g":...,"x":...}, the session's register text (JSON-escaped).
    std::string registerText() const;

private:
    struct Received {
        std::string text;
        std::vector<WbPiece> pieces;
    };
    void handle(const std::shared_ptr<Received>& received);
    // Runs the pieces from `first` on; a page change that the target makes later holds the rest.
    void doFrameProcess(const std::shared_ptr<Received>& received, size_t first = 0);
    void pageShown();
    void doRegisterGroup(const std::vector<std::string>& values);
    void groupSwitch(const std::vector<std::string>& values);
    void syncData(const std::string& url);
    void armGiveUp(double seconds);
    void postToHost(std::function<void(WbSessionHost&)> effect);
    std::shared_ptr<OltarZMQ> transport() const;
    void sendThreadMain();
    struct Outgoing {
        std::string text;
        std::optional<std::string> picture; // a picture command's bytes, sent after its text
        bool join = false;                  // a register text: goes while joining
    };
    bool send(const Outgoing& item);
    void sendJoinText(const std::string& text);
    // The next text that may go now, or the queue's end. Under sendMutex_.
    std::deque<Outgoing>::iterator nextToSend();
    // The join's pages are about to replace the ones shown: what is drawn on them but still waits to be
    // sent is drawn again when the relay brings it back.
    void showEchoesOfHeldDrawing();
    bool takeHeldEcho(const WbCommand& received);

    // Cancelled when the session ends (exit or destruction): a request under way (the group's, a
    // stored list's) gives up at once. Before the replay, whose fetch holds it.
    std::shared_ptr<WbRequestCancel> requestCancel_ = std::make_shared<WbRequestCancel>();
    // The participants' request's own: one cancel ends one request under way.
    std::shared_ptr<WbRequestCancel> participantsCancel_ = std::make_shared<WbRequestCancel>();
    mutable std::mutex configMutex_; // guards config_
    WbSessionConfig config_;
    WbReplayTarget& target_;
    WhiteBoardReplay replay_;
    std::shared_ptr<WbTimers> timers_;

    struct HostSlot {
        std::mutex mutex; // guards host
        WbSessionHost* host = nullptr;
    };
    std::shared_ptr<HostSlot> host_;

    mutable std::mutex transportMutex_; // guards me_ and transportGeneration_
    std::shared_ptr<OltarZMQ> me_;
    uint64_t transportGeneration_ = 0;

    std::atomic<bool> isConnected_{false};
    std::atomic<bool> needGroupSwith_{false};
    std::atomic<int> unansweredKeepAlives_{0}; // keep-alives sent since the relay's last text

    // The receive path.
    std::mutex receiveMutex_; // guards recentTexts_ and waiting_: the duplicate filter and the queue
    std::deque<std::pair<std::string, bool>> recentTexts_; // (text, from the SUB), a bounded window
    std::deque<std::shared_ptr<Received>> waiting_;        // received, not yet run

    // The send queue.
    mutable std::mutex sendMutex_; // guards sendSocketQueue_, sendCancelled_
    std::condition_variable sendCv_;
    std::deque<Outgoing> sendSocketQueue_;
    std::mutex echoMutex_;              // guards heldEchoes_
    std::vector<WbCommand> heldEchoes_; // own drawing to draw again when it comes back
    bool sendCancelled_ = false;
    std::thread sendThread_;
    std::atomic<bool> sendRunning_{false};

    std::mutex timerMutex_; // guards the timers below
    std::shared_ptr<WbTimer> countdownTimer_;
    std::vector<std::shared_ptr<WbTimer>> giveUps_, retries_;

    // The strand's: page changes not yet shown, and what came after them (a text and its next piece).
    int pagesPending_ = 0;
    std::deque<std::pair<std::shared_ptr<Received>, size_t>> heldForPage_;

    // The group request runs on a thread of its own and comes back through this slot, which the
    // session empties when it goes: neither a second Connect nor the close waits for it.
    struct RequestSlot {
        std::mutex mutex; // guards session; held while the answer is applied
        WhiteBoardSession* session = nullptr;
    };
    std::shared_ptr<RequestSlot> requestSlot_;
    std::atomic<bool> groupRequestRunning_{false};
    std::shared_ptr<std::atomic<bool>> participantsAsked_ = std::make_shared<std::atomic<bool>>(false);
    void groupAnswered(const WbGroupResult& r);
    WbStrand strand_; // last: destroyed first, so no work runs on a half-destroyed session
};

} // namespace zavrel::whiteboard
