#include "whiteboard/transport/OltarZMQ.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <optional>
#include <thread>
#include <vector>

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
    int wakeFd = -1;
    std::thread thread;
    std::mutex mutex; // guards requests and stop
    std::deque<std::shared_ptr<Request>> requests;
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
    link->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::shared_ptr<Link> previous;
    {
        std::lock_guard lock(mutex_);
        if (isStopZMQ_) return nullptr;
        previous = dealer ? dealer_ : sub_;
        (dealer ? dealer_ : sub_) = link;
    }
    if (previous) {
        {
            std::lock_guard lock(previous->mutex);
            previous->stop = true;
        }
        previous->wake();
        if (previous->thread.get_id() == std::this_thread::get_id())
            previous->thread.detach();
        else if (previous->thread.joinable())
            previous->thread.join();
    }
    // The thread keeps the context alive: a loop that ends after its transport (a stop asked from its own
    // handler) still closes its socket in a live context.
    link->thread = std::thread([this, link, ctx = ctx_] { link->dealer ? runDealer(link) : runSub(link); });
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

    const bool waitEveryPiece = portOf(link->endpoint) == 53232;

    // Waits until the socket has the event or the wait ends; false on a stop or the time-out.
    auto waitFor = [&](short events, int timeoutMs) {
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (link->stopped()) return false;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) return false;
            zmq_pollitem_t items[2] = {{socket.handle(), 0, events, 0},
                                       {nullptr, link->wakeFd, ZMQ_POLLIN, 0}};
            if (zmq_poll(items, 2, long(left)) < 0) {
                if (zmq_errno() == EINTR) continue;
                return false;
            }
            if (items[1].revents) link->drainWake();
            if (items[0].revents & events) return true;
        }
    };
    auto receiveOne = [&](std::string& text) {
        zmq::message_t message;
        auto got = socket.recv(message, zmq::recv_flags::dontwait);
        if (!got) return false;
        text.assign(static_cast<const char*>(message.data()), message.size());
        return true;
    };
    auto sendOne = [&](const std::string& bytes) {
        for (;;) {
            try {
                if (socket.send(zmq::buffer(bytes), zmq::send_flags::dontwait)) return true;
            } catch (const zmq::error_t& e) {
                TSK_DEBUG_ERROR("whiteboard send failed: %s", e.what());
                return false;
            }
            if (!waitFor(ZMQ_POLLOUT, replyWaitMs_)) return false;
        }
    };
    auto awaitReply = [&](std::string& reply) {
        return waitFor(ZMQ_POLLIN, replyWaitMs_) && receiveOne(reply);
    };

    if (!sendOne("Hello")) TSK_DEBUG_WARN("whiteboard \"Hello\" not sent to %s", link->endpoint.c_str());

    // A handshake answer sent, its reply not yet read: the register to send on "success".
    struct AuthWait {
        std::vector<std::string> registerPieces;
        Clock::time_point until;
    };
    std::optional<AuthWait> authWait;

    for (;;) {
        // A wait inside a send may have drained the wake-up of a request that came meanwhile.
        bool pending;
        {
            std::lock_guard lock(link->mutex);
            pending = !link->requests.empty() || link->stop;
        }
        long timeout = pending ? 0 : -1;
        if (!pending && authWait) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(authWait->until - Clock::now()).count();
            timeout = std::max<long>(0, long(left));
        }
        zmq_pollitem_t items[2] = {{socket.handle(), 0, ZMQ_POLLIN, 0},
                                   {nullptr, link->wakeFd, ZMQ_POLLIN, 0}};
        if (zmq_poll(items, 2, timeout) < 0 && zmq_errno() != EINTR) break;
        if (items[1].revents) link->drainWake();
        std::deque<std::shared_ptr<Request>> requests;
        bool stop;
        {
            std::lock_guard lock(link->mutex);
            requests.swap(link->requests);
            stop = link->stop;
        }
        if (stop) {
            for (auto& r : requests)
                r->done.set_value(false);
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
                    if (ok && r->waitReplies && waitEveryPiece) {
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
            r->done.set_value(ok);
        }
        std::string text;
        while (!link->stopped() && receiveOne(text)) {
            if (authWait) {
                TSK_DEBUG_INFO("whiteboard handshake reply: %s", text.c_str());
                const auto registerPieces = std::move(authWait->registerPieces);
                authWait.reset();
                if (text.find("success") != std::string::npos || !wbIsUtf8(text)) {
                    for (const auto& piece : registerPieces)
                        if (!sendOne(piece)) break;
                } else {
                    deliver(text, Source::Reply); // "<wrong>", "Wrong ID and Password": the session's
                }
                continue;
            }
            TSK_DEBUG_INFO("---req %s", text.c_str());
            deliver(wbIsUtf8(text) ? text : std::string(), Source::Dealer);
        }
        if (authWait && Clock::now() >= authWait->until) {
            TSK_DEBUG_WARN("whiteboard handshake: no reply from %s", link->endpoint.c_str());
            authWait.reset();
        }
    }
    // Requests that came in after the stop.
    std::lock_guard lock(link->mutex);
    for (auto& r : link->requests)
        r->done.set_value(false);
    link->requests.clear();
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
    if (zmq_connect(socket.handle(), link->endpoint.c_str()) != 0)
        TSK_DEBUG_ERROR("*** Failed to connect to endpoint [%s].", link->endpoint.c_str());
    setOption(socket, ZMQ_SUBSCRIBE, std::string(), "ZMQ_SUBSCRIBE");
    setOption(socket, ZMQ_TCP_KEEPALIVE, int(1), "ZMQ_TCP_KEEPALIVE");
    setOption(socket, ZMQ_TCP_KEEPALIVE_IDLE, int(17), "ZMQ_TCP_KEEPALIVE_IDLE");
    setOption(socket, ZMQ_TCP_KEEPALIVE_INTVL, int(1), "ZMQ_TCP_KEEPALIVE_INTVL");
    setOption(socket, ZMQ_IDENTITY, wbMakeIdentity(), "ZMQ_IDENTITY");
    setOption(socket, ZMQ_LINGER, int(0), "ZMQ_LINGER"); // a SUB has nothing to flush at close
    for (;;) {
        zmq_pollitem_t items[2] = {{socket.handle(), 0, ZMQ_POLLIN, 0},
                                   {nullptr, link->wakeFd, ZMQ_POLLIN, 0}};
        if (zmq_poll(items, 2, -1) < 0 && zmq_errno() != EINTR) break;
        if (items[1].revents) link->drainWake();
        if (link->stopped()) break;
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
    auto request = std::make_shared<Request>();
    request->kind = kind;
    request->messages = std::move(messages);
    request->waitReplies = waitReplies;
    auto done = request->done.get_future();
    {
        std::lock_guard lock(link->mutex);
        if (link->stop) return false;
        link->requests.push_back(request);
    }
    link->wake();
    if (kind == kAuth) return true; // the owner thread does the wait
    // The owner usually hands a piece to ZeroMQ within microseconds: a few turns of yielding before
    // sleeping spare the sender a sleep and a wake-up per text.
    for (int turn = 0; turn < 64; ++turn) {
        if (done.wait_for(std::chrono::seconds(0)) == std::future_status::ready) break;
        std::this_thread::yield();
    }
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
    auto response = foundation::sendSynchronousRequest(request);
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
    std::shared_ptr<Link> links[2];
    {
        std::lock_guard lock(mutex_);
        links[0] = std::move(dealer_);
        links[1] = std::move(sub_);
    }
    for (auto& link : links) {
        if (!link) continue;
        {
            std::lock_guard lock(link->mutex);
            link->stop = true;
        }
        link->wake();
    }
    for (auto& link : links) {
        if (!link || !link->thread.joinable()) continue;
        if (link->thread.get_id() == std::this_thread::get_id())
            link->thread.detach(); // a stop from a handler: the loop ends when the handler returns
        else
            link->thread.join();
    }
}

} // namespace zavrel::whiteboard
