// The scheduled messages list over the chat service: asks for the list and deletes at the service,
// and hands its answers to the screen on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/foundation/NotificationCenter.h"
#include "screens/chat/ScheduleHost.h"

namespace zavrel::messaging {
class XMPPService;
}

namespace zavrel::screens::chat {

class EngineScheduleHost : public ScheduleHost {
public:
    using ContactLookup = std::function<std::optional<ScheduleReceiver>(const std::string& party)>;

    EngineScheduleHost(messaging::XMPPService& xmpp, foundation::NotificationCenter& xmppCenter,
                       ContactLookup contacts);
    ~EngineScheduleHost() override;
    EngineScheduleHost(const EngineScheduleHost&) = delete;
    EngineScheduleHost& operator=(const EngineScheduleHost&) = delete;

    // A notification from elsewhere (the message manager's "REFESHSCHEDULELIST"). Any thread.
    void notify(const foundation::Notification& notification);

    void getScheduleList() override;
    void deleteScheduleSms(const std::string& id) override;
    std::optional<ScheduleReceiver> contactFor(const std::string& party) override;
    void setObserver(ScheduleEvents* observer) override;

private:
    void deliver(std::function<void(ScheduleEvents&)> event);

    messaging::XMPPService& xmpp_;
    foundation::NotificationCenter& xmppCenter_;
    ContactLookup contacts_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::mutex observerMutex_; // guards observer_
    ScheduleEvents* observer_ = nullptr;
};

} // namespace zavrel::screens::chat
