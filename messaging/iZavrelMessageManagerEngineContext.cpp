#include "messaging/iZavrelMessageManagerEngineContext.h"

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFriendService.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnSipMessageSender.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/UploadService.h"

#include <map>
#include <mutex>

namespace zavrel::messaging {

namespace {

// The upload service's listener: a finished (or failed) upload goes on through the shared manager.
class FinishUploadListener : public engine::UploadServiceListener {
public:
    void finishUpload(engine::UploadService&, const std::shared_ptr<engine::NgnHistorySMSEvent>& event,
                      bool result, const std::optional<std::string>& content) override {
        iZavrelMessageManager::sharedInstance().finishUpload(event, result, content.value_or(std::string()));
    }
};

// The context holds the sender by plain pointer, and a copy of an older context may still be in use:
// one sender per SIP service, kept for the process's life.
std::mutex gKeptMutex;
std::map<const engine::NgnSipService*, std::shared_ptr<engine::NgnSipMessageSender>> gKeptSenders;

} // namespace

iZavrelMessageManager::Context makeEngineMessageContext(engine::NgnEngine& engine, XMPPService* xmpp) {
    auto sip = engine.getSipService();
    auto friends = engine.getFriendService();
    std::shared_ptr<engine::NgnSipMessageSender> sender;
    {
        std::lock_guard lock(gKeptMutex);
        auto& kept = gKeptSenders[sip.get()];
        if (!kept) kept = engine::makeSipMessageSender(sip);
        sender = kept;
    }
    static const auto listener = std::make_shared<FinishUploadListener>();

    iZavrelMessageManager::Context c;
    c.xmpp = xmpp;
    c.history = engine.getHistoryService();
    c.sip = sender.get();
    c.ownServiceId = [e = &engine] { return e->xtarnID(); };
    c.isMyPrivateFriend = [friends](const std::string& uri) {
        return friends && friends->isMyPrivateFriendByUri(uri);
    };
    c.upload = [](const std::shared_ptr<engine::NgnHistorySMSEvent>& event) {
        // The service answers with the progress: 0 started, -1 queued behind others, -2 refused.
        return engine::UploadService::sharedInstance().upload(event, listener) > -2;
    };
    c.webUrl = [sip](const std::string& path) { return sip ? sip->getXWebUrl(path) : std::string(); };
    return c;
}

void installEngineMessageContext(engine::NgnEngine& engine, XMPPService* xmpp) {
    iZavrelMessageManager::sharedInstance().setContext(makeEngineMessageContext(engine, xmpp));
}

} // namespace zavrel::messaging
