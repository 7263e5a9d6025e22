#include "tests/messaging/xmpp_engine.h"

namespace zavrel::test {

using namespace zavrel::messaging;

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
    c.ownServiceId = [this] { return xmpp.myJID(); };
    c.isMyPrivateFriend = [this](const std::string& uri) {
        return isMyPrivateFriend && isMyPrivateFriend(uri);
    };
    c.postChatEvent = [this](std::shared_ptr<engine::NgnMessagingEventArgs> e) {
        chats.push_back(std::move(e));
    };
    c.postNotification = [this](const std::string& name, foundation::ObjectPtr object) {
        managerNotes.push_back(name);
        if (onManagerNote) onManagerNote(name, std::move(object));
    };
    manager = std::make_unique<iZavrelMessageManager>(c);
    center.addObserver(this, "", [this](const foundation::Notification& n) {
        if (recordNotifications) {
            std::lock_guard lock(mutex_);
            received_.push_back(n);
        }
        if (n.name == kGROUP_MESSAGE_IMCOMMING) manager->xmppChatMessageIncoming(n.objectAs<XMPPStanza>());
    });
}

XmppEngine::~XmppEngine() {
    center.removeObserver(this);
    storage->stop();
}

std::vector<std::string> XmppEngine::posted(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& n : received_) {
        if (n.name != name) continue;
        auto text = n.objectAs<XMPPText>();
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
