#include "whiteboard/transport/OltarZMQ.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <zmq.hpp>

#include <nlohmann/json.hpp>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/URLRequest.h"
#include "whiteboard/transport/WbFraming.h"

namespace zavrel::whiteboard {

namespace {

enum RequestKind { kFrames = 0, kAuth = 1 };

struct Request {
    int kind = kFrames;
    std::vector<std::string> messages;
    bool waitReplies = false;
    std::promise<bool> done;
};

using Clock = std::chrono::steady_clock;

int portOf(const std::string& endpoint) {
    const size_t colon = endpoint.rfind(':');
    if (colon == std::string::npos) return -1;
    try {
        return std::stoi(endpoint.substr(colon + 1));
    } catch (...) {
        return -1;
    }
}

// The socket's state (ZMQ_POLLIN, ZMQ_POLLOUT); also takes in what ZeroMQ's threads have told it.
int eventsOf(zmq::socket_t& s) {
    int events = 0;
    size_t size = sizeof events;
    if (zmq_getsockopt(s.handle(), ZMQ_EVENTS, &events, &size) != 0) return 0;
    return events;
}

template <class T> void setOption(zmq::socket_t& s, int option, const T& value, const char* name) {
    if (zmq_setsockopt(s.handle(), option, &value, sizeof value) != 0)
        TSK_DEBUG_WARN("whiteboard socket option %s failed: %s", name, zmq_strerror(zmq_errno()));
}

void setOption(zmq::socket_t& s, int option, const std::string& value, const char* name) {
    if (zmq_setsockopt(s.handle(), option, value.data(), value.size()) != 0)
        TSK_DEBUG_WARN("whiteboard socket option %s failed: %s", name, zmq_strerror(zmq_errno()));
}

} // namespace

struct OltarZMQ::Link {
    bool dealer = true;
    std::string endpoint;
    bool waitEveryPiece = false; // the relay's port is 53232: a reply is awaited after every piece
    int wakeFd = -1;
    std::thread thread;
    std::mutex mutex;                // guards the socket's use and the fields below
    zmq::socket_t* socket = nullptr; // the owner's DEALER while senders may use it themselves
    std::deque<std::shared_ptr<Request>> requests;
    int queued = 0; // requests handed to the owner and not yet done: later sends go behind them
    bool stop = false;

    void wake() const {
        uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
    }
    void drainWake() const {
        uint64_t v;
        while (::read(wakeFd, &v, sizeof v) > 0) {
        }
    }
    bool stopped() {
        std::lock_guard lock(mutex);
        return stop;
    }
    void askStop() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        wake();
    }
    // After askStop: waits for the loop's end, or lets it go when the stop comes from a handler of the
    // loop itself (the loop ends when the handler returns).
    void endThread() {
        std::thread t;
        {
            std::lock_guard lock(mutex);
            t = std::move(thread);
        }
        if (!t.joinable()) return;
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else
            t.join();
    }
    ~Link() {
        if (wakeFd >= 0) ::close(wakeFd);
    }
};

OltarZMQ::OltarZMQ() : ctx_(std::make_shared<zmq::context_t>(1)) {}

OltarZMQ::~OltarZMQ() {
    stopZMQ();
}

void OltarZMQ::setUser(const std::string& v) {
    std::lock_guard lock(mutex_);
    user_ = v;
}
void OltarZMQ::setGroup(const std::string& v) {
    std::lock_guard lock(mutex_);
    group_ = v;
}
void OltarZMQ::setGroupPass(const std::string& v) {
    std::lock_guard lock(mutex_);
    groupPass_ = v;
}
void OltarZMQ::setEndpoint(const std::string& v) {
    std::lock_guard lock(mutex_);
    endpoint_ = v;
}
std::string OltarZMQ::endpoint() const {
    std::lock_guard lock(mutex_);
    return endpoint_;
}
void OltarZMQ::setHandlers(TextHandler onText, DocInfoHandler onDocInfo) {
    std::lock_guard lock(mutex_);
    onText_ = std::move(onText);
    onDocInfo_ = std::move(onDocInfo);
}

std::shared_ptr<OltarZMQ::Link> OltarZMQ::startLink(bool dealer, const std::string& endpoint) {
    auto link = std::make_shared<Link>();
    link->dealer = dealer;
    link->endpoint = endpoint;
    link->waitEveryPiece = dealer && portOf(endpoint) == 53232;
    link->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::shared_ptr<Link> previous;
    {
        std::lock_guard lock(mutex_);
        if (isStopZMQ_) return nullptr;
        previous = dealer ? dealer_ : sub_;
        (dealer ? dealer_ : sub_) = link;
    }
    if (previous) {
        previous->askStop();
        subCv_.notify_all(); // a register of the previous link waiting for the SUB ends now
        previous->endThread();
    }
    // The thread is started under the link's lock: a stop that took the link meanwhile finds either no
    // thread and no loop to come, or the thread to join. The thread keeps the context alive: a loop that
    // ends after its transport (a stop asked from its own handler) still closes its socket in a live context.
    std::lock_guard lock(link->mutex);
    if (!link->stop)
        link->thread =
            std::thread([this, link, ctx = ctx_] { link->dealer ? runDealer(link) : runSub(link); });
    return link;
}

void OltarZMQ::ConnectGroupWithEndPoint(const std::string& endpoint) {
    wbStatus_ = 1;
    setEndpoint(endpoint);
    startLink(true, endpoint);
}

void OltarZMQ::pollerwithEndPoint(const std::string& endpoint) {
    startLink(false, endpoint);
}

void OltarZMQ::deliver(const std::string& text, Source source) {
    TextHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = onText_;
    }
    if (handler) handler(text, source);
}

bool OltarZMQ::subAccepts(const std::string& text) const {
    std::string user;
    {
        std::lock_guard lock(mutex_);
        user = user_;
    }
    return broadcastAccepted(text, user);
}

bool OltarZMQ::broadcastAccepted(const std::string& text, const std::string& user) {
    // The relay frame's third field is the sender: the user's own broadcasts are dropped. The sender
    // must be the user's name itself (a short id inside the name is somebody else).
    size_t first = text.find('>');
    if (first == std::string::npos) return false;
    size_t second = text.find('>', first + 1);
    if (second == std::string::npos) return false;
    size_t third = text.find('>', second + 1);
    const std::string sender =
        text.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
    if (user.empty()) return false;
    return sender != user;
}

void OltarZMQ::runDealer(const std::shared_ptr<Link>& link) {
    auto& ctx = *static_cast<zmq::context_t*>(ctx_.get());
    zmq::socket_t socket;
    try {
        socket = zmq::socket_t(ctx, zmq::socket_type::dealer);
    } catch (const zmq::error_t& e) {
        TSK_DEBUG_ERROR("whiteboard DEALER not created: %s", e.what());
        return;
    }
    setOption(socket, ZMQ_IDENTITY, wbMakeIdentity(), "ZMQ_IDENTITY");
    setOption(socket, ZMQ_LINGER, int(20), "ZMQ_LINGER");
    setOption(socket, ZMQ_TCP_KEEPALIVE, int(1), "ZMQ_TCP_KEEPALIVE");
    setOption(socket, ZMQ_TCP_KEEPALIVE_IDLE, int(17), "ZMQ_TCP_KEEPALIVE_IDLE");
    setOption(socket, ZMQ_TCP_KEEPALIVE_INTVL, int(1), "ZMQ_TCP_KEEPALIVE_INTVL");
    if (zmq_connect(socket.handle(), link->endpoint.c_str()) != 0)
        TSK_DEBUG_ERROR("*** Failed to connect to endpoint [%s].", link->endpoint.c_str());
    int socketFd = -1;
    size_t fdSize = sizeof socketFd;
    if (zmq_getsockopt(socket.handle(), ZMQ_FD, &socketFd, &fdSize) != 0) {
        TSK_DEBUG_ERROR("whiteboard DEALER has no descriptor: %s", zmq_strerror(zmq_errno()));
        return;
    }

    // Senders use the socket too (under the link's mutex), so the owner never blocks inside ZeroMQ: it
    // sleeps in poll() on the socket's descriptor and the eventfd, and reads ZMQ_EVENTS under the mutex
    // after every wake-up. The descriptor only tells that the socket's state may have changed, and any
    // call on the socket may take that notice: a sender that finds input waiting wakes the owner.
    auto sleepUntilSignalled = [&](long timeoutMs) {
        pollfd fds[2] = {{socketFd, POLLIN, 0}, {link->wakeFd, POLLIN, 0}};
        const int n = ::poll(fds, 2, int(std::min<long>(timeoutMs, std::numeric_limits<int>::max())));
        if (n > 0 && fds[1].revents) link->drainWake();
        return n >= 0 || errno == EINTR;
    };
    // Waits until the socket has the event or the wait ends; false on a stop or the time-out. Only
    // while the owner has requests in hand (senders queue behind them and leave the socket alone) or
    // before the socket is shared, so no sender takes the descriptor's notice meanwhile.
    auto waitFor = [&](short events, int timeoutMs) {
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            {
                std::lock_guard lock(link->mutex);
                if (link->stop) return false;
                if (eventsOf(socket) & events) return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0 || !sleepUntilSignalled(long(left))) return false;
        }
    };
    auto receiveOne = [&](std::string& text) {
        std::lock_guard lock(link->mutex);
        zmq::message_t message;
        if (!socket.recv(message, zmq::recv_flags::dontwait)) return false;
        text.assign(static_cast<const char*>(message.data()), message.size());
        return true;
    };
    auto sendOne = [&](const std::string& bytes) {
        for (;;) {
            {
                std::lock_guard lock(link->mutex);
                try {
                    if (socket.send(zmq::buffer(bytes), zmq::send_flags::dontwait)) return true;
                } catch (const zmq::error_t& e) {
                    TSK_DEBUG_ERROR("whiteboard send failed: %s", e.what());
                    return false;
                }
            }
            if (!waitFor(ZMQ_POLLOUT, replyWaitMs_)) return false;
        }
    };
    auto awaitReply = [&](std::string& reply) {
        return waitFor(ZMQ_POLLIN, replyWaitMs_) && receiveOne(reply);
    };
    auto finish = [&](Request& r, bool ok) {
        {
            std::lock_guard lock(link->mutex);
            --link->queued;
        }
        r.done.set_value(ok);
    };

    if (!sendOne("Hello")) TSK_DEBUG_WARN("whiteboard \"Hello\" not sent to %s", link->endpoint.c_str());
    {
        std::lock_guard lock(link->mutex);
        link->socket = &socket;
    }

    // A handshake answer sent, its reply not yet read: the register to send on "success".
    struct AuthWait {
        std::vector<std::string> registerPieces;
        Clock::time_point until;
    };
    std::optional<AuthWait> authWait;

    for (;;) {
        std::deque<std::shared_ptr<Request>> requests;
        bool stop;
        {
            std::lock_guard lock(link->mutex);
            requests.swap(link->requests);
            stop = link->stop;
        }
        if (stop) {
            for (auto& r : requests)
                finish(*r, false);
            break;
        }
        for (auto& r : requests) {
            bool ok = true;
            if (r->kind == kAuth) {
                // The next message is the answer's reply; the loop goes on meanwhile, so sends are not
                // held up behind a relay that is slow to reply.
                ok = sendOne(r->messages[0]);
                if (ok)
                    authWait = AuthWait{{r->messages.begin() + 1, r->messages.end()},
                                        Clock::now() + std::chrono::milliseconds(replyWaitMs_.load())};
            } else {
                for (size_t i = 0; ok && i < r->messages.size(); ++i) {
                    ok = sendOne(r->messages[i]);
                    if (ok && r->waitReplies && link->waitEveryPiece) {
                        std::string reply;
                        if (awaitReply(reply)) {
                            TSK_DEBUG_INFO("Received text1  %s", reply.c_str());
                            deliver(wbIsUtf8(reply) ? reply : std::string(), Source::Reply);
                        } else if (link->stopped()) {
                            ok = false;
                        } else {
                            TSK_DEBUG_WARN("whiteboard: no reply after a piece to %s",
                                           link->endpoint.c_str());
                        }
                    }
                }
            }
            finish(*r, ok);
        }

        // Everything that has come in, each text handed on as soon as it is read (outside the lock: a
        // handler may send). The receive that finds nothing has taken in all ZeroMQ's threads told the
        // socket, as ZMQ_EVENTS would: it is the owner's last call on the socket before it sleeps, and a
        // sender's call after it wakes the owner when input waits.
        bool lookAgain = false;
        for (;;) {
            std::string text;
            bool got = false;
            {
                std::lock_guard lock(link->mutex);
                zmq::message_t message;
                if (!link->stop && socket.recv(message, zmq::recv_flags::dontwait)) {
                    text.assign(static_cast<const char*>(message.data()), message.size());
                    got = true;
                } else {
                    // A wait inside a send may have drained the wake-up of a request that came meanwhile.
                    lookAgain = lookAgain || link->stop || !link->requests.empty();
                }
            }
            if (!got) break;
            if (authWait) {
                TSK_DEBUG_INFO("whiteboard handshake reply: %s", text.c_str());
                auto registerPieces = std::move(authWait->registerPieces);
                authWait.reset();
                if (text.find("success") != std::string::npos || !wbIsUtf8(text)) {
                    awaitSubJoined(link);
                    // Ahead of every text not yet sent, as when it went out from here at once.
                    auto r = std::make_shared<Request>();
                    r->messages = std::move(registerPieces);
                    std::lock_guard lock(link->mutex);
                    link->requests.push_front(std::move(r));
                    ++link->queued;
                    lookAgain = true;
                } else {
                    deliver(text, Source::Reply); // "<wrong>", "Wrong ID and Password": the session's
                }
                continue;
            }
            // Handed on before it is logged: the log line is no part of the text's way to the session.
            deliver(wbIsUtf8(text) ? text : std::string(), Source::Dealer);
            TSK_DEBUG_INFO("---req %s", text.c_str());
        }
        if (lookAgain) continue;

        long timeout = -1;
        if (authWait) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(authWait->until - Clock::now()).count();
            timeout = std::max<long>(0, long(left));
        }
        if (!sleepUntilSignalled(timeout)) break;
        if (authWait && Clock::now() >= authWait->until) {
            TSK_DEBUG_WARN("whiteboard handshake: no reply from %s", link->endpoint.c_str());
            authWait.reset();
        }
    }
    // Requests that came in after the stop; no sender reaches the socket from here on.
    std::lock_guard lock(link->mutex);
    link->socket = nullptr;
    for (auto& r : link->requests)
        r->done.set_value(false);
    link->queued -= int(link->requests.size());
    link->requests.clear();
}

void OltarZMQ::setSubJoined(bool joined) {
    {
        std::lock_guard lock(subMutex_);
        subJoined_ = joined;
    }
    subCv_.notify_all();
}

// Registering makes the group send to this member at once: the SUB joins the relay first, or what the
// others send right after the register is lost. A relay whose SUB never answers delays it a little only.
void OltarZMQ::awaitSubJoined(const std::shared_ptr<Link>& dealer) {
    {
        std::lock_guard lock(mutex_);
        if (!sub_) return;
    }
    std::unique_lock lock(subMutex_);
    if (!subCv_.wait_for(lock, std::chrono::seconds(3), [&] { return subJoined_ || dealer->stopped(); }))
        TSK_DEBUG_WARN("whiteboard: the relay's broadcast did not answer; registering all the same");
}

void OltarZMQ::runSub(const std::shared_ptr<Link>& link) {
    auto& ctx = *static_cast<zmq::context_t*>(ctx_.get());
    zmq::socket_t socket;
    try {
        socket = zmq::socket_t(ctx, zmq::socket_type::sub);
    } catch (const zmq::error_t& e) {
        TSK_DEBUG_ERROR("whiteboard SUB not created: %s", e.what());
        return;
    }
    setSubJoined(false);
    // The handshake's end is watched: the register waits for it (see awaitSubJoined).
    const std::string monitorAddress =
        "inproc://wb-sub-" + std::to_string(reinterpret_cast<uintptr_t>(link.get()));
    zmq::socket_t monitor;
    if (zmq_socket_monitor(socket.handle(), monitorAddress.c_str(), ZMQ_EVENT_HANDSHAKE_SUCCEEDED) == 0) {
        try {
            monitor = zmq::socket_t(ctx, zmq::socket_type::pair);
            monitor.connect(monitorAddress);
        } catch (const zmq::error_t& e) {
            TSK_DEBUG_WARN("whiteboard SUB not watched: %s", e.what());
            monitor.close();
        }
    }
    if (!monitor) setSubJoined(true); // nothing to wait for
    setOption(socket, ZMQ_SUBSCRIBE, std::string(), "ZMQ_SUBSCRIBE");
    if (zmq_connect(socket.handle(), link->endpoint.c_str()) != 0)
        TSK_DEBUG_ERROR("*** Failed to connect to endpoint [%s].", link->endpoint.c_str());
    setOption(socket, ZMQ_TCP_KEEPALIVE, int(1), "ZMQ_TCP_KEEPALIVE");
    setOption(socket, ZMQ_TCP_KEEPALIVE_IDLE, int(17), "ZMQ_TCP_KEEPALIVE_IDLE");
    setOption(socket, ZMQ_TCP_KEEPALIVE_INTVL, int(1), "ZMQ_TCP_KEEPALIVE_INTVL");
    setOption(socket, ZMQ_IDENTITY, wbMakeIdentity(), "ZMQ_IDENTITY");
    setOption(socket, ZMQ_LINGER, int(0), "ZMQ_LINGER"); // a SUB has nothing to flush at close
    for (;;) {
        zmq_pollitem_t items[3] = {{socket.handle(), 0, ZMQ_POLLIN, 0},
                                   {nullptr, link->wakeFd, ZMQ_POLLIN, 0},
                                   {monitor ? monitor.handle() : nullptr, -1, ZMQ_POLLIN, 0}};
        if (zmq_poll(items, monitor ? 3 : 2, -1) < 0 && zmq_errno() != EINTR) break;
        if (items[1].revents) link->drainWake();
        if (link->stopped()) break;
        if (monitor && items[2].revents) {
            // Only the handshake's end is watched: whatever came is that news.
            zmq::message_t frame;
            while (monitor.recv(frame, zmq::recv_flags::dontwait)) {
            }
            setSubJoined(true);
        }
        for (;;) {
            zmq::message_t message;
            if (link->stopped() || !socket.recv(message, zmq::recv_flags::dontwait)) break;
            std::string text(static_cast<const char*>(message.data()), message.size());
            if (!wbIsUtf8(text) || !subAccepts(text)) continue;
            TSK_DEBUG_INFO("Received reply  sub: %s", text.c_str());
            deliver(text, Source::Sub);
        }
    }
}

bool OltarZMQ::submit(int kind, std::vector<std::string> messages, bool waitReplies) {
    std::shared_ptr<Link> link;
    {
        std::lock_guard lock(mutex_);
        link = dealer_;
    }
    if (!link || isStopZMQ_) return false;
    std::shared_ptr<Request> request;
    std::future<bool> done;
    {
        std::lock_guard lock(link->mutex);
        if (link->stop) return false;
        // The sender's own thread hands the pieces to ZeroMQ when nothing is queued before them and
        // nothing needs awaiting; a full queue hands the rest to the owner, which waits for room.
        if (kind == kFrames && !(waitReplies && link->waitEveryPiece) && link->socket && link->queued == 0) {
            size_t sent = 0;
            bool failed = false;
            for (; sent < messages.size(); ++sent) {
                try {
                    if (!link->socket->send(zmq::buffer(messages[sent]), zmq::send_flags::dontwait)) break;
                } catch (const zmq::error_t& e) {
                    TSK_DEBUG_ERROR("whiteboard send failed: %s", e.what());
                    failed = true;
                    break;
                }
            }
            // The send may have taken the notice of a message that came in: the owner must read it.
            if (eventsOf(*link->socket) & ZMQ_POLLIN) link->wake();
            if (failed) return false;
            if (sent == messages.size()) return true;
            messages.erase(messages.begin(), messages.begin() + long(sent));
        }
        request = std::make_shared<Request>();
        done = request->done.get_future();
        request->kind = kind;
        request->messages = std::move(messages);
        request->waitReplies = waitReplies;
        link->requests.push_back(request);
        ++link->queued;
    }
    link->wake();
    if (kind == kAuth) return true; // the owner thread does the wait
    return done.get();
}

bool OltarZMQ::sendMessageByFrame(const std::string& text) {
    return submit(kFrames, wbFrameText(text, wbMakeTag()), true);
}

bool OltarZMQ::synDrawImage(const std::string& text, const std::string& bytes) {
    return submit(kFrames, wbFrameImage(text, bytes, wbMakeTag()), false);
}

bool OltarZMQ::sendData(const std::string& bytes) {
    return submit(kFrames, {bytes}, false);
}

std::string OltarZMQ::registerText() const {
    std::lock_guard lock(mutex_);
    // The members in the order g, u, x, as the relay reads this text; values JSON-escaped.
    nlohmann::ordered_json j;
    j["g"] = group_;
    j["u"] = user_;
    j["x"] = groupPass_;
    return "register_group>" + j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void OltarZMQ::authenZMQKey(const std::string& answer) {
    std::vector<std::string> messages{answer};
    for (auto& piece : wbFrameText(registerText(), wbMakeTag()))
        messages.push_back(std::move(piece));
    submit(kAuth, std::move(messages), false);
}

bool OltarZMQ::doRegisterGroup() {
    return sendMessageByFrame(registerText());
}

bool OltarZMQ::doSynData(const std::string& url) {
    wbStatus_ = 5;
    foundation::URLRequest request;
    request.url = url;
    request.headers = {{"Content-Type", "text/xml; charset=utf-8"}};
    request.timeoutSeconds = 30;
    // A stop ends the wait: closing the whiteboard does not wait for a slow web service.
    auto response = wbSendRequest(request, docInfoCancel_);
    DocInfoHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = onDocInfo_;
    }
    if (!response.ok() || response.body.empty()) {
        TSK_DEBUG_ERROR("whiteboard document information not fetched from %s: %s", url.c_str(),
                        response.errorMessage.c_str());
        if (handler) handler(false, {});
        return false;
    }
    if (!nlohmann::json::accept(response.body)) {
        TSK_DEBUG_ERROR("Error parsing JSON.");
        if (handler) handler(false, {});
        return false;
    }
    if (handler) handler(true, response.body);
    return true;
}

void OltarZMQ::stopZMQ() {
    isStopZMQ_ = true;
    docInfoCancel_->cancel();
    std::shared_ptr<Link> links[2];
    {
        std::lock_guard lock(mutex_);
        links[0] = std::move(dealer_);
        links[1] = std::move(sub_);
    }
    for (auto& link : links)
        if (link) link->askStop();
    setSubJoined(false); // a register waiting for the SUB ends now
    for (auto& link : links)
        if (link) link->endThread();
}

} // namespace zavrel::whiteboard
