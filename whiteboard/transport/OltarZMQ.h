// The whiteboard's connection to the relay: a DEALER socket on the relay's port, over which every
// outgoing text goes and replies come back, and a SUB socket on the next port for the group's
// broadcasts, in one ZeroMQ context.
//
// Each socket has one owner thread that creates it, runs its receive loop and closes it. A sender
// hands its pieces to the DEALER itself, under the link's lock, when nothing is queued before them;
// what must wait (a full send queue, the handshake answer, the reply after every piece when the
// relay's port is 53232) is handed to the owner thread through an eventfd. Every DEALER message is
// read exactly once and nothing waits without end: replies are waited for a bounded time, and a stop
// wakes every wait.
//
// Received texts go to the text handler on the owner thread ("ChatMessageReceived"); the handler must
// not block (the session queues them).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "whiteboard/transport/WbRequest.h"

namespace zavrel::whiteboard {

class OltarZMQ {
public:
    // Which socket brought a text: the DEALER loop, the SUB loop, or a reply read after a sent piece.
    enum class Source { Dealer, Sub, Reply };
    // Called on the owner thread of the socket; an invalid UTF-8 message from the DEALER comes as "".
    using TextHandler = std::function<void(const std::string& text, Source source)>;
    // The document information: the JSON text, or ok false when the request or the JSON failed.
    using DocInfoHandler = std::function<void(bool ok, const std::string& json)>;

    OltarZMQ();
    // Stops both loops and closes the sockets.
    ~OltarZMQ();
    OltarZMQ(const OltarZMQ&) = delete;
    OltarZMQ& operator=(const OltarZMQ&) = delete;

    void setUser(const std::string& user);
    void setGroup(const std::string& group);
    void setGroupPass(const std::string& pass);
    void setEndpoint(const std::string& endpoint);
    std::string endpoint() const;
    void setIsStopZMQ(bool stop) { isStopZMQ_ = stop; }
    bool isStopZMQ() const { return isStopZMQ_; }
    int32_t wb_status() const { return wbStatus_; }
    void setWb_status(int32_t status) { wbStatus_ = status; }
    void setHandlers(TextHandler onText, DocInfoHandler onDocInfo);
    // Longest wait for a reply (the handshake's, and after a piece to port 53232) and for a full send
    // queue to drain; a stop ends any wait at once.
    void setReplyWaitSeconds(double seconds) { replyWaitMs_ = int(seconds * 1000); }

    // Opens the DEALER connection ("tcp://host:port"), sets wb_status 1 and sends "Hello"; its loop
    // runs on its owner thread. A previous DEALER connection of this transport ends. Returns at once.
    void ConnectGroupWithEndPoint(const std::string& endpoint);
    // Opens the SUB connection (the relay's port + 1) with its loop; a previous one ends.
    void pollerwithEndPoint(const std::string& endpoint);

    // Frames the text and sends its pieces in order. True only when every piece went out (and, on port
    // 53232, every reply came); false after a stop, without a connection, or when the relay does not
    // take the pieces within the reply wait.
    bool sendMessageByFrame(const std::string& text);
    // A picture command: the text, then the picture bytes, in pieces of 64 KiB; no reply is awaited.
    bool synDrawImage(const std::string& text, const std::string& bytes);
    // The bytes as one message, unframed.
    bool sendData(const std::string& bytes);
    // Sends the handshake answer unframed and takes the next DEALER message as the relay's reply
    // (the loop goes on meanwhile, within the reply wait); when it says "success" (or is not UTF-8),
    // sends the register text (doRegisterGroup), else the reply goes to the text handler (the session
    // reads "<wrong>" and "Wrong ID and Password"). Returns at once.
    void authenZMQKey(const std::string& answer);
    // Queues register_group>{"g":...,"u":...,"x":...} (JSON escaped) through sendMessageByFrame.
    bool doRegisterGroup();
    // Fetches the document information (wb_status 5) on the calling thread, then calls the doc-info
    // handler. False when no data or no JSON came back.
    bool doSynData(const std::string& url);
    // Ends both loops (waking any wait), closes the sockets. Idempotent; not from a handler.
    void stopZMQ();

    // The SUB loop's filter: a broadcast is delivered when it has at least three ">" fields, a user is
    // set and the third field (the sender) is not the user.
    static bool broadcastAccepted(const std::string& text, const std::string& user);

    // The register text this transport sends.
    std::string registerText() const;

private:
    struct Link;
    std::shared_ptr<Link> startLink(bool dealer, const std::string& endpoint);
    void runDealer(const std::shared_ptr<Link>& link);
    void runSub(const std::shared_ptr<Link>& link);
    bool submit(int kind, std::vector<std::string> messages, bool waitReplies);
    void deliver(const std::string& text, Source source);
    bool subAccepts(const std::string& text) const;
    void setSubJoined(bool joined);
    void awaitSubJoined(const std::shared_ptr<Link>& dealer);

    std::shared_ptr<void> ctx_; // the ZeroMQ context, shared with the owner threads
    mutable std::mutex mutex_;  // guards the fields below and the link pointers
    std::string user_, group_, groupPass_, endpoint_;
    TextHandler onText_;
    DocInfoHandler onDocInfo_;
    std::shared_ptr<Link> dealer_, sub_;
    std::atomic<bool> isStopZMQ_{false};
    // Whether the SUB has finished its handshake with the relay (its subscription is on the way).
    std::mutex subMutex_;
    std::condition_variable subCv_;
    bool subJoined_ = false;
    std::atomic<int32_t> wbStatus_{0};
    std::atomic<int> replyWaitMs_{10000};
    // Ends a document-information request under way when the transport stops.
    std::shared_ptr<WbRequestCancel> docInfoCancel_ = std::make_shared<WbRequestCancel>();
};

} // namespace zavrel::whiteboard
