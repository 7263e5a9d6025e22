// One chat engine for the integration tests and the benchmark: an XMPP service with its own
// notification centre, a history database of its own, and the message manager fed by the service's
// incoming messages, as the application shell wires them.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnStorageService.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "messaging/XMPPService.h"
#include "messaging/iZavrelMessageManager.h"

namespace zavrel::test {

struct XmppEngine {
    explicit XmppEngine(const std::string& profile);
    ~XmppEngine();

    bool login(int port, const std::string& user) {
        return xmpp.login("127.0.0.1", port, user, "pw-" + user);
    }
    // Media messages upload through the upload service (signed with the configured account) to the
    // web base, and this engine's manager sends them on once uploaded, as the application's context
    // does with its own.
    void uploadMediaTo(const std::string& webBase);
    // Names (and for GROUP_CHAT_DISCONNECT the state text) of everything posted so far.
    std::vector<std::string> posted(const std::string& name) const;
    size_t count(const std::string& name) const;
    std::vector<foundation::Notification> notifications() const;

    foundation::NotificationCenter center;
    messaging::XMPPService xmpp{center};
    std::shared_ptr<engine::NgnStorageService> storage;
    std::shared_ptr<engine::NgnHistoryService> history;
    std::unique_ptr<messaging::iZavrelMessageManager> manager;
    std::vector<std::shared_ptr<engine::NgnMessagingEventArgs>> chats; // main thread only
    std::vector<std::string> managerNotes;                             // main thread only
    // Also handed each incoming chat event as the manager posts it, when set (main thread): a receiver
    // that stores it as the application does.
    std::function<void(const std::shared_ptr<engine::NgnMessagingEventArgs>&)> onChat;
    // Also handed each of the manager's notifications (a chat state, say) when set; main thread.
    std::function<void(const std::string& name, foundation::ObjectPtr object)> onManagerNote;
    // The friend check of the message manager; no one is a friend unless a test says so.
    std::function<bool(const std::string& uri)> isMyPrivateFriend;
    // Tests read back every notification; a benchmark keeps none (the application holds no stanza).
    bool recordNotifications = true;

private:
    class FinishUpload;
    messaging::iZavrelMessageManager::Context context_;
    std::shared_ptr<FinishUpload> uploads_;
    mutable std::mutex mutex_; // guards received_
    std::vector<foundation::Notification> received_;
};

} // namespace zavrel::test
