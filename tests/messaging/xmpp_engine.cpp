/*
 * Wires an XMPP service, a history store and a message manager into one engine through callbacks
 * held in a context. Incoming chat stanzas come as notifications on the engine's own centre, whose
 * observer hands them to the manager; the manager's events return through the context into `chats`
 * and `managerNotes`. The observer also records notifications under a mutex, and the readers
 * return copies taken under it. Media upload is added later by extending the stored context and
 * setting it again.
 */
#include "tests/messaging/xmpp_engine.h"

#include "engine/services/UploadService.h"

namespace zavrel::test {

using namespace zavrel::messaging;

// The upload service's listener for one engine: an upload that ends goes on through its manager, while
// the engine lives (the service may answer after it has gone). Main thread.
class XmppEngine::FinishUpload : public engine::UploadServiceListener {
public:
    explicit FinishUpload(iZavrelMessageManager& manager) : manager(&manager) {}
    void finishUpload(engine::UploadService&, const std::shared_ptr<engine::NgnHistorySMSEvent>& event,
                      bool result, const std::optional<std::string>& content) override {
        if (manager) manager->finishUpload(event, result, content.value_or(std::string()));
    }
    iZavrelMessageManager* manager;
};

XmppEngine::XmppEngine(const std::string& profile) {
    // The test server runs without TLS; the TLS tests turn this off again.
    xmpp.setAllowPlainStream(true);
    storage = std::make_shared<engine::NgnStorageService>();
    storage->setProfile(profile);
    history = std::make_shared<engine::NgnHistoryService>(storage);
    history->start();
    iZavrelMessageManager::Context c;
    c.xmpp = &xmpp;
    c.history = history;
    // Asked at each call, because the login comes after construction.
    c.ownServiceId = [this] { return xmpp.myJID(); };
    // The member is read at call time, so a test may set it after construction; while it is unset
    // the answer is false.
    c.isMyPrivateFriend = [this](const std::string& uri) {
        return isMyPrivateFriend && isMyPrivateFriend(uri);
    };
    c.postChatEvent = [this](std::shared_ptr<engine::NgnMessagingEventArgs> e) {
        chats.push_back(std::move(e));
        if (onChat) onChat(chats.back());
    };
    c.postNotification = [this](const std::string& name, foundation::ObjectPtr object) {
        managerNotes.push_back(name);
        if (onManagerNote) onManagerNote(name, std::move(object));
    };
    context_ = c;
    manager = std::make_unique<iZavrelMessageManager>(c);
    center.addObserver(this, "", [this](const foundation::Notification& n) {
        if (recordNotifications) {
            // The lock ends before the manager is called: a notification posted from there may
            // re-enter this observer, and the mutex is not recursive.
            std::lock_guard lock(mutex_);
            received_.push_back(n);
        }
        if (n.name == kGROUP_MESSAGE_IMCOMMING) manager->xmppChatMessageIncoming(n.objectAs<XMPPStanza>());
    });
}

XmppEngine::~XmppEngine() {
    if (uploads_) uploads_->manager = nullptr;
    // Members are destroyed in reverse order, `manager` and `mutex_` before `xmpp` and `center`,
    // so the observer that uses them has to go first.
    center.removeObserver(this);
    storage->stop();
}

void XmppEngine::uploadMediaTo(const std::string& webBase) {
    uploads_ = std::make_shared<FinishUpload>(*manager);
    // The callback shares ownership of the listener and does not capture the engine.
    context_.upload = [listener = uploads_](const std::shared_ptr<engine::NgnHistorySMSEvent>& event) {
        // The service answers with the progress: -2 when it refuses.
        return engine::UploadService::sharedInstance().upload(event, listener) > -2;
    };
    context_.webUrl = [webBase](const std::string& path) { return webBase + path; };
    manager->setContext(context_);
}

std::vector<std::string> XmppEngine::posted(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& n : received_) {
        if (n.name != name) continue;
        auto text = n.objectAs<XMPPText>();
        // An object that is not an XMPPText still gives one entry, the name itself, so `count` can
        // rely on the size.
        out.push_back(text ? text->text : n.name);
    }
    return out;
}

size_t XmppEngine::count(const std::string& name) const {
    return posted(name).size();
}

std::vector<foundation::Notification> XmppEngine::notifications() const {
    std::lock_guard lock(mutex_);
    return received_;
}

} // namespace zavrel::test
