/*
 * Bridges the chat service's schedule notifications to one screen observer and passes the screen's
 * requests on to the service. A request returns nothing itself: the answer arrives later as a
 * notification, which notify turns into an observer call and deliver brings to the main thread.
 */
#include "screens/chat/EngineScheduleHost.h"

#include "messaging/XMPPService.h"
#include "messaging/iZavrelMessageManager.h"
#include "platform/foundation/RunLoop.h"

namespace zavrel::screens::chat {

EngineScheduleHost::EngineScheduleHost(messaging::XMPPService& xmpp,
                                       foundation::NotificationCenter& xmppCenter, ContactLookup contacts)
    : xmpp_(xmpp), xmppCenter_(xmppCenter), contacts_(std::move(contacts)) {
    xmppCenter_.addObserver(this, messaging::kXMPP_RECEIVE_SCHEDULE_LIST,
                            [this](const foundation::Notification& n) { notify(n); });
    xmppCenter_.addObserver(this, messaging::kREFESHSCHEDULELIST,
                            [this](const foundation::Notification& n) { notify(n); });
}

EngineScheduleHost::~EngineScheduleHost() {
    xmppCenter_.removeObserver(this);
}

void EngineScheduleHost::notify(const foundation::Notification& n) {
    if (n.name == messaging::kXMPP_RECEIVE_SCHEDULE_LIST) {
        auto value = n.objectAs<messaging::XMPPValue>();
        // Stays nullopt when the notification has no XMPPValue or its value is not an array, so
        // the observer can tell an unusable answer from a list.
        std::optional<std::vector<ScheduleItem>> items;
        if (value && value->value.isArray()) items = scheduleItemsFromList(value->value);
        deliver([items](ScheduleEvents& o) { o.dataComed(items); });
    } else if (n.name == messaging::kREFESHSCHEDULELIST) {
        deliver([](ScheduleEvents& o) { o.refeshList(); });
    }
}

void EngineScheduleHost::deliver(std::function<void(ScheduleEvents&)> event) {
    // The closure may wait in the main queue longer than this object lives, so it holds a weak
    // token and tests it before touching any member.
    auto run = [this, alive = std::weak_ptr<int>(alive_), event = std::move(event)] {
        if (alive.expired()) return;
        ScheduleEvents* o = nullptr;
        {
            // The lock covers only the pointer read. Calling the observer under it would deadlock
            // if the observer called setObserver, as std::mutex is not recursive.
            std::lock_guard lock(observerMutex_);
            o = observer_;
        }
        if (o) event(*o);
    };
    // On the main thread the observer is called before deliver returns; from other threads the
    // event is queued.
    if (foundation::isMainThread())
        run();
    else
        foundation::dispatchMain(std::move(run));
}

void EngineScheduleHost::getScheduleList() {
    xmpp_.getScheduleList();
}

void EngineScheduleHost::deleteScheduleSms(const std::string& id) {
    xmpp_.deleteScheduleSms(id);
}

std::optional<ScheduleReceiver> EngineScheduleHost::contactFor(const std::string& party) {
    return contacts_ ? contacts_(party) : std::nullopt;
}

// Null detaches the screen. The pointer is read when an event runs, not when it is queued, so a
// waiting event goes to whichever observer is set by then.
void EngineScheduleHost::setObserver(ScheduleEvents* observer) {
    std::lock_guard lock(observerMutex_);
    observer_ = observer;
}

} // namespace zavrel::screens::chat
