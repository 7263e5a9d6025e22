#include "whiteboard/transport/WhiteBoardSession.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "engine/services/DataApp.h"
#include "engine/services/NgnStringUtils.h"
#include "engine/services/NgnWebServiceUtils.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URLRequest.h"

namespace zavrel::whiteboard {

namespace {

constexpr size_t kDuplicateWindow = 256;

bool contains(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

// "http://host:port" of an http(s) address; empty for anything else.
std::string webServiceOf(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return {};
    const std::string name = url.substr(0, scheme);
    if (name != "http" && name != "https") return {};
    const size_t end = url.find_first_of("/?#", scheme + 3);
    const std::string base = url.substr(0, end);
    return base.size() > scheme + 3 ? base : std::string{};
}

bool isJoinText(const std::string& text) {
    // Besides the join words, the relay's refusals: they end a join at once.
    for (const char* word : {"sock_handshake", "sgroup_switch", "register_group", "sync_data",
                             "update_ulevel", "Wrong ID and Password", " <Unauthorized>"})
        if (contains(text, word)) return true;
    return false;
}

} // namespace

WhiteBoardSession::WhiteBoardSession(WbSessionConfig config, WbReplayTarget& target, WbSessionHost* host,
                                     std::shared_ptr<WbTimers> timers)
    : config_(std::move(config)), target_(target),
      replay_(target, config_.webBase.empty() ? "http://" + config_.server : config_.webBase,
              [cancel = requestCancel_](const std::string& url, std::string& body) {
                  foundation::URLRequest request;
                  request.url = url;
                  request.headers = {{"Content-Type", "text/xml; charset=utf-8"}};
                  request.timeoutSeconds = 30;
                  auto response = wbSendRequest(request, cancel);
                  body = response.body;
                  return response.ok();
              }),
      timers_(std::move(timers)), host_(std::make_shared<HostSlot>()),
      requestSlot_(std::make_shared<RequestSlot>()) {
    host_->host = host;
    requestSlot_->session = this;
    std::vector<std::string> own{config_.user};
    if (!config_.identity.empty()) own.push_back(config_.identity);
    replay_.setOwnIdentities(own);
}

WhiteBoardSession::~WhiteBoardSession() {
    detachHost();
    {
        std::lock_guard lock(timerMutex_);
        for (auto* list : {&giveUps_, &retries_})
            for (auto& t : *list)
                t->cancel();
        if (countdownTimer_) countdownTimer_->cancel();
    }
    requestCancel_->cancel();
    participantsCancel_->cancel();
    {
        std::lock_guard lock(requestSlot_->mutex);
        requestSlot_->session = nullptr;
    }
    {
        std::lock_guard lock(sendMutex_);
        sendCancelled_ = true;
    }
    // The transport stops first: a send under way then fails at once instead of waiting out its time.
    std::shared_ptr<OltarZMQ> t;
    {
        std::lock_guard lock(transportMutex_);
        t = std::move(me_);
    }
    if (t) {
        t->setIsStopZMQ(true);
        t->stopZMQ();
    }
    stopSendThread();
}

void WhiteBoardSession::detachHost() {
    std::lock_guard lock(host_->mutex);
    host_->host = nullptr;
}

void WhiteBoardSession::postToHost(std::function<void(WbSessionHost&)> effect) {
    foundation::dispatchMain([slot = host_, effect = std::move(effect)] {
        // Not called under the lock: an effect may close the screen, which detaches (and may destroy)
        // the session on this same thread.
        WbSessionHost* host;
        {
            std::lock_guard lock(slot->mutex);
            host = slot->host;
        }
        if (host) effect(*host);
    });
}

std::shared_ptr<OltarZMQ> WhiteBoardSession::transport() const {
    std::lock_guard lock(transportMutex_);
    return me_;
}

bool WhiteBoardSession::hasTransport() const {
    return transport() != nullptr;
}

int32_t WhiteBoardSession::wbStatus() const {
    auto t = transport();
    return t ? t->wb_status() : 0;
}

WbSessionConfig WhiteBoardSession::config() const {
    std::lock_guard lock(configMutex_);
    return config_;
}

size_t WhiteBoardSession::queuedToSend() const {
    std::lock_guard lock(sendMutex_);
    return sendSocketQueue_.size();
}

std::string WhiteBoardSession::registerText() const {
    auto c = config();
    // The members in the order u, g, x: the relay reads both orders.
    nlohmann::ordered_json j;
    j["u"] = c.user;
    j["g"] = c.group;
    j["x"] = c.groupPass;
    return "register_group>" + j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string WhiteBoardSession::handshakeAnswer(const std::string& challenge) {
    auto fields = splitFields(challenge);
    if (fields.size() < 2 || fields[1].empty()) return {};
    std::string key(fields[1].substr(0, fields[1].size() - 1));
    return std::string(fields[0]) + ">" + engine::NgnStringUtils::sha1(key);
}

void WhiteBoardSession::appear() {
    needGroupSwith_ = false;
    {
        std::lock_guard lock(receiveMutex_);
        recentTexts_.clear();
        waiting_.clear();
    }
    if (!hasTransport()) initWB();
    armGiveUp(kAppearGiveUp);
    if (!sendRunning_) startSendThread();
}

void WhiteBoardSession::initWB() {
    auto c = config();
    auto t = std::make_shared<OltarZMQ>();
    t->setGroup(c.group);
    t->setGroupPass(c.groupPass);
    t->setUser(c.user);
    t->setIsStopZMQ(false);
    t->setReplyWaitSeconds(c.replyWaitSeconds);
    t->setEndpoint("tcp://" + c.server + ":" + std::to_string(c.port));
    t->setHandlers([this](const std::string& text, OltarZMQ::Source s) { ReceiveZMQsms(text, s); },
                   [this](bool ok, const std::string& json) {
                       if (ok) {
                           showEchoesOfHeldDrawing();
                           target_.documentInformation(json);
                       } else {
                           TSK_DEBUG_WARN("whiteboard: no document information");
                       }
                   });
    {
        std::lock_guard lock(transportMutex_);
        me_ = t;
        ++transportGeneration_;
    }
    // A new join: no page change of the old one is awaited any more.
    strand_.post([this] {
        pagesPending_ = 0;
        heldForPage_.clear();
    });
    // Through the send lock: a send thread between looking for a transport and its wait would miss
    // the wake-up and keep the queue for good.
    { std::lock_guard lock(sendMutex_); }
    sendCv_.notify_all();
    postToHost([](WbSessionHost& h) { h.showProgress("Connecting whiteboard..."); });
    ConnectToZMQwithHot(c.server, std::to_string(c.port));
}

void WhiteBoardSession::ConnectToZMQwithHot(const std::string& host, const std::string& port) {
    auto t = transport();
    if (!t) return;
    t->ConnectGroupWithEndPoint("tcp://" + host + ":" + port);
    t->pollerwithEndPoint("tcp://" + host + ":" + std::to_string(std::atoi(port.c_str()) + 1));
}

void WhiteBoardSession::armGiveUp(double seconds) {
    auto timer = timers_->after(seconds, [this] { trackTimeOut(); });
    std::lock_guard lock(timerMutex_);
    giveUps_.push_back(std::move(timer));
}

void WhiteBoardSession::ReceiveZMQsms(const std::string& text, OltarZMQ::Source source) {
    unansweredKeepAlives_ = 0; // the relay is there
    if (text.empty() || text == "pong") return;
    // Read where it arrives: pure, no state.
    auto received = std::make_shared<Received>();
    received->text = text;
    if (contains(text, "frame")) received->pieces = parseFrameText(text);
    const bool fromSub = source == OltarZMQ::Source::Sub;
    enum { Wait, Run, Register } action = Wait;
    {
        std::lock_guard lock(receiveMutex_);
        // Read under the lock that going live takes: a text never waits after the waiting ones ran.
        const int32_t status = wbStatus();
        // A text the other socket already brought is that same text twice: dropped once. The same
        // text again from the same socket is a new command (a second undo).
        auto twin = std::find_if(recentTexts_.begin(), recentTexts_.end(),
                                 [&](const auto& r) { return r.second != fromSub && r.first == text; });
        if (twin != recentTexts_.end()) {
            recentTexts_.erase(twin);
            return;
        }
        recentTexts_.emplace_back(text, fromSub);
        if (recentTexts_.size() > kDuplicateWindow) recentTexts_.pop_front();
        if (status == 1) {
            if (isJoinText(text))
                action = Run;
            else if (contains(text, "<success>\x04") || contains(text, "<wrong>\x04"))
                action = Register;
            else
                waiting_.push_back(received);
        } else if (status == 6) {
            action = Run;
        } else {
            waiting_.push_back(received);
        }
        // Posted under the lock, so the strand gets texts in the order they passed the filter.
        if (action == Run) strand_.post([this, received] { handle(received); });
    }
    if (action == Register) {
        // Armed first: the register's answer may come before a give-up armed after the send.
        armGiveUp(kRejoinGiveUp);
        sendJoinText(registerText());
    }
}

void WhiteBoardSession::handle(const std::shared_ptr<Received>& received) {
    const std::string& text = received->text;
    if (contains(text, "sock_handshake")) {
        const std::string answer = handshakeAnswer(text);
        auto t = transport();
        if (answer.empty())
            TSK_DEBUG_WARN("whiteboard handshake skipped: challenge \"%s\" has no key", text.c_str());
        else if (t)
            t->authenZMQKey(answer);
    } else if (contains(text, "Wrong ID and Password")) {
        trackTimeOut();
    } else if (contains(text, " <Unauthorized>")) {
        disconnectWB();
    } else if (contains(text, "frame")) {
        if (pagesPending_ > 0)
            heldForPage_.emplace_back(received, 0); // after the new page's stored history
        else
            doFrameProcess(received);
    }
}

void WhiteBoardSession::doFrameProcess(const std::shared_ptr<Received>& received, size_t first) {
    for (size_t i = first; i < received->pieces.size(); ++i) {
        const auto& piece = received->pieces[i];
        if (!piece.ok) {
            TSK_DEBUG_WARN("whiteboard command skipped: %s", piece.error.c_str());
            continue;
        }
        if (auto* s = std::get_if<WbSession>(&piece.command)) {
            switch (s->word) {
            case WbSessionWord::GroupSwitch:
                if (needGroupSwith_) continue;
                groupSwitch(s->values);
                return; // the rest of the text belongs to the old relay
            case WbSessionWord::RegisterGroup:
                doRegisterGroup(s->values);
                continue;
            case WbSessionWord::SyncData:
                if (!s->values.empty()) syncData(s->values[0]);
                continue;
            default:
                break;
            }
        }
        // Own drawing that a join's pages took off the page shown comes back to it from the relay.
        WbPiece shown;
        const bool again = replay_.isOwn(piece.sender) && takeHeldEcho(piece.command);
        if (again) {
            shown = piece;
            shown.sender.clear();
        }
        if (!replay_.apply(again ? shown : piece)) return; // a clear ends its text
        const bool turnsPage = (std::holds_alternative<WbNavigation>(piece.command) &&
                                std::get<WbNavigation>(piece.command).word == WbNavigationWord::Navi) ||
                               (std::holds_alternative<WbPage>(piece.command) &&
                                std::get<WbPage>(piece.command).word == WbPageWord::Page);
        if (turnsPage && target_.turnsPagesLater()) {
            ++pagesPending_;
            if (i + 1 < received->pieces.size()) heldForPage_.emplace_front(received, i + 1);
            return;
        }
    }
}

void WhiteBoardSession::pageShown() {
    if (pagesPending_ > 0) --pagesPending_;
    // What waited runs in order until it changes the page again.
    while (pagesPending_ == 0 && !heldForPage_.empty()) {
        auto [received, next] = heldForPage_.front();
        heldForPage_.pop_front();
        doFrameProcess(received, next);
    }
}

void WhiteBoardSession::groupSwitch(const std::vector<std::string>& values) {
    if (values.size() < 2 || values[0].empty()) {
        TSK_DEBUG_WARN("whiteboard relay switch skipped: no host and port");
        return;
    }
    needGroupSwith_ = true;
    {
        // The board is on this relay from now on: an invitation names it.
        std::lock_guard lock(configMutex_);
        config_.server = values[0];
        config_.port = std::atoi(values[1].c_str());
    }
    ConnectToZMQwithHot(values[0], values[1]);
    armGiveUp(kRejoinGiveUp);
}

void WhiteBoardSession::syncData(const std::string& url) {
    auto t = transport();
    if (!t) return;
    // The relay's web service is where the document information is: its pictures come from there.
    if (const std::string base = webServiceOf(url); !base.empty()) {
        replay_.setWebBase(base);
        std::lock_guard lock(configMutex_);
        config_.webBase = base; // the group status list is there too
    }
    if (!t->doSynData(url)) {
        // No document information: the join cannot finish; end it as the give-up does.
        TSK_DEBUG_ERROR("whiteboard join ended: the document information did not come");
        postToHost([](WbSessionHost& h) { h.hideProgress(); });
        disconnectWB();
    }
}

void WhiteBoardSession::doRegisterGroup(const std::vector<std::string>& values) {
    if (!values.empty() && values[0] == "Retry") {
        auto timer = timers_->after(kRegisterRetry, [this] {
            const std::string text = registerText();
            TSK_DEBUG_INFO("------meesage = %s-------", text.c_str());
            sendJoinText(text);
        });
        std::lock_guard lock(timerMutex_);
        retries_.push_back(std::move(timer));
        return;
    }
    {
        std::lock_guard lock(timerMutex_);
        if (countdownTimer_) countdownTimer_->cancel();
        unansweredKeepAlives_ = 0;
        countdownTimer_ = timers_->every(kKeepAlive, [this] { keepAlive(); });
    }
    isConnected_ = true;
    postToHost([](WbSessionHost& h) {
        h.setInviteEnabled(true);
        h.setConnectTitle("Disconnect");
    });
}

void WhiteBoardSession::documentsSynchronised() {
    auto t = transport();
    if (!t) {
        strand_.post([this] { pageShown(); });
        return;
    }
    std::lock_guard lock(receiveMutex_);
    t->setWb_status(6);
    // After the stored history the page change has posted: what came after the change runs now.
    strand_.post([this] { pageShown(); });
    for (auto& received : waiting_)
        strand_.post([this, received] { handle(received); });
    waiting_.clear();
    needGroupSwith_ = false; // dismissWaitingProess
    postToHost([](WbSessionHost& h) { h.hideProgress(); });
    // Live: what waited to be sent goes now.
    { std::lock_guard sendLock(sendMutex_); }
    sendCv_.notify_all();
}

void WhiteBoardSession::showEchoesOfHeldDrawing() {
    std::vector<WbCommand> held;
    {
        std::lock_guard lock(sendMutex_);
        for (const auto& item : sendSocketQueue_) {
            if (item.join) continue;
            WbParse parsed = parseCommand(item.text, WbLayout::Sent);
            if (!parsed.ok) continue;
            const auto* shape = std::get_if<WbShape>(&parsed.command);
            if ((shape && shape->word != WbShapeWord::Clear) ||
                std::holds_alternative<WbText>(parsed.command) ||
                std::holds_alternative<WbImage>(parsed.command))
                held.push_back(std::move(parsed.command));
        }
    }
    std::lock_guard lock(echoMutex_);
    heldEchoes_ = std::move(held);
}

bool WhiteBoardSession::takeHeldEcho(const WbCommand& received) {
    // The relay names the picture it keeps; the rest is as sent.
    WbCommand asSent = received;
    if (auto* image = std::get_if<WbImage>(&asSent)) image->name.clear();
    std::lock_guard lock(echoMutex_);
    auto it = std::find(heldEchoes_.begin(), heldEchoes_.end(), asSent);
    if (it == heldEchoes_.end()) return false;
    heldEchoes_.erase(it);
    return true;
}

void WhiteBoardSession::replayText(const std::string& text) {
    auto received = std::make_shared<Received>();
    received->text = text;
    received->pieces = parseFrameText(received->text);
    strand_.post([this, received] { doFrameProcess(received); });
}

void WhiteBoardSession::trackTimeOut() {
    if (wbStatus() != 1) return;
    const auto c = config();
    TSK_DEBUG_WARN("whiteboard join given up: no answer from the relay at %s:%d", c.server.c_str(), c.port);
    // Not without a word: the user waited under "Connecting whiteboard..." for this.
    postToHost([](WbSessionHost& h) {
        h.hideProgress();
        h.showJoinFailure("Alert", "Can't connect to server");
    });
    disconnectWB();
}

void WhiteBoardSession::keepAlive() {
    if (!isConnected_ || wbStatus() != 6) return;
    if (unansweredKeepAlives_ >= kKeepAliveMisses) {
        const auto c = config();
        TSK_DEBUG_WARN("whiteboard relay at %s:%d silent for %d keep-alives: connection lost",
                       c.server.c_str(), c.port, int(unansweredKeepAlives_));
        // As Disconnect leaves it: the person sees it and may connect again.
        disconnectButton();
        postToHost(
            [](WbSessionHost& h) { h.showAlert("Alert", "Connection to the whiteboard server lost"); });
        return;
    }
    ++unansweredKeepAlives_;
    sendQueueMessage("KT>");
}

void WhiteBoardSession::disconnectWB() {
    std::shared_ptr<OltarZMQ> t;
    {
        std::lock_guard lock(transportMutex_);
        t = std::move(me_);
        ++transportGeneration_;
    }
    if (t) {
        t->setIsStopZMQ(true);
        t->stopZMQ();
    }
    postToHost([](WbSessionHost& h) { h.returnToCall(); });
}

void WhiteBoardSession::disconnectButton() {
    stopSendThread();
    postToHost([](WbSessionHost& h) { h.setConnectTitle("Connect"); });
    isConnected_ = false;
    std::lock_guard lock(timerMutex_);
    if (countdownTimer_) countdownTimer_->cancel();
    countdownTimer_.reset();
}

void WhiteBoardSession::exit() {
    requestCancel_->cancel(); // what was asked of the web service is not waited for
    participantsCancel_->cancel();
    disconnectWB();
    stopSendThread();
    postToHost([](WbSessionHost& h) { h.setConnectTitle("Connect"); });
    {
        std::lock_guard lock(timerMutex_);
        if (countdownTimer_) countdownTimer_->cancel();
        countdownTimer_.reset();
    }
    needGroupSwith_ = false;
    isConnected_ = false;
}

// The send queue ------------------------------------------------------------------------------------

void WhiteBoardSession::sendQueueMessage(const std::string& text) {
    {
        std::lock_guard lock(sendMutex_);
        sendSocketQueue_.push_back({text, std::nullopt});
    }
    sendCv_.notify_all();
}

void WhiteBoardSession::sendJoinText(const std::string& text) {
    {
        std::lock_guard lock(sendMutex_);
        sendSocketQueue_.push_back({text, std::nullopt, true});
    }
    sendCv_.notify_all();
}

std::deque<WhiteBoardSession::Outgoing>::iterator WhiteBoardSession::nextToSend() {
    if (!hasTransport()) return sendSocketQueue_.end();
    const bool live = wbStatus() == 6;
    return std::find_if(sendSocketQueue_.begin(), sendSocketQueue_.end(),
                        [live](const Outgoing& item) { return item.join || live; });
}

void WhiteBoardSession::sendQueueImage(const std::string& text, const std::string& bytes) {
    {
        std::lock_guard lock(sendMutex_);
        sendSocketQueue_.push_back({text, bytes});
    }
    sendCv_.notify_all();
}

bool WhiteBoardSession::send(const Outgoing& item) {
    auto t = transport();
    if (!t) return false;
    return item.picture ? t->synDrawImage(item.text, *item.picture) : t->sendMessageByFrame(item.text);
}

void WhiteBoardSession::startSendThread() {
    stopSendThread();
    {
        std::lock_guard lock(sendMutex_);
        sendCancelled_ = false;
    }
    sendRunning_ = true;
    sendThread_ = std::thread([this] { sendThreadMain(); });
}

void WhiteBoardSession::stopSendThread() {
    {
        std::lock_guard lock(sendMutex_);
        sendCancelled_ = true;
    }
    sendCv_.notify_all();
    if (sendThread_.joinable()) sendThread_.join();
    sendRunning_ = false;
}

void WhiteBoardSession::sendThreadMain() {
    std::unique_lock lock(sendMutex_);
    for (;;) {
        sendCv_.wait(lock, [&] { return sendCancelled_ || nextToSend() != sendSocketQueue_.end(); });
        if (sendCancelled_) return;
        auto next = nextToSend();
        if (next == sendSocketQueue_.end()) continue; // the join started again meanwhile
        const auto at = next - sendSocketQueue_.begin();
        Outgoing item = std::move(*next);
        sendSocketQueue_.erase(next);
        uint64_t generation;
        {
            std::lock_guard tl(transportMutex_);
            generation = transportGeneration_;
        }
        lock.unlock();
        const bool sent = send(item);
        lock.lock();
        if (sent) continue;
        // Back to its place in the queue; try again when another transport comes, or a second later
        // (the relay may take pieces again), or stop when cancelled. No spinning.
        sendSocketQueue_.insert(sendSocketQueue_.begin() + std::min(at, long(sendSocketQueue_.size())),
                                std::move(item));
        sendCv_.wait_for(lock, std::chrono::seconds(1), [&] {
            if (sendCancelled_) return true;
            std::lock_guard tl(transportMutex_);
            return transportGeneration_ != generation;
        });
    }
}

// Group service and invitations ----------------------------------------------------------------------

void WhiteBoardSession::clientRequestOpenGroup(const std::string& swsServer) {
    // A second Connect while the first asks: that answer is the one awaited.
    if (groupRequestRunning_.exchange(true)) return;
    auto& account = engine::DataApp::getInstance();
    std::thread([slot = requestSlot_, cancel = requestCancel_, swsServer, user = account.username(),
                 password = account.passWord()] {
        // The whiteboard service's one access token, as in every whiteboard request of the engine.
        const WbGroupResult r =
            wbRequestGroup(swsServer, engine::NgnWebServiceUtils::kWhiteboardToken, user, password, cancel);
        std::lock_guard lock(slot->mutex);
        if (slot->session) slot->session->groupAnswered(r);
    }).detach();
}

void WhiteBoardSession::groupAnswered(const WbGroupResult& r) {
    groupRequestRunning_ = false;
    if (requestCancel_->cancelled()) return; // the whiteboard ended meanwhile
    if (r.outcome != WbGroupResult::Outcome::Ok) {
        TSK_DEBUG_WARN("whiteboard group request failed: %s", r.reason.c_str());
        const char* message = r.outcome == WbGroupResult::Outcome::TooShort
                                  ? "Can't create group! Please check corect server."
                                  : "Can't connect to server";
        postToHost([message](WbSessionHost& h) { h.showAlert("Alert", message); });
        return; // the screen's values stay as they were
    }
    {
        std::lock_guard lock(configMutex_);
        config_.server = r.host;
        config_.port = r.port;
        if (r.hasGroup) config_.group = r.group;
        if (r.hasGroupPassword) config_.groupPass = r.groupPassword;
        config_.exHost = r.exHost;
    }
    // Join the group obtained: a new transport registers with it, instead of sending into it over
    // the register of the old one.
    std::shared_ptr<OltarZMQ> old;
    {
        std::lock_guard lock(transportMutex_);
        old = std::move(me_);
    }
    if (old) {
        old->setIsStopZMQ(true);
        old->stopZMQ();
    }
    isConnected_ = false;
    {
        std::lock_guard lock(receiveMutex_);
        recentTexts_.clear();
        waiting_.clear();
    }
    initWB();
    armGiveUp(kAppearGiveUp);
    startSendThread();
}

void WhiteBoardSession::requestParticipants() {
    if (!isConnected_) return;
    const auto c = config();
    const std::string url = wbGroupStatusLink(c.webBase.empty() ? "http://" + c.server : c.webBase, c.group);
    if (participantsAsked_->exchange(true)) return;
    std::thread([url, cancel = participantsCancel_, slot = host_, asked = participantsAsked_] {
        foundation::URLRequest request;
        request.url = url;
        request.headers = {{"Content-Type", "text/xml; charset=utf-8"}};
        request.timeoutSeconds = 30;
        const auto response = wbSendRequest(request, cancel);
        *asked = false;
        if (!response.ok()) {
            TSK_DEBUG_WARN("whiteboard participants not fetched from \"%s\"", url.c_str());
            return;
        }
        foundation::dispatchMain([slot, participants = wbParseGroupStatus(response.body)] {
            WbSessionHost* host;
            {
                std::lock_guard lock(slot->mutex);
                host = slot->host;
            }
            if (host) host->showParticipants(participants);
        });
    }).detach();
}

void WhiteBoardSession::sendInvitation(const std::string& invitee, const WbMessenger& messenger) {
    const auto c = config();
    if (invitee == engine::DataApp::getInstance().username()) return;
    // The relay this session is on, not the group service's address in the connection panel: the
    // invitee joins with these values alone, and the service may sit elsewhere (or on a port of its
    // own, which no relay host can carry).
    const std::string text = wbInvitationText(c.server, c.port, c.group, c.groupPass, c.exHost);
    TSK_DEBUG_INFO("message %s", text.c_str());
    if (!messenger || !messenger(text, invitee)) {
        postToHost([](WbSessionHost& h) { h.showAlert("Invite", "The invitation could not be sent."); });
    }
}

} // namespace zavrel::whiteboard
